/*
 * Fills a user's root directory with sample data the first time it is used. seedIfEmpty locks the
 * current directory and decides, from its entries and the .seeding mark, whether to seed. seedRoot
 * then copies the texture tree and builds each sample room through an EngineSession. The mark is
 * written before any copying and removed only when seedRoot succeeds, so an interrupted or partly
 * failed run is taken up again on the next start. userRootDirectory, sampleDirectories and
 * findSamples work out where the root and the sample set are.
 */
#include "host/app/Seed.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string_view>
#include <system_error>

#include "common/Files.h"
#include "common/Message.h"
#include "common/XMLObject.h"
#include "host/app/EngineSession.h"
#include "host/app/SafeFile.h"
#include "host/app/Startup.h"

namespace {

namespace fs = std::filesystem;

// An entry of this name means an earlier seeding did not finish; it makes seedIfEmpty seed a root
// that is not empty.
constexpr const char* kSeedingMark = ".seeding";
constexpr const char* kCreaChannel = "MFCobjetCrea.msg";
// Files of a sample room copied into the built room, when present.
constexpr const char* kRoomExtras[] = {"data.xml", "history.xml", "history.jpg"};

bool isDirectory(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool isRegularFile(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// Text usable as an attribute value of the system's XML, which has no escapes.
bool isPlainAttributeValue(std::string_view text) {
    return text.find_first_of("\"<>&") == std::string_view::npos;
}

class DirectoryLock {
public:
    // flock with LOCK_EX waits until any other holder lets go, so two starts in the same root seed
    // one after the other. On failure fd becomes -1 and locked() is false.
    explicit DirectoryLock(const char* path) : fd(open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd >= 0 && flock(fd, LOCK_EX) != 0) {
            close(fd);
            fd = -1;
        }
    }
    ~DirectoryLock() {
        if (fd >= 0) {
            close(fd);  // releases the lock
        }
    }
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;

    bool locked() const { return fd >= 0; }

private:
    int fd;
};

// The names in the directory, sorted; false when it cannot be read.
bool sortedEntries(const std::string& path, std::vector<std::string>& names) {
    // The probe turns an unreadable directory into false with errno taken from its error, which
    // the caller prints with strerror. Sorting keeps the room order, and so the photo numbers, the
    // same from run to run.
    std::error_code error;
    const fs::directory_iterator probe(path, error);
    if (error) {
        errno = error.value();
        return false;
    }
    names = listDirectory(path);
    std::sort(names.begin(), names.end());
    return true;
}

// Creates the directory unless it exists; true when it is a directory and not
// a link (the files copied into it stay inside the root).
bool makeRealDirectory(const std::string& path) {
    struct stat status;
    // lstat rejects a link even when it points at a directory; the mode 0777 is reduced by the
    // process umask.
    if ((mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) || lstat(path.c_str(), &status) != 0 ||
        !S_ISDIR(status.st_mode)) {
        printLine(stderr, "roomtint: cannot create the directory " + path + "\n");
        return false;
    }
    return true;
}

// Copies the tree `from` into `to` (directories made as needed, files
// replaced); links inside `from` are not followed into directories. Returns
// the number of files copied, or -1 after a line on stderr.
int copyTree(const std::string& from, const std::string& to) {
    int copied = 0;
    std::error_code error;
    if (!makeRealDirectory(to)) {
        return -1;
    }
    // Without follow_directory_symlink, the walk does not descend through links.
    fs::recursive_directory_iterator walk(from, error);
    for (const fs::recursive_directory_iterator end; !error && walk != end; walk.increment(error)) {
        const fs::directory_entry& entry = *walk;
        // The path below from is appended to to: with from S/textures and to R/textures, the entry
        // S/textures/wood/oak.jpg goes to R/textures/wood/oak.jpg.
        const std::string target = to + "/" + entry.path().lexically_relative(from).string();
        // A link to a directory is neither made nor copied, since is_regular_file is false for it,
        // while a link to a file is copied as a file. Other kinds of entry are passed over and not
        // counted.
        if (entry.is_directory(error) && !entry.is_symlink(error)) {
            if (!makeRealDirectory(target)) {
                return -1;
            }
        } else if (entry.is_regular_file(error)) {
            if (!copyFileSafely(entry.path().string(), target)) {
                return -1;
            }
            ++copied;
        }
    }
    // error is shared by the walk and the entry tests, so a failed test also ends the loop and is
    // reported here.
    if (error) {
        printLine(stderr, "roomtint: cannot read " + from + ": " + error.message() + "\n");
        return -1;
    }
    return copied;
}

// What became of one sample room.
enum class RoomOutcome { kBuilt, kSkipped, kRetry };

// The reason of a "<create-failed reason=\"R\" />" reply; empty for any other.
std::string failureReason(const std::string& reply) {
    // A reply starting <create-failed reason="busy" gives busy; a reply without the closing quote
    // gives an empty reason.
    const std::string opening = "<create-failed reason=\"";
    if (reply.compare(0, opening.size(), opening) != 0) {
        return {};
    }
    const std::size_t end = reply.find('"', opening.size());
    return end == std::string::npos ? std::string()
                                    : reply.substr(opening.size(), end - opening.size());
}

// Why a sample room was not built, as the line says it.
std::string failureText(const std::string& reason) {
    if (reason == "disk-full") {
        return "the disk is full";
    }
    if (reason == "read-only") {
        return "the root cannot be written";
    }
    if (reason == "busy") {
        return "another process is building it";
    }
    if (reason == "cancelled") {
        return "the build was stopped";
    }
    if (reason == "photo") {
        return "its photo cannot be read";
    }
    if (reason == "refused" || reason == "name") {
        return "its request is refused";
    }
    return "the build failed";
}

// Builds the sample room in `roomDirectory` through "crea create", its
// data.xml and preset going into the room before it appears; a room of that
// name that is there already (a seeding taken up again) is kept. kRetry when
// the build failed for a reason that may pass (a full disk, a stop), after a
// line on stderr.
RoomOutcome buildRoom(EngineSession& session, const std::string& roomDirectory,
                      const std::string& scratch, int number) {
    const std::string request = roomDirectory + "/request.xml";
    XMLObject document;
    if (!isRegularFile(request) || !document.loadFromFile(request.c_str())) {
        printLine(stderr,
                  "roomtint: skipped " + roomDirectory + ": no readable request.xml" + "\n");
        return RoomOutcome::kSkipped;
    }
    const std::string name = document.getAttribute("name");
    const std::string photo = scratch + "/photo-" + std::to_string(number) + ".jpg";
    // The photo path goes into an attribute without escaping, so a scratch path holding a quote,
    // '<', '>' or '&' leaves every room skipped.
    if (name.empty() || !isPlainAttributeValue(photo)) {
        printLine(stderr,
                  "roomtint: skipped " + roomDirectory + ": its request names no room" + "\n");
        return RoomOutcome::kSkipped;
    }
    const std::string room = session.directories().data + "/" + name;
    // A room counts as there already when its curves.xml exists and each extra that the sample has
    // also exists in the room. A sample with history.jpg whose room lacks that file is built
    // again.
    const bool whole = isRegularFile(room + "/curves.xml") &&
                       std::all_of(std::begin(kRoomExtras), std::end(kRoomExtras),
                                   [&](const char* extra) {
                                       return !isRegularFile(roomDirectory + "/" + extra) ||
                                              isRegularFile(room + "/" + extra);
                                   });
    if (whole) {
        printLine(stderr, "roomtint: the sample room " + name + " is there already\n");
        return RoomOutcome::kBuilt;
    }
    if (!copyFileSafely(roomDirectory + "/photo.jpg", photo)) {
        // A full disk or an oversized file, as errno reports after the copy, may pass later, so
        // the seeding is retried; any other copy failure skips the room. copyFileSafely has
        // already printed why.
        return errno == ENOSPC || errno == EFBIG ? RoomOutcome::kRetry : RoomOutcome::kSkipped;
    }
    // The request sent is the sample's own, with its image attribute pointing at the scratch copy
    // of the photo.
    document.setAttribute("image", photo.c_str());
    for (const char* extra : kRoomExtras) {
        const std::string source = roomDirectory + "/" + extra;
        if (isRegularFile(source)) {
            session.creation().addFileToNextRoom(source.c_str(), extra);
        }
    }
    const std::string reply = session.run("crea create", document.toString(), kCreaChannel);
    std::remove(photo.c_str());
    const std::string reason = failureReason(reply);
    // A reply without a failure reason still fails when no curves.xml was made; that case counts
    // as a retry.
    if (!reason.empty() || !isRegularFile(room + "/curves.xml")) {
        printLine(stderr, "roomtint: the sample room " + name + " could not be built: " +
                              failureText(reason) + "\n");
        // Only a bad photo, a refused request or a refused name counts as lasting. Skipped rooms
        // do not by themselves keep the mark, so when no room needs a retry they are not tried on
        // a later start.
        const bool lasting = reason == "photo" || reason == "refused" || reason == "name";
        return lasting ? RoomOutcome::kSkipped : RoomOutcome::kRetry;
    }
    return RoomOutcome::kBuilt;
}

// Fills the root (the current directory, marked as being seeded) from `samples`.
bool seedRoot(const std::string& root, const std::string& samples) {
    printLine(stderr,
              "roomtint: first start: filling " + root + " with the samples of " + samples + "\n");
    if (isDirectory(samples + "/textures")) {
        const int copied = copyTree(samples + "/textures", root + "/textures");
        if (copied < 0) {
            return false;
        }
        printLine(stderr, "roomtint: copied the texture catalogue (" + std::to_string(copied) +
                              " files)" + "\n");
    }
    std::vector<std::string> rooms;
    if (isDirectory(samples + "/rooms")) {
        // Its result is not checked: an unreadable rooms directory leaves the list empty.
        sortedEntries(samples + "/rooms", rooms);
    }
    rooms.erase(std::remove_if(rooms.begin(), rooms.end(),
                               [&](const std::string& room) {
                                   return !isDirectory(samples + "/rooms/" + room);
                               }),
                rooms.end());
    // The start-up merges the catalogue's pack files, even without rooms.
    const ScratchDirectory scratch;
    if (scratch.path().empty()) {
        return false;
    }
    // Declared after scratch, so the session is destroyed before the scratch directory is removed.
    EngineSession session;
    if (!session.start(scratch.path())) {
        return false;
    }
    int built = 0;
    bool retry = false;
    for (std::size_t i = 0; i < rooms.size(); ++i) {
        printLine(stderr, "roomtint: building sample room " + std::to_string(i + 1) + " of " +
                              std::to_string(rooms.size()) + ": " + rooms[i] + "\n");
        const RoomOutcome outcome =
            buildRoom(session, samples + "/rooms/" + rooms[i], scratch.path(), static_cast<int>(i));
        built += outcome == RoomOutcome::kBuilt ? 1 : 0;
        retry = retry || outcome == RoomOutcome::kRetry;
    }
    printLine(stderr, "roomtint: " + std::to_string(built) + " sample room" +
                          (built == 1 ? "" : "s") + " ready in " + root + "\n");
    return !retry;
}

}  // namespace

std::string userRootDirectory() {
    const char* data = std::getenv("XDG_DATA_HOME");
    // XDG_DATA_HOME is used only when it is absolute; a relative or empty value falls back to the
    // home directory.
    if (data != nullptr && data[0] == '/') {
        return std::string(data) + "/roomtint";
    }
    std::string home;
    // HOME, when absolute, comes before the password entry of the effective user; the result is
    // empty when neither gives a home.
    if (const char* value = std::getenv("HOME"); value != nullptr && value[0] == '/') {
        home = value;
    } else if (const passwd* user = getpwuid(geteuid()); user != nullptr && user->pw_dir) {
        home = user->pw_dir;
    }
    while (home.size() > 1 && home.back() == '/') {
        home.pop_back();
    }
    return home.empty() ? std::string() : home + "/.local/share/roomtint";
}

std::vector<std::string> sampleDirectories() {
#ifdef ROOMTINT_SAMPLES_DIR
    const char* sourceTree = ROOMTINT_SAMPLES_DIR;
#else
    const char* sourceTree = nullptr;
#endif
    return installedDirectories({"../share/roomtint/samples", "../samples"}, sourceTree);
}

std::string findSamples(const std::vector<std::string>& candidates) {
    // The first candidate that is a directory wins, even if a later one would too. It is returned
    // in canonical form, or as given when canonical() fails; the result is empty when no candidate
    // is a directory.
    for (const std::string& candidate : candidates) {
        if (isDirectory(candidate)) {
            std::error_code error;
            const fs::path canonical = fs::canonical(candidate, error);
            return error ? candidate : canonical.string();
        }
    }
    return {};
}

bool seedIfEmpty(const std::string& samples) {
    std::error_code error;
    const std::string root = fs::current_path(error).string();
    if (error) {
        printLine(stderr, "roomtint: cannot read the current directory: " + error.message() + "\n");
        return false;
    }
    // The lock is held until return, so the check of the entries, the mark and the whole seeding
    // all happen under it.
    const DirectoryLock lock(".");
    if (!lock.locked()) {
        printLine(stderr, "roomtint: cannot lock " + root + ": " + std::strerror(errno) + "\n");
        return false;
    }
    std::vector<std::string> names;
    if (!sortedEntries(".", names)) {
        printLine(stderr, "roomtint: cannot read " + root + ": " + std::strerror(errno) + "\n");
        return false;
    }
    // Any entry with no mark means the root is in use, and it is left alone; an empty root, or one
    // holding the mark, is seeded.
    const bool resuming = std::find(names.begin(), names.end(), kSeedingMark) != names.end();
    if (!resuming && !names.empty()) {
        return true;
    }
    if (samples.empty()) {
        if (resuming) {
            // Without samples, a leftover mark is removed and the root is used as it is.
            unlink(kSeedingMark);
        }
        printLine(stderr, "roomtint: no sample set found: " + root + " starts empty" + "\n");
        return true;
    }
    // An empty mark file is written before anything is copied, so a stop during seeding leaves it
    // for the next start; when resuming, it is there already.
    if (!resuming && !writeFileSafely(kSeedingMark, "")) {
        return false;
    }
    if (!seedRoot(root, samples)) {
        printLine(stderr,
                  "roomtint: the samples were not all copied; the next start tries again\n");
        return false;
    }
    unlink(kSeedingMark);
    return true;
}
