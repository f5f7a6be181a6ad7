#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// Writes one whole message (its line end included) to stream with a single
// call and flushes it, so that messages of two threads never interleave
// within a line. The engines' messages all go through it.
void printLine(std::FILE* stream, std::string_view text);

// While one lives, the messages its thread prints to stderr are held in it
// instead, so that work done ahead on several threads can show its messages
// in the order the work would have had on one thread, and only those of the
// work that counts.
class HeldMessages {
public:
    HeldMessages();
    ~HeldMessages();
    HeldMessages(const HeldMessages&) = delete;
    HeldMessages& operator=(const HeldMessages&) = delete;

    // The messages held so far, in order; they are held no more.
    std::vector<std::string> take();

    // Keeps one message (printLine's part).
    void hold(std::string_view text);

private:
    std::vector<std::string> messages;
    HeldMessages* outer;
};

// Prints messages to stderr one by one, as printLine.
void printLines(const std::vector<std::string>& messages);
