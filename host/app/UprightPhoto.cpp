/*
 * Reads a photo file of at most 64 MiB into memory, converts anything that is not a JPEG into one,
 * decodes it shrunk so its longer side is at most leastLongSide, and turns it upright. The turn
 * comes from the EXIF orientation, which jpegOrientation finds by walking the JPEG segments to the
 * Exif block and orientationInTiff by reading tag 0x0112 of its first directory, or from the
 * caller's explicit clockwise turn. The full size is reported swapped for orientations 5 to 8, so
 * fullWidth and fullHeight always describe the upright photo.
 */
#include "host/app/UprightPhoto.h"

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstring>

#include "common/Files.h"
#include "common/ImageCodec.h"
#include "host/browser/PictureImport.h"

namespace {

// The largest photo file read (as the browser's uploads).
constexpr std::uint64_t kMaxPhotoBytes = 64ull << 20;

// Byte order as the TIFF header gives it: "II" little-endian, "MM" big-endian.
unsigned readU16(const unsigned char* p, bool little) {
    return little ? p[0] | (p[1] << 8) : (p[0] << 8) | p[1];
}

std::uint32_t readU32(const unsigned char* p, bool little) {
    return little ? p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24)
                  : (std::uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

// The orientation tag of an EXIF block (the APP1 payload after "Exif\0\0").
int orientationInTiff(const unsigned char* tiff, std::size_t size) {
    if (size < 8) {
        return 1;
    }
    bool little;
    if (tiff[0] == 'I' && tiff[1] == 'I') {
        little = true;
    } else if (tiff[0] == 'M' && tiff[1] == 'M') {
        little = false;
    } else {
        return 1;
    }
    const std::uint32_t ifd = readU32(tiff + 4, little);
    // The first directory must lie past the 8-byte header with room for its 2-byte entry count;
    // size is at least 8 here, so size - 2 cannot wrap.
    if (ifd > size - 2 || ifd < 8) {
        return 1;
    }
    const unsigned entries = readU16(tiff + ifd, little);
    for (unsigned i = 0; i < entries; ++i) {
        // Entries of 12 bytes follow the count; the tag is at offset 0, and a short value sits in
        // the first two bytes of the value field at offset 8. Values outside 1 to 8 fall back to
        // 1.
        const std::size_t at = ifd + 2 + 12 * static_cast<std::size_t>(i);
        if (at + 12 > size) {
            break;
        }
        if (readU16(tiff + at, little) == 0x0112) {
            const unsigned value = readU16(tiff + at + 8, little);
            return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
        }
    }
    return 1;
}

// The picture turned and mirrored from EXIF orientation o to upright.
Image orient(const Image& in, int o) {
    const unsigned w = in.getWidth(), h = in.getHeight();
    // Orientations 5 to 8 swap width and height. Example: w 4, h 3, o 6 gives a 3 x 4 picture, and
    // stored (0, 0) lands at (h - 1 - 0, 0) = (2, 0), the top right.
    const bool swap = o >= 5;
    Image out(swap ? h : w, swap ? w : h, 3, false);
    const std::uint8_t* src = in.getData();
    std::uint8_t* dst = out.getData();
    const unsigned ow = out.getWidth();
    for (unsigned y = 0; y < h; ++y) {
        for (unsigned x = 0; x < w; ++x) {
            // Where stored pixel (x, y) lands on the upright picture.
            unsigned ux = x, uy = y;
            switch (o) {
                case 2: ux = w - 1 - x; break;
                case 3: ux = w - 1 - x; uy = h - 1 - y; break;
                case 4: uy = h - 1 - y; break;
                case 5: ux = y; uy = x; break;
                case 6: ux = h - 1 - y; uy = x; break;
                case 7: ux = h - 1 - y; uy = w - 1 - x; break;
                case 8: ux = y; uy = w - 1 - x; break;
                default: break;
            }
            std::memcpy(dst + (static_cast<std::size_t>(uy) * ow + ux) * 3,
                        src + (static_cast<std::size_t>(y) * w + x) * 3, 3);
        }
    }
    return out;
}

// The EXIF orientation of a clockwise turn of the stored pixels.
int orientationOfTurn(int degrees) {
    // Negative turns are normalised: -90 becomes ((-90 % 360) + 360) % 360 = 270, orientation 8. A
    // turn that is not a quarter turn counts as none.
    switch (((degrees % 360) + 360) % 360) {
        case 90: return 6;
        case 180: return 3;
        case 270: return 8;
        default: return 1;
    }
}

}  // namespace

int jpegOrientation(std::string_view bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    // Without the start-of-image marker FF D8 there is no orientation to read.
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) {
        return 1;
    }
    std::size_t at = 2;
    while (at + 4 <= size && data[at] == 0xFF) {
        const unsigned marker = data[at + 1];
        if (marker == 0xDA || marker == 0xD9) {
            break;  // the pixels start: no EXIF block came before them
        }
        // The big-endian segment length counts its own two bytes; a truncated segment ends the
        // walk.
        const std::size_t length = (data[at + 2] << 8) | data[at + 3];
        if (length < 2 || at + 2 + length > size) {
            break;
        }
        // The payload starts at at + 4; after the 6-byte "Exif\0\0" the TIFF block starts at at +
        // 10 and holds length - 2 - 6 bytes.
        if (marker == 0xE1 && length >= 8 && std::memcmp(data + at + 4, "Exif\0\0", 6) == 0) {
            return orientationInTiff(data + at + 10, length - 8);
        }
        at += 2 + length;
    }
    return 1;
}

