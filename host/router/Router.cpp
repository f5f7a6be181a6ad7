#include "host/router/Router.h"

#include <cassert>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "host/app/SuggestionSession.h"
#include "host/app/TempDirectory.h"
#include "host/router/Engines.h"
#include "host/router/Player.h"

namespace {

constexpr const char* kCreaChannel = "MFCobjetCrea.msg";
constexpr const char* kSimuChannel = "MFCobjetSimu.msg";
constexpr const char* kAck = "<ACK/>";
constexpr const char* kPreviewChannel = "MFCobjetPreview.msg";
// The engine's preview reply: a picture's path or a refusal.
constexpr std::size_t kPreviewReplySize = 64 * 1024;
constexpr const char* kSendCommand = "simu send";

std::string previewReply(unsigned number, const char* engineReply) {
    return "<preview-reply number=\"" + std::to_string(number) + "\">" + engineReply +
           "</preview-reply>";
}

// Set on a long command's thread while it runs: its replies are kept there
// for finishLongCommand instead of reaching the player from that thread.
thread_local std::vector<std::pair<std::string, std::string>>* keptReplies = nullptr;

const char* orEmpty(const char* text) {
    return text != nullptr ? text : "";
}

void printCommandError(const char* name, const char* what) {
    std::string line = "Router::command - Error - \"";
    line += name;
    line += "\" ";
    line += what;
    line += '\n';
    std::fputs(line.c_str(), stderr);
}

}  // namespace

Router::Router(Player& player, Engines& engines, Directories directories)
    : player(player),
      engines(engines),
      directories(std::move(directories)),
      area(std::make_unique<char[]>(kJobAreaSize)),
      previewArea(kPreviewReplySize, '\0'),
      suggestions(std::make_unique<SuggestionSession>()) {}

Router::~Router() {
    stopPreview();
    // A host that ends does not wait for a create to finish: it stops it.
    if (jobRunning()) {
        engines.creaCancel();
    }
    if (worker.joinable()) {
        worker.join();
    }
    if (longWorker.joinable()) {
        longWorker.join();
    }
}

const Router::CommandTable& Router::table() {
    static const CommandTable commands = [] {
        CommandTable t;
        addHostCommands(t);
        addSimulationCommands(t);
        addCreationCommands(t);
        return t;
    }();
    return commands;
}

const Router::Command* Router::find(const char* name) {
    const CommandTable& commands = table();
    const auto found = commands.find(std::string_view(orEmpty(name)));
    return found == commands.end() ? nullptr : &found->second;
}

void Router::addHostCommands(CommandTable& t) {
    t["quit"] = {.handler = &Router::quit};
    t["exec"] = {.handler = &Router::exec};
    t["link"] = {.handler = &Router::link};
    t["crea new image"] = {.handler = &Router::newImage};
    t["trace"] = {.handler = &Router::trace};
    t["getTmpDir"] = {.handler = &Router::getTmpDir};
    t["getDirectories"] = {.handler = &Router::getDirectories};
}

void Router::addSimulationCommands(CommandTable& t) {
    t["simu progress"] = {.handler = &Router::simuProgress};
    // A click's render shown, not recorded; it runs beside nothing else.
    t["simu preview"] = {.handler = &Router::simuPreview, .usesEngines = true};
    t["simu send"] = {.job = &Router::materialRequestJob,
                      .writesArea = true,
                      .poll = "simu progress",
                      .progress = &Router::simuJobProgress,
                      .usesEngines = true};
    t["simu history"] = {.job = &Router::historyStepJob,
                         .writesArea = true,
                         .poll = "simu progress",
                         .progress = &Router::simuJobProgress,
                         .usesEngines = true};
    // "natural" or "standard": the session rendered again in that light.
    t["simu shading"] = {.job = &Router::shadingJob,
                         .writesArea = true,
                         .poll = "simu progress",
                         .progress = &Router::simuJobProgress,
                         .usesEngines = true};
    // "on" or "off": the session rendered again with textures at their real
    // size or at the catalogue's scale.
    t["simu realSize"] = {.job = &Router::realSizeJob,
                          .writesArea = true,
                          .poll = "simu progress",
                          .progress = &Router::simuJobProgress,
                          .usesEngines = true};
    // The open room's areas and what its materials take; reads its masks.
    t["simu quantities"] = {.handler = &Router::simuQuantities,
                            .writesArea = true,
                            .usesEngines = true,
                            .takesLong = true};
    // Loading renders the simulation; saving encodes its picture.
    t["simu load"] = {
        .handler = &Router::simuLoad, .writesArea = true, .usesEngines = true, .takesLong = true};
    t["simu load init"] = {.handler = &Router::simuLoadInit,
                           .writesArea = true,
                           .usesEngines = true,
                           .takesLong = true};
    t["simu save"] = {
        .handler = &Router::simuSave, .writesArea = true, .usesEngines = true, .takesLong = true};
    t["simu list"] = {.handler = &Router::simuList, .writesArea = true, .usesEngines = true};
    t["simu roomList"] = {
        .handler = &Router::simuRoomList, .writesArea = true, .usesEngines = true};
    t["simu delete"] = {.handler = &Router::simuDelete, .writesArea = true, .usesEngines = true};
    t["delete room"] = {.handler = &Router::deleteRoom, .writesArea = true, .usesEngines = true};
}

