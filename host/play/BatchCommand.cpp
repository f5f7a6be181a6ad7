/*
 * Runs one shard of a batch manifest. runBatch reads and parses the manifest and keeps the shard's
 * lines. sortOut then sets aside bad and duplicate lines as results before anything is rendered.
 * The remaining jobs go into one JobQueue shared by worker threads. Each thread owns a Worker
 * whose RenderSession starts at its first job and is reused; the thread renders each job under a
 * per-output file lock and records the result in Progress and in a mutex-guarded results vector.
 * SIGINT or SIGTERM sets gStopping so threads take no new job; afterwards results are sorted by
 * line, counted, printed and optionally written as JSON lines.
 */
#include "host/play/BatchCommand.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "common/FileLock.h"
#include "common/Files.h"
#include "common/Message.h"
#include "host/app/JsonLine.h"
#include "host/app/SafeFile.h"
#include "host/play/RenderSession.h"

namespace {

using Clock = std::chrono::steady_clock;

// Indexed by the value of BatchStatus, so its order must follow the enum: written, skipped,
// refused, failed. nameOf and the final counts both rely on this.
constexpr const char* kStatusNames[] = {"written", "skipped", "refused", "failed"};
// 1 GiB, the limit readManifestText enforces while reading.
constexpr std::size_t kMaxManifestBytes = std::size_t{1} << 30;
// Characters between the brackets of the progress bar.
constexpr std::size_t kBarWidth = 24;
// Number of distinct lock names lockNameOf can yield. Different outputs that hash to the same name
// only wait for each other.
constexpr std::uint64_t kLockCount = 1024;
// How long a job waits for another run to finish an output of its lock.
constexpr std::chrono::hours kLockWait{1};

// Set by SIGINT and SIGTERM: no job is started after it.
std::atomic<bool> gStopping{false};

// Does nothing but set the flag, which each worker loop tests before taking a job; a job already
// at work is left to finish.
extern "C" void noteStop(int) {
    gStopping.store(true);
}

// One job's outcome, used both by Progress and by the summary. Status defaults to failed and ms to
// zero.
struct BatchResult {
    int line = 0;
    std::string output;
    BatchStatus status = BatchStatus::kFailed;
    std::string reason;
    long long ms = 0;
};

const char* nameOf(BatchStatus status) {
    return kStatusNames[static_cast<int>(status)];
}

// The text with its control characters shown as "?", for a line on a terminal.
std::string printable(std::string text) {
    for (char& c : text) {
        // Bytes below 0x20 and DEL become ?, so a newline or escape in an output name or reason
        // cannot break the progress line. Bytes of 0x80 and above are kept.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            c = '?';
        }
    }
    return text;
}

bool readManifestText(const std::string& path, std::string& text, std::string& why) {
    // With - the holder is given null and standard input is read instead. Otherwise a failed fopen
    // leaves stream null and errno gives the reason.
    FileHolder in(path == "-" ? nullptr : std::fopen(path.c_str(), "rb"));
    std::FILE* stream = path == "-" ? stdin : in.get();
    if (stream == nullptr) {
        why = std::strerror(errno);
        return false;
    }
    char buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, stream)) > 0) {
        text.append(buffer, got);
        // Checked after each append of up to 64 KiB, so reading stops soon after the text passes 1
        // GiB instead of taking the whole stream first.
        if (text.size() > kMaxManifestBytes) {
            why = "larger than 1 GiB";
            return false;
        }
    }
    // A zero from fread means end of file or an error; ferror tells them apart. EIO is reported
    // when errno was left at zero.
    if (std::ferror(stream) != 0) {
        why = std::strerror(errno != 0 ? errno : EIO);
        return false;
    }
    return true;
}

// The name of the lock that guards the output: one of kLockCount, by FNV-1a
// of its path. Outputs that share a lock only take turns.
std::string lockNameOf(const std::string& output) {
    // The 64-bit offset basis and prime. The modulo spreads paths over batch-0 to batch-1023, so
    // one output path gets the same lock name in every run.
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : output) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    return "batch-" + std::to_string(hash % kLockCount);
}

std::string realPathOf(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    std::string result = resolved != nullptr ? resolved : "";
    std::free(resolved);
    return result;
}

bool isWithin(const std::string& path, const std::string& directory) {
    // A component-wise prefix test: /a/b/c is within /a/b, but /a/bc is not, because the character
    // after the prefix must be a slash. / holds every longer absolute path.
    return path == directory ||
           (path.size() > directory.size() && path.compare(0, directory.size(), directory) == 0 &&
            (directory == "/" || path[directory.size()] == '/'));
}

