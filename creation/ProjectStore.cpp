// The creation facade's project store: projects kept under the root
// directory, the current project's pictures and the copyright flag.
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/AtomicFile.h"
#include "common/FacadeGuard.h"
#include "common/FileLock.h"
#include "common/FileSetPublication.h"
#include "common/Files.h"
#include "common/ImageCodec.h"
#include "common/Message.h"
#include "common/NameRule.h"
#include "common/PathName.h"
#include "common/Reply.h"
#include "common/XMLObject.h"
#include "common/XmlText.h"
#include "creation/ProjectFiles.h"
#include "creation/Request.h"

using namespace project_files;

// Only name is checked, so that it cannot leave dir. rootDir and dir are joined as given: for
// example, "/r", "projects" and "Kitchen" give "/r/projects/Kitchen.jpg".
std::string project_files::pictureCopyDestination(const char* rootDir, const char* dir,
                                                  const char* picturePath, const char* name) {
    if (rootDir == nullptr || picturePath == nullptr || name == nullptr || !isPlainName(name)) {
        return {};
    }
    return std::string(rootDir) + "/" + dir + "/" + name + ".jpg";
}

namespace {

// The most user.ini may hold: it is one byte.
constexpr std::uint64_t kCopyrightFileBytes = 4096;

std::string orEmpty(const char* text) {
    // With this, getCreaList writes open="" for a null open text instead of building a string from
    // a null pointer.
    return text != nullptr ? std::string(text) : std::string();
}

// Where the picture of a project is read: a path "current_project/<file>"
// lies under the root, any other path stands as it is.
std::string projectPictureSource(const char* rootDir, const std::string& path) {
    const std::size_t slash = path.rfind('/');
    // Only one level is matched: the last slash must close exactly "current_project". So
    // "current_project/sub/a.jpg" and "current_projects/a.jpg" stand as they are, while root "/r"
    // with "current_project/a.jpg" gives "/r/current_project/a.jpg".
    if (slash != std::string::npos && path.compare(0, slash, kCurrentProjectDir) == 0 &&
        slash == std::strlen(kCurrentProjectDir)) {
        return std::string(rootDir) + "/" + path;
    }
    return path;
}

}  // namespace

// The picture to copy into a project, opened (a link followed: it is the
// user's own), rewound and checked to be a JPEG picture; none, with
// "<operation> - Error - Not a JPEG picture: <path>\n" on stderr, when it
// opens but is not one.
FileHolder project_files::openJpegToCopy(const std::string& path, const char* operation) {
    // The size is capped at kMaxPictureFileBytes, and a link is followed rather than refused.
    FileHolder source = openForReading(path, kMaxPictureFileBytes, LinkRule::kFollow);
    if (!source) {
        return nullptr;
    }
    PictureSize size{};
    // readJpegSize consumes header bytes, so the rewind makes the copy start at byte 0. A failed
    // rewind is reported the same way as a non-JPEG file.
    if (!readJpegSize(source.get(), size) || std::fseek(source.get(), 0, SEEK_SET) != 0) {
        printLine(stderr, std::string(operation) + " - Error - Not a JPEG picture: " + path + "\n");
        return nullptr;
    }
    return source;
}

