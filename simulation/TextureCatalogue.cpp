#include "simulation/Simu.h"

// The texture catalogue "textures.xml" of textureDirectory and the texture
// packs ("pack_*.xml") that are folded into it at start-up.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/XMLObject.h"

namespace {

constexpr const char* kCatalogueName = "textures.xml";
constexpr const char* kCatalogueTemporaryName = "textures.xml.new";
constexpr std::string_view kPackPrefix = "pack_";

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Writes text to path through a temporary file in the same directory that is
// flushed to disk and renamed over path, so path holds either its old
// content or the whole new one. False (path untouched, the temporary file
// removed) when any step fails.
bool replaceFile(const std::string& directory, const std::string& path, const std::string& text) {
    const std::string temporary = directory + "/" + kCatalogueTemporaryName;
    bool written = false;
    {
        std::unique_ptr<std::FILE, FileCloser> file(std::fopen(temporary.c_str(), "wb"));
        if (file) {
            written = std::fwrite(text.data(), 1, text.size(), file.get()) == text.size() &&
                      std::fflush(file.get()) == 0 && fsync(fileno(file.get())) == 0;
            written = std::fclose(file.release()) == 0 && written;
        }
    }
    if (written && std::rename(temporary.c_str(), path.c_str()) == 0) {
        return true;
    }
    std::error_code ec;
    std::filesystem::remove(temporary, ec);
    return false;
}

// The "pos" attribute read as a decimal number (text that is not a number
// reads as 0), held in single precision.
float positionOf(const std::string& pos) {
    return static_cast<float>(std::atof(pos.c_str()));
}

// Merges the children of source into those of target. A child s of source is
// the same entry as a child t of target when their names are equal and s has
// a non-empty "flag" equal to t's, or else a non-empty "label" equal to t's;
// then s is merged into t recursively and t keeps its attributes. Otherwise a
// deep copy of s is inserted after the last child of target (by index) whose
// non-empty "pos" is not greater than s's "pos" (first when s has no "pos" or
// no such child exists).
void mergeChildren(XMLObject& target, const XMLObject& source) {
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
                mergeChildren(*t, *s);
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

}  // namespace

// Folds every pack "pack_<name>.xml" of textureDirectory (listing order,
// names cut at their first '.') into "textures.xml" with buildTextureXML.
// When at least one pack was merged the catalogue is replaced as a whole
// (temporary file renamed over it), and only once that succeeded are the
// merged packs deleted; a catalogue that cannot be written leaves every pack
// in place for the next start. Packs that cannot be read stay. Always true.
bool Simu::createTextureXML() {
    try {
        const std::string cataloguePath = textureDirectory + "/" + kCatalogueName;
        XMLObject catalogue;
        catalogue.loadFromFile(cataloguePath.c_str());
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
            if (!pack.loadFromFile(packPath.c_str())) {
                continue;
            }
            buildTextureXML(catalogue, pack);
            merged.push_back(packPath);
        }
        if (!merged.empty() && replaceFile(textureDirectory, cataloguePath, catalogue.toString())) {
            for (const std::string& packPath : merged) {
                std::error_code ec;
                std::filesystem::remove(packPath, ec);
            }
        }
    } catch (...) {
        // Out of memory: the catalogue and the packs stay as they were.
    }
    return true;
}

// Merges the children of source into those of target (see mergeChildren).
// Out of memory leaves target partly merged.
void Simu::buildTextureXML(XMLObject& target, const XMLObject& source) {
    try {
        mergeChildren(target, source);
    } catch (...) {
        // Out of memory: what was merged so far stays.
    }
}
