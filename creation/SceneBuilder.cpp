// The scene build of DirectProxy: the whole pixel side of a room data set
// (room picture, thumbnail, masks, shadow map, texture-coordinate maps) from
// one photo and its curves, logged step by step on stderr.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/Image.h"
#include "common/ImageFile.h"
#include "common/Message.h"
#include "common/RoomLayout.h"
#include "common/Rounding.h"
#include "creation/DirectProxy.h"
#include "creation/ShadowMap.h"

namespace {

// The most the build needs of a photo's long side; libjpeg decodes no more.
constexpr unsigned kImportLongSide = 2880;
constexpr int kRoomQuality = 100;
constexpr int kThumbQuality = 100;
constexpr int kShadowQuality = 60;
constexpr float kPictureStepProgress = 2.5f;
// Defaults of a curve, for surfaces whose blur or colour point is not given.
constexpr float kDefaultBlur = 0.8f;
constexpr int kNoColorPoint = -1;

// Each label is 28 characters, so that the results line up.
constexpr const char* kLoadLabel = "load and rotate picture   : ";
constexpr const char* kScaleLabel = "scale image               : ";
constexpr const char* kRoomLabel = "save dummy image          : ";
constexpr const char* kThumbLabel = "save thumb                : ";
constexpr const char* kMasksLabel = "create and save masks     : ";
constexpr const char* kShadowLabel = "create and save shadowmap : ";
constexpr const char* kUvLabel = "create and save uvmap     : ";

const char* orEmpty(const char* text) {
    return text != nullptr ? text : "";
}

// Writes one piece of a log line with a single call and flushes it.
void logPiece(const std::string& piece) {
    printLine(stderr, piece);
}

// Milliseconds of a monotonic clock.
long long nowMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Seconds since start as a single-precision float in the stream's default format.
std::string secondsSince(long long start) {
    const float seconds = static_cast<float>(nowMilliseconds() - start) * 0.001f;
    std::ostringstream text;
    text << seconds;
    return text.str();
}

// The result text of a timed step: "OK (<seconds>s)" and the line end.
std::string timedResult(long long start) {
    return "OK (" + secondsSince(start) + "s)\n";
}

// Creates a directory; one that exists (or cannot be made) is left to the
// writes that follow.
void makeDirectory(const std::string& path) {
    ::mkdir(path.c_str(), 0777);
}

void setClipBoxes(const CurveList& curves, float minX, float minY, float maxX, float maxY) {
    for (const std::unique_ptr<Curve>& curve : curves) {
        if (curve) {
            curve->setClipBox(minX, minY, maxX, maxY);
        }
    }
}

}  // namespace

