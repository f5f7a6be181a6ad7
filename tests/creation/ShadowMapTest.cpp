// The shadow map: low-pass filter, blur, grey to shadow and their combination.
// Over 450 lines: each step is checked to the byte against hand-worked arithmetic.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "common/Image.h"
#include "creation/ShadowMap.h"

namespace {

// Builds a picture from explicit bytes laid out row by row, depth bytes per pixel. The size check
// only records a test failure, so callers must pass exactly width*height*depth bytes.
Image imageOf(unsigned width, unsigned height, unsigned depth, const std::vector<uint8_t>& bytes) {
    Image image(width, height, depth, false);
    EXPECT_EQ(bytes.size(), static_cast<std::size_t>(width) * height * depth);
    std::copy(bytes.begin(), bytes.end(), image.getData());
    return image;
}

// Copies every byte of the picture, width*height*depth of them, so that whole pictures can be
// compared with one EXPECT_EQ.
std::vector<uint8_t> bytesOf(const Image& image) {
    const uint8_t* data = image.getData();
    return {data, data + static_cast<std::size_t>(image.getWidth()) * image.getHeight() *
                             image.getDepth()};
}

// A depth-1 picture with a pattern that differs along x and y.
Image patternOf(unsigned width, unsigned height, unsigned depth = 1) {
    Image image(width, height, depth, false);
    uint8_t* data = image.getData();
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            for (unsigned c = 0; c < depth; ++c) {
                // The channel offset of 71 and the (x*y)%7 term mix the coordinates, so no row,
                // column or channel repeats another. For example, x=1, y=1, c=0 gives
                // 37+11+0+19=67.
                data[(y * width + x) * depth + c] =
                    static_cast<uint8_t>((x * 37 + y * y * 11 + c * 71 + (x * y) % 7 * 19) % 256);
            }
        }
    }
    return image;
}

// The low-pass of a whole picture by direct Fourier sums: the filtered values
// before truncation, row-major like the picture.
std::vector<double> directLowPass(const std::vector<uint8_t>& pixels, int width, int height,
                                  float amount) {
    using Complex = std::complex<double>;
    // An odd side is rounded up to even, so 5 becomes 6. Because at() clamps its indices, the
    // extra column or row repeats the last real one.
    const int nx = width + width % 2;
    const int ny = height + height % 2;
    // stride is the length of a half-spectrum row counted in floats: ny/2+1 complex values hold
    // ny+2 numbers.
    const int stride = ny + 2;
    const auto at = [&](int i, int j) {
        // Each byte is scaled by 1/256 here and scaled back by 256 when the result is written.
        return pixels[std::min(j, height - 1) * width + std::min(i, width - 1)] / 256.0;
    };
    const double pi = std::numbers::pi;
    const double keep = 1.0 - amount;
    // The cut-off radius shrinks with the square of what is kept. For 6x4 at amount 0.3: nx=6,
    // stride=6, keep=0.7, so cut=0.707*6*0.49, about 2.08.
    const double cut = 0.707 * std::max(nx, stride) * keep * keep;
    // The damping uses the wrapped distance from the zero frequency, a against nx and the float
    // position k against stride. It falls as 1/(1+r^2): 1 at the origin and 0.5 at the cut-off
    // radius.
    const auto damping = [&](int a, int k) {
        const int da = std::min(a, nx - a);
        const int dk = std::min(k, stride - k);
        const double ratio = std::sqrt(double(da * da + dk * dk)) / cut;
        return 1.0 / (1.0 + ratio * ratio);
    };
    // Only b up to ny/2 is stored, since the input is real and the other half of the spectrum is
    // its conjugate mirror.
    std::vector<Complex> spectrum(nx * (ny / 2 + 1));
    for (int a = 0; a < nx; ++a) {
        for (int b = 0; b <= ny / 2; ++b) {
            Complex sum = 0;
            for (int i = 0; i < nx; ++i) {
                for (int j = 0; j < ny; ++j) {
                    sum += at(i, j) *
                           std::polar(1.0, -2 * pi * (double(a * i) / nx + double(b * j) / ny));
                }
            }
            // The real and imaginary parts sit at neighbouring float positions 2b and 2b+1. Each
            // is damped by its own position, so the two parts of one coefficient can be damped by
            // different amounts.
            spectrum[a * (ny / 2 + 1) + b] = {sum.real() * damping(a, 2 * b),
                                              sum.imag() * damping(a, 2 * b + 1)};
        }
    }
    std::vector<double> out(width * height);
    for (int i = 0; i < width; ++i) {
        for (int j = 0; j < height; ++j) {
            double sum = 0;
            for (int a = 0; a < nx; ++a) {
                for (int b = 0; b <= ny / 2; ++b) {
                    // Every b other than 0 and ny/2 stands for itself and its mirrored conjugate,
                    // so it counts twice in the inverse sum.
                    const double twice = (b == 0 || 2 * b == ny) ? 1.0 : 2.0;
                    sum += twice *
                           (spectrum[a * (ny / 2 + 1) + b] *
                            std::polar(1.0, 2 * pi * (double(a * i) / nx + double(b * j) / ny)))
                               .real();
                }
            }
            // The sum is normalised by nx*ny, brought back to the byte scale, made non-negative
            // and capped at 255; the caller truncates it.
            out[j * width + i] = std::min(std::fabs(sum * 256 / (nx * ny)), 255.0);
        }
    }
    return out;
}

