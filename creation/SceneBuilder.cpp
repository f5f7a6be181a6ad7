// The scene build of DirectProxy: the whole pixel side of a room data set
// (room picture, thumbnail, masks, shadow map, texture-coordinate maps) from
// one photo and its curves, logged step by step on stderr.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/Image.h"
#include "common/ImageFile.h"
#include "common/Message.h"
#include "common/RoomLayout.h"
#include "common/Rounding.h"
#include "creation/DirectProxy.h"
#include "creation/RoomMaskFiles.h"
#include "creation/ShadowMap.h"
#include "creation/SideWork.h"
#include "creation/StagedFile.h"
#include "creation/TextureCoordinateMaps.h"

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

// The thumbnail: the picture scaled to cover thumbWidth x thumbHeight and
// cropped to its centre. Only the cropped window of the scaled picture is
// made. When the window does not lie inside (a rounding of the cover size),
// the whole scaled picture is the thumbnail, as crop leaves it; it is then
// about the thumbnail's size, and refused (none, with a line) if not.
std::unique_ptr<Image> thumbnailOf(const Image& picture, unsigned thumbWidth,
                                   unsigned thumbHeight) {
    const float thumbScaleX =
        static_cast<float>(thumbWidth) / static_cast<float>(picture.getWidth());
    const float thumbScaleY =
        static_cast<float>(thumbHeight) / static_cast<float>(picture.getHeight());
    const float thumbScale = thumbScaleX > thumbScaleY ? thumbScaleX : thumbScaleY;
    const unsigned coverWidth = roundSizeHalfUp(static_cast<float>(picture.getWidth()) * thumbScale);
    const unsigned coverHeight =
        roundSizeHalfUp(static_cast<float>(picture.getHeight()) * thumbScale);
    const unsigned cropX = (coverWidth - thumbWidth) >> 1;
    const unsigned cropY = (coverHeight - thumbHeight) >> 1;
    const bool windowInside = thumbWidth > 0 && thumbHeight > 0 && cropX < coverWidth &&
                              cropY < coverHeight && thumbWidth <= coverWidth - cropX &&
                              thumbHeight <= coverHeight - cropY;
    if (windowInside) {
        return std::make_unique<Image>(
            picture.scaledWindow(coverWidth, coverHeight, cropX, cropY, thumbWidth, thumbHeight));
    }
    if (static_cast<unsigned long long>(coverWidth) * coverHeight >
        4ull * (thumbWidth + 1ull) * (thumbHeight + 1ull)) {
        logPiece("\nDirectProxy::createScene - Error - Bad thumbnail size\n");
        return nullptr;
    }
    return std::make_unique<Image>(
        picture.scaledWindow(coverWidth, coverHeight, 0, 0, coverWidth, coverHeight));
}

// Where the turned photo lies on the canvas: its size there (aspect kept,
// fitted inside, rounded half up) and its top-left pixel (centred, offsets
// truncated toward zero).
struct CanvasPlace {
    unsigned width;
    unsigned height;
    int x;
    int y;
    bool operator==(const CanvasPlace&) const = default;
};

CanvasPlace placeOnCanvas(PictureSize picture, unsigned canvasWidth, unsigned canvasHeight) {
    const auto w = static_cast<float>(picture.width);
    const auto h = static_cast<float>(picture.height);
    const auto canvasW = static_cast<float>(canvasWidth);
    const auto canvasH = static_cast<float>(canvasHeight);
    const float s = canvasW / canvasH >= w / h ? canvasH / h : canvasW / w;
    const ScaledSize fitted = scaledSizeWithin(w, h, s, canvasWidth, canvasHeight);
    return {fitted.width, fitted.height,
            static_cast<int>(canvasW * 0.5f - static_cast<float>(fitted.width) * 0.5f),
            static_cast<int>(canvasH * 0.5f - static_cast<float>(fitted.height) * 0.5f)};
}

