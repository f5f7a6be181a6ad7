#pragma once

#include <string>
#include <vector>

#include "creation/PhotoGeometry.h"
#include "creation/SurfaceFinder.h"

// How well the surface finder does on a room whose faces are known (a sample
// room rendered from its scene description, whose create request holds every
// face's outline and keep-areas in room-raster pixels): the measures of the
// accuracy test and of the accuracy benchmark.

struct KnownRoom {
    std::vector<PhotoPolygon> faces;  // in drawing order: later ones in front
    std::vector<PhotoPolygon> keepAreas;
    int width = 800;
    int height = 600;
};

class XMLObject;

// The points of a create request's curve element, in room-raster pixels.
PhotoPolygon polygonOfCurve(const XMLObject& curve);

// The faces and keep-areas of a create request's text; empty on a text
// that is no create request.
KnownRoom knownRoomOfRequest(const std::string& requestText);

struct SurfaceAccuracy {
    // Per face seen on at least 1 % of the raster: the intersection over
    // union of the surface proposed for one click inside it with the face.
    std::vector<double> clickIou;
    // The same faces: the intersection over union of the clicked proposal
    // less the keep-areas found without a click with the face's visible
    // part (the face less the known keep-areas).
    std::vector<double> visibleIou;
    // Share of face pixels labelled as another face by the proposals
    // without a click, after the best matching of faces.
    double pixelError = 1.0;
};

// Measures the finder, which holds the room's photo, whose pixels are
// `photoScale` times the raster's.
SurfaceAccuracy measureSurfaces(SurfaceFinder& finder, const KnownRoom& room, double photoScale);
