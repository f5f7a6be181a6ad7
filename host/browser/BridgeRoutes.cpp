// The bridge's routes for the page and its commands: the page and its files,
// POST /command, the event stream, and the page's size and closing reports.
#include <algorithm>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "host/app/JsonLine.h"
#include "host/browser/Bridge.h"
#include "host/browser/BridgeGuard.h"
#include "host/browser/BridgeHttp.h"

namespace {

constexpr const char* kPageName = "main.html";
// Largest file of the page.
constexpr std::size_t kLargestPageFile = 16u << 20;
// How often a quiet event stream checks that its page is still there.
constexpr std::chrono::milliseconds kStreamCheck{1000};

constexpr const char* kPageSecurityPolicy =
    "default-src 'self'; img-src 'self' data: blob:; style-src 'self'; script-src 'self'; "
    "connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'";

}  // namespace

// The page: "/?token=T" (the address printed) sends the browser on to
// "/s/T/", keeping the other query parameters; a script that sends the token
// in the header gets the page at once.
void Bridge::getRoot(const httplib::Request& req, httplib::Response& res) {
    if (req.has_param("token")) {
        redirectToPage(req, res);
    } else {
        getPage(req, res);
    }
}

void Bridge::redirectToPage(const httplib::Request& req, httplib::Response& res) {
    const std::string query = queryWithoutToken(req);
    res.status = 303;
    res.set_header("Location", "/s/" + accessToken + "/" + (query.empty() ? "" : "?" + query));
}

void Bridge::getPage(const httplib::Request&, httplib::Response& res) {
    std::string content;
    if (!readRegularFile(uiPage.directory + "/" + kPageName, kLargestPageFile, true, content)) {
        answerError(res, 404, "the page is missing");
        return;
    }
    res.set_header("Content-Security-Policy", kPageSecurityPolicy);
    res.set_content(content, contentTypeOf(kPageName));
}

void Bridge::getPageFile(const httplib::Request& req, httplib::Response& res) {
    servePageFile(req.matches[1], res);
}

// A file of the page's directory: a regular file (never waiting on a FIFO or
// a device) of a kind the page serves.
void Bridge::servePageFile(const std::string& name, httplib::Response& res) {
    const char* type = contentTypeOf(name);
    std::string content;
    if (!isPageFileName(name) || type == nullptr ||
        !readRegularFile(uiPage.directory + "/" + name, kLargestPageFile, true, content)) {
        answerError(res, 404, "no such file of the page");
        return;
    }
    res.set_header("Content-Security-Policy", kPageSecurityPolicy);
    res.set_content(content, type);
}

// A command event: runs on the dispatcher (a long command on a thread of its
// own), answers with what it set.
void Bridge::postCommand(const httplib::Request&, httplib::Response& res,
                         const httplib::ContentReader& reader) {
    std::string body;
    if (!readBody(reader, res, kCommandBodyLimit, body)) {
        return;
    }
    std::string name;
    std::string arg;
    std::string error;
    if (!parseCommandLine(withoutByteOrderMark(body), name, arg, error)) {
        answerError(res, 400, "malformed command: " + error);
        return;
    }
    if (arg.size() >= Router::kJobAreaSize) {
        answerError(res, 413,
                    "the argument is longer than the job area (" +
                        std::to_string(Router::kJobAreaSize) + " bytes with its terminator)");
        return;
    }
    runCommand(name, arg, res);
}

void Bridge::runCommand(const std::string& name, const std::string& arg, httplib::Response& res) {
    PlayerReply reply;
    const char* poll = nullptr;
    unsigned job = 0;
    std::future<PlayerReply> longReply;
    std::uint64_t longSeen = 0;
    Dispatched outcome;
    // A command that calls an engine while a long command runs goes again
    // once that one has ended.
    while ((outcome = dispatchCommand(name, arg, reply, poll, job, longReply, longSeen)) ==
           Dispatched::Waits) {
        if (!waitForLongCommand(longSeen)) {
            outcome = Dispatched::Stopping;
            break;
        }
    }
    if (outcome == Dispatched::Started) {
        try {
            reply = longReply.get();
        } catch (const std::future_error&) {
            outcome = Dispatched::Stopping;  // dropped by a stopping dispatcher
        }
    }
    switch (outcome) {
        case Dispatched::Stopping:
            answerError(res, 503, "the host is stopping");
            return;
        case Dispatched::Ignored:
            answerError(res, 409, "\"" + name + "\" was ignored: a job is still running");
            return;
        default:
            break;
    }
    std::string json = replyJson(reply);
    if (poll != nullptr) {
        json += ", \"poll\": " + encodeJsonString(poll) + ", \"job\": " + std::to_string(job);
    }
    res.set_content(json + "}", "application/json");
}