// The size of a picture once Image::rotate has turned it by degrees: an odd
// number of quarter turns exchanges its sides.
PictureSize turnedSize(PictureSize size, int degrees) {
    int angle = degrees % 360;
    if (angle < 0) {
        angle += 360;
    }
    return angle / 90 % 2 == 1 ? PictureSize{size.height, size.width} : size;
}

// Writes a picture to its staged file (see StagedFile.h), the codec chosen by
// its own name.
void stagePicture(const Image& picture, StagedFile& file, int quality) {
    std::FILE* out = file.create();
    if (out != nullptr && getImageFile().encode(picture, file.path(), out, quality)) {
        file.finishWriting();
    }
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
                              const std::vector<int>& colorPoints, int rotation, float /*factor*/,
                              std::vector<float>& scales) {
    setProgress(0.0f);
    pictureRead = false;
    startBuild();
    const long long start = nowMilliseconds();
    const std::string roomDir = room_layout::roomDirectory(orEmpty(dataDir), orEmpty(sceneName));
    makeDirectory(roomDir);
    makeDirectory(roomDir + "/" + room_layout::kUvDirectory);
    makeDirectory(roomDir + "/" + room_layout::kShadowDirectory);
    makeDirectory(roomDir + "/" + room_layout::kMaskDirectory);

    // The masks need only where the photo lies on the canvas, which the
    // photo's header already tells: they are drawn and written beside the
    // decoding, and drawn again should the decoded photo lie elsewhere.
    std::optional<CanvasPlace> maskPlace;
    std::unique_ptr<RoomMaskFiles> maskFiles;
    const auto startMasks = [&](const CanvasPlace& place) {
        const auto left = static_cast<float>(place.x);
        const auto top = static_cast<float>(place.y);
        const float right = left + static_cast<float>(place.width);
        const float bottom = top + static_cast<float>(place.height);
        setClipBoxes(inclusionCurves, left, top, right, bottom);
        setClipBoxes(exclusionCurves, left, top, right, bottom);
        maskPlace = place;
        maskFiles = std::make_unique<RoomMaskFiles>(inclusionCurves, exclusionCurves, width,
                                                    height, roomDir, orEmpty(maskExtension), *this);
    };
    const auto headerRead = [&](PictureSize full) {
        if (full.width == 0 || full.height == 0 || width == 0 || height == 0) {
            return;
        }
        try {
            startMasks(placeOnCanvas(turnedSize(full, rotation), width, height));
        } catch (...) {
            maskFiles.reset();  // drawn after the decoding instead
            maskPlace.reset();
        }
    };

    // The photo, turned, and its size on the canvas (aspect kept, fitted inside).
    logPiece(kLoadLabel);
    std::unique_ptr<Image> picture =
        picturePath != nullptr
            ? getImageFile().loadWithin(picturePath, kImportLongSide, nullptr, headerRead)
            : nullptr;
    if (!picture || picture->getWidth() == 0 || picture->getHeight() == 0 || width == 0 ||
        height == 0) {
        return false;
    }
    pictureRead = true;
    picture->rotate(rotation);
    const CanvasPlace place =
        placeOnCanvas({picture->getWidth(), picture->getHeight()}, width, height);
    if (!maskPlace || !(*maskPlace == place)) {
        maskFiles.reset();  // waits for the drawing under way, drops its files
        startMasks(place);
    }
    const unsigned newWidth = place.width;
    const unsigned newHeight = place.height;
    logPiece("OK \n");
    addProgress(kPictureStepProgress);
    if (cancelRequested()) {
        return false;
    }

    // The thumbnail is taken from the whole photo while the scaled copy is made.
    std::unique_ptr<Image> thumb;
    std::unique_ptr<Image> scaled;
    {
        SideWork thumbnailWork([&] { thumb = thumbnailOf(*picture, thumbWidth, thumbHeight); });
        scaled = std::make_unique<Image>(picture->scaled(newWidth, newHeight));
        thumbnailWork.join();
    }
    picture.reset();
    if (!thumb) {
        return false;
    }
    logPiece(kScaleLabel);
    logPiece("OK\n");
    addProgress(kPictureStepProgress);

    Image canvas(width, height, 3, true);
    canvas.blt(*scaled, place.x, place.y);
    scaled.reset();
    // The room picture and the thumbnail are written beside the next steps
    // and placed before the masks.
    StagedFile roomFile(roomDir + "/" + room_layout::kPicture);
    StagedFile thumbFile(roomDir + "/" + room_layout::kThumbnail);
    SideWork pictureWork([&] {
        stagePicture(canvas, roomFile, kRoomQuality);
        stagePicture(*thumb, thumbFile, kThumbQuality);
    });
    logPiece(kRoomLabel);
    logPiece("OK\n");
    addProgress(kPictureStepProgress);
    if (cancelRequested()) {
        return false;
    }

    // The thumbnail covers thumbWidth x thumbHeight and is cropped to its centre.
    logPiece(kThumbLabel);
    logPiece("OK\n");
    addProgress(kPictureStepProgress);
    if (cancelRequested()) {
        return false;
    }

    logPiece(kMasksLabel);
    Image exclusionMask(width, height, 1, false);
    long long stepStart = nowMilliseconds();
    pictureWork.join();
    {
        // Whether they reached the disk is not looked at, as for every picture.
        DirectoryFlush renames;
        if (roomFile.place()) {
            renames.note(roomFile);
        }
        if (thumbFile.place()) {
            renames.note(thumbFile);
        }
    }
    std::vector<std::unique_ptr<Image>> masks;
    maskFiles->place(masks, exclusionMask, *this);
    maskFiles.reset();
    logPiece(timedResult(stepStart));
    if (cancelRequested()) {
        return false;
    }

    logPiece(kShadowLabel);
    stepStart = nowMilliseconds();
    std::vector<const Image*> maskViews;
    for (const std::unique_ptr<Image>& mask : masks) {
        maskViews.push_back(mask.get());
    }
    // The texture-coordinate maps are worked out and written ahead, beside the
    // shadow map; they are put in place in their own step below.
    std::vector<StagedUVMap> uvMaps;
    SideWork uvWork([&] {
        uvMaps = stageUVMaps(maskViews, inclusionCurves, matCurves, orEmpty(dataDir),
                             orEmpty(sceneName), [this] { return cancelRequested(); });
    });
    // The shadow map reads one blur value and one colour point per mask.
    std::vector<float> blurs = blurValues;
    std::vector<int> points = colorPoints;
    if (blurs.size() < masks.size()) {
        blurs.resize(masks.size(), kDefaultBlur);
    }
    if (points.size() < 2 * masks.size()) {
        points.resize(2 * masks.size(), kNoColorPoint);
    }
    std::unique_ptr<Image> shadowMap;
    try {
        shadowMap = createShadowMap(canvas, exclusionMask, maskViews, blurs, points,
                                    [this](float amount) { advanceOrStop(amount); });
    } catch (const BuildCancelled&) {
        return false;
    }
    // Its directory is flushed with the uv maps' placing, the renames of both
    // in one go.
    DirectoryFlush shadowRename;
    if (shadowMap) {
        StagedFile shadowFile(roomDir + "/" +
                              room_layout::shadowMapFile("shadowmap", orEmpty(maskExtension)));
        stagePicture(*shadowMap, shadowFile, kShadowQuality);
        if (shadowFile.place()) {
            shadowRename.note(shadowFile);
        }
    }
    logPiece(timedResult(stepStart));
    if (cancelRequested()) {
        return false;
    }

    logPiece(kUvLabel);
    stepStart = nowMilliseconds();
    uvWork.join();
    bool written = false;
    try {
        written = placeUVMaps(uvMaps, masks.size(), inclusionCurves, scales,
                              [this](float amount) { advanceOrStop(amount); });
    } catch (const BuildCancelled&) {
        return false;
    }
    logPiece(timedResult(stepStart));

    masks.clear();
    if (!written) {
        return false;
    }
    logPiece("Elapsed time : " + secondsSince(start) + "s\n");
    return true;
}
