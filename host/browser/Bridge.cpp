#include "host/browser/Bridge.h"

#include <fcntl.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>
#include <vector>

#include "common/Message.h"
#include "common/PathName.h"
#include "host/app/JsonLine.h"
#include "host/browser/BridgeGuard.h"
#include "host/browser/PictureImport.h"
#include "host/router/Engines.h"

namespace {

constexpr const char* kCreaChannel = "MFCobjetCrea.msg";
constexpr const char* kSimuChannel = "MFCobjetSimu.msg";
constexpr const char* kTokenHeader = "X-Roomtint-Token";
constexpr const char* kPageName = "main.html";
// Longest page id a page may choose.
constexpr std::size_t kLongestPageId = 64;
// How often a quiet event stream checks that its page is still there.
constexpr std::chrono::milliseconds kStreamCheck{1000};
// How long a stop waits for the event streams to send their last event.
constexpr std::chrono::milliseconds kStreamEndWait{2000};
// Largest file served by GET /file: no picture of the system comes near.
constexpr std::size_t kLargestPicture = 64u << 20;
// Largest file of the page.
constexpr std::size_t kLargestPageFile = 16u << 20;
// What GET /file reads of its file at a time.
constexpr std::size_t kFileChunk = 64u << 10;

constexpr const char* kPageSecurityPolicy =
    "default-src 'self'; img-src 'self' data: blob:; style-src 'self'; script-src 'self'; "
    "connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'";

void answerError(httplib::Response& res, int status, const std::string& message) {
    res.status = status;
    res.set_content("{\"error\": " + encodeJsonString(message) + "}", "application/json");
}

// Reads the body through `reader`, keeping at most `limit` bytes (the rest is
// read and dropped, so that the connection stays usable). False after an
// error answer: 413 for a body over the limit, 400 for a broken one.
bool readBody(const httplib::ContentReader& reader, httplib::Response& res, std::size_t limit,
              std::string& body) {
    bool tooLarge = false;
    const bool complete = reader([&](const char* data, std::size_t length) {
        if (tooLarge || body.size() + length > limit) {
            tooLarge = true;
            body.clear();
        } else {
            body.append(data, length);
        }
        return true;
    });
    if (tooLarge || res.status == 413) {
        answerError(res, 413,
                    "the request body is larger than " + std::to_string(limit) + " bytes");
        return false;
    }
    if (!complete) {
        answerError(res, 400, "the request body cannot be read");
        return false;
    }
    return true;
}

// A page id: letters, digits, '-' and '_', at most kLongestPageId of them.
bool isPageId(const std::string& page) {
    if (page.size() > kLongestPageId) {
        return false;
    }
    for (const char c : page) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') {
            return false;
        }
    }
    return true;
}

// A file name of the page's directory: letters, digits, '-', '_' and dots,
// no leading dot, no directory part.
bool isPageFileName(const std::string& name) {
    if (name.empty() || name.size() > 100 || name[0] == '.') {
        return false;
    }
    for (const char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') {
            return false;
        }
    }
    return name.find("..") == std::string::npos;
}

const char* contentTypeOf(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    const std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (extension == "html") {
        return "text/html; charset=utf-8";
    }
    if (extension == "js" || extension == "mjs") {
        return "text/javascript; charset=utf-8";
    }
    if (extension == "css") {
        return "text/css; charset=utf-8";
    }
    if (extension == "json") {
        return "application/json; charset=utf-8";
    }
    if (extension == "svg") {
        return "image/svg+xml";
    }
    if (extension == "png") {
        return "image/png";
    }
    return nullptr;
}

// An open file descriptor, closed with its last owner.
struct OpenFile {
    explicit OpenFile(int fd) : fd(fd) {}
    ~OpenFile() {
        if (fd >= 0) {
            close(fd);
        }
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    const int fd;
};

// Reads up to `length` bytes at `offset`; the count read, or -1.
ssize_t readAt(int fd, char* data, std::size_t length, std::size_t offset) {
    ssize_t count;
    do {
        count = pread(fd, data, length, static_cast<off_t>(offset));
    } while (count < 0 && errno == EINTR);
    return count;
}

// Reads the whole of an open regular file, `size` bytes as fstat gave them.
bool readOpenFile(const OpenFile& file, std::size_t size, std::string& content) {
    content.resize(size);
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t count = readAt(file.fd, content.data() + done, content.size() - done, done);
        if (count < 0) {
            return false;
        }
        if (count == 0) {
            break;  // shorter than it was a moment ago
        }
        done += static_cast<std::size_t>(count);
    }
    content.resize(done);
    return true;
}

