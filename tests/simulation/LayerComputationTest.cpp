// Simu::computeLayer and Texture::mapToLayer: laying a material onto a slot image.
// Over 450 lines: the cases share one small fixture and its helpers.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "MaterialFixture.h"
#include "common/FloatArray.h"
#include "common/Image.h"
#include "simulation/LayerRows.h"
#include "simulation/SimuAccess.h"
#include "simulation/Texture.h"
#include "support/InjectedFaults.h"

using material_fixture::attributeDescriptor;
using material_fixture::makeFullMask;
using material_fixture::makeImage;
using material_fixture::makeMap;
using material_fixture::makeMask;
using material_fixture::pixelOf;
using material_fixture::writeTexture;

namespace {

using material_fixture::Bytes;
// A quarter turn in radians, passed as the angle argument; layPlainly turns it into cosA and sinA
// with std::cos and std::sin.
constexpr float kHalfTurn = 1.5707964f;  // pi / 2 as a float

// Each test gets a fresh RoomFixture with its scratch directories and a SimuAccess set up on them.
// Tests change simu fields such as colorRamp, renderShare and renderWork directly, and these last
// only for that test.
class LayerComputation : public ::testing::Test {
protected:
    LayerComputation() {
        // computeLayer finds textures by material name, so textures written with writeTexture
        // under fx.textureDir are visible to simu from here on.
        simu.init(fx.simuDir.c_str(), fx.dataDir.c_str(), fx.textureDir.c_str(),
                  fx.workDir.c_str());
    }

    static Image blankTarget(const Image& mask) {
        // Because every byte starts at 255, a zero byte seen afterwards proves computeLayer
        // cleared that pixel, not just that it left it untouched.
        Image target(mask.getWidth(), mask.getHeight(), 4, true);  // all 255: must be cleared
        return target;
    }

    // A 256-wide ramp whose first channel maps level i to 255 - i.
    static std::unique_ptr<Image> invertingRamp(unsigned depth) {
        auto ramp = std::make_unique<Image>(256, 2, depth, false);
        for (unsigned i = 0; i < 256; ++i) {
            for (unsigned c = 0; c < depth; ++c) {
                // Only row 0 is filled, and only channel 0 carries the inversion, so a lookup at
                // index depth * level reads 255 - level; for example, 16 reads 239. The 7 in the
                // other channels shows up only where the code reads a channel other than 0.
                ramp->getData()[i * depth + c] = static_cast<uint8_t>(c == 0 ? 255 - i : 7);
            }
        }
        return ramp;
    }