void Router::command(const char* name, const char* arg) {
    name = orEmpty(name);
    arg = orEmpty(arg);
    const CommandTable& commands = table();
    const auto found = commands.find(std::string_view(name));
    if (found == commands.end()) {
        reply(kCreaChannel, kAck);
        return;
    }
    const Command& entry = found->second;
    if ((entry.writesArea && jobRunning()) || (entry.usesEngines && longRunning)) {
        printCommandError(name, "ignored: a job is still running");
        return;
    }
    if (entry.usesEngines && entry.handler != &Router::simuPreview) {
        // The engine serves one caller: the preview ends first.
        stopPreview(!(std::strcmp(name, kSendCommand) == 0 && previewArg == arg));
        previewAnswered = true;
    }
    if (entry.job != nullptr) {
        startJob(name, entry, arg);
    } else {
        (this->*entry.handler)(arg);
    }
}

const char* Router::pollCommandOf(const char* name) const {
    const Command* entry = find(name);
    return entry == nullptr ? nullptr : entry->poll;
}

bool Router::isLongCommand(const char* name) const {
    const Command* entry = find(name);
    return entry != nullptr && entry->takesLong;
}

bool Router::usesEngines(const char* name) const {
    const Command* entry = find(name);
    return entry != nullptr && entry->usesEngines;
}

bool Router::ignoredWhileJobRuns(const char* name) const {
    const Command* entry = find(name);
    return entry != nullptr && entry->writesArea && jobRunning();
}

bool Router::startLongCommand(const char* name, const char* arg, std::function<void()> finished) {
    const Command* entry = find(name);
    assert(entry != nullptr && entry->takesLong);
    if (longRunning || (entry->writesArea && jobRunning())) {
        printCommandError(name, "ignored: a job is still running");
        return false;
    }
    if (longWorker.joinable()) {
        longWorker.join();  // finished, not yet collected
    }
    stopPreview();
    previewAnswered = true;
    longArg = orEmpty(arg);
    longReplies.clear();
    const Handler handler = entry->handler;
    try {
        longWorker = std::thread([this, handler, finished = std::move(finished)] {
            keptReplies = &longReplies;
            (this->*handler)(longArg.c_str());
            keptReplies = nullptr;
            finished();
        });
    } catch (const std::system_error&) {
        printCommandError(name, "failed: its worker thread cannot start");
        return false;
    }
    longRunning = true;
    longWritesArea = entry->writesArea;
    return true;
}

void Router::finishLongCommand() {
    if (!longWorker.joinable()) {
        return;
    }
    longWorker.join();
    longRunning = false;
    longWritesArea = false;
    std::vector<std::pair<std::string, std::string>> replies;
    replies.swap(longReplies);
    for (const auto& [channel, text] : replies) {
        player.setVariable(channel.c_str(), text.c_str());
    }
}

bool Router::jobDone() const {
    return jobDoneFlag.load(std::memory_order_acquire);
}

bool Router::waitForJob(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(jobDoneMutex);
    return jobDoneSignal.wait_for(lock, timeout, [this] { return jobDone(); });
}

// The flag is set under the mutex that waitForJob waits with, so that a
// waiter cannot miss the wake-up between its check and its wait.
void Router::finishJob() {
    {
        const std::lock_guard<std::mutex> lock(jobDoneMutex);
        jobDoneFlag.store(true, std::memory_order_release);
    }
    jobDoneSignal.notify_all();
}

bool Router::jobRunning() const {
    return worker.joinable() && !jobDone();
}

float Router::jobProgress() {
    return jobProgressReader != nullptr ? (this->*jobProgressReader)() : 0.0f;
}

