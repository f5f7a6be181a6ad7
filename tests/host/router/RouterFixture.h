/*
 * A player and an engine that log what the router asks of them, plus a fixture that wires a Router
 * over both with fixed directories. RecordingPlayer appends to a plain vector, which take() swaps
 * out and clears. FakeEngines logs each call into a list guarded by a mutex and answers with that
 * same call text. One mutex and one condition variable act as three gates: held for requests,
 * history computations and creates, thumbsHeld for thumbnails, and previewHeld together with
 * previewCancelled for previews. To keep a job running, a test closes a gate before the router
 * starts the job, then opens it with release(), holdThumbs(false), holdPreviews(false) or a
 * cancel.
 */
#pragma once

// The router's tests: a player and an engine that record what reaches them,
// and a router over both.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/Reply.h"
#include "host/router/Engines.h"
#include "host/router/Player.h"
#include "host/router/Router.h"
#include "support/FakeEngines.h"

namespace routertest {

// Records what the router asks of the player, in order.
class RecordingPlayer final : public Player {
public:
    void setVariable(const char* name, const char* value) override {
        events.push_back(std::string("set ") + name + "=" + value);
    }
    void quit() override { events.push_back("quit"); }
    void openLink(const char* address) override {
        events.push_back(std::string("link ") + address);
    }
    void showTrace(const char* text) override { events.push_back(std::string("trace ") + text); }
    void choosePicture() override { events.push_back("picture"); }

    // A plain vector with no lock; the test reads it through take().
    std::vector<std::string> events;
};

// An engine that records each call as "op(args)[area at entry]" and answers
// with that same text. Jobs wait at a gate the test opens.
class FakeEngines final : public support::FakeEngines {
public:
    float simuGetProgress() override { return progress.load(); }

