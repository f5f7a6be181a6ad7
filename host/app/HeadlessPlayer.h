#pragma once

#include <functional>
#include <string>

#include "host/router/Player.h"

class Router;

// What the players without a window have in common: "trace" and "link" print
// their text on stderr ("trace: TEXT", "link: ADDRESS"), and a command is run
// to its end, a job command included.
class HeadlessPlayer : public Player {
public:
    void openLink(const char* address) override;
    void showTrace(const char* text) override;

protected:
    // Routes the command; after a job command waits until the job has ended,
    // calling `waiting` with its progress (0 to 100) every few milliseconds
    // meanwhile, then sends the job's progress poll once.
    static void runToTheEnd(Router& router, const std::string& name, const std::string& arg,
                            const std::function<void(float progress)>& waiting = {});
};
