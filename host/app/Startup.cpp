#include "host/app/Startup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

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