void Router::reply(const char* channel, const char* text) {
    if (keptReplies != nullptr) {
        keptReplies->emplace_back(channel, text);
    } else {
        player.setVariable(channel, text);
    }
}

// Clears the flag, copies arg into the area and runs the job's body on a new
// thread, which sets the flag after its last write to the area. An argument
// that does not fit the area, or a thread that cannot start, ends the job at
// once with the empty text as its reply (and a line on stderr).
void Router::startJob(const char* name, const Command& entry, const char* arg) {
    if (worker.joinable()) {
        worker.join();  // finished: its flag is set
    }
    jobDoneFlag.store(false, std::memory_order_relaxed);
    jobProgressReader = entry.progress;
    suggestionPending = false;
    createFailure.clear();
    const std::size_t length = std::strlen(arg);
    if (length >= kJobAreaSize) {
        printCommandError(name, "refused: its argument is longer than the job area");
        area[0] = '\0';
        finishJob();
        return;
    }
    std::memcpy(area.get(), arg, length + 1);
    const JobBody body = entry.job;
    const unsigned number = ++jobCount;
    lastJobPoll = entry.poll;
    try {
        worker = std::thread([this, body, number] {
            (this->*body)();
            finishJob();
            if (jobListener) {
                jobListener(number);
            }
        });
    } catch (const std::system_error&) {
        printCommandError(name, "failed: its worker thread cannot start");
        area[0] = '\0';
        finishJob();
    }
}

// ---- host commands ----

// A running create is stopped (its room is not written) before the player ends.
void Router::quit(const char*) {
    if (jobRunning()) {
        engines.creaCancel();
    }
    player.quit();
}

void Router::exec(const char*) {}

void Router::link(const char* arg) {
    player.openLink(arg);
}

void Router::newImage(const char*) {
    player.choosePicture();
}

void Router::trace(const char* arg) {
    player.showTrace(arg);
}

// Sets "tmpDir" to the temporary directory; nothing when it does not fit the
// 1,024-byte buffer.
void Router::getTmpDir(const char*) {
    char buffer[kShortTextSize] = {};
    const std::string expanded = temporaryDirectory();
    if (expanded.size() >= sizeof buffer) {
        return;
    }
    std::memcpy(buffer, expanded.data(), expanded.size());
    reply("tmpDir", buffer);
}

void Router::getDirectories(const char*) {
    reply("gRootDirectory", directories.root.c_str());
    reply("gSimuDirectory", directories.simulations.c_str());
    reply("gDataDirectory", directories.data.c_str());
    reply("gTextureDirectory", directories.textures.c_str());
    reply("gProjectsDirectory", (directories.root + "/projects").c_str());
    reply("gCurrentProjectDirectory", (directories.root + "/current_project").c_str());
    reply(kCreaChannel, kAck);
}

// ---- simulation commands ----

// The finished job's reply once the flag is set, else the engine's progress
// (also while a long command writes the area).
void Router::simuProgress(const char*) {
    if (jobDone() && !(longRunning && longWritesArea)) {
        reply(kSimuChannel, area.get());
        return;
    }
    char buffer[kShortTextSize];
    std::snprintf(buffer, sizeof buffer, "<progress>%f</progress>",
                  static_cast<double>(engines.simuGetProgress()));
    reply(kSimuChannel, buffer);
}

void Router::setPreviewListener(std::function<void(unsigned)> listener) {
    previewListener = std::move(listener);
}

void Router::setJobListener(std::function<void(unsigned)> listener) {
    jobListener = std::move(listener);
}

void Router::stopPreview(bool cancel) {
    if (!previewWorker.joinable()) {
        return;
    }
    if (cancel) {
        engines.simuCancelPreview();
    }
    previewWorker.join();
}

// A new preview stops the one that runs; none is made while a worker job runs.
void Router::simuPreview(const char* arg) {
    const unsigned number = ++previewCount;
    stopPreview();
    previewArea[0] = '\0';
    previewArg = arg;
    if (jobRunning()) {
        previewAnswered = true;
        reply(kPreviewChannel, previewReply(number, "").c_str());
        return;
    }
    if (!previewListener) {
        engines.simuPreview(previewArg.c_str(), previewArea.data(), previewArea.size());
        previewAnswered = true;
        reply(kPreviewChannel, previewReply(number, previewArea.data()).c_str());
        return;
    }
    try {
        previewWorker = std::thread([this, number] {
            engines.simuPreview(previewArg.c_str(), previewArea.data(), previewArea.size());
            previewListener(number);
        });
    } catch (const std::system_error&) {
        printCommandError("simu preview", "failed: its worker thread cannot start");
        reply(kPreviewChannel, previewReply(number, "").c_str());
        return;
    }
    previewAnswered = false;
    reply(kPreviewChannel,
          ("<preview-started number=\"" + std::to_string(number) + "\" />").c_str());
}

