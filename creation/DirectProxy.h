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

    // The whole build of a room under dataDir/<sceneName>: creates the room
    // directory and its "uv", "shadowmap" and "mask" directories, then writes
    // room.jpg (the photo turned by rotation degrees, fitted into width x
    // height with its aspect kept, centred on white), thumb.jpg (thumbWidth x
    // thumbHeight, the turned photo scaled to cover it and cropped to its
    // centre), the masks, the shadow map and the texture-coordinate maps. The
    // clip box of every inclusion and exclusion curve becomes the photo's
    // rectangle on the canvas. Progress runs from 0 to 100 (95 without
    // exclusion curves, less 20/n per paint-only surface). Each step is logged
    // on stderr as a 28-character label followed by "OK " / "OK" or, for the
    // masks, the shadow map and the uv maps, "OK (<seconds>s)"; a successful
    // build ends with "Elapsed time : <seconds>s". blurValues and colorPoints
    // hold one value and one x, y pair per inclusion curve; scales receives
    // 1.0, 1.0 per inclusion curve. False, with progress 0 and the label of the
    // first step left open, when the picture cannot be read; false when a uv
    // map cannot be written; false as soon as the build notices that it was
    // cancelled (requestCancel): between stages and surfaces.
    bool createScene(const char* picturePath, const char* sceneName, unsigned width,
                     unsigned height, unsigned thumbWidth, unsigned thumbHeight,
                     const CurveList& inclusionCurves, const CurveList& exclusionCurves,
                     const CurveList& matCurves, const std::vector<float>& blurValues,
                     const std::vector<int>& colorPoints, int rotation, float factor,
                     std::vector<float>& scales) override;
    // Corrects mat curves that their outline does not enclose: nothing in the
    // system needs it, so it changes nothing and answers true.
    bool alignMatCurves(const CurveList& inclusionCurves, const CurveList& matCurves,
                        unsigned width, unsigned height, unsigned sizeA, unsigned sizeB) override;
    // Shifts the texture frames of neighbouring surfaces so that they agree
    // along shared edges (see TextureCoordinateMaps.h); always true.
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

    // Writes "<dataDir>/<scene>/uv/uv<i>.bin" for every surface mask i whose
    // inclusion curve is not paint-only, adding 20/n to the progress per file
    // (see TextureCoordinateMaps.h); factor is not used. False when a file
    // cannot be written.
    virtual bool createUVMaps(const std::vector<std::unique_ptr<Image>>& masks,
                              const CurveList& inclusionCurves, const CurveList& matCurves,
                              const char* sceneName, float factor, std::vector<float>& scales);

    // Whether the last createScene read its picture (a build that failed
    // without reading it failed on the picture).
    bool pictureWasRead() const { return pictureRead; }

private:
    bool pictureRead = false;
};
