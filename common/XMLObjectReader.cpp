// XMLObject's reader: one forward pass over the text, linear in its length,
// with a bound on how deep elements nest.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "common/Files.h"
#include "common/Message.h"
#include "common/XMLObject.h"
#include "common/XmlText.h"

namespace {

// Longest tag name or text run the reader keeps; longer ones are cut.
constexpr std::size_t kMaxRunLength = 254;
constexpr std::string_view kDeclarationStart = "<?xml";
constexpr char kTooDeep[] = "XMLObject::parse - Error - Nested deeper than 256 levels\n";
static_assert(XMLObject::kMaxDepth == 256, "kTooDeep names the bound");

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isSpaceOrTab(char c) {
    return c == ' ' || c == '\t';
}

// Position of the first `wanted` in text[from, to), or `to` when there is none.
std::size_t findIn(std::string_view text, char wanted, std::size_t from, std::size_t to) {
    const void* hit = std::memchr(text.data() + from, wanted, to - from);
    return hit == nullptr ? to
                          : static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
}

// Next occurrence of one character for positions that only move forward: each
// byte is looked at once in all, so a text full of unclosed tags stays linear.
class ForwardFinder {
public:
    ForwardFinder(std::string_view text, char wanted) : text(text), wanted(wanted) {}

    // Position of the first `wanted` at or after from (from never decreases
    // between calls), or the text length when there is none.
    std::size_t nextFrom(std::size_t from) {
        if (next == kUnknown || from > next) {
            next = findIn(text, wanted, from, text.size());
        }
        return next;
    }

private:
    static constexpr std::size_t kUnknown = static_cast<std::size_t>(-1);
    std::string_view text;
    char wanted;
    std::size_t next = kUnknown;
};

std::string cut(std::string_view run) {
    return std::string(run.substr(0, kMaxRunLength));
}

// A text run or attribute value as stored: references decoded, then cut.
std::string decodedRun(std::string_view run) {
    std::string decoded = decodeXmlText(run);
    decoded.resize(std::min(decoded.size(), kMaxRunLength));
    return decoded;
}

}  // namespace

bool XMLObject::loadFromBuffer(const char* source) {
    return parse(source, this);
}

// Reads the file as bytes (a read error counts as failure), as loadFromBytes.
bool XMLObject::loadFromFile(const char* path) {
    if (path == nullptr) {
        return false;
    }
    std::string content;
    if (!readWholeFile(path, content)) {
        return false;
    }
    return loadFromBytes(std::move(content));
}

// A zero byte ends the text, and trailing spaces, tabs, CRs and LFs are
// dropped before parsing.
bool XMLObject::loadFromBytes(std::string content) {
    content.resize(std::min(content.size(), content.find('\0')));
    while (!content.empty() && isBlank(content.back())) {
        content.pop_back();
    }
    return parse(content.c_str(), this);
}

// Reads the text in one forward pass. All searches stay inside the text and,
// for attributes, inside their tag, so any input is read in linear time.
// Text after the top element has closed finds no current element and is
// ignored; end tags never climb above the target. A document that nests
// elements deeper than kMaxDepth is refused: the target is put back as it was.
bool XMLObject::parse(const char* source, XMLObject* target) {
    if (source == nullptr || source[0] == '\0' || target == nullptr) {
        return false;
    }
    const std::string_view text(source);
    const std::size_t end = text.size();

    const bool hadName = !target->name.empty();
    const std::string oldText = target->text;
    const std::size_t oldProlog = target->prolog.size();
    const std::size_t oldAttributes = target->attributeNames.size();
    const std::size_t oldChildren = target->children.size();
    auto refuse = [&] {
        if (!hadName) {
            target->name.clear();
        }
        target->text = oldText;
        target->prolog.resize(oldProlog);
        target->attributeNames.resize(oldAttributes);
        target->attributeValues.resize(oldAttributes);
        target->children.resize(oldChildren);
        printLine(stderr, kTooDeep);
        return false;
    };

    std::size_t pos = findIn(text, '<', 0, end);
    target->prolog.append(text.substr(0, pos));
    if (text.substr(pos).starts_with(kDeclarationStart)) {
        const std::size_t close = findIn(text, '>', pos + kDeclarationStart.size(), end);
        // Nothing after the declaration, or a declaration that never ends.
        if (close + 1 >= end) {
            return true;
        }
        pos = close + 1;
    }

    XMLObject* current = target;
    unsigned level = 0;  // elements of the text open at current
    auto closeCurrent = [&current, &level, target] {
        if (current == target) {
            current = nullptr;
        } else if (current != nullptr) {
            current = current->parent;
        }
        if (level > 0) {
            --level;
        }
    };
    ForwardFinder tagEnds(text, '>');

    while (pos < end) {
        const char c = text[pos];
        if (isBlank(c)) {
            ++pos;
            continue;
        }
        if (c == '<' && pos + 1 < end && text[pos + 1] == '/') {
            closeCurrent();
            const std::size_t close = tagEnds.nextFrom(pos);
            pos = close < end ? close + 1 : pos + 1;
            continue;
        }
        if (c == '<') {
            const std::size_t close = tagEnds.nextFrom(pos);
            if (close == end) {
                ++pos;
                continue;
            }
            std::size_t nameEnd = pos + 1;
            while (nameEnd < close && !isSpaceOrTab(text[nameEnd])) {
                ++nameEnd;
            }
            if (current != nullptr) {
                if (level == kMaxDepth) {
                    return refuse();
                }
                current = current->addChild(cut(text.substr(pos + 1, nameEnd - pos - 1)).c_str());
                ++level;
            }
            // Attributes: name="value" pairs between the blank after the name and
            // the '>'; the value must close before the '>' of its own tag.
            std::size_t at = nameEnd;
            while (at < close) {
                while (at < close && isSpaceOrTab(text[at])) {
                    ++at;
                }
                const std::size_t equals = findIn(text, '=', at, close);
                if (equals == close) {
                    break;
                }
                const std::size_t valueStart = equals + 2;  // skips the opening quote
                if (valueStart > close) {
                    break;
                }
                const std::size_t quote = findIn(text, '"', valueStart, close);
                if (quote == close) {
                    break;
                }
                if (current != nullptr) {
                    current->attributeNames.emplace_back(text.substr(at, equals - at));
                    current->attributeValues.push_back(
                        decodeXmlText(text.substr(valueStart, quote - valueStart)));
                }
                at = quote + 1;
            }
            if (text[close - 1] == '/') {
                closeCurrent();
            }
            pos = close + 1;
            continue;
        }
        // A text run ends at the next '<', or before the last character.
        std::size_t runEnd = findIn(text, '<', pos, end);
        if (runEnd == end) {
            runEnd = end - 1;
        }
        if (runEnd <= pos) {
            break;
        }
        if (current != nullptr) {
            current->setText(decodedRun(text.substr(pos, runEnd - pos)).c_str());
        }
        pos = runEnd;
    }
    return true;
}
