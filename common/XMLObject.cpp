// XMLObject: the element, its writer and its reader. Longer than the usual
// 450 lines on purpose: the reader builds elements through their private
// members, so it stays with the class rather than behind a second interface.
#include "common/XMLObject.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

#include "common/AtomicFile.h"
#include "common/Files.h"

namespace {

// Longest tag name or text run the reader keeps; longer ones are cut.
constexpr std::size_t kMaxRunLength = 254;
constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" ?>\r\n";
constexpr std::string_view kDeclarationStart = "<?xml";
constexpr char kIndexOutOfBounds[] = "XMLObject::getChild(): Index out of bounds.";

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

}  // namespace

XMLObject::XMLObject() = default;

// Children are released level by level instead of recursively, so a very deep
// tree (read from hostile text) cannot exhaust the stack.
XMLObject::~XMLObject() {
    std::vector<std::unique_ptr<XMLObject>> pending = std::move(children);
    while (!pending.empty()) {
        std::unique_ptr<XMLObject> element = std::move(pending.back());
        pending.pop_back();
        if (element == nullptr) {
            continue;
        }
        for (std::unique_ptr<XMLObject>& child : element->children) {
            pending.push_back(std::move(child));
        }
        element->children.clear();
    }
}

XMLObject* XMLObject::addChild(const char* childName) {
    const char* given = childName == nullptr ? "" : childName;
    if (name.empty()) {
        name = given;
        return this;
    }
    auto child = std::make_unique<XMLObject>();
    child->addChild(given);
    child->parent = this;
    children.push_back(std::move(child));
    return children.back().get();
}

void XMLObject::setText(const char* value) {
    if (value != nullptr && value[0] != '\0') {
        text = value;
    }
}

std::string XMLObject::toString() const {
    std::string out;
    serialize(out, 0);
    return out;
}

bool XMLObject::saveToBuffer(char* buffer, std::size_t size) const {
    if (buffer == nullptr) {
        return false;
    }
    const std::string out = toString();
    if (out.size() >= size) {
        if (size > 0) {
            buffer[0] = '\0';
        }
        return false;
    }
    std::memcpy(buffer, out.c_str(), out.size() + 1);
    return true;
}

bool XMLObject::saveToFile(const char* path) const {
    if (path == nullptr) {
        return false;
    }
    // A new file renamed over the name: never written through a link there.
    return replaceFile(path, toString());
}

bool XMLObject::loadFromBuffer(const char* source) {
    return parse(source, this);
}

// Reads the file as bytes: a zero byte ends the text, and trailing spaces, tabs,
// CRs and LFs are dropped before parsing (a read error counts as failure).
bool XMLObject::loadFromFile(const char* path) {
    if (path == nullptr) {
        return false;
    }
    std::string content;
    if (!readWholeFile(path, content)) {
        return false;
    }
    content.resize(std::min(content.size(), content.find('\0')));
    while (!content.empty() && isBlank(content.back())) {
        content.pop_back();
    }
    return parse(content.c_str(), this);
}

std::string XMLObject::getAttribute(const char* attributeName) const {
    if (attributeName == nullptr) {
        return {};
    }
    for (std::size_t i = 0; i < attributeNames.size(); ++i) {
        if (attributeNames[i] == attributeName) {
            return attributeValues[i];
        }
    }
    return {};
}

void XMLObject::setAttribute(const char* attributeName, const char* value) {
    if (attributeName == nullptr) {
        return;
    }
    const char* newValue = value == nullptr ? "" : value;
    for (std::size_t i = 0; i < attributeNames.size(); ++i) {
        if (attributeNames[i] == attributeName) {
            attributeValues[i] = newValue;
            return;
        }
    }
    attributeNames.emplace_back(attributeName);
    attributeValues.emplace_back(newValue);
}

