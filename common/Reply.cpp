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