    bool simuRequest(const char* request, char* reply, std::size_t replySize) override {
        // Logs ",same" when the router passes one buffer as both request and reply, and ",other"
        // otherwise.
        record(std::string("request(") + request + (request == reply ? ",same" : ",other") + ")");
        waitAtGate();
        // The job has already passed the gate; it then fails and leaves the reply buffer
        // untouched.
        if (refuseSilently) {
            return false;
        }
        writeReply(reply, replySize, jobReply);
        return true;
    }
    // A preview waits at its own gate; a cancel opens it and the preview
    // then answers nothing.
    bool simuPreview(const char* request, char* reply, std::size_t replySize) override {
        record(std::string("preview(") + request + ")");
        {
            std::unique_lock<std::mutex> lock(mutex);
            // Counts and announces the start of each preview before blocking, so waitForPreviews
            // can tell that the preview is in progress.
            ++previewsBegun;
            gate.notify_all();
            gate.wait(lock, [this] { return !previewHeld || previewCancelled; });
            // Consumes the cancel, so one cancel ends only one preview and the next preview starts
            // clear.
            if (std::exchange(previewCancelled, false)) {
                return false;
            }
        }
        writeReply(reply, replySize, std::string("<preview name=\"/w/preview.jpg\" />"));
        return true;
    }
    void simuCancelPreview() override {
        record("cancelPreview()");
        {
            std::lock_guard<std::mutex> lock(mutex);
            previewCancelled = true;
        }
        gate.notify_all();
    }
    void holdPreviews(bool hold) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            previewHeld = hold;
        }
        gate.notify_all();
    }
    // previewsBegun is never reset, so begun is a running total across the whole test.
    void waitForPreviews(int begun) {
        std::unique_lock<std::mutex> lock(mutex);
        gate.wait(lock, [&] { return previewsBegun >= begun; });
    }
    bool simuComputeHistory(bool next, char* reply, std::size_t replySize) override {
        // The reply buffer's content on entry is logged in brackets, so it must already hold a C
        // string.
        record(std::string("computeHistory(") + (next ? "next" : "back") + ")[" + reply + "]");
        waitAtGate();
        writeReply(reply, replySize, jobReply);
        return true;
    }
    bool simuSaveHistory(const char* request, char* reply, std::size_t replySize) override {
        // A refused save is logged without the reply's content and writes nothing into the reply.
        if (refuseSilently) {
            record("saveHistory(" + std::string(request) + ")");
            return false;
        }
        return answer("saveHistory(" + std::string(request) + ")", reply, replySize);
    }
    bool simuLoadHistory(const char* name, char* reply, std::size_t replySize, bool init) override {
        return answer("loadHistory(" + std::string(name) + (init ? ",true)" : ",false)"), reply,
                      replySize);
    }
    // With listEntries set: a list of that many entries of 32 bytes, cut
    // where the buffer ends as the engine cuts it.
    void simuGetSimuList(const char* text, char* reply, std::size_t replySize) override {
        if (listEntries == 0) {
            answer("getSimuList(" + std::string(text) + ")", reply, replySize);
            return;
        }
        std::string list = "<simuList open=\"\" >";
        char entry[40];
        for (int i = 0; i < listEntries; ++i) {
            std::snprintf(entry, sizeof entry, "<simu name=\"simulation %06d\" />", i);
            // The 11 bytes are reserved for "</simuList>", and the >= leaves room for the
            // terminating null. With replySize 100: the 19-byte header plus two entries of 33
            // bytes reach 85 bytes, a third entry would need 85+33+11=129, so the loop stops and
            // the list ends at 96 bytes.
            if (list.size() + std::strlen(entry) + 11 >= replySize) {
                break;
            }
            list += entry;
        }
        writeReply(reply, replySize, list + "</simuList>");
    }
    void simuGetRoomList(const char* category, char* reply, std::size_t replySize) override {
        answer("getRoomList(" + std::string(category) + ")", reply, replySize);
    }
    bool simuDeleteHistory(const char* name, bool flag, char* reply,
                           std::size_t replySize) override {
        return answer("deleteHistory(" + std::string(name) + (flag ? ",true)" : ",false)"), reply,
                      replySize);
    }
    bool simuDeleteRoom(const char* room, char* reply, std::size_t replySize) override {
        // A null reply means the router wants no answer; the call is logged as "[no reply]" and
        // reports success.
        if (reply == nullptr) {
            record("deleteRoom(" + std::string(room) + ")[no reply]");
            return true;
        }
        return answer("deleteRoom(" + std::string(room) + ")", reply, replySize);
    }
    bool simuDeleteHistoryFromRoom(const char* room) override {
        record("deleteHistoryFromRoom(" + std::string(room) + ")");
        return true;
    }

    float creaGetProgress() override { return creaProgress.load(); }
    const char* creaGetCreateName(const char* request) override {
        record("getCreateName(" + std::string(request) + ")");
        // A null createName is returned unchanged, which stands for a request that names no room.
        return createName;
    }
    bool creaCreate(const char* request, int width, int height, float factor) override {
        record("create(" + std::string(request) + "," + std::to_string(width) + "," +
               std::to_string(height) + "," + std::to_string(factor) + ")");
        waitAtGate();
        // The create succeeds exactly when no createFailure is set; it waits at the gate first so
        // a test can hold it.
        return createFailure == nullptr;
    }
    const char* creaCreateFailure() override {
        record("createFailure()");
        // Never returns null; with no failure set it answers an empty string.
        return createFailure != nullptr ? createFailure : "";
    }
    // The creation operations without a reply answer false (the router
    // acknowledges them whatever they answer), but for a save.
    bool creaSave(const char* text) override {
        record("save(" + std::string(text) + ")");
        return saveSucceeds;
    }
    const char* creaSaveFailure() override { return "disk-full"; }
    void creaGetCreaList(const char* open, char* reply, std::size_t replySize) override {
        answer("getCreaList(" + std::string(open) + ")", reply, replySize);
    }
    // Waits at the thumbnail gate while the test holds thumbnails.
    bool creaCreateThumb(const char* request, int width, int height, char* reply,
                         std::size_t replySize) override {
        {
            std::unique_lock<std::mutex> lock(mutex);
            ++thumbsBegun;
            gate.notify_all();
            // Waits only on the thumbnail flag, so hold() and release() do not affect thumbnails.
            gate.wait(lock, [this] { return !thumbsHeld; });
        }
        return answer("createThumb(" + std::string(request) + "," + std::to_string(width) + "," +
                          std::to_string(height) + ")",
                      reply, replySize);
    }
    bool creaCopyPicture(const char* path) override {
        record("copyPicture(" + std::string(path) + ")");
        return false;
    }
    bool creaDeleteProject(const char* name) override {
        record("deleteProject(" + std::string(name) + ")");
        return false;
    }
    bool creaClearCurrentProject() override {
        record("clearCurrentProject()");
        return false;
    }
    bool creaGetCopyrightAccepted() override {
        record("getCopyrightAccepted()");
        return copyrightAccepted;
    }
    bool creaSetCopyrightAccepted() override {
        record("setCopyrightAccepted()");
        // Later calls to creaGetCopyrightAccepted answer true, although this call itself answers
        // false.
        copyrightAccepted = true;
        return false;
    }

    // The engine's create notices a cancel: the held job goes on and ends.
    void creaCancel() override {
        record("cancel()");
        // Opens the general gate, so a create held there returns with its usual result instead of
        // stopping.
        release();
    }

    // No notify is needed, because waiters only wake up for held being false.
    void hold() {
        std::lock_guard<std::mutex> lock(mutex);
        held = true;
    }
    void release() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            held = false;
        }
        gate.notify_all();
    }
    void holdThumbs(bool hold) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            thumbsHeld = hold;
        }
        gate.notify_all();
    }
    void waitForThumb() {
        std::unique_lock<std::mutex> lock(mutex);
        gate.wait(lock, [this] { return thumbsBegun > 0; });
    }
    // Returns the calls logged since the last take and clears the log, so each check sees only new
    // calls.
    std::vector<std::string> takeCalls() {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(calls, {});
    }

    std::atomic<float> progress{0.0f};
    std::atomic<float> creaProgress{0.0f};
    std::string jobReply = "<render />";
    // These settings are read without the lock, so tests set them before starting the router work
    // that reads them.
    bool refuseSilently = false;  // a request or a save fails writing nothing
    bool saveSucceeds = true;     // what a project save answers
    int listEntries = 0;          // see simuGetSimuList
    const char* createName = "kitchen";  // null: the request names no room
    const char* createFailure = nullptr;  // why the create fails; null: it succeeds
    bool copyrightAccepted = false;