bool DirectProxy::createScene(const char* picturePath, const char* sceneName, unsigned width,
                              unsigned height, unsigned thumbWidth, unsigned thumbHeight,
                              const CurveList& inclusionCurves, const CurveList& exclusionCurves,
                              const CurveList& matCurves, const std::vector<float>& blurValues,
                              const std::vector<int>& colorPoints, int rotation, float factor,
                              std::vector<float>& scales) {
    setProgress(0.0f);
    const long long start = nowMilliseconds();
    const std::string roomDir = room_layout::roomDirectory(orEmpty(dataDir), orEmpty(sceneName));
    makeDirectory(roomDir);
    makeDirectory(roomDir + "/" + room_layout::kUvDirectory);
    makeDirectory(roomDir + "/" + room_layout::kShadowDirectory);
    makeDirectory(roomDir + "/" + room_layout::kMaskDirectory);

    // The photo, turned, and its size on the canvas (aspect kept, fitted inside).
    logPiece(kLoadLabel);
    std::unique_ptr<Image> picture =
        picturePath != nullptr ? getImageFile().loadWithin(picturePath, kImportLongSide) : nullptr;
    if (!picture || picture->getWidth() == 0 || picture->getHeight() == 0 || width == 0 ||
        height == 0) {
        return false;
    }
    picture->rotate(rotation);
    const float w = static_cast<float>(picture->getWidth());
    const float h = static_cast<float>(picture->getHeight());
    const float canvasW = static_cast<float>(width);
    const float canvasH = static_cast<float>(height);
    const float s = canvasW / canvasH >= w / h ? canvasH / h : canvasW / w;
    const ScaledSize fitted = scaledSizeWithin(w, h, s, width, height);
    const unsigned newWidth = fitted.width;
    const unsigned newHeight = fitted.height;
    logPiece("OK \n");
    addProgress(kPictureStepProgress);

    logPiece(kScaleLabel);
    Image scaled = picture->copy();
    scaled.scale(newWidth, newHeight);
    Image full(std::move(*picture));
    picture.reset();
    logPiece("OK\n");
    addProgress(kPictureStepProgress);

    // The photo's rectangle on the canvas, centred with truncated offsets.
    const auto ox = static_cast<int>(canvasW * 0.5f - static_cast<float>(newWidth) * 0.5f);
    const auto oy = static_cast<int>(canvasH * 0.5f - static_cast<float>(newHeight) * 0.5f);
    const float right = static_cast<float>(ox) + static_cast<float>(newWidth);
    const float bottom = static_cast<float>(oy) + static_cast<float>(newHeight);
    setClipBoxes(inclusionCurves, static_cast<float>(ox), static_cast<float>(oy), right, bottom);
    setClipBoxes(exclusionCurves, static_cast<float>(ox), static_cast<float>(oy), right, bottom);

    Image canvas(width, height, 3, true);
    canvas.blt(scaled, ox, oy);
    logPiece(kRoomLabel);
    getImageFile().save(canvas, roomDir + "/" + room_layout::kPicture, kRoomQuality);
    logPiece("OK\n");
    addProgress(kPictureStepProgress);

    // The thumbnail covers thumbWidth x thumbHeight and is cropped to its centre.
    logPiece(kThumbLabel);
    const float thumbScaleX = static_cast<float>(thumbWidth) / static_cast<float>(full.getWidth());
    const float thumbScaleY =
        static_cast<float>(thumbHeight) / static_cast<float>(full.getHeight());
    const float thumbScale = thumbScaleX > thumbScaleY ? thumbScaleX : thumbScaleY;
    const unsigned coverWidth = roundSizeHalfUp(static_cast<float>(full.getWidth()) * thumbScale);
    const unsigned coverHeight = roundSizeHalfUp(static_cast<float>(full.getHeight()) * thumbScale);
    full.scale(coverWidth, coverHeight);
    full.crop((coverWidth - thumbWidth) >> 1, (coverHeight - thumbHeight) >> 1, thumbWidth,
              thumbHeight);
    getImageFile().save(full, roomDir + "/" + room_layout::kThumbnail, kThumbQuality);
    logPiece("OK\n");
    addProgress(kPictureStepProgress);

    logPiece(kMasksLabel);
    Image exclusionMask(width, height, 1, false);
    long long stepStart = nowMilliseconds();
    std::vector<std::unique_ptr<Image>> masks;
    createMasksAux(inclusionCurves, exclusionCurves, width, height, sceneName, masks,
                   exclusionMask);
    logPiece(timedResult(stepStart));

    logPiece(kShadowLabel);
    stepStart = nowMilliseconds();
    std::vector<const Image*> maskViews;
    for (const std::unique_ptr<Image>& mask : masks) {
        maskViews.push_back(mask.get());
    }
    // The shadow map reads one blur value and one colour point per mask.
    std::vector<float> blurs = blurValues;
    std::vector<int> points = colorPoints;
    if (blurs.size() < masks.size()) {
        blurs.resize(masks.size(), kDefaultBlur);
    }
    if (points.size() < 2 * masks.size()) {
        points.resize(2 * masks.size(), kNoColorPoint);
    }
    const std::unique_ptr<Image> shadowMap =
        createShadowMap(canvas, exclusionMask, maskViews, blurs, points,
                        [this](float amount) { addProgress(amount); });
    if (shadowMap) {
        getImageFile().save(
            *shadowMap,
            roomDir + "/" + room_layout::shadowMapFile("shadowmap", orEmpty(maskExtension)),
            kShadowQuality);
    }
    logPiece(timedResult(stepStart));

    logPiece(kUvLabel);
    stepStart = nowMilliseconds();
    const bool written = createUVMaps(masks, inclusionCurves, matCurves, sceneName, factor, scales);
    logPiece(timedResult(stepStart));

    masks.clear();
    if (!written) {
        return false;
    }
    logPiece("Elapsed time : " + secondsSince(start) + "s\n");
    return true;
}
