#pragma once

// The shadow map of a room: how much darker or lighter the photo is, at every
// pixel of every surface, than the surface's reference grey. Two bytes per
// pixel on the room raster: byte 0 the direction (0 darker, 255 lighter),
// byte 1 the strength (relative darkening (ref - g) / ref * 255 for darker
// pixels, the excess g - ref for lighter ones); (0, 0) where no surface shows.
//
// This family also implements the creation-group `Image` operations `blur`,
// `lowPassFilter`, `grayToShadow` and `combineShadow` (creation/ShadowMap.cpp).
