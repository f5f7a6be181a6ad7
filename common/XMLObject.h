#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// One XML element of the system's own small dialect: a name, a text, ordered
// attributes (duplicates allowed, lookups take the first), owned ordered
// children and a non-owning parent link. The reader is permissive and reads
// exactly the subset the system writes; the writer uses a fixed layout of tabs
// and CR LF line ends, with the declaration line only in front of a root.
// Names, texts and values are byte strings, compared exactly. The writer
// escapes '&', '<', '>' and '"' in texts and attribute values; the reader
// decodes those and the other references of XmlText.h (element and
// attribute names are neither escaped nor decoded).
class XMLObject {
public:
    // Deepest nesting of elements the reader accepts (a root alone is 1 deep)
    // and the most tabs the writer puts in front of a line.
    static constexpr unsigned kMaxDepth = 256;
    // Largest document saveToFile writes.
    static constexpr std::size_t kMaxDocumentBytes = std::size_t{16} << 20;

    // An element without name, text, attributes, children or parent.
    XMLObject();
    // Releases the children, level by level (no recursion on deep trees).
    ~XMLObject();
    XMLObject(const XMLObject&) = delete;
    XMLObject& operator=(const XMLObject&) = delete;

    // Names this element when it has no name yet and returns it; otherwise
    // appends a new child of that name and returns the child (owned by this).
    XMLObject* addChild(const char* name);
    // The element this one is a child of; none for a root.
    XMLObject* getParent() const { return parent; }
    // Sets the text; an empty string leaves it unchanged.
    void setText(const char* value);

    // The serialised element (depth 0): what saveToBuffer and saveToFile write.
    std::string toString() const;
    // Copies the serialised element with its terminating zero into buffer when
    // it fits in size bytes; otherwise writes the empty text (size > 0) and
    // returns false.
    bool saveToBuffer(char* buffer, std::size_t size) const;
    // Replaces the file at path with the serialised element (see AtomicFile.h);
    // whether it was written. A serialised element larger than
    // kMaxDocumentBytes is refused with
    // "XMLObject::saveToFile - Error - Document larger than 16777216 bytes\n"
    // on stderr.
    bool saveToFile(const char* path) const;
    // Reads this element from text as parse does (false for empty or too deep text).
    bool loadFromBuffer(const char* text);
    // Reads this element from the file's bytes up to a zero byte, trailing
    // blanks dropped; false when the file cannot be read, holds no text or is
    // refused by parse.
    bool loadFromFile(const char* path);
    // The same from a file's bytes already read.
    bool loadFromBytes(std::string bytes);

    // The element's name and text, as read or set.
    std::string getName() const { return name; }
    std::string getText() const { return text; }
    // Value of the first attribute of that name; empty when there is none.
    std::string getAttribute(const char* attributeName) const;
    // Sets the first attribute of that name to value (none: empty), or adds it last.
    void setAttribute(const char* attributeName, const char* value);
    // Removes the first attribute of that name, if any.
    void removeAttribute(const char* attributeName);

    // How many direct children the element has.
    unsigned getChildCount() const { return static_cast<unsigned>(children.size()); }
    // Deletes every child with its subtree.
    void removeAllChildren();
    // Inserts a deep copy of source as child number index; source stays the caller's.
    // An index beyond the child count appends the copy.
    void insertChild(const XMLObject* source, unsigned index);
    // Appends a deep copy of source as the last child; source stays the caller's.
    void appendChild(const XMLObject* source);
    // Inserts deep copies of many sources at once, in time linear in the
    // children: each pair gives the index the copy has among the children
    // afterwards and its source, the indexes increasing (one beyond the
    // children there are appends).
    void insertChildren(const std::vector<std::pair<std::size_t, const XMLObject*>>& copies);
    // First direct child of that name, owned by this element; none when absent.
    XMLObject* findChild(const char* childName) const;
    // Child number index; out of range prints
    // "XMLObject::getChild(): Index out of bounds." (no line end) on stderr.
    XMLObject* getChild(unsigned index) const;
    // Debug print of the subtree on stdout.
    void dump(int depth) const;
    // Deep copy with the same parent link; the caller owns it.
    XMLObject* clone() const;
    // Builds elements from text into target; false for empty text (or no
    // target). End tags never climb above target, and whatever follows the close
    // of the top element is ignored. Linear time on any input. Text that nests
    // elements more than kMaxDepth deep is refused: false, target left as it
    // was, and "XMLObject::parse - Error - Nested deeper than 256 levels\n"
    // on stderr.
    bool parse(const char* source, XMLObject* target);

private:
    bool serialize(std::string& out, std::size_t limit) const;

    std::string name;
    std::string text;
    std::vector<std::string> attributeNames;
    std::vector<std::string> attributeValues;
    std::vector<std::unique_ptr<XMLObject>> children;  // empty = absent
    XMLObject* parent = nullptr;
    std::string prolog;
};
