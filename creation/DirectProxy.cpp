#include "creation/DirectProxy.h"

#include <cstdio>
#include <string>

#include "common/Image.h"
#include "common/ImageFile.h"
#include "common/Message.h"
#include "common/RoomLayout.h"
#include "common/Rounding.h"
#include "creation/OrderedWork.h"
#include "creation/StagedFile.h"
#include "creation/TextureCoordinateMaps.h"

namespace {

constexpr int kImportQuality = 85;
constexpr int kMaskQuality = 60;

const char* orEmpty(const char* text) {
    return text != nullptr ? text : "";
}

}  // namespace

DirectProxy::DirectProxy(const char* dataDir, const char* maskExtension,
                         const char* pictureExtension)
    : Proxy(dataDir, maskExtension, pictureExtension) {}

bool DirectProxy::alignMatCurves(const CurveList& inclusionCurves, const CurveList& matCurves,
                                 unsigned width, unsigned height, unsigned sizeA, unsigned sizeB) {
    return ::alignMatCurves(inclusionCurves, matCurves, width, height, sizeA, sizeB);
}

bool DirectProxy::propagateMatCurves(const CurveList& inclusionCurves, const CurveList& matCurves) {
    return ::propagateMatCurves(inclusionCurves, matCurves);
}

bool DirectProxy::createUVMaps(const std::vector<std::unique_ptr<Image>>& masks,
                               const CurveList& inclusionCurves, const CurveList& matCurves,
                               const char* sceneName, float /*factor*/,
                               std::vector<float>& scales) {
    std::vector<const Image*> maskViews;
    maskViews.reserve(masks.size());
    for (const std::unique_ptr<Image>& mask : masks) {
        maskViews.push_back(mask.get());
    }
    return ::createUVMaps(maskViews, inclusionCurves, matCurves, orEmpty(dataDir),
                          orEmpty(sceneName), scales,
                          [this](float amount) { advanceOrStop(amount); });
}

bool DirectProxy::limitPictureSize(const char* sourcePath, const char* destinationPath,
                                   unsigned maxWidth, unsigned maxHeight) {
    if (sourcePath == nullptr || destinationPath == nullptr) {
        return false;
    }
    // The size kept follows from the full size; libjpeg decodes no more than
    // the long side needs.
    PictureSize full{0, 0};
    std::unique_ptr<Image> picture =
        getImageFile().loadWithin(sourcePath, maxWidth > maxHeight ? maxWidth : maxHeight, &full);
    if (!picture || picture->getWidth() == 0 || picture->getHeight() == 0) {
        return false;
    }
    const float width = static_cast<float>(full.width);
    const float height = static_cast<float>(full.height);
    const float scaleX = static_cast<float>(maxWidth) / width;
    const float scaleY = static_cast<float>(maxHeight) / height;
    const float s = scaleX < scaleY ? scaleX : scaleY;
    if (s < 1.0f) {
        const ScaledSize size = scaledSizeWithin(width, height, s, maxWidth, maxHeight);
        picture->scale(size.width, size.height);
    }
    return getImageFile().save(*picture, destinationPath, kImportQuality);
}

// Each surface's mask is drawn and written under a staged name on every core;
// the files are put in place in order (the exclusion mask first), so a file
// that cannot be placed stops the masks after it as if they were made one by
// one.
bool DirectProxy::createMasksAux(const CurveList& inclusionCurves, const CurveList& exclusionCurves,
                                 unsigned width, unsigned height, const char* sceneName,
                                 std::vector<std::unique_ptr<Image>>& masks, Image& exclusionMask) {
    const std::string roomDir =
        room_layout::roomDirectory(orEmpty(dataDir), orEmpty(sceneName)) + "/";
    const std::string extension = orEmpty(maskExtension);

    {
        Image work(width, height, 1, false);
        for (const std::unique_ptr<Curve>& curve : exclusionCurves) {
            if (cancelRequested()) {
                return false;
            }
            if (curve) {
                work.fillCurve(*curve);
                exclusionMask.maximum(work);
            }
            addProgress(5.0f / static_cast<float>(exclusionCurves.size()));
        }
    }

    // Item 0 is the exclusion mask's file, item i + 1 surface i's mask and file.
    struct MaskFile {
        std::unique_ptr<Image> mask;
        std::unique_ptr<StagedFile> file;
    };
    const std::string excludePath = roomDir + room_layout::excludeMaskFile(extension);
    OrderedWork<MaskFile> made(inclusionCurves.size() + 1, [&](std::size_t item) {
        MaskFile result;
        if (item == 0) {
            result.file = std::make_unique<StagedFile>(excludePath);
            result.file->setWritten(
                getImageFile().save(exclusionMask, result.file->stagedPath(), kMaskQuality));
            return result;
        }
        if (cancelRequested()) {
            return result;
        }
        const std::size_t i = item - 1;
        result.mask = std::make_unique<Image>(width, height, 1, false);
        if (inclusionCurves[i]) {
            result.mask->fillCurve(*inclusionCurves[i]);
        }
        result.file = std::make_unique<StagedFile>(
            roomDir + room_layout::maskFile(static_cast<int>(i), extension));
        result.file->setWritten(
            getImageFile().save(*result.mask, result.file->stagedPath(), kMaskQuality));
        return result;
    });

    DirectoryFlush renames;
    const MaskFile exclude = made.take(0);
    if (!exclude.file->place()) {
        printLine(stdout,
                  "DirectProxy::createMasksAux - Error - Can't write file " + excludePath + "\n");
        return false;
    }
    renames.note(*exclude.file);
    for (std::size_t i = 0; i < inclusionCurves.size(); ++i) {
        if (cancelRequested()) {
            return false;
        }
        MaskFile surface = made.take(i + 1);
        if (!surface.mask) {
            return false;  // cancelled before it was drawn
        }
        masks.push_back(std::move(surface.mask));
        if (!surface.file->place()) {
            printLine(stdout, "DirectProxy::createMasksAux - Error - Can't write png file " +
                                  surface.file->path() + "\n");
            return false;
        }
        renames.note(*surface.file);
        addProgress(5.0f / static_cast<float>(inclusionCurves.size()));
    }
    return true;
}
