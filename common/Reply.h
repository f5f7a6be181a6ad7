#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Copies text and a terminating zero into reply when both fit in replySize
// bytes and returns true; otherwise leaves reply untouched and returns false.
// Engine replies go through it so that none can run past the host's buffer.
bool writeReply(char* reply, std::size_t replySize, std::string_view text);

// Copies text and a terminating zero into a name buffer of size bytes (size
// at least 1), cut to fit.
void copyCut(char* buffer, std::size_t size, std::string_view text);

// Writes text as the reply, or the empty text when it does not fit.
void writeReplyOrEmpty(char* reply, std::size_t replySize, std::string_view text);
