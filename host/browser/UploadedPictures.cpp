/*
 * Deletes stale uploaded pictures from the work directory. It first collects the work entries
 * whose names have the picture form. It then reads every entry of the root's projects and
 * current_project folders into one text. Each picture that is old enough and whose name occurs
 * nowhere in that text is removed.
 */
#include "host/browser/UploadedPictures.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <ctime>
#include <string_view>
#include <vector>

#include "common/Files.h"
#include "host/browser/BridgeGuard.h"

namespace {

// Project files larger than this are not read (none comes near).
constexpr std::size_t kLargestProjectFile = 16 << 20;

// The content of a regular file (not through a link, never waiting on a FIFO).
std::string readSmallFile(const std::string& path) {
    std::string content;
    // A file that cannot be read adds nothing, as if it named no picture.
    if (!readRegularFile(path, kLargestProjectFile, false, content)) {
        content.clear();
    }
    return content;
}

}  // namespace

bool isUploadedPictureName(const std::string& name) {
    constexpr std::string_view kStart = "picture-";
    constexpr std::string_view kEnd = ".jpg";
    // The name must be exactly 18 characters: the 8 of picture-, 6 in the middle and the 4 of
    // .jpg.
    if (name.size() != kStart.size() + 6 + kEnd.size() || name.rfind(kStart, 0) != 0 ||
        name.compare(name.size() - kEnd.size(), kEnd.size(), kEnd) != 0) {
        return false;
    }
    for (std::size_t i = kStart.size(); i < kStart.size() + 6; ++i) {
        // The cast keeps bytes above 127 from reaching isalnum as negative values.
        if (!std::isalnum(static_cast<unsigned char>(name[i]))) {
            return false;
        }
    }
    return true;
}

int removeUploadedPictures(const Directories& directories, std::chrono::seconds age) {
    std::vector<std::string> pictures;
    for (const std::string& name : listDirectory(directories.work)) {
        if (isUploadedPictureName(name)) {
            pictures.push_back(name);
        }
    }
    if (pictures.empty()) {
        return 0;
    }
    // What the projects say, searched for each picture's name.
    std::string projects;
    for (const char* folder : {"/projects", "/current_project"}) {
        const std::string directory = directories.root + folder;
        for (const std::string& name : listDirectory(directory)) {
            projects += readSmallFile(directory + "/" + name);
            // The newline between files keeps the end of one and the start of the next from
            // forming a picture name.
            projects += '\n';
        }
    }
    const std::time_t now = std::time(nullptr);
    int removed = 0;
    for (const std::string& name : pictures) {
        const std::string path = directories.work + "/" + name;
        struct stat status;
        // lstat does not follow links. A picture changed less than age seconds ago is kept: with
        // age 3600, one changed 600 seconds ago stays. With age zero, only a change time in the
        // future keeps it.
        if (lstat(path.c_str(), &status) != 0 || S_ISDIR(status.st_mode) ||
            now - status.st_mtime < age.count() || projects.find(name) != std::string::npos) {
            continue;
        }
        // A failed unlink is neither counted nor reported.
        if (unlink(path.c_str()) == 0) {
            ++removed;
        }
    }
    return removed;
}