// Reads a file of the page: a regular file (never waiting on a FIFO or a
// device) of at most kLargestPageFile bytes.
bool readPageFile(const std::string& path, std::string& content) {
    const OpenFile file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat status;
    if (file.fd < 0 || fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size < 0 || static_cast<std::size_t>(status.st_size) > kLargestPageFile) {
        return false;
    }
    return readOpenFile(file, static_cast<std::size_t>(status.st_size), content);
}

// Reads a regular file of at most kLargestPageFile bytes that lies inside one
// of `directories`, opened as `/file` opens pictures (no link, no waiting).
bool readRegularFileInside(const std::string& path, const std::vector<std::string>& directories,
                           std::string& content) {
    std::size_t size = 0;
    const OpenFile file(openRegularFileInside(path, directories, kLargestPageFile, size));
    return file.fd >= 0 && readOpenFile(file, size, content);
}

// The directory that GET /xml names "textures", "simulations" or "projects";
// empty for any other name.
std::string xmlDirectoryOf(const std::string& name, const Directories& directories) {
    if (name == "textures") {
        return directories.textures;
    }
    if (name == "simulations") {
        return directories.simulations;
    }
    if (name == "projects") {
        return directories.root + "/projects";
    }
    return {};
}

// A relative path of plain components (each an isPlainName: no empty, "."
// or ".." component, no backslash, no NUL), so no leading "/" either.
bool isPlainRelativePath(std::string_view path) {
    for (;;) {
        const std::size_t slash = path.find('/');
        if (!isPlainName(path.substr(0, slash))) {
            return false;
        }
        if (slash == std::string_view::npos) {
            return true;
        }
        path.remove_prefix(slash + 1);
    }
}

bool endsWith(const std::string& text, std::string_view end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The token of a page address "/s/TOKEN/..." (empty for any other path).
std::string_view pathToken(std::string_view path) {
    constexpr std::string_view kPrefix = "/s/";
    if (path.substr(0, kPrefix.size()) != kPrefix) {
        return {};
    }
    const std::string_view rest = path.substr(kPrefix.size());
    return rest.substr(0, rest.find('/'));
}

// `text` %-encoded for a query: every byte but letters, digits and "-._~".
std::string encodedForQuery(const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        }
    }
    return out;
}

// The query parameters of `req` but "token", encoded anew ("" when none is left).
std::string queryWithoutToken(const httplib::Request& req) {
    std::string kept;
    for (const auto& [key, value] : req.params) {
        if (key != "token") {
            kept += (kept.empty() ? "" : "&") + encodedForQuery(key) + "=" + encodedForQuery(value);
        }
    }
    return kept;
}

std::string setsJson(const PlayerReply& reply) {
    std::string json = "[";
    for (std::size_t i = 0; i < reply.sets.size(); ++i) {
        json += i == 0 ? "" : ", ";
        json += formatVariableLine(reply.sets[i].first, reply.sets[i].second);
    }
    return json + "]";
}

std::string actionsJson(const PlayerReply& reply) {
    std::string json = "[";
    for (std::size_t i = 0; i < reply.actions.size(); ++i) {
        const auto& [action, text] = reply.actions[i];
        json += i == 0 ? "{\"action\": " : ", {\"action\": ";
        json += encodeJsonString(action);
        if (action == "trace") {
            json += ", \"text\": " + encodeJsonString(text);
        } else if (action == "link") {
            json += ", \"address\": " + encodeJsonString(text);
        }
        json += "}";
    }
    return json + "]";
}

