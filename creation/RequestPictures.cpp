// The creation facade's pictures: thumbnails of the current project and
// pictures imported into it.
#include <cstdio>
#include <memory>
#include <string>

#include "common/FacadeGuard.h"
#include "common/Files.h"
#include "common/Image.h"
#include "common/ImageCodec.h"
#include "common/Message.h"
#include "common/NumberText.h"
#include "common/PathName.h"
#include "common/Reply.h"
#include "common/Rounding.h"
#include "common/XMLObject.h"
#include "creation/DirectProxy.h"
#include "creation/ProjectFiles.h"
#include "creation/Request.h"

using namespace project_files;

namespace {

constexpr unsigned kImportLimit = 2880;
constexpr int kThumbQuality = 100;
constexpr char kThumbFailed[] = "<thumb created=\"false\" />";
constexpr char kThumbCreated[] = "<thumb created=\"true\" />";

}  // namespace

bool Request::createThumb(const char* requestText, int width, int height, char* reply,
                          std::size_t replySize) {
    return catchAtTheEdge(false, [&] {
        writeReplyOrEmpty(reply, replySize, kThumbFailed);
        XMLObject request;
        if (requestText == nullptr || !request.loadFromBuffer(requestText)) {
            return false;
        }
        const std::string picture = request.getAttribute("name");
        const std::string rotation = request.getAttribute("rotate");
        if (picture.empty() || rotation.empty()) {
            return false;
        }
        if (createThumb(picture.c_str(), readLeadingInt(rotation), width, height)) {
            writeReplyOrEmpty(reply, replySize, kThumbCreated);
        }
        return true;
    });
}

bool Request::createThumb(const char* picturePath, int rotation, int width, int height) {
    return catchAtTheEdge(false, [&] {
        if (rootDir == nullptr || picturePath == nullptr || width < 1 || height < 1) {
            return false;
        }
        if (width > kMaxThumbSide || height > kMaxThumbSide) {
            printLine(stdout, "Request::requestCreateThumb : Error - thumbnail larger than " +
                                  std::to_string(kMaxThumbSide) + " x " +
                                  std::to_string(kMaxThumbSide) + "\n");
            return false;
        }
        const std::string destination =
            std::string(rootDir) + "/" + kCurrentProjectDir + "/" + kThumbnail;
        FileHolder source = openFile(picturePath, "rb");
        if (!source) {
            printLine(stdout, "Request::requestCreateThumb : Error - can't open file to read\n");
            return false;
        }
        FileHolder target = openFile(destination, "wb");
        if (!target) {
            printLine(stdout, "Request::requestCreateThumb : Error - can't open file to write\n");
            return false;
        }
        std::unique_ptr<Image> picture = readJpeg(source.get());
        if (!picture) {
            printLine(stdout, "Request::requestCreateThumb : Error - can't read jpeg file\n");
            return false;
        }
        if (picture->getWidth() == 0 || picture->getHeight() == 0) {
            printLine(stdout, "Request::requestCreateThumb : Error - invalid file size (" +
                                  std::to_string(picture->getWidth()) + " / " +
                                  std::to_string(picture->getHeight()) + ")\n");
            return false;
        }
        picture->rotate(rotation);
        const float scaleX = static_cast<float>(width) / static_cast<float>(picture->getWidth());
        const float scaleY = static_cast<float>(height) / static_cast<float>(picture->getHeight());
        const float s = scaleX < scaleY ? scaleX : scaleY;
        long long newWidth = roundWideSizeHalfUp(static_cast<double>(picture->getWidth()) * s);
        long long newHeight = roundWideSizeHalfUp(static_cast<double>(picture->getHeight()) * s);
        if (newWidth > width) {
            newWidth = width;
        }
        if (newHeight > height) {
            newHeight = height;
        }
        picture->scale(static_cast<unsigned>(newWidth), static_cast<unsigned>(newHeight));
        const bool encoded = writeJpeg(*picture, target.get(), kThumbQuality) > 0;
        const bool closed = closeWritten(target);
        if (!encoded || !closed) {
            printLine(stdout, "Request::requestCreateThumb : Error - can't save jpeg file\n");
            return false;
        }
        return true;
    });
}

bool Request::copyPicture(const char* picturePath) {
    return catchAtTheEdge(false, [&] {
        if (rootDir == nullptr || picturePath == nullptr) {
            return false;
        }
        const std::string path = picturePath;
        const std::size_t slash = path.rfind('/');
        std::string fileName = slash == std::string::npos ? path : path.substr(slash + 1);
        useForwardSlashes(fileName);
        if (!staysInside(fileName)) {
            printLine(stdout, "Request::copyPicture - Error - Bad file name\n");
            return false;
        }
        std::string destination = std::string(rootDir) + "/" + kCurrentProjectDir + "/" + fileName;
        useForwardSlashes(destination);
        if (path == destination) {
            return true;
        }
        if (!builder) {
            return false;
        }
        return builder->limitPictureSize(path.c_str(), destination.c_str(), kImportLimit,
                                         kImportLimit);
    });
}

bool Request::copyImageInCurrentProject(const char* picturePath, const char* name) {
    return catchAtTheEdge(false, [&] {
        const std::string destination =
            pictureCopyDestination(rootDir, kCurrentProjectDir, picturePath, name);
        if (destination.empty()) {
            return false;
        }
        const std::string path = picturePath;
        if (path == destination) {
            return true;
        }
        FileHolder source = openFile(path, "rb");
        if (!source) {
            return false;
        }
        return copyToFile(source.get(), path, destination);
    });
}
