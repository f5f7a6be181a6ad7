/*
 * Implements DirectProxy mostly by forwarding to free functions: mat-curve alignment and
 * propagation pass straight through, uv maps are built from borrowed mask pointers with progress
 * sent to advanceOrStop, masks are drawn and written by RoomMaskFiles under the room directory,
 * and limitPictureSize decodes, shrinks and re-encodes one picture. Null C strings for the data
 * directory, scene name and mask extension become empty strings before being passed on.
 */
#include "creation/DirectProxy.h"

#include <string>

#include "common/Image.h"
#include "common/ImageFile.h"
#include "common/RoomLayout.h"
#include "common/Rounding.h"
#include "creation/RoomMaskFiles.h"
#include "creation/TextureCoordinateMaps.h"

namespace {

constexpr int kImportQuality = 85;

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
    // The views borrow the masks without taking ownership, so masks must outlive the createUVMaps
    // call.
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
    // The scale comes from the full size, not the decoded picture's size. For a 4000 x 3000 source
    // limited to 2000 x 1000, scaleX is 0.5 and scaleY 1/3, so s is 1/3 and the size comes from
    // scaledSizeWithin at that factor.
    const float scaleX = static_cast<float>(maxWidth) / width;
    const float scaleY = static_cast<float>(maxHeight) / height;
    const float s = scaleX < scaleY ? scaleX : scaleY;
    // s of 1 or more means the full picture already fits both limits, so it is saved without
    // scaling.
    if (s < 1.0f) {
        const ScaledSize size = scaledSizeWithin(width, height, s, maxWidth, maxHeight);
        picture->scale(size.width, size.height);
    }
    return getImageFile().save(*picture, destinationPath, kImportQuality);
}

bool DirectProxy::createMasksAux(const CurveList& inclusionCurves, const CurveList& exclusionCurves,
                                 unsigned width, unsigned height, const char* sceneName,
                                 std::vector<std::unique_ptr<Image>>& masks, Image& exclusionMask) {
    RoomMaskFiles files(inclusionCurves, exclusionCurves, width, height,
                        room_layout::roomDirectory(orEmpty(dataDir), orEmpty(sceneName)),
                        orEmpty(maskExtension), *this);
    return files.place(masks, exclusionMask, *this);
}