// On the dispatcher: routes the command, or starts it when it takes long
// (`longReply` then gets the variables it set), or says that it must wait for
// the long command that runs (`longSeen`: how many had ended then).
Bridge::Dispatched Bridge::dispatchCommand(const std::string& name, const std::string& arg,
                                           PlayerReply& reply, const char*& poll,
                                           unsigned& job, std::future<PlayerReply>& longReply,
                                           std::uint64_t& longSeen) {
    Dispatched outcome = Dispatched::Answered;
    const bool ran = dispatcher.call([&] {
        if (router.longCommandRunning() && router.usesEngines(name.c_str())) {
            std::lock_guard<std::mutex> lock(longMutex);
            longSeen = longCommandsEnded;
            outcome = Dispatched::Waits;
            return;
        }
        poll = router.pollCommandOf(name.c_str());
        // The router ignores a job command, or one that writes the job area
        // ("simu save", "delete room"), while a job runs: refused, never
        // answered as if it had run (a job's poll would answer with the other
        // job's reply).
        if (router.ignoredWhileJobRuns(name.c_str())) {
            outcome = Dispatched::Ignored;
        }
        if (router.isLongCommand(name.c_str())) {
            // The promise travels alone to the dispatcher task that finishes
            // the command; dropped with it (a stopping bridge), it ends the wait.
            auto promise = std::make_shared<std::promise<PlayerReply>>();
            longReply = promise->get_future();
            auto finished = [this, promise = std::move(promise)]() mutable {
                dispatcher.post(
                    [this, promise = std::move(promise)] { finishLongCommand(*promise); });
            };
            // Not started: ignored with its line, as the router ignores
            // commands, and answered with no variable set (refused while a
            // job runs).
            if (router.startLongCommand(name.c_str(), arg.c_str(), std::move(finished))) {
                outcome = Dispatched::Started;
            } else if (outcome != Dispatched::Ignored) {
                outcome = Dispatched::Answered;
            }
            return;
        }
        player.capture(&reply);
        router.command(name.c_str(), arg.c_str());
        player.capture(nullptr);
        job = router.jobNumber();
    });
    return ran ? outcome : Dispatched::Stopping;
}

bool Bridge::waitForLongCommand(std::uint64_t seen) {
    std::unique_lock<std::mutex> lock(longMutex);
    ++waitingCommands;
    longEnded.wait(lock, [&] { return stopping || longCommandsEnded != seen; });
    --waitingCommands;
    return !stopping;
}

std::size_t Bridge::commandsWaiting() {
    std::lock_guard<std::mutex> lock(longMutex);
    return waitingCommands;
}

// The variables set later, as server-sent events.
void Bridge::getEvents(const httplib::Request& req, httplib::Response& res) {
    const std::string page = req.get_param_value("page");
    if (!isPageId(page)) {
        answerError(res, 400, "a page id is letters, digits, '-' and '_'");
        return;
    }
    const std::shared_ptr<EventHub::Stream> stream = hub.open(page, options.eventStreams);
    if (!stream) {
        answerError(res, 503,
                    "too many event streams are open (at most " +
                        std::to_string(options.eventStreams) + ")");
        res.set_header("Retry-After", "1");
        return;
    }
    auto first = std::make_shared<bool>(true);
    auto lastSent = std::make_shared<std::chrono::steady_clock::time_point>();
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, stream, first, lastSent](std::size_t, httplib::DataSink& sink) {
            std::string text;
            if (*first) {
                *first = false;
                text = "retry: 1000\n: connected\n\n";
            } else {
                // Short waits, so that a page gone away frees its stream soon.
                std::vector<EventHub::Event> events;
                const bool open =
                    hub.wait(*stream, events, std::min(options.keepAlive, kStreamCheck));
                for (const EventHub::Event& event : events) {
                    text += formatEvent(event);
                }
                if (events.empty()) {
                    if (!open) {
                        sink.done();
                        return true;
                    }
                    if (!sink.is_writable()) {
                        return false;
                    }
                    if (std::chrono::steady_clock::now() - *lastSent < options.keepAlive) {
                        return true;  // called again
                    }
                    text = ": keep-alive\n\n";
                }
            }
            *lastSent = std::chrono::steady_clock::now();
            return sink.write(text.data(), text.size());
        },
        [this, stream](bool) { hub.close(stream); });
}

void Bridge::postResize(const httplib::Request&, httplib::Response& res,
                        const httplib::ContentReader& reader) {
    std::string body;
    if (!readBody(reader, res, kSmallBodyLimit, body)) {
        return;
    }
    const nlohmann::json size = nlohmann::json::parse(body, nullptr, false);
    if (!size.is_object() || !size.contains("width") || !size.contains("height") ||
        !size["width"].is_number() || !size["height"].is_number() ||
        (size.contains("page") && !size["page"].is_string())) {
        answerError(res, 400, "a size is {\"width\": W, \"height\": H, \"page\": ID}");
        return;
    }
    const std::string page = size.value("page", std::string());
    if (!isPageId(page)) {
        answerError(res, 400, "a page id is letters, digits, '-' and '_'");
        return;
    }
    bool first = false;
    if (!dispatcher.call([&] { reportResize(page, first); })) {
        answerError(res, 503, "the host is stopping");
        return;
    }
    res.set_content(std::string("{\"first\": ") + (first ? "true" : "false") + "}",
                    "application/json");
}

void Bridge::postClose(const httplib::Request& req, httplib::Response& res,
                       const httplib::ContentReader& reader) {
    // The body says nothing; a beacon without one still closes the page.
    std::string body;
    if (!readBody(reader, res, kSmallBodyLimit, body) && res.status == 413) {
        return;
    }
    const std::string page = req.get_param_value("page");
    if (!isPageId(page)) {
        answerError(res, 400, "a page id is letters, digits, '-' and '_'");
        return;
    }
    dispatcher.post([this, page] { pageClosed(page); });
    res.body.clear();
    res.headers.erase("Content-Type");
    res.status = 204;
}
