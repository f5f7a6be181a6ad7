// XMLObject: the element and its tree operations. The reader is in
// XMLObjectReader.cpp, the writer in XMLObjectWriter.cpp.
#include "common/XMLObject.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "common/Message.h"

namespace {

// Builds and edits an element tree in which each element owns its children through unique pointers
// and keeps a raw pointer to its parent. Attributes are held as two parallel vectors, one of names
// and one of values. insertChild, appendChild and insertChildren put clones into the tree, so the
// caller keeps ownership of the source it passes. Destruction and cloning walk the tree with an
// explicit stack instead of recursion. getChild prints this message on stderr for a bad index and
// returns null.
constexpr char kIndexOutOfBounds[] = "XMLObject::getChild(): Index out of bounds.";

}  // namespace

XMLObject::XMLObject() = default;

// Children are released level by level instead of recursively, so a very deep
// tree (read from hostile text) cannot exhaust the stack.
XMLObject::~XMLObject() {
    // Taking the whole list first leaves this element's own children empty, so nothing below is
    // reached through recursion once this body ends.
    std::vector<std::unique_ptr<XMLObject>> pending = std::move(children);
    while (!pending.empty()) {
        std::unique_ptr<XMLObject> element = std::move(pending.back());
        pending.pop_back();
        if (element == nullptr) {
            continue;
        }
        // Each popped element has its children moved out before it is destroyed at the end of the
        // iteration, so its own destructor finds an empty list and returns at once.
        for (std::unique_ptr<XMLObject>& child : element->children) {
            pending.push_back(std::move(child));
        }
        element->children.clear();
    }
}

XMLObject* XMLObject::addChild(const char* childName) {
    const char* given = childName == nullptr ? "" : childName;
    // An unnamed element takes the name itself, so the first call names the root and returns it
    // and later calls add a child. A child given an empty name stays unnamed, and its next
    // addChild renames it instead of nesting.
    if (name.empty()) {
        name = given;
        return this;
    }
    auto child = std::make_unique<XMLObject>();
    // The new child has no name yet, so this call only names it.
    child->addChild(given);
    child->parent = this;
    children.push_back(std::move(child));
    return children.back().get();
}

void XMLObject::setText(const char* value) {
    // A null or empty value leaves the text as it was, so text cannot be cleared through this
    // call.
    if (value != nullptr && value[0] != '\0') {
        text = value;
    }
}

std::string XMLObject::getAttribute(const char* attributeName) const {
    if (attributeName == nullptr) {
        return {};
    }
    // A missing attribute and one set to an empty value both give an empty string.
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
    // An existing name is overwritten in place and a new one is appended to both vectors. This
    // keeps names and values parallel, with no name stored twice.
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
    // clone gives the copy the source's parent, so it is reset here to this element.
    copy->parent = this;
    const std::size_t at = std::min<std::size_t>(index, children.size());
    children.insert(children.begin() + static_cast<std::ptrdiff_t>(at), std::move(copy));
}

void XMLObject::appendChild(const XMLObject* source) {
    insertChild(source, static_cast<unsigned>(children.size()));
}

// One pass over the children: the copies and the children there are laid into
// a new list, each copy at its place.
void XMLObject::insertChildren(const std::vector<std::pair<std::size_t, const XMLObject*>>& copies) {
    std::vector<std::unique_ptr<XMLObject>> merged;
    merged.reserve(children.size() + copies.size());
    std::size_t kept = 0;
    // Each index is a position in the new list, and pairs are taken in the given order. For
    // example, children A, B with copies {(1, X)} give A, X, B, and an index past the end appends
    // the copy.
    for (const auto& [index, source] : copies) {
        while (merged.size() < index && kept < children.size()) {
            merged.push_back(std::move(children[kept++]));
        }
        std::unique_ptr<XMLObject> copy(source->clone());
        copy->parent = this;
        merged.push_back(std::move(copy));
    }
    while (kept < children.size()) {
        merged.push_back(std::move(children[kept++]));
    }
    children = std::move(merged);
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
        printLine(stderr, kIndexOutOfBounds);
        return nullptr;
    }
    return children[index].get();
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
    // The root keeps the source's parent pointer, not null, so a caller that inserts it must reset
    // it.
    root->parent = parent;
    std::vector<std::pair<const XMLObject*, XMLObject*>> pending{{this, root.get()}};
    while (!pending.empty()) {
        const auto [source, copy] = pending.back();
        pending.pop_back();
        // pending holds source and copy pairs whose children are still to be copied, and children
        // are copied in their original order.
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
