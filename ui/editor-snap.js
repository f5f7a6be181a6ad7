// Where a point placed by the user lands, free of the DOM: onto a vertex of
// another outline, else onto an edge of another outline (so neighbouring
// surfaces share exact edges and no sliver stays between them), else, near
// the photo's border, one pixel outside it (so the first row and column of
// the photo belong to the surface). Raster pixels throughout.

import { closestOnSegment, distance2 } from './editor-geometry.js';

/**
 * The photo border's reach in raster pixels for a vertex tolerance: a point
 * this close to the border goes onto it.
 */
export function borderReach(tolerance) {
    return Math.max(1, tolerance / 2);
}

/**
 * A point near an edge of the photo's rectangle `place` ({x, y, w, h}, a
 * placePicture answer) moved to one pixel outside that edge, one axis at a
 * time; other points as they are. Answers {x, y, moved}.
 */
export function snapToBorder(p, place, reach) {
    let { x, y } = p;
    if (!place || !(place.w > 0) || !(place.h > 0)) {
        return { x, y, moved: false };
    }
    const left = place.x;
    const right = place.x + place.w;
    const top = place.y;
    const bottom = place.y + place.h;
    // Only along the border itself, not far beyond a corner.
    const nearX = p.y >= top - reach && p.y <= bottom + reach;
    const nearY = p.x >= left - reach && p.x <= right + reach;
    if (nearX && Math.abs(p.x - left) <= reach) {
        x = left - 1;
    } else if (nearX && Math.abs(p.x - right) <= reach) {
        x = right + 1;
    }
    if (nearY && Math.abs(p.y - top) <= reach) {
        y = top - 1;
    } else if (nearY && Math.abs(p.y - bottom) <= reach) {
        y = bottom + 1;
    }
    return { x, y, moved: x !== p.x || y !== p.y };
}

/**
 * Where a point at `at` lands: `outlines` are the other outlines (arrays of
 * points), `tolerance` the reach of vertices and edges, `place` the photo's
 * rectangle. Answers {x, y, snap}: snap is "vertex", "edge", "border" or null.
 */
export function snapPoint(at, { outlines = [], tolerance, place = null }) {
    let best = null;
    let bestDistance = tolerance * tolerance;
    for (const points of outlines) {
        for (const p of points) {
            const d = distance2(at, p);
            if (d <= bestDistance) {
                best = p;
                bestDistance = d;
            }
        }
    }
    if (best) {
        return { x: best.x, y: best.y, snap: 'vertex' };
    }
    bestDistance = tolerance * tolerance;
    for (const points of outlines) {
        for (let i = 0; i < points.length && points.length > 1; ++i) {
            const q = closestOnSegment(at, points[i], points[(i + 1) % points.length]);
            const d = distance2(at, q);
            if (d <= bestDistance) {
                best = q;
                bestDistance = d;
            }
        }
    }
    if (best) {
        return { x: best.x, y: best.y, snap: 'edge' };
    }
    const border = snapToBorder(at, place, borderReach(tolerance));
    return { x: border.x, y: border.y, snap: border.moved ? 'border' : null };
}

/** The points of every outline of `work` but the one at {set, index} (when given). */
export function otherOutlines(work, except = null) {
    const outlines = [];
    for (const set of ['surfaces', 'keeps']) {
        work[set].forEach((outline, index) => {
            if (!(except && except.set === set && except.index === index)) {
                outlines.push(outline.points);
            }
        });
    }
    return outlines;
}