void Router::finishPreview(unsigned number) {
    if (number != previewCount || previewAnswered) {
        return;
    }
    stopPreview(false);
    previewAnswered = true;
    reply(kPreviewChannel, previewReply(number, previewArea.data()).c_str());
}

void Router::simuLoad(const char* arg) {
    area[0] = '\0';
    engines.simuLoadHistory(arg, area.get(), kJobAreaSize, false);
    reply(kSimuChannel, area.get());
}

void Router::simuLoadInit(const char* arg) {
    area[0] = '\0';
    engines.simuLoadHistory(arg, area.get(), kJobAreaSize, true);
    reply(kSimuChannel, area.get());
}

// The save's own reply, never the text an earlier command left in the area:
// a save that wrote nothing answers "<save value=false reason=\"failed\"/>".
void Router::simuSave(const char* arg) {
    area[0] = '\0';
    if (!engines.simuSaveHistory(arg, area.get(), kJobAreaSize) && area[0] == '\0') {
        std::snprintf(area.get(), kJobAreaSize, "<save value=false reason=\"failed\"/>");
    }
    reply(kSimuChannel, area.get());
}

void Router::simuList(const char* arg) {
    replyList(kSimuChannel, [&](char* buffer, std::size_t size) {
        engines.simuGetSimuList(arg, buffer, size);
    });
}

void Router::simuRoomList(const char* arg) {
    replyList(kSimuChannel, [&](char* buffer, std::size_t size) {
        engines.simuGetRoomList(arg, buffer, size);
    });
}

// A list is written into the area first. One that comes within an entry of
// filling it may have left entries out: it is written again into a buffer
// twice as large, and so on up to kMaxListBytes, and answered from there.
void Router::replyList(const char* channel,
                       const std::function<void(char* buffer, std::size_t size)>& list) {
    list(area.get(), kJobAreaSize);
    std::size_t length = std::strlen(area.get());
    if (length + kMaxListEntryBytes < kJobAreaSize) {
        reply(channel, area.get());
        return;
    }
    std::vector<char> larger;
    for (std::size_t size = 2 * kJobAreaSize; size <= kMaxListBytes; size *= 2) {
        larger.assign(size, '\0');
        list(larger.data(), size);
        length = std::strlen(larger.data());
        if (length + kMaxListEntryBytes < size) {
            break;
        }
    }
    if (length + kMaxListEntryBytes >= larger.size()) {
        std::fputs("Router::command - Error - a list reached the largest reply: entries past it "
                   "were left out\n",
                   stderr);
    }
    reply(channel, larger.data());
}

void Router::simuDelete(const char* arg) {
    engines.simuDeleteHistory(arg, true, area.get(), kJobAreaSize);
    reply(kSimuChannel, area.get());
}

void Router::deleteRoom(const char* arg) {
    engines.simuDeleteRoom(arg, area.get(), kJobAreaSize);
    reply(kSimuChannel, area.get());
}

// Material request: the area is both the request and the reply buffer. A
// refusal that wrote nothing (a room that cannot load, a request that cannot
// be read) answers "<not-simulable />", never the request's own text.
void Router::materialRequestJob() {
    const std::string request = area.get();
    if (!engines.simuRequest(area.get(), area.get(), kJobAreaSize) && request == area.get()) {
        std::snprintf(area.get(), kJobAreaSize, "<not-simulable />");
    }
}

// History step: forward only when the argument is exactly "next".
void Router::historyStepJob() {
    const bool next = std::strcmp(area.get(), "next") == 0;
    engines.simuComputeHistory(next, area.get(), kJobAreaSize);
}

// Shading: the area is both the mode and the reply buffer.
void Router::shadingJob() {
    engines.simuSetShading(area.get(), area.get(), kJobAreaSize);
}

// Real size: the area is both the switch and the reply buffer.
void Router::realSizeJob() {
    engines.simuSetRealSize(area.get(), area.get(), kJobAreaSize);
}

void Router::simuQuantities(const char* arg) {
    engines.simuQuantities(arg, area.get(), kJobAreaSize);
    reply(kSimuChannel, area.get());
}

float Router::simuJobProgress() {
    return engines.simuGetProgress();
}
