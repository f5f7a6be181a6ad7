#pragma once

#include <cstdio>
#include <string_view>

// Writes one whole message (its line end included) to stream with a single
// call and flushes it, so that messages of two threads never interleave
// within a line. The engines' messages all go through it.
void printLine(std::FILE* stream, std::string_view text);