// One pixel of a two-channel shadow map. The direction is 0 when darker than the reference and 255
// otherwise; strength is the second byte.
struct ShadowPixel {
    int direction;
    int strength;
};

}  // namespace

// Below the reference, the expected pixel is direction 0 with (reference-gray)/reference*255
// truncated; for example 50/200*255=63.75 gives 63. Otherwise it is direction 255 with
// gray-reference, for example 230-200=30. A mask byte of 1 counts as covered like 255, while 0
// gives 0,0 whatever the gray. Reference 0 with gray 0 takes the second branch.
TEST(ImageGrayToShadow, GivesDirectionAndStrengthAgainstTheReference) {
    struct Case {
        int reference;
        uint8_t gray;
        uint8_t mask;
        ShadowPixel expected;
    };
    const Case cases[] = {
        {200, 150, 255, {0, 63}}, {200, 230, 255, {255, 30}}, {200, 200, 255, {255, 0}},
        {200, 0, 255, {0, 255}},  {0, 0, 255, {255, 0}},      {0, 255, 255, {255, 255}},
        {255, 254, 255, {0, 1}},  {200, 150, 1, {0, 63}},     {200, 150, 0, {0, 0}},
        {200, 230, 0, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "reference " << c.reference << " gray " << int(c.gray)
                                        << " mask " << int(c.mask));
        Image image = imageOf(1, 1, 1, {c.gray});
        // The picture goes from depth 1 to depth 2 in place, with direction first and strength
        // second.
        image.grayToShadow(imageOf(1, 1, 1, {c.mask}), c.reference);
        ASSERT_EQ(image.getDepth(), 2u);
        EXPECT_EQ(image.getData()[0], c.expected.direction);
        EXPECT_EQ(image.getData()[1], c.expected.strength);
    }
}

TEST(ImageGrayToShadow, OutOfRangeReferenceTakesTheMostFrequentMaskedGray) {
    // Under the mask 90 and 120 occur twice each: the smaller wins. The 50s
    // outnumber them but lie outside the mask.
    const std::vector<uint8_t> gray = {90, 120, 50, 50, 120, 90, 50, 180};
    const std::vector<uint8_t> mask = {255, 255, 0, 0, 1, 255, 0, 255};
    // -1, 256 and -1000 all lie outside 0..255, so each must fall back to choosing the reference
    // from the masked histogram.
    for (int reference : {-1, 256, -1000}) {
        SCOPED_TRACE(reference);
        Image image = imageOf(4, 2, 1, gray);
        image.grayToShadow(imageOf(4, 2, 1, mask), reference);
        // With reference 90: the 90s give 255,0; the 120s give 255,30 (the one under mask 1
        // included); the 50s under mask 0 give 0,0; 180 gives 255,90.
        EXPECT_EQ(bytesOf(image), (std::vector<uint8_t>{255, 0, 255, 30, 0, 0, 0, 0, 255, 30, 255,
                                                        0, 0, 0, 255, 90}));
    }
}

