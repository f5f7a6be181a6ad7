#include "common/FileSetPublication.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "common/AtomicFile.h"
#include "common/Files.h"

namespace {

constexpr std::string_view kHousekeepingPrefix = ".roomtint-";
constexpr std::string_view kStagedPrefix = ".roomtint-saving-";
constexpr std::string_view kJournalPrefix = ".roomtint-publish-";
// A journal lists a few suffixes; anything larger is no journal of ours.
constexpr std::uint64_t kMaxJournalBytes = 4096;

std::string stagedPathOf(const std::string& directory, const std::string& name,
                         std::string_view suffix) {
    return directory + "/" + std::string(kStagedPrefix) + name + std::string(suffix);
}

std::string journalPathOf(const std::string& directory, const std::string& name) {
    return directory + "/" + std::string(kJournalPrefix) + name;
}

// Removes path when something is there; false (errno set) when that fails.
bool removeIfThere(const std::string& path) {
    if (std::remove(path.c_str()) == 0 || errno == ENOENT) {
        return true;
    }
    return false;
}

// Carries out the journal text: each "+SUFFIX" line renames the staged file
// over the name (a staged file already gone was renamed before), each
// "-SUFFIX" line removes the name; then the directory is flushed. Only the
// suffixes of the set count: a journal planted by someone else names no
// other file.
bool carryOut(const std::string& directory, const std::string& name, std::string_view journal,
              const std::vector<std::string>& suffixes) {
    std::size_t at = 0;
    while (at < journal.size()) {
        std::size_t end = journal.find('\n', at);
        if (end == std::string_view::npos) {
            end = journal.size();
        }
        const std::string_view line = journal.substr(at, end - at);
        at = end + 1;
        if (line.size() < 2) {
            continue;
        }
        const std::string suffix(line.substr(1));
        if (std::find(suffixes.begin(), suffixes.end(), suffix) == suffixes.end()) {
            continue;
        }
        const std::string target = directory + "/" + name + suffix;
        if (line[0] == '+') {
            const std::string staged = stagedPathOf(directory, name, suffix);
            if (std::rename(staged.c_str(), target.c_str()) != 0 && errno != ENOENT) {
                return false;
            }
        } else if (line[0] == '-' && !removeIfThere(target)) {
            return false;
        }
    }
    return syncDirectory(directory);
}

}  // namespace

FileSetPublication::FileSetPublication(std::string directory, std::string name)
    : directory(std::move(directory)), name(std::move(name)) {}

FileSetPublication::~FileSetPublication() {
    // The error that made the caller give up stays for it to read.
    const int error = errno;
    if (!published) {
        for (const std::string& path : staged) {
            std::remove(path.c_str());
        }
    }
    errno = error;
}

std::string FileSetPublication::stagedPath(std::string_view suffix) {
    std::string path = stagedPathOf(directory, name, suffix);
    staged.push_back(path);
    return path;
}

bool FileSetPublication::publish(const std::vector<Member>& members) {
    std::string journal;
    std::vector<std::string> suffixes;
    for (const auto& [suffix, present] : members) {
        suffixes.push_back(suffix);
        journal += present ? '+' : '-';
        journal += suffix;
        journal += '\n';
    }
    // A directory at a member's name would stop the rename halfway: refused
    // before anything changes.
    for (const auto& [suffix, present] : members) {
        std::error_code ec;
        if (std::filesystem::is_directory(
                std::filesystem::symlink_status(directory + "/" + name + suffix, ec))) {
            errno = EISDIR;
            return false;
        }
    }
    const std::string journalPath = journalPathOf(directory, name);
    if (!replaceFile(journalPath, journal)) {
        return false;
    }
    published = true;
    // From here on the new set stands: a step that fails now is done again by
    // the next settle, which readers go through. Once the set is whole, the
    // journal has nothing left to do.
    if (!carryOut(directory, name, journal, suffixes)) {
        return false;
    }
    return removeIfThere(journalPath);
}

bool settleFileSet(const std::string& directory, const std::string& name,
                   const std::vector<std::string>& suffixes) {
    const std::string journalPath = journalPathOf(directory, name);
    std::string journal;
    if (readWholeFile(journalPath, journal, kMaxJournalBytes)) {
        if (!carryOut(directory, name, journal, suffixes) || !removeIfThere(journalPath)) {
            return false;
        }
    }
    bool removed = true;
    for (const std::string& suffix : suffixes) {
        removed = removeIfThere(stagedPathOf(directory, name, suffix)) && removed;
    }
    return removed;
}

std::vector<std::string> interruptedFileSets(const std::string& directory) {
    std::vector<std::string> names;
    for (const std::string& entry : listDirectory(directory)) {
        if (entry.size() > kJournalPrefix.size() && entry.compare(0, kJournalPrefix.size(), kJournalPrefix) == 0) {
            names.push_back(entry.substr(kJournalPrefix.size()));
        }
    }
    return names;
}

bool isHousekeepingEntry(std::string_view entryName) {
    return entryName.substr(0, kHousekeepingPrefix.size()) == kHousekeepingPrefix;
}

std::vector<std::string> listSavedNames(const std::string& directory, std::string_view suffix) {
    std::vector<std::string> names;
    for (std::string& entry : listDirectory(directory)) {
        if (isHousekeepingEntry(entry) || entry.size() <= suffix.size() ||
            entry.compare(entry.size() - suffix.size(), suffix.size(), suffix) != 0) {
            continue;
        }
        entry.resize(entry.size() - suffix.size());
        names.push_back(std::move(entry));
    }
    std::sort(names.begin(), names.end());
    return names;
}

const char* writeFailureReason(int errorNumber) {
    switch (errorNumber) {
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return "disk-full";
        case EROFS:
        case EACCES:
        case EPERM:
            return "read-only";
        default:
            return "failed";
    }
}