bool readUprightPhoto(const std::string& path, unsigned leastLongSide, PhotoTurn turn,
                      UprightPhoto& photo, std::string& error) {
    // Preset with the path so each failure only appends its reason; cleared on success.
    error = "cannot read " + path;
    std::string bytes;
    {
        FileHolder file = openForReading(path, kMaxPhotoBytes, LinkRule::kFollow);
        if (!file) {
            error += ": no readable file of at most 64 MiB";
            return false;
        }
        char buffer[1 << 16];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
            bytes.append(buffer, got);
        }
        if (std::ferror(file.get())) {
            error += ": read error";
            return false;
        }
    }
    int orientation = 1;
    // An explicit turn makes the EXIF orientation irrelevant.
    if (uploadKindOf(bytes) == UploadKind::kJpeg) {
        orientation = turn.fromExif ? jpegOrientation(bytes) : 1;
    } else {
        // PNG and HEIC become a JPEG picture (the HEIC photo already upright).
        std::string jpeg, why;
        if (!pictureAsJpeg(bytes, jpeg, why)) {
            error += ": " + why;
            return false;
        }
        bytes.swap(jpeg);
    }
    // The explicit turn applies to converted pictures as well.
    if (!turn.fromExif) {
        orientation = orientationOfTurn(turn.degrees);
    }
    // Lets the JPEG reader read the bytes in memory as a stream; bytes outlives the stream.
    FileHolder memory(fmemopen(bytes.data(), bytes.size(), "rb"));
    if (!memory) {
        error += ": out of memory";
        return false;
    }
    PictureSize full{0, 0};
    std::unique_ptr<Image> decoded =
        readJpeg(memory.get(), [&full, leastLongSide](PictureSize size) {
            full = size;
            const double s = std::min(1.0, static_cast<double>(leastLongSide) /
                                               std::max(size.width, size.height));
            return PictureSize{std::max(1u, static_cast<unsigned>(size.width * s)),
                               std::max(1u, static_cast<unsigned>(size.height * s))};
        });
    if (!decoded || decoded->getWidth() == 0 || decoded->getHeight() == 0) {
        error += ": not a JPEG, PNG or HEIC picture that can be decoded";
        return false;
    }
    // When the reader never reported the full size, the decoded size stands in for it.
    if (full.width == 0 || full.height == 0) {
        full = {decoded->getWidth(), decoded->getHeight()};
    }
    const bool swap = orientation >= 5;
    photo.fullWidth = swap ? full.height : full.width;
    photo.fullHeight = swap ? full.width : full.height;
    if (orientation != 1) {
        photo.picture = std::make_unique<Image>(orient(*decoded, orientation));
    } else {
        photo.picture = std::move(decoded);
    }
    error.clear();
    return true;
}
