// The creation commands of the router ("crea ..."). They reach the creation
// engine through Engines on the same machinery as the simulation commands: the
// job area, worker jobs and the job-done flag. Every reply goes on
// "MFCobjetCrea.msg"; engine results are not passed on.
#include <cstdio>
#include <string>

#include "host/app/SuggestionSession.h"
#include "host/router/Engines.h"
#include "host/router/Router.h"

namespace {

constexpr const char* kCreaChannel = "MFCobjetCrea.msg";
constexpr const char* kAck = "<ACK/>";
// The room raster of a created room and the (unused) factor of the build.
constexpr int kRoomWidth = 800;
constexpr int kRoomHeight = 600;
constexpr float kCreateFactor = 1.0f;
// Size of the picture thumbnail of "crea thumb".
constexpr int kThumbWidth = 120;
constexpr int kThumbHeight = 90;

}  // namespace

void Router::addCreationCommands(CommandTable& t) {
    t["crea progress"] = {.handler = &Router::creaProgress};
    t["crea create"] = {.job = &Router::createRoomJob,
                        .writesArea = true,
                        .poll = "crea progress",
                        .progress = &Router::creaJobProgress,
                        .usesEngines = true};
    // Saving copies and checks the project's picture, the thumbnail decodes
    // it, importing decodes and scales it: each may take long.
    t["crea save"] = {.handler = &Router::creaSave, .usesEngines = true, .takesLong = true};
    t["crea list"] = {.handler = &Router::creaList, .writesArea = true, .usesEngines = true};
    t["crea thumb"] = {
        .handler = &Router::creaThumb, .writesArea = true, .usesEngines = true, .takesLong = true};
    t["crea copyImage"] = {
        .handler = &Router::creaCopyImage, .usesEngines = true, .takesLong = true};
    t["crea delete"] = {.handler = &Router::creaDelete, .usesEngines = true};
    t["crea clear"] = {.handler = &Router::creaClear, .usesEngines = true};
    t["crea getCopyright"] = {
        .handler = &Router::creaGetCopyright, .writesArea = true, .usesEngines = true};
    t["crea setCopyright"] = {.handler = &Router::creaSetCopyright, .usesEngines = true};
    // The surface finder: proposals for the editor. They share the analysed
    // photo with the suggest job, so none runs beside a job; the job waits
    // for a long command, which may write the area too.
    t["crea suggest"] = {.job = &Router::suggestJob,
                         .writesArea = true,
                         .poll = "crea progress",
                         .progress = &Router::suggestJobProgress,
                         .usesEngines = true};
    t["crea fitQuad"] = {.handler = &Router::creaFitQuad, .writesArea = true};
    t["crea keepFromBox"] = {.handler = &Router::creaKeepFromBox, .writesArea = true};
    t["crea liveWire"] = {.handler = &Router::creaLiveWire, .writesArea = true};
    t["crea liveWirePath"] = {.handler = &Router::creaLiveWirePath, .writesArea = true};
    // A room's scale from a length on its picture, without a rebuild.
    t["crea setLength"] = {.handler = &Router::creaSetLength, .writesArea = true,
                           .usesEngines = true};
}

// "<ACK/>" once the job-done flag is set (whichever job set it), or
// "<create-failed reason=\"REASON\" />" when that job was a create that
// failed; else the running job's progress. Never clears the flag. The first
// poll after a suggest job has ended answers its reply instead.
void Router::creaProgress(const char*) {
    char buffer[kShortTextSize];
    std::snprintf(buffer, sizeof buffer, "%s", kAck);
    if (jobDone() && !createFailure.empty()) {
        std::snprintf(buffer, sizeof buffer, "<create-failed reason=\"%s\" />",
                      createFailure.c_str());
    } else if (!jobDone()) {
        const float progress = jobProgressReader == &Router::suggestJobProgress
                                   ? suggestJobProgress()
                                   : engines.creaGetProgress();
        std::snprintf(buffer, sizeof buffer, "<progress>%f</progress>",
                      static_cast<double>(progress));
    } else if (suggestionPending && !(longRunning && longWritesArea)) {
        suggestionPending = false;
        reply(kCreaChannel, area.get());
        return;
    }
    reply(kCreaChannel, buffer);
}