private:
    void record(const std::string& call) {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(call);
    }
    bool answer(const std::string& call, char* reply, std::size_t replySize) {
        // The reply's content on entry is part of the logged text and of the answer, so the
        // router's buffer must hold a C string when the call is made.
        const std::string text = call + "[" + reply + "]";
        record(text);
        writeReply(reply, replySize, text);
        return true;
    }
    // Shared by request, computeHistory and create; previews and thumbnails wait on their own
    // flags under the same mutex.
    void waitAtGate() {
        std::unique_lock<std::mutex> lock(mutex);
        gate.wait(lock, [this] { return !held; });
    }

    std::mutex mutex;
    // Every waiter, whatever its predicate, waits on this one variable, which is why every change
    // notifies all of them.
    std::condition_variable gate;
    bool held = false;
    bool thumbsHeld = false;
    int thumbsBegun = 0;
    bool previewHeld = false;
    bool previewCancelled = false;
    int previewsBegun = 0;
    std::vector<std::string> calls;
};

// Fixed paths that never touch the disk; the fake preview reply names a file under "/w".
inline const Directories kDirectories{"/r", "/r/simulations", "/r/data", "/r/textures", "/w"};

class RouterTest : public ::testing::Test {
protected:
    void waitForJob() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Polls with yield instead of blocking and gives up after 20 seconds. A failed ASSERT only
        // leaves this helper, not the calling test.
        while (!router.jobDone()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the job never ended";
            std::this_thread::yield();
        }
    }
    std::vector<std::string> take() { return std::exchange(player.events, {}); }

    RecordingPlayer player;
    FakeEngines engines;
    // Declared after player and engines, so both exist before the router takes references to them,
    // and the router is destroyed first.
    Router router{player, engines, kDirectories};
};

using Lines = std::vector<std::string>;

}  // namespace routertest