    RoomFixture fx;
    SimuAccess simu;
};

// The layer computation straight from its formulas, one subsample at a time,
// through FloatArray::sample and a plain tile read; jitter level 0 only.
void sampleTilePlainly(const Texture& t, float u, float v, uint8_t* out) {
    // One tile spans 4 * dimX units of u. The v staggering shifts each whole tile column by
    // offsetV tiles: with tu = 1.3 and offsetV = 0.5, tv drops by 0.5.
    const float tu = u / (4.0f * t.dimX);
    const float tv = v / (4.0f * t.dimY) - std::floor(tu) * t.offsetV;
    float whole = 0.0f;
    float fu = std::modf(tu, &whole);
    // modf keeps the sign, so a negative fraction is moved into [0, 1): -0.25 becomes 0.75. A tiny
    // negative fraction such as -1e-12 rounds up to exactly 1.0f here, which puts x at w - 1 and
    // triggers the missing-neighbour fallbacks below.
    if (fu < 0.0f) {
        fu = fu + 1.0f;
    }
    float fv = std::modf(tv, &whole);
    if (fv < 0.0f) {
        fv = fv + 1.0f;
    }
    const unsigned w = t.getWidth();
    const unsigned h = t.getHeight();
    const unsigned d = t.getDepth();
    // The fraction is spread over w - 1 steps, so [0, 1) covers column 0 up to just short of the
    // last column. With w = 3 and fu = 0.5, x is 1, the middle column.
    const float x = fu * static_cast<float>(w - 1);
    const float y = fv * static_cast<float>(h - 1);
    const unsigned ix = static_cast<unsigned>(x);
    const unsigned iy = static_cast<unsigned>(y);
    const float ax = x - static_cast<float>(ix);
    const float ay = y - static_cast<float>(iy);
    auto at = [&](unsigned px, unsigned py, unsigned c) {
        return static_cast<float>(t.getData()[(py * w + px) * d + c]);
    };
    for (unsigned c = 0; c < d; ++c) {
        const float p00 = at(ix, iy, c);
        // A neighbour past the last column or row falls back to p00 itself. For p11 this happens
        // when either neighbour is missing, not just both.
        const float p10 = ix + 1 < w ? at(ix + 1, iy, c) : p00;
        const float p01 = iy + 1 < h ? at(ix, iy + 1, c) : p00;
        const float p11 = ix + 1 < w && iy + 1 < h ? at(ix + 1, iy + 1, c) : p00;
        // Each horizontal blend is truncated to an int and then to a byte before the vertical
        // blend. Bytes match the implementation only if it truncates at these same points.
        const uint8_t top = static_cast<uint8_t>(static_cast<int>((1 - ax) * p00 + ax * p10));
        const uint8_t bottom = static_cast<uint8_t>(static_cast<int>(ax * p11 + (1 - ax) * p01));
        out[c] = static_cast<uint8_t>(static_cast<int>(ay * bottom + (1 - ay) * top));
    }
}

// With jitter, two numbers of the classic linear congruential sequence are
// drawn per subsample from *state, one sequence through all the rows.
Image layPlainly(const Texture& t, const FloatArray& map, const Image& mask, const Image* ramp,
                 float clickU, float clickV, float angle, uint32_t* state = nullptr) {
    // Called only for jitterLevel 1 or 2, so state may be null at any other level. Bits 16 to 30
    // of the new state give a value from 0 to 32767.
    auto draw = [state]() {
        *state = *state * 214013u + 2531011u;
        return static_cast<float>((*state >> 16) & 0x7fffu);
    };
    Image target(mask.getWidth(), mask.getHeight(), 4, false);
    // With a zero angle, cosA is 1 and sinA is 0, so u and v reduce to clickU + du and clickV +
    // dv.
    const float cosA = angle == 0.0f ? 1.0f : std::cos(angle);
    const float sinA = angle == 0.0f ? 0.0f : std::sin(angle);
    // Walks the map's raster rectangle, not the mask box. The mask and target are indexed with
    // these absolute x and y, so the map must lie inside the mask.
    for (int y = map.getOriginY(); y < map.getOriginY() + static_cast<int>(map.getHeight()); ++y) {
        for (int x = map.getOriginX(); x < map.getOriginX() + static_cast<int>(map.getWidth());
             ++x) {
            // Any nonzero mask value lays the pixel in full. The soft values from holedMask change
            // nothing but which pixels are skipped.
            if (mask.getData()[y * mask.getWidth() + x] == 0) {
                continue;
            }
            // sum collects channel bytes over the 3 x 3 subsamples; n counts only the subsamples
            // that reached the texture.
            int sum[4] = {0, 0, 0, 0};
            int n = 0;
            for (int k = -1; k <= 1; ++k) {
                for (int l = -1; l <= 1; ++l) {
                    // Subsamples sit at -1/3, 0 and +1/3 of a pixel on each axis.
                    float sx = static_cast<float>(x) + static_cast<float>(k) * 0.33333334f;
                    float sy = static_cast<float>(y) + static_cast<float>(l) * 0.33333334f;
                    // Both numbers are drawn before the map is sampled, so a subsample that later
                    // misses still uses up two draws. Each unmasked pixel therefore advances the
                    // sequence by exactly 18 draws.
                    if (t.jitterLevel == 1 || t.jitterLevel == 2) {
                        const float r1 = draw();
                        const float r2 = draw();
                        if (t.jitterLevel == 1) {
                            // Level 1 moves a subsample by (r * 0.00003051851 - 0.5) / 6, roughly
                            // -0.083 to +0.083 pixel; r = 0 gives about -0.083. Level 2 moves it
                            // by roughly -0.5 to +0.5 pixel.
                            sx = sx + (r1 * 0.00003051851f - 0.5f) * 0.16666667f;
                            sy = sy + (r2 * 0.00003051851f - 0.5f) * 0.16666667f;
                        } else {
                            sx = sx + r1 * 0.00003051851f - 0.5f;
                            sy = sy + r2 * 0.00003051851f - 0.5f;
                        }
                    }
                    float uv[2];
                    // The texture's repeat flags go to the map read as well. A subsample for which
                    // sample returns false is dropped, adding neither colour nor alpha.
                    if (!map.sample(sx, sy, uv, true, t.repeatU, t.repeatV)) {
                        continue;
                    }
                    // Rotation about the click point. At a quarter turn, du = 1 and dv = 0 give
                    // cosA near 0 and sinA near 1, so (clickU + 1, clickV) moves to (clickU,
                    // clickV + 1).
                    const float du = uv[0] - clickU;
                    const float dv = uv[1] - clickV;
                    float u = clickU + du * cosA - dv * sinA;
                    float v = clickV + dv * cosA + du * sinA;
                    // Without repeat, u is moved so the click lands at 2 * dimX, and only [0, 4 *
                    // dimX) is kept: one tile centred on the click. With dimX 1 and the click at
                    // 2, the kept u before the shift is [0, 4).
                    if (!t.repeatU) {
                        u = u - clickU + 2 * t.dimX;
                        if (!(0 <= u && u < 4 * t.dimX)) {
                            continue;
                        }
                    }
                    if (!t.repeatV) {
                        v = v - clickV + 2 * t.dimY;
                        if (!(0 <= v && v < 4 * t.dimY)) {
                            continue;
                        }
                    }
                    uint8_t texel[4];
                    // The texture is read at the negated coordinates. In the quarter-turn case,
                    // (-1, 1) is read at (1, -1), which with dimX 0.5 is the middle of a 3 x 3
                    // picture.
                    sampleTilePlainly(t, -u, -v, texel);
                    for (unsigned c = 0; c < 4; ++c) {
                        // Channels the texture lacks count as 255, so a three-channel texture
                        // comes out opaque wherever all subsamples land.
                        sum[c] += c < t.getDepth() ? texel[c] : 255;
                    }
                    ++n;
                }
            }
            uint8_t* p = target.getData() + (y * target.getWidth() + x) * 4;
            // Colour is averaged over the n landed subsamples only, but alpha is divided by all 9.
            // Partial coverage therefore fades the alpha and leaves the colour alone: 6 landed
            // subsamples of alpha 200 give 1200 / 9 = 133.
            if (n > 0) {
                for (int c = 0; c < 3; ++c) {
                    p[c] = static_cast<uint8_t>(sum[c] / n);
                }
                p[3] = static_cast<uint8_t>(sum[3] / 9);
            }
            // A one-channel ramp is ignored. Otherwise channels 0 to d - 2 are mapped, so alpha
            // never is. The mapping runs even when n is 0, applied to the target's initial bytes.
            if (ramp != nullptr && ramp->getDepth() != 1) {
                const unsigned d = ramp->getDepth();
                for (unsigned c = 0; c + 1 < d; ++c) {
                    // Reads channel 0 of ramp row 0 at column p[c]. With invertingRamp, a level of
                    // 20 becomes 235.
                    p[c] = ramp->getData()[d * p[c]];
                }
            }
        }
    }
    return target;
}

// A picture with a different byte almost everywhere, so that a position one
// float step off shows in the result.
Image noise(unsigned width, unsigned height, unsigned depth) {
    Bytes bytes(std::size_t{width} * height * depth);
    // A fixed seed makes each call with the same sizes return the same picture, so the reference
    // and the real layer read identical texels.
    uint32_t state = 12345;
    for (uint8_t& byte : bytes) {
        state = state * 1103515245u + 12345u;
        // Bits 23 to 30 of the state become the byte, so neighbouring bytes rarely repeat.
        byte = static_cast<uint8_t>(state >> 23);
    }
    return makeImage(width, height, depth, bytes);
}

// A mask with holes and soft edges.
std::unique_ptr<Image> holedMask(unsigned width, unsigned height) {
    auto mask = std::make_unique<Image>(width, height, 1, false);
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            // A pixel is a hole where (7x + 3y) % 11 == 0; (0, 0) is one. Other pixels get 1 + (x
            // * y) % 255, which lies in 1 to 255, so they are never zero. For example, (1, 1) gets
            // 2.
            const bool hole = (x * 7 + y * 3) % 11 == 0;
            mask->getData()[y * width + x] = hole ? 0 : static_cast<uint8_t>(1 + (x * y) % 255);
        }
    }
    // The bounding box is computed before the mask is handed to mapToLayer.
    mask->computeBoundingBox();
    return mask;
}

