#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "common/Files.h"

// A file of a room written ahead of its turn, while the build does other
// work, under a hidden staged name beside its own; place() renames it over
// its own name when the build reaches it, so the files of a room still appear
// one after another in the build's order, each whole. A staged file that is
// never placed is removed with its holder (never a file it did not make).
//
// The content gets there in one of two ways:
//  - create() and finishWriting(): written through the stream given, the
//    writing to disk only started; place() flushes it to disk first, so that
//    the flushes of several files come together at their turn;
//  - written elsewhere to stagedPath() already flushed to disk (a file
//    replaced there, AtomicFile.h), then setWritten().
class StagedFile {
public:
    // A staged name in path's directory, unique within the process.
    explicit StagedFile(std::string path);
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Where the content goes, and the name it will take.
    const std::string& stagedPath() const { return staged; }
    const std::string& path() const { return target; }

    // Creates the staged file (exclusively, never through a link, with the
    // mode of a new file) and gives a stream to write it; none when it cannot
    // be made.
    std::FILE* create();
    // Flushes the stream of create() and starts writing the file to disk;
    // whether everything written reached the file.
    bool finishWriting();
    // Records whether the content was written to stagedPath() elsewhere.
    void setWritten(bool ok);
    bool isWritten() const { return written; }

    // Flushes the content to disk when create() wrote it, then renames it
    // over path(); false when it was not written, did not reach the disk or
    // the rename failed (the old file at path() stays). The caller flushes
    // the directory once its files are placed (DirectoryFlush below).
    bool place();

private:
    std::string target;
    std::string staged;
    FileHolder stream;
    bool written = false;
    bool placed = false;
    bool ours = false;  // a file this holder made is at stagedPath()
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
