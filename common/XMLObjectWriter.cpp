// XMLObject's writer: the fixed layout of tabs and CR LF line ends, values
// and texts escaped, and the debug dump.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "common/AtomicFile.h"
#include "common/Message.h"
#include "common/XMLObject.h"
#include "common/XmlText.h"

namespace {

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" ?>\r\n";
constexpr char kTooLarge[] =
    "XMLObject::saveToFile - Error - Document larger than 16777216 bytes\n";
static_assert(XMLObject::kMaxDocumentBytes == 16777216, "kTooLarge names the bound");

}  // namespace

std::string XMLObject::toString() const {
    std::string out;
    serialize(out, std::string::npos);
    return out;
}

bool XMLObject::saveToBuffer(char* buffer, std::size_t size) const {
    if (buffer == nullptr) {
        return false;
    }
    std::string out;
    if (size == 0 || !serialize(out, size - 1)) {
        if (size > 0) {
            buffer[0] = '\0';
        }
        return false;
    }
    std::memcpy(buffer, out.c_str(), out.size() + 1);
    return true;
}

// The file is replaced as a whole (a new file renamed over the name, never
// written through an existing name or link).
bool XMLObject::saveToFile(const char* path) const {
    if (path == nullptr) {
        return false;
    }
    std::string out;
    if (!serialize(out, kMaxDocumentBytes)) {
        printLine(stderr, kTooLarge);
        return false;
    }
    return replaceFile(path, out);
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

// Fixed layout: prolog, the declaration line at a root, then (for a named
// element) tabs by depth (at most kMaxDepth), the start tag with its
// attribute values escaped, and either " />" CR LF, or the escaped text, or
// CR LF and the children one level deeper; then the tabs again and the end
// tag, followed by CR LF except at a root. Iterative, so deep trees cannot
// exhaust the stack. Stops, false, as soon as out holds more than limit bytes.
bool XMLObject::serialize(std::string& out, std::size_t limit) const {
    struct Frame {
        const XMLObject* element;
        std::size_t depth;
        std::size_t nextChild;
    };
    auto indent = [&out](std::size_t depth) {
        out.append(std::min<std::size_t>(depth, kMaxDepth), '\t');
    };
    auto writeEnd = [&out, &indent](const XMLObject& element, std::size_t depth) {
        indent(depth);
        out += "</";
        out += element.name;
        out += '>';
        if (element.parent != nullptr) {
            out += "\r\n";
        }
    };
    // Writes the start; true when the children follow.
    auto writeStart = [&out, &indent, &writeEnd](const XMLObject& element, std::size_t depth) {
        out += element.prolog;
        if (element.parent == nullptr) {
            out += kDeclaration;
        }
        if (element.name.empty()) {
            return false;
        }
        indent(depth);
        out += '<';
        out += element.name;
        for (std::size_t i = 0; i < element.attributeNames.size(); ++i) {
            out += ' ';
            out += element.attributeNames[i];
            out += "=\"";
            appendEscapedXmlText(out, element.attributeValues[i]);
            out += '"';
        }
        if (element.text.empty() && element.children.empty()) {
            out += " />\r\n";
            return false;
        }
        out += '>';
        if (!element.text.empty()) {
            appendEscapedXmlText(out, element.text);
            writeEnd(element, depth);
            return false;
        }
        out += "\r\n";
        return true;
    };
    std::vector<Frame> stack;
    if (writeStart(*this, 0)) {
        stack.push_back({this, 0, 0});
    }
    while (!stack.empty() && out.size() <= limit) {
        Frame& top = stack.back();
        if (top.nextChild == top.element->children.size()) {
            writeEnd(*top.element, top.depth);
            stack.pop_back();
            continue;
        }
        const XMLObject& child = *top.element->children[top.nextChild++];
        const std::size_t childDepth = top.depth + 1;
        if (writeStart(child, childDepth)) {
            stack.push_back({&child, childDepth, 0});
        }
    }
    return out.size() <= limit;
}
