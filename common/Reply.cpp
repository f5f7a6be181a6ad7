/*
 * Copies text into fixed-size character buffers, each copy ending with a zero byte.
 */
#include "common/Reply.h"

#include <cstring>

bool writeReply(char* reply, std::size_t replySize, std::string_view text) {
    if (reply == nullptr || text.size() >= replySize) {
        return false;
    }
    std::memcpy(reply, text.data(), text.size());
    reply[text.size()] = '\0';
    return true;
}

void copyCut(char* buffer, std::size_t size, std::string_view text) {
    // With size 1 only the zero is written, and the precondition size >= 1 keeps size - 1 from
    // wrapping.
    const std::size_t length = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

void writeReplyOrEmpty(char* reply, std::size_t replySize, std::string_view text) {
    if (!writeReply(reply, replySize, text)) {
        writeReply(reply, replySize, "");
    }
}
