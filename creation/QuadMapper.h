#pragma once

#include <memory>

// Projective maps between a perspective quadrilateral and the unit square of
// texture space. Corners are x0, y0, x1, y1, x2, y2, x3, y3 in canvas pixels;
// point 0 stands for texture coordinate (0, 0), point 1 for (1, 0), point 2
// for (1, 1) and point 3 for (0, 1).
//
// Arithmetic: every value the maps keep or name (the frame, its inverse, the
// coefficients, the intermediate (a, b) and w, the results) is a float. Each
// formula is evaluated in double from its float operands, in the order
// written, and rounded to float once when it is assigned. The build uses
// -ffp-contract=off, so no multiply-add is fused.
//
// The frame of a quadrilateral is A = (e1 e3) with the columns e1 = P1 - P0
// and e3 = P3 - P0. When points 0, 1 and 3 are (nearly) collinear the frame
// has no inverse; its inverse is then taken as the zero matrix and the maps
// give no usable coordinates (infinities and NaNs), as stored rooms have them.

// Inverse of the row-major 2 x 2 matrix m into inverse. det = m00 m11 - m01 m10;
// when |det| <= 0.0001 the inverse is the zero matrix and the answer is false.
bool invert2x2(const float m[4], float inverse[4]);

// Whether the frame of the quadrilateral has no inverse (|det| <= 0.0001).
bool isDegenerateQuad(const float corners[8]);

// Quadrilateral to unit square: sends P0..P3 to (0, 0), (1, 0), (1, 1), (0, 1).
class QuadToSquare {
public:
    explicit QuadToSquare(const float corners[8]);
    virtual ~QuadToSquare() = default;

    // out = (u, v) of the canvas point in = (x, y).
    virtual void map(float out[2], const float in[2]) const;

private:
    float x0;
    float y0;
    float g;
    float h;
    float fu;
    float fv;
    float n[4];  // inverse of the frame, row-major
};

// Unit square to quadrilateral: the inverse of QuadToSquare.
class SquareToQuad {
public:
    explicit SquareToQuad(const float corners[8]);
    virtual ~SquareToQuad() = default;

    // out = canvas point (x, y) of the texture coordinate in = (s, t).
    virtual void map(float out[2], const float in[2]) const;

private:
    float x0;
    float y0;
    float g;
    float h;
    float fs;
    float ft;
    float a[4];  // the frame, row-major
};

// A quadrilateral with its two maps, each built from the corners on first use;
// a corner changed afterwards is not seen by a map already built. Results are
// divided by scale (1.0 throughout this system).
class QuadMapper {
public:
    // All corners 0, no map yet.
    explicit QuadMapper(float scale);
    virtual ~QuadMapper();

    // Texture coordinate (u, v) of the canvas point (x, y).
    virtual void toUnitSquare(float x, float y, float& u, float& v);
    // Canvas point (x, y) of the texture coordinate (s, t).
    virtual void fromUnitSquare(float s, float t, float& x, float& y);

    // Sets corner value index (0..7: x0, y0, ..., y3).
    void setCorner(int index, float value);

private:
    float corners[8] = {};
    float scale;
    std::unique_ptr<QuadToSquare> toSquare;
    std::unique_ptr<SquareToQuad> fromSquare;
};
