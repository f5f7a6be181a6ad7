/*
 * Scores a surface finder against a room whose faces are known, on a grid of sampled raster
 * pixels. labelsOf turns known and proposed polygons alike into one label per sample; proposals
 * come in photo pixels and are scaled back by 1 / photoScale first. Each face that is large enough
 * gets one click sent to surfacesAt, and its answer is scored by intersection over union with the
 * face, both whole and outside the keep-areas. The proposals of findSurfaces are then matched
 * greedily to the faces to give the pixel error.
 */
#include "creation/SurfaceAccuracy.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "common/XMLObject.h"
#include "common/NumberText.h"

namespace {

// Pixels are sampled every kStep raster pixels (at their centres).
constexpr int kStep = 2;
// Faces on fewer than this share of the samples get no click and no entry in clickIou or
// visibleIou.
constexpr double kLeastFaceShare = 0.01;

// The label of every sampled pixel: the last polygon that holds it, -1 none.
std::vector<int> labelsOf(const std::vector<PhotoPolygon>& polygons, int width, int height) {
    // Row-major, one entry for every kStep-th column of every kStep-th row: an 800 x 600 raster
    // gives 400 x 300 = 120000 samples.
    std::vector<int> labels;
    for (int y = 0; y < height; y += kStep) {
        for (int x = 0; x < width; x += kStep) {
            int label = -1;
            // Every polygon is tested, so where polygons overlap the one with the highest index
            // wins, the same way a later face lies in front.
            for (std::size_t f = 0; f < polygons.size(); ++f) {
                if (containsPoint(polygons[f], {x + 0.5, y + 0.5})) {
                    label = static_cast<int>(f);
                }
            }
            labels.push_back(label);
        }
    }
    return labels;
}

// Scales both coordinates about the origin, turning photo pixels back into raster pixels with s =
// 1 / photoScale.
PhotoPolygon scaled(const PhotoPolygon& polygon, double s) {
    PhotoPolygon out;
    for (const PhotoPoint& p : polygon) {
        out.push_back({p.x * s, p.y * s});
    }
    return out;
}

}  // namespace

PhotoPolygon polygonOfCurve(const XMLObject& curve) {
    PhotoPolygon points;
    // Each child is one point whose x and y attributes are read as decimals.
    for (unsigned i = 0; i < curve.getChildCount(); ++i) {
        const XMLObject* p = curve.getChild(i);
        points.push_back(
            {readStandardDecimal(p->getAttribute("x")), readStandardDecimal(p->getAttribute("y"))});
    }
    return points;
}

KnownRoom knownRoomOfRequest(const std::string& requestText) {
    KnownRoom room;
    XMLObject xml;
    // A text that does not parse gives the default room: no faces, 800 x 600.
    if (!xml.loadFromBuffer(requestText.c_str())) {
        return room;
    }
    // Sizes are held at 1 or more, so the sampling always has at least one row and column.
    room.width = std::max(1, readLeadingInt(xml.getAttribute("width")));
    room.height = std::max(1, readLeadingInt(xml.getAttribute("height")));
    const XMLObject* curves = xml.findChild("curves");
    if (curves == nullptr) {
        return room;
    }
    if (const XMLObject* set = curves->findChild("inclusion-curves")) {
        for (unsigned i = 0; i < set->getChildCount(); ++i) {
            room.faces.push_back(polygonOfCurve(*set->getChild(i)));
        }
    }
    if (const XMLObject* set = curves->findChild("exclusion-curves")) {
        for (unsigned i = 0; i < set->getChildCount(); ++i) {
            room.keepAreas.push_back(polygonOfCurve(*set->getChild(i)));
        }
    }
    return room;
}