bool Request::save(const char* documentText) {
    // This reason is preset, so it remains when catchAtTheEdge catches a failure. refuse replaces
    // it with "refused", "name", "busy" or the reason derived from errno.
    lastSaveFailure = "failed";
    const auto refuse = [this](const char* reason, const std::string& why) {
        lastSaveFailure = reason;
        printLine(stderr, "Request::save - Error - " + why + "\n");
        return false;
    };
    return catchAtTheEdge(false, [&] {
        if (rootDir == nullptr || documentText == nullptr) {
            return refuse("refused", "No document");
        }
        XMLObject document;
        if (!document.loadFromBuffer(documentText)) {
            return refuse("refused", "Not an XML document");
        }
        const std::string name = document.getAttribute("name");
        const NameProblem problem = nameProblemOf(name);
        if (problem != NameProblem::kNone) {
            return refuse("name", std::string("Bad name: ") + describeNameProblem(problem));
        }
        const std::string image = document.getAttribute("image");
        if (image.empty()) {
            return refuse("refused", "No picture");
        }
        // The lock is per project name and waits up to three seconds. busy tells a lock held
        // elsewhere ("busy") from a lock that could not be made (a write reason).
        const std::string projects = std::string(rootDir) + "/" + kProjectsDir;
        bool busy = false;
        const std::optional<FileLock> lock =
            FileLock::acquire(projects, name, std::chrono::seconds(3), &busy);
        if (!lock) {
            return busy ? refuse("busy", "Another process is saving " + name)
                        : refuse(writeFailureReason(errno), "Cannot lock " + name);
        }
        // Under this lock, any .xml/.jpg set left half published by an interrupted save of the
        // same name is settled before this save stages its own files.
        settleFileSet(projects, name, {".xml", ".jpg"});

        const std::string projectBase = projects + "/" + name;
        FileSetPublication set(projects, name);
        std::vector<FileSetPublication::Member> members;
        // A picture that is there but cannot be kept (no regular file, no JPEG
        // picture) refuses the save; a missing one still lets the work be kept,
        // and the project's own copy stays as it is.
        const std::string source = projectPictureSource(rootDir, image);
        // The picture is already the project's copy when it matches by text, by resolved path or
        // as the same file on disk. Then nothing is staged for .jpg, and publishing leaves the
        // existing copy in place.
        if (image != projectBase + ".jpg" && source != projectBase + ".jpg" &&
            !sameFile(source, projectBase + ".jpg")) {
            if (!somethingAt(source)) {
                printLine(stdout, "SOURCE FILE NOT FOUND\n");
            } else {
                FileHolder picture = openJpegToCopy(source, "Request::copyImageInProject");
                if (!picture) {
                    return refuse("refused", "Cannot keep the picture " + image);
                }
                // errno is cleared first so that writeFailureReason sees only this copy's error.
                errno = 0;
                if (!copyToFile(picture.get(), source, set.stagedPath(".jpg"))) {
                    const int error = errno;
                    return refuse(writeFailureReason(error), "Cannot write the picture of " + name);
                }
                members.emplace_back(".jpg", true);
            }
        }
        // The saved document names its picture by the project's full path, and it drops name
        // because the file name already carries it.
        document.setAttribute("image", (projectBase + ".jpg").c_str());
        document.removeAttribute("name");
        errno = 0;
        // The document is written to the staged path; the project's visible files change only when
        // set.publish succeeds.
        if (!document.saveToFile(set.stagedPath(".xml").c_str())) {
            const int error = errno;
            return refuse(writeFailureReason(error), "Cannot write the project " + name);
        }
        members.emplace_back(".xml", true);
        // .jpg is in members only when a new picture was copied, so publishing never touches a
        // copy that was kept as it is.
        if (!set.publish(members)) {
            const int error = errno;
            return refuse(writeFailureReason(error), "Cannot publish the project " + name);
        }
        return true;
    });
}

void Request::renameCrb() {
    catchAtTheEdge([&] {
        if (rootDir == nullptr) {
            return;
        }
        const std::string dir = std::string(rootDir) + "/" + kProjectsDir;
        std::vector<std::string> names;
        listBaseNames(dir, "crb", names);
        for (const std::string& name : names) {
            // An existing <name>.xml is not replaced, so that .crb stays in place. The answer of
            // each move is ignored.
            moveWithoutReplacing(dir + "/" + name + ".crb", dir + "/" + name + ".xml");
        }
    });
}

bool Request::clearCurrentProject() {
    return catchAtTheEdge(false, [&] {
        if (rootDir == nullptr) {
            return false;
        }
        const std::string dir = std::string(rootDir) + "/" + kCurrentProjectDir;
        std::vector<std::string> names;
        // Every .jpg in the current project directory is deleted, thumb.jpg included. A failed
        // delete still leads to true.
        listBaseNames(dir, "jpg", names);
        for (const std::string& name : names) {
            // A file named just ".jpg" has an empty base name and is skipped.
            if (!name.empty()) {
                deleteFile(dir + "/" + name + ".jpg");
            }
        }
        return true;
    });
}

