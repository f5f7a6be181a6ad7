#include "simulation/Simu.h"

// The texture catalogue "textures.xml" of textureDirectory and the texture
// packs ("pack_*.xml") that are folded into it at start-up.

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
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

// One child of the target while a level is merged: its place in the order
// of children (a list with order labels), and what the merge looks up.
struct Entry {
    XMLObject* element = nullptr;  // none for a copy not yet inserted
    int next = -1;
    uint64_t label = 0;  // increasing along the list
    std::size_t place = 0;  // index among all children once the level is merged
};

// The children of one level in their order, with labels that compare as the
// order does: an entry placed between two others takes a label between
// theirs, and when none is free all are spread out again (which keeps their
// order, so that whatever was chosen by comparing labels stays right).
class ChildOrder {
public:
    explicit ChildOrder(std::size_t capacity) { entries.reserve(capacity); }
    // Adds an entry after `after` (-1: first) and returns its number.
    int insertAfter(int after) {
        const int number = static_cast<int>(entries.size());
        entries.push_back(Entry{});
        const int next = after < 0 ? head : entries[static_cast<std::size_t>(after)].next;
        if (gapAfter(after, next) < 2) {
            spread();
        }
        const uint64_t low = labelOf(after);
        entries.back().label = low + (labelOf(next, kTop) - low) / 2;
        entries.back().next = next;
        (after < 0 ? head : entries[static_cast<std::size_t>(after)].next) = number;
        return number;
    }
    bool before(int a, int b) const {
        return entries[static_cast<std::size_t>(a)].label <
               entries[static_cast<std::size_t>(b)].label;
    }
    Entry& operator[](int number) { return entries[static_cast<std::size_t>(number)]; }
    // Numbers each entry by its place in the order.
    void numberPlaces() {
        std::size_t place = 0;
        for (int e = head; e >= 0; e = entries[static_cast<std::size_t>(e)].next) {
            entries[static_cast<std::size_t>(e)].place = place++;
        }
    }
    std::size_t size() const { return entries.size(); }

private:
    static constexpr uint64_t kTop = uint64_t{1} << 62;
    uint64_t labelOf(int number, uint64_t none = 0) const {
        return number < 0 ? none : entries[static_cast<std::size_t>(number)].label;
    }
    uint64_t gapAfter(int after, int next) const {
        return labelOf(next, kTop) - labelOf(after);
    }
    // Even labels over the entries in the list (the newest, not yet linked,
    // takes one between two of them).
    void spread() {
        const uint64_t step = kTop / (entries.size() + 1);
        uint64_t label = step;
        for (int e = head; e >= 0; e = entries[static_cast<std::size_t>(e)].next) {
            entries[static_cast<std::size_t>(e)].label = label;
            label += step;
        }
    }

    std::vector<Entry> entries;
    int head = -1;
};

// For each position (a rank among the distinct "pos" values), the entry
// latest in the order among those holding a position up to it.
class LatestUpTo {
public:
    LatestUpTo(std::size_t ranks, const ChildOrder& order) : tree(ranks + 1, -1), order(order) {}
    void add(std::size_t rank, int entry) {
        for (std::size_t i = rank; i < tree.size(); i += i & (~i + 1)) {
            if (tree[i] < 0 || order.before(tree[i], entry)) {
                tree[i] = entry;
            }
        }
    }
    // The latest entry of rank 1..rank; -1 when none.
    int latest(std::size_t rank) const {
        int found = -1;
        for (std::size_t i = rank; i > 0; i -= i & (~i + 1)) {
            if (tree[i] >= 0 && (found < 0 || order.before(found, tree[i]))) {
                found = tree[i];
            }
        }
        return found;
    }

private:
    std::vector<int> tree;  // 1-based
    const ChildOrder& order;
};

// What a child of the source, or of the target, is looked up by.
struct Keys {
    std::string flagKey;   // name, NUL, flag; empty when the flag is empty
    std::string labelKey;  // name, NUL, label; empty when the label is empty
    bool hasPos = false;
    float pos = 0.0f;
};

Keys keysOf(const XMLObject& element) {
    Keys keys;
    const std::string name = element.getName();
    const std::string flag = element.getAttribute("flag");
    const std::string label = element.getAttribute("label");
    const std::string pos = element.getAttribute("pos");
    if (!flag.empty()) {
        keys.flagKey = name + '\0' + flag;
    }
    if (!label.empty()) {
        keys.labelKey = name + '\0' + label;
    }
    keys.hasPos = !pos.empty();
    keys.pos = keys.hasPos ? positionOf(pos) : 0.0f;
    return keys;
}

