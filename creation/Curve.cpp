/*
 * Stores a closed polygon as alternating x, y floats and answers geometric questions about it:
 * containment (clip box first, then the crossing rule of CrossingRule.h over every edge, the last
 * point joining the first), enclosure of another curve's points, bounds, area and conversion to
 * and from XML elements. crossingCount is the shared core of contains and encloses. Bounds and
 * area are filled lazily into mutable fields, so const callers can populate them.
 */
#include "creation/Curve.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "common/NumberText.h"
#include "common/XMLObject.h"
#include "creation/CrossingRule.h"

namespace {

// The unset clip-box value, compared by bit pattern.
bool isUnset(float value) {
    // Comparing bits instead of using == means only the exact pattern of -1.0f counts as unset; a
    // NaN never matches.
    constexpr float kUnset = -1.0f;
    return std::memcmp(&value, &kUnset, sizeof value) == 0;
}

std::string formatFloat(const char* format, float value) {
    const ClassicNumbers numbers;
    char text[64];
    const int length = std::snprintf(text, sizeof text, format, static_cast<double>(value));
    // snprintf returns the length it needed, so a length below 64 leaves room for the terminator
    // and the stack buffer holds the whole text.
    if (length >= 0 && static_cast<std::size_t>(length) < sizeof text) {
        return std::string(text, static_cast<std::size_t>(length));
    }
    // "%f" of a very large float needs more room.
    std::string wide(static_cast<std::size_t>(length > 0 ? length : 0) + 1, '\0');
    std::snprintf(wide.data(), wide.size(), format, static_cast<double>(value));
    // Drops the slot snprintf used for the terminator, so the string's size equals the formatted
    // length.
    wide.resize(wide.size() - 1);
    return wide;
}

}  // namespace

void Curve::addPoint(float x, float y) {
    points.push_back(x);
    points.push_back(y);
}

unsigned Curve::pointCount() const {
    return static_cast<unsigned>(points.size() / 2);
}

void Curve::getPoint(unsigned index, float& x, float& y) const {
    // The index is widened before doubling, so 2 * index cannot wrap in unsigned arithmetic.
    x = points[2 * static_cast<std::size_t>(index)];
    y = points[2 * static_cast<std::size_t>(index) + 1];
}

void Curve::setPoint(unsigned index, float x, float y) {
    points[2 * static_cast<std::size_t>(index)] = x;
    points[2 * static_cast<std::size_t>(index) + 1] = y;
}

void Curve::getColors(int& x, int& y) const {
    x = colorX;
    y = colorY;
}

std::string Curve::toString() const {
    std::string text = "(";
    for (float value : points) {
        text += formatFloat("%g ", value);
    }
    text += ")";
    return text;
}

unsigned Curve::crossingCount(float x, float y) const {
    const unsigned n = pointCount();
    unsigned count = 0;
    for (unsigned i = 0; i < n; ++i) {
        // j wraps to 0 for the last point, closing the polygon; a one-point curve gets a single
        // edge from the point to itself, which never straddles, and with no points the loop body
        // never runs.
        const unsigned j = (i + 1) % n;
        const float xi = points[2 * i];
        const float yi = points[2 * i + 1];
        const float xj = points[2 * j];
        const float yj = points[2 * j + 1];
        // straddles is tested first because rayCrossesEdge relies on it having passed.
        if (crossing::straddles(y, yi, yj) && crossing::rayCrossesEdge(x, y, xi, yi, xj, yj)) {
            ++count;
        }
    }
    return count;
}

bool Curve::encloses(const Curve& other) const {
    const unsigned n = other.pointCount();
    for (unsigned i = 0; i < n; ++i) {
        float x = 0.0f;
        float y = 0.0f;
        other.getPoint(i, x, y);
        // One point with an even count is outside, which is enough to answer false.
        if (crossingCount(x, y) % 2 == 0) {
            return false;
        }
    }
    return true;
}

void Curve::normalize(unsigned width, unsigned height) {
    const double scaleX = 1.0 / static_cast<double>(width);
    const double scaleY = 1.0 / static_cast<double>(height);
    // The i + 1 bound skips an odd trailing float instead of reading past the end.
    for (std::size_t i = 0; i + 1 < points.size(); i += 2) {
        points[i] = static_cast<float>(points[i] * scaleX);
        points[i + 1] = static_cast<float>(points[i + 1] * scaleY);
    }
}

std::unique_ptr<XMLObject> Curve::toXML() const {
    auto element = std::make_unique<XMLObject>();
    element->addChild("curve");
    const unsigned n = pointCount();
    for (unsigned i = 0; i < n; ++i) {
        XMLObject* point = element->addChild("point");
        point->setAttribute("x", formatFloat("%f", points[2 * i]).c_str());
        point->setAttribute("y", formatFloat("%f", points[2 * i + 1]).c_str());
    }
    return element;
}

int Curve::valueCount() const {
    return static_cast<int>(points.size());
}

float Curve::getValue(int index) const {
    return points[static_cast<std::size_t>(index)];
}

