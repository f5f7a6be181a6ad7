// The surface finder on any picture: a JPEG file (bytes starting FF D8),
// decoded as the suggestion decodes it, or else raw RGB pixels of a small
// picture whose size the first two bytes give; then every kind of answer,
// with points taken from the bytes.
#include <cstdio>
#include <memory>
#include <vector>

#include "common/ImageCodec.h"
#include "creation/SurfaceFinder.h"
#include "fuzz/FuzzTarget.h"

ROOMTINT_FUZZ_TARGET(suggest) {
    if (size < 3) {
        return 0;
    }
    std::unique_ptr<Image> decoded;
    std::vector<std::uint8_t> raw;
    int width = 0, height = 0;
    if (data[0] == 0xFF && data[1] == 0xD8) {
        std::FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
        if (file == nullptr) {
            return 0;
        }
        decoded = readJpeg(file, [](PictureSize) { return PictureSize{200, 200}; });
        std::fclose(file);
        if (!decoded || decoded->getWidth() * decoded->getHeight() > 2048 * 2048) {
            return 0;
        }
        width = static_cast<int>(decoded->getWidth());
        height = static_cast<int>(decoded->getHeight());
    } else {
        width = 1 + data[0] % 96;
        height = 1 + data[1] % 96;
        raw.resize(static_cast<std::size_t>(width) * height * 3);
        for (std::size_t i = 0; i < raw.size(); ++i) {
            raw[i] = data[2 + i % (size - 2)];
        }
    }
    SurfaceFinder finder;
    if (!finder.setPhoto(decoded ? decoded->getData() : raw.data(), width, height, width * 2,
                         height * 2)) {
        return 0;
    }
    finder.findSurfaces();
    const double x = data[size - 1] % (2 * width + 4) - 2.0;
    const double y = data[size - 2] % (2 * height + 4) - 2.0;
    finder.surfacesAt({{x, y}, {-1.0, y}, {x, 1e9}});
    finder.fitQuad({{0, 0}, {x, 0}, {x, y}, {0, y}}, SurfaceKind::kWall);
    finder.outlineInBox(x / 2, y / 2, width, height);
    if (finder.prepareEdgePath({x, y})) {
        finder.edgePathTo({width * 2.0 - x, height * 2.0 - y}, true);
    }
    return 0;
}
