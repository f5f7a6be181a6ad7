// shading_field: the natural-light field on small painted photos whose light
// and surface colour are known pixel by pixel.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "common/Image.h"
#include "simulation/ShadingField.h"

namespace {

// 300 x 240: the field works on cells of 2 x 2 pixels with a window 7 cells
// wide, wider than the stripes below.
constexpr unsigned kWidth = 300;
constexpr unsigned kHeight = 240;

uint8_t encode(double linear) {
    const double v = std::clamp(linear, 0.0, 1.0);
    const double s = v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
    return static_cast<uint8_t>(std::lround(s * 255.0));
}

// A grey photo of albedo(x, y) x light(x, y), plus noise when given.
Image paint(const std::function<double(unsigned, unsigned)>& albedo,
            const std::function<double(unsigned, unsigned)>& light) {
    Image photo(kWidth, kHeight, 3, false);
    uint8_t* data = photo.getData();
    for (unsigned y = 0; y < kHeight; ++y) {
        for (unsigned x = 0; x < kWidth; ++x) {
            const uint8_t g = encode(albedo(x, y) * light(x, y));
            uint8_t* p = data + (static_cast<std::size_t>(y) * kWidth + x) * 3;
            p[0] = p[1] = p[2] = g;
        }
    }
    return photo;
}

// A mask of the pixels with x0 <= x < x1 (all rows).
std::unique_ptr<Image> columns(unsigned x0, unsigned x1) {
    auto mask = std::make_unique<Image>(kWidth, kHeight, 1, false);
    for (unsigned y = 0; y < kHeight; ++y) {
        for (unsigned x = x0; x < x1; ++x) {
            mask->getData()[static_cast<std::size_t>(y) * kWidth + x] = 255;
        }
    }
    return mask;
}

// The gain of channel c (0 red, 1 green, 2 blue) at (x, y); the photos
// below are grey unless said otherwise, so green stands for all three.
float at(const std::vector<float>& field, unsigned x, unsigned y, unsigned c = 1) {
    return field[(static_cast<std::size_t>(y) * kWidth + x) * shading_field::kChannels + c];
}

using Rgb = std::array<double, 3>;

// A colour photo of albedo(x, y) x light(x, y), channel by channel.
Image paintColour(const std::function<Rgb(unsigned, unsigned)>& albedo,
                  const std::function<Rgb(unsigned, unsigned)>& light) {
    Image photo(kWidth, kHeight, 3, false);
    for (unsigned y = 0; y < kHeight; ++y) {
        for (unsigned x = 0; x < kWidth; ++x) {
            const Rgb a = albedo(x, y);
            const Rgb l = light(x, y);
            uint8_t* p = photo.getData() + (static_cast<std::size_t>(y) * kWidth + x) * 3;
            for (unsigned c = 0; c < 3; ++c) {
                p[c] = encode(a[c] * l[c]);
            }
        }
    }
    return photo;
}

double plain(unsigned, unsigned) {
    return 0.5;
}

double uniform(unsigned, unsigned) {
    return 0.9;
}

// Light 1 left of column 150, 0.4 from it on.
double step(unsigned x, unsigned) {
    return x < 150 ? 1.0 : 0.4;
}

// Vertical stripes two pixels wide, albedo 0.3 and 0.6.
double stripes(unsigned x, unsigned) {
    return (x / 2) % 2 == 0 ? 0.3 : 0.6;
}

// A smooth light falling off from the left with a soft shadow band.
double gradient(unsigned x, unsigned y) {
    const double shadow = 1.0 - 0.5 * std::exp(-std::pow((x - 200.0) / 20.0, 2.0));
    return (1.0 - 0.6 * x / kWidth) * (0.8 + 0.2 * y / kHeight) * shadow;
}

// Pseudo-random noise in 0..1 (a fixed linear congruential sequence).
double noise(unsigned x, unsigned y) {
    uint32_t s = (y * kWidth + x) * 2654435761u + 12345u;
    s ^= s >> 13;
    s *= 1274126177u;
    s ^= s >> 16;
    return static_cast<double>(s & 0xffffu) / 65535.0;
}

}  // namespace

TEST(ShadingField, KeepsTheLightAndDropsThePattern) {
    struct Case {
        const char* what;
        std::function<double(unsigned, unsigned)> albedo;
        std::function<double(unsigned, unsigned)> light;
        // Field ratios between two points, to a relative tolerance.
        unsigned xa;
        unsigned xb;
        double ratio;
        double tolerance;
    };
    const Case cases[] = {
        {"a step of light stays a step, far from it", plain, step, 20, 280, 0.4, 0.03},
        {"a step of light stays a step, at its edge", plain, step, 147, 153, 0.4, 0.1},
        {"on a plain clean surface, to the pixel", plain, step, 149, 150, 0.4, 0.03},
        {"a step of light over stripes stays a step", stripes, step, 60, 240, 0.4, 0.05},
        {"stripes under uniform light come out uniform", stripes, uniform, 20, 281, 1.0, 0.03},
        {"stripes, neighbouring columns", stripes, uniform, 150, 152, 1.0, 0.03},
        {"noise under uniform light comes out uniform",
         [](unsigned x, unsigned y) { return 0.3 + 0.2 * noise(x, y); }, uniform, 30, 270, 1.0,
         0.05},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Image photo = paint(c.albedo, c.light);
        const std::unique_ptr<Image> mask = columns(0, kWidth);
        const std::vector<float> field = shading_field::build(photo, {{mask.get(), 10, 120}}, nullptr);
        ASSERT_EQ(field.size(), static_cast<std::size_t>(kWidth) * kHeight * shading_field::kChannels);
        const double ratio = at(field, c.xb, 120) / at(field, c.xa, 120);
        EXPECT_NEAR(ratio, c.ratio, c.ratio * c.tolerance);
    }
}

