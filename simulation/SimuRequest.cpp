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
#include "simulation/RenderPacket.h"
#include "simulation/Texture.h"

namespace {

constexpr const char* kUnknownRef = "<unknown-ref />";
constexpr const char* kOnlyPaint = "<only-paint />";
constexpr const char* kNotSimulable = "<not-simulable />";
constexpr int kOnlyPaintSurface = -2;

// A click coordinate: the leading decimal whole number of the text (other
// text reads as 0, kept within int), or -1 when the text is empty.
int parseCoordinate(const std::string& text) {
    if (text.empty()) {
        return RenderPacket::kAbsentCoordinate;
    }
    return readLeadingInt(text);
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
// starts a new simulation with an empty history. A request equal to the
// preview just computed (nothing else done since) takes what the preview
// holds instead of computing it again.
bool Simu::request(const char* requestText, char* reply, std::size_t replySize) {
    return catchAtTheEdge(false, [&] {
        RenderPacket request;
        const int read = readRenderPacket(requestText, request);
        if (read != 2) {
            return read == 1;
        }
        if (!isCompletePacket(request)) {
            return false;
        }

        loadShare = 0.0f;
        setProgress(0.0f);
        bool committed = false;
        if (commitPreview(request, reply, replySize, committed)) {
            return committed;
        }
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

// Reads a request text into its packet (see RenderPacket.h).
int readRenderPacket(const char* requestText, RenderPacket& out) {
    XMLObject packet;
    if (!packet.loadFromBuffer(requestText)) {
        return 0;
    }
    const std::string name = packet.getName();
    if (name.empty()) {
        return 0;
    }
    if (name != "render-packet") {
        return 1;
    }
    out.room = packet.getAttribute("room");
    out.material = packet.getAttribute("material");
    out.chromatic = packet.getAttribute("chromatic") == "true";
    out.x = parseCoordinate(packet.getAttribute("x"));
    out.y = parseCoordinate(packet.getAttribute("y"));
    out.angle = readStandardFloat(packet.getAttribute("angle"));
    out.clear = packet.getAttribute("clear") == "true";
    return 2;
}

bool isCompletePacket(const RenderPacket& packet) {
    return isPlainName(packet.room) && !packet.material.empty() &&
           packet.x != RenderPacket::kAbsentCoordinate &&
           packet.y != RenderPacket::kAbsentCoordinate;
}