// One server-sent event; its data is one line of JSON.
std::string formatEvent(const EventHub::Event& event) {
    std::string text;
    if (!event.name.empty()) {
        text += "event: " + event.name + "\n";
    }
    return text + "data: " + event.data + "\n\n";
}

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
      router(player, engines, directories) {}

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

    // Every request: our Host, our Origin if any, and the token.
    http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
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
    });

    // The page: "/?token=T" (the address printed) sends the browser on to
    // "/s/T/", keeping the other query parameters; a script that sends the
    // token in the header gets the page at once.
    const auto servePage = [this](httplib::Response& res) {
        std::string content;
        if (!readPageFile(uiPage.directory + "/" + kPageName, content)) {
            answerError(res, 404, "the page is missing");
            return;
        }
        res.set_header("Content-Security-Policy", kPageSecurityPolicy);
        res.set_content(content, contentTypeOf(kPageName));
    };
    const auto redirectToPage = [this](const httplib::Request& req, httplib::Response& res) {
        const std::string query = queryWithoutToken(req);
        res.status = 303;
        res.set_header("Location", "/s/" + accessToken + "/" + (query.empty() ? "" : "?" + query));
    };
    const auto servePageFile = [this](const std::string& name, httplib::Response& res) {
        const char* type = contentTypeOf(name);
        std::string content;
        if (!isPageFileName(name) || type == nullptr ||
            !readPageFile(uiPage.directory + "/" + name, content)) {
            answerError(res, 404, "no such file of the page");
            return;
        }
        res.set_header("Content-Security-Policy", kPageSecurityPolicy);
        res.set_content(content, type);
    };
    http.Get("/", [=](const httplib::Request& req, httplib::Response& res) {
        if (req.has_param("token")) {
            redirectToPage(req, res);
        } else {
            servePage(res);
        }
    });
    http.Get("/s/[^/]+", redirectToPage);
    http.Get("/s/[^/]+/", [=](const httplib::Request&, httplib::Response& res) { servePage(res); });
    http.Get("/s/[^/]+/ui/([^/]+)", [=](const httplib::Request& req, httplib::Response& res) {
        servePageFile(req.matches[1], res);
    });
    http.Get("/ui/([^/]+)", [=](const httplib::Request& req, httplib::Response& res) {
        servePageFile(req.matches[1], res);
    });

    // A command event: runs on the dispatcher, answers with what it set.
    http.Post("/command", [this](const httplib::Request&, httplib::Response& res,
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
        PlayerReply reply;
        const char* poll = nullptr;
        bool ignored = false;
        const bool ran = dispatcher.call([&] {
            poll = router.pollCommandOf(name.c_str());
            // The router ignores a job command while a job runs: its poll
            // would answer with the other job's reply.
            ignored = poll != nullptr && router.jobRunning();
            player.capture(&reply);
            router.command(name.c_str(), arg.c_str());
            player.capture(nullptr);
        });
        if (!ran) {
            answerError(res, 503, "the host is stopping");
            return;
        }
        if (ignored) {
            answerError(res, 409, "\"" + name + "\" was ignored: a job is still running");
            return;
        }
        std::string json = "{\"sets\": " + setsJson(reply);
        if (!reply.actions.empty()) {
            json += ", \"actions\": " + actionsJson(reply);
        }
        if (poll != nullptr) {
            json += ", \"poll\": " + encodeJsonString(poll);
        }
        res.set_content(json + "}", "application/json");
    });

    // The variables set later, as server-sent events.
    http.Get("/events", [this](const httplib::Request& req, httplib::Response& res) {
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
    });

    // The chosen picture (JPEG, PNG or HEIC): stored as JPEG in the work directory,
    // then "<image>PATH</image>".
    http.Post("/upload", [this](const httplib::Request&, httplib::Response& res,
                                const httplib::ContentReader& reader) {
        std::string body;
        if (!readBody(reader, res, kUploadLimit, body)) {
            return;
        }
        // PNG and HEIC pictures are stored as the JPEG files the engines read.
        std::string converted;
        std::string why;
        if (!pictureAsJpeg(body, converted, why)) {
            answerError(res, 415, why);
            return;
        }
        body = std::move(converted);
        std::string path = directories.work + "/picture-XXXXXX.jpg";
        const int fd = mkstemps(path.data(), 4);
        if (fd < 0) {
            answerError(res, 500, "cannot store the picture: " + std::string(std::strerror(errno)));
            return;
        }
        std::size_t done = 0;
        while (done < body.size()) {
            const ssize_t count = write(fd, body.data() + done, body.size() - done);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count <= 0) {
                break;
            }
            done += static_cast<std::size_t>(count);
        }
        if (close(fd) != 0 || done != body.size()) {
            unlink(path.c_str());
            answerError(res, 500, "cannot store the picture in the work directory");
            return;
        }
        PlayerReply reply;
        if (!dispatcher.call([&] { publishPicture(path, reply); })) {
            answerError(res, 503, "the host is stopping");
            return;
        }
        res.set_content(
            "{\"sets\": " + setsJson(reply) + ", \"path\": " + encodeJsonString(path) + "}",
            "application/json");
    });

    http.Post("/resize", [this](const httplib::Request&, httplib::Response& res,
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
    });

    http.Post("/close", [this](const httplib::Request& req, httplib::Response& res,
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
    });

    // A picture inside the root or the work directory.
    http.Get("/file", [this](const httplib::Request& req, httplib::Response& res) {
        const std::vector<std::string> allowed = {directories.root, directories.work};
        const std::string path = resolveInside(req.get_param_value("path"), allowed);
        std::size_t size = 0;
        const auto file = std::make_shared<OpenFile>(
            path.empty() ? -1 : openRegularFileInside(path, allowed, kLargestPicture, size));
        if (file->fd < 0) {
            answerError(res, 403,
                        "forbidden: only pictures inside the root or the work "
                        "directory are served");
            return;
        }
        char head[8];
        const ssize_t headLength = readAt(file->fd, head, sizeof head, 0);
        const PictureKind kind =
            headLength <= 0
                ? PictureKind::None
                : sniffPicture(std::string_view(head, static_cast<std::size_t>(headLength)));
        if (kind == PictureKind::None) {
            answerError(res, 403, "forbidden: not a JPEG or PNG picture");
            return;
        }
        // Sent from the file as the client reads, never held whole.
        auto chunk = std::make_shared<std::vector<char>>(std::min(size, kFileChunk));
        res.set_content_provider(
            size, kind == PictureKind::Jpeg ? "image/jpeg" : "image/png",
            [file, chunk](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                const ssize_t count =
                    readAt(file->fd, chunk->data(), std::min(length, chunk->size()), offset);
                // A file that shrank meanwhile ends the connection.
                return count > 0 && sink.write(chunk->data(), static_cast<std::size_t>(count));
            });
    });

    // An XML file of the textures, simulations or projects directory, read
    // only: dir=D&name=N, N a relative path of plain components ending in
    // ".xml". Sent as stored, with the charset its bytes are in.
    http.Get("/xml", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string directory = xmlDirectoryOf(req.get_param_value("dir"), directories);
        const std::string name = req.get_param_value("name");
        if (directory.empty() || !isPlainRelativePath(name)) {
            answerError(res, 400,
                        "an XML file is dir=textures|simulations|projects&name=RELATIVE/PATH.xml");
            return;
        }
        if (!endsWith(name, ".xml")) {
            answerError(res, 403, "forbidden: only XML files are served");
            return;
        }
        const std::string wanted = directory + "/" + name;
        const std::vector<std::string> allowed = {directory};
        const std::string path = resolveInside(wanted, allowed);
        std::string content;
        if (path.empty() || !readRegularFileInside(path, allowed, content)) {
            std::error_code error;
            if (!std::filesystem::exists(wanted, error)) {
                answerError(res, 404, "no such XML file");
            } else {
                answerError(res, 403, "forbidden: only regular files inside that directory");
            }
            return;
        }
        const bool utf8 = isValidUtf8(content);
        res.set_content(std::move(content), utf8 ? "application/xml; charset=utf-8"
                                                 : "application/xml; charset=iso-8859-1");
    });
}

// Dispatcher thread: the answer of the picture choice, to the request and to
// the event stream.
void Bridge::publishPicture(const std::string& path, PlayerReply& reply) {
    const std::string text = "<image>" + path + "</image>";
    if (text.size() >= kPictureReplySize) {
        printLine(stderr, "roomtint: crea new image: the picture path is too long: " + path + "\n");
        return;
    }
    player.capture(&reply, true);
    player.setVariable(kCreaChannel, text.c_str());
    player.capture(nullptr);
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
    dispatcher.startTimer(kCloseTimer, options.closeGrace, [this] {
        if (hub.openStreamsExcept(closedPages) != 0) {
            return;
        }
        engines.creaClearCurrentProject();
        requestStop(StopReason::PageClosed);
    });
}
