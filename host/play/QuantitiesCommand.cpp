/*
 * Implements `roomtint quantities`. It parses the command's words into QuantitiesOptions, starts
 * an engine session in a scratch directory, loads a preset or saved simulation of the room when
 * one is asked for, and then sends the simulation engine a quantities request. The reply wraps a
 * JSON document in a <quantities> element. Its text is XML-decoded and parsed with nlohmann::json,
 * its notes go to stderr, and it is printed either as a fixed-width table (tableOf) or as compact
 * JSON with a chosen subset of keys (quantitiesJson). The room name, the simulation name and the
 * height are pasted into XML attribute values and command arguments, so they are checked before
 * any request is built.
 */
#include "host/play/QuantitiesCommand.h"

#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "common/Files.h"
#include "common/Message.h"
#include "common/NumberText.h"
#include "common/XMLObject.h"
#include "common/XmlText.h"
#include "host/app/EngineSession.h"
#include "host/app/SafeFile.h"

namespace {

using nlohmann::json;

constexpr const char* kSimuChannel = "MFCobjetSimu.msg";

// When text is shorter than prefix, compare returns nonzero, so this is false rather than reading
// past the end.
bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Text that travels as an attribute value of the system's XML.
bool isPlainValue(const std::string& text) {
    for (const char c : text) {
        // Rejects the characters that would end or break a quoted attribute value, and control
        // bytes below 0x20. Bytes from 0x80 up pass, so UTF-8 names are allowed.
        if (c == '"' || c == '<' || c == '>' || c == '&' || static_cast<unsigned char>(c) < 0x20) {
            return false;
        }
    }
    return true;
}

// Also a single path component: never empty, "." or "..", and no slash, so data + "/" + name stays
// one level under the data directory.
bool isPlainName(const std::string& text) {
    return !text.empty() && text != "." && text != ".." && text.find('/') == std::string::npos &&
           isPlainValue(text);
}

// Loads the simulation of the options; false after a line on stderr.
bool loadSimulation(EngineSession& session, const QuantitiesOptions& options) {
    // A preset is loaded by room name with "simu load init", and a saved simulation by its own
    // name with "simu load".
    const std::string reply = options.preset
                                  ? session.run("simu load init", options.room, kSimuChannel)
                                  : session.run("simu load", options.simulation, kSimuChannel);
    XMLObject load;
    // A reply that does not parse yields an empty room, which is reported as a missing preset or
    // simulation.
    const std::string room = load.loadFromBuffer(reply.c_str()) ? load.getAttribute("room") : "";
    if (room.empty()) {
        printLine(stderr, options.preset ? "roomtint: quantities: the room " + options.room +
                                               " has no preset simulation\n"
                                         : "roomtint: quantities: there is no simulation " +
                                               options.simulation + "\n");
        return false;
    }
    // A simulation of another room is refused, so its materials are never measured on this room's
    // surfaces.
    if (room != options.room) {
        printLine(stderr, "roomtint: quantities: the simulation " + options.simulation +
                              " is of the room " + room + ", not " + options.room + "\n");
        return false;
    }
    return true;
}

// A null value prints as "-"; otherwise the value gets two decimals, so 3.14159 becomes "3.14".
// The ClassicNumbers object stays alive across the snprintf.
std::string number(const json& value) {
    if (value.is_null()) {
        return "-";
    }
    char text[32];
    const ClassicNumbers numbers;
    std::snprintf(text, sizeof text, "%.2f", value.get<double>());
    return text;
}

// A null quantity prints "-". Litres list the cans: amount 7.5 with cans {1, 5} and {1, 2.5} gives
// "7.5 l (1 x 5 l + 1 x 2.5 l)". Rolls give "3 rolls (8 drops, 3 a roll)", with no "s" when the
// amount is exactly 1. Any other unit is printed as an area with two decimals. "%%" writes a
// literal percent sign.
std::string quantityText(const json& surface) {
    const json& quantity = surface["quantity"];
    if (quantity.is_null()) {
        return "-";
    }
    const std::string unit = quantity["unit"].get<std::string>();
    const double amount = quantity["amount"].get<double>();
    char text[64];
    const ClassicNumbers numbers;
    if (unit == "l") {
        std::snprintf(text, sizeof text, "%g l", amount);
        std::string cans;
        for (const json& can : surface["detail"]["cans"]) {
            char one[48];
            std::snprintf(one, sizeof one, "%s%d x %g l", cans.empty() ? "" : " + ",
                          can["count"].get<int>(), can["litres"].get<double>());
            cans += one;
        }
        return std::string(text) + (cans.empty() ? "" : " (" + cans + ")");
    }
    if (unit == "roll") {
        std::snprintf(text, sizeof text, "%g roll%s (%d drops, %d a roll)", amount,
                      amount == 1.0 ? "" : "s", surface["detail"]["drops"].get<int>(),
                      surface["detail"]["per_roll"].get<int>());
        return text;
    }
    if (unit == "piece") {
        std::snprintf(text, sizeof text, "%g pieces (10 %% waste)", amount);
        return text;
    }
    std::snprintf(text, sizeof text, "%.2f m2 (10 %% waste)", amount);
    return text;
}

// The table of the command without --json.
std::string tableOf(const json& answer) {
    // The header's column widths match the snprintf widths below, so the values line up under
    // their titles.
    std::string text = "room " + answer["room"].get<std::string>() + ", scale " +
                       answer["scale"].get<std::string>() + "\n";
    text += "surface  kind     seen m2  less keep-areas m2  material             to buy\n";
    for (const json& surface : answer["surfaces"]) {
        char line[256];
        const std::string material =
            surface["material"].is_null() ? "-" : surface["material"].get<std::string>();
        // Each row fits in 256 bytes; snprintf cuts off a longer one, for example one with a very
        // long material name.
        std::snprintf(line, sizeof line, "%-8d %-8s %7s  %18s  %-20s %s%s\n",
                      surface["index"].get<int>(), surface["kind"].get<std::string>().c_str(),
                      number(surface["face_area_m2"]).c_str(), number(surface["area_m2"]).c_str(),
                      material.c_str(), quantityText(surface).c_str(),
                      surface["cut_by_photo_edge"].get<bool>() ? "  (cut by the photo's edge)"
                                                               : "");
        text += line;
    }
    return text;
}

}  // namespace