// Makes the directories of `output` under `out` (whose real path is
// `realOut`), one by one; a link among them must lead to a directory within
// the output directory. False with the reason in `why`; `refused` tells a link
// leading out.
bool makeOutputDirectories(const std::string& out, const std::string& realOut,
                           const std::string& output, std::string& why, bool& refused) {
    // Each slash of output ends one directory to check: for x/y/p.jpg it visits out/x, then
    // out/x/y, never the file itself. slash++ moves the next search past the slash just found.
    std::size_t slash = 0;
    while ((slash = output.find('/', slash)) != std::string::npos) {
        const std::string directory = out + "/" + output.substr(0, slash++);
        struct stat status;
        if (::lstat(directory.c_str(), &status) != 0) {
            // EEXIST is tolerated because another worker or run may create the same directory
            // between the lstat and the mkdir. A directory made here is not inspected further.
            if (::mkdir(directory.c_str(), 0777) != 0 && errno != EEXIST) {
                why = "cannot make " + directory + ": " + std::strerror(errno);
                return false;
            }
            continue;
        }
        // A dangling link resolves to the empty string, which isWithin rejects, so it refuses the
        // job too. A link that stays inside --out is accepted but must still lead to a directory.
        if (S_ISLNK(status.st_mode) && !isWithin(realPathOf(directory), realOut)) {
            why = "the output " + output + " leads out of --out through the link " + directory;
            refused = true;
            return false;
        }
        // stat follows links, so this checks what the path finally names.
        if (::stat(directory.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
            why = directory + " is not a directory";
            return false;
        }
    }
    return true;
}

bool exists(const std::string& path) {
    struct stat status;
    // lstat counts a link as existing even when it dangles, so an output that is a link is skipped
    // rather than followed.
    return ::lstat(path.c_str(), &status) == 0;
}

// The lines a job printed, as one reason: without "roomtint: render: " or
// "roomtint: " and line ends, joined by "; ".
std::string reasonOf(const std::vector<std::string>& messages) {
    std::string reason;
    // For the lines roomtint: render: no such room and roomtint: gave up, the reason is no such
    // room; gave up. Only the first matching prefix is removed, and lines left empty are dropped.
    for (std::string message : messages) {
        for (const char* prefix : {"roomtint: render: ", "roomtint: "}) {
            if (message.rfind(prefix, 0) == 0) {
                message.erase(0, std::strlen(prefix));
                break;
            }
        }
        while (!message.empty() && message.back() == '\n') {
            message.pop_back();
        }
        if (!message.empty()) {
            reason += (reason.empty() ? "" : "; ") + message;
        }
    }
    return reason;
}

// Hands out the jobs grouped by room: a worker keeps to its room while it has
// jobs, then takes the room with the most jobs left per worker on it.
class JobQueue {
public:
    explicit JobQueue(const std::vector<const BatchJob*>& jobs) {
        for (const BatchJob* job : jobs) {
            // Rooms are keyed in a std::map, so they are scanned in name order, and on equal
            // shares the first by name wins.
            rooms[job->options.room].jobs.push_back(job);
        }
        // Within a room, clicks before simulations, each light together.
        for (auto& [name, room] : rooms) {
            std::stable_sort(
                room.jobs.begin(), room.jobs.end(), [](const BatchJob* a, const BatchJob* b) {
                    // A job loads when it has a preset or a simulation. Jobs that do not load sort
                    // first, then by shading in descending string order so equal shadings sit
                    // together. stable_sort keeps manifest order within a tie.
                    const bool loadsA = a->options.preset || !a->options.simulation.empty();
                    const bool loadsB = b->options.preset || !b->options.simulation.empty();
                    if (loadsA != loadsB) {
                        return loadsB;
                    }
                    return a->options.shading > b->options.shading;
                });
        }
    }

    // The next job for a worker on `room` (updated), or null when none is left.
    const BatchJob* next(std::string& room) {
        const std::lock_guard<std::mutex> guard(mutex);
        auto current = rooms.find(room);
        // A worker stays on its room until all of that room's jobs are taken; only then does it
        // leave, lowering the room's worker count, and look for another. A worker starts with an
        // empty room name, which matches no room because finishJob rejects an empty room.
        if (current == rooms.end() || current->second.taken == current->second.jobs.size()) {
            if (current != rooms.end()) {
                --current->second.workers;
            }
            current = rooms.end();
            double most = 0;
            for (auto it = rooms.begin(); it != rooms.end(); ++it) {
                // The share is the jobs left per worker if one more worker joined. A room with 6
                // left and 1 worker scores 3; a room with 4 left and none scores 4 and is chosen.
                // Rooms with nothing left score 0 and are never chosen, since most starts at 0.
                const double share =
                    static_cast<double>(it->second.jobs.size() - it->second.taken) /
                    (it->second.workers + 1);
                if (share > most) {
                    most = share;
                    current = it;
                }
            }
            if (current == rooms.end()) {
                return nullptr;
            }
            room = current->first;
            ++current->second.workers;
        }
        // taken is advanced under the mutex, so each job is handed out exactly once.
        return current->second.jobs[current->second.taken++];
    }

private:
    struct Room {
        std::vector<const BatchJob*> jobs;
        std::size_t taken = 0;
        int workers = 0;
    };
    std::mutex mutex;
    std::map<std::string, Room> rooms;
};

// What the person sees while the run goes on: a bar redrawn on a terminal,
// otherwise one line a job; refusals and failures as lines in both cases.
class Progress {
public:
    Progress(std::size_t total, bool terminal) : total(total), terminal(terminal) {}

    void record(const BatchResult& result) {
        // Called both for the results set aside before rendering and from every worker thread. The
        // one mutex keeps counts and printed lines from interleaving.
        const std::lock_guard<std::mutex> guard(mutex);
        ++done;
        failed += result.status == BatchStatus::kRefused || result.status == BatchStatus::kFailed;
        std::string line;
        // Off a terminal every job gets a line. On a terminal only refused and failed jobs do,
        // each followed by the redrawn bar.
        if (!terminal || result.status == BatchStatus::kRefused ||
            result.status == BatchStatus::kFailed) {
            line = "roomtint: batch: line " + std::to_string(result.line) + ": " +
                   nameOf(result.status) + " " + printable(result.output) + " (" +
                   std::to_string(result.ms) + " ms)" +
                   (result.reason.empty() ? "" : ": " + printable(result.reason)) + "\n";
        }
        if (terminal) {
            // Carriage return and erase-line clear the old bar before the new line is written. The
            // new bar is left as the last, unterminated line.
            line = "\r\033[K" + line + bar();
        }
        if (!line.empty()) {
            printLine(stderr, line);
        }
    }

    void finish() {
        // Clears the bar so the count line on stdout starts clean. With no jobs no bar was ever
        // drawn.
        if (terminal && total > 0) {
            printLine(stderr, "\r\033[K");
        }
    }

private:
    std::string bar() const {
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
        // For example, 5 of 20 done gives 6 of 24 filled. With no jobs the bar is full.
        const std::size_t filled = total == 0 ? kBarWidth : done * kBarWidth / total;
        char text[160];
        // Seconds left at the mean rate so far, rounded: 15 jobs left at 2.5 per second gives 6,
        // shown as 0:06. Before the first job there is no rate, and 0 is shown.
        const long left = rate > 0 ? static_cast<long>((total - done) / rate + 0.5) : 0;
        std::snprintf(
            text, sizeof text, "[%s%s] %zu/%zu done, %zu refused or failed, %.1f/s, %ld:%02ld left",
            std::string(filled, '#').c_str(), std::string(kBarWidth - filled, '.').c_str(), done,
            total, failed, rate, left / 60, left % 60);
        return text;
    }

    std::mutex mutex;
    const std::size_t total;
    const bool terminal;
    std::size_t done = 0;
    std::size_t failed = 0;
    const Clock::time_point started = Clock::now();
};

// One worker's engines, started at its first job.
class Worker {
public:
    // options, realOut and startMutex refer to objects in runBatch, which joins every worker
    // thread before they go away.
    Worker(const BatchOptions& options, const std::string& realOut, std::mutex& startMutex)
        : options(options), realOut(realOut), startMutex(startMutex) {}

    BatchResult run(const BatchJob& job) {
        // The time includes waits for locks and the session's start.
        const Clock::time_point started = Clock::now();
        BatchResult result;
        result.line = job.line;
        result.output = job.options.output;
        HeldMessages held;
        result.status = make(job, result.reason);
        const std::string printed = reasonOf(held.take());
        // The reason make set takes precedence. Otherwise the messages taken from held during make
        // become the reason through reasonOf.
        if (result.reason.empty()) {
            result.reason = printed;
        }
        result.ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
        return result;
    }

private:
    BatchStatus make(const BatchJob& job, std::string& reason) {
        const std::string& output = job.options.output;
        const std::string path = options.out + "/" + output;
        // This first check is made without the lock so an existing output is skipped cheaply. It
        // is repeated after locking because another run may write the output in between.
        if (!options.force && exists(path)) {
            reason = "there already";
            return BatchStatus::kSkipped;
        }
        bool refused = false;
        if (!makeOutputDirectories(options.out, realOut, output, reason, refused)) {
            return refused ? BatchStatus::kRefused : BatchStatus::kFailed;
        }
        // Another run at work on an output of the same lock is waited for;
        // what it wrote meanwhile is not written again, even with --force.
        bool busy = false;
        // The lock is tried first without waiting, to learn whether another run holds it. Only
        // then is the wait of up to kLockWait taken.
        std::optional<FileLock> lock =
            FileLock::acquire(options.out, lockNameOf(output), std::chrono::milliseconds(0), &busy);
        const bool waited = !lock && busy;
        if (waited) {
            lock = FileLock::acquire(options.out, lockNameOf(output), kLockWait, &busy);
        }
        if (!lock) {
            reason = busy ? "another run held its lock too long"
                          : "cannot lock it in " + options.out +
                                "/.roomtint-locks: " + std::strerror(errno);
            return BatchStatus::kFailed;
        }
        // After a wait, an output now present is skipped even with force, since the other run has
        // just written it.
        if ((!options.force || waited) && exists(path)) {
            reason = waited ? "written meanwhile by another run" : "there already";
            return BatchStatus::kSkipped;
        }
        // A failed start leaves session null, so this worker's next job tries to start it again.
        if (!session && !startSession()) {
            return BatchStatus::kFailed;
        }
        RenderOptions render = job.options;
        // The renderer is given the full path under --out, not the relative output of the
        // manifest.
        render.output = path;
        switch (session->render(render)) {
            case RenderStatus::kRendered:
                // Only a rendered picture is written, and a failed write turns the job into
                // failed.
                return session->writePicture(path) ? BatchStatus::kWritten : BatchStatus::kFailed;
            case RenderStatus::kRefused:
                return BatchStatus::kRefused;
            case RenderStatus::kFailed:
                break;
        }
        return BatchStatus::kFailed;
    }

    // The engines' start-ups take turns: each prepares the same root.
    bool startSession() {
        // startMutex is shared by all workers, so only one start runs at a time. The session is
        // kept only when start succeeds.
        const std::lock_guard<std::mutex> guard(startMutex);
        auto started = std::make_unique<RenderSession>();
        if (!started->start()) {
            return false;
        }
        session = std::move(started);
        return true;
    }

    const BatchOptions& options;
    const std::string& realOut;
    std::mutex& startMutex;
    std::unique_ptr<RenderSession> session;
};

// The jobs refused or failed before any rendering: bad lines, and outputs
// named by an earlier line of the shard too.
std::vector<const BatchJob*> sortOut(const std::vector<BatchJob>& jobs,
                                     std::vector<BatchResult>& results) {
    // The returned pointers point into jobs, which must outlive the queue that hands them out.
    std::vector<const BatchJob*> runnable;
    std::map<std::string, int> firstLineOf;
    for (const BatchJob& job : jobs) {
        BatchResult result;
        result.line = job.line;
        result.output = job.options.output;
        result.reason = job.problem;
        // A job with a problem is refused when finishJob marked it refused, which happens for a
        // rejected output path, and failed otherwise.
        result.status = job.refused ? BatchStatus::kRefused : BatchStatus::kFailed;
        if (job.problem.empty()) {
            const auto [first, inserted] = firstLineOf.emplace(job.options.output, job.line);
            if (inserted) {
                runnable.push_back(&job);
                continue;
            }
            result.status = BatchStatus::kRefused;
            result.reason = "line " + std::to_string(first->second) + " names the same output";
        }
        results.push_back(std::move(result));
    }
    return runnable;
}

std::string summaryLines(const std::vector<BatchResult>& results) {
    std::string text;
    for (const BatchResult& result : results) {
        // Output and reason pass through encodeJsonString, so each summary line stays one JSON
        // object whatever bytes they hold.
        text += "{\"line\": " + std::to_string(result.line) +
                ", \"output\": " + encodeJsonString(result.output) + ", \"status\": \"" +
                nameOf(result.status) + "\", \"reason\": " + encodeJsonString(result.reason) +
                ", \"ms\": " + std::to_string(result.ms) + "}\n";
    }
    return text;
}

// Catches SIGINT and SIGTERM while it lives; a second one ends the process.
class StopSignals {
public:
    StopSignals() {
        struct sigaction action {};
        action.sa_handler = noteStop;
        // SA_RESETHAND restores the default action after the first signal, so a second SIGINT or
        // SIGTERM ends the process at once.
        action.sa_flags = SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &oldInterrupt);
        sigaction(SIGTERM, &action, &oldTerminate);
    }
    ~StopSignals() {
        // Restores the handlers that were in place before, so the caller's own handling resumes
        // after the batch.
        sigaction(SIGINT, &oldInterrupt, nullptr);
        sigaction(SIGTERM, &oldTerminate, nullptr);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    struct sigaction oldInterrupt {};
    struct sigaction oldTerminate {};
};

}  // namespace

