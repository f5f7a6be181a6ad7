#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class XMLObject;

// One closed outline (or perspective quadrilateral) on the room raster: x to
// the right, y downwards, in canvas pixels. The points are stored as floats,
// x and y alternating; the last point joins the first. The attributes steer
// the scene builder: group, paint, blur and the colour sample point.
//
// bounds and the area are computed on first request and then kept:
// addPoint, setPoint, setValue and normalize do not reset them.
class Curve {
public:
    Curve() = default;
    virtual ~Curve() = default;

    // Appends the point (x, y).
    virtual void addPoint(float x, float y);
    // Number of whole points (an odd float left over is not counted).
    virtual unsigned pointCount() const;
    // Point number index; the caller keeps index below pointCount().
    virtual void getPoint(unsigned index, float& x, float& y) const;
    virtual void setPoint(unsigned index, float x, float y);
    virtual int getGroup() const { return group; }
    virtual bool isPaint() const { return paint; }
    virtual float getBlur() const { return blur; }
    virtual void setBlur(float value) { blur = value; }
    // The colour sample point; negative coordinates mean none.
    virtual void getColors(int& x, int& y) const;
    // "(" then every stored float as "%g " then ")", e.g. "(1 2 3.5 4 )".
    virtual std::string toString() const;
    // Every point of other lies inside this curve (crossing rule, clip box
    // not used). A curve without points is enclosed by any curve.
    virtual bool encloses(const Curve& other) const;
    // Multiplies every x by 1/width and every y by 1/height (reciprocals in
    // double precision, products stored as floats).
    virtual void normalize(unsigned width, unsigned height);
    // A new "curve" element with one "point" child per point, "x" and "y"
    // formatted with "%f"; the attributes are not written. Owned by the caller.
    virtual std::unique_ptr<XMLObject> toXML() const;
    // Number of stored floats.
    virtual int valueCount() const;
    // The stored float at index (x of point i at 2i, y at 2i+1); unchecked.
    virtual float getValue(int index) const;
    virtual void setValue(float value, int index);
    // The optional box (minX, minY, maxX, maxY) that contains() tests first;
    // it counts only when none of the four is -1.0.
    virtual void setClipBox(float minX, float minY, float maxX, float maxY);
    virtual void getClipBox(float& minX, float& minY, float& maxX, float& maxY) const;
    // Whether the clip box is set (none of its values is -1.0).
    bool hasClipBox() const;
    // Point-in-polygon test: outside the clip box is outside; otherwise an odd
    // number of crossings of the 5000-unit ray means inside.
    virtual bool contains(float x, float y) const;
    // Fills bounds from the points (all 0 without points).
    virtual void computeBounds() const;
    // Bounds in the order minX, maxX, minY, maxY, computed the first time.
    virtual void getBounds(float& minX, float& maxX, float& minY, float& maxY) const;
    // The polygon's area (trapezoid sum in single precision), cached.
    virtual float area() const;

private:
    friend std::unique_ptr<Curve> fromXML(const XMLObject& element);

    // The number of crossings of the ray from (x, y) with the edges.
    unsigned crossingCount(float x, float y) const;

    std::vector<float> points;
    float blur = 0.8f;
    int colorX = -1;
    int colorY = -1;
    int group = -1;
    bool paint = false;
    float clipBox[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    mutable bool boundsValid = false;
    mutable float bounds[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    mutable float areaCache = -1.0f;
};

// Curve sets as Request holds them (an entry may be empty where a mat curve
// had no points).
using CurveList = std::vector<std::unique_ptr<Curve>>;

// Reads a curve from an element of any name: attributes "group", "paint"
// (exactly "true"), "blur", "color-x", "color-y" when present and not empty,
// and one point per "point" child with non-empty "x" and "y"; anything else
// is skipped. Never fails on content; none only when memory runs out.
std::unique_ptr<Curve> fromXML(const XMLObject& element);
