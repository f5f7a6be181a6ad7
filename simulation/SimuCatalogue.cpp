#include "simulation/Simu.h"

// The catalogue of rooms (the entries of dataDirectory) and of saved
// simulations (the "*.xml" files of simuDirectory), and their deletion.
// Listing and deletion go through std::filesystem by path: the process's
// current directory is never changed, so a listing on one thread and a
// deletion on another cannot disturb each other. Names that come from outside
// and are joined to a directory must be plain names (isPlainName); any other
// name names nothing.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "common/AtomicFile.h"
#include "common/FacadeGuard.h"
#include "common/FileLock.h"
#include "common/FileSetPublication.h"
#include "common/Files.h"
#include "common/Message.h"
#include "common/PathName.h"
#include "common/Reply.h"
#include "common/XMLObject.h"
#include "common/XmlText.h"

namespace {

namespace fs = std::filesystem;

// Wildcard match of a whole name: '*' stands for any run of characters, '?'
// for any one character; everything else matches itself (case-sensitive).
bool matchesPattern(std::string_view name, std::string_view pattern) {
    std::size_t n = 0;
    std::size_t p = 0;
    std::size_t starP = std::string_view::npos;
    std::size_t starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

// Deletes a file or a symbolic link (as a link), silently; a directory is left alone.
void removeQuietly(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (!ec && fs::exists(status) && !fs::is_directory(status)) {
        fs::remove(path, ec);
    }
}

// Removes everything inside dir, depth first. Sub-directories are entered
// only when they are real directories: a symbolic link is removed as a link,
// whatever it points to. Failures leave the entry in place.
void deleteContents(const fs::path& dir) {
    std::error_code ec;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        entries.push_back(it->path());
    }
    for (const fs::path& entry : entries) {
        const fs::file_status status = fs::symlink_status(entry, ec);
        if (ec) {
            continue;
        }
        if (fs::is_directory(status)) {
            deleteContents(entry);
        }
        fs::remove(entry, ec);
    }
}

// The list element: opening, as many entries as fit in replySize together
// with the closing element (in order; the first that does not fit ends the
// list), then the closing element. Nothing is written when even the opening
// and closing elements do not fit.
void writeList(char* reply, std::size_t replySize, const std::string& opening,
               const std::vector<std::string>& entries, const std::string& closing) {
    std::string text = opening;
    for (const std::string& entry : entries) {
        if (text.size() + entry.size() + closing.size() >= replySize) {
            break;
        }
        text += entry;
    }
    text += closing;
    writeReply(reply, replySize, text);
}

std::string textOf(const char* text) {
    return text != nullptr ? text : "";
}

}  // namespace

// Appends to out the names of the entries of directory (files and
// directories) that match pattern ("*" or "*.xml": '*' and '?' wildcards),
// in byte order of the names; each name is cut at its first '.' and kept when
// something remains. A directory that cannot be read adds nothing. Always true.
bool Simu::listDir(const char* directory, const char* pattern, std::vector<std::string>& out) {
    // Out of memory: out keeps the names appended so far.
    catchAtTheEdge([&] {
        if (directory == nullptr || pattern == nullptr) {
            return;
        }
        std::vector<std::string> names;
        for (std::string& name : listDirectory(directory)) {
            if (matchesPattern(name, pattern)) {
                names.push_back(std::move(name));
            }
        }
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            const std::size_t slash = name.find_last_of("/\\");
            std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
            base = base.substr(0, base.find('.'));
            if (!base.empty()) {
                out.push_back(std::move(base));
            }
        }
    });
    return true;
}

// Removes the directory path with everything in it, never following a
// symbolic link: a link inside is removed as a link, and a path that is itself
// a link to a directory loses the link only. False when path is not a
// directory (nothing is removed); otherwise true, even when some entries could
// not be removed and stay.
bool Simu::deleteDir(const char* path) {
    return catchAtTheEdge(false, [&] {
        if (path == nullptr || *path == '\0') {
            return false;
        }
        std::error_code ec;
        const fs::path dir(path);
        const fs::file_status link = fs::symlink_status(dir, ec);
        if (ec || !fs::is_directory(fs::status(dir, ec)) || ec) {
            return false;
        }
        if (fs::is_symlink(link)) {
            fs::remove(dir, ec);
            return true;
        }
        deleteContents(dir);
        fs::remove(dir, ec);
        return true;
    });
}

