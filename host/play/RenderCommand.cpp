/*
 * Checks the command line of `roomtint render` before any engine runs: parseRenderClick splits
 * each MATERIAL@X,Y[@ANGLE] word into the strings a request carries, and checkRenderOptions then
 * judges the options as a whole. Every value that goes into a request must pass isPlainValue, and
 * room and simulation names must also pass isPlainName, since they are joined into paths. Both
 * functions report the first problem in `why` and return false.
 */
#include "host/play/RenderCommand.h"

#include <cmath>
#include <cstdlib>
#include <string_view>

namespace {

// Coordinates longer than this many digits are refused, so X and Y stay at most 999999.
constexpr std::size_t kMaxCoordinateDigits = 6;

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
        // The cast lets bytes of 0x80 and above pass, so UTF-8 text is kept; only bytes below 0x20
        // count as control characters here.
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

// Only all-lower or all-upper suffixes count: "room.Jpg" is neither JPEG nor PNG and fails
// checkRenderOptions.
bool isJpeg(const std::string& path) {
    for (const char* suffix : {".jpg", ".jpeg", ".JPG", ".JPEG"}) {
        if (endsWith(path, suffix)) {
            return true;
        }
    }
    return false;
}

// Reads the hex digits as one number and writes it in decimal, so "00FF00" gives "65280"; the
// caller passes exactly six hex digits, so the value is at most 16777215.
std::string paintNumberOf(std::string_view hex) {
    const long value = std::strtol(std::string(hex).c_str(), nullptr, 16);
    return std::to_string(value);
}

}  // namespace

bool parseRenderClick(const std::string& text, RenderClick& click, std::string& why) {
    // Cleared first so that no field survives an earlier parse; `written` keeps the whole text
    // even when a later step fails.
    click = RenderClick{};
    click.written = text;
    // The first "@" ends the material, so a material can hold no "@"; a second one starts the
    // angle.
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
        // The character set rules out forms that strtod would take, such as "inf", hexadecimal or
        // leading spaces, while "1.5e-1" passes.
        if (click.angle.empty() || *end != '\0' || !std::isfinite(angle) ||
            click.angle.find_first_not_of("0123456789+-.eE") != std::string::npos) {
            why = "the angle of a click is a number of radians: " + text;
            return false;
        }
    }
    const std::size_t comma = position.find(',');
    click.x = position.substr(0, comma);
    // Without a comma, Y is empty and fails isDigits; "12,34,5" leaves Y as "34,5", which fails as
    // well.
    click.y = comma == std::string::npos ? "" : position.substr(comma + 1);
    if (!isDigits(click.x) || !isDigits(click.y) || click.x.size() > kMaxCoordinateDigits ||
        click.y.size() > kMaxCoordinateDigits) {
        why = "the position of a click is X,Y in pixels: " + text;
        return false;
    }
    // In "#00FF00@10,20" the material is a colour: exactly six hex digits must follow "#", and the
    // material sent becomes "65280".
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

// The tests run in order and only the first failing one fills `why`, so a clash between
// --simulation and --preset is reported only once the room and output are good.
bool checkRenderOptions(const RenderOptions& options, std::string& why) {
    if (options.room.empty()) {
        why = "render needs a ROOM";
    } else if (!isPlainName(options.room)) {
        why = "not a room name: " + options.room;
    } else if (options.output.empty()) {
        why = "render needs -o OUT.jpg or -o OUT.png";
    } else if (!isJpeg(options.output) && !isPngPicture(options.output)) {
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

bool isPngPicture(const std::string& path) {
    return endsWith(path, ".png") || endsWith(path, ".PNG");
}