// Merges the children of source into those of target. A child s of source is
// the same entry as a child t of target when their names are equal and s has
// a non-empty "flag" equal to t's, or else a non-empty "label" equal to t's;
// the first such t is taken, s is merged into it recursively and t keeps its
// attributes. Otherwise a deep copy of s is inserted after the last child of
// target (by index) whose non-empty "pos" is not greater than s's "pos" (first
// when s has no "pos" or no such child exists). Each s sees the copies of the
// children before it.
//
// The children's order is worked out first with lookups by key and by
// position (about n log n for n children), then applied in one pass.
void mergeChildren(XMLObject& target, const XMLObject& source, unsigned depth = 1) {
    const unsigned targetCount = target.getChildCount();
    const unsigned sourceCount = source.getChildCount();
    if (sourceCount == 0) {
        return;
    }
    std::vector<Keys> targetKeys(targetCount);
    std::vector<Keys> sourceKeys(sourceCount);
    std::vector<float> positions;
    for (unsigned k = 0; k < targetCount; ++k) {
        targetKeys[k] = keysOf(*target.getChild(k));
        if (targetKeys[k].hasPos && !std::isnan(targetKeys[k].pos)) {
            positions.push_back(targetKeys[k].pos);
        }
    }
    for (unsigned i = 0; i < sourceCount; ++i) {
        sourceKeys[i] = keysOf(*source.getChild(i));
        if (sourceKeys[i].hasPos && !std::isnan(sourceKeys[i].pos)) {
            positions.push_back(sourceKeys[i].pos);
        }
    }
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    // Rank of a position: how many distinct positions are not greater.
    const auto rankOf = [&](float p) {
        return static_cast<std::size_t>(std::upper_bound(positions.begin(), positions.end(), p) -
                                        positions.begin());
    };

    ChildOrder order(std::size_t{targetCount} + sourceCount);
    LatestUpTo latest(positions.size(), order);
    std::unordered_map<std::string, int> firstByFlag;
    std::unordered_map<std::string, int> firstByLabel;
    const auto enter = [&](int entry, const Keys& keys) {
        for (auto [key, first] : {std::pair{&keys.flagKey, &firstByFlag},
                                  std::pair{&keys.labelKey, &firstByLabel}}) {
            if (!key->empty()) {
                auto [at, added] = first->try_emplace(*key, entry);
                if (!added && order.before(entry, at->second)) {
                    at->second = entry;
                }
            }
        }
        if (keys.hasPos && !std::isnan(keys.pos)) {
            latest.add(rankOf(keys.pos), entry);
        }
    };
    int last = -1;
    for (unsigned k = 0; k < targetCount; ++k) {
        last = order.insertAfter(last);
        order[last].element = target.getChild(k);
        enter(last, targetKeys[k]);
    }
    // Each child of the source: the entry it merges into, or its new entry.
    std::vector<std::pair<bool, int>> steps(sourceCount);
    for (unsigned i = 0; i < sourceCount; ++i) {
        const Keys& keys = sourceKeys[i];
        int match = -1;
        for (auto [key, first] : {std::pair{&keys.flagKey, &firstByFlag},
                                  std::pair{&keys.labelKey, &firstByLabel}}) {
            if (key->empty()) {
                continue;
            }
            const auto at = first->find(*key);
            if (at != first->end() && (match < 0 || order.before(at->second, match))) {
                match = at->second;
            }
        }
        if (match >= 0) {
            steps[i] = {true, match};
            continue;
        }
        int after = -1;
        if (keys.hasPos && !std::isnan(keys.pos)) {
            after = latest.latest(rankOf(keys.pos));
        }
        const int entry = order.insertAfter(after);
        enter(entry, keys);
        steps[i] = {false, entry};
    }

    // The copies go in at once, then each merge is made in the source's order
    // (a merge touches only the subtree of its entry, a copy's included).
    order.numberPlaces();
    std::vector<std::pair<std::size_t, const XMLObject*>> copies;
    for (unsigned i = 0; i < sourceCount; ++i) {
        if (!steps[i].first) {
            copies.emplace_back(order[steps[i].second].place, source.getChild(i));
        }
    }
    std::sort(copies.begin(), copies.end());
    target.insertChildren(copies);
    for (unsigned i = 0; i < sourceCount; ++i) {
        Entry& entry = order[steps[i].second];
        if (!steps[i].first) {
            entry.element = target.getChild(static_cast<unsigned>(entry.place));
        } else if (depth < XMLObject::kMaxDepth) {
            // Documents read are at most XMLObject::kMaxDepth deep; deeper
            // trees built by hand are merged no further.
            mergeChildren(*entry.element, *source.getChild(i), depth + 1);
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
// so that it is not tried again at every start. So is a pack that would make
// the catalogue larger than XMLObject::kMaxDocumentBytes, the most the page's
// bridge serves of an XML file: the catalogue stays as it was without it. A
// catalogue that the reader refuses is left alone with every pack. Always
// true.
bool Simu::createTextureXML() {
    // Out of memory: the catalogue and the packs stay as they were.
    catchAtTheEdge([&] {
        const std::string cataloguePath = textureDirectory + "/" + kCatalogueName;
        auto catalogue = std::make_unique<XMLObject>();
        // A catalogue that is there but is no regular file (a link, a FIFO) is
        // not read, and not replaced by the packs alone either: all stays.
        std::error_code status;
        const std::filesystem::file_type type =
            std::filesystem::symlink_status(cataloguePath, status).type();
        if (type != std::filesystem::file_type::not_found &&
            type != std::filesystem::file_type::regular) {
            return;
        }
        if (readDocument(cataloguePath, *catalogue) == Reading::kRefused) {
            printLine(stderr, "Simu::createTextureXML - Error - Refused " +
                                  std::string(kCatalogueName) + ", packs kept\n");
            return;
        }
        std::vector<std::string> names;
        listDir(textureDirectory.c_str(), "*.xml", names);
        std::vector<std::string> merged;
        std::string text;  // the catalogue with the packs merged so far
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
            // The catalogue as it was, should this pack make it too large.
            std::unique_ptr<XMLObject> before(catalogue->clone());
            buildTextureXML(*catalogue, pack);
            std::string merging = catalogue->toString();
            if (merging.size() > XMLObject::kMaxDocumentBytes) {
                catalogue = std::move(before);
                const std::string why = "Simu::createTextureXML - Error - Refused " + name +
                                        ".xml: the catalogue would be larger than " +
                                        std::to_string(XMLObject::kMaxDocumentBytes) + " bytes";
                printLine(stderr, moveWithoutReplacing(packPath, packPath + ".refused")
                                      ? why + ", set aside as " + name + ".xml.refused\n"
                                      : why + ", left in place\n");
                continue;
            }
            text = std::move(merging);
            merged.push_back(packPath);
        }
        if (!merged.empty() && replaceFile(cataloguePath, text)) {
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
