#pragma once

#include <memory>
#include <vector>

#include "creation/Proxy.h"

class Image;

// The creation engine's scene builder: turns a photo and its curves into the
// pixel files of a room data set under dataDir/<scene name> and advances the
// progress figure as it goes. Files are written through getImageFile():
// quality 100 for the room picture and thumbnail, 85 for an imported
// picture, 60 for every PNG.
class DirectProxy : public Proxy {
public:
    DirectProxy(const char* dataDir, const char* maskExtension, const char* pictureExtension);

    // The whole build of a room (picture, thumbnail, masks, shadow map,
    // texture-coordinate maps). It arrives with the scene build; until then
    // it builds nothing and answers false.
    bool createScene(const char* picturePath, const char* sceneName, unsigned width,
                     unsigned height, unsigned thumbWidth, unsigned thumbHeight,
                     const CurveList& inclusionCurves, const CurveList& exclusionCurves,
                     const CurveList& matCurves, const std::vector<float>& blurValues,
                     const std::vector<int>& colorPoints, int rotation, float factor,
                     std::vector<float>& scales) override;
    // Corrects mat curves that their outline does not enclose. It arrives
    // with the texture-coordinate maps; until then it changes nothing and
    // answers false.
    bool alignMatCurves(const CurveList& inclusionCurves, const CurveList& matCurves,
                        unsigned width, unsigned height, unsigned sizeA, unsigned sizeB) override;
    // Aligns the texture frames of neighbouring surfaces. It arrives with the
    // texture-coordinate maps; until then it changes nothing and answers false.
    bool propagateMatCurves(const CurveList& inclusionCurves, const CurveList& matCurves) override;

    // Reads the source picture, shrinks it to fit maxWidth x maxHeight when it
    // is larger (aspect kept, sizes rounded half up) and writes it to the
    // destination with quality 85, the codec following the destination's
    // extension; a picture within the limits is re-encoded as it is. False
    // only when the source cannot be read or decoded (or has no pixels); the
    // result of writing the destination is not looked at.
    bool limitPictureSize(const char* sourcePath, const char* destinationPath, unsigned maxWidth,
                          unsigned maxHeight) override;

    // Draws one W x H mask per inclusion curve (appended to masks, which the
    // caller owns, also after a failure) and the union (per-pixel maximum) of
    // the exclusion curves into exclusionMask (W x H, depth 1, all 0 on
    // entry), and writes them as "<dataDir>/<scene>/mask/exclude.<ext>" and
    // ".../mask/mask<i>.<ext>". Progress: 5/e per exclusion curve, 5/n per
    // surface mask written. On a file that cannot be written it prints
    // "DirectProxy::createMasksAux - Error - Can't write file %s\n" (exclusion
    // mask) or "... Can't write png file %s\n" (surface mask) on stdout and
    // answers false.
    virtual bool createMasksAux(const CurveList& inclusionCurves, const CurveList& exclusionCurves,
                                unsigned width, unsigned height, const char* sceneName,
                                std::vector<std::unique_ptr<Image>>& masks, Image& exclusionMask);

    // One texture-coordinate map file per textured surface. It arrives with
    // the texture-coordinate maps; until then it writes nothing and answers
    // false.
    virtual bool createUVMaps(const std::vector<std::unique_ptr<Image>>& masks,
                              const CurveList& inclusionCurves, const CurveList& matCurves,
                              const char* sceneName, float factor, std::vector<float>& scales);
};
