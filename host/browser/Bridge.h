#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "host/browser/BridgeServer.h"
#include "host/browser/BrowserPlayer.h"
#include "host/router/Directories.h"
#include "host/router/Dispatcher.h"
#include "host/browser/EventHub.h"
#include "host/browser/UiPage.h"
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
// host): HTTP threads only queue work there and wait for it. Every request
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
    // Longest "<image>PATH</image>" reply, terminator included.
    static constexpr std::size_t kPictureReplySize = 1024;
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
    // Asks the waiter of waitForStop to stop the bridge (any thread).
    void requestStop(StopReason reason = StopReason::Requested);
    // Ends the event streams, the listener and the dispatcher, and waits for
    // them. Idempotent; not from an HTTP or the dispatcher's thread.
    void stop();

private:
    void installRoutes();
    void publishPicture(const std::string& path, PlayerReply& reply);
    void reportResize(const std::string& page, bool& first);
    void pageClosed(const std::string& page);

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
};
