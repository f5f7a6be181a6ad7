/*
 * Runs engine commands without a window: start builds the engines and a router over them, and run
 * sends one command through that router. The router answers through setVariable into the variables
 * map. run needs a successful start, since the router exists only after it.
 */
#include "host/app/EngineSession.h"

#include "host/app/Startup.h"

EngineSession::EngineSession() = default;

// The router (and a job it still runs) ends before the engines it calls.
EngineSession::~EngineSession() {
    router.reset();
}

bool EngineSession::start(const std::string& work) {
    if (!startUp(simu, request, dirs, {}, work)) {
        return false;
    }
    facade = std::make_unique<FacadeEngines>(simu, request);
    router = std::make_unique<Router>(*this, *facade, dirs);
    return true;
}

std::string EngineSession::run(const std::string& name, const std::string& arg,
                               const char* channel) {
    // Cleared first so that a value left by an earlier command is never returned for this one.
    variables.erase(channel);
    runToTheEnd(*router, name, arg);
    const auto found = variables.find(channel);
    return found == variables.end() ? std::string() : found->second;
}

void EngineSession::setVariable(const char* name, const char* value) {
    variables[name] = value;
}
