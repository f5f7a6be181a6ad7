// Material references: paints and picture textures from the texture directory.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/Files.h"
#include "common/Image.h"
#include "common/ImageCodec.h"
#include "common/PathName.h"
#include "simulation/Simu.h"
#include "simulation/Texture.h"
#include "simulation/TextureCache.h"

namespace {

// The decimal number at the start of text (leading digits; none reads as 0).
// It wraps modulo 2^32, which keeps the low 24 bits, all a colour uses.
uint32_t leadingNumber(std::string_view text) {
    uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            break;
        }
        value = value * 10u + static_cast<uint32_t>(c - '0');
    }
    return value;
}

// Red, green and blue of a colour number red * 65536 + green * 256 + blue.
void splitColour(uint32_t number, uint8_t* rgb) {
    rgb[0] = static_cast<uint8_t>((number / 65536u) % 256u);
    rgb[1] = static_cast<uint8_t>((number / 256u) % 256u);
    rgb[2] = static_cast<uint8_t>(number % 256u);
}

// Directory of a texture family: the base's first four characters followed
// by its last two; a base shorter than four characters is used whole.
std::string familyDirectory(const std::string& base) {
    if (base.size() < 4) {
        return base;
    }
    return base.substr(0, 4) + base.substr(base.size() - 2);
}

// The picture of a texture: base + ".png" when something is at that name,
// else base + ".jpg"; only a regular file is read, never through a link.
std::unique_ptr<Image> readPicture(const std::string& stem) {
    if (somethingAt(stem + ".png")) {
        FileHolder png = openForReading(stem + ".png", kMaxPictureFileBytes);
        return png ? readPng(png.get()) : nullptr;
    }
    if (FileHolder jpeg = openForReading(stem + ".jpg", kMaxPictureFileBytes)) {
        return readJpeg(jpeg.get());
    }
    return nullptr;
}

// textureDirectory/<family>/<base> of a texture reference base["-"tint];
// false when the base or its family is not a plain name.
bool textureStem(const std::string& textureDirectory, const std::string& reference,
                 std::string& stem) {
    const std::string base = reference.substr(0, reference.find('-'));
    const std::string family = familyDirectory(base);
    if (!isPlainName(base) || !isPlainName(family)) {
        return false;
    }
    stem = textureDirectory + "/" + family + "/" + base;
    return true;
}

// A picture decoded from a file's bytes, as readPicture decodes the file.
std::unique_ptr<Image> decodePicture(const std::string& bytes, bool png) {
    FileHolder file(fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb"));
    if (!file) {
        return nullptr;
    }
    return png ? readPng(file.get()) : readJpeg(file.get());
}

// The texture of reference (base["-"tint]) from its picture, tinted, with
// the fields its descriptor gives (describe); none when the picture is empty
// or the descriptor cannot be read.
std::unique_ptr<Texture> textureOf(std::unique_ptr<Image> picture, const std::string& reference,
                                   const std::function<bool(Texture&)>& describe) {
    if (!picture || picture->getWidth() == 0 || picture->getHeight() == 0) {
        return nullptr;
    }
    auto texture = std::make_unique<Texture>(std::move(*picture));
    texture->reference = reference;
    const std::size_t dash = reference.find('-');
    if (dash != std::string::npos) {
        uint8_t tint[3];
        splitColour(leadingNumber(std::string_view(reference).substr(dash + 1)), tint);
        texture->modulate(tint);
    }
    if (!describe(*texture)) {
        return nullptr;
    }
    return texture;
}

}  // namespace

// A reference starting with a digit is a paint: a 1 x 1 picture of depth 3.
// Otherwise it is base["-"tint]: the picture and descriptor of the base are
// read from textureDirectory/<family>/ and the tint multiplies the colour
// channels. Bases that are not plain names name nothing. None when the
// picture or the descriptor is missing or unreadable; nothing is printed.
std::unique_ptr<Texture> Simu::loadTexture(const char* reference, bool /*flag*/) {
    if (reference == nullptr || reference[0] == '\0') {
        return nullptr;
    }
    const std::string text(reference);
    if (text[0] >= '0' && text[0] <= '9') {
        uint8_t rgb[3];
        splitColour(leadingNumber(text), rgb);
        auto paint = std::make_unique<Texture>(Image(1, 1, 3, rgb));
        paint->reference = text;
        return paint;
    }

    std::string stem;
    if (!textureStem(textureDirectory, text, stem)) {
        return nullptr;
    }
    return textureOf(readPicture(stem), text, [&](Texture& texture) {
        return texture.loadDescriptor((stem + ".xml").c_str());
    });
}

// Paints are made on the spot; a picture texture comes from the cache while
// its picture (the name loadTexture reads) and descriptor hold the bytes it
// was decoded from.
std::shared_ptr<const Texture> Simu::textureFor(const std::string& reference) {
    std::string stem;
    if (reference.empty() || (reference[0] >= '0' && reference[0] <= '9') ||
        !textureStem(textureDirectory, reference, stem)) {
        return loadTexture(reference.c_str(), false);
    }
    const bool png = somethingAt(stem + ".png");
    return textures->find(
        reference,
        {{stem + (png ? ".png" : ".jpg"), kMaxPictureFileBytes},
         {stem + ".xml", kMaxDocumentBytes}},
        [&](const TextureCache::Contents& contents) {
            return textureOf(decodePicture(contents[0], png), reference, [&](Texture& texture) {
                return texture.loadDescriptorText(contents[1]);
            });
        },
        [&] { return loadTexture(reference.c_str(), false); });
}