TEST(ShadingField, NoLightCrossesASurfaceEdge) {
    // A dark surface left of column 150 beside a bright one: each stays flat
    // up to its edge.
    const Image photo = paint([](unsigned x, unsigned) { return x < 150 ? 0.1 : 0.8; }, uniform);
    const std::unique_ptr<Image> left = columns(0, 150);
    const std::unique_ptr<Image> right = columns(150, kWidth);
    const std::vector<float> field =
        shading_field::build(photo, {{left.get(), 20, 100}, {right.get(), 280, 100}}, nullptr);
    ASSERT_FALSE(field.empty());
    for (const unsigned x : {0u, 75u, 148u, 149u, 150u, 151u, 220u, 299u}) {
        EXPECT_NEAR(at(field, x, 100), 1.0f, 0.01f) << x;
    }
}

TEST(ShadingField, OwnColourPaintGivesThePhotoBack) {
    const Image photo = paint(plain, gradient);
    const std::unique_ptr<Image> mask = columns(0, kWidth);
    constexpr unsigned kSampleX = 40;
    constexpr unsigned kSampleY = 60;
    const std::vector<float> field =
        shading_field::build(photo, {{mask.get(), kSampleX, kSampleY}}, nullptr);
    ASSERT_FALSE(field.empty());
    const uint8_t own = photo.getData()[(kSampleY * kWidth + kSampleX) * 3];
    const uint32_t paintWord = own | (own << 8) | (own << 16) | 0xff000000u;
    int worst = 0;
    for (unsigned y = 10; y < kHeight - 10; y += 7) {
        for (unsigned x = 10; x < kWidth - 10; x += 3) {
            const uint32_t shaded = shading_field::shade(paintWord, at(field, x, y));
            const int expected = photo.getData()[(static_cast<std::size_t>(y) * kWidth + x) * 3];
            worst = std::max(worst, std::abs(static_cast<int>(shaded & 0xffu) - expected));
        }
    }
    EXPECT_LE(worst, 3);
    EXPECT_EQ(shading_field::shade(paintWord, at(field, kSampleX, kSampleY)), paintWord);
}

