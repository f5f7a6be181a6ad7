#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "creation/Curve.h"
#include "creation/StagedFile.h"

class Image;

// The texture frames of a room's surfaces and their texture-coordinate maps.
//
// Surface i is inclusion curve i (its outline) and its mat curve is mat curve
// i: a perspective quadrilateral whose points 0..3 stand for the texture
// coordinates (0, 0), (1, 0), (1, 1), (0, 1) (see QuadMapper). Coordinates
// are canvas pixels. A mat curve is usable when the entry exists and has at
// least four points; surfaces without one are skipped with a warning line on
// stderr and their mat entry is never read.

// How the segment (xa, ya)-(xb, yb) runs in the texture frame of quad (its
// first four points): 0 when it is a point there (|du| and |dv| both below
// tol) or runs diagonally (both above tol), 1 when it runs along v (|du|
// below tol), -1 when it runs along u.
int edgeDirection(const Curve& quad, float xa, float ya, float xb, float yb, float tol);

// The start index of the longest edge of the parent outline that the child
// outline shares (end points within 2 pixels, in either direction), counting
// only parent edges that run along a side of the parent's texture frame;
// -1 when there is none. Edges taken in the same direction must also run the
// same way in the child's frame.
int sharedEdge(const Curve& parent, const Curve& child, const Curve& parentQuad,
               const Curve& childQuad);

// Shifts the child's texture frame so that the mean texture coordinate of the
// end points a and b (parent outline points) is the same in both frames: the
// child's four points are replaced by its old map of the shifted unit square.
// When the shift is not a finite number (a degenerate quadrilateral on either
// side) the child keeps its points and the answer is false.
bool alignToParent(const Curve& parentQuad, Curve& childQuad, float ax, float ay, float bx,
                   float by);

// Walks the surfaces from neighbour to neighbour through shared edges, the
// largest unreached surface starting each tree, and aligns each surface
// reached to the one it was reached from; a root keeps its quadrilateral.
// Moves points of the mat curves (the list itself is not changed). Prints
// "propagateMatCurves - Warning - No usable mat curve for surface %d\n" for
// a surface it leaves out and "propagateMatCurves - Warning - Can't align
// surface %d to surface %d\n" for a child left as drawn, both on stderr.
// Always true.
bool propagateMatCurves(const CurveList& inclusionCurves, const CurveList& matCurves);

// Writes "<dataDir>/<sceneName>/uv/uv<i>.bin" (through writeUvMap) for each
// mask i whose inclusion curve is not a paint surface, increasing i: over the
// mask's bounding box, (u, v) of the pixel's whole-number position under
// mat curve i where the mask's byte is non-zero, (0, 0) elsewhere. An empty
// box gives a map of no pixels. Calls addProgress(20 / number of masks)
// after each file and appends 1.0, 1.0 to scaleList per inclusion curve.
// Prints on stderr "createUVMaps - Warning - Degenerate quadrilateral for
// surface %d\n" (the map is still written, without usable coordinates) and
// "createUVMaps - Warning - No usable mat curve for surface %d\n" (no map).
// False at once, without a line, when a file cannot be written; the files
// written so far stay.
bool createUVMaps(const std::vector<const Image*>& masks, const CurveList& inclusionCurves,
                  const CurveList& matCurves, const char* dataDir, const char* sceneName,
                  std::vector<float>& scaleList, const std::function<void(float)>& addProgress);

// createUVMaps in two halves, so that the maps are worked out and written
// while the build does other work, and put in place later in surface order.
// One map of stageUVMaps: the warning line createUVMaps prints for the
// surface (empty for none) and its file written under a staged name (none:
// the surface gets no map).
struct StagedUVMap {
    std::string warning;
    std::unique_ptr<StagedFile> file;
};

// Works out the maps of createUVMaps on the calling thread, one surface after
// another, and writes each to its staged file (see StagedFile.h); stops
// early, leaving out the remaining surfaces, once stopped() answers true.
std::vector<StagedUVMap> stageUVMaps(const std::vector<const Image*>& masks,
                                     const CurveList& inclusionCurves, const CurveList& matCurves,
                                     const char* dataDir, const char* sceneName,
                                     const std::function<bool()>& stopped);

// The rest of createUVMaps for maskCount masks: appends 1.0, 1.0 to scaleList
// per inclusion curve, then in surface order prints each warning and places
// each file, calling addProgress(20 / maskCount) after each; flushes the uv
// directory at the end. False at the first map that was not written (or
// left out) or cannot be placed; the files placed so far stay.
bool placeUVMaps(std::vector<StagedUVMap>& maps, std::size_t maskCount,
                 const CurveList& inclusionCurves, std::vector<float>& scaleList,
                 const std::function<void(float)>& addProgress);

// Corrects mat curves that their outline does not enclose. Nothing in the
// system calls it; it changes nothing and answers true.
bool alignMatCurves(const CurveList& inclusionCurves, const CurveList& matCurves, unsigned width,
                    unsigned height, unsigned sizeA, unsigned sizeB);
