#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/router/Directories.h"

class Engines;
class Player;
class SuggestionSession;

// The host's command router: the one handler of the player's command events.
// A command is recognised by its whole name, byte for byte; each known name
// maps to one small handler that calls an engine (through Engines) or asks the
// player for a host-side action, and answers by setting one player variable:
// "MFCobjetCrea.msg", "MFCobjetSimu.msg", "tmpDir" or a directory variable.
// A name that matches nothing is answered "<ACK/>" on "MFCobjetCrea.msg".
//
// Replies of the engines go through the job area, one buffer of kJobAreaSize
// bytes allocated with the router: a job's argument is copied into it, the
// engine writes its reply there from the first byte (bounded by kJobAreaSize)
// and the reply is sent from it. "simu send", "simu history" and "crea create"
// run as worker jobs, each on a thread of its own; the job-done flag is the only hand-over
// between a worker and the command thread (set with release after the last
// write to the area, read with acquire before the area is read), and the
// progress polls report the engine's progress until it is set.
//
// A job command, or a command that writes the job area, that arrives while a
// worker job still runs is ignored with the line
// "Router::command - Error - \"NAME\" ignored: a job is still running\n"
// on stderr, so the area never changes under a running job.
//
// Previews: "simu preview" computes the render of a click without recording
// it (Engines::simuPreview) and answers on "MFCobjetPreview.msg" with
// "<preview-reply number=\"N\">REPLY</preview-reply>", N counting the
// previews from 1 and REPLY what the engine wrote (empty when it wrote
// nothing, or when a worker job runs and the preview is not made). A host
// that gives a listener (setPreviewListener) has previews run on a thread of
// their own: the command answers "<preview-started number=\"N\" />" at once
// and the reply follows when the host calls finishPreview. A new preview stops
// the one that runs (its reply never comes); so does every other command that
// calls an engine, first, except a "simu send" of the very request being
// previewed, which waits for it and then takes what it computed.
//
// Long commands: some synchronous commands may take long (they decode or
// encode a picture). A host that must go on answering polls meanwhile runs
// them with startLongCommand: on a thread of their own, their replies kept
// until finishLongCommand hands them to the player on the command thread.
// While one runs, every command that calls an engine (other than for its
// progress) is ignored with the line above, so no engine is entered from two
// threads; the host makes those commands wait instead (usesEngines).
class Router {
public:
    static constexpr std::size_t kJobAreaSize = 1000000;
    // Size of the buffer of the progress texts and of the temporary directory.
    static constexpr std::size_t kShortTextSize = 1024;
    // Lists ("simu list", "simu roomList") outgrow the job area: the most
    // one entry takes (a name of 255 bytes, each escaped as "&quot;"), and the
    // largest list reply.
    static constexpr std::size_t kMaxListEntryBytes = 2048;
    static constexpr std::size_t kMaxListBytes = std::size_t{64} << 20;

    // Both objects outlive the router. The job-done flag starts clear and the
    // job area holds the empty text.
    Router(Player& player, Engines& engines, Directories directories);
    // Stops a running create (Engines::creaCancel), then waits for a worker
    // job that still runs.
    ~Router();
    Router(const Router&) = delete;
    Router& operator=(const Router&) = delete;

    // Handles one command event (null texts count as empty). Called from one
    // thread at a time, never re-entered.
    void command(const char* name, const char* arg);

    // For a job command: the name of the progress poll that reports its end
    // ("simu progress" or "crea progress"); null for every other name.
    const char* pollCommandOf(const char* name) const;
    // True once the last worker job has written its reply (acquire).
    bool jobDone() const;
    // Waits until the job-done flag is set or timeout has passed; whether it is set.
    bool waitForJob(std::chrono::milliseconds timeout);
    // True while a started worker job has not yet set the job-done flag.
    bool jobRunning() const;
    // Progress of the engine running the last job started, 0 to 100.
    float jobProgress();
    // The job area, read-only (the text of the last reply or job argument).
    const char* jobArea() const { return area.get(); }

    // ---- previews and job ends (see above) ----
    // listener(number) is called on the preview's thread once it has ended.
    void setPreviewListener(std::function<void(unsigned)> listener);
    // On the command thread: answers preview `number` when it is the last one
    // started and has not been answered yet.
    void finishPreview(unsigned number);
    // listener(number) is called on a worker job's thread after it has set
    // the job-done flag; number is jobNumber() of that job.
    void setJobListener(std::function<void(unsigned)> listener);
    // How many worker jobs have been started.
    unsigned jobNumber() const { return jobCount; }
    // The poll that reports the last job started; null before the first.
    const char* jobPoll() const { return lastJobPoll; }

