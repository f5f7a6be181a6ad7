#include "simulation/Simu.h"

// Room loading: the room data set named by `roomName` under `dataDirectory`
// is read into the session, and the look-ups of a surface by number, by
// click position and by group.

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/FacadeGuard.h"
#include "common/Files.h"
#include "common/Image.h"
#include "common/ImageCodec.h"
#include "common/Message.h"
#include "common/NumberText.h"
#include "common/OrderedWork.h"
#include "common/PathName.h"
#include "common/RoomLayout.h"
#include "common/XMLObject.h"
#include "simulation/Layer.h"

namespace {

constexpr int kMaxSurfaces = 100;
constexpr float kLoadShare = 50.0f;

// The picture in a PNG or JPEG file of the room; none when it does not open
// (no link is followed, only a regular file is read) or does not decode.
std::unique_ptr<Image> readPngFile(const std::string& path) {
    FileHolder file = openForReading(path, kMaxPictureFileBytes);
    return file ? readPng(file.get()) : nullptr;
}

std::unique_ptr<Image> readJpegFile(const std::string& path) {
    FileHolder file = openForReading(path, kMaxPictureFileBytes);
    return file ? readJpeg(file.get()) : nullptr;
}

// Prints the refusal of a room file whose size is not the room's.
void refuseSize(const std::string& path, unsigned width, unsigned height, const Image& room) {
    printLine(stderr, "Simu::reinit - Error - Not the room's size (" +
                          std::to_string(room.getWidth()) + "x" + std::to_string(room.getHeight()) +
                          "): " + path + " is " + std::to_string(width) + "x" +
                          std::to_string(height) + "\n");
}

// How a PNG of the room compares with its photo, from the file's header
// alone, so that a huge picture is refused before it costs anything.
enum class RoomFit { kFits, kOtherSize, kUnreadable };

// kOtherSize prints the refusal; kUnreadable (no regular file, no PNG header)
// has had its line printed by the reader.
RoomFit pngFit(const std::string& path, const Image& room) {
    FileHolder file = openForReading(path, kMaxPictureFileBytes);
    PictureSize size{};
    if (!file || !readPngSize(file.get(), size)) {
        return RoomFit::kUnreadable;
    }
    if (size.width == room.getWidth() && size.height == room.getHeight()) {
        return RoomFit::kFits;
    }
    refuseSize(path, size.width, size.height, room);
    return RoomFit::kOtherSize;
}

// Whether an optional PNG of the room, when it can be read at all, declares
// another size than the photo (then the refusal is printed).
bool pngSizeDiffers(const std::string& path, const Image& room) {
    return somethingAt(path) && pngFit(path, room) == RoomFit::kOtherSize;
}

// Whether a decoded picture of the room has another size than its photo
// (then the refusal is printed).
bool imageSizeDiffers(const std::string& path, const Image& image, const Image& room) {
    if (image.getWidth() == room.getWidth() && image.getHeight() == room.getHeight()) {
        return false;
    }
    refuseSize(path, image.getWidth(), image.getHeight(), room);
    return true;
}

// Whether a texture-coordinate map reaches outside the room's photo (then the
// refusal is printed): its grid, placed at its origin, must lie inside.
bool mapOutsideRoom(const std::string& path, const FloatArray& map, const Image& room) {
    const long long right = static_cast<long long>(map.getOriginX()) + map.getWidth();
    const long long bottom = static_cast<long long>(map.getOriginY()) + map.getHeight();
    if (map.getOriginX() >= 0 && map.getOriginY() >= 0 && right <= room.getWidth() &&
        bottom <= room.getHeight()) {
        return false;
    }
    printLine(stderr, "Simu::reinit - Error - Map outside the room (" +
                          std::to_string(room.getWidth()) + "x" + std::to_string(room.getHeight()) +
                          "): " + path + "\n");
    return true;
}

bool isDecimalDigit(char c) {
    return c >= '0' && c <= '9';
}

// dataDirectory/roomName/relative into path; false when the room name is not
// a plain directory name (it comes from requests and simulation files).
bool roomFile(const std::string& dataDirectory, const std::string& roomName,
              const std::string& relative, std::string& path) {
    if (!isPlainName(roomName)) {
        return false;
    }
    path = room_layout::roomDirectory(dataDirectory, roomName) + "/" + relative;
    return true;
}

// What one piece of a room's loading gave: whether it went through, the
// messages it printed (held meanwhile) and what it threw.
struct PieceOutcome {
    bool ok = false;
    std::vector<std::string> messages;
    std::exception_ptr thrown;
};

PieceOutcome runHeld(const std::function<bool()>& piece) {
    PieceOutcome outcome;
    HeldMessages held;
    try {
        outcome.ok = piece();
    } catch (...) {
        outcome.thrown = std::current_exception();
    }
    outcome.messages = held.take();
    return outcome;
}

}  // namespace

