// The union of outlines, free of the DOM: the region covered by any of a few
// simple polygons, as the outlines of its separate pieces. Outlines proposed
// by the engine often share corners and whole edges (two clicks on one
// face answer the same outline; neighbouring faces meet on one line), so
// the union works on the edges themselves rather than by walking from one
// crossing to the next: every edge is cut where it meets the other
// outlines, pieces that run inside another outline or against a shared
// edge go, and the pieces left are joined into loops. Raster pixels.

import { containsPoint, signedArea } from './editor-geometry.js';

/** Points closer than this (raster pixels) are one point. */
export const kSamePointDistance = 1e-3;

const cross = (ax, ay, bx, by) => ax * by - ay * bx;

// The polygon without repeated points, running with a positive signed area;
// null when nothing of an area is left.
function normalised(points) {
    const out = [];
    for (const p of points ?? []) {
        if (!Number.isFinite(p?.x) || !Number.isFinite(p?.y)) {
            return null;
        }
        const last = out.at(-1);
        if (!last || Math.hypot(p.x - last.x, p.y - last.y) > kSamePointDistance) {
            out.push({ x: p.x, y: p.y });
        }
    }
    while (out.length > 1 && Math.hypot(out[0].x - out.at(-1).x, out[0].y - out.at(-1).y) <= kSamePointDistance) {
        out.pop();
    }
    if (out.length < 3) {
        return null;
    }
    const area = signedArea(out);
    if (Math.abs(area) <= kSamePointDistance) {
        return null;
    }
    return area > 0 ? out : out.reverse();
}

// The shared points of all outlines: a point lands on one within
// kSamePointDistance of it, found through a grid of cells that size.
function nodeSet() {
    const nodes = [];
    const cells = new Map();
    // Cells numbered along rows of 2^24 (a raster far wider than any photo's pixels at this size).
    const key = (i, j) => i * 16777216 + j;
    return {
        nodes,
        add(p) {
            const i = Math.floor(p.x / kSamePointDistance);
            const j = Math.floor(p.y / kSamePointDistance);
            for (let di = -1; di <= 1; ++di) {
                for (let dj = -1; dj <= 1; ++dj) {
                    for (const n of cells.get(key(i + di, j + dj)) ?? []) {
                        if (Math.hypot(nodes[n].x - p.x, nodes[n].y - p.y) <= kSamePointDistance) {
                            return n;
                        }
                    }
                }
            }
            nodes.push({ x: p.x, y: p.y });
            const k = key(i, j);
            if (!cells.has(k)) {
                cells.set(k, []);
            }
            cells.get(k).push(nodes.length - 1);
            return nodes.length - 1;
        },
    };
}

// Where on edge a-b (0 to 1) the point p lies when it is on it, not at its ends; else -1.
function placeOnEdge(a, b, p) {
    const dx = b.x - a.x;
    const dy = b.y - a.y;
    const length2 = dx * dx + dy * dy;
    const t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2;
    if (t <= 0 || t >= 1) {
        return -1;
    }
    const off = Math.abs(cross(dx, dy, p.x - a.x, p.y - a.y)) / Math.sqrt(length2);
    return off <= kSamePointDistance ? t : -1;
}

// Where edges a-b and c-d cross inside both ({t along a-b, point}), or null;
// touching and overlapping edges are found by placeOnEdge instead.
function crossing(a, b, c, d) {
    const rx = b.x - a.x;
    const ry = b.y - a.y;
    const sx = d.x - c.x;
    const sy = d.y - c.y;
    const denominator = cross(rx, ry, sx, sy);
    if (denominator === 0) {
        return null;
    }
    const t = cross(c.x - a.x, c.y - a.y, sx, sy) / denominator;
    const u = cross(c.x - a.x, c.y - a.y, rx, ry) / denominator;
    if (t <= 0 || t >= 1 || u <= 0 || u >= 1) {
        return null;
    }
    return { t, u, point: { x: a.x + t * rx, y: a.y + t * ry } };
}

const boundsOf = (points) => ({
    x0: Math.min(...points.map((p) => p.x)) - kSamePointDistance,
    x1: Math.max(...points.map((p) => p.x)) + kSamePointDistance,
    y0: Math.min(...points.map((p) => p.y)) - kSamePointDistance,
    y1: Math.max(...points.map((p) => p.y)) + kSamePointDistance,
});
// The bounds of each edge of a ring of nodes.
const edgeBoxes = (ring, node) => ring.map((n, f) => {
    const c = node(n);
    const d = node(ring[(f + 1) % ring.length]);
    return { x0: Math.min(c.x, d.x), x1: Math.max(c.x, d.x), y0: Math.min(c.y, d.y), y1: Math.max(c.y, d.y) };
});
const meet = (a, b) => a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;

// Drops the points of a loop that lie on the line through their neighbours.
function withoutStraightPoints(loop) {
    let points = loop;
    for (let changed = true; changed && points.length > 3;) {
        changed = false;
        const kept = points.filter((p, i) => {
            const a = points[(i + points.length - 1) % points.length];
            const b = points[(i + 1) % points.length];
            const length = Math.hypot(b.x - a.x, b.y - a.y);
            const straight = length > 0 &&
                Math.abs(cross(b.x - a.x, b.y - a.y, p.x - a.x, p.y - a.y)) / length <= kSamePointDistance &&
                (p.x - a.x) * (b.x - a.x) + (p.y - a.y) * (b.y - a.y) > 0 &&
                (p.x - b.x) * (a.x - b.x) + (p.y - b.y) * (a.y - b.y) > 0;
            return !straight;
        });
        changed = kept.length !== points.length && kept.length >= 3;
        if (changed) {
            points = kept;
        }
    }
    return points;
}

