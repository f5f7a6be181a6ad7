#include "host/app/Startup.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/FileLock.h"
#include "common/Message.h"
#include "creation/Request.h"
#include "host/app/TempDirectory.h"
#include "simulation/Simu.h"

namespace {

// Passed to the creation engine's set-up: mask image and picture file endings.
constexpr const char* kMaskExtension = "png";
constexpr const char* kPictureExtension = "jpg";

void printStartupError(const std::string& what) {
    const std::string line = "Startup - Error - " + what + "\n";
    std::fputs(line.c_str(), stderr);
}

std::string currentDirectory() {
    std::vector<char> buffer(4096);
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE || buffer.size() > (1u << 20)) {
            return {};
        }
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

std::string withoutTrailingSeparators(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// A directory that only the current user can change: a real directory (not a
// symbolic link), owned by the effective user, not writable by group or others.
bool isPrivateDirectory(const std::string& path) {
    struct stat status;
    if (lstat(path.c_str(), &status) != 0) {
        return false;
    }
    return S_ISDIR(status.st_mode) && status.st_uid == geteuid() &&
           (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Creates path unless it exists; prints a line when it cannot be made.
void makeDirectory(const std::string& path) {
    if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
        printStartupError("cannot create " + path + ": " + std::strerror(errno));
    }
}

// What an interrupted run may leave: rooms and files being built, and
// temporary files of a replacement.
constexpr std::string_view kStagedPrefix = ".roomtint-staged-";
constexpr std::string_view kTemporaryPrefix = ".roomtint-";
constexpr std::string_view kTemporarySuffix = ".tmp";
// The directories of a root where they are looked for, and how deep.
struct SweptDirectory {
    const char* name;
    int depth;
};
constexpr SweptDirectory kSwept[] = {{".", 0},           {"data", 3},     {"simulations", 2},
                                     {"projects", 2},    {"current_project", 2},
                                     {"textures", 1}};

bool isLeftover(std::string_view name, bool directory) {
    if (name.starts_with(kStagedPrefix)) {
        return true;
    }
    return !directory && name.starts_with(kTemporaryPrefix) && name.ends_with(kTemporarySuffix) &&
           name.size() > kTemporaryPrefix.size() + kTemporarySuffix.size();
}

// Removes the leftovers in directory and, depth levels down, in its real
// sub-directories (links are not followed); the number removed.
int sweepDirectory(const std::filesystem::path& directory, int depth) {
    namespace fs = std::filesystem;
    int removed = 0;
    std::error_code error;
    std::vector<fs::path> subdirectories;
    for (fs::directory_iterator it(directory, error), end; !error && it != end;
         it.increment(error)) {
        std::error_code ignored;
        const fs::file_status status = it->symlink_status(ignored);
        const std::string name = it->path().filename().string();
        const bool isDirectory = fs::is_directory(status);
        if (isLeftover(name, isDirectory)) {
            removed += fs::remove_all(it->path(), ignored) > 0 ? 1 : 0;
        } else if (isDirectory && depth > 0 && !name.starts_with(kTemporaryPrefix)) {
            subdirectories.push_back(it->path());
        }
    }
    for (const fs::path& subdirectory : subdirectories) {
        removed += sweepDirectory(subdirectory, depth - 1);
    }
    return removed;
}

// Every process working on a root holds a shared lock on one file of it for
// its whole life; one that can take it exclusively works there alone, and
// only then removes what interrupted runs left (a file being written by
// another process is never touched). Once per process and root: the lock
// stays until the process ends.
void sweepWhenAlone(const std::string& root) {
    static std::mutex mutex;
    static std::set<std::string> roots;
    const std::lock_guard<std::mutex> guard(mutex);
    if (!roots.insert(root).second) {
        return;
    }
    const std::string path = FileLock::lockPath(root, "roomtint-root");
    ::mkdir(path.substr(0, path.rfind('/')).c_str(), 0777);
    const int held = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (held < 0) {
        return;  // a read-only root: nothing to sweep there either
    }
    if (::flock(held, LOCK_EX | LOCK_NB) == 0) {
        int removed = 0;
        for (const SweptDirectory& swept : kSwept) {
            removed += sweepDirectory(root + "/" + swept.name, swept.depth);
        }
        if (removed > 0) {
            printLine(stderr, "roomtint: removed " + std::to_string(removed) +
                                  " unfinished file(s) left by an interrupted run\n");
        }
    }
    while (::flock(held, LOCK_SH) != 0 && errno == EINTR) {
    }
}

}  // namespace

std::string makeWorkDirectory(const std::string& temporary) {
    std::string work = temporary + "/roomtint";
    mkdir(work.c_str(), 0700);  // an existing one is checked below
    if (!isPrivateDirectory(work)) {
        std::string pattern = temporary + "/roomtint-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            printStartupError("cannot create a private work directory in " + temporary + ": " +
                              std::strerror(errno));
            return {};
        }
        work = pattern;
    }
    mkdir((work + "/xml").c_str(), 0700);  // failures (an existing one) are ignored
    return work;
}

bool startUp(Simu& simu, Request& request, Directories& directories,
             const std::function<bool()>& loadPage, const std::string& givenWork) {
    const std::string root = currentDirectory();
    if (root.empty()) {
        printStartupError(std::string("cannot read the current directory: ") +
                          std::strerror(errno));
        return false;
    }
    if (loadPage && !loadPage()) {
        return false;
    }
    const std::string work =
        givenWork.empty() ? makeWorkDirectory(withoutTrailingSeparators(temporaryDirectory()))
                          : withoutTrailingSeparators(givenWork);
    if (work.empty()) {
        return false;
    }
    directories.root = root;
    directories.simulations = root + "/simulations";
    directories.data = root + "/data";
    directories.textures = root + "/textures";
    directories.work = work;
    for (const char* name : {"simulations", "data", "textures", "projects", "current_project"}) {
        makeDirectory(root + "/" + name);
    }
    sweepWhenAlone(root);

    simu.init(directories.simulations.c_str(), directories.data.c_str(),
              directories.textures.c_str(), directories.work.c_str());
    // The creation engine keeps pointers to the two directory texts, so
    // `directories` stays unchanged while the request is in use.
    request.init(directories.root.c_str(), directories.data.c_str(), kMaskExtension,
                 kPictureExtension);
    request.renameCrb();
    // The texture catalogue takes in newly delivered texture packs.
    simu.createTextureXML();
    return true;
}

std::string programDirectory() {
    std::string path(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) {
        return {};
    }
    path.resize(static_cast<std::size_t>(length));
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::vector<std::string> installedDirectories(std::initializer_list<const char*> fromProgram,
                                              const char* sourceTree) {
    std::vector<std::string> directories;
    const std::string program = programDirectory();
    if (!program.empty()) {
        for (const char* path : fromProgram) {
            directories.push_back(program + "/" + path);
        }
    }
    if (sourceTree != nullptr) {
        directories.push_back(sourceTree);
    }
    return directories;
}