// Loads the room named by roomName into a cleared session. On success every
// layer has its mask, the photo images exist and progress is loadShare (50).
// On failure (a mask that is not a one-channel PNG, a missing or non-RGB
// room.jpg, a room name that is not a plain name, a mask, exclusion mask or
// shadow map of another size than room.jpg, a texture-coordinate map reaching
// outside it) the session is cleared again and needsReinit stays set, so the
// next request loads from scratch. Sizes are checked from the files' headers
// before their pixels are decoded.
bool Simu::reinit() {
    loadShare = kLoadShare;
    needsReinit = false;
    clear();
    bool loaded = false;
    if (!catchAtTheEdge(false, [&] {
            std::string room;
            if (roomFile(dataDirectory, roomName, "", room)) {
                for (int i = 0; i < kMaxSurfaces; ++i) {
                    if (somethingAt(room + room_layout::maskFile(i))) {
                        layers.push_back(std::make_unique<Layer>(i));
                    }
                }
                // The photo first: every other picture of the room has its size.
                loaded = loadRoomBackground() && loadRoomPictures(room);
            }
            if (loaded) {
                // loadRoomBackground left the 3-channel photo in background: it
                // becomes the render, and background its 4-channel widening.
                render = std::move(background);
                background = std::make_unique<Image>(*render, 4, 255);
                backgroundOriginal = std::make_unique<Image>(background->copy());
                roomWidth = static_cast<int>(render->getWidth());
                roomHeight = static_cast<int>(render->getHeight());
            }
            return true;
        })) {
        loaded = false;
    }
    if (!loaded) {
        clear();
        needsReinit = true;
        return false;
    }
    setProgress(loadShare);
    return true;
}

// Loads every layer's mask and map, in layer order, each stopping the load at
// its first refusal; then, when the shadow map and the exclusion mask (where
// present) have the photo's size, those and the colour ramp and the groups.
// The pieces run ahead on every core with their messages held, and are then
// taken in that order: their messages printed, an exception thrown again, up
// to the first piece that failed (pieces not yet begun are not begun), so
// that what shows is what loading them one after the other shows.
bool Simu::loadRoomPictures(const std::string& room) {
    const std::size_t n = layers.size();
    // Piece 0 (the shadow map and the rest) reads the largest pictures: it
    // starts first and is taken last; piece j + 1 is layer j.
    auto piece = [this, &room](std::size_t i) {
        if (i == 0) {
            if (pngSizeDiffers(room + room_layout::shadowMapFile(), *background) ||
                pngSizeDiffers(room + room_layout::excludeMaskFile(), *background)) {
                return false;
            }
            loadRoomShadowMap();
            loadRoomExcludeMask();
            loadRoomColorRamp();
            loadGroups();
            return true;
        }
        Layer& layer = *layers[i - 1];
        const std::string mask = room + room_layout::maskFile(layer.num);
        if (pngFit(mask, *background) != RoomFit::kFits || !layer.loadMask(mask.c_str()) ||
            imageSizeDiffers(mask, *layer.mask, *background)) {
            return false;
        }
        const std::string map = room + room_layout::uvMapFile(layer.num);
        layer.loadMap(map.c_str());
        return !layer.uvMap || !mapOutsideRoom(map, *layer.uvMap, *background);
    };
    OrderedWork<PieceOutcome> work(
        n + 1, [&piece](std::size_t i) { return runHeld([&piece, i] { return piece(i); }); });
    for (std::size_t k = 1; k <= n + 1; ++k) {
        const std::size_t i = k % (n + 1);
        PieceOutcome outcome = work.take(i);
        printLines(outcome.messages);
        if (outcome.thrown) {
            std::rethrow_exception(outcome.thrown);
        }
        if (!outcome.ok) {
            return false;
        }
        if (i != 0) {
            setProgress(loadShare * static_cast<float>(i - 1) / static_cast<float>(n));
        }
    }
    return true;
}

