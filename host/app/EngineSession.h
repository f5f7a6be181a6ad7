#pragma once

#include <map>
#include <memory>
#include <string>

#include "creation/Request.h"
#include "host/app/HeadlessPlayer.h"
#include "host/router/Directories.h"
#include "host/router/FacadeEngines.h"
#include "host/router/Router.h"
#include "simulation/Simu.h"

// The engines behind the router for the host's own headless tasks (seeding a
// root, `roomtint render`): the host's start-up in the current directory, then
// commands run one at a time exactly as a player sends them. A job command is
// waited for and its progress poll sent once, so run() returns the job's reply.
// The player's variables are kept, not shown; "trace" and "link" print their
// text on stderr, "crea new image" and "quit" do nothing. The session makes
// and owns the two engine objects; its users reach them through engines().
class EngineSession final : public HeadlessPlayer {
public:
    EngineSession();
    ~EngineSession() override;
    EngineSession(const EngineSession&) = delete;
    EngineSession& operator=(const EngineSession&) = delete;

    // The host's start-up with `work` as the work directory (see startUp);
    // false after its line on stderr.
    bool start(const std::string& work);

    // Runs the command (and, for a job, waits and polls once); returns the
    // last value the command set on `channel`, empty when it set none.
    std::string run(const std::string& name, const std::string& arg, const char* channel);

    // The engine operations, once started.
    Engines& engines() { return *facade; }
    Request& creation() { return request; }
    const Directories& directories() const { return dirs; }

    void setVariable(const char* name, const char* value) override;
    void quit() override {}
    void choosePicture() override {}

private:
    Simu simu;
    Request request;
    Directories dirs;
    std::unique_ptr<FacadeEngines> facade;
    std::unique_ptr<Router> router;
    std::map<std::string, std::string> variables;
};
