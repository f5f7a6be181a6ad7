#pragma once

#include <string>

// The system's temporary directory as this run uses it: $TMPDIR when set and
// not empty, else "/tmp", as the environment gives it (a trailing separator is
// kept); while a TemporaryDirectoryClaim of this run holds a private
// directory, that directory instead.
std::string temporaryDirectory();

// A run's hold on the work directory TMP/roomtint under the temporary
// directory TMP, so that two runs of the same user never share their renders
// and pictures. Made before the start-up:
// - TMP/roomtint is made when missing (mode 0700); when it is a private
//   directory of ours (not a link, owned by us, writable by no one else), an
//   exclusive lock (flock) on it is taken for the whole run;
// - when another run holds that lock, a private directory TMP/roomtint-XXXXXX
//   is made (mkdtemp) and temporaryDirectory() names it while the claim
//   lives, so that the work directory, "getTmpDir" and the render replies all
//   lie inside it; it is removed with everything in it when the claim ends.
// One claim at a time per process.
class TemporaryDirectoryClaim {
public:
    TemporaryDirectoryClaim();
    ~TemporaryDirectoryClaim();
    TemporaryDirectoryClaim(const TemporaryDirectoryClaim&) = delete;
    TemporaryDirectoryClaim& operator=(const TemporaryDirectoryClaim&) = delete;

    // True while this run holds the lock on TMP/roomtint.
    bool holdsSharedDirectory() const { return lockFd >= 0; }
    // The private directory (empty when none was needed).
    const std::string& privateDirectory() const { return ownDirectory; }

private:
    int lockFd = -1;
    std::string ownDirectory;
};
