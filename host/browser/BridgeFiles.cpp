// The bridge's file routes: the chosen picture uploaded, the pictures and the
// XML files a page may read.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "host/app/JsonLine.h"
#include "host/browser/Bridge.h"
#include "host/browser/BridgeGuard.h"
#include "host/browser/BridgeHttp.h"
#include "host/browser/PictureImport.h"

namespace {

// Largest file served by GET /file: no picture of the system comes near.
constexpr std::size_t kLargestPicture = 64u << 20;
// Largest XML file served by GET /xml.
constexpr std::size_t kLargestXmlFile = 16u << 20;
// What GET /file reads of its file at a time.
constexpr std::size_t kFileChunk = 64u << 10;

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
    if (name == "data") {
        return directories.data;
    }
    return {};
}

bool endsWith(const std::string& text, std::string_view end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Writes all of `bytes` to the open file; false on an error.
bool writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t count = write(fd, bytes.data() + done, bytes.size() - done);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(count);
    }
    return true;
}

}  // namespace

// The chosen picture (JPEG, PNG or HEIC): stored as JPEG in the work
// directory, then "<image>PATH</image>". The upload counts in the bridge's
// body memory until it is stored, its conversion included.
void Bridge::postUpload(const httplib::Request&, httplib::Response& res,
                        const httplib::ContentReader& reader) {
    BodyShare share;
    std::string body;
    if (!readBody(reader, res, kUploadLimit, body, &share)) {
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
    const bool written = writeAll(fd, body);
    if (close(fd) != 0 || !written) {
        unlink(path.c_str());
        answerError(res, 500, "cannot store the picture in the work directory");
        return;
    }
    PlayerReply reply;
    if (!dispatcher.call([&] { publishPicture(path, reply); })) {
        answerError(res, 503, "the host is stopping");
        return;
    }
    res.set_content(replyJson(reply) + ", \"path\": " + encodeJsonString(path) + "}",
                    "application/json");
}

// A picture inside the root or the work directory.
void Bridge::getFile(const httplib::Request& req, httplib::Response& res) {
    const std::vector<std::string> allowed = {directories.root, directories.work};
    const std::string path = resolveInside(req.get_param_value("path"), allowed);
    std::size_t size = 0;
    const auto file = std::make_shared<OpenFile>(
        path.empty() ? -1 : openRegularFileInside(path, allowed, kLargestPicture, size));
    if (file->fd < 0) {
        answerError(res, 403,
                    "forbidden: only pictures inside the root or the work directory are served");
        return;
    }
    char head[8];
    const long headLength = readAt(file->fd, head, sizeof head, 0);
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
            const long count =
                readAt(file->fd, chunk->data(), std::min(length, chunk->size()), offset);
            // A file that shrank meanwhile ends the connection.
            return count > 0 && sink.write(chunk->data(), static_cast<std::size_t>(count));
        });
}

// An XML file of the textures, simulations, projects or data directory (a
// room's data.xml and groups.xml), read only:
// dir=D&name=N, N a relative path of plain components ending in ".xml". Sent
// as stored, with the charset its bytes are in.
void Bridge::getXml(const httplib::Request& req, httplib::Response& res) {
    const std::string directory = xmlDirectoryOf(req.get_param_value("dir"), directories);
    const std::string name = req.get_param_value("name");
    if (directory.empty() || !isPlainRelativePath(name)) {
        answerError(res, 400,
                    "an XML file is dir=textures|simulations|projects|data&name=RELATIVE/PATH.xml");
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
    if (path.empty() || !readRegularFileInside(path, allowed, kLargestXmlFile, content)) {
        std::error_code error;
        if (!std::filesystem::exists(wanted, error)) {
            answerError(res, 404, "no such XML file");
        } else {
            answerError(res, 403, "forbidden: only regular files inside that directory");
        }
        return;
    }
    // Held until it is sent, counted in the bridge's body memory.
    auto held = std::make_shared<std::pair<std::string, BodyShare>>();
    held->first = std::move(content);
    if (!held->second.growTo(held->first.size())) {
        res.set_header("Retry-After", "1");
        answerError(res, 503, "the host holds too many requests at once; try again");
        return;
    }
    const bool utf8 = isValidUtf8(held->first);
    res.set_content_provider(
        held->first.size(),
        utf8 ? "application/xml; charset=utf-8" : "application/xml; charset=iso-8859-1",
        [held](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            return sink.write(held->first.data() + offset, length);
        });
}
