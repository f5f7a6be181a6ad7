// The creation facade's project store: projects kept under the root
// directory, the current project's pictures and the copyright flag.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/FacadeGuard.h"
#include "common/Files.h"
#include "common/Message.h"
#include "common/PathName.h"
#include "common/Reply.h"
#include "common/XMLObject.h"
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

std::string orEmpty(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

}  // namespace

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
        if (!isPlainName(name)) {
            return false;
        }
        const std::string image = document.getAttribute("image");
        if (image.empty()) {
            return false;
        }
        copyImageInProject(image.c_str(), name.c_str());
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
        FileHolder file = openFile(std::string(rootDir) + "/" + kCopyrightFile, "rb");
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
        FileHolder file = openFile(std::string(rootDir) + "/" + kCopyrightFile, "wb");
        if (!file) {
            return false;
        }
        const unsigned char flag = 1;
        const bool written = std::fwrite(&flag, 1, 1, file.get()) == 1;
        return closeWritten(file) && written;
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
        std::string sourcePath = path;
        const std::size_t slash = path.rfind('/');
        if (slash != std::string::npos && path.compare(0, slash, kCurrentProjectDir) == 0 &&
            slash == std::strlen(kCurrentProjectDir)) {
            sourcePath = std::string(rootDir) + "/" + path;
        }
        if (sourcePath == destination) {
            return true;
        }
        FileHolder source = openFile(sourcePath, "rb");
        if (!source) {
            printLine(stdout, "SOURCE FILE NOT FOUND\n");
            return false;
        }
        return copyToFile(source.get(), sourcePath, destination);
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
                const std::string entry = "<crea name=\"" + name + "\" />";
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
