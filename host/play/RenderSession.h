#pragma once

#include <string>

#include "host/app/EngineSession.h"
#include "host/app/SafeFile.h"

struct RenderOptions;

// How one render of a session ended.
enum class RenderStatus {
    kRendered,  // the picture is ready to be written
    kRefused,   // the engine refused a click
    kFailed,    // the room or the simulation cannot be had, or the engine failed
};

// The engines of `roomtint render` in a private work directory of their own,
// rendering one set of options after another. A room stays loaded from one
// render to the next: the clicks of the render before are stepped back in the
// history first, so that every picture is the one a fresh session makes. A
// render that loads a simulation, and the first one after a render that did,
// load the room again.
class RenderSession {
public:
    RenderSession() = default;
    RenderSession(const RenderSession&) = delete;
    RenderSession& operator=(const RenderSession&) = delete;

    // Starts the engines in the current directory (the root); false after a
    // line on stderr.
    bool start();

    // Renders the options (their output is not read here). kRefused and
    // kFailed come after their line on stderr, as `roomtint render` prints it.
    RenderStatus render(const RenderOptions& options);

    // Writes the picture of the last render to `output` (a .png losslessly,
    // otherwise the engine's JPEG file), whole under a temporary name and
    // renamed; false after a line on stderr.
    bool writePicture(const std::string& output);

private:
    // Steps back the clicks of the render before, to an empty history; false
    // when a step fails (the next clicks then start a new simulation).
    bool stepBackClicks();

    ScratchDirectory scratch;
    EngineSession session;
    std::string clickedRoom;   // the room the history's clicks are on
    int clicksToStepBack = 0;  // how many clicks of it stand in the history
    bool historyKnown = true;  // false: the history holds what a simulation loaded
    bool natural = false;      // the engine renders in natural light
};
