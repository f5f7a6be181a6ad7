#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "common/Image.h"
#include "common/ImageCodec.h"

// Loads and saves pictures, choosing the codec by the end of the path compared
// without regard to case: "jpg" or "jpeg" is JPEG, "png" is PNG, anything else
// (a path shorter than the ending included) is no known type. The content of
// the file never decides. Prints nothing of its own; the codecs print theirs.
class ImageFile {
public:
    virtual ~ImageFile();

    // Reads the picture at path, the user's own picture (a link at the name is
    // followed); none when it is no regular file of at most
    // kMaxPictureFileBytes (openForReading prints why), its name has no known
    // type or the codec refuses it. The caller owns the image.
    virtual std::unique_ptr<Image> load(const std::string& path);
    // Writes the image to path at quality 0..100 through a new file renamed
    // over the name (AtomicFile.h): the name is never opened for writing and
    // keeps its old content when anything fails. An unknown type leaves an
    // empty file (and false). A depth-4 image saved as JPEG writes its first
    // three channels. True when the codec succeeded and the file is in place.
    virtual bool save(const Image& image, const std::string& path, int quality);
    // Encodes the image into an open file in the format that path's ending
    // names, as save does, without opening, flushing or closing anything;
    // false for an unknown ending or when the codec failed.
    bool encode(const Image& image, const std::string& path, std::FILE* file, int quality);

    // load for a caller that needs at most longSide pixels on the picture's
    // long side: a JPEG is decoded scaled down by libjpeg to no less than that
    // (readJpeg with a least size), a PNG whole. fullSize, when given, gets the
    // picture's size before any scaling. headerRead, when given, is called on
    // the calling thread with that size as soon as a JPEG's header is read and
    // accepted, before its pixels are decoded (so that work which needs only
    // the size can start beside the decoding); it must not throw.
    std::unique_ptr<Image> loadWithin(const std::string& path, unsigned longSide,
                                      PictureSize* fullSize = nullptr,
                                      const std::function<void(PictureSize)>& headerRead = {});
};

// The shared instance, created on first use and kept for the life of the process.
ImageFile& getImageFile();
