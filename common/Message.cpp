/*
 * printLine writes a message straight to its stream and flushes it, unless a HeldMessages lives on
 * this thread and the stream is stderr, in which case the innermost hold keeps it. The holds form
 * a per-thread stack linked through outer.
 */
#include "common/Message.h"

#include <utility>

namespace {

// The innermost hold of this thread, or none.
thread_local HeldMessages* tHold = nullptr;

}  // namespace

void printLine(std::FILE* stream, std::string_view text) {
    if (tHold != nullptr && stream == stderr) {
        tHold->hold(text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

HeldMessages::HeldMessages() : outer(tHold) {
    tHold = this;
}

HeldMessages::~HeldMessages() {
    // Restoring outer requires holds to be destroyed in the reverse order of their creation.
    tHold = outer;
}

void HeldMessages::hold(std::string_view text) {
    messages.emplace_back(text);
}

std::vector<std::string> HeldMessages::take() {
    return std::exchange(messages, {});
}

void printLines(const std::vector<std::string>& messages) {
    for (const std::string& message : messages) {
        printLine(stderr, message);
    }
}