void Curve::setValue(float value, int index) {
    points[static_cast<std::size_t>(index)] = value;
}

void Curve::setClipBox(float minX, float minY, float maxX, float maxY) {
    clipBox[0] = minX;
    clipBox[1] = minY;
    clipBox[2] = maxX;
    clipBox[3] = maxY;
}

void Curve::getClipBox(float& minX, float& minY, float& maxX, float& maxY) const {
    minX = clipBox[0];
    minY = clipBox[1];
    maxX = clipBox[2];
    maxY = clipBox[3];
}

bool Curve::hasClipBox() const {
    // A single coordinate still at -1.0 disables the whole box.
    return !isUnset(clipBox[0]) && !isUnset(clipBox[1]) && !isUnset(clipBox[2]) &&
           !isUnset(clipBox[3]);
}

bool Curve::contains(float x, float y) const {
    // The box bounds are inclusive: a point exactly on the box edge goes on to the crossing count,
    // as does a NaN coordinate, since all its comparisons are false.
    if (hasClipBox() && (x < clipBox[0] || x > clipBox[2] || y < clipBox[1] || y > clipBox[3])) {
        return false;
    }
    return crossingCount(x, y) % 2 == 1;
}

void Curve::computeBounds() const {
    const unsigned n = pointCount();
    if (n == 0) {
        bounds[0] = bounds[1] = bounds[2] = bounds[3] = 0.0f;
        return;
    }
    // Seeding with point 0 rather than infinities gives a one-point curve bounds of exactly that
    // point; bounds 0 and 1 hold x, 2 and 3 hold y.
    bounds[0] = bounds[1] = points[0];
    bounds[2] = bounds[3] = points[1];
    for (unsigned i = 1; i < n; ++i) {
        const float x = points[2 * i];
        const float y = points[2 * i + 1];
        if (x < bounds[0]) {
            bounds[0] = x;
        }
        if (x > bounds[1]) {
            bounds[1] = x;
        }
        if (y < bounds[2]) {
            bounds[2] = y;
        }
        if (y > bounds[3]) {
            bounds[3] = y;
        }
    }
}

void Curve::getBounds(float& minX, float& maxX, float& minY, float& maxY) const {
    if (!boundsValid) {
        computeBounds();
        boundsValid = true;
    }
    minX = bounds[0];
    maxX = bounds[1];
    minY = bounds[2];
    maxY = bounds[3];
}

float Curve::area() const {
    // A negative cache means not yet computed; a stored area is a fabs and so never negative, and
    // a NaN area also counts as cached because NaN < 0 is false.
    if (!(areaCache < 0.0f)) {
        return areaCache;
    }
    const unsigned n = pointCount();
    float sum = 0.0f;
    for (unsigned i = 0; i < n; ++i) {
        const unsigned j = (i + 1) % n;
        const double xi = points[2 * i];
        const double yi = points[2 * i + 1];
        const double xj = points[2 * j];
        const double yj = points[2 * j + 1];
        // min(yi, yj) + |yi - yj| / 2 is the mean of yi and yj, so each term is the signed
        // trapezoid (xi - xj)(yi + yj) / 2. For the square (0,0),(1,0),(1,1),(0,1) only the edge
        // (1,1)-(0,1) adds 1, giving area 1; reversing the order only flips the sign, which fabs
        // removes.
        const double term = std::fmin(yi, yj) * (xi - xj) + std::fabs(yi - yj) * (xi - xj) * 0.5;
        // The running sum is rounded to single precision after every edge.
        sum = static_cast<float>(sum + term);
    }
    areaCache = std::fabs(sum);
    return areaCache;
}

std::unique_ptr<Curve> fromXML(const XMLObject& element) {
    try {
        auto curve = std::make_unique<Curve>();
        std::string value = element.getAttribute("group");
        if (!value.empty()) {
            curve->group = readLeadingInt(value);
        }
        value = element.getAttribute("paint");
        if (!value.empty()) {
            curve->paint = value == "true";
        }
        value = element.getAttribute("blur");
        if (!value.empty()) {
            curve->blur = static_cast<float>(readLeadingDecimal(value));
        }
        value = element.getAttribute("color-x");
        if (!value.empty()) {
            curve->colorX = readLeadingInt(value);
        }
        value = element.getAttribute("color-y");
        if (!value.empty()) {
            curve->colorY = readLeadingInt(value);
        }
        const unsigned children = element.getChildCount();
        for (unsigned i = 0; i < children; ++i) {
            const XMLObject* child = element.getChild(i);
            if (child == nullptr || child->getName() != "point") {
                continue;
            }
            const std::string x = child->getAttribute("x");
            const std::string y = child->getAttribute("y");
            if (x.empty() || y.empty()) {
                continue;
            }
            // Points keep the order of their "point" children; each decimal is narrowed to float.
            curve->addPoint(static_cast<float>(readLeadingDecimal(x)),
                            static_cast<float>(readLeadingDecimal(y)));
        }
        return curve;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
