// The create request through Request::create on a tiny photo: the input is
// read as a request whose name and picture are then set to the room "room"
// and the photo, so that every build reads the same picture; the room built
// is removed again.
#include <filesystem>
#include <string>
#include <system_error>

#include "common/XMLObject.h"
#include "creation/Request.h"
#include "fuzz/FuzzRoom.h"
#include "fuzz/FuzzTarget.h"

ROOMTINT_FUZZ_TARGET(create) {
    static const fuzz::FuzzRoot root;
    const std::string text(fuzz::textOf(data, size));
    XMLObject document;
    if (!document.loadFromBuffer(text.c_str())) {
        return 0;
    }
    document.setAttribute("name", "room");
    document.setAttribute("image", root.photo.c_str());
    const std::string requestText = document.toString();

    Request creator;
    creator.init(root.root.c_str(), root.data.c_str(), "png", "jpg");
    creator.getCreateName(requestText.c_str());
    creator.create(requestText.c_str(), 64, 48, 1.0f);
    std::error_code ignored;
    std::filesystem::remove_all(root.data + "/room", ignored);
    return 0;
}
