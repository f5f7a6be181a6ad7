#pragma once

#include <string>
#include <vector>

// `roomtint suggest`: the surfaces of a room photo, proposed by the creation
// engine's surface finder, as JSON; with --build, the room built from them.
//
//   roomtint [-C DIR] suggest PHOTO [--at X,Y]... [-o OUT.json]
//   roomtint [-C DIR] suggest PHOTO --build NAME

extern const char* const kSuggestUsage;

struct SuggestOptions {
    std::string photo;
    std::vector<std::pair<double, double>> points;  // --at X,Y, photo pixels
    std::string output;                             // -o: empty for standard output
    std::string build;                              // --build NAME
};

// Reads the words after "suggest" (relative -o paths made absolute by the
// caller); false with the reason in `why`.
bool parseSuggestOptions(const std::vector<std::string>& words, SuggestOptions& options,
                         std::string& why);

// Reads the photo, proposes its surfaces (or the surface at each point) and
// writes the JSON; with a room name, builds that room in the current
// directory (the root) through "crea create". Returns 0; 1 after a line on
// stderr when the photo cannot be read, the JSON not written or the room not
// built.
int suggestSurfaces(const SuggestOptions& options);