TEST(ShadingField, BadInputGivesFiniteLight) {
    struct Case {
        const char* what;
        std::function<double(unsigned, unsigned)> albedo;
        unsigned x0;
        unsigned x1;
        int sampleX;
        int sampleY;
        bool flat;  // the field is 1 away from the corner holding the odd sample point
    };
    const Case cases[] = {
        {"flat grey photo", plain, 0, kWidth, 10, 10, true},
        {"pure noise photo", noise, 0, kWidth, 10, 10, false},
        {"black sample point",
         [](unsigned x, unsigned y) { return x == 5 && y == 5 ? 0.0 : 0.5; }, 0, kWidth, 5, 5,
         true},
        {"saturated sample point",
         [](unsigned x, unsigned y) { return x == 5 && y == 5 ? 1.5 : 0.5; }, 0, kWidth, 5, 5,
         true},
        {"sample point outside the surface", plain, 100, 200, 5, 5, true},
        {"no sample point", plain, 0, kWidth, -1, -1, true},
        {"a surface two pixels wide", noise, 10, 12, 10, 0, false},
        {"an all-black photo", [](unsigned, unsigned) { return 0.0; }, 0, kWidth, 10, 10, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Image photo = paint(c.albedo, uniform);
        const std::unique_ptr<Image> mask = columns(c.x0, c.x1);
        const std::vector<float> field =
            shading_field::build(photo, {{mask.get(), c.sampleX, c.sampleY}}, nullptr);
        ASSERT_EQ(field.size(), static_cast<std::size_t>(kWidth) * kHeight * shading_field::kChannels);
        for (std::size_t i = 0; i < field.size(); ++i) {
            const std::size_t p = i / shading_field::kChannels;
            ASSERT_TRUE(std::isfinite(field[i])) << p;
            ASSERT_GE(field[i], shading_field::kMinGain) << p;
            ASSERT_LE(field[i], shading_field::kMaxGain) << p;
            if (c.flat && (p % kWidth >= 20 || p / kWidth >= 20)) {
                ASSERT_NEAR(field[i], 1.0f, 0.02f) << p;
            }
        }
    }
}

TEST(ShadingField, RefusesMismatchedPictures) {
    const Image photo = paint(plain, uniform);
    const Image small(10, 10, 1, false);
    const Image grey(kWidth, kHeight, 1, false);
    const std::unique_ptr<Image> mask = columns(0, kWidth);
    EXPECT_TRUE(shading_field::build(photo, {{&small, 0, 0}}, nullptr).empty());
    EXPECT_TRUE(shading_field::build(photo, {{nullptr, 0, 0}}, nullptr).empty());
    EXPECT_TRUE(shading_field::build(photo, {{mask.get(), 0, 0}}, &small).empty());
    EXPECT_TRUE(shading_field::build(grey, {{mask.get(), 0, 0}}, nullptr).empty());
    // No surface at all: light 1 everywhere.
    const std::vector<float> none = shading_field::build(photo, {}, nullptr);
    ASSERT_EQ(none.size(), static_cast<std::size_t>(kWidth) * kHeight * shading_field::kChannels);
    EXPECT_EQ(*std::min_element(none.begin(), none.end()), 1.0f);
}

TEST(ShadingField, CarriesTheLightsColourNotTheSurfaces) {
    // A warm lamp on the left fading into a cool light on the right, over a
    // plain surface: each channel's gain follows its light relative to the
    // sample point's. Over red and green stripes under white light the
    // gains stay white.
    const auto warmToCool = [](unsigned x, unsigned) {
        const double t = static_cast<double>(x) / (kWidth - 1);
        return Rgb{0.9 - 0.3 * t, 0.8, 0.6 + 0.3 * t};
    };
    const auto grey = [](unsigned, unsigned) { return Rgb{0.5, 0.5, 0.5}; };
    const auto white = [](unsigned, unsigned) { return Rgb{0.8, 0.8, 0.8}; };
    const auto redGreen = [](unsigned x, unsigned) {
        return (x / 3) % 2 == 0 ? Rgb{0.6, 0.2, 0.2} : Rgb{0.2, 0.6, 0.2};
    };
    const std::unique_ptr<Image> mask = columns(0, kWidth);
    constexpr unsigned kSampleX = 150;

    const std::vector<float> lit =
        shading_field::build(paintColour(grey, warmToCool), {{mask.get(), kSampleX, 120}}, nullptr);
    ASSERT_FALSE(lit.empty());
    const Rgb atSample = warmToCool(kSampleX, 120);
    for (const unsigned x : {20u, 280u}) {
        const Rgb light = warmToCool(x, 120);
        for (unsigned c = 0; c < 3; ++c) {
            // Relative to green, which this light keeps constant.
            const double expected = (light[c] / atSample[c]) / (light[1] / atSample[1]);
            EXPECT_NEAR(at(lit, x, 120, c) / at(lit, x, 120, 1), expected, 0.04 * expected)
                << x << " " << c;
        }
    }
    EXPECT_EQ(shading_field::shade(0xff808080u, lit.data() + (120 * kWidth + kSampleX) * 3),
              0xff808080u);

    const std::vector<float> striped =
        shading_field::build(paintColour(redGreen, white), {{mask.get(), kSampleX, 120}}, nullptr);
    ASSERT_FALSE(striped.empty());
    for (const unsigned x : {30u, 31u, 32u, 33u, 200u}) {
        for (unsigned c = 0; c < 3; ++c) {
            EXPECT_NEAR(at(striped, x, 120, c), 1.0f, 0.04f) << x << " " << c;
        }
    }
}

TEST(ShadingField, ShadeEncodesAsTheFormulaDoes) {
    // Every byte under gains from none to past saturation: the table's byte
    // is the exact sRGB encoding of decode(byte) x gain, or next to it where
    // that value lies within a table step of a rounding boundary; a gain of 1
    // gives every byte back; not-a-number and negative gains give black.
    const auto decode = [](unsigned c) {
        const double v = c / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    const double gains[] = {0.0, 1.0 / 64, 0.1, 0.37, 0.5, 0.9, 1.0, 1.13, 2.0, 7.5, 16.0};
    int worst = 0;
    for (unsigned c = 0; c < 256; ++c) {
        for (const double g : gains) {
            const uint32_t word = c | (c << 8) | (c << 16) | 0x7f000000u;
            const uint32_t shaded = shading_field::shade(word, static_cast<float>(g));
            EXPECT_EQ(shaded >> 24, 0x7fu);
            const int expected = encode(decode(c) * g);
            worst = std::max(worst, std::abs(static_cast<int>(shaded & 0xffu) - expected));
            if (g == 1.0) {
                EXPECT_EQ(shaded, word) << c;
            }
        }
    }
    EXPECT_LE(worst, 1);
    EXPECT_EQ(shading_field::shade(0xff808080u, std::nanf("")), 0xff000000u);
    EXPECT_EQ(shading_field::shade(0xff808080u, -1.0f), 0xff000000u);
}
