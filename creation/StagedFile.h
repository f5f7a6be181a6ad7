#pragma once

#include <string>
#include <vector>

// A file of a room written ahead of its turn: its content goes to a hidden
// name beside its own (written there as every file is, flushed and renamed
// into place), while the build does other work; place() then renames it over
// its own name when the build reaches it, so the files of a room still appear
// one after another in the build's order, each whole. A staged file that is
// never placed is removed with its holder.
class StagedFile {
public:
    // A staged name in path's directory, unique within the process.
    explicit StagedFile(std::string path);
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Where to write the content, and the name it will take.
    const std::string& stagedPath() const { return staged; }
    const std::string& path() const { return target; }
    // Records whether the content was written to stagedPath().
    void setWritten(bool ok) { written = ok; }
    bool isWritten() const { return written; }

    // Renames the written content over path(); false when it was not written
    // or the rename failed (the old file at path() stays). The caller flushes
    // the directory once its files are placed (DirectoryFlush below).
    bool place();

private:
    std::string target;
    std::string staged;
    bool written = false;
    bool placed = false;
};

// Flushes the directories of the files placed through note() when it goes,
// each once, so that their renames are on disk also when a build stops half
// way.
class DirectoryFlush {
public:
    DirectoryFlush() = default;
    ~DirectoryFlush();
    DirectoryFlush(const DirectoryFlush&) = delete;
    DirectoryFlush& operator=(const DirectoryFlush&) = delete;

    void note(const StagedFile& placed);

private:
    std::vector<std::string> directories;
};
