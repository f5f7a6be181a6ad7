#pragma once

#include <functional>
#include <memory>
#include <vector>

class Image;

// The shadow map of a room: how much darker or lighter the photo is, at every
// pixel of every surface, than the surface's reference grey. Two bytes per
// pixel on the room raster: byte 0 the direction (0 darker, 255 lighter),
// byte 1 the strength (relative darkening (ref - g) / ref * 255 for darker
// pixels, the excess g - ref for lighter ones); (0, 0) where no surface shows.
//
// This family also implements the creation-group `Image` operations `blur`,
// `grayToShadow` and `combineShadow` (creation/ShadowMap.cpp) and
// `lowPassFilter` (creation/LowPassFilter.cpp).

// Builds the shadow map of a room.
//  - canvas: the room picture (RGB, W x H); only read.
//  - exclusion: the union of the exclusion areas (depth 1, W x H).
//  - masks: one mask per surface (depth 1, W x H), surface i at index i; a later
//    surface lies in front of an earlier one.
//  - blurs: the blur value of each surface (<= 0 none, below 1 a low-pass,
//    >= 1 one flat grey).
//  - colorPoints: the colour sample point of each surface as an x, y pair on
//    the room raster; a pair with a negative coordinate means "no reference of
//    its own" (the most frequent grey under the mask is used).
//  - addProgress: called with 60 / n after each of the n surfaces, in order,
//    on the calling thread (may be empty).
// The surfaces' shadows are made on every core; the result does not depend
// on how many.
// blurs and colorPoints hold at least one entry (pair) per mask. The caller
// owns the returned W x H depth-2 map.
std::unique_ptr<Image> createShadowMap(const Image& canvas, const Image& exclusion,
                                       const std::vector<const Image*>& masks,
                                       const std::vector<float>& blurs,
                                       const std::vector<int>& colorPoints,
                                       const std::function<void(float)>& addProgress);
