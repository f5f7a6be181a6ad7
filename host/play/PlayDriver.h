#pragma once

#include <cstdio>
#include <string>

#include "host/app/HeadlessPlayer.h"
#include "host/router/Directories.h"
#include "host/router/Router.h"

class Engines;

// What the command line adds to a headless run.
struct PlayOptions {
    std::string picture;      // the answer to "crea new image" (absolute path); empty: none
    std::string keepRenders;  // directory that keeps each new render; empty: none kept
};

// The headless player: drives the router from command lines and writes every
// variable that a command sets to `out` as one JSON line (see JsonLine.h),
// in order, flushed after each command. After a job command it waits for the
// job to end (a progress bar on stderr when stderr is a terminal) and polls
// once itself. "quit" ends the run, "trace" and "link" print their argument on
// stderr, "crea new image" answers with the picture of the options.
class PlayDriver final : public HeadlessPlayer {
public:
    // Every object outlives the driver.
    PlayDriver(FILE* out, PlayOptions options, Engines& engines, const Directories& directories);

    // Runs command `number` of the run (counted from 1): routes it, waits for a
    // job it starts, polls once, keeps its render (--keep-renders). Returns
    // false once "quit" has ended the run.
    bool run(int number, const std::string& name, const std::string& arg);
    // Runs every line of `script`, one JSON object a line, blank lines skipped,
    // until the end or "quit". Returns 0, or 2 after the line
    // "roomtint: line N: malformed command: WHY" on stderr for a line that is
    // no command (nothing of that line runs), or 1 when the script cannot be read.
    int runScript(FILE* script);

    void setVariable(const char* name, const char* value) override;
    void quit() override;
    void choosePicture() override;

private:
    void showProgress(float progress);
    void keepRender(int number, const std::string& stampBefore);

    FILE* out;
    const PlayOptions options;
    Engines& engines;
    const std::string renderPath;
    Router router;
    bool quitting = false;
    int shownTenths = -1;   // the progress bar's last value, -1 when none is shown
    std::string simuReply;  // last value set on "MFCobjetSimu.msg" by the current command
};

// Runs `script` (see PlayDriver::runScript) after the host's start-up, with the
// process's one Simu and Request (made and owned here, reached through
// FacadeEngines), holding the work directory against other runs
// (TemporaryDirectoryClaim). While it runs, standard output is standard
// error, so that messages of the engines never mix with the JSON lines, which
// alone go to the original standard output. Returns the exit status.
int playScript(FILE* script, const PlayOptions& options);
// The same for the one command name/arg.
int playCommand(const std::string& name, const std::string& arg, const PlayOptions& options);
