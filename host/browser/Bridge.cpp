#include "host/browser/Bridge.h"

#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "common/Message.h"
#include "host/browser/BridgeGuard.h"
#include "host/browser/BridgeHttp.h"
#include "host/router/Engines.h"

namespace {

constexpr const char* kCreaChannel = "MFCobjetCrea.msg";
constexpr const char* kSimuChannel = "MFCobjetSimu.msg";
constexpr const char* kTokenHeader = "X-Roomtint-Token";
// How long a stop waits for the event streams to send their last event.
constexpr std::chrono::milliseconds kStreamEndWait{2000};
// How often a closed page's timer looks again while a long command runs.
constexpr std::chrono::milliseconds kLongCommandRecheck{100};

const char* reasonName(Bridge::StopReason reason) {
    switch (reason) {
        case Bridge::StopReason::Quit:
            return "quit";
        case Bridge::StopReason::PageClosed:
            return "closed";
        default:
            return "stopped";
    }
}

}  // namespace

Bridge::Bridge(Engines& engines, const Directories& directories, const UiPage& page,
               BridgeOptions options)
    : directories(directories),
      uiPage(page),
      options(std::move(options)),
      engines(engines),
      player(dispatcher, hub, this->options.pictureDelay,
             [this] { requestStop(StopReason::Quit); }),
      router(player, engines, directories) {
    // A preview's reply, and the end of a render job, reach the page on the
    // event stream as soon as they are there.
    router.setPreviewListener([this](unsigned number) {
        dispatcher.post([this, number] { router.finishPreview(number); });
    });
    router.setJobListener([this](unsigned number) {
        dispatcher.post([this, number] { pushJobEnd(number); });
    });
}

Bridge::~Bridge() {
    stop();
}

std::string Bridge::origin() const {
    return "http://127.0.0.1:" + std::to_string(boundPort);
}

std::string Bridge::address() const {
    return origin() + "/?token=" + accessToken;
}

bool Bridge::start() {
    accessToken = options.token.empty() ? makeAccessToken() : options.token;
    if (accessToken.empty()) {
        printLine(stderr, "roomtint: no random source for the access token\n");
        return false;
    }
    server = std::make_unique<BridgeServer>(options.limits);
    server->set_payload_max_length(kUploadLimit);
    // A reply goes out as soon as it is written: with Nagle's rule a
    // response's last small segment waited for the browser's delayed
    // acknowledgement, some 40 ms a picture.
    server->set_tcp_nodelay(true);
    installRoutes();
    const char* host = "127.0.0.1";
    if (options.port > 0 && server->bind_to_port(host, options.port)) {
        boundPort = options.port;
    } else if (options.port == 0 || options.anyPortIfTaken) {
        boundPort = server->bind_to_any_port(host);
        if (boundPort > 0 && options.port > 0) {
            printLine(stderr, "roomtint: port " + std::to_string(options.port) +
                                  " is taken; using " + std::to_string(boundPort) + "\n");
        }
    }
    if (boundPort <= 0) {
        printLine(stderr,
                  "roomtint: cannot listen on 127.0.0.1:" + std::to_string(options.port) + "\n");
        return false;
    }
    listener = std::thread([this] { server->listen_after_bind(); });
    return true;
}

Bridge::StopReason Bridge::waitForStop() {
    std::unique_lock<std::mutex> lock(stopMutex);
    stopWanted.wait(lock, [this] { return stopReason != StopReason::None; });
    return stopReason;
}

void Bridge::requestStop(StopReason reason) {
    {
        std::lock_guard<std::mutex> lock(stopMutex);
        if (stopReason == StopReason::None) {
            stopReason = reason;
        }
    }
    stopWanted.notify_all();
}

void Bridge::stop() {
    if (stopped) {
        return;
    }
    stopped = true;
    StopReason reason;
    {
        std::lock_guard<std::mutex> lock(stopMutex);
        reason = stopReason;
    }
    // Requests waiting for a long command to end give up; one whose own long
    // command runs still gets its answer (the dispatcher stops last).
    {
        std::lock_guard<std::mutex> lock(longMutex);
        stopping = true;
    }
    longEnded.notify_all();
    hub.shutDown({"end", std::string("{\"reason\": \"") + reasonName(reason) + "\"}"});
    // The streams send their last event before the listener stops: a stopping
    // server calls no event writer again.
    hub.waitUntilAllClosed(kStreamEndWait);
    if (server) {
        server->shutDown();
    }
    if (listener.joinable()) {
        listener.join();
    }
    dispatcher.stop();
}

