// Writes a small room data set for the browser test:
//     roomtint_test_room DATA_DIR NAME [JPEG]
// DATA_DIR/NAME/room.jpg is an 80 x 60 photo (a colour ramp) and
// mask/mask0.png makes the whole raster surface 0, which takes plain paints.
// With JPEG, also writes a 16 x 12 photo there, for the picture upload.
//     roomtint_test_room --picture PATH WIDTH HEIGHT
// writes a picture of a plain room (PATH ending in .png: a PNG, else a JPEG);
//     roomtint_test_room --tiles PATH SIZE
// writes a SIZE x SIZE PNG of four tiles, a texture picture.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "common/Image.h"
#include "common/ImageCodec.h"

namespace {

constexpr unsigned kWidth = 80;
constexpr unsigned kHeight = 60;

Image colourRamp(unsigned width, unsigned height) {
    Image image(width, height, 3, false);
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            uint8_t* pixel = image.getData() + (std::size_t{y} * width + x) * 3;
            pixel[0] = static_cast<uint8_t>(80 + x * 2);
            pixel[1] = static_cast<uint8_t>(90 + y * 2);
            pixel[2] = 160;
        }
    }
    return image;
}

bool write(const Image& image, const std::string& path, bool png) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::fputs(("make_room: cannot create " + path + "\n").c_str(), stderr);
        return false;
    }
    const int ok = png ? writePng(image, file, 60) : writeJpeg(image, file, 100);
    return std::fclose(file) == 0 && ok == 1;
}

// A plain room: light walls above a darker floor, with a soft vertical light.
Image plainRoom(unsigned width, unsigned height) {
    Image image(width, height, 3, false);
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            uint8_t* pixel = image.getData() + (std::size_t{y} * width + x) * 3;
            const int light = 40 - static_cast<int>(x * 60 / width);
            const bool floor = y * 10 >= height * 7;
            const int base = floor ? 150 : 215;
            pixel[0] = static_cast<uint8_t>(base + light / 2);
            pixel[1] = static_cast<uint8_t>(base - 8 + light / 2);
            pixel[2] = static_cast<uint8_t>(base - 22 + light / 2);
        }
    }
    return image;
}

// Four tiles of two wood tones with dark joints.
Image tiles(unsigned size) {
    Image image(size, size, 3, false);
    for (unsigned y = 0; y < size; ++y) {
        for (unsigned x = 0; x < size; ++x) {
            uint8_t* pixel = image.getData() + (std::size_t{y} * size + x) * 3;
            const bool joint = x % (size / 2) == 0 || y % (size / 2) == 0;
            const bool dark = (x < size / 2) != (y < size / 2);
            const int grain = static_cast<int>((x * 7 + y * 3) % 11);
            pixel[0] = static_cast<uint8_t>(joint ? 70 : (dark ? 150 : 196) + grain);
            pixel[1] = static_cast<uint8_t>(joint ? 50 : (dark ? 100 : 142) + grain);
            pixel[2] = static_cast<uint8_t>(joint ? 40 : (dark ? 60 : 90) + grain);
        }
    }
    return image;
}

bool endsWithPng(const std::string& path) {
    return path.size() >= 4 && path.compare(path.size() - 4, 4, ".png") == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--picture") {
        const std::string path = argv[2];
        return write(plainRoom(std::stoul(argv[3]), std::stoul(argv[4])), path, endsWithPng(path))
                   ? 0
                   : 1;
    }
    if (argc == 4 && std::string(argv[1]) == "--tiles") {
        return write(tiles(std::stoul(argv[3])), argv[2], true) ? 0 : 1;
    }
    if (argc < 3 || argc > 4) {
        std::fputs(
            "usage: roomtint_test_room DATA_DIR NAME [JPEG]\n"
            "       roomtint_test_room --picture PATH WIDTH HEIGHT\n"
            "       roomtint_test_room --tiles PATH SIZE\n",
            stderr);
        return 2;
    }
    const std::string room = std::string(argv[1]) + "/" + argv[2];
    mkdir(argv[1], 0777);
    mkdir(room.c_str(), 0777);
    mkdir((room + "/mask").c_str(), 0777);
    Image mask(kWidth, kHeight, 1, false);
    for (unsigned i = 0; i < kWidth * kHeight; ++i) {
        mask.getData()[i] = 255;
    }
    bool ok = write(colourRamp(kWidth, kHeight), room + "/room.jpg", false) &&
              write(mask, room + "/mask/mask0.png", true);
    if (argc == 4) {
        ok = ok && write(colourRamp(16, 12), argv[3], false);
    }
    return ok ? 0 : 1;
}
