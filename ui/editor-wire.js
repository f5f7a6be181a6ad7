// The edge-following path shown while an outline is drawn, kept steady, free
// of the DOM: the engine answers the path from the last placed point to the
// pointer; the page asks again only when the pointer has left what the path
// already shows, so that the path does not jump with tiny pointer moves.
// Raster pixels throughout.

import { closestOnSegment, distance2 } from './editor-geometry.js';

/**
 * What to do with the path shown (`path`, from the placed point, asked for the
 * pointer at `asked`) when the pointer is at `at`; `reach` is a few screen
 * pixels in raster pixels. Answers
 * - {kind: "keep"}: the pointer is still where the path was asked for;
 * - {kind: "trim", path}: the pointer went back along the path: the path up to
 *   the point of it nearest the pointer, no question asked;
 * - {kind: "ask"}: the pointer is somewhere new: ask the engine.
 */
export function steadyWire(path, asked, at, reach) {
    if (!path || path.length < 2 || !asked) {
        return { kind: 'ask' };
    }
    const reach2 = reach * reach;
    if (distance2(asked, at) <= reach2) {
        return { kind: 'keep' };
    }
    // The pointer back over the path (not over its first point, the placed one).
    let best = null;
    let bestDistance = reach2;
    for (let i = 0; i + 1 < path.length; ++i) {
        const q = closestOnSegment(at, path[i], path[i + 1]);
        const d = distance2(at, q);
        if (d <= bestDistance && !(i === 0 && q.t === 0)) {
            best = { i, q };
            bestDistance = d;
        }
    }
    if (!best) {
        return { kind: 'ask' };
    }
    const trimmed = path.slice(0, best.i + 1).map((p) => ({ x: p.x, y: p.y }));
    if (best.q.t > 0) {
        trimmed.push({ x: best.q.x, y: best.q.y });
    }
    return { kind: 'trim', path: trimmed };
}

/**
 * The points a placed segment adds to an outline: the engine's simplified
 * `path` from the last placed point to `to`, without its first point (already
 * in the outline) and ending exactly at `to`; just `to` without a path.
 */
export function placedPoints(path, to) {
    const end = { x: to.x, y: to.y };
    if (!path || path.length < 2) {
        return [end];
    }
    const middle = path.slice(1, -1).map((p) => ({ x: p.x, y: p.y }))
        .filter((p) => distance2(p, end) > 0.25);
    return [...middle, end];
}