// Each case breaks one rule: the image depth must be 1, the mask depth 1, and the mask width and
// height must equal the image's.
TEST(ImageGrayToShadow, RefusesOtherDepthsAndSizes) {
    struct Case {
        const char* name;
        unsigned depth;
        unsigned maskWidth;
        unsigned maskHeight;
        unsigned maskDepth;
    };
    const Case cases[] = {
        {"image depth 3", 3, 2, 2, 1},
        {"mask depth 2", 1, 2, 2, 2},
        {"mask width", 1, 3, 2, 1},
        {"mask height", 1, 2, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image image = patternOf(2, 2, c.depth);
        const std::vector<uint8_t> before = bytesOf(image);
        // grayToShadow reports this error on stderr, while combineShadow and blur below report
        // theirs on stdout.
        testing::internal::CaptureStderr();
        image.grayToShadow(Image(c.maskWidth, c.maskHeight, c.maskDepth, true), 100);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Image::grayToShadow - Error - Bad dimensions\n");
        // A refused call must neither turn the depth into 2 nor change any byte.
        EXPECT_EQ(image.getDepth(), c.depth);
        EXPECT_EQ(bytesOf(image), before);
    }
}

// The expected values follow a weighted signed mean. Direction 0 counts as plus and 255 as minus.
// The result is (strength*weight + surface strength*coverage)/(weight+coverage), truncated, and
// the new weight is weight+coverage capped at 255. For example, (40*100-20*155)/255=3.5 gives 0,3,
// and (20*100-40*155)/255=-16.5 gives 255,16. A zero result comes out with direction 255. Weight 0
// copies the surface, and coverage 0 leaves both outputs as they were.
TEST(ImageCombineShadow, MergesStrengthsWeightedByCoverage) {
    struct Case {
        const char* name;
        ShadowPixel map;
        uint8_t weight;
        ShadowPixel surface;
        uint8_t coverage;
        ShadowPixel expected;
        uint8_t expectedWeight;
    };
    const Case cases[] = {
        {"same direction", {0, 40}, 100, {0, 20}, 155, {0, 27}, 255},
        {"opposite, map stronger", {0, 40}, 100, {255, 20}, 155, {0, 3}, 255},
        {"opposite, surface stronger", {0, 20}, 100, {255, 40}, 155, {255, 16}, 255},
        {"opposite, cancelling", {0, 40}, 100, {255, 40}, 100, {255, 0}, 200},
        {"weights saturate", {255, 100}, 200, {255, 50}, 200, {255, 75}, 255},
        {"first coverage copies", {0, 0}, 0, {255, 77}, 128, {255, 77}, 128},
        {"not covered", {255, 50}, 200, {0, 10}, 0, {255, 50}, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image map = imageOf(1, 1, 2, {uint8_t(c.map.direction), uint8_t(c.map.strength)});
        Image weight = imageOf(1, 1, 1, {c.weight});
        // The map and the weight are both updated in place; the coverage and the surface shadow
        // are only read.
        map.combineShadow(
            weight, imageOf(1, 1, 1, {c.coverage}),
            imageOf(1, 1, 2, {uint8_t(c.surface.direction), uint8_t(c.surface.strength)}));
        EXPECT_EQ(map.getData()[0], c.expected.direction);
        EXPECT_EQ(map.getData()[1], c.expected.strength);
        EXPECT_EQ(weight.getData()[0], c.expectedWeight);
    }
}

TEST(ImageCombineShadow, RefusesOperandsOfAnotherSize) {
    struct Case {
        const char* name;
        unsigned mapDepth;
        unsigned weightWidth;
        unsigned maskWidth;
        unsigned maskDepth;
        unsigned shadowWidth;
        unsigned shadowDepth;
        const char* message;
    };
    // The expected message ends with the mask's width x height, which is why only the mask-width
    // case reads 3x3.
    const Case cases[] = {
        {"map depth", 1, 2, 2, 1, 2, 1, "2x3"},    {"mask width", 2, 2, 3, 1, 2, 2, "3x3"},
        {"mask depth", 2, 2, 2, 2, 2, 2, "2x3"},   {"shadow depth", 2, 2, 2, 1, 2, 1, "2x3"},
        {"shadow width", 2, 2, 2, 1, 1, 2, "2x3"}, {"weight width", 2, 1, 2, 1, 2, 2, "2x3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image map = patternOf(2, 3, c.mapDepth);
        Image weight(c.weightWidth, 3, 1, false);
        const std::vector<uint8_t> before = bytesOf(map);
        testing::internal::CaptureStdout();
        map.combineShadow(weight, Image(c.maskWidth, 3, c.maskDepth, true),
                          Image(c.shadowWidth, 3, c.shadowDepth, true));
        EXPECT_EQ(
            testing::internal::GetCapturedStdout(),
            std::string("Image::combineShadow - Error - mask size error : ") + c.message + "\n");
        // A refusal writes nothing: the map keeps its bytes and the weight keeps its zeros.
        EXPECT_EQ(bytesOf(map), before);
        EXPECT_EQ(bytesOf(weight), std::vector<uint8_t>(c.weightWidth * 3, 0));
    }
}

TEST(ImageBlur, RefusesAMaskOfAnotherSizeOrDepth) {
    struct Case {
        unsigned width;
        unsigned height;
        unsigned depth;
        const char* message;
    };
    // The message gives the mask's width x height, then its depth after "*x".
    const Case cases[] = {
        {3, 2, 1, "Image::blur - Error - mask size error : 3x2*x1\n"},
        {4, 3, 1, "Image::blur - Error - mask size error : 4x3*x1\n"},
        {4, 2, 2, "Image::blur - Error - mask size error : 4x2*x2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Image image = patternOf(4, 2);
        const std::vector<uint8_t> before = bytesOf(image);
        testing::internal::CaptureStdout();
        // The mask must match the picture's width and height and have depth 1; otherwise blur
        // prints the error and leaves the picture.
        image.blur(0.5f, Image(c.width, c.height, c.depth, true));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
        EXPECT_EQ(bytesOf(image), before);
    }
}

TEST(ImageBlur, NoAmountOrAThinMaskBoxLeavesThePicture) {
    struct Case {
        const char* name;
        float amount;
        unsigned maskColumns;  // 0: the whole mask set, box = whole picture
    };
    // An amount of zero or below, or NaN (which fails every comparison), must leave the picture
    // unchanged. So must a mask whose box is one column wide, even at the flat amount 2.0.
    const Case cases[] = {
        {"zero", 0.0f, 0},           {"negative", -0.5f, 0},       {"NaN", std::nanf(""), 0},
        {"one-column box", 0.5f, 1}, {"one-column flat", 2.0f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image image = patternOf(48, 44);
        const std::vector<uint8_t> before = bytesOf(image);
        Image mask(48, 44, 1, c.maskColumns == 0);
        if (c.maskColumns != 0) {
            for (unsigned y = 0; y < 44; ++y) {
                mask.getData()[y * 48 + 10] = 255;
            }
            // The box is computed after the column is set, so blur sees a one-column box at x=10.
            mask.computeBoundingBox();
        }
        image.blur(c.amount, mask);
        EXPECT_EQ(bytesOf(image), before);
    }
}

TEST(ImageBlur, FlatCaseSpreadsTheMeanOfTheFullyCoveredPixels) {
    // Pixels with mask 255: 10, 20, 40, 41 -> mean 27 (truncated); the 128 and
    // 0 mask bytes do not count.
    const std::vector<uint8_t> gray = {10, 20, 200, 40, 41, 250};
    const std::vector<uint8_t> mask = {255, 255, 128, 255, 255, 0};
    // Amounts of 1 and above take the flat path, so 1.5 and 100 must give the same result as 1.
    for (float amount : {1.0f, 1.5f, 100.0f}) {
        SCOPED_TRACE(amount);
        Image image = imageOf(3, 2, 1, gray);
        image.blur(amount, imageOf(3, 2, 1, mask));
        // Only bytes under mask 255 count: (10+20+40+41)/4=27.75 truncates to 27. The box spans
        // the whole picture, so all six bytes receive it.
        EXPECT_EQ(bytesOf(image), std::vector<uint8_t>(6, 27));
    }

    // Deeper pictures get the mean per channel inside the mask's box, 0 around:
    // (10 + 20 + 13) / 3 = 14 and (100 + 200 + 101) / 3 = 133.
    Image colour =
        imageOf(3, 3, 2, {9, 9, 9, 9, 9, 9, 9, 9, 10, 100, 20, 200, 9, 9, 13, 101, 9, 9});
    Image boxed = imageOf(3, 3, 1, {0, 0, 0, 0, 255, 255, 0, 255, 0});
    // The box spans x and y 1..2. Pixel (2,2) lies inside the box although its mask byte is 0, so
    // it also receives the means; the five pixels outside the box become 0.
    boxed.computeBoundingBox();
    colour.blur(1.0f, boxed);
    EXPECT_EQ(bytesOf(colour), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 14, 133, 14, 133, 0, 0,
                                                     14, 133, 14, 133}));
}

TEST(ImageBlur, SurroundingsOfTheSurfaceDoNotBleedIn) {
    // Left half a surface of grey 60, right half another of grey 240. Blurred
    // through the left half's mask, the right half is filled in from the left
    // before filtering; blurred through a full mask, the edge mixes both.
    constexpr unsigned kWidth = 160;
    constexpr unsigned kHeight = 80;
    Image picture(kWidth, kHeight, 1, false);
    Image left(kWidth, kHeight, 1, false);
    for (unsigned y = 0; y < kHeight; ++y) {
        for (unsigned x = 0; x < kWidth; ++x) {
            const bool inLeft = x < kWidth / 2;
            picture.getData()[y * kWidth + x] = inLeft ? 60 : 240;
            left.getData()[y * kWidth + x] = inLeft ? 255 : 0;
        }
    }
    Image masked = picture.copy();
    // Through the left half's mask, every pixel must end within 1 of 60, the right half included.
    masked.blur(0.8f, left);
    Image unmasked = picture.copy();
    unmasked.blur(0.8f, Image(kWidth, kHeight, 1, true));
    for (unsigned y = 0; y < kHeight; ++y) {
        for (unsigned x = 0; x < kWidth; ++x) {
            SCOPED_TRACE(testing::Message() << x << ", " << y);
            ASSERT_NEAR(masked.getData()[y * kWidth + x], 60, 1);
        }
    }
    // Under a full mask the two greys meet between x=79 and x=80. The last dark column must rise
    // above 100 and the first bright one fall below 200.
    EXPECT_GT(unmasked.getData()[40 * kWidth + kWidth / 2 - 1], 100);
    EXPECT_LT(unmasked.getData()[40 * kWidth + kWidth / 2], 200);
}

TEST(ImageBlur, FilteredCaseKeepsOnlyTheMaskBox) {
    // A white picture blurred through a mask whose box is smaller than the
    // picture: the box keeps a (filtered) bright picture, everything else is 0.
    Image image(64, 48, 1, true);
    Image mask(64, 48, 1, false);
    for (unsigned y = 10; y <= 20; ++y) {
        for (unsigned x = 5; x <= 30; ++x) {
            mask.getData()[y * 64 + x] = 255;
        }
    }
    mask.computeBoundingBox();
    // The box is x 5..30 and y 10..20 inclusive. The white picture must stay above 150 inside it,
    // and every pixel outside must become 0.
    image.blur(0.5f, mask);
    for (unsigned y = 0; y < 48; ++y) {
        for (unsigned x = 0; x < 64; ++x) {
            SCOPED_TRACE(testing::Message() << x << ", " << y);
            const bool inBox = x >= 5 && x <= 30 && y >= 10 && y <= 20;
            if (inBox) {
                ASSERT_GT(image.getData()[y * 64 + x], 150);
            } else {
                ASSERT_EQ(image.getData()[y * 64 + x], 0);
            }
        }
    }
}

// Blurring a depth-2 picture must give, byte for byte, what blurring each channel as its own
// depth-1 plane gives with the same mask.
TEST(ImageBlur, DeeperPicturesAreBlurredChannelByChannel) {
    const Image picture = patternOf(48, 40, 2);
    Image mask(48, 40, 1, false);
    for (unsigned i = 0; i < 48 * 40; ++i) {
        // The mask covers the first 30 of the 48 columns in every row.
        mask.getData()[i] = i % 48 < 30 ? 255 : 0;
    }
    Image both = picture.copy();
    both.blur(0.6f, mask);
    for (unsigned channel = 0; channel < 2; ++channel) {
        SCOPED_TRACE(channel);
        Image plane(48, 40, 1, false);
        for (unsigned i = 0; i < 48 * 40; ++i) {
            plane.getData()[i] = picture.getData()[2 * i + channel];
        }
        plane.blur(0.6f, mask);
        for (unsigned i = 0; i < 48 * 40; ++i) {
            ASSERT_EQ(both.getData()[2 * i + channel], plane.getData()[i]) << "pixel " << i;
        }
    }
}

TEST(ImageLowPassFilter, MatchesDirectFourierSums) {
    struct Case {
        unsigned width;
        unsigned height;
        float amount;
    };
    // Non-square sizes tell the columns-first layout from a rows-first one.
    const Case cases[] = {{6, 4, 0.3f}, {4, 6, 0.3f}, {5, 3, 0.6f}, {3, 5, 0.9f}, {8, 2, 0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " amount " << c.amount);
        for (unsigned depth : {1u, 2u}) {
            Image image = patternOf(c.width, c.height, depth);
            const std::vector<uint8_t> before = bytesOf(image);
            // The rectangle's bounds are inclusive, so x1=width-1 and y1=height-1 select the whole
            // picture.
            image.lowPassFilter(c.amount, 0, int(c.width) - 1, 0, int(c.height) - 1);
            for (unsigned channel = 0; channel < depth; ++channel) {
                std::vector<uint8_t> plane;
                // Picks one channel out of the unfiltered bytes, as the reference sums expect a
                // depth-1 plane.
                for (std::size_t i = channel; i < before.size(); i += depth) {
                    plane.push_back(before[i]);
                }
                const std::vector<double> expected =
                    directLowPass(plane, int(c.width), int(c.height), c.amount);
                for (std::size_t i = 0; i < expected.size(); ++i) {
                    SCOPED_TRACE(testing::Message() << "channel " << channel << " pixel " << i);
                    const int got = image.getData()[i * depth + channel];
                    // The byte must be the truncation of the exact value. A slack of 1e-6 on
                    // either side lets a value landing next to a whole number go either way.
                    EXPECT_GE(got, int(std::floor(expected[i] - 1e-6)));
                    EXPECT_LE(got, int(std::floor(expected[i] + 1e-6)));
                }
            }
        }
    }
}

TEST(ImageLowPassFilter, OddRegionIsTransformedWithItsLastColumnAndRowRepeated) {
    // 7 x 5 filtered alone equals the 7 x 5 corner of its 8 x 6 extension by
    // repetition, and equals the same 7 x 5 filtered as a region of a larger picture.
    const Image odd = patternOf(7, 5);
    Image extended(8, 6, 1, false);
    for (unsigned y = 0; y < 6; ++y) {
        for (unsigned x = 0; x < 8; ++x) {
            // Clamping the indices repeats column 6 into column 7 and row 4 into row 5.
            extended.getData()[y * 8 + x] = odd.getData()[std::min(y, 4u) * 7 + std::min(x, 6u)];
        }
    }
    Image large = patternOf(11, 9);
    for (unsigned y = 0; y < 5; ++y) {
        // The odd picture is copied into the larger one at x 2..8 and y 3..7, the region that is
        // filtered below.
        std::memcpy(large.getData() + (y + 3) * 11 + 2, odd.getData() + y * 7, 7);
    }
    const std::vector<uint8_t> largeBefore = bytesOf(large);

    Image alone = odd.copy();
    alone.lowPassFilter(0.7f, 0, 6, 0, 4);
    extended.lowPassFilter(0.7f, 0, 7, 0, 5);
    large.lowPassFilter(0.7f, 2, 8, 3, 7);
    for (unsigned y = 0; y < 9; ++y) {
        for (unsigned x = 0; x < 11; ++x) {
            SCOPED_TRACE(testing::Message() << x << ", " << y);
            const bool inRegion = x >= 2 && x <= 8 && y >= 3 && y <= 7;
            if (inRegion) {
                const uint8_t value = alone.getData()[(y - 3) * 7 + x - 2];
                EXPECT_EQ(extended.getData()[(y - 3) * 8 + x - 2], value);
                EXPECT_EQ(large.getData()[y * 11 + x], value);
            } else {
                // Pixels outside the filtered region must keep their earlier values.
                EXPECT_EQ(large.getData()[y * 11 + x], largeBefore[y * 11 + x]);
            }
        }
    }
    // Checks that the filter changed the picture; otherwise the equalities above would hold
    // trivially.
    EXPECT_NE(bytesOf(alone), bytesOf(odd));
}

TEST(ImageLowPassFilter, ImproperRectangleMeansTheWholePictureAndNoAmountNothing) {
    const Image original = patternOf(9, 6);
    Image whole = original.copy();
    // This is the whole 9x6 picture filtered with proper bounds, the result each improper
    // rectangle must reproduce.
    whole.lowPassFilter(0.4f, 0, 8, 0, 5);
    struct Case {
        const char* name;
        float amount;
        int x0, x1, y0, y1;
        bool filtered;
    };
    // Each rectangle is improper in one way: x0 below 0, x1 or y1 reaching the width 9 or height
    // 6, x0 equal to x1, or y1 before y0. Each must filter the whole picture. A zero or negative
    // amount must change nothing.
    const Case cases[] = {
        {"negative x0", 0.4f, -1, 5, 1, 4, true},      {"x1 past the edge", 0.4f, 1, 9, 1, 4, true},
        {"x0 = x1", 0.4f, 3, 3, 1, 4, true},           {"y1 < y0", 0.4f, 1, 5, 4, 1, true},
        {"y1 past the edge", 0.4f, 1, 5, 1, 6, true},  {"zero amount", 0.0f, 0, 8, 0, 5, false},
        {"negative amount", -1.0f, 0, 8, 0, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image image = original.copy();
        image.lowPassFilter(c.amount, c.x0, c.x1, c.y0, c.y1);
        EXPECT_EQ(bytesOf(image), c.filtered ? bytesOf(whole) : bytesOf(original));
    }
}

TEST(ImageLowPassFilter, PlansSafelyFromSeveralThreads) {
    // Small pictures, so that the threads spend their time planning.
    const Image original = patternOf(10, 6);
    Image serial = original.copy();
    serial.lowPassFilter(0.5f, 0, 9, 0, 5);
    std::vector<std::vector<uint8_t>> results(4);
    std::vector<std::thread> threads;
    for (std::vector<uint8_t>& result : results) {
        // Each thread filters its own copies and writes only its own result slot; original is
        // shared but only read.
        threads.emplace_back([&original, &result] {
            for (int round = 0; round < 200; ++round) {
                Image image = original.copy();
                image.lowPassFilter(0.5f, 0, 9, 0, 5);
                // Each round overwrites the result, so the comparison below sees the last of the
                // 200 rounds of each thread.
                result = bytesOf(image);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const std::vector<uint8_t>& result : results) {
        EXPECT_EQ(result, bytesOf(serial));
    }
}

namespace {

// A small room: a grey canvas, surface 0 at the left with an excluded window,
// surface 1 at the right overlapping it (in front), nothing at the far edges.
struct TinyRoom {
    static constexpr unsigned kWidth = 64;
    static constexpr unsigned kHeight = 48;

    Image canvas{kWidth, kHeight, 3, true};
    Image exclusion{kWidth, kHeight, 1, false};
    Image left{kWidth, kHeight, 1, false};
    Image right{kWidth, kHeight, 1, false};

    // Every pixel gets the same grey in all three channels: columns with x%5==0 are 100, the rest
    // run through 60..209 by (3x+2y)%150. The left surface spans x 4..35 and y 4..43, and the
    // right one x 28..57 and y 10..39, so they share columns 28..35. The window at x 10..15 and y
    // 20..29 lies inside the left surface.
    TinyRoom() {
        for (unsigned y = 0; y < kHeight; ++y) {
            for (unsigned x = 0; x < kWidth; ++x) {
                const unsigned i = y * kWidth + x;
                const auto value =
                    static_cast<uint8_t>(x % 5 == 0 ? 100 : 60 + (x * 3 + y * 2) % 150);
                std::memset(canvas.getData() + 3 * i, value, 3);
                left.getData()[i] = (x >= 4 && x < 36 && y >= 4 && y < 44) ? 255 : 0;
                right.getData()[i] = (x >= 28 && x < 58 && y >= 10 && y < 40) ? 255 : 0;
                exclusion.getData()[i] = (x >= 10 && x < 16 && y >= 20 && y < 30) ? 255 : 0;
            }
        }
    }
    // Reads channel 0 only; all three channels hold the same value.
    uint8_t gray(unsigned x, unsigned y) const { return canvas.getData()[3 * (y * kWidth + x)]; }
};

// Restates the per-pixel rule that grayToShadow's first test checks, with the same truncation
// through float.
ShadowPixel shadowOf(int gray, int reference) {
    if (gray < reference) {
        return {0, int(float(reference - gray) / float(reference) * 255.0f)};
    }
    return {255, gray - reference};
}

}  // namespace

TEST(ShadowMap, FollowsTheVisiblePartOfEverySurface) {
    const TinyRoom room;
    const std::vector<const Image*> masks = {&room.left, &room.right};
    // Surface 0: no blur, no colour point (its most frequent grey is the
    // reference: the 100 of every fifth column). Surface 1: flat, referenced
    // at (50, 20).
    std::vector<float> progress;
    testing::internal::CaptureStderr();
    const std::unique_ptr<Image> map =
        createShadowMap(room.canvas, room.exclusion, masks, {0.0f, 1.0f}, {-1, -1, 50, 20},
                        [&](float step) { progress.push_back(step); });
    // The point (-1,-1) given for surface 0 must be refused with this single line on stderr.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Image::pointColors - Error - Negative coord.\n");
    // The progress callback must be called exactly twice, each time with 30.
    EXPECT_EQ(progress, (std::vector<float>{30.0f, 30.0f}));
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(map->getWidth(), TinyRoom::kWidth);
    ASSERT_EQ(map->getHeight(), TinyRoom::kHeight);
    ASSERT_EQ(map->getDepth(), 2u);

    unsigned rightSum = 0;
    unsigned rightCount = 0;
    for (unsigned i = 0; i < TinyRoom::kWidth * TinyRoom::kHeight; ++i) {
        if (room.right.getData()[i] == 255) {
            rightSum += room.canvas.getData()[3 * i];
            ++rightCount;
        }
    }
    // Surface 1's reference is the grey at (50,20), which is 100 because 50 is a multiple of 5.
    // The flat blur gives every right pixel the shadow of the truncated mean grey under its 255
    // mask bytes.
    const ShadowPixel flatRight = shadowOf(int(rightSum / rightCount), room.gray(50, 20));
    for (unsigned y = 0; y < TinyRoom::kHeight; ++y) {
        for (unsigned x = 0; x < TinyRoom::kWidth; ++x) {
            SCOPED_TRACE(testing::Message() << x << ", " << y);
            const unsigned i = y * TinyRoom::kWidth + x;
            ShadowPixel expected{0, 0};
            // The right surface is tested first, so it wins in the shared columns 28..35. The left
            // surface counts only outside the window, and every other pixel stays 0,0.
            if (room.right.getData()[i] != 0) {
                expected = flatRight;
            } else if (room.left.getData()[i] != 0 && room.exclusion.getData()[i] == 0) {
                expected = shadowOf(room.gray(x, y), 100);
            }
            ASSERT_EQ(map->getData()[2 * i], expected.direction);
            ASSERT_EQ(map->getData()[2 * i + 1], expected.strength);
        }
    }
}

TEST(ShadowMap, FilteredSurfacesStayInsideTheirVisibleParts) {
    const TinyRoom room;
    const std::unique_ptr<Image> map =
        createShadowMap(room.canvas, room.exclusion, {&room.left, &room.right}, {0.8f, 0.5f},
                        {20, 12, 50, 20}, nullptr);
    ASSERT_NE(map, nullptr);
    bool someShadow = false;
    for (unsigned i = 0; i < TinyRoom::kWidth * TinyRoom::kHeight; ++i) {
        SCOPED_TRACE(i);
        const uint8_t direction = map->getData()[2 * i];
        const uint8_t strength = map->getData()[2 * i + 1];
        const bool visible = room.right.getData()[i] != 0 ||
                             (room.left.getData()[i] != 0 && room.exclusion.getData()[i] == 0);
        if (!visible) {
            ASSERT_EQ(direction, 0);
            ASSERT_EQ(strength, 0);
        } else {
            // Filtering may change strengths, but every direction byte must still be 0 or 255.
            ASSERT_TRUE(direction == 0 || direction == 255);
            someShadow = someShadow || strength != 0;
        }
    }
    EXPECT_TRUE(someShadow);
}

TEST(ShadowMap, NoSurfaceGivesAnEmptyMap) {
    const TinyRoom room;
    int calls = 0;
    const std::unique_ptr<Image> map =
        createShadowMap(room.canvas, room.exclusion, {}, {}, {}, [&](float) { ++calls; });
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(bytesOf(*map), std::vector<uint8_t>(2 * TinyRoom::kWidth * TinyRoom::kHeight, 0));
    EXPECT_EQ(calls, 0);
}
