/*
 * Wraps a chosen picture path in image tags, and refuses replies that are too long.
 */
#include "host/router/Player.h"

#include <cstdio>

#include "common/Message.h"

std::string pictureChoiceReply(const std::string& path) {
    std::string reply = "<image>" + path + "</image>";
    // The limit counts the terminator, so a reply of exactly 1,024 characters is already too long.
    if (reply.size() >= kPictureReplySize) {
        printLine(stderr, "roomtint: crea new image: the picture path is too long: " + path + "\n");
        return {};
    }
    return reply;
}