// Resets the options first, so no value from an earlier call survives. A value option takes the
// next word, which must exist and be non-empty. A word of more than one character that starts with
// '-' is an unknown option, so a lone "-" is taken as the room. The first other word is the room,
// and a second one is an error.
bool parseQuantitiesOptions(const std::vector<std::string>& words, QuantitiesOptions& options,
                            std::string& why) {
    options = QuantitiesOptions{};
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        const bool takesValue = word == "--simulation" || word == "--height";
        if (takesValue && (i + 1 >= words.size() || words[i + 1].empty())) {
            why = word + " needs a value";
            return false;
        }
        if (word == "--simulation") {
            options.simulation = words[++i];
        } else if (word == "--height") {
            options.height = words[++i];
        } else if (word == "--preset") {
            options.preset = true;
        } else if (word == "--json") {
            options.json = true;
        } else if (word.size() > 1 && word[0] == '-') {
            why = "unknown option " + word;
            return false;
        } else if (options.room.empty()) {
            options.room = word;
        } else {
            why = "quantities takes one ROOM";
            return false;
        }
    }
    // Only the first failing check sets `why`. Each branch that passes returns true; every other
    // branch falls through to false.
    if (options.room.empty()) {
        why = "quantities needs a ROOM";
    } else if (!options.simulation.empty() && options.preset) {
        why = "--simulation and --preset exclude each other";
    } else if (!options.simulation.empty() && !isPlainName(options.simulation)) {
        why = "not a simulation name: " + options.simulation;
    } else if (!options.height.empty()) {
        // "2.5" passes. "0" fails the > 0 test, and "1e3" passes the character test but is 1000,
        // over the limit. "nan" and "inf" hold letters outside the allowed set. Checking
        // characters first also keeps the height safe to paste into the request's attribute.
        const double metres = readStandardDecimal(options.height);
        if (options.height.find_first_not_of("0123456789.eE+-") != std::string::npos ||
            !std::isfinite(metres) || !(metres > 0.0) || metres > 100.0) {
            why = "--height is the room's height in metres, more than 0 and at most 100: " +
                  options.height;
        } else {
            return true;
        }
    } else {
        return true;
    }
    return false;
}

