#include "host/play/RenderCommand.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "common/Files.h"
#include "common/Image.h"
#include "common/ImageCodec.h"
#include "common/Message.h"
#include "common/XMLObject.h"
#include "host/app/EngineSession.h"
#include "host/app/SafeFile.h"

namespace {

constexpr const char* kSimuChannel = "MFCobjetSimu.msg";
// writePng's zlib level is (100 - quality) / 10: 40 gives zlib's usual level 6.
constexpr int kPngQuality = 40;
constexpr std::size_t kMaxCoordinateDigits = 6;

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

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool isDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Text that can travel as an attribute value of the system's XML, which has no
// escapes: no quote, no markup character, no control character.
bool isPlainValue(std::string_view text) {
    for (const char c : text) {
        if (c == '"' || c == '<' || c == '>' || c == '&' || static_cast<unsigned char>(c) < 0x20) {
            return false;
        }
    }
    return true;
}

// A name that stays one component of a path: not empty, no "/", not "." or "..".
bool isPlainName(std::string_view text) {
    return !text.empty() && text != "." && text != ".." &&
           text.find('/') == std::string_view::npos && isPlainValue(text);
}

bool isPng(const std::string& path) {
    return endsWith(path, ".png") || endsWith(path, ".PNG");
}

bool isJpeg(const std::string& path) {
    for (const char* suffix : {".jpg", ".jpeg", ".JPG", ".JPEG"}) {
        if (endsWith(path, suffix)) {
            return true;
        }
    }
    return false;
}

bool isRegularFile(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

std::string paintNumberOf(std::string_view hex) {
    const long value = std::strtol(std::string(hex).c_str(), nullptr, 16);
    return std::to_string(value);
}

std::string renderPacket(const std::string& room, const RenderClick& click) {
    std::string packet = "<render-packet room=\"" + room + "\" material=\"" + click.material +
                         "\" x=\"" + click.x + "\" y=\"" + click.y + "\"";
    if (!click.angle.empty()) {
        packet += " angle=\"" + click.angle + "\"";
    }
    return packet + " />";
}

// Writes the session's picture to the output: a copy of the engine's JPEG
// render file, or a PNG of the render (decoded from that file when the engine
// holds none, as after loading a simulation without a click).
bool writePicture(EngineSession& session, const std::string& output) {
    const std::string renderFile = session.directories().work + "/render.jpg";
    if (!isRegularFile(renderFile)) {
        printLine(stderr, "roomtint: render: the engine made no picture\n");
        return false;
    }
    if (isJpeg(output)) {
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

bool parseRenderClick(const std::string& text, RenderClick& click, std::string& why) {
    click = RenderClick{};
    click.written = text;
    const std::size_t at = text.find('@');
    if (at == std::string::npos) {
        why = "a click is MATERIAL@X,Y[@ANGLE]: " + text;
        return false;
    }
    const std::string material = text.substr(0, at);
    std::string position = text.substr(at + 1);
    const std::size_t angleAt = position.find('@');
    if (angleAt != std::string::npos) {
        click.angle = position.substr(angleAt + 1);
        position.resize(angleAt);
        char* end = nullptr;
        const double angle = std::strtod(click.angle.c_str(), &end);
        if (click.angle.empty() || *end != '\0' || !std::isfinite(angle) ||
            click.angle.find_first_not_of("0123456789+-.eE") != std::string::npos) {
            why = "the angle of a click is a number of radians: " + text;
            return false;
        }
    }
    const std::size_t comma = position.find(',');
    click.x = position.substr(0, comma);
    click.y = comma == std::string::npos ? "" : position.substr(comma + 1);
    if (!isDigits(click.x) || !isDigits(click.y) || click.x.size() > kMaxCoordinateDigits ||
        click.y.size() > kMaxCoordinateDigits) {
        why = "the position of a click is X,Y in pixels: " + text;
        return false;
    }
    if (!material.empty() && material[0] == '#') {
        if (material.size() != 7 ||
            material.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string::npos) {
            why = "not a material: \"" + material + "\" (a colour is #RRGGBB)";
            return false;
        }
        click.material = paintNumberOf(std::string_view(material).substr(1));
    } else if (!material.empty() && isPlainValue(material)) {
        click.material = material;
    } else {
        why = "not a material: \"" + material + "\"";
        return false;
    }
    return true;
}

bool checkRenderOptions(const RenderOptions& options, std::string& why) {
    if (options.room.empty()) {
        why = "render needs a ROOM";
    } else if (!isPlainName(options.room)) {
        why = "not a room name: " + options.room;
    } else if (options.output.empty()) {
        why = "render needs -o OUT.jpg or -o OUT.png";
    } else if (!isJpeg(options.output) && !isPng(options.output)) {
        why = "the picture must end in .jpg, .jpeg or .png: " + options.output;
    } else if (!options.simulation.empty() && options.preset) {
        why = "--simulation and --preset exclude each other";
    } else if (!options.simulation.empty() && !isPlainName(options.simulation)) {
        why = "not a simulation name: " + options.simulation;
    } else if (options.shading != "standard" && options.shading != "natural") {
        why = "--shading is standard or natural: " + options.shading;
    } else if (options.clicks.empty() && options.simulation.empty() && !options.preset) {
        why = "nothing to render: give a click, --simulation NAME or --preset";
    } else {
        return true;
    }
    return false;
}

int renderPicture(const RenderOptions& options) {
    const ScratchDirectory scratch;
    if (scratch.path().empty()) {
        return 1;
    }
    EngineSession session;
    if (!session.start(scratch.path())) {
        return 1;
    }
    const std::string roomDirectory = session.directories().data + "/" + options.room;
    if (!isRegularFile(roomDirectory + "/room.jpg")) {
        printLine(stderr, "roomtint: render: there is no room " + options.room + " in " +
                              session.directories().data + "\n");
        return 1;
    }
    bool natural = false;
    if ((options.preset || !options.simulation.empty()) &&
        !loadSimulation(session, options, natural)) {
        return 1;
    }
    // After the load, which takes the simulation's own light, the option's
    // light holds; standard light needs no word unless the load changed it.
    if (natural != (options.shading == "natural")) {
        const std::string shaded = session.run("simu shading", options.shading, kSimuChannel);
        if (!startsWith(shaded, "<render") && !startsWith(shaded, "<shading")) {
            printLine(stderr, "roomtint: render: the room " + options.room +
                                  " cannot be rendered in " + options.shading + " light\n");
            return 1;
        }
    }
    for (const RenderClick& click : options.clicks) {
        const std::string reply =
            session.run("simu send", renderPacket(options.room, click), kSimuChannel);
        if (startsWith(reply, "<render")) {
            continue;
        }
        for (const Refusal& refusal : kRefusals) {
            if (reply == refusal.reply) {
                printLine(stderr, "roomtint: render: " + click.written + " refused (" +
                                      refusal.reply + "): " + refusal.meaning + "\n");
                return 1;
            }
        }
        printLine(stderr, "roomtint: render: " + click.written +
                              " cannot be rendered on the room " + options.room + "\n");
        return 1;
    }
    return writePicture(session, options.output) ? 0 : 1;
}