// Lays the texture with the rows computed at most `lanes` pixels at a time.
Image layInLanes(unsigned lanes, const Texture& texture, const FloatArray& map, const Image& mask,
                 const Image* ramp, float clickU, float clickV, float angle) {
    // The lane width is a global setting. It is set back to kWidestLanes right after the call so
    // that later calls run at full width.
    layer_rows::limitLaneWidth(lanes);
    Image target(mask.getWidth(), mask.getHeight(), 4, false);
    std::mutex lock;
    float progress = 0.0f;
    // A progress step of 1.0 is required by the call; the resulting progress is not checked here.
    const bool laid =
        texture.mapToLayer(target, &map, mask, ramp, clickU, clickV, angle, lock, progress, 1.0f);
    layer_rows::limitLaneWidth(layer_rows::kWidestLanes);
    EXPECT_TRUE(laid);
    return target;
}

// Counts over a's width * height * 4 bytes, so b must be at least as large. A count rather than a
// first mismatch shows how far apart the results are.
unsigned differingBytes(const Image& a, const Image& b) {
    unsigned differing = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(a.getWidth()) * a.getHeight() * 4; ++i) {
        differing += a.getData()[i] != b.getData()[i] ? 1 : 0;
    }
    return differing;
}

// Repeats the pixel four times to make a 2 x 2 picture, so pixel must hold exactly depth bytes.
std::unique_ptr<Image> uniformPicture(unsigned depth, const Bytes& pixel) {
    Bytes bytes;
    for (int i = 0; i < 4; ++i) {
        bytes.insert(bytes.end(), pixel.begin(), pixel.end());
    }
    return std::make_unique<Image>(makeImage(2, 2, depth, bytes));
}

}  // namespace

