#include "host/app/EngineSession.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "host/app/Startup.h"

namespace {

constexpr auto kJobPollInterval = std::chrono::milliseconds(5);

}  // namespace

EngineSession::EngineSession() = default;

// The router (and a job it still runs) ends before the engines it calls.
EngineSession::~EngineSession() {
    router.reset();
}

bool EngineSession::start(const std::string& work) {
    if (!startUp(simu, request, dirs, {}, work)) {
        return false;
    }
    engines = std::make_unique<FacadeEngines>(simu, request);
    router = std::make_unique<Router>(*this, *engines, dirs);
    return true;
}

std::string EngineSession::run(const std::string& name, const std::string& arg,
                               const char* channel) {
    variables.erase(channel);
    router->command(name.c_str(), arg.c_str());
    if (const char* poll = router->pollCommandOf(name.c_str())) {
        while (!router->jobDone()) {
            std::this_thread::sleep_for(kJobPollInterval);
        }
        router->command(poll, "");
    }
    const auto found = variables.find(channel);
    return found == variables.end() ? std::string() : found->second;
}

void EngineSession::setVariable(const char* name, const char* value) {
    variables[name] = value;
}

void EngineSession::openLink(const char* address) {
    std::fputs((std::string("link: ") + address + "\n").c_str(), stderr);
}

void EngineSession::showTrace(const char* text) {
    std::fputs((std::string("trace: ") + text + "\n").c_str(), stderr);
}
