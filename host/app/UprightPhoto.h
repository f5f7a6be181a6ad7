#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/Image.h"

// A photo as the surface finder reads it: a JPEG, PNG or HEIC file, decoded
// no larger than needed and turned upright. A JPEG is turned (and mirrored)
// as its EXIF orientation says; a HEIC photo as its file says; a PNG is taken
// as stored. Coordinates on the photo are those of the full-size upright
// picture (fullWidth x fullHeight); `picture` may be smaller by a factor.
struct UprightPhoto {
    std::unique_ptr<Image> picture;  // RGB, depth 3
    unsigned fullWidth = 0;
    unsigned fullHeight = 0;
};

// How a photo is turned before use: as its EXIF orientation says (with
// mirroring), or by a clockwise quarter turn given in degrees (0, 90, 180,
// 270) applied to the stored pixels, as the room editor turns a photo.
struct PhotoTurn {
    bool fromExif = true;
    int degrees = 0;
};

// The EXIF orientation (1 to 8) of a JPEG file's bytes; 1 when the file has
// none or an invalid one.
int jpegOrientation(std::string_view bytes);

// Reads the photo at path (a link at the name is followed), decoded with at
// least leastLongSide pixels on its long side where the photo has them.
// False with one short line in `error` ("cannot read PATH: ...") when it
// cannot be read.
bool readUprightPhoto(const std::string& path, unsigned leastLongSide, PhotoTurn turn,
                      UprightPhoto& photo, std::string& error);