int runBatch(const BatchOptions& options) {
    std::string text;
    std::string why;
    // A manifest that cannot be read or parsed as a whole ends the run with 2 before any output is
    // touched.
    if (!readManifestText(options.manifest, text, why)) {
        printLine(stderr, "roomtint: batch: cannot read " + options.manifest + ": " + why + "\n");
        return 2;
    }
    std::vector<BatchJob> all;
    if (!readManifest(text, all, why)) {
        printLine(stderr, "roomtint: batch: " + options.manifest + ": " + printable(why) + "\n");
        return 2;
    }
    std::vector<BatchJob> jobs;
    for (BatchJob& job : all) {
        // Lines outside the shard are dropped first, so the counts, the summary and the duplicate
        // check cover this shard alone.
        if (options.shard.holds(job.line)) {
            jobs.push_back(std::move(job));
        }
    }
    std::vector<BatchResult> results;
    const std::vector<const BatchJob*> runnable = sortOut(jobs, results);

    // Its result is not checked here. A failed make shows up as an empty real path, which matters
    // only when there is something to render.
    makeDirectories(options.out, 0777);
    const std::string realOut = realPathOf(options.out);
    if (realOut.empty() && !runnable.empty()) {
        printLine(stderr, "roomtint: batch: cannot make the output directory " + options.out +
                              ": " + std::strerror(errno) + "\n");
        return 1;
    }
    // Results set aside before rendering are recorded first, so the bar counts them from the
    // start.
    Progress progress(jobs.size(), ::isatty(STDERR_FILENO) != 0);
    for (const BatchResult& result : results) {
        progress.record(result);
    }
    // The flag is cleared before the handlers go in, so a stop from an earlier run in the same
    // process does not end this one.
    gStopping.store(false);
    const StopSignals signals;
    JobQueue queue(runnable);
    std::mutex resultsMutex;
    std::mutex startMutex;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // There are never more threads than runnable jobs, and none when nothing is runnable. workers
    // of 0 means one per reported core, with at least one.
    const std::size_t workerCount =
        std::min<std::size_t>(options.workers != 0 ? options.workers : cores, runnable.size());
    std::vector<std::thread> workers;
    for (std::size_t w = 0; w < workerCount; ++w) {
        // The threads capture everything by reference. The queue, the progress display and the
        // results each have their own mutex.
        workers.emplace_back([&] {
            Worker worker(options, realOut, startMutex);
            std::string room;
            // The flag is read before each job, so after a signal each thread finishes its current
            // job and then exits.
            while (!gStopping.load()) {
                const BatchJob* job = queue.next(room);
                if (job == nullptr) {
                    break;
                }
                BatchResult result = worker.run(*job);
                progress.record(result);
                const std::lock_guard<std::mutex> guard(resultsMutex);
                results.push_back(std::move(result));
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    progress.finish();

    // Workers finish in any order. Each manifest line is one job, so sorting by line restores
    // manifest order.
    std::sort(results.begin(), results.end(),
              [](const BatchResult& a, const BatchResult& b) { return a.line < b.line; });
    std::size_t counts[4] = {};
    for (const BatchResult& result : results) {
        // The status value indexes counts in the same order as kStatusNames.
        ++counts[static_cast<int>(result.status)];
    }
    // These are jobs that were neither set aside nor run, which happens only when a signal stopped
    // the workers.
    const std::size_t notDone = jobs.size() - results.size();
    std::string line = "batch: " + std::to_string(jobs.size()) + " job(s) of shard " +
                       std::to_string(options.shard.index) + "/" +
                       std::to_string(options.shard.count) + ":";
    for (int s = 0; s < 4; ++s) {
        line +=
            std::string(s == 0 ? " " : ", ") + std::to_string(counts[s]) + " " + kStatusNames[s];
    }
    if (notDone > 0) {
        line += ", " + std::to_string(notDone) + " not done (interrupted)";
    }
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
    bool summaryWritten = true;
    if (!options.summary.empty()) {
        // The summary is written even after an interruption and covers the jobs that ended.
        summaryWritten = writeFileSafely(options.summary, summaryLines(results));
    }
    // counts[2] and counts[3] are refused and failed. Skipped outputs still count as done.
    const bool allDone = counts[2] == 0 && counts[3] == 0 && notDone == 0;
    return allDone && summaryWritten ? 0 : 1;
}