    // ---- long commands (see above; all on the command thread) ----
    // Whether `name` is a synchronous command that may take long.
    bool isLongCommand(const char* name) const;
    // Whether `name` calls an engine other than for its progress.
    bool usesEngines(const char* name) const;
    // Whether `name` is ignored now because a worker job runs (it is a job
    // command or writes the job area): hosts answer it as refused.
    bool ignoredWhileJobRuns(const char* name) const;
    bool longCommandRunning() const { return longRunning; }
    // Starts long command `name` on a thread of its own; that thread calls
    // `finished` once the command is done, and the host then calls
    // finishLongCommand on the command thread. False when it is not started:
    // ignored with the line above while a long command runs, or while a job
    // runs and it writes the area; or after the line "... failed: its worker
    // thread cannot start".
    bool startLongCommand(const char* name, const char* arg, std::function<void()> finished);
    // Waits for the long command's thread, then sets the variables it set, in
    // order. Nothing when none was started.
    void finishLongCommand();

private:
    using Handler = void (Router::*)(const char* arg);
    using JobBody = void (Router::*)();
    using ProgressReader = float (Router::*)();
    // One row of the command table: a command runs either `handler` on the
    // command thread or `job` on a worker thread.
    struct Command {
        Handler handler = nullptr;
        JobBody job = nullptr;
        bool writesArea = false;            // replies from the job area
        const char* poll = nullptr;         // job commands: the poll that reports them
        ProgressReader progress = nullptr;  // job commands: the engine's progress
        bool usesEngines = false;           // calls an engine other than for its progress
        bool takesLong = false;             // synchronous, but may take long
    };
    using CommandTable = std::map<std::string, Command, std::less<>>;

    static const CommandTable& table();
    // The row of `name`; null for a name that matches none.
    static const Command* find(const char* name);
    static void addHostCommands(CommandTable& table);
    static void addSimulationCommands(CommandTable& table);
    // The creation commands ("crea ..." except "crea new image"), defined in
    // host/CreationCommands.cpp.
    static void addCreationCommands(CommandTable& table);

    void reply(const char* channel, const char* text);
    void replyList(const char* channel,
                   const std::function<void(char* buffer, std::size_t size)>& list);
    void startJob(const char* name, const Command& entry, const char* arg);
    // Sets the job-done flag (release) and wakes waitForJob.
    void finishJob();

    // ---- host commands ----
    void quit(const char* arg);
    void exec(const char* arg);
    void link(const char* arg);
    void newImage(const char* arg);
    void trace(const char* arg);
    void getTmpDir(const char* arg);
    void getDirectories(const char* arg);

    // ---- simulation commands ----
    void simuProgress(const char* arg);
    void simuPreview(const char* arg);
    // Waits for the preview thread, asking it to stop first unless `cancel` is false.
    void stopPreview(bool cancel = true);
    void simuLoad(const char* arg);
    void simuLoadInit(const char* arg);
    void simuSave(const char* arg);
    void simuList(const char* arg);
    void simuRoomList(const char* arg);
    void simuDelete(const char* arg);
    void deleteRoom(const char* arg);
    void materialRequestJob();
    void historyStepJob();
    void shadingJob();
    void realSizeJob();
    void simuQuantities(const char* arg);
    float simuJobProgress();

    // ---- creation commands (host/CreationCommands.cpp) ----
    void creaProgress(const char* arg);
    void creaSave(const char* arg);
    void creaList(const char* arg);
    void creaThumb(const char* arg);
    void creaCopyImage(const char* arg);
    void creaDelete(const char* arg);
    void creaClear(const char* arg);
    void creaGetCopyright(const char* arg);
    void creaSetCopyright(const char* arg);
    void createRoomJob();
    float creaJobProgress();
    // The surface finder's commands (the same file): "crea suggest" is a job
    // whose reply "crea progress" hands over once.
    void creaFitQuad(const char* arg);
    void creaKeepFromBox(const char* arg);
    void creaLiveWire(const char* arg);
    void creaLiveWirePath(const char* arg);
    // "crea setLength" (the same file): a room's scale from a length.
    void creaSetLength(const char* arg);
    void suggestJob();
    float suggestJobProgress();

    Player& player;
    Engines& engines;
    const Directories directories;
    std::unique_ptr<char[]> area;
    std::atomic<bool> jobDoneFlag{false};
    std::mutex jobDoneMutex;
    std::condition_variable jobDoneSignal;
    std::thread worker;
    ProgressReader jobProgressReader = nullptr;
    // Why the last job, a create, failed; empty otherwise. Written by the
    // job before it sets the job-done flag, cleared when a job starts.
    std::string createFailure;

    // Previews: the thread, the request it previews, the engine's reply (read
    // once the thread is joined), the count and whether the last is answered.
    std::thread previewWorker;
    std::string previewArg;
    std::vector<char> previewArea;
    unsigned previewCount = 0;
    bool previewAnswered = true;
    std::function<void(unsigned)> previewListener;
    std::function<void(unsigned)> jobListener;
    unsigned jobCount = 0;
    const char* lastJobPoll = nullptr;

    // The long command: its thread, its argument and the replies it set.
    std::thread longWorker;
    std::string longArg;
    std::vector<std::pair<std::string, std::string>> longReplies;
    bool longRunning = false;
    bool longWritesArea = false;

    // The surface finder with its analysed photo; the suggest job's progress
    // (0 to 100) and whether its reply in the area is still to be handed over
    // (written by the job before its flag is set, read after).
    std::unique_ptr<SuggestionSession> suggestions;
    std::atomic<float> suggestProgress{0.0f};
    bool suggestionPending = false;
};