// "<roomList custom=\"true|false\">", then "<room name=\"R\" />" (R escaped
// as XML writes attribute values) for every entry R of dataDirectory, its
// whole name, whose category equals category exactly, then "</roomList>". A
// room's category is the root attribute "category" of its "data.xml" (empty
// when absent), or "custom" when that file cannot be read. Hidden entries
// (the program's own ".roomtint-..." among them) are no rooms.
void Simu::getRoomList(const char* category, char* reply, std::size_t replySize) {
    catchAtTheEdge([&] {
        const std::string wanted = textOf(category);
        std::vector<std::string> entries;
        for (const std::string& room : listSavedNames(dataDirectory, "")) {
            // A hidden entry is no room: no room name starts with a dot.
            if (room.starts_with('.')) {
                continue;
            }
            std::string roomCategory = "custom";
            XMLObject data;
            if (data.loadFromFile((dataDirectory + "/" + room + "/data.xml").c_str())) {
                roomCategory = data.getAttribute("category");
            }
            if (roomCategory == wanted) {
                entries.push_back("<room name=\"" + escapeXmlText(room) + "\" />");
            }
        }
        const std::string opening =
            std::string("<roomList custom=\"") + (wanted == "custom" ? "true" : "false") + "\">";
        writeList(reply, replySize, opening, entries, "</roomList>");
    });
}

// "<simuList open=\"T\" >" with text unchanged, "<simu name=\"S\" />" for
// every "S.xml" file of simuDirectory (S whole, dots and all, escaped as XML
// writes attribute values), then "</simuList>". Saves that a kill
// interrupted are finished first (each under its lock), so that the pictures
// of the listed simulations match their files.
void Simu::getSimuList(const char* text, char* reply, std::size_t replySize) {
    catchAtTheEdge([&] {
        const std::string opening = "<simuList open=\"" + textOf(text) + "\" >";
        for (const std::string& name : interruptedFileSets(simuDirectory)) {
            if (const auto lock = FileLock::acquire(simuDirectory, name, std::chrono::milliseconds(0))) {
                settleFileSet(simuDirectory, name, {".xml", ".jpg", "_thumb.jpg"});
            }
        }
        std::vector<std::string> entries;
        for (const std::string& name : listSavedNames(simuDirectory, ".xml")) {
            entries.push_back("<simu name=\"" + escapeXmlText(name) + "\" />");
        }
        writeList(reply, replySize, opening, entries, "</simuList>");
    });
}

// Deletes name + ".xml", ".jpg" and "_thumb.jpg" in simuDirectory, each when
// it exists, under the simulation's lock (waiting for a save of it by another
// process); a name that is not a plain name deletes nothing, and name_thumb.jpg
// stays while a simulation name_thumb exists (it is that one's picture).
// Writes "<delete value=true/>" when reply is given; always true. flag is unused.
bool Simu::deleteHistory(const char* name, bool /*flag*/, char* reply, std::size_t replySize) {
    // Out of memory: the files stay.
    catchAtTheEdge([&] {
        const std::string simulation = textOf(name);
        if (isPlainName(simulation)) {
            const auto lock = FileLock::acquire(simuDirectory, simulation, std::chrono::seconds(3));
            const std::string stem = simuDirectory + "/" + simulation;
            if (lock) {
                settleFileSet(simuDirectory, simulation, {".xml", ".jpg", "_thumb.jpg"});
            }
            const bool thumbIsAnothers = somethingAt(stem + "_thumb.xml");
            for (const char* suffix : {".xml", ".jpg", "_thumb.jpg"}) {
                if (!(thumbIsAnothers && std::string_view(suffix) == "_thumb.jpg")) {
                    removeQuietly(stem + suffix);
                }
            }
        }
    });
    if (reply != nullptr) {
        writeReply(reply, replySize, "<delete value=true/>");
    }
    return true;
}

// Deletes every saved simulation whose root attribute "room" equals room
// exactly; a room name that is not a plain name names no room and deletes
// nothing. Always true.
bool Simu::deleteHistoryFromRoom(const char* room) {
    // Out of memory: the remaining simulations stay.
    catchAtTheEdge([&] {
        const std::string name = textOf(room);
        if (!isPlainName(name)) {
            return;
        }
        for (const std::string& simulation : listSavedNames(simuDirectory, ".xml")) {
            XMLObject document;
            if (document.loadFromFile((simuDirectory + "/" + simulation + ".xml").c_str()) &&
                document.getAttribute("room") == name) {
                deleteHistory(simulation.c_str(), false, nullptr, 0);
            }
        }
    });
    return true;
}

