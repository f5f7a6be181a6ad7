#pragma once

#include <string>
#include <vector>

// `roomtint render`: a picture of a room redecorated, made without the user
// interface through the same commands a player sends ("simu send", "simu load",
// "simu load init", "simu history"). Each run works in a private work
// directory of its own, so that many renders run side by side.

// One material click, written MATERIAL@X,Y or MATERIAL@X,Y@ANGLE on the
// command line: X and Y in photo pixels of the room (from the left and from the
// top), ANGLE the turn of the material about the click in radians. A material
// is a catalogue reference or a paint number; "#RRGGBB" stands for the paint
// number of that colour.
struct RenderClick {
    std::string written;   // as given on the command line
    std::string material;  // the reference sent to the engine
    std::string x;
    std::string y;
    std::string angle;  // empty: none given
};

struct RenderOptions {
    std::string room;
    std::vector<RenderClick> clicks;
    std::string simulation;  // --simulation NAME: start from this saved simulation
    bool preset = false;     // --preset: start from the room's preset simulation
    std::string output;      // the picture to write, ending in .jpg, .jpeg or .png
    std::string shading = "standard";  // --shading standard|natural: the light of the render
};

// Reads one click; false with the reason in `why`.
bool parseRenderClick(const std::string& text, RenderClick& click, std::string& why);

// Checks options read in full (room, output, something to render); false with
// the reason in `why`.
bool checkRenderOptions(const RenderOptions& options, std::string& why);

// Whether the picture `path` is written as PNG (by its name); otherwise JPEG.
bool isPngPicture(const std::string& path);

// Renders in the current directory (the root) and writes the picture: the
// engine's JPEG render for .jpg/.jpeg, the render losslessly for .png.
// Without clicks, a simulation is rendered at its position in its history.
// Returns 0; or 1 after a line on stderr when the room, the simulation or the
// picture is missing, or the engine refuses a click:
// "roomtint: render: CLICK refused (<unknown-ref />|<only-paint />|<not-simulable />): WHY".
int renderPicture(const RenderOptions& options);