bool Request::deleteProject(const char* name) {
    return catchAtTheEdge(false, [&] {
        if (rootDir == nullptr) {
            return false;
        }
        if (name == nullptr || !isPlainName(name)) {
            printLine(stderr, "Request::deleteProject - Error - Bad project name\n");
            return false;
        }
        // Under the project's lock: a save by another process ends first.
        const std::string projects = std::string(rootDir) + "/" + kProjectsDir;
        // If the lock is not had within three seconds, the files are deleted anyway, with no
        // settling.
        const std::optional<FileLock> lock =
            FileLock::acquire(projects, name, std::chrono::seconds(3));
        if (lock) {
            settleFileSet(projects, name, {".xml", ".jpg"});
        }
        const std::string base = projects + "/" + name;
        // Missing files still lead to true.
        deleteFile(base + ".xml");
        deleteFile(base + ".jpg");
        return true;
    });
}

bool Request::getCopyrightAccepted() {
    return catchAtTheEdge(false, [&] {
        if (rootDir == nullptr) {
            return false;
        }
        FileHolder file =
            openForReading(std::string(rootDir) + "/" + kCopyrightFile, kCopyrightFileBytes);
        if (!file) {
            return false;
        }
        unsigned char flag = 0;
        // Only a first byte of exactly 1 counts. A missing file, an empty file or any other byte
        // answers false.
        return std::fread(&flag, 1, 1, file.get()) == 1 && flag == 1;
    });
}

bool Request::setCopyrightAccepted() {
    return catchAtTheEdge(false, [&] {
        if (rootDir == nullptr) {
            return false;
        }
        // The single byte 0x01 written here is what getCopyrightAccepted looks for.
        return replaceFile(std::string(rootDir) + "/" + kCopyrightFile,
                           std::string_view("\x01", 1));
    });
}

bool Request::copyImageInProject(const char* picturePath, const char* name) {
    return catchAtTheEdge(false, [&] {
        const std::string destination =
            pictureCopyDestination(rootDir, kProjectsDir, picturePath, name);
        // This covers a missing root, picture or name and a name that is not plain.
        if (destination.empty()) {
            return false;
        }
        const std::string path = picturePath;
        // A picture already at the destination, by text or on disk, counts as copied, and its
        // bytes are not checked.
        if (path == destination) {
            return true;
        }
        const std::string sourcePath = projectPictureSource(rootDir, path);
        // The same file spelt otherwise is left as it is, whatever it holds.
        if (sourcePath == destination || sameFile(sourcePath, destination)) {
            return true;
        }
        if (!somethingAt(sourcePath)) {
            printLine(stdout, "SOURCE FILE NOT FOUND\n");
            return false;
        }
        FileHolder source = openJpegToCopy(sourcePath, "Request::copyImageInProject");
        // Unlike save, this copies straight to the destination, with no lock and no staged
        // publication.
        return source && copyToFile(source.get(), sourcePath, destination);
    });
}

void Request::getCreaList(const char* open, char* reply, std::size_t replySize) {
    // A failure answers the empty text.
    if (!catchAtTheEdge(false, [&] {
            const std::string head = "<creaList open=\"" + orEmpty(open) + "\" >";
            const std::string tail = "</creaList>";
            // Whole names ("Plan v1.2"), without the program's own entries,
            // after finishing saves that a kill interrupted (each under its
            // lock), so that a listed project opens with its own picture.
            std::vector<std::string> names;
            if (rootDir != nullptr) {
                const std::string projects = std::string(rootDir) + "/" + kProjectsDir;
                // Interrupted sets are settled only when their lock is free at once (zero wait); a
                // locked name is skipped, since a save may be running.
                for (const std::string& name : interruptedFileSets(projects)) {
                    if (const auto lock =
                            FileLock::acquire(projects, name, std::chrono::milliseconds(0))) {
                        settleFileSet(projects, name, {".xml", ".jpg"});
                    }
                }
                names = listSavedNames(projects, ".xml");
            }
            std::string text = head;
            for (const std::string& name : names) {
                const std::string entry = "<crea name=\"" + escapeXmlText(name) + "\" />";
                // Entries stop at the first one that does not fit with the tail and a terminator,
                // so a small reply is a shorter but well-formed list. For example, with a
                // replySize of 60, a head of 20, an entry of 30 and a tail of 11, 61 >= 60 and the
                // entry is left out.
                if (text.size() + entry.size() + tail.size() >= replySize) {
                    break;
                }
                text += entry;
            }
            text += tail;
            writeReplyOrEmpty(reply, replySize, text);
            return true;
        })) {
        // An exception inside the block leaves the empty text as the reply.
        writeReply(reply, replySize, "");
    }
}
