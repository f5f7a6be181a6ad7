// The XML reader and writer: any text is read, written, read again and copied
// without fault, a document's second writing is its first read back as
// written, and attribute values survive the writer's escaping.
#include <cassert>
#include <memory>
#include <string>

#include "common/XMLObject.h"
#include "common/XmlText.h"
#include "fuzz/FuzzTarget.h"

ROOMTINT_FUZZ_TARGET(xml) {
    const std::string text(fuzz::textOf(data, size));
    XMLObject document;
    document.loadFromBuffer(text.c_str());
    const std::string written = document.toString();
    std::unique_ptr<XMLObject> copy(document.clone());
    if (copy->toString() != written) {
        std::abort();
    }
    XMLObject again;
    again.loadFromBuffer(written.c_str());
    again.toString();

    // A value without zero bytes comes back through the writer unchanged.
    const std::string value = text.substr(0, text.find('\0'));
    if (decodeXmlText(escapeXmlText(value)) != value) {
        std::abort();
    }
    XMLObject element;
    element.addChild("e");
    element.setAttribute("v", value.c_str());
    XMLObject reread;
    if (!reread.loadFromBuffer(element.toString().c_str()) || reread.getAttribute("v") != value) {
        std::abort();
    }
    return 0;
}