// Reads "room.jpg" into background as the 3-channel photo (reinit widens it);
// false when it is missing, does not decode or is not RGB.
bool Simu::loadRoomBackground() {
    return catchAtTheEdge(false, [&] {
        std::string path;
        if (!roomFile(dataDirectory, roomName, room_layout::kPicture, path)) {
            return false;
        }
        std::unique_ptr<Image> photo = readJpegFile(path);
        if (!photo || photo->getDepth() != 3) {
            return false;
        }
        background = std::move(photo);
        return true;
    });
}

// Keeps "shadowmap/shadowmap.png" as shadowMapOriginal and a copy as
// shadowMap when it has 2 channels. False when missing or not 2 channels;
// true when kept or when the file opens but does not decode.
bool Simu::loadRoomShadowMap() {
    return catchAtTheEdge(false, [&] {
        std::string path;
        if (!roomFile(dataDirectory, roomName, room_layout::shadowMapFile(), path)) {
            return false;
        }
        FileHolder file = openForReading(path, kMaxPictureFileBytes);
        if (!file) {
            return false;
        }
        std::unique_ptr<Image> shadow = readPng(file.get());
        if (!shadow) {
            return true;
        }
        if (shadow->getDepth() != 2) {
            return false;
        }
        shadowMap = std::make_unique<Image>(shadow->copy());
        shadowMapOriginal = std::move(shadow);
        return true;
    });
}

// Keeps "mask/exclude.png" as excludeMask, box computed, when it has 1
// channel; false when missing, undecodable or not 1 channel.
bool Simu::loadRoomExcludeMask() {
    return catchAtTheEdge(false, [&] {
        std::string path;
        if (!roomFile(dataDirectory, roomName, room_layout::excludeMaskFile(), path)) {
            return false;
        }
        std::unique_ptr<Image> mask = readPngFile(path);
        if (!mask || mask->getDepth() != 1) {
            return false;
        }
        mask->computeBoundingBox();
        excludeMask = std::move(mask);
        return true;
    });
}

// Keeps "colorramp.png" as colorRamp when it is exactly 256 pixels wide (any
// height and depth); false otherwise.
bool Simu::loadRoomColorRamp() {
    constexpr unsigned kRampWidth = 256;
    return catchAtTheEdge(false, [&] {
        std::string path;
        if (!roomFile(dataDirectory, roomName, room_layout::kColorRamp, path)) {
            return false;
        }
        std::unique_ptr<Image> ramp = readPngFile(path);
        if (!ramp || ramp->getWidth() != kRampWidth) {
            return false;
        }
        colorRamp = std::move(ramp);
        return true;
    });
}

