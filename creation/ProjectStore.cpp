// The creation facade's project store: projects kept under the root
// directory, the current project's pictures and the copyright flag.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/AtomicFile.h"
#include "common/FacadeGuard.h"
#include "common/Files.h"
#include "common/ImageCodec.h"
#include "common/Message.h"
#include "common/PathName.h"
#include "common/Reply.h"
#include "common/XMLObject.h"
#include "common/XmlText.h"
#include "creation/ProjectFiles.h"
#include "creation/Request.h"

using namespace project_files;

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
    return text != nullptr ? std::string(text) : std::string();
}

// Where the picture of a project is read: a path "current_project/<file>"
// lies under the root, any other path stands as it is.
std::string projectPictureSource(const char* rootDir, const std::string& path) {
    const std::size_t slash = path.rfind('/');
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
    FileHolder source = openForReading(path, kMaxPictureFileBytes, LinkRule::kFollow);
    if (!source) {
        return nullptr;
    }
    PictureSize size{};
    if (!readJpegSize(source.get(), size) || std::fseek(source.get(), 0, SEEK_SET) != 0) {
        printLine(stderr, std::string(operation) + " - Error - Not a JPEG picture: " + path + "\n");
        return nullptr;
    }
    return source;
}

bool Request::save(const char* documentText) {
    return catchAtTheEdge(false, [&] {
        if (rootDir == nullptr || documentText == nullptr) {
            return false;
        }
        XMLObject document;
        if (!document.loadFromBuffer(documentText)) {
            return false;
        }
        const std::string name = document.getAttribute("name");
        if (!isNewName(name)) {
            return false;
        }
        const std::string image = document.getAttribute("image");
        if (image.empty()) {
            return false;
        }
        // A picture that is there but cannot be kept (no regular file, no JPEG
        // picture) refuses the save; a missing one still lets the work be kept.
        if (!copyImageInProject(image.c_str(), name.c_str()) &&
            somethingAt(projectPictureSource(rootDir, image))) {
            return false;
        }
        const std::string projectBase = std::string(rootDir) + "/" + kProjectsDir + "/" + name;
        document.setAttribute("image", (projectBase + ".jpg").c_str());
        document.removeAttribute("name");
        return document.saveToFile((projectBase + ".xml").c_str());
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
        listBaseNames(dir, "jpg", names);
        for (const std::string& name : names) {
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
        const std::string base = std::string(rootDir) + "/" + kProjectsDir + "/" + name;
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
        return std::fread(&flag, 1, 1, file.get()) == 1 && flag == 1;
    });
}

bool Request::setCopyrightAccepted() {
    return catchAtTheEdge(false, [&] {
        if (rootDir == nullptr) {
            return false;
        }
        return replaceFile(std::string(rootDir) + "/" + kCopyrightFile,
                           std::string_view("\x01", 1));
    });
}

bool Request::copyImageInProject(const char* picturePath, const char* name) {
    return catchAtTheEdge(false, [&] {
        const std::string destination =
            pictureCopyDestination(rootDir, kProjectsDir, picturePath, name);
        if (destination.empty()) {
            return false;
        }
        const std::string path = picturePath;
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
        return source && copyToFile(source.get(), sourcePath, destination);
    });
}

void Request::getCreaList(const char* open, char* reply, std::size_t replySize) {
    // A failure answers the empty text.
    if (!catchAtTheEdge(false, [&] {
            const std::string head = "<creaList open=\"" + orEmpty(open) + "\" >";
            const std::string tail = "</creaList>";
            std::vector<std::string> names;
            if (rootDir != nullptr) {
                listBaseNames(std::string(rootDir) + "/" + kProjectsDir, "xml", names);
            }
            std::string text = head;
            for (const std::string& name : names) {
                const std::string entry = "<crea name=\"" + escapeXmlText(name) + "\" />";
                if (text.size() + entry.size() + tail.size() >= replySize) {
                    break;
                }
                text += entry;
            }
            text += tail;
            writeReplyOrEmpty(reply, replySize, text);
            return true;
        })) {
        writeReply(reply, replySize, "");
    }
}
