#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "host/browser/BridgeServer.h"
#include "host/browser/BrowserPlayer.h"
#include "host/browser/EventHub.h"
#include "host/browser/UiPage.h"
#include "host/router/Directories.h"
#include "host/router/Dispatcher.h"
#include "host/router/Router.h"

class Engines;

// What a run of the bridge may change; the defaults are the program's.
struct BridgeOptions {
    int port = 8642;                              // 0: any free port
    bool anyPortIfTaken = true;                   // fall back to a free port when `port` is taken
    std::string token;                            // empty: a new random token
    std::chrono::milliseconds pictureDelay{100};  // "crea new image" to the file picker
    std::chrono::milliseconds refreshDelay{100};  // a resize to "refresh menu"
    std::chrono::milliseconds closeGrace{2000};   // a closed page to the end, unless one opens
    std::chrono::milliseconds keepAlive{15000};   // comment lines on a quiet event stream
    ConnectionLimits limits;                      // connections and their deadlines
    std::size_t eventStreams = 12;                // event streams open at once; 503 beyond
};

// The browser bridge: serves the user-interface page on 127.0.0.1 and carries
// its command events to the router and the variables the router sets back to
// it, over HTTP (the API is described in README.md, "The browser bridge").
//
// The router runs on one dispatcher thread (the window's thread of a desktop
// host): HTTP threads only queue work there and wait for it. A synchronous
// command that may take long (Router::isLongCommand) runs on a thread of its
// own, its request waiting for it, so that polls, events and "quit" are
// still answered meanwhile; commands that call an engine wait until it ends. Every request
// must name our Host (127.0.0.1 or localhost with our port) and carry the
// run's token; request bodies are bounded (kCommandBodyLimit, kUploadLimit),
// and so are connections, the time a request may take to arrive
// (BridgeServer) and the event streams open at once.
class Bridge {
public:
    // Largest body of POST /command; its argument must also fit the job area.
    static constexpr std::size_t kCommandBodyLimit = 8u << 20;
    // Largest picture accepted by POST /upload: 64 MiB.
    static constexpr std::size_t kUploadLimit = 64u << 20;
    // Largest body of the other requests.
    static constexpr std::size_t kSmallBodyLimit = 64u << 10;
    // The refresh timer and the closing timer of the dispatcher.
    static constexpr int kRefreshTimer = 2;
    static constexpr int kCloseTimer = 3;

    enum class StopReason { None, Quit, PageClosed, Requested };

    // engines outlives the bridge. When the last page has closed, the
    // creation engine's current project is cleared (on the dispatcher's
    // thread) before the bridge asks to stop.
    Bridge(Engines& engines, const Directories& directories, const UiPage& page,
           BridgeOptions options);
    // Stops (see stop).
    ~Bridge();
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // Binds 127.0.0.1 and starts serving. False after one line on stderr,
    // "roomtint: cannot listen on 127.0.0.1:PORT" or "roomtint: no random
    // source for the access token".
    bool start();
    int port() const { return boundPort; }
    const std::string& token() const { return accessToken; }
    // "http://127.0.0.1:PORT"
    std::string origin() const;
    // The address to open: origin() + "/?token=" + token().
    std::string address() const;

    // Blocks until "quit", the close of the last page or requestStop().
    StopReason waitForStop();
    // Requests that wait for a long command to end (for tests).
    std::size_t commandsWaiting();
    // Asks the waiter of waitForStop to stop the bridge (any thread).
    void requestStop(StopReason reason = StopReason::Requested);
    // Ends the event streams, the listener and the dispatcher, and waits for
    // them. Idempotent; not from an HTTP or the dispatcher's thread.
    void stop();

private:
    using Route = void (Bridge::*)(const httplib::Request&, httplib::Response&);
    using BodyRoute = void (Bridge::*)(const httplib::Request&, httplib::Response&,
                                       const httplib::ContentReader&);
    // How a command fared on the dispatcher (runCommand).
    enum class Dispatched { Answered, Ignored, Waits, Started, Stopping };

    void installRoutes();
    httplib::Server::HandlerResponse checkAccess(const httplib::Request& req,
                                                 httplib::Response& res);

    // ---- routes (host/browser/BridgeRoutes.cpp) ----
    void getRoot(const httplib::Request& req, httplib::Response& res);
    void redirectToPage(const httplib::Request& req, httplib::Response& res);
    void getPage(const httplib::Request& req, httplib::Response& res);
    void getPageFile(const httplib::Request& req, httplib::Response& res);
    void postCommand(const httplib::Request& req, httplib::Response& res,
                     const httplib::ContentReader& reader);
    void getEvents(const httplib::Request& req, httplib::Response& res);
    void postResize(const httplib::Request& req, httplib::Response& res,
                    const httplib::ContentReader& reader);
    void postClose(const httplib::Request& req, httplib::Response& res,
                   const httplib::ContentReader& reader);
    // ---- file routes (host/browser/BridgeFiles.cpp) ----
    void postUpload(const httplib::Request& req, httplib::Response& res,
                    const httplib::ContentReader& reader);
    void getFile(const httplib::Request& req, httplib::Response& res);
    void getXml(const httplib::Request& req, httplib::Response& res);

    void servePageFile(const std::string& name, httplib::Response& res);
    // Runs one command to its answer (a long command through its end).
    void runCommand(const std::string& name, const std::string& arg, httplib::Response& res);
    Dispatched dispatchCommand(const std::string& name, const std::string& arg, PlayerReply& reply,
                               const char*& poll, unsigned& job,
                               std::future<PlayerReply>& longReply,
                               std::uint64_t& longSeen);
    // Waits until the long command that ran when `seen` was read has ended, or
    // the bridge stops; false when it stops.
    bool waitForLongCommand(std::uint64_t seen);

    // ---- dispatcher thread ----
    void publishPicture(const std::string& path, PlayerReply& reply);
    void pushJobEnd(unsigned number);
    void reportResize(const std::string& page, bool& first);
    void pageClosed(const std::string& page);
    void closeIfNoPageLeft();
    void finishLongCommand(std::promise<PlayerReply>& reply);

    const Directories directories;
    const UiPage uiPage;
    const BridgeOptions options;
    Engines& engines;
    std::string accessToken;
    int boundPort = 0;

    EventHub hub;
    Dispatcher dispatcher;
    BrowserPlayer player;
    Router router;
    // Dispatcher-thread state: pages that reported a size, pages closed.
    std::set<std::string> sizedPages;
    std::set<std::string> closedPages;

    std::unique_ptr<BridgeServer> server;
    std::thread listener;
    bool stopped = false;

    std::mutex stopMutex;
    std::condition_variable stopWanted;
    StopReason stopReason = StopReason::None;

    // Long commands ended so far, and whether the bridge stops (requests
    // that wait for a long command to end wake on either).
    std::mutex longMutex;
    std::condition_variable longEnded;
    std::uint64_t longCommandsEnded = 0;
    std::size_t waitingCommands = 0;
    bool stopping = false;
};
