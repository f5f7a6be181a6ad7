#include "host/play/RenderSession.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "common/Files.h"
#include "common/Image.h"
#include "common/ImageCodec.h"
#include "common/Message.h"
#include "common/XMLObject.h"
#include "host/play/RenderCommand.h"

namespace {

constexpr const char* kSimuChannel = "MFCobjetSimu.msg";
// writePng's zlib level is (100 - quality) / 10: 40 gives zlib's usual level 6.
constexpr int kPngQuality = 40;

struct Refusal {
    const char* reply;
    const char* meaning;
};
constexpr Refusal kRefusals[] = {
    {"<unknown-ref />", "the catalogue has no such material"},
    {"<only-paint />", "the surface there takes paints only"},
    {"<not-simulable />", "no surface to redecorate there"},
};

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool isRegularFile(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// The click's request; `fresh` asks the engine for a new simulation with an
// empty history, the room loaded again.
std::string renderPacket(const std::string& room, const RenderClick& click, bool fresh) {
    std::string packet = "<render-packet room=\"" + room + "\" material=\"" + click.material +
                         "\" x=\"" + click.x + "\" y=\"" + click.y + "\"";
    if (!click.angle.empty()) {
        packet += " angle=\"" + click.angle + "\"";
    }
    if (fresh) {
        packet += " clear=\"true\"";
    }
    return packet + " />";
}

// Loads the simulation of the options; without clicks, steps back and forth
// once so that the engine renders every visible material. Returns false after
// a line on stderr. natural tells whether the simulation was saved in natural light.
bool loadSimulation(EngineSession& session, const RenderOptions& options, bool& natural) {
    const std::string reply = options.preset
                                  ? session.run("simu load init", options.room, kSimuChannel)
                                  : session.run("simu load", options.simulation, kSimuChannel);
    XMLObject load;
    const std::string room = load.loadFromBuffer(reply.c_str()) ? load.getAttribute("room") : "";
    natural = load.getAttribute("shading") == "natural";
    if (room.empty()) {
        printLine(stderr,
                  options.preset
                      ? "roomtint: render: the room " + options.room + " has no preset simulation"
                      : "roomtint: render: there is no simulation " + options.simulation + "\n");
        return false;
    }
    if (room != options.room) {
        printLine(stderr, "roomtint: render: the simulation " + options.simulation +
                              " is of the room " + room + ", not " + options.room + "\n");
        return false;
    }
    if (!options.clicks.empty()) {
        return true;  // the first click loads the room and renders every material
    }
    const bool back = load.getAttribute("prev") == "yes";
    const bool forth = load.getAttribute("next") == "yes";
    if (!back && !forth) {
        return true;  // no click at all: the simulation's picture is the photo
    }
    // The history step's argument: "next" steps forward, anything else back.
    const char* const steps[2] = {back ? "" : "next", back ? "next" : ""};
    for (const char* step : steps) {
        if (!startsWith(session.run("simu history", step, kSimuChannel), "<render")) {
            printLine(stderr, "roomtint: render: the simulation cannot be rendered on the room " +
                                  room + "\n");
            return false;
        }
    }
    return true;
}

}  // namespace

bool RenderSession::start() {
    return !scratch.path().empty() && session.start(scratch.path());
}

bool RenderSession::stepBackClicks() {
    for (; clicksToStepBack > 0; --clicksToStepBack) {
        if (!startsWith(session.run("simu history", "", kSimuChannel), "<render")) {
            return false;
        }
    }
    return true;
}

RenderStatus RenderSession::render(const RenderOptions& options) {
    const std::string roomDirectory = session.directories().data + "/" + options.room;
    if (!isRegularFile(roomDirectory + "/room.jpg")) {
        printLine(stderr, "roomtint: render: there is no room " + options.room + " in " +
                              session.directories().data + "\n");
        return RenderStatus::kFailed;
    }
    const bool loads = options.preset || !options.simulation.empty();
    // Clicks on another room start a new simulation by themselves; on the
    // same room, its clicks are stepped back, and a history of unknown
    // content is dropped with the room loaded again.
    bool fresh = false;
    if (!loads && !historyKnown) {
        fresh = true;
    } else if (!loads && clickedRoom == options.room) {
        fresh = !stepBackClicks();
    }
    clickedRoom = options.room;
    clicksToStepBack = 0;
    historyKnown = !loads;
    if (loads && !loadSimulation(session, options, natural)) {
        return RenderStatus::kFailed;
    }
    // After the load, which takes the simulation's own light, the option's
    // light holds; standard light needs no word unless the load changed it.
    if (natural != (options.shading == "natural")) {
        const std::string shaded = session.run("simu shading", options.shading, kSimuChannel);
        if (!startsWith(shaded, "<render") && !startsWith(shaded, "<shading")) {
            printLine(stderr, "roomtint: render: the room " + options.room +
                                  " cannot be rendered in " + options.shading + " light\n");
            historyKnown = false;
            return RenderStatus::kFailed;
        }
        natural = options.shading == "natural";
    }
    for (const RenderClick& click : options.clicks) {
        const std::string reply =
            session.run("simu send", renderPacket(options.room, click, fresh), kSimuChannel);
        if (startsWith(reply, "<render")) {
            fresh = false;
            clicksToStepBack += loads ? 0 : 1;
            continue;
        }
        for (const Refusal& refusal : kRefusals) {
            if (reply == refusal.reply) {
                printLine(stderr, "roomtint: render: " + click.written + " refused (" +
                                      refusal.reply + "): " + refusal.meaning + "\n");
                return RenderStatus::kRefused;
            }
        }
        historyKnown = false;
        printLine(stderr, "roomtint: render: " + click.written +
                              " cannot be rendered on the room " + options.room + "\n");
        return RenderStatus::kFailed;
    }
    return RenderStatus::kRendered;
}

// A copy of the engine's JPEG render file, or a PNG of the render (decoded
// from that file when the engine holds none, as after loading a simulation
// without a click).
bool RenderSession::writePicture(const std::string& output) {
    const std::string renderFile = session.directories().work + "/render.jpg";
    if (!isRegularFile(renderFile)) {
        printLine(stderr, "roomtint: render: the engine made no picture\n");
        return false;
    }
    if (!isPngPicture(output)) {
        return copyFileSafely(renderFile, output);
    }
    std::unique_ptr<Image> decoded;
    const Image* render = session.engines().simuGetRender();
    if (render == nullptr) {
        const FileHolder in = openForReading(renderFile, kMaxPictureFileBytes);
        decoded = in ? readJpeg(in.get()) : nullptr;
        render = decoded.get();
    }
    char* bytes = nullptr;
    std::size_t size = 0;
    FileHolder memory(open_memstream(&bytes, &size));
    const bool written =
        memory && render != nullptr && writePng(*render, memory.get(), kPngQuality) != 0;
    const bool encoded = closeWritten(memory) && written;
    const std::string png = encoded ? std::string(bytes, size) : std::string();
    std::free(bytes);
    if (!encoded) {
        printLine(stderr, "roomtint: render: cannot encode the picture as PNG\n");
        return false;
    }
    return writeFileSafely(output, png);
}

int renderPicture(const RenderOptions& options) {
    RenderSession session;
    if (!session.start() || session.render(options) != RenderStatus::kRendered) {
        return 1;
    }
    return session.writePicture(options.output) ? 0 : 1;
}
