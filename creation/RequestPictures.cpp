// The creation facade's pictures: thumbnails of the current project and
// pictures imported into it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "common/AtomicFile.h"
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

// The most pixels on either side that copyPicture asks limitPictureSize for when it brings a
// picture into the project.
constexpr unsigned kImportLimit = 2880;
constexpr int kThumbQuality = 100;
// Written into the reply first, so any early return leaves the failure text there; only a
// thumbnail actually made replaces it with kThumbCreated.
constexpr char kThumbFailed[] = "<thumb created=\"false\" />";
constexpr char kThumbCreated[] = "<thumb created=\"true\" />";

// The size of a thumbnail of a picture of size turned (as it is shown) that
// fits width x height with its aspect: the scale in single precision, the
// sides rounded half up and kept within the box.
PictureSize fittedThumbSize(PictureSize turned, int width, int height) {
    // Example: turned 4000 x 3000 into a 200 x 200 box gives scaleX 0.05 and scaleY about 0.0667,
    // so s is 0.05 and the result is 200 x 150.
    const float scaleX = static_cast<float>(width) / static_cast<float>(turned.width);
    const float scaleY = static_cast<float>(height) / static_cast<float>(turned.height);
    const float s = scaleX < scaleY ? scaleX : scaleY;
    long long newWidth = roundWideSizeHalfUp(static_cast<double>(turned.width) * s);
    long long newHeight = roundWideSizeHalfUp(static_cast<double>(turned.height) * s);
    // A single-precision s times a side can land a hair above the box, and half-up rounding then
    // adds a pixel; these clamps keep both sides within width x height.
    if (newWidth > width) {
        newWidth = width;
    }
    if (newHeight > height) {
        newHeight = height;
    }
    return {static_cast<unsigned>(newWidth), static_cast<unsigned>(newHeight)};
}

// Takes from the picture made at destination every permission that the
// original at source lacks (the new file has 0666 less the umask).
void keepNoWiderMode(const std::string& source, const std::string& destination) {
    struct stat original {};
    // If the original cannot be stat'ed, the new file keeps the mode it was made with.
    if (::stat(source.c_str(), &original) != 0) {
        return;
    }
    // O_NOFOLLOW makes the open fail on a symbolic link, and fstat and fchmod then act on the one
    // descriptor, so the mode read is the mode changed.
    const int made = ::open(destination.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (made < 0) {
        return;
    }
    struct stat imported {};
    // The AND keeps a bit only where both files have it; for example, 0644 made against an
    // original 0600 gives 0600, and 0777 drops setuid, setgid and sticky bits.
    if (::fstat(made, &imported) == 0) {
        ::fchmod(made, imported.st_mode & original.st_mode & 0777);
    }
    ::close(made);
}

}  // namespace

// Returns true once a request with both name and rotate was read, even when the thumbnail fails;
// the reply text alone tells whether it was made.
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
        // Only the leading integer of the rotate attribute is used as the rotation in degrees.
        if (createThumb(picture.c_str(), readLeadingInt(rotation), width, height)) {
            writeReplyOrEmpty(reply, replySize, kThumbCreated);
        }
        return true;
    });
}

bool Request::createThumb(const char* picturePath, int rotation, int width, int height) {
    return catchAtTheEdge(false, [&] {
        // Each side must be from 1 to kMaxThumbSide.
        if (rootDir == nullptr || picturePath == nullptr || width < 1 || height < 1) {
            return false;
        }
        if (width > kMaxThumbSide || height > kMaxThumbSide) {
            printLine(stdout, "Request::requestCreateThumb : Error - thumbnail larger than " +
                                  std::to_string(kMaxThumbSide) + " x " +
                                  std::to_string(kMaxThumbSide) + "\n");
            return false;
        }
        // Every call writes the same thumbnail file of the current project, replacing the previous
        // one.
        const std::string destination =
            std::string(rootDir) + "/" + kCurrentProjectDir + "/" + kThumbnail;
        FileHolder source = openForReading(picturePath, kMaxPictureFileBytes, LinkRule::kFollow);
        if (!source) {
            printLine(stdout, "Request::requestCreateThumb : Error - can't open file to read\n");
            return false;
        }
        ReplacingFile target(destination);
        if (target.get() == nullptr) {
            printLine(stdout, "Request::requestCreateThumb : Error - can't open file to write\n");
            return false;
        }
        // Only the thumbnail's size is needed of the picture: libjpeg decodes it
        // scaled down to no less than that (in the picture's own orientation).
        // The thumbnail's size follows from the full size, whatever was decoded.
        const bool sideways = ((rotation % 360 + 360) % 360 / 90) % 2 == 1;
        // sideways holds for an odd count of quarter turns, negatives included: -90 gives (-90 +
        // 360) % 360 = 270, 270 / 90 = 3, odd. fitted is filled in by the callback while the
        // picture is read and sets the final scale.
        PictureSize fitted{0, 0};
        // Fits the picture as shown and asks for that size back in the file's orientation: a 4000
        // x 3000 file at 90 in a 200 x 200 box turns to 3000 x 4000, fits as 150 x 200 and asks
        // for 200 x 150.
        const LeastSize thumbSize = [&](PictureSize full) {
            const PictureSize turned = sideways ? PictureSize{full.height, full.width} : full;
            fitted = fittedThumbSize(turned, width, height);
            return sideways ? PictureSize{fitted.height, fitted.width} : fitted;
        };
        std::unique_ptr<Image> picture = readJpeg(source.get(), thumbSize);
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
        // Rotating before scaling matters because fitted is in the shown orientation; scaling
        // first would swap the sides of a quarter-turned picture.
        picture->rotate(rotation);
        picture->scale(fitted.width, fitted.height);
        const bool encoded = writeJpeg(*picture, target.get(), kThumbQuality) > 0;
        // The thumbnail counts as saved only when encoding wrote something and commit succeeds.
        if (!encoded || !target.commit()) {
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
        // The name is everything after the last '/', or the whole path when it has none;
        // backslashes are turned into '/' only afterwards, for staysInside to judge.
        std::string fileName = slash == std::string::npos ? path : path.substr(slash + 1);
        useForwardSlashes(fileName);
        if (!staysInside(fileName)) {
            printLine(stdout, "Request::copyPicture - Error - Bad file name\n");
            return false;
        }
        std::string destination = std::string(rootDir) + "/" + kCurrentProjectDir + "/" + fileName;
        useForwardSlashes(destination);
        // A picture already at its project path counts as copied with no work.
        if (path == destination) {
            return true;
        }
        if (!builder) {
            return false;
        }
        if (!builder->limitPictureSize(path.c_str(), destination.c_str(), kImportLimit,
                                       kImportLimit)) {
            return false;
        }
        // Runs only after the builder has made the destination, so the new file can be narrowed to
        // the original's permissions.
        keepNoWiderMode(path, destination);
        return true;
    });
}

bool Request::copyImageInCurrentProject(const char* picturePath, const char* name) {
    return catchAtTheEdge(false, [&] {
        const std::string destination =
            pictureCopyDestination(rootDir, kCurrentProjectDir, picturePath, name);
        // An empty destination means the picture or name was refused.
        if (destination.empty()) {
            return false;
        }
        const std::string path = picturePath;
        // A picture already in place counts as copied.
        if (path == destination) {
            return true;
        }
        FileHolder source = openJpegToCopy(path, "Request::copyImageInCurrentProject");
        return source && copyToFile(source.get(), path, destination);
    });
}