// A material of decimal digits is painted as a flat colour; the cases pair each one with its RGBA,
// for example 16711680 with opaque red. The whole bounding box is filled, including box pixels
// such as (2, 1) whose mask value is 0. Everything outside the box is cleared to 0, and 0 still
// paints opaque black.
TEST_F(LayerComputation, PaintFillsTheMaskBoxWithItsColour) {
    // Mask pixels (1, 1) and (3, 2): box columns 1..3, rows 1..2, on a 5 x 4 photo.
    const auto mask = makeMask(5, 4, {{1, 1}, {3, 2}});
    struct Case {
        const char* material;
        Bytes colour;
    };
    const Case cases[] = {
        {"16711680", {255, 0, 0, 255}},
        {"65280", {0, 255, 0, 255}},
        {"0", {0, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.material);
        Image target = blankTarget(*mask);
        // A painted colour needs no map; the click and angle are both 0.
        ASSERT_TRUE(simu.computeLayer(target, *mask, nullptr, c.material, 0, 0, 0));
        for (unsigned y = 0; y < 4; ++y) {
            for (unsigned x = 0; x < 5; ++x) {
                const bool inBox = x >= 1 && x <= 3 && y >= 1 && y <= 2;
                EXPECT_EQ(pixelOf(target, x, y), inBox ? c.colour : Bytes(4, 0)) << x << "," << y;
            }
        }
    }
}

// An empty mask is not refused: the call succeeds, and all 4 * 3 * 4 = 48 bytes are cleared.
TEST_F(LayerComputation, PaintOnEmptyMaskLeavesTargetTransparent) {
    const auto mask = makeMask(4, 3, {});
    Image target = blankTarget(*mask);
    EXPECT_TRUE(simu.computeLayer(target, *mask, nullptr, "16711680", 0, 0, 0));
    EXPECT_EQ(Bytes(target.getData(), target.getData() + 48), Bytes(48, 0));
}

// Unlike textures, a painted colour goes through a ramp of any depth, and the ramp's depth decides
// how many channels are mapped. Depth 1 inverts red only, depth 3 inverts red, green and blue, and
// depth 4 also inverts alpha, turning 255 into 0.
TEST_F(LayerComputation, PaintGoesThroughTheColourRamp) {
    const auto mask = makeFullMask(2, 2);
    struct Case {
        unsigned rampDepth;
        Bytes colour;
    };
    // Red 255, green 16, blue 1: every mapped channel reads the ramp's first channel.
    const Case cases[] = {
        {1, {0, 16, 1, 255}},
        {3, {0, 239, 254, 255}},
        {4, {0, 239, 254, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rampDepth);
        // Each case replaces the session's ramp, and simu owns the new one.
        simu.colorRamp = invertingRamp(c.rampDepth);
        Image target = blankTarget(*mask);
        ASSERT_TRUE(simu.computeLayer(target, *mask, nullptr, "16715777", 0, 0, 0));
        EXPECT_EQ(pixelOf(target, 1, 1), c.colour);
    }
}

// The paint adds renderShare * box area / renderWork: 50 * 6 / 12 = 25, taking progress from 10 to
// 35. With renderWork 0, the second call succeeds and adds nothing.
TEST_F(LayerComputation, PaintAddsItsShareOfTheRenderToProgress) {
    const auto mask = makeMask(5, 4, {{1, 1}, {3, 2}});  // box area 6
    Image target = blankTarget(*mask);
    simu.renderShare = 50.0f;
    simu.renderWork = 12;
    simu.setProgress(10.0f);
    ASSERT_TRUE(simu.computeLayer(target, *mask, nullptr, "255", 0, 0, 0));
    EXPECT_EQ(simu.getProgress(), 35.0f);
    simu.renderWork = 0;
    ASSERT_TRUE(simu.computeLayer(target, *mask, nullptr, "255", 0, 0, 0));
    EXPECT_EQ(simu.getProgress(), 35.0f);
}

// Each refusal returns false and leaves all 48 target bytes at 0. The final call lays the same
// texture with a valid map, which shows the refusals come from the listed causes and not from the
// texture.
TEST_F(LayerComputation, RefusalsLeaveTheTargetCleared) {
    writeTexture(fx.textureDir, "GREYGY", *uniformPicture(3, {50, 60, 70}),
                 attributeDescriptor("dimX=\"1\" dimY=\"1\""));
    const auto mask = makeFullMask(4, 3);
    const auto map =
        makeMap(0, 0, 4, 3, [](unsigned i, unsigned j) { return std::pair<float, float>(i, j); });
    const auto threeComponents = std::make_unique<FloatArray>(0, 0, 4, 3, 3);
    // Origin 1 plus width 4 ends at column 5, past the mask's width of 4.
    const auto tooWide =
        makeMap(1, 0, 4, 3, [](unsigned, unsigned) { return std::pair<float, float>(0, 0); });
    const auto leftOfPhoto =
        makeMap(-1, 0, 2, 2, [](unsigned, unsigned) { return std::pair<float, float>(0, 0); });
    struct Case {
        const char* name;
        const char* material;
        const FloatArray* map;
    };
    const Case cases[] = {
        {"unknown texture", "NOSUCH", map.get()},
        {"texture without map", "GREYGY", nullptr},
        {"map of three components", "GREYGY", threeComponents.get()},
        {"map wider than the mask", "GREYGY", tooWide.get()},
        {"map left of the photo", "GREYGY", leftOfPhoto.get()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image target = blankTarget(*mask);
        EXPECT_FALSE(simu.computeLayer(target, *mask, c.map, c.material, 0, 0, 0));
        EXPECT_EQ(Bytes(target.getData(), target.getData() + 48), Bytes(48, 0));
    }
    Image target = blankTarget(*mask);
    EXPECT_TRUE(simu.computeLayer(target, *mask, map.get(), "GREYGY", 0, 0, 0));
    // A uniform three-channel texture keeps its colour, and the missing fourth channel counts as
    // 255, giving an opaque pixel.
    EXPECT_EQ(pixelOf(target, 2, 1), (Bytes{50, 60, 70, 255}));
}

TEST_F(LayerComputation, NonRepeatingTextureCoversTwoUnitsAroundTheClick) {
    // u = 0.4 (i - 2) + 0.04 and v = 0.4 (j - 1) + 0.04 (neighbours closer than
    // the seam distance 0.5); a uniform texture, dimX = dimY = 1, clicked at
    // (2, 2): only u and v in [0, 4) are covered. Subsamples lie 0.4 / 3 to
    // either side of the pixel's own coordinate.
    writeTexture(fx.textureDir, "ONCEON", *uniformPicture(3, {10, 20, 30}),
                 attributeDescriptor("dimX=\"1\" dimY=\"1\" repeatU=\"false\" repeatV=\"false\""));
    const auto mask = makeFullMask(14, 13);
    const auto map = makeMap(0, 0, 14, 13, [](unsigned i, unsigned j) {
        return std::pair<float, float>(0.4f * (static_cast<float>(i) - 2.0f) + 0.04f,
                                       0.4f * (static_cast<float>(j) - 1.0f) + 0.04f);
    });
    Image target = blankTarget(*mask);
    ASSERT_TRUE(simu.computeLayer(target, *mask, map.get(), "ONCEON", 2, 2, 0));
    // Column 2 reads u near -0.09, 0.04, 0.17 (2 of 3 inside); column 12 near
    // 3.91, 4.04, 4.17 (1 of 3). Rows 1 and 11 likewise.
    auto hits = [](unsigned index, unsigned first) {
        if (index == first) {
            return 2;
        }
        if (index > first && index <= first + 9) {
            return 3;
        }
        return index == first + 10 ? 1 : 0;
    };
    for (unsigned y = 0; y < 13; ++y) {
        for (unsigned x = 0; x < 14; ++x) {
            const int inside = hits(x, 2) * hits(y, 1);
            const Bytes expected = inside == 0
                                       ? Bytes(4, 0)
                                       : Bytes{10, 20, 30, static_cast<uint8_t>(255 * inside / 9)};
            EXPECT_EQ(pixelOf(target, x, y), expected) << x << "," << y;
        }
    }
}

// At (1, 2) the k = -1 subsamples miss, leaving 6 of 9, so alpha is 133. At (1, 1) the top row
// misses too, leaving 4 of 9, so alpha is 88. The colour stays 40, 80, 120 because it is divided
// by n.
TEST_F(LayerComputation, EdgeOfTheMapMakesPartlyTransparentPixels) {
    // The map starts at column 1; a non-repeating map read does not wrap, so
    // the left subsamples of column 1 and the top ones of row 1 miss it.
    writeTexture(fx.textureDir, "HALFAA", *uniformPicture(4, {40, 80, 120, 200}),
                 attributeDescriptor("dimX=\"100\" dimY=\"100\" repeatU=\"false\" "
                                     "repeatV=\"false\""));
    const auto mask = makeFullMask(5, 4);
    const auto map =
        makeMap(1, 1, 3, 2, [](unsigned, unsigned) { return std::pair<float, float>(0, 0); });
    Image target = blankTarget(*mask);
    ASSERT_TRUE(simu.computeLayer(target, *mask, map.get(), "HALFAA", 0, 0, 0));
    EXPECT_EQ(pixelOf(target, 1, 2), (Bytes{40, 80, 120, 6 * 200 / 9}));
    EXPECT_EQ(pixelOf(target, 1, 1), (Bytes{40, 80, 120, 4 * 200 / 9}));
    EXPECT_EQ(pixelOf(target, 2, 2), (Bytes{40, 80, 120, 200}));
    // The map spans columns 1 to 4 and rows 1 to 3 of the raster, so the right
    // subsamples of its last column still fall inside.
    EXPECT_EQ(pixelOf(target, 3, 2), (Bytes{40, 80, 120, 200}));
    EXPECT_EQ(pixelOf(target, 0, 2), Bytes(4, 0));  // outside the map
    EXPECT_EQ(pixelOf(target, 4, 3), Bytes(4, 0));
}

// Pixel i of the picture holds (20i, i, 9), so the middle pixel, i = 4, is (80, 4, 9). With no
// turn, u = 0 is read at tile position 0, the first pixel (0, 0, 9). The map is constant, so every
// pixel of the layer gets the same value.
TEST_F(LayerComputation, QuarterTurnMovesTheSampleAboutTheClick) {
    // 3 x 3 picture with a distinct colour per pixel; the tile spans 2 units,
    // so texture coordinate -1 reads the middle. The map is 0 everywhere and
    // the click at (-1, 0): the quarter turn takes (clickU + 1, clickV) to
    // (clickU, clickV + 1) = (-1, 1), read at (1, -1): the middle pixel.
    Bytes bytes;
    for (uint8_t i = 0; i < 9; ++i) {
        bytes.insert(bytes.end(), {static_cast<uint8_t>(20 * i), static_cast<uint8_t>(i), 9});
    }
    writeTexture(fx.textureDir, "TURNED", makeImage(3, 3, 3, bytes),
                 attributeDescriptor("dimX=\"0.5\" dimY=\"0.5\""));
    const auto mask = makeFullMask(3, 2);
    const auto map =
        makeMap(0, 0, 3, 2, [](unsigned, unsigned) { return std::pair<float, float>(0, 0); });
    struct Case {
        float angle;
        Bytes pixel;
    };
    const Case cases[] = {{0.0f, {0, 0, 9, 255}}, {kHalfTurn, {80, 4, 9, 255}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        Image target = blankTarget(*mask);
        ASSERT_TRUE(simu.computeLayer(target, *mask, map.get(), "TURNED", -1, 0, c.angle));
        for (unsigned y = 0; y < 2; ++y) {
            for (unsigned x = 0; x < 3; ++x) {
                EXPECT_EQ(pixelOf(target, x, y), c.pixel);
            }
        }
    }
}

// With a texture, a one-channel ramp changes nothing, and a ramp of depth d maps the first d - 1
// channels. Depth 2 inverts red only, turning 10 into 245. Alpha stays 255 in every case. (1, 0)
// lies outside the mask and stays cleared, unlike the painted box.
TEST_F(LayerComputation, TextureColoursGoThroughTheRampExceptTheLastChannel) {
    writeTexture(fx.textureDir, "RAMPED", *uniformPicture(3, {10, 20, 30}),
                 attributeDescriptor("dimX=\"1\" dimY=\"1\""));
    const auto mask = makeMask(3, 2, {{0, 0}, {1, 1}});
    const auto map =
        makeMap(0, 0, 3, 2, [](unsigned i, unsigned j) { return std::pair<float, float>(i, j); });
    struct Case {
        unsigned rampDepth;
        Bytes pixel;
    };
    const Case cases[] = {
        {1, {10, 20, 30, 255}},
        {2, {245, 20, 30, 255}},
        {3, {245, 235, 30, 255}},
        {4, {245, 235, 225, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rampDepth);
        simu.colorRamp = invertingRamp(c.rampDepth);
        Image target = blankTarget(*mask);
        ASSERT_TRUE(simu.computeLayer(target, *mask, map.get(), "RAMPED", 0, 0, 0));
        EXPECT_EQ(pixelOf(target, 1, 1), c.pixel);
        EXPECT_EQ(pixelOf(target, 1, 0), Bytes(4, 0));  // outside the mask
    }
}

// Progress advances by exactly the given step, 7.5 from 20 to 27.5, whatever the map's row count;
// the whole step is added even when the map has a single row.
TEST(TextureMapToLayer, ProgressMovesFromStartByStepOverTheRows) {
    const Texture texture{makeImage(2, 1, 3, {1, 2, 3, 4, 5, 6})};
    const auto mask = makeFullMask(4, 5);
    for (unsigned rows : {1u, 2u, 5u}) {
        SCOPED_TRACE(rows);
        const auto map = makeMap(
            0, 0, 4, rows, [](unsigned i, unsigned j) { return std::pair<float, float>(i, j); });
        Image target(4, 5, 4, false);
        std::mutex lock;
        float progress = 20.0f;
        ASSERT_TRUE(
            texture.mapToLayer(target, map.get(), *mask, nullptr, 0, 0, 0, lock, progress, 7.5f));
        EXPECT_EQ(progress, 27.5f);
    }
}

// Each placement is laid by layPlainly as the reference. The real layer must then match it byte
// for byte at every lane width. On the floor map, v runs from 4.4 at row 0, where w is 1, to about
// 1.19 at row 44, where w is about 2.54.
TEST(TextureMapToLayer, MatchesTheFormulasOnAPerspectiveMap) {
    // A receding floor: u, v of a projective map with a seam-free range, laid
    // on a mask with holes and soft edges, in several placements.
    const unsigned width = 75;
    const unsigned height = 47;
    const auto mask = holedMask(width, height);
    const auto perspective = makeMap(2, 1, 71, 45, [](unsigned i, unsigned j) {
        const float w = 1.0f + 0.035f * static_cast<float>(j);
        return std::pair<float, float>((static_cast<float>(i) - 35.0f) * 0.155f / w + 3.1f,
                                       5.3f / w - 0.9f);
    });
    // Texture coordinates kept in [0, 1): neighbours straddle the seam.
    const auto seams = makeMap(0, 0, 75, 47, [](unsigned i, unsigned j) {
        return std::pair<float, float>(std::fmod(0.13f * i + 0.02f * j, 1.0f),
                                       std::fmod(0.21f * j + 0.05f * i, 1.0f));
    });
    const Image picture = noise(97, 61, 4);
    const Image rgb = noise(53, 29, 3);
    // A ramp of height 1 with depth 4; the reference reads only channel 0 of each column.
    auto ramp = std::make_unique<Image>(256, 1, 4, false);
    for (unsigned i = 0; i < 256 * 4; ++i) {
        ramp->getData()[i] = static_cast<uint8_t>((i * 37) % 256);
    }
    struct Case {
        const char* name;
        const FloatArray* map;
        const Image* picture;
        float dimX, dimY, offsetV;
        bool repeatU, repeatV;
        const Image* ramp;
        float clickU, clickV, angle;
    };
    const FloatArray* floor = perspective.get();
    const Case cases[] = {
        {"tiled", floor, &picture, 0.37f, 0.52f, 0.0f, true, true, nullptr, 3.0f, 1.2f, 0.0f},
        {"staggered and turned", floor, &picture, 0.21f, 0.4f, 0.5f, true, true, nullptr, 2.7f,
         0.8f, 0.7f},
        {"placed once", floor, &rgb, 0.3f, 0.25f, 0.0f, false, false, nullptr, 3.3f, 1.0f, -2.1f},
        {"once along u through a ramp", floor, &rgb, 0.5f, 0.2f, 0.25f, false, true, ramp.get(),
         3.0f, 1.5f, kHalfTurn},
        {"across seams", seams.get(), &picture, 0.1f, 0.13f, 0.3f, true, true, nullptr, 0.5f, 0.5f,
         0.2f},
        {"across seams, placed once", seams.get(), &rgb, 0.1f, 0.1f, 0.0f, false, false, nullptr,
         0.5f, 0.4f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The texture is built from a copy so that the picture can be reused across cases, and its
        // fields are set directly, skipping any descriptor file.
        Texture texture{c.picture->copy()};
        texture.dimX = c.dimX;
        texture.dimY = c.dimY;
        texture.offsetV = c.offsetV;
        texture.repeatU = c.repeatU;
        texture.repeatV = c.repeatV;
        // No sequence state is passed, so this reference works only while the texture's
        // jitterLevel is neither 1 nor 2.
        const Image expected =
            layPlainly(texture, *c.map, *mask, c.ramp, c.clickU, c.clickV, c.angle);
        // Every width of lanes the processor runs: 16, 8, 4 and 1 pixels at a time.
        for (unsigned lanes : {16u, 8u, 4u, 1u}) {
            SCOPED_TRACE(lanes);
            const Image target =
                layInLanes(lanes, texture, *c.map, *mask, c.ramp, c.clickU, c.clickV, c.angle);
            EXPECT_EQ(differingBytes(target, expected), 0u);
        }
    }
}

TEST(TextureMapToLayer, EveryLaneWidthGivesTheBytesOfOneSubsampleAtATime) {
    // Maps the formulas above cannot follow: values that are not numbers or
    // infinite, texture positions beyond 2^23 tile steps (read through the
    // exact slow path), maps that wrap, start inside the photo and end in a
    // part of a group of lanes; textures of one to four channels.
    const unsigned width = 53;
    const unsigned height = 21;
    const auto mask = holedMask(width, height);
    const float nan = std::nanf("");
    const float inf = INFINITY;
    const auto oddValues = makeMap(3, 2, 37, 17, [nan, inf](unsigned i, unsigned j) {
        const unsigned k = (i * 5 + j * 3) % 13;
        // The index k picks special values from (i * 5 + j * 3) % 13: element (0, 0) gets a NaN u,
        // and k = 4 puts v at 1e30.
        const float u = k == 0 ? nan : k == 1 ? inf : k == 2 ? -inf : 0.3f * i + 0.1f * j;
        const float v = k == 3 ? nan : k == 4 ? 1e30f : 0.2f * j - 0.05f * i;
        return std::pair<float, float>(u, v);
    });
    const auto farAway = makeMap(0, 0, 50, 19, [](unsigned i, unsigned j) {
        // Offsets of 1e7 and 2e7 exceed 2^23, so at these dims the tile position passes 2^23 tile
        // steps, where a float step exceeds one tile.
        const float near = 1.0e7f * static_cast<float>((i + j) % 3);  // some past 2^23 steps
        return std::pair<float, float>(near + 0.37f * i, -near + 0.29f * j);
    });
    const auto wrapping = makeMap(1, 1, 52, 20, [](unsigned i, unsigned j) {
        return std::pair<float, float>(0.61f * i - 0.02f * j, 0.47f * j + 0.03f * i);
    });
    // Bands of tiny positive u or v: read at the negated coordinate, the
    // tile position rounds up to the tile's last column or row, which has no
    // right or lower neighbour (with the click at 0 and no turn the map's
    // values are read as they are).
    const auto lastColumnAndRow = makeMap(2, 0, 45, 20, [](unsigned i, unsigned j) {
        const float u = (i / 4) % 3 == 0 ? 1.0e-12f : 0.23f * i + 0.04f * j;
        const float v = (j / 3) % 2 == 0 ? 1.0e-12f : 0.19f * j - 0.03f * i;
        return std::pair<float, float>(u, v);
    });
    auto ramp = std::make_unique<Image>(256, 1, 3, false);
    for (unsigned i = 0; i < 256 * 3; ++i) {
        ramp->getData()[i] = static_cast<uint8_t>((i * 91) % 256);
    }
    // Every case runs on pictures of one, two, three and four channels, so each depth's path
    // through the ramp and the alpha fill is compared.
    const Image pictures[] = {noise(13, 11, 1), noise(17, 5, 2), noise(29, 23, 3),
                              noise(31, 19, 4)};
    struct Case {
        const char* name;
        const FloatArray* map;
        bool repeat;
        float dim;
        const Image* ramp;
        float clickU, clickV, angle;
    };
    const Case cases[] = {
        {"not numbers and infinities", oddValues.get(), true, 0.4f, nullptr, 1.5f, 0.5f, 0.3f},
        {"not numbers, placed once", oddValues.get(), false, 3.0f, nullptr, 1.5f, 0.5f, 0.3f},
        {"far away", farAway.get(), true, 0.05f, nullptr, 1.5f, 0.5f, 0.3f},
        {"wrapping, through a ramp", wrapping.get(), true, 0.7f, ramp.get(), 1.5f, 0.5f, 0.3f},
        {"wrapping, placed once", wrapping.get(), false, 2.5f, nullptr, 1.5f, 0.5f, 0.3f},
        {"the tile's last column and row", lastColumnAndRow.get(), true, 0.6f, nullptr, 0.0f,
         0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const Image& picture : pictures) {
            SCOPED_TRACE(picture.getDepth());
            Texture texture{picture.copy()};
            texture.dimX = c.dim;
            // dimY differs from dimX, so a mix-up between the two axes would change the bytes.
            texture.dimY = c.dim * 1.3f;
            texture.offsetV = 0.25f;
            texture.repeatU = c.repeat;
            texture.repeatV = c.repeat;
            // The one-lane result is the reference, since layPlainly cannot follow NaN, infinite
            // or far-away values.
            const Image expected =
                layInLanes(1, texture, *c.map, *mask, c.ramp, c.clickU, c.clickV, c.angle);
            for (unsigned lanes : {16u, 8u, 4u}) {
                SCOPED_TRACE(lanes);
                const Image target =
                    layInLanes(lanes, texture, *c.map, *mask, c.ramp, c.clickU, c.clickV, c.angle);
                EXPECT_EQ(differingBytes(target, expected), 0u);
            }
        }
    }
}

TEST(RandomSequence, JumpsAheadAsDrawingDoes) {
    // Draw counts range from none through a run past 65536, each with three starting states, and
    // each jump must then agree on the next three numbers.
    for (const uint64_t draws : {0ull, 1ull, 2ull, 17ull, 18ull, 1000ull, 65537ull}) {
        SCOPED_TRACE(draws);
        for (const uint32_t start : {1u, 0u, 0xdeadbeefu}) {
            layer_rows::RandomSequence drawn(start);
            for (uint64_t i = 0; i < draws; ++i) {
                drawn.next();
            }
            layer_rows::RandomSequence jumped(layer_rows::RandomSequence::after(start, draws));
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(jumped.next(), drawn.next());
            }
        }
    }
}

TEST(TextureMapToLayer, JitteredRowsOnSeveralThreadsDrawOneSequence) {
    // Any number of threads gives the bytes of the formulas drawing one
    // sequence through all the rows, and leaves the session's sequence where
    // that leaves it; a mask with holes makes rows draw different amounts.
    const auto mask = holedMask(61, 37);
    const auto map = makeMap(2, 1, 57, 34, [](unsigned i, unsigned j) {
        return std::pair<float, float>(0.21f * i + 0.03f * j, 0.17f * j - 0.02f * i);
    });
    for (int level : {1, 2}) {
        SCOPED_TRACE(level);
        Texture texture{noise(23, 19, 3)};
        texture.dimX = 0.6f;
        texture.dimY = 0.5f;
        texture.jitterLevel = level;
        // layPlainly advances plainState by 18 draws for every unmasked pixel in the map
        // rectangle. Its final value is what the threaded run must leave in the session state.
        uint32_t plainState = 12345;
        const Image expected =
            layPlainly(texture, *map, *mask, nullptr, 1.0f, 2.0f, 0.4f, &plainState);
        for (unsigned threads : {1u, 2u, 8u}) {
            SCOPED_TRACE(threads);
            // The session sequence is reset for each thread count, so every run starts from the
            // same state as the reference.
            layer_rows::RandomSequence::setSessionState(12345);
            // The thread limit is global and is restored right after the call.
            layer_rows::limitLayerThreads(threads);
            const Image target = layInLanes(16, texture, *map, *mask, nullptr, 1.0f, 2.0f, 0.4f);
            layer_rows::limitLayerThreads(layer_rows::kMostLayerThreads);
            EXPECT_EQ(differingBytes(target, expected), 0u);
            EXPECT_EQ(layer_rows::RandomSequence::sessionState(), plainState);
        }
    }
}

TEST(TextureMapToLayer, AnAllocationFailureEndsInAnExceptionNotAnAbort) {
    // With four processors the rows go to three helper threads; whichever
    // allocation of the calling thread fails, the helpers started are joined
    // and the failure comes back as std::bad_alloc (an abort would end the
    // test program), or the layer is laid whole.
    const auto mask = holedMask(40, 24);
    const auto map = makeMap(0, 0, 40, 24, [](unsigned i, unsigned j) {
        return std::pair<float, float>(0.05f * i, 0.07f * j);
    });
    Texture texture{noise(9, 7, 3)};
    std::mutex lock;
    float progress = 0.0f;
    Image expected(40, 24, 4, false);
    // The layer laid without pretended processors or injected failures is the reference for every
    // later pass.
    ASSERT_TRUE(
        texture.mapToLayer(expected, map.get(), *mask, nullptr, 0, 0, 0, lock, progress, 1.0f));
    const support::PretendedProcessors processors(4);
    int failed = 0;
    bool wholeWithoutFailure = false;
    // Pass nth makes a later allocation fail. The loop stops at the first pass where nothing was
    // injected, meaning nth was past the last allocation. The cap of 1000 keeps the loop bounded.
    for (long nth = 0; !wholeWithoutFailure; ++nth) {
        SCOPED_TRACE(nth);
        ASSERT_LT(nth, 1000);
        Image target(40, 24, 4, false);
        bool laid = false;
        bool injected = false;
        try {
            // The injection lasts only for this try block. injected() is read before the object is
            // destroyed.
            const support::FailingAllocation failing(nth);
            laid = texture.mapToLayer(target, map.get(), *mask, nullptr, 0, 0, 0, lock, progress,
                                      1.0f);
            injected = support::FailingAllocation::injected();
        } catch (const std::bad_alloc&) {
            ++failed;
            continue;
        }
        // A pass that did not throw must have laid the layer whole, identical to the reference.
        ASSERT_TRUE(laid);
        EXPECT_EQ(differingBytes(target, expected), 0u);
        wholeWithoutFailure = !injected;
    }
    // At least one pass must actually reach the injected failure; otherwise the passes checked
    // nothing.
    EXPECT_GT(failed, 0);
}

TEST(TextureMapToLayer, JitterKeepsSubsamplesNearTheirPixel) {
    // A texture that is uniform gives the same colours whatever the jitter;
    // the map covers the whole mask and wraps, so every subsample lands.
    for (int level : {1, 2}) {
        SCOPED_TRACE(level);
        // Twelve bytes of 77 make a uniform 2 x 2 three-channel picture, so any subsample position
        // reads 77.
        Texture texture{makeImage(2, 2, 3, Bytes(12, 77))};
        texture.jitterLevel = level;
        const auto mask = makeFullMask(6, 4);
        const auto map = makeMap(0, 0, 6, 4, [](unsigned i, unsigned j) {
            return std::pair<float, float>(0.1f * i, 0.1f * j);
        });
        Image target(6, 4, 4, false);
        std::mutex lock;
        float progress = 0.0f;
        ASSERT_TRUE(
            texture.mapToLayer(target, map.get(), *mask, nullptr, 0, 0, 0, lock, progress, 1.0f));
        for (unsigned y = 0; y < 4; ++y) {
            for (unsigned x = 0; x < 6; ++x) {
                // All nine subsamples land, so alpha is 9 * 255 / 9 = 255 at both jitter levels.
                EXPECT_EQ(pixelOf(target, x, y), (Bytes{77, 77, 77, 255}));
            }
        }
    }
}
