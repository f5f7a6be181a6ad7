/*
 * Draws the room's mask pictures from curves and stages each one as a file, then places them in
 * order. Item 0 is the union of all exclusion curves, and items 1 to n each fill one inclusion
 * curve. The constructor hands draw to drawn, keyed by item index. place then takes the items back
 * in index order: it merges item 0 into the caller's exclusionMask, moves each surface mask into
 * the caller's list, and notes every placed file with a DirectoryFlush. A cancel request, whether
 * seen while drawing or before a take, makes place return false.
 */
#include "creation/RoomMaskFiles.h"

#include <cstdio>
#include <utility>

#include "common/Image.h"
#include "common/ImageFile.h"
#include "common/Message.h"
#include "common/RoomLayout.h"
#include "creation/Proxy.h"

namespace {

// Quality passed to the encoder for every mask file.
constexpr int kMaskQuality = 60;
constexpr float kExclusionProgress = 5.0f;
constexpr float kSurfaceProgress = 5.0f;

}  // namespace

RoomMaskFiles::RoomMaskFiles(const CurveList& inclusionCurves, const CurveList& exclusionCurves,
                             unsigned width, unsigned height, const std::string& roomDir,
                             const std::string& extension, const Proxy& proxy)
    : inclusionCurves(inclusionCurves),
      exclusionCurves(exclusionCurves),
      width(width),
      height(height),
      maskDirectory(roomDir + "/"),
      extension(extension),
      proxy(proxy),
      drawn(inclusionCurves.size() + 1, [this](std::size_t item) { return draw(item); }) {}

RoomMaskFiles::MaskFile RoomMaskFiles::draw(std::size_t item) const {
    MaskFile result;
    if (proxy.cancelRequested()) {
        return result;
    }
    result.mask = std::make_unique<Image>(width, height, 1, false);
    if (item == 0) {
        Image work(width, height, 1, false);
        // work is not cleared between curves, but the per-pixel maximum still makes the result the
        // union of all exclusion curves.
        for (const std::unique_ptr<Curve>& curve : exclusionCurves) {
            if (curve) {
                work.fillCurve(*curve);
                result.mask->maximum(work);
            }
        }
        result.file =
            std::make_unique<StagedFile>(maskDirectory + room_layout::excludeMaskFile(extension));
    } else {
        const std::size_t i = item - 1;
        // A null inclusion curve still yields a mask and a file for its index, so the file numbers
        // stay aligned with the curve list.
        if (inclusionCurves[i]) {
            result.mask->fillCurve(*inclusionCurves[i]);
        }
        result.file = std::make_unique<StagedFile>(
            maskDirectory + room_layout::maskFile(static_cast<int>(i), extension));
    }
    std::FILE* out = result.file->create();
    // The file is finished only when it was created and the mask was encoded into it.
    if (out != nullptr &&
        getImageFile().encode(*result.mask, result.file->path(), out, kMaskQuality)) {
        result.file->finishWriting();
    }
    return result;
}

bool RoomMaskFiles::place(std::vector<std::unique_ptr<Image>>& masks, Image& exclusionMask,
                          Proxy& reports) {
    for (std::size_t k = 0; k < exclusionCurves.size(); ++k) {
        if (reports.cancelRequested()) {
            return false;
        }
        reports.addProgress(kExclusionProgress / static_cast<float>(exclusionCurves.size()));
    }
    // The exclusion file is taken and placed before any surface file.
    const MaskFile exclude = drawn.take(0);
    if (!exclude.mask) {
        return false;  // cancelled before it was drawn
    }
    // The exclusion mask is all 0 on entry: the maximum is the union drawn.
    exclusionMask.maximum(*exclude.mask);
    // Collects every file placed, for flushing their directory.
    DirectoryFlush renames;
    if (!exclude.file->place()) {
        printLine(stdout, "DirectProxy::createMasksAux - Error - Can't write file " +
                              exclude.file->path() + "\n");
        return false;
    }
    renames.note(*exclude.file);
    for (std::size_t i = 0; i < inclusionCurves.size(); ++i) {
        if (reports.cancelRequested()) {
            return false;
        }
        MaskFile surface = drawn.take(i + 1);
        if (!surface.mask) {
            return false;  // cancelled before it was drawn
        }
        // The mask is moved into masks before its file is placed, so a failing place still leaves
        // it in the caller's list.
        masks.push_back(std::move(surface.mask));
        if (!surface.file->place()) {
            printLine(stdout, "DirectProxy::createMasksAux - Error - Can't write png file " +
                                  surface.file->path() + "\n");
            return false;
        }
        renames.note(*surface.file);
        reports.addProgress(kSurfaceProgress / static_cast<float>(inclusionCurves.size()));
    }
    return true;
}
