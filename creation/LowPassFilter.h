#pragma once

#include <cstdint>

// Fourier low-pass of the rectangle x0..x1, y0..y1 (inclusive) of a width x
// height picture of depth bytes per pixel, row by row; the whole picture
// when the rectangle is not a proper one inside it. Each channel in turn:
// forward transform, damping by distance from the origin (stronger as amount
// approaches 1), inverse transform, magnitude back into bytes. Nothing for
// amount <= 0. Pixels outside the rectangle are not changed. Any thread may
// call it: the FFTW planner is used under one lock.
void lowPassFilterPixels(uint8_t* pixels, int width, int height, int depth, float amount, int x0,
                         int x1, int y0, int y1);