// Keeps only the listed keys of each surface. nlohmann::json stores object keys in sorted order,
// so they come out alphabetically. dump(-1) writes one line, and invalid UTF-8 is replaced instead
// of raising an exception.
std::string quantitiesJson(const std::string& engineJson) {
    json answer = json::parse(engineJson);
    json out = {{"room", answer["room"]}, {"scale", answer["scale"]}};
    json surfaces = json::array();
    for (const json& surface : answer["surfaces"]) {
        json kept;
        for (const char* key : {"index", "kind", "face_area_m2", "area_m2", "cut_by_photo_edge",
                                "material", "quantity"}) {
            kept[key] = surface[key];
        }
        surfaces.push_back(std::move(kept));
    }
    out["surfaces"] = std::move(surfaces);
    return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

int printQuantities(const QuantitiesOptions& options) {
    // The room is checked here as well, since it goes into both a path and the request's
    // attribute.
    if (!isPlainName(options.room)) {
        printLine(stderr, "roomtint: quantities: not a room name: " + options.room + "\n");
        return 1;
    }
    const ScratchDirectory scratch;
    if (scratch.path().empty()) {
        return 1;
    }
    EngineSession session;
    if (!session.start(scratch.path())) {
        return 1;
    }
    const std::string roomDirectory = session.directories().data + "/" + options.room;
    // A room exists when anything is at its room.jpg. Without one, the engine is never asked for
    // quantities.
    if (!somethingAt(roomDirectory + "/room.jpg")) {
        printLine(stderr, "roomtint: quantities: there is no room " + options.room + " in " +
                              session.directories().data + "\n");
        return 1;
    }
    // A simulation is loaded only when --preset or --simulation asked for one.
    if ((options.preset || !options.simulation.empty()) && !loadSimulation(session, options)) {
        return 1;
    }
    std::string request = "<quantities room=\"" + options.room + "\"";
    if (!options.height.empty()) {
        request += " height=\"" + options.height + "\"";
    }
    request += " />";
    const std::string reply = session.run("simu quantities", request, kSimuChannel);
    const std::string open = "<quantities>";
    const std::string close = "</quantities>";
    // A reply that does not start with the opening tag, or is too short to hold both tags, is read
    // as an XML refusal, and its error attribute is shown when it has one.
    if (!startsWith(reply, open) || reply.size() < open.size() + close.size()) {
        XMLObject refusal;
        const std::string error =
            refusal.loadFromBuffer(reply.c_str()) ? refusal.getAttribute("error") : "";
        printLine(stderr, "roomtint: quantities: the room " + options.room +
                              " cannot be measured" + (error.empty() ? "" : ": " + error) + "\n");
        return 1;
    }
    // The body is what lies between the opening tag and the last close.size() characters. It is
    // XML-decoded because the JSON travels as element text.
    const std::string body = decodeXmlText(
        std::string_view(reply).substr(open.size(), reply.size() - open.size() - close.size()));
    const json answer = json::parse(body);
    // Notes are optional, and each one becomes its own line on stderr.
    if (answer.contains("notes")) {
        for (const json& note : answer["notes"]) {
            printLine(stderr, "roomtint: quantities: " + note.get<std::string>() + "\n");
        }
    }
    // An unknown scale only adds a hint; the quantities are still printed and the command returns
    // 0.
    if (answer["scale"] == "unknown") {
        printLine(stderr, "roomtint: quantities: the room " + options.room +
                              " has no scale: set a length in the editor, or give --height\n");
    }
    // The JSON form is one line followed by a newline.
    const std::string text = options.json ? quantitiesJson(body) + "\n" : tableOf(answer);
    std::fputs(text.c_str(), stdout);
    return 0;
}
