#pragma once

#include <cstddef>
#include <string_view>

// Copies text and a terminating zero into reply when both fit in replySize
// bytes and returns true; otherwise leaves reply untouched and returns false.
// Engine replies go through it so that none can run past the host's buffer.
bool writeReply(char* reply, std::size_t replySize, std::string_view text);
