/*
 * Lists what a render can use: the rooms of the data directory and the materials of the texture
 * catalogue, each written to stdout as plain lines or as one JSON array. Both commands first start
 * an engine session in a scratch directory, then read the files that start-up leaves under the
 * session's directories. listRooms joins each room folder with the saved simulations that name it,
 * which simulationsByRoom gathers once for all rooms. listMaterials walks the catalogue's nested
 * families with collectMaterials. Each builds its whole output in one string and writes it with a
 * single fputs, so a failure before that point prints nothing on stdout.
 */
#include "host/play/ListCommands.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "common/Files.h"
#include "common/Message.h"
#include "common/RoomLayout.h"
#include "common/XMLObject.h"
#include "host/app/EngineSession.h"
#include "host/app/JsonLine.h"
#include "host/app/SafeFile.h"

namespace {

// stat follows links, so a link to a regular file counts. A missing path, a directory or a FIFO
// gives false.
bool isRegularFile(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// Decides a material's kind: "0042" is digits and so paint, while "" and "12a" are textures.
bool isDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// The host's start-up in a private work directory; false after its line.
bool startSession(const ScratchDirectory& scratch, EngineSession& session) {
    // An empty scratch path means no work directory could be made, and the session is then never
    // started.
    return !scratch.path().empty() && session.start(scratch.path());
}

struct RoomEntry {
    std::string name;
    std::string category;
    bool preset = false;
    std::vector<std::string> simulations;
};

// The saved simulations of every room: the "room" attribute of each
// simulations/NAME.xml, in the order of the names.
std::map<std::string, std::vector<std::string>> simulationsByRoom(const std::string& directory) {
    // Sorting the file names fixes the order of each room's list, since files are appended in this
    // order.
    std::vector<std::string> files = listDirectory(directory);
    std::sort(files.begin(), files.end());
    std::map<std::string, std::vector<std::string>> out;
    for (const std::string& file : files) {
        // Needs more than the four bytes of the suffix, so a file called just ".xml" is skipped.
        // For "a.xml" (size 5), dot is 1 and the name kept is "a".
        const std::size_t dot = file.size() > 4 ? file.size() - 4 : std::string::npos;
        if (dot == std::string::npos || file.compare(dot, 4, ".xml") != 0) {
            continue;
        }
        XMLObject simulation;
        // A file that fails to load is skipped without a message. Several simulations of one room
        // all append to that room's list.
        if (simulation.loadFromFile((directory + "/" + file).c_str())) {
            out[simulation.getAttribute("room")].push_back(file.substr(0, dot));
        }
    }
    return out;
}

// Gives "[]" for no items, and otherwise items separated by ", ", each encoded as a JSON string.
std::string jsonList(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        out += (i == 0 ? "" : ", ") + encodeJsonString(items[i]);
    }
    return out + "]";
}

struct MaterialEntry {
    std::string reference;
    std::string label;
    std::string family;
};

// Walks the families in document order, collecting their materials.
void collectMaterials(const XMLObject& node, const std::string& family,
                      std::vector<MaterialEntry>& out) {
    // Recurses into each family. Children that are neither a material nor a family are ignored.
    for (unsigned i = 0; i < node.getChildCount(); ++i) {
        const XMLObject* child = node.getChild(i);
        if (child->getName() == "material") {
            out.push_back({child->getAttribute("flag"), child->getAttribute("label"), family});
        } else if (child->getName() == "family") {
            const std::string label = child->getAttribute("label");
            // Builds the family path from the outermost label: "Paints" holding "Matt" gives
            // "Paints > Matt" for the materials inside "Matt".
            collectMaterials(*child, family.empty() ? label : family + " > " + label, out);
        }
    }
}

}  // namespace

int listRooms(bool json) {
    const ScratchDirectory scratch;
    EngineSession session;
    if (!startSession(scratch, session)) {
        return 1;
    }
    const std::string& data = session.directories().data;
    // The sorted names set the order of the output.
    std::vector<std::string> names = listDirectory(data);
    std::sort(names.begin(), names.end());
    const std::map<std::string, std::vector<std::string>> simulations =
        simulationsByRoom(session.directories().simulations);
    std::vector<RoomEntry> rooms;
    for (const std::string& name : names) {
        const std::string directory = room_layout::roomDirectory(data, name);
        // Only folders that hold the room picture count as rooms. Plain files and other folders
        // are skipped.
        if (!isRegularFile(directory + "/" + room_layout::kPicture)) {
            continue;
        }
        // The category stays "custom" when data.xml cannot be loaded.
        RoomEntry room{name, "custom", isRegularFile(directory + "/history.xml"), {}};
        XMLObject description;
        if (description.loadFromFile((directory + "/data.xml").c_str())) {
            room.category = description.getAttribute("category");
        }
        // A room that no simulation names keeps an empty list, printed as [].
        if (const auto found = simulations.find(name); found != simulations.end()) {
            room.simulations = found->second;
        }
        rooms.push_back(std::move(room));
    }
    std::string out;
    if (json) {
        out = "[";
        for (std::size_t i = 0; i < rooms.size(); ++i) {
            const RoomEntry& room = rooms[i];
            out += std::string(i == 0 ? "" : ",") + "\n  {\"name\": " + encodeJsonString(room.name) +
                   ", \"category\": " + encodeJsonString(room.category) +
                   ", \"preset\": " + (room.preset ? "true" : "false") +
                   ", \"simulations\": " + jsonList(room.simulations) + "}";
        }
        // With no rooms the output is "[]" and a newline, with no blank line inside.
        out += rooms.empty() ? "]\n" : "\n]\n";
    } else {
        for (const RoomEntry& room : rooms) {
            out += room.name + "\n";
        }
    }
    std::fputs(out.c_str(), stdout);
    return 0;
}

int listMaterials(bool json) {
    const ScratchDirectory scratch;
    EngineSession session;
    if (!startSession(scratch, session)) {
        return 1;
    }
    const std::string path = session.directories().textures + "/textures.xml";
    XMLObject catalogue;
    // Without the catalogue there is nothing to list, so the command fails instead of printing an
    // empty list.
    if (!catalogue.loadFromFile(path.c_str())) {
        printLine(stderr, "roomtint: materials: cannot read the catalogue " + path + "\n");
        return 1;
    }
    std::vector<MaterialEntry> materials;
    collectMaterials(catalogue, "", materials);
    std::string out;
    if (json) {
        out = "[";
        for (std::size_t i = 0; i < materials.size(); ++i) {
            const MaterialEntry& material = materials[i];
            out += std::string(i == 0 ? "" : ",") +
                   "\n  {\"reference\": " + encodeJsonString(material.reference) +
                   ", \"label\": " + encodeJsonString(material.label) +
                   ", \"family\": " + encodeJsonString(material.family) + ", \"kind\": \"" +
                   (isDigits(material.reference) ? "paint" : "texture") + "\"}";
        }
        // Like the rooms, an empty catalogue prints "[]".
        out += materials.empty() ? "]\n" : "\n]\n";
    } else {
        for (const MaterialEntry& material : materials) {
            // Fields are separated by tabs, so labels that hold spaces stay in one column.
            out += material.reference + "\t" + material.label + "\t" + material.family + "\n";
        }
    }
    std::fputs(out.c_str(), stdout);
    return 0;
}
