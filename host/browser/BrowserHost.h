#pragma once

#include <string>

// What the command line gives `roomtint serve`.
struct ServeOptions {
    int port = 8642;          // 0: any free port; a taken port falls back to a free one
    bool open = false;        // ask the desktop to open the address
    std::string tokenFile;    // absolute path; empty: none written
    std::string uiDirectory;  // empty: searched (see uiPageDirectories)
};

// The host program with the browser as its player: start-up in the current
// directory (engines, root directory, the page, work directory, engine set-up),
// then the bridge on 127.0.0.1 until "quit", the close of the last page, or
// SIGINT/SIGTERM. Prints the address to open on stdout:
//     roomtint: open http://127.0.0.1:PORT/?token=TOKEN
// and with a token file writes there, mode 0600, the lines
//     address=http://127.0.0.1:PORT/?token=TOKEN
//     origin=http://127.0.0.1:PORT
//     token=TOKEN
// (removed again when the program ends). The run claims its work directory
// (TemporaryDirectoryClaim); uploaded pictures that no project refers to are
// removed when it ends, and those older than a day when it starts. Returns
// the exit status: 0 after a clean stop, 1 when the start-up or the listener
// fails.
int serveBrowser(const ServeOptions& options);
