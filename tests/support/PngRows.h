#pragma once

// PNG files of any declared size made row by row, for the tests of picture
// bombs: the rows are deflated as they are made, never held whole.

#include <zlib.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace support {

inline void appendBigEndian(std::string& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += static_cast<char>((value >> shift) & 0xff);
    }
}

inline void appendChunk(std::string& png, const char* type, const std::string& data) {
    appendBigEndian(png, static_cast<uint32_t>(data.size()));
    const std::string body = type + data;
    png += body;
    appendBigEndian(png, static_cast<uint32_t>(
                             crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                   static_cast<uInt>(body.size()))));
}

// A PNG file of any declared size, its rows made one at a time by `row` (the
// filter byte and the samples of row y), deflated as they come: a picture of
// 20000 x 20000 pixels of one colour takes a few hundred kilobytes.
inline std::string pngOfRows(uint32_t width, uint32_t height, int bitDepth, int colourType,
                      bool interlaced, const std::function<std::string(uint32_t)>& row) {
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    appendBigEndian(header, width);
    appendBigEndian(header, height);
    header += {static_cast<char>(bitDepth), static_cast<char>(colourType), 0, 0,
               static_cast<char>(interlaced ? 1 : 0)};
    appendChunk(png, "IHDR", header);
    z_stream z{};
    deflateInit(&z, 6);
    std::string compressed;
    std::vector<unsigned char> out(1 << 16);
    for (uint32_t y = 0; y <= height; ++y) {
        std::string in = y < height ? row(y) : std::string();
        z.next_in = reinterpret_cast<Bytef*>(in.data());
        z.avail_in = static_cast<uInt>(in.size());
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            deflate(&z, y < height ? Z_NO_FLUSH : Z_FINISH);
            compressed.append(reinterpret_cast<char*>(out.data()), out.size() - z.avail_out);
        } while (z.avail_out == 0 || (y == height && z.avail_in != 0));
    }
    deflateEnd(&z);
    appendChunk(png, "IDAT", compressed);
    appendChunk(png, "IEND", "");
    return png;
}

// The bytes of a row of `pixels` (filter byte 0 in front).
inline std::string rowOf(const std::vector<unsigned char>& pixels) {
    return std::string(1, '\0') + std::string(pixels.begin(), pixels.end());
}

}  // namespace support
