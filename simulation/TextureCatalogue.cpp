#include "simulation/Simu.h"

// The texture catalogue "textures.xml" of textureDirectory and the texture
// packs ("pack_*.xml") that are folded into it at start-up.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/AtomicFile.h"
#include "common/FacadeGuard.h"
#include "common/Files.h"
#include "common/Message.h"
#include "common/NumberText.h"
#include "common/XMLObject.h"

namespace {

constexpr const char* kCatalogueName = "textures.xml";
constexpr std::string_view kPackPrefix = "pack_";

// The "pos" attribute read as a decimal number (text that is not a number
// reads as 0), held in single precision.
float positionOf(const std::string& pos) {
    return readStandardFloat(pos);
}

// Merges the children of source into those of target. A child s of source is
// the same entry as a child t of target when their names are equal and s has
// a non-empty "flag" equal to t's, or else a non-empty "label" equal to t's;
// then s is merged into t recursively and t keeps its attributes. Otherwise a
// deep copy of s is inserted after the last child of target (by index) whose
// non-empty "pos" is not greater than s's "pos" (first when s has no "pos" or
// no such child exists).
void mergeChildren(XMLObject& target, const XMLObject& source, unsigned depth = 1) {
    const unsigned sourceCount = source.getChildCount();
    for (unsigned i = 0; i < sourceCount; ++i) {
        const XMLObject* s = source.getChild(i);
        const std::string name = s->getName();
        const std::string flag = s->getAttribute("flag");
        const std::string label = s->getAttribute("label");
        const std::string pos = s->getAttribute("pos");
        const bool hasPos = !pos.empty();
        const float p = positionOf(pos);
        unsigned insertAt = 0;
        bool found = false;
        const unsigned targetCount = target.getChildCount();
        for (unsigned k = 0; k < targetCount && !found; ++k) {
            XMLObject* t = target.getChild(k);
            if (t->getName() == name && ((!flag.empty() && flag == t->getAttribute("flag")) ||
                                         (!label.empty() && label == t->getAttribute("label")))) {
                // Documents read are at most XMLObject::kMaxDepth deep; deeper
                // trees built by hand are merged no further.
                if (depth < XMLObject::kMaxDepth) {
                    mergeChildren(*t, *s, depth + 1);
                }
                found = true;
            } else if (hasPos) {
                const std::string siblingPos = t->getAttribute("pos");
                if (!siblingPos.empty() && positionOf(siblingPos) <= p) {
                    insertAt = k + 1;
                }
            }
        }
        if (!found) {
            target.insertChild(s, insertAt);
        }
    }
}

// How a catalogue or pack file read: not at all (absent, unreadable, only
// blanks), refused by the XML reader (nested too deep), or loaded.
enum class Reading { kUnread, kRefused, kLoaded };

// Reads the file at path once into document, as loadFromFile does, and says
// which of the three it was.
Reading readDocument(const std::string& path, XMLObject& document) {
    std::string bytes;
    if (!readWholeFile(path, bytes)) {
        return Reading::kUnread;
    }
    bytes.resize(std::min(bytes.size(), bytes.find('\0')));
    bytes.resize(bytes.find_last_not_of(" \t\r\n") + 1);
    if (bytes.empty()) {
        return Reading::kUnread;
    }
    return document.loadFromBuffer(bytes.c_str()) ? Reading::kLoaded : Reading::kRefused;
}

}  // namespace

// Folds every pack "pack_<name>.xml" of textureDirectory (listing order,
// names cut at their first '.') into "textures.xml" with buildTextureXML.
// When at least one pack was merged the catalogue is replaced as a whole
// (temporary file renamed over it), and only once that succeeded are the
// merged packs deleted; a catalogue that cannot be written leaves every pack
// in place for the next start. Packs that cannot be read stay; a pack that
// the reader refuses (nested too deep) is set aside as "<name>.xml.refused",
// so that it is not tried again at every start. A catalogue that the reader
// refuses is left alone with every pack. Always true.
bool Simu::createTextureXML() {
    // Out of memory: the catalogue and the packs stay as they were.
    catchAtTheEdge([&] {
        const std::string cataloguePath = textureDirectory + "/" + kCatalogueName;
        XMLObject catalogue;
        // A catalogue that is there but is no regular file (a link, a FIFO) is
        // not read, and not replaced by the packs alone either: all stays.
        std::error_code status;
        const std::filesystem::file_type type =
            std::filesystem::symlink_status(cataloguePath, status).type();
        if (type != std::filesystem::file_type::not_found &&
            type != std::filesystem::file_type::regular) {
            return;
        }
        if (readDocument(cataloguePath, catalogue) == Reading::kRefused) {
            printLine(stderr, "Simu::createTextureXML - Error - Refused " +
                                  std::string(kCatalogueName) + ", packs kept\n");
            return;
        }
        std::vector<std::string> names;
        listDir(textureDirectory.c_str(), "*.xml", names);
        std::vector<std::string> merged;
        std::set<std::string> seen;
        for (const std::string& name : names) {
            // Two files may be listed under one cut name ("pack_a.xml" and
            // "pack_a.v2.xml"): the pack "pack_a.xml" is read once.
            if (name.compare(0, kPackPrefix.size(), kPackPrefix) != 0 ||
                !seen.insert(name).second) {
                continue;
            }
            const std::string packPath = textureDirectory + "/" + name + ".xml";
            XMLObject pack;
            const Reading reading = readDocument(packPath, pack);
            if (reading != Reading::kLoaded) {
                if (reading == Reading::kRefused &&
                    moveWithoutReplacing(packPath, packPath + ".refused")) {
                    printLine(stderr, "Simu::createTextureXML - Error - Refused " + name +
                                          ".xml, set aside as " + name + ".xml.refused\n");
                }
                continue;
            }
            buildTextureXML(catalogue, pack);
            merged.push_back(packPath);
        }
        if (!merged.empty() && replaceFile(cataloguePath, catalogue.toString())) {
            for (const std::string& packPath : merged) {
                std::error_code ec;
                std::filesystem::remove(packPath, ec);
            }
        }
    });
    return true;
}

// Merges the children of source into those of target (see mergeChildren).
// Out of memory leaves target partly merged.
void Simu::buildTextureXML(XMLObject& target, const XMLObject& source) {
    catchAtTheEdge([&] { mergeChildren(target, source); });
}
