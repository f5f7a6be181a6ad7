// Writes a small room data set for the browser test:
//     roomtint_test_room DATA_DIR NAME [JPEG]
// DATA_DIR/NAME/room.jpg is an 80 x 60 photo (a colour ramp) and
// mask/mask0.png makes the whole raster surface 0, which takes plain paints.
// With JPEG, also writes a 16 x 12 photo there, for the picture upload.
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

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fputs("usage: roomtint_test_room DATA_DIR NAME [JPEG]\n", stderr);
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
