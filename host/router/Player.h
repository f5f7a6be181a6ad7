#pragma once

#include <cstddef>
#include <string>

// A player of the user interface as the router sees it. The player raises
// command events by calling Router::command (the router is their one handler)
// and receives every answer as the new value of one of its named variables.
// The headless driver is one player; a window or a browser bridge is another.
// All texts are zero-terminated 8-bit texts; every call comes from the thread
// that delivers the commands.
class Player {
public:
    virtual ~Player() = default;

    // Sets the player variable `name` to `value`.
    virtual void setVariable(const char* name, const char* value) = 0;

    // "quit": ends the host at once, as a cancel (no closing tidy-up).
    virtual void quit() = 0;
    // "link": opens `address` (a web address or a document) with the desktop.
    virtual void openLink(const char* address) = 0;
    // "trace": shows `text` to the user.
    virtual void showTrace(const char* text) = 0;
    // "crea new image": lets the user choose a picture file. A chosen file that
    // can be opened for reading is answered later with "<image>PATH</image>" on
    // "MFCobjetCrea.msg"; a cancelled or unreadable choice is not answered.
    virtual void choosePicture() = 0;
};

// Longest "<image>PATH</image>" answer to "crea new image", terminator included.
constexpr std::size_t kPictureReplySize = 1024;

// The answer to "crea new image" for the chosen picture at `path`:
// "<image>PATH</image>"; empty after the line "roomtint: crea new image: the
// picture path is too long: PATH" on stderr when it does not fit kPictureReplySize.
std::string pictureChoiceReply(const std::string& path);