void XMLObject::removeAttribute(const char* attributeName) {
    if (attributeName == nullptr) {
        return;
    }
    for (std::size_t i = 0; i < attributeNames.size(); ++i) {
        if (attributeNames[i] == attributeName) {
            attributeNames.erase(attributeNames.begin() + static_cast<std::ptrdiff_t>(i));
            attributeValues.erase(attributeValues.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

void XMLObject::removeAllChildren() {
    children.clear();
}

// An index beyond the child count is clamped: the copy is appended.
void XMLObject::insertChild(const XMLObject* source, unsigned index) {
    if (source == nullptr) {
        return;
    }
    std::unique_ptr<XMLObject> copy(source->clone());
    copy->parent = this;
    const std::size_t at = std::min<std::size_t>(index, children.size());
    children.insert(children.begin() + static_cast<std::ptrdiff_t>(at), std::move(copy));
}

void XMLObject::appendChild(const XMLObject* source) {
    insertChild(source, static_cast<unsigned>(children.size()));
}

XMLObject* XMLObject::findChild(const char* childName) const {
    if (childName == nullptr) {
        return nullptr;
    }
    for (const std::unique_ptr<XMLObject>& child : children) {
        if (child->name == childName) {
            return child.get();
        }
    }
    return nullptr;
}

XMLObject* XMLObject::getChild(unsigned index) const {
    if (index >= children.size()) {
        std::fputs(kIndexOutOfBounds, stderr);
        return nullptr;
    }
    return children[index].get();
}

// Prints the subtree as one block: "<name>", then the text, or else a line end,
// the children one tab deeper and the tabs again; then "</name>" and a line end.
void XMLObject::dump(int depth) const {
    struct Frame {
        const XMLObject* element;
        std::size_t depth;
        std::size_t nextChild;
    };
    std::string out;
    auto writeEnd = [&out](const XMLObject& element, std::size_t tabs, bool withTabs) {
        if (withTabs) {
            out.append(tabs, '\t');
        }
        out += "</";
        out += element.name;
        out += ">\n";
    };
    // Writes the start; true when the children follow.
    auto writeStart = [&out, &writeEnd](const XMLObject& element, std::size_t tabs) {
        out.append(tabs, '\t');
        out += '<';
        out += element.name;
        out += '>';
        if (!element.text.empty() || element.children.empty()) {
            out += element.text;
            writeEnd(element, tabs, false);
            return false;
        }
        out += '\n';
        return true;
    };
    std::vector<Frame> stack;
    const std::size_t tabs = depth > 0 ? static_cast<std::size_t>(depth) : 0;
    if (writeStart(*this, tabs)) {
        stack.push_back({this, tabs, 0});
    }
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.nextChild == top.element->children.size()) {
            writeEnd(*top.element, top.depth, true);
            stack.pop_back();
            continue;
        }
        const XMLObject& child = *top.element->children[top.nextChild++];
        const std::size_t childTabs = top.depth + 1;
        if (writeStart(child, childTabs)) {
            stack.push_back({&child, childTabs, 0});
        }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
}

// Copies level by level (no recursion), so deep trees are safe to copy.
XMLObject* XMLObject::clone() const {
    auto copyFields = [](const XMLObject& source, XMLObject& copy) {
        copy.name = source.name;
        copy.text = source.text;
        copy.attributeNames = source.attributeNames;
        copy.attributeValues = source.attributeValues;
        copy.prolog = source.prolog;
    };
    auto root = std::make_unique<XMLObject>();
    copyFields(*this, *root);
    root->parent = parent;
    std::vector<std::pair<const XMLObject*, XMLObject*>> pending{{this, root.get()}};
    while (!pending.empty()) {
        const auto [source, copy] = pending.back();
        pending.pop_back();
        copy->children.reserve(source->children.size());
        for (const std::unique_ptr<XMLObject>& sourceChild : source->children) {
            auto child = std::make_unique<XMLObject>();
            copyFields(*sourceChild, *child);
            child->parent = copy;
            pending.emplace_back(sourceChild.get(), child.get());
            copy->children.push_back(std::move(child));
        }
    }
    return root.release();
}

// Reads the text in one forward pass. All searches stay inside the text and,
// for attributes, inside their tag, so any input is read in linear time.
// Text after the top element has closed finds no current element and is
// ignored; end tags never climb above the target.
bool XMLObject::parse(const char* source, XMLObject* target) {
    if (source == nullptr || source[0] == '\0' || target == nullptr) {
        return false;
    }
    const std::string_view text(source);
    const std::size_t end = text.size();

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
    auto closeCurrent = [&current, target] {
        if (current == target) {
            current = nullptr;
        } else if (current != nullptr) {
            current = current->parent;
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
                current = current->addChild(cut(text.substr(pos + 1, nameEnd - pos - 1)).c_str());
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
                    current->attributeValues.emplace_back(
                        text.substr(valueStart, quote - valueStart));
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
            current->setText(cut(text.substr(pos, runEnd - pos)).c_str());
        }
        pos = runEnd;
    }
    return true;
}

// Fixed layout: prolog, the declaration line at a root, then (for a named
// element) tabs by depth, the start tag with its attributes unescaped, and
// either " />" CR LF, or the text, or CR LF and the children one level deeper;
// then the tabs again and the end tag, followed by CR LF except at a root.
// Iterative, so deep trees cannot exhaust the stack.
void XMLObject::serialize(std::string& out, int depth) const {
    struct Frame {
        const XMLObject* element;
        std::size_t depth;
        std::size_t nextChild;
    };
    auto writeEnd = [&out](const XMLObject& element, std::size_t tabs) {
        out.append(tabs, '\t');
        out += "</";
        out += element.name;
        out += '>';
        if (element.parent != nullptr) {
            out += "\r\n";
        }
    };
    // Writes the start; true when the children follow.
    auto writeStart = [&out, &writeEnd](const XMLObject& element, std::size_t tabs) {
        out += element.prolog;
        if (element.parent == nullptr) {
            out += kDeclaration;
        }
        if (element.name.empty()) {
            return false;
        }
        out.append(tabs, '\t');
        out += '<';
        out += element.name;
        for (std::size_t i = 0; i < element.attributeNames.size(); ++i) {
            out += ' ';
            out += element.attributeNames[i];
            out += "=\"";
            out += element.attributeValues[i];
            out += '"';
        }
        if (element.text.empty() && element.children.empty()) {
            out += " />\r\n";
            return false;
        }
        out += '>';
        if (!element.text.empty()) {
            out += element.text;
            writeEnd(element, tabs);
            return false;
        }
        out += "\r\n";
        return true;
    };
    std::vector<Frame> stack;
    const std::size_t tabs = depth > 0 ? static_cast<std::size_t>(depth) : 0;
    if (writeStart(*this, tabs)) {
        stack.push_back({this, tabs, 0});
    }
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.nextChild == top.element->children.size()) {
            writeEnd(*top.element, top.depth);
            stack.pop_back();
            continue;
        }
        const XMLObject& child = *top.element->children[top.nextChild++];
        const std::size_t childTabs = top.depth + 1;
        if (writeStart(child, childTabs)) {
            stack.push_back({&child, childTabs, 0});
        }
    }
}
