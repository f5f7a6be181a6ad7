#include "creation/StagedFile.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <utility>

#include "common/AtomicFile.h"

StagedFile::StagedFile(std::string path) : target(std::move(path)) {
    static std::atomic<unsigned> counter{0};
    const std::size_t slash = target.rfind('/');
    const std::string directory = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    staged = directory + ".roomtint-staged-" + std::to_string(::getpid()) + "-" +
             std::to_string(counter.fetch_add(1)) + "-" + name;
}

StagedFile::~StagedFile() {
    if (!placed) {
        ::unlink(staged.c_str());  // nothing there when the write failed early
    }
}

bool StagedFile::place() {
    if (!written || std::rename(staged.c_str(), target.c_str()) != 0) {
        return false;
    }
    placed = true;
    return true;
}

DirectoryFlush::~DirectoryFlush() {
    for (const std::string& directory : directories) {
        syncDirectory(directory);
    }
}

void DirectoryFlush::note(const StagedFile& placed) {
    const std::string& path = placed.path();
    const std::size_t slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash);
    if (std::find(directories.begin(), directories.end(), directory) == directories.end()) {
        directories.push_back(directory);
    }
}