// "<ACK/>" when the project was kept, else "<save-failed reason=\"R\" />".
void Router::creaSave(const char* arg) {
    if (engines.creaSave(arg)) {
        reply(kCreaChannel, kAck);
        return;
    }
    const std::string refusal =
        std::string("<save-failed reason=\"") + engines.creaSaveFailure() + "\" />";
    reply(kCreaChannel, refusal.c_str());
}

void Router::creaList(const char* arg) {
    engines.creaGetCreaList(arg, area.get(), kJobAreaSize);
    reply(kCreaChannel, area.get());
}

void Router::creaThumb(const char* arg) {
    engines.creaCreateThumb(arg, kThumbWidth, kThumbHeight, area.get(), kJobAreaSize);
    reply(kCreaChannel, area.get());
}

void Router::creaCopyImage(const char* arg) {
    engines.creaCopyPicture(arg);
    reply(kCreaChannel, kAck);
}

void Router::creaDelete(const char* arg) {
    engines.creaDeleteProject(arg);
    reply(kCreaChannel, kAck);
}

void Router::creaClear(const char*) {
    engines.creaClearCurrentProject();
    reply(kCreaChannel, kAck);
}

void Router::creaGetCopyright(const char*) {
    std::snprintf(area.get(), kJobAreaSize, "<COPYRIGHT_ACCEPTED>%d</COPYRIGHT_ACCEPTED>",
                  engines.creaGetCopyrightAccepted() ? 1 : 0);
    reply(kCreaChannel, area.get());
}

void Router::creaSetCopyright(const char*) {
    engines.creaSetCopyrightAccepted();
    reply(kCreaChannel, kAck);
}

// Create-room job: the room is built from the request in the area beside an
// existing room of its name, which it replaces only once built; the
// simulations made on the old room go then. A build that fails changes
// nothing and leaves its reason for "crea progress". A request without a
// name deletes nothing; its build then fails.
void Router::createRoomJob() {
    const char* name = engines.creaGetCreateName(area.get());
    const std::string room = name != nullptr ? name : "";
    if (engines.creaCreate(area.get(), kRoomWidth, kRoomHeight, kCreateFactor)) {
        if (!room.empty()) {
            engines.simuDeleteHistoryFromRoom(room.c_str());
        }
        return;
    }
    const char* reason = engines.creaCreateFailure();
    createFailure = reason != nullptr && *reason != '\0' ? reason : "failed";
}

float Router::creaJobProgress() {
    return engines.creaGetProgress();
}

// Suggest job: the surfaces of the photo (or under the points) in the area.
void Router::suggestJob() {
    suggestProgress.store(0.0f);
    const std::string answer = suggestions->suggest(area.get(), [this](double done) {
        suggestProgress.store(static_cast<float>(100.0 * done));
    });
    std::snprintf(area.get(), kJobAreaSize, "%s",
                  answer.size() < kJobAreaSize
                      ? answer.c_str()
                      : "<suggestion error=\"the answer is larger than the job area\" />");
    suggestProgress.store(100.0f);
    suggestionPending = true;
}

float Router::suggestJobProgress() {
    return suggestProgress.load();
}

void Router::creaFitQuad(const char* arg) {
    reply(kCreaChannel, suggestions->fitQuad(arg).c_str());
}

void Router::creaKeepFromBox(const char* arg) {
    reply(kCreaChannel, suggestions->keepFromBox(arg).c_str());
}

void Router::creaLiveWire(const char* arg) {
    reply(kCreaChannel, suggestions->liveWire(arg).c_str());
}

void Router::creaLiveWirePath(const char* arg) {
    reply(kCreaChannel, suggestions->liveWirePath(arg).c_str());
}

void Router::creaSetLength(const char* arg) {
    engines.creaSetLength(directories.data.c_str(), arg, area.get(), kJobAreaSize);
    reply(kCreaChannel, area.get());
}
