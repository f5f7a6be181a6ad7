#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "common/OrderedWork.h"
#include "creation/Curve.h"
#include "creation/StagedFile.h"

class Image;
class Proxy;

// The mask files of a room: "<room>/mask/exclude.<ext>" (the union of the
// exclusion curves) and "<room>/mask/mask<i>.<ext>" (surface i), PNG at
// quality 60. Making one starts the work: every mask is drawn and written
// under a staged name (StagedFile.h) on every core, while the caller does
// other work; place() then puts the files in place in order, as
// DirectProxy::createMasksAux describes. The curves' clip boxes must be set
// before, and the curves and the proxy must outlive the RoomMaskFiles.
// Going out of scope waits for the drawing under way and removes the files
// not placed.
class RoomMaskFiles {
public:
    // roomDir: "<dataDir>/<scene>"; extension: the mask extension. Drawing
    // stops early once the proxy's build is cancelled.
    RoomMaskFiles(const CurveList& inclusionCurves, const CurveList& exclusionCurves,
                  unsigned width, unsigned height, const std::string& roomDir,
                  const std::string& extension, const Proxy& proxy);

    // The rest of createMasksAux: progress 5/e per exclusion curve (e of
    // them), the exclusion mask into exclusionMask (W x H, depth 1, all 0 on
    // entry) and its file, then each surface's mask appended to masks and its
    // file placed, 5/n after each; a cancelled build stops between them
    // (false). A file that was not written or cannot be placed prints
    // "DirectProxy::createMasksAux - Error - Can't write file %s\n" (the
    // exclusion mask) or "... Can't write png file %s\n" on stdout and stops
    // (false), the mask kept in the list. The directory is flushed once.
    bool place(std::vector<std::unique_ptr<Image>>& masks, Image& exclusionMask, Proxy& reports);

private:
    // Item 0: the exclusion mask and its file; item i + 1: surface i's.
    struct MaskFile {
        std::unique_ptr<Image> mask;
        std::unique_ptr<StagedFile> file;
    };
    MaskFile draw(std::size_t item) const;

    const CurveList& inclusionCurves;
    const CurveList& exclusionCurves;
    unsigned width;
    unsigned height;
    std::string maskDirectory;  // with its final "/"
    std::string extension;
    const Proxy& proxy;
    OrderedWork<MaskFile> drawn;  // last: started once the fields above are set
};
