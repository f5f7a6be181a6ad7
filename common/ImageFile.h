#pragma once

#include <memory>
#include <string>

#include "common/Image.h"

// Loads and saves pictures, choosing the codec by the end of the path compared
// without regard to case: "jpg" or "jpeg" is JPEG, "png" is PNG, anything else
// (a path shorter than the ending included) is no known type. The content of
// the file never decides. Prints nothing of its own; the codecs print theirs.
class ImageFile {
public:
    virtual ~ImageFile();

    // Reads the picture at path; none when the file cannot be opened, its name
    // has no known type or the codec refuses it. The caller owns the image.
    virtual std::unique_ptr<Image> load(const std::string& path);
    // Writes the image to path at quality 0..100. The file is created (or
    // emptied) before its name is looked at, so an unknown type leaves an empty
    // file. A depth-4 image saved as JPEG writes its first three channels.
    // True when the codec succeeded and the file was closed cleanly.
    virtual bool save(const Image& image, const std::string& path, int quality);
};

// The shared instance, created on first use and kept for the life of the process.
ImageFile& getImageFile();