SurfaceAccuracy measureSurfaces(SurfaceFinder& finder, const KnownRoom& room, double photoScale) {
    SurfaceAccuracy accuracy;
    // Every later label vector is sampled on the same raster, so index i means the same pixel in
    // all of them.
    const std::vector<int> truth = labelsOf(room.faces, room.width, room.height);
    const std::size_t faces = room.faces.size();
    std::vector<std::size_t> area(faces, 0);
    for (int label : truth) {
        if (label >= 0) {
            ++area[label];
        }
    }
    // samples counts every sampled pixel, including those on no face.
    const double samples = static_cast<double>(truth.size());

    const Suggestion found = finder.findSurfaces();
    std::vector<PhotoPolygon> foundKeep;
    for (const PhotoPolygon& k : found.keepAreas) {
        foundKeep.push_back(scaled(k, 1.0 / photoScale));
    }
    const std::vector<int> keptTruth = labelsOf(room.keepAreas, room.width, room.height);
    const std::vector<int> keptFound = labelsOf(foundKeep, room.width, room.height);

    // One click per face: at the sampled pixel of the face farthest inside it
    // (the middle of its longest run of pixels in its middle row of samples).
    const int columns = (room.width + kStep - 1) / kStep;
    // columns equals labelsOf's count per row, the width divided by kStep rounded up: 800 gives
    // 400 and 801 gives 401.
    for (std::size_t f = 0; f < faces; ++f) {
        if (area[f] < kLeastFaceShare * samples) {
            continue;
        }
        std::vector<int> rows;
        for (std::size_t i = 0; i < truth.size(); ++i) {
            if (truth[i] == static_cast<int>(f)) {
                rows.push_back(static_cast<int>(i / columns));
            }
        }
        // rows is in sample order, so its middle entry is the face's median row; it is never
        // empty, because a face with no samples fails the share test above.
        const int row = rows[rows.size() / 2];
        int bestStart = 0, bestLength = 0;
        // Scans that row for the runs of the face's label and keeps the first longest one.
        for (int x = 0; x < columns;) {
            if (truth[row * columns + x] != static_cast<int>(f)) {
                ++x;
                continue;
            }
            int end = x;
            while (end < columns && truth[row * columns + end] == static_cast<int>(f)) {
                ++end;
            }
            if (end - x > bestLength) {
                bestLength = end - x;
                bestStart = x;
            }
            x = end;
        }
        // Sample column back to raster: a run starting at column 10 with length 7 gives column 13,
        // so x = 13 * 2 + 0.5 = 26.5.
        const PhotoPoint click{(bestStart + bestLength / 2) * kStep + 0.5, row * kStep + 0.5};
        // One point is sent, so there is one answer entry; an empty entry becomes an empty polygon
        // and scores 0.
        const Suggestion answer = finder.surfacesAt({{click.x * photoScale, click.y * photoScale}});
        const std::vector<PhotoPolygon> proposed{
            answer.surfaces.at(0) ? scaled(answer.surfaces[0]->outline, 1.0 / photoScale)
                                  : PhotoPolygon{}};
        const std::vector<int> labels = labelsOf(proposed, room.width, room.height);
        std::size_t both = 0, either = 0, bothSeen = 0, eitherSeen = 0;
        for (std::size_t i = 0; i < truth.size(); ++i) {
            const bool inTruth = truth[i] == static_cast<int>(f);
            // proposed holds a single polygon, so label 0 means inside the proposal.
            const bool inProposal = labels[i] == 0;
            both += inTruth && inProposal;
            either += inTruth || inProposal;
            // A pixel is seen when no keep-area holds it: the known keep-areas for the face, the
            // keep-areas found by findSurfaces for the proposal.
            const bool seen = inTruth && keptTruth[i] < 0;
            const bool proposedSeen = inProposal && keptFound[i] < 0;
            bothSeen += seen && proposedSeen;
            eitherSeen += seen || proposedSeen;
        }
        accuracy.clickIou.push_back(either > 0 ? static_cast<double>(both) / either : 0.0);
        accuracy.visibleIou.push_back(eitherSeen > 0 ? static_cast<double>(bothSeen) / eitherSeen
                                                     : 0.0);
    }

    // Without a click: the proposals matched to the faces greedily by overlap.
    std::vector<PhotoPolygon> proposed;
    for (const auto& s : found.surfaces) {
        // A missing proposal becomes an empty polygon so that indices still line up with
        // found.surfaces.
        proposed.push_back(s ? scaled(s->outline, 1.0 / photoScale) : PhotoPolygon{});
    }
    const std::vector<int> labels = labelsOf(proposed, room.width, room.height);
    // overlap[f][p] counts the samples labelled face f in the truth and proposal p by the finder.
    std::vector<std::vector<std::size_t>> overlap(faces,
                                                  std::vector<std::size_t>(proposed.size(), 0));
    std::size_t labelled = 0;
    for (std::size_t i = 0; i < truth.size(); ++i) {
        if (truth[i] >= 0) {
            ++labelled;
            if (labels[i] >= 0) {
                ++overlap[truth[i]][labels[i]];
            }
        }
    }
    std::size_t matched = 0;
    std::vector<bool> faceUsed(faces, false), proposalUsed(proposed.size(), false);
    // Each round takes the largest overlap between a face and a proposal that are both unused and
    // retires the pair; ties go to the first pair in face-then-proposal order, and the loop stops
    // when no positive overlap is left.
    for (;;) {
        std::size_t best = 0, bf = 0, bp = 0;
        for (std::size_t f = 0; f < faces; ++f) {
            for (std::size_t p = 0; p < proposed.size(); ++p) {
                if (!faceUsed[f] && !proposalUsed[p] && overlap[f][p] > best) {
                    best = overlap[f][p];
                    bf = f;
                    bp = p;
                }
            }
        }
        if (best == 0) {
            break;
        }
        matched += best;
        faceUsed[bf] = true;
        proposalUsed[bp] = true;
    }
    // Face samples outside the matched pairs count as errors: 1000 face samples of which 850 are
    // matched give 0.15. With no face samples the error is 1.
    accuracy.pixelError = labelled > 0 ? 1.0 - static_cast<double>(matched) / labelled : 1.0;
    return accuracy;
}