// The routes, each a member function: GET routes take the request, POST
// routes also read their body.
void Bridge::installRoutes() {
    httplib::Server& http = *server;
    http.set_default_headers({{"Cache-Control", "no-store"},
                              {"X-Content-Type-Options", "nosniff"},
                              {"Referrer-Policy", "no-referrer"},
                              {"X-Frame-Options", "DENY"}});
    http.set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
            answerError(res, 500, "the request failed inside the host");
        });
    http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        return checkAccess(req, res);
    });

    struct GetRow {
        const char* pattern;
        Route route;
    };
    static constexpr GetRow kGets[] = {
        {"/", &Bridge::getRoot},
        {"/s/[^/]+", &Bridge::redirectToPage},
        {"/s/[^/]+/", &Bridge::getPage},
        {"/s/[^/]+/ui/([^/]+)", &Bridge::getPageFile},
        {"/ui/([^/]+)", &Bridge::getPageFile},
        {"/events", &Bridge::getEvents},
        {"/file", &Bridge::getFile},
        {"/xml", &Bridge::getXml},
    };
    struct PostRow {
        const char* pattern;
        BodyRoute route;
    };
    static constexpr PostRow kPosts[] = {
        {"/command", &Bridge::postCommand},
        {"/upload", &Bridge::postUpload},
        {"/resize", &Bridge::postResize},
        {"/close", &Bridge::postClose},
    };
    for (const GetRow& row : kGets) {
        http.Get(row.pattern,
                 [this, route = row.route](const httplib::Request& req, httplib::Response& res) {
                     (this->*route)(req, res);
                 });
    }
    for (const PostRow& row : kPosts) {
        http.Post(row.pattern,
                  [this, route = row.route](const httplib::Request& req, httplib::Response& res,
                                            const httplib::ContentReader& reader) {
                      (this->*route)(req, res, reader);
                  });
    }
}

// Every request: our Host, our Origin if any, and the token.
httplib::Server::HandlerResponse Bridge::checkAccess(const httplib::Request& req,
                                                     httplib::Response& res) {
    if (!isOwnHost(req.get_header_value("Host"), boundPort)) {
        answerError(res, 403, "forbidden: the request does not name this host");
        return httplib::Server::HandlerResponse::Handled;
    }
    if (req.has_header("Origin") && !isOwnOrigin(req.get_header_value("Origin"), boundPort)) {
        answerError(res, 403, "forbidden: the request comes from another site");
        return httplib::Server::HandlerResponse::Handled;
    }
    const bool isGet = req.method == "GET" || req.method == "HEAD";
    bool allowed = sameToken(req.get_header_value(kTokenHeader), accessToken);
    if (!allowed && (isGet || req.path == "/close")) {
        allowed = sameToken(req.get_param_value("token"), accessToken);
    }
    // The page and its files live under "/s/TOKEN/", so that the page's
    // relative references carry the token without a cookie.
    if (!allowed && isGet) {
        allowed = sameToken(pathToken(req.path), accessToken);
    }
    if (!allowed) {
        answerError(res, 403,
                    "forbidden: open the address that roomtint printed (it carries the token)");
        return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
}

// Dispatcher thread: the answer of the picture choice, to the request and to
// the event stream.
void Bridge::publishPicture(const std::string& path, PlayerReply& reply) {
    const std::string text = pictureChoiceReply(path);
    if (text.empty()) {
        return;
    }
    player.capture(&reply, true);
    player.setVariable(kCreaChannel, text.c_str());
    player.capture(nullptr);
}

// Dispatcher thread: a simulation job has ended; its final reply (what its
// poll answers now) goes on the event stream as the event "job", {"job": N,
// "sets": [...]}, N being the number its command's answer gave. A page that
// listens needs not poll.
void Bridge::pushJobEnd(unsigned number) {
    const char* poll = router.jobPoll();
    if (number != router.jobNumber() || !router.jobDone() || poll == nullptr ||
        std::string_view(poll) != "simu progress") {
        return;
    }
    PlayerReply reply;
    player.capture(&reply);
    router.command(poll, "");
    player.capture(nullptr);
    hub.publish({"job", replyJson(reply) + ", \"job\": " + std::to_string(number) + "}"});
}

// Dispatcher thread: every size report of a page but its first restarts the
// refresh timer.
void Bridge::reportResize(const std::string& page, bool& first) {
    first = sizedPages.insert(page).second;
    if (first) {
        return;
    }
    dispatcher.startTimer(kRefreshTimer, options.refreshDelay,
                          [this] { player.setVariable(kSimuChannel, "refresh menu"); });
}

// Dispatcher thread: a page has gone. When no other page has an event stream
// open once the grace time is over, the current project is cleared and the
// host ends, as a desktop window does when it is closed.
void Bridge::pageClosed(const std::string& page) {
    closedPages.insert(page);
    hub.closePage(page);
    dispatcher.startTimer(kCloseTimer, options.closeGrace, [this] { closeIfNoPageLeft(); });
}

// Dispatcher thread: the close timer. The creation engine is not entered while
// a long command runs in it: the timer looks again a little later.
void Bridge::closeIfNoPageLeft() {
    if (hub.openStreamsExcept(closedPages) != 0) {
        return;
    }
    if (router.longCommandRunning()) {
        dispatcher.startTimer(kCloseTimer, kLongCommandRecheck, [this] { closeIfNoPageLeft(); });
        return;
    }
    engines.creaClearCurrentProject();
    requestStop(StopReason::PageClosed);
}

// Dispatcher thread: the long command has ended; its variables go to its
// request, and the requests that wait for it go on.
void Bridge::finishLongCommand(std::promise<PlayerReply>& reply) {
    PlayerReply sets;
    player.capture(&sets);
    router.finishLongCommand();
    player.capture(nullptr);
    {
        std::lock_guard<std::mutex> lock(longMutex);
        ++longCommandsEnded;
    }
    longEnded.notify_all();
    reply.set_value(std::move(sets));
}