// Reads "groups.xml": every "group" child of the root lists "surface"
// children with a decimal "num". A group whose "transparent" names X gets
// "shadowmap/X.png" (2 channels) and "background/X.jpg" (3 channels) when both
// load, and its layers are then marked transparent. An element with an empty
// name or a "surface" without "num" ends the reading with false; the group
// being read is dropped from all three lists, the ones before it stay. False
// without any change when the file cannot be read.
bool Simu::loadGroups() {
    return catchAtTheEdge(false, [&] {
        std::string path;
        if (!roomFile(dataDirectory, roomName, room_layout::kGroups, path)) {
            return false;
        }
        XMLObject document;
        if (!document.loadFromFile(path.c_str())) {
            return false;
        }
        groups.clear();
        groupShadowMaps.clear();
        groupBackgrounds.clear();
        const unsigned count = document.getChildCount();
        for (unsigned i = 0; i < count; ++i) {
            const XMLObject* group = document.getChild(i);
            const std::string name = group->getName();
            if (name.empty()) {
                return false;
            }
            if (name != "group") {
                continue;
            }
            std::unique_ptr<Image> shadow;
            std::unique_ptr<Image> back;
            // The value names files beside the others of the room, never elsewhere.
            const std::string alternative = group->getAttribute("transparent");
            if (!alternative.empty() && isPlainName(alternative)) {
                std::string shadowPath;
                std::string backPath;
                roomFile(dataDirectory, roomName, room_layout::shadowMapFile(alternative),
                         shadowPath);
                roomFile(dataDirectory, roomName, room_layout::backgroundFile(alternative),
                         backPath);
                shadow = readPngFile(shadowPath);
                back = readJpegFile(backPath);
                // Once the photo is loaded, the group's pictures must have its size.
                const bool fits = background == nullptr ||
                                  (shadow && !imageSizeDiffers(shadowPath, *shadow, *background) &&
                                   back && !imageSizeDiffers(backPath, *back, *background));
                if (!fits || !shadow || shadow->getDepth() != 2 || !back || back->getDepth() != 3) {
                    shadow.reset();
                    back.reset();
                }
            }
            const bool transparent = shadow != nullptr;
            std::vector<int> numbers;
            const unsigned surfaces = group->getChildCount();
            for (unsigned k = 0; k < surfaces; ++k) {
                const XMLObject* surface = group->getChild(k);
                const std::string surfaceName = surface->getName();
                if (surfaceName.empty()) {
                    return false;
                }
                if (surfaceName != "surface") {
                    continue;
                }
                const std::string num = surface->getAttribute("num");
                if (num.empty()) {
                    return false;
                }
                numbers.push_back(readLeadingInt(num));
            }
            // Layers are marked once the group is complete, so that a dropped
            // group leaves no layer marked.
            for (int number : numbers) {
                if (Layer* layer = getLayer(number)) {
                    layer->transparent = transparent;
                }
            }
            groups.push_back(std::move(numbers));
            groupShadowMaps.push_back(std::move(shadow));
            groupBackgrounds.push_back(std::move(back));
        }
        return true;
    });
}

// The layer numbered number (first in list order), owned by the session; none
// when there is none.
Layer* Simu::getLayer(int number) const {
    for (const std::unique_ptr<Layer>& layer : layers) {
        if (layer->num == number) {
            return layer.get();
        }
    }
    return nullptr;
}

// The surface under photo pixel (x, y) for a click with material: -3 outside
// the exclusion mask or a surface mask (negative x, y are outside), -1 on an
// excluded pixel (255) or on no surface, -2 when the surface has no
// texture-coordinate map and the material is a texture (not starting with a
// digit). Where masks overlap the layer latest in the list wins. A layer
// without a mask covers nothing.
int Simu::getSurfaceNum(int x, int y, const char* material) const {
    const auto ux = static_cast<unsigned>(x);
    const auto uy = static_cast<unsigned>(y);
    if (excludeMask) {
        if (excludeMask->getDepth() != 1 || ux >= excludeMask->getWidth() ||
            uy >= excludeMask->getHeight()) {
            return -3;
        }
        if (excludeMask->getData()[std::size_t{uy} * excludeMask->getWidth() + ux] == 255) {
            return -1;
        }
    }
    const Layer* candidate = nullptr;
    for (const std::unique_ptr<Layer>& layer : layers) {
        const Image* mask = layer->mask.get();
        if (mask == nullptr) {
            continue;
        }
        if (ux >= mask->getWidth() || uy >= mask->getHeight()) {
            return -3;
        }
        const std::size_t pixel = (std::size_t{uy} * mask->getWidth() + ux) * mask->getDepth();
        if (mask->getData()[pixel] != 0) {
            candidate = layer.get();
        }
    }
    if (candidate == nullptr) {
        return -1;
    }
    const bool paint = material != nullptr && isDecimalDigit(material[0]);
    if (!paint && !candidate->uvMap) {
        return -2;
    }
    return candidate->num;
}

// Appends to out the numbers of the first group holding number, in the
// group's order, or number alone when no group holds it. Always true.
bool Simu::getGroupSurfaces(int number, std::vector<int>& out) const {
    // Out of memory: out keeps what it held.
    catchAtTheEdge([&] {
        for (const std::vector<int>& group : groups) {
            for (int member : group) {
                if (member == number) {
                    out.insert(out.end(), group.begin(), group.end());
                    return;
                }
            }
        }
        out.push_back(number);
    });
    return true;
}