/**
 * The union of the polygons (arrays of {x, y}, each closed and simple):
 * the outlines of its separate pieces, largest first, each running the way
 * the first usable polygon runs. Holes the pieces enclose are filled (an
 * outline cannot hold one); polygons of no area add nothing. An empty
 * answer when no polygon has an area.
 */
export function unionOfPolygons(polygons) {
    const original = polygons.map((p) => (p && p.length >= 3 ? signedArea(p) : 0)).find((a) => a !== 0) ?? 1;
    const shapes = polygons.map(normalised).filter(Boolean);
    const set = nodeSet();
    // Each outline as its corners' node numbers, and per edge the nodes that cut it.
    const rings = shapes.map((shape) => shape.map((p) => set.add(p)));
    const cuts = rings.map((ring) => ring.map(() => []));
    const node = (n) => set.nodes[n];
    const bounds = shapes.map(boundsOf);
    for (let i = 0; i < rings.length; ++i) {
        for (let j = i + 1; j < rings.length; ++j) {
            if (!meet(bounds[i], bounds[j])) {
                continue;
            }
            const ri = rings[i];
            const rj = rings[j];
            const boxesJ = edgeBoxes(rj, node);
            for (let e = 0; e < ri.length; ++e) {
                const a = node(ri[e]);
                const b = node(ri[(e + 1) % ri.length]);
                const x0 = Math.min(a.x, b.x) - kSamePointDistance;
                const x1 = Math.max(a.x, b.x) + kSamePointDistance;
                const y0 = Math.min(a.y, b.y) - kSamePointDistance;
                const y1 = Math.max(a.y, b.y) + kSamePointDistance;
                for (let f = 0; f < rj.length; ++f) {
                    const box = boxesJ[f];
                    if (box.x0 > x1 || box.x1 < x0 || box.y0 > y1 || box.y1 < y0) {
                        continue;
                    }
                    const c = node(rj[f]);
                    const d = node(rj[(f + 1) % rj.length]);
                    const hit = crossing(a, b, c, d);
                    if (hit) {
                        const n = set.add(hit.point);
                        cuts[i][e].push({ t: hit.t, n });
                        cuts[j][f].push({ t: hit.u, n });
                    }
                    // A corner of one outline on an edge of the other: touching or overlapping edges.
                    const onE = placeOnEdge(a, b, c);
                    if (onE >= 0) {
                        cuts[i][e].push({ t: onE, n: rj[f] });
                    }
                    const onF = placeOnEdge(c, d, a);
                    if (onF >= 0) {
                        cuts[j][f].push({ t: onF, n: ri[e] });
                    }
                }
            }
        }
    }
    // The pieces of every edge, between consecutive nodes along it.
    const pieces = [];
    rings.forEach((ring, i) => {
        ring.forEach((start, e) => {
            const end = ring[(e + 1) % ring.length];
            const along = [start, ...cuts[i][e].sort((p, q) => p.t - q.t).map((c) => c.n), end];
            for (let k = 0; k + 1 < along.length; ++k) {
                if (along[k] !== along[k + 1]) {
                    pieces.push({ shape: i, from: along[k], to: along[k + 1] });
                }
            }
        });
    });
    // Which pieces bound the union: not inside another outline, and of an
    // edge two outlines share, one copy when both run the same way (the
    // union's border) and none when they run against each other (inside).
    const byEnds = new Map();
    for (const piece of pieces) {
        const k = `${piece.from}>${piece.to}`;
        if (!byEnds.has(k)) {
            byEnds.set(k, []);
        }
        byEnds.get(k).push(piece.shape);
    }
    const border = pieces.filter((piece) => {
        if (byEnds.has(`${piece.to}>${piece.from}`)) {
            return false;
        }
        const same = byEnds.get(`${piece.from}>${piece.to}`);
        if (same.some((shape) => shape < piece.shape)) {
            return false;
        }
        const a = node(piece.from);
        const b = node(piece.to);
        const middle = { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 };
        return shapes.every((shape, i) => i === piece.shape || same.includes(i) || !containsPoint(shape, middle));
    });
    // Joined into loops: at a node where the border meets itself, the
    // sharpest turn to the left keeps to the piece the loop came along.
    const leaving = new Map();
    for (const piece of border) {
        if (!leaving.has(piece.from)) {
            leaving.set(piece.from, []);
        }
        leaving.get(piece.from).push(piece);
    }
    const used = new Set();
    const loops = [];
    for (const first of border) {
        if (used.has(first)) {
            continue;
        }
        const loop = [];
        let piece = first;
        while (piece && !used.has(piece)) {
            used.add(piece);
            loop.push(node(piece.from));
            const a = node(piece.from);
            const b = node(piece.to);
            let best = null;
            let bestTurn = -Infinity;
            for (const next of leaving.get(piece.to) ?? []) {
                if (used.has(next) && next !== first) {
                    continue;
                }
                const c = node(next.to);
                const turn = Math.atan2(cross(b.x - a.x, b.y - a.y, c.x - b.x, c.y - b.y),
                    (b.x - a.x) * (c.x - b.x) + (b.y - a.y) * (c.y - b.y));
                if (turn > bestTurn) {
                    best = next;
                    bestTurn = turn;
                }
            }
            piece = best;
        }
        if (piece === first && loop.length >= 3) {
            loops.push(withoutStraightPoints(loop));
        }
    }
    return loops.filter((loop) => signedArea(loop) > kSamePointDistance)
        .sort((p, q) => signedArea(q) - signedArea(p))
        .map((loop) => (original > 0 ? loop : loop.reverse()));
}
