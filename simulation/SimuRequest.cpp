#include "simulation/Simu.h"

// Material requests: a click of the movie ("render-packet") becomes a new
// history record and a render.

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/FacadeGuard.h"
#include "common/NumberText.h"
#include "common/PathName.h"
#include "common/Reply.h"
#include "common/XMLObject.h"
#include "simulation/Texture.h"

namespace {

constexpr const char* kUnknownRef = "<unknown-ref />";
constexpr const char* kOnlyPaint = "<only-paint />";
constexpr const char* kNotSimulable = "<not-simulable />";
constexpr int kOnlyPaintSurface = -2;
constexpr int kAbsentCoordinate = -1;

// A click coordinate: the leading decimal whole number of the text (other
// text reads as 0, kept within int), or -1 when the text is empty.
int parseCoordinate(const std::string& text) {
    if (text.empty()) {
        return kAbsentCoordinate;
    }
    return readLeadingInt(text);
}

// Everything the request says, copied out of the request text.
struct MaterialRequest {
    std::string room;
    std::string material;
    bool chromatic = false;
    int x = kAbsentCoordinate;
    int y = kAbsentCoordinate;
    float angle = 0.0f;
    bool clear = false;
};

MaterialRequest readRequest(const XMLObject& packet) {
    MaterialRequest request;
    request.room = packet.getAttribute("room");
    request.material = packet.getAttribute("material");
    request.chromatic = packet.getAttribute("chromatic") == "true";
    request.x = parseCoordinate(packet.getAttribute("x"));
    request.y = parseCoordinate(packet.getAttribute("y"));
    request.angle = readStandardFloat(packet.getAttribute("angle"));
    request.clear = packet.getAttribute("clear") == "true";
    return request;
}

}  // namespace

// Applies the material of a "render-packet" request at its click and renders.
// The request is read whole before anything is written, so requestText may be
// the reply buffer itself. Answers, with nothing written: false for an empty
// text, a root without a name, a missing (or not plain) room, a missing
// material, a missing or -1 x or y, a room that does not load, or a failed
// render; true for a root of another name. Refusals with a reply (false):
// "<unknown-ref />" when the material resolves to no texture (unless
// "chromatic" is "true"), "<only-paint />" for a texture on a surface without
// a texture-coordinate map, "<not-simulable />" for a click on no surface, an
// excluded pixel or outside the photo. Another room, or "clear" "true",
// starts a new simulation with an empty history.
bool Simu::request(const char* requestText, char* reply, std::size_t replySize) {
    return catchAtTheEdge(false, [&] {
        MaterialRequest request;
        {
            XMLObject packet;
            if (!packet.loadFromBuffer(requestText)) {
                return false;
            }
            const std::string name = packet.getName();
            if (name.empty()) {
                return false;
            }
            if (name != "render-packet") {
                return true;
            }
            request = readRequest(packet);
        }
        if (!isPlainName(request.room) || request.material.empty() ||
            request.x == kAbsentCoordinate || request.y == kAbsentCoordinate) {
            return false;
        }

        loadShare = 0.0f;
        setProgress(0.0f);
        if (request.clear || request.room != roomName) {
            clear();
            historyPosition = 0;
            history.clear();
            roomName = request.room;
            needsReinit = true;
        }
        if (needsReinit && !reinit()) {
            return false;
        }
        if (!request.chromatic && textureFor(request.material) == nullptr) {
            writeReply(reply, replySize, kUnknownRef);
            return false;
        }
        int surface = -1;
        if (!addHistory(request.x, request.y, request.angle, request.material.c_str(), surface)) {
            writeReply(reply, replySize, surface == kOnlyPaintSurface ? kOnlyPaint : kNotSimulable);
            return false;
        }
        std::vector<Srecord> visible;
        std::vector<std::vector<Srecord>> changes;
        getHistory(&visible, &changes);
        return computeRender(visible, changes, reply, replySize);
    });
}