namespace {

// How long a deletion waits for another process that builds the room.
constexpr std::chrono::milliseconds kRoomLockWait{3000};
constexpr const char* kStagedPrefix = ".roomtint-staged-";

// The first directory in dir (dir itself included, links not followed) that
// this process cannot change, and why; none when it may remove everything.
std::optional<std::pair<std::string, int>> firstUnwritable(const fs::path& dir) {
    if (::faccessat(AT_FDCWD, dir.c_str(), W_OK, AT_EACCESS) != 0) {
        return std::make_pair(dir.string(), errno);
    }
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::file_status status = fs::symlink_status(it->path(), ec);
        if (!ec && fs::is_directory(status)) {
            if (auto found = firstUnwritable(it->path())) {
                return found;
            }
        }
    }
    return std::nullopt;
}

std::string deleteFailure(const char* reason) {
    return std::string("<delete value=false reason=\"") + reason + "\"/>";
}

}  // namespace

// Deletes the room directory dataDirectory/room with everything in it, then
// the saved simulations made on it, and writes
// "<room-deleted success=\"true\"/>". A missing or empty name, one that is not
// a plain name, or an unset data directory deletes nothing, writes
// "<room-deleted success=\"false\"/>" and returns false; so does a name that
// names no room (its simulations still go).
//
// A room is deleted whole or not at all: the room's lock is held meanwhile
// (the one its builds take, waited for a few seconds), every directory of the
// room and the data directory must be writable, and the room is first renamed
// to a hidden name, then removed, so that it is never listed half deleted.
// When it cannot be, the room and its simulations stay, a line goes to
// stderr and the reply is "<delete value=false reason=\"R\"/>", R being
// "busy", "read-only" or "failed". reply may be null: then nothing is written.
bool Simu::deleteRoom(const char* room, char* reply, std::size_t replySize) {
    constexpr const char* kDeleted = "<room-deleted success=\"true\"/>";
    constexpr const char* kNotDeleted = "<room-deleted success=\"false\"/>";
    std::string answer = kNotDeleted;
    bool accepted = false;
    // Out of memory: report what was done.
    catchAtTheEdge([&] {
        const std::string name = textOf(room);
        if (!isPlainName(name) || dataDirectory.empty()) {
            return;
        }
        accepted = true;
        const fs::path dir = dataDirectory + "/" + name;
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(dir, ec);
        if (ec || !fs::is_directory(fs::status(dir, ec)) || ec) {
            deleteHistoryFromRoom(name.c_str());
            return;
        }
        bool busy = false;
        // A lock that cannot be made (a read-only directory) is not waited
        // for: the check below then refuses the deletion.
        const std::optional<FileLock> lock =
            FileLock::acquire(dataDirectory, name, kRoomLockWait, &busy);
        if (busy) {
            printLine(stderr, "Simu::deleteRoom - Error - The room " + name +
                                  " is being written by another process\n");
            answer = deleteFailure("busy");
            return;
        }
        std::optional<std::pair<std::string, int>> unwritable =
            firstUnwritable(dataDirectory);
        if (!unwritable && !fs::is_symlink(status)) {
            unwritable = firstUnwritable(dir);
        }
        if (unwritable) {
            printLine(stderr, "Simu::deleteRoom - Error - Cannot delete the room " + name + ": " +
                                  unwritable->first + ": " + std::strerror(unwritable->second) +
                                  "\n");
            answer = deleteFailure("read-only");
            return;
        }
        static std::atomic<unsigned> counter{0};
        const std::string aside = dataDirectory + "/" + kStagedPrefix + std::to_string(::getpid()) +
                                  "-deleted-" + std::to_string(counter.fetch_add(1));
        if (::renameat2(AT_FDCWD, dir.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) != 0) {
            const int error = errno;
            printLine(stderr, "Simu::deleteRoom - Error - Cannot delete the room " + name + ": " +
                                  std::strerror(error) + "\n");
            answer = deleteFailure(error == EROFS || error == EACCES || error == EPERM
                                       ? "read-only"
                                       : "failed");
            return;
        }
        syncDirectory(dataDirectory);
        deleteDir(aside.c_str());
        if (fs::exists(fs::symlink_status(aside, ec))) {
            printLine(stderr, "Simu::deleteRoom - Error - Files of the deleted room " + name +
                                  " stay in " + aside + "\n");
        }
        deleteHistoryFromRoom(name.c_str());
        answer = kDeleted;
    });
    if (reply != nullptr) {
        writeReply(reply, replySize, answer);
    }
    return accepted;
}
