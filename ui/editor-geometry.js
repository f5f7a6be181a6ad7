// The editor's geometry, free of the DOM: where the photo lies on the room
// raster, the view transform between the screen and the raster, and the
// polygon queries of the drawing tools. Raster coordinates are pixels of the
// 800 x 600 room raster (x to the right, y downwards), kept with fractions.

export const kRasterWidth = 800;
export const kRasterHeight = 600;

const f32 = Math.fround;

/** Rounds a non-negative size half up: the truncated value, plus one when the fraction is at least 0.5. */
export function roundSizeHalfUp(value) {
    if (!(value > 0)) {
        return 0;
    }
    const whole = Math.trunc(value);
    return f32(value - whole) >= 0.5 ? whole + 1 : whole;
}

/** A rotation in degrees brought to 0, 90, 180 or 270 (whole quarter turns, clockwise). */
export function quarterTurn(degrees) {
    const quarters = Math.trunc(Number(degrees) / 90) || 0;
    return (((quarters % 4) + 4) % 4) * 90;
}

/**
 * Where the room builder puts a photo of pictureWidth x pictureHeight pixels,
 * turned clockwise by `rotate` degrees: scaled with its aspect kept to fit
 * inside the raster (single-precision ratios, sizes rounded half up) and
 * centred with truncated offsets. Answers {width, height} of the turned photo
 * and {x, y, w, h}, its rectangle on the raster.
 */
export function placePicture(pictureWidth, pictureHeight, rotate,
    rasterWidth = kRasterWidth, rasterHeight = kRasterHeight) {
    const turned = quarterTurn(rotate) % 180 === 90;
    const w = f32(turned ? pictureHeight : pictureWidth);
    const h = f32(turned ? pictureWidth : pictureHeight);
    if (!(w > 0) || !(h > 0)) {
        return { width: w, height: h, x: 0, y: 0, w: 0, h: 0 };
    }
    const W = f32(rasterWidth);
    const H = f32(rasterHeight);
    const s = f32(W / H) >= f32(w / h) ? f32(H / h) : f32(W / w);
    const newW = Math.min(roundSizeHalfUp(f32(w * s)), rasterWidth);
    const newH = Math.min(roundSizeHalfUp(f32(h * s)), rasterHeight);
    const x = Math.trunc(f32(f32(W * 0.5) - f32(newW * 0.5)));
    const y = Math.trunc(f32(f32(H * 0.5) - f32(newH * 0.5)));
    return { width: w, height: h, x, y, w: newW, h: newH };
}

/*
 * The view: `zoom` screen (CSS) pixels per raster pixel, `panX`/`panY` the
 * screen position of the raster's origin relative to the canvas box, and
 * `ratio` the device pixels per CSS pixel of the canvas's backing store.
 * Drawing and hit-testing both go through these functions.
 */

/** The view that shows the whole raster scaled to fill a box of boxWidth x boxHeight CSS pixels. */
export function fitView(boxWidth, boxHeight, ratio = 1,
    rasterWidth = kRasterWidth, rasterHeight = kRasterHeight) {
    const zoom = Math.min(boxWidth / rasterWidth, boxHeight / rasterHeight);
    return {
        zoom,
        panX: (boxWidth - rasterWidth * zoom) / 2,
        panY: (boxHeight - rasterHeight * zoom) / 2,
        ratio,
    };
}

/** The raster point under a screen point given relative to the canvas box, in CSS pixels. */
export function screenToRaster(view, sx, sy) {
    return { x: (sx - view.panX) / view.zoom, y: (sy - view.panY) / view.zoom };
}

/** The screen point (CSS pixels, relative to the canvas box) of a raster point. */
export function rasterToScreen(view, x, y) {
    return { x: x * view.zoom + view.panX, y: y * view.zoom + view.panY };
}

/** The raster point under a device pixel of the canvas's backing store. */
export function deviceToRaster(view, dx, dy) {
    return screenToRaster(view, dx / view.ratio, dy / view.ratio);
}

/** The canvas transform [a, b, c, d, e, f] (for setTransform) that draws raster pixels in device pixels. */
export function canvasTransform(view) {
    const scale = view.zoom * view.ratio;
    return [scale, 0, 0, scale, view.panX * view.ratio, view.panY * view.ratio];
}

/** The view zoomed by `factor` about the screen point (sx, sy), which stays over the same raster point. */
export function zoomAbout(view, factor, sx, sy, minZoom = 0.05, maxZoom = 64) {
    const zoom = Math.min(maxZoom, Math.max(minZoom, view.zoom * factor));
    const at = screenToRaster(view, sx, sy);
    return { ...view, zoom, panX: sx - at.x * zoom, panY: sy - at.y * zoom };
}

/** The view moved by (dx, dy) screen pixels. */
export function panBy(view, dx, dy) {
    return { ...view, panX: view.panX + dx, panY: view.panY + dy };
}

/** Squared distance between two points. */
export function distance2(a, b) {
    return (a.x - b.x) ** 2 + (a.y - b.y) ** 2;
}

/** The closest point of segment a-b to p, with t its position along the segment (0 at a, 1 at b). */
export function closestOnSegment(p, a, b) {
    const dx = b.x - a.x;
    const dy = b.y - a.y;
    const length2 = dx * dx + dy * dy;
    const t = length2 === 0 ? 0 : Math.max(0, Math.min(1, ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2));
    return { x: a.x + t * dx, y: a.y + t * dy, t };
}

/** Index of the edge (from point i to point i + 1, closed) nearest to p within `tolerance`, or -1. */
export function nearestEdge(points, p, tolerance) {
    let best = -1;
    let bestDistance = tolerance * tolerance;
    for (let i = 0; i < points.length && points.length > 1; ++i) {
        const q = closestOnSegment(p, points[i], points[(i + 1) % points.length]);
        const d = distance2(p, q);
        if (d <= bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

/** Index of the point nearest to p within `tolerance`, or -1. */
export function nearestPoint(points, p, tolerance) {
    let best = -1;
    let bestDistance = tolerance * tolerance;
    points.forEach((q, i) => {
        const d = distance2(p, q);
        if (d <= bestDistance) {
            best = i;
            bestDistance = d;
        }
    });
    return best;
}

/** Whether p lies inside the closed polygon (even-odd rule). */
export function containsPoint(points, p) {
    let inside = false;
    for (let i = 0, j = points.length - 1; i < points.length; j = i++) {
        const a = points[i];
        const b = points[j];
        if ((a.y > p.y) !== (b.y > p.y) && p.x < ((b.x - a.x) * (p.y - a.y)) / (b.y - a.y) + a.x) {
            inside = !inside;
        }
    }
    return inside;
}

/** Signed area of the closed polygon: positive when it runs clockwise on the screen (y downwards). */
export function signedArea(points) {
    let sum = 0;
    for (let i = 0; i < points.length; ++i) {
        const a = points[i];
        const b = points[(i + 1) % points.length];
        sum += a.x * b.y - b.x * a.y;
    }
    return sum / 2;
}

/** The smallest distance that makes two corners of a quadrilateral one (raster pixels). */
export const kCoincidentDistance = 1;

/**
 * What is wrong with a perspective quadrilateral, or null: "coincident" when
 * two corners are less than a raster pixel apart, "concave" when it is not
 * convex (a corner turns the other way, or three corners are in a line).
 */
export function quadProblem(quad) {
    if (!quad || quad.length !== 4) {
        return 'missing';
    }
    for (let i = 0; i < 4; ++i) {
        for (let j = i + 1; j < 4; ++j) {
            if (distance2(quad[i], quad[j]) < kCoincidentDistance ** 2) {
                return 'coincident';
            }
        }
    }
    let sign = 0;
    for (let i = 0; i < 4; ++i) {
        const a = quad[i];
        const b = quad[(i + 1) % 4];
        const c = quad[(i + 2) % 4];
        const cross = (b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x);
        // A turn of less than about a hundredth of a degree counts as a straight line.
        const scale = Math.sqrt(distance2(a, b) * distance2(b, c));
        if (Math.abs(cross) <= scale * 1e-4) {
            return 'concave';
        }
        if (sign !== 0 && Math.sign(cross) !== sign) {
            return 'concave';
        }
        sign = Math.sign(cross);
    }
    return null;
}

/**
 * The default perspective quadrilateral of an outline. Its corner 0 stands for
 * the texture's top-left, 1 top-right, 2 bottom-right, 3 bottom-left.
 * - A four-point outline that makes a usable quadrilateral: its own points,
 *   starting at the top-left one (smallest x + y) and running clockwise on the
 *   screen.
 * - Any other outline: its four extreme points towards the corners of its
 *   bounding box (smallest x + y, largest x - y, largest x + y, smallest x - y),
 *   which follow the corners of a wall or floor seen in perspective; when two
 *   of them coincide or they do not make a convex quadrilateral (a triangle, a
 *   thin or round outline), the corners of the outline's bounding box.
 * Answers null for an outline of fewer than three points.
 */
export function defaultQuad(points) {
    if (!points || points.length < 3) {
        return null;
    }
    const copy = (p) => ({ x: p.x, y: p.y });
    if (points.length === 4) {
        let quad = points.map(copy);
        if (signedArea(quad) < 0) {
            quad.reverse();
        }
        let start = 0;
        quad.forEach((p, i) => {
            if (p.x + p.y < quad[start].x + quad[start].y) {
                start = i;
            }
        });
        quad = [...quad.slice(start), ...quad.slice(0, start)];
        if (quadProblem(quad) === null) {
            return quad;
        }
    }
    const extreme = (score) => points.reduce((best, p) => (score(p) > score(best) ? p : best));
    const quad = [
        extreme((p) => -(p.x + p.y)),
        extreme((p) => p.x - p.y),
        extreme((p) => p.x + p.y),
        extreme((p) => p.y - p.x),
    ].map(copy);
    if (quadProblem(quad) === null) {
        return quad;
    }
    const xs = points.map((p) => p.x);
    const ys = points.map((p) => p.y);
    const [minX, maxX, minY, maxY] = [Math.min(...xs), Math.max(...xs), Math.min(...ys), Math.max(...ys)];
    return [{ x: minX, y: minY }, { x: maxX, y: minY }, { x: maxX, y: maxY }, { x: minX, y: maxY }];
}

/** 3 x 3 homography (row-major) that sends the unit square's (0,0), (1,0), (1,1), (0,1) to quad's corners. */
export function squareToQuad(quad) {
    const [p0, p1, p2, p3] = quad;
    const dx1 = p1.x - p2.x;
    const dx2 = p3.x - p2.x;
    const dy1 = p1.y - p2.y;
    const dy2 = p3.y - p2.y;
    const sx = p0.x - p1.x + p2.x - p3.x;
    const sy = p0.y - p1.y + p2.y - p3.y;
    const det = dx1 * dy2 - dx2 * dy1;
    const g = det === 0 ? 0 : (sx * dy2 - dx2 * sy) / det;
    const h = det === 0 ? 0 : (dx1 * sy - sx * dy1) / det;
    return [
        p1.x - p0.x + g * p1.x, p3.x - p0.x + h * p3.x, p0.x,
        p1.y - p0.y + g * p1.y, p3.y - p0.y + h * p3.y, p0.y,
        g, h, 1,
    ];
}

/** The point of the quadrilateral at texture position (u, v), through its homography m. */
export function mapSquare(m, u, v) {
    const w = m[6] * u + m[7] * v + m[8];
    return { x: (m[0] * u + m[1] * v + m[2]) / w, y: (m[3] * u + m[4] * v + m[5]) / w };
}

/**
 * A raster point that lies on the photo placed at `from` (a placePicture
 * answer), moved with the photo when it turns clockwise by `quarters` quarter
 * turns and is placed at `to`: it stays on the same spot of the photo.
 */
export function turnPoint(p, from, to, quarters) {
    let u = from.w > 0 ? (p.x - from.x) / from.w : 0;
    let v = from.h > 0 ? (p.y - from.y) / from.h : 0;
    for (let i = 0; i < ((quarters % 4) + 4) % 4; ++i) {
        [u, v] = [1 - v, u];
    }
    return { x: to.x + u * to.w, y: to.y + v * to.h };
}

/** The convex hull of the points, clockwise on the screen (y downwards), without repeated points. */
export function convexHull(points) {
    const sorted = points.map((p) => ({ x: p.x, y: p.y }))
        .sort((a, b) => a.x - b.x || a.y - b.y)
        .filter((p, i, all) => i === 0 || p.x !== all[i - 1].x || p.y !== all[i - 1].y);
    if (sorted.length < 3) {
        return sorted;
    }
    const cross = (o, a, b) => (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    const half = (list) => {
        const chain = [];
        for (const p of list) {
            while (chain.length >= 2 && cross(chain[chain.length - 2], chain[chain.length - 1], p) <= 0) {
                chain.pop();
            }
            chain.push(p);
        }
        chain.pop();
        return chain;
    };
    const hull = [...half(sorted), ...half([...sorted].reverse())];
    return signedArea(hull) < 0 ? hull.reverse() : hull;
}

// How much thinner, relative to its surface, a quadrilateral may be in one of
// its two directions than in the other before it is doubted.
export const kThinQuadRatio = 0.25;
// How far (degrees) a side of a quadrilateral may turn from every line of its
// surface's outline before it is doubted.
export const kSkewedQuadDegrees = 20;

const lineAngle = (a, b) => (((Math.atan2(b.y - a.y, b.x - a.x) * 180) / Math.PI) % 180 + 180) % 180;
const angleApart = (a, b) => Math.min(Math.abs(a - b), 180 - Math.abs(a - b));

function spanAlong(points, direction) {
    const length = Math.hypot(direction.x, direction.y);
    const values = points.map((p) => (p.x * direction.x + p.y * direction.y) / length);
    return Math.max(...values) - Math.min(...values);
}

// Whether the edge a-b runs along the border of the photo's rectangle `place`
// (within a pixel and a half): a cut by the photo, not a line of the surface.
function onBorder(a, b, place) {
    if (!place) {
        return false;
    }
    const near = (u, v) => Math.abs(u - v) <= 1.5;
    const right = place.x + place.w;
    const bottom = place.y + place.h;
    return (near(a.x, place.x) && near(b.x, place.x)) || (near(a.x, right) && near(b.x, right)) ||
        (near(a.y, place.y) && near(b.y, place.y)) || (near(a.y, bottom) && near(b.y, bottom));
}

/**
 * Why a usable (convex) perspective quadrilateral cannot be right for its
 * surface's outline `points`, or null. The quadrilateral marks a square on
 * the surface, so its sides run along the surface's lines (the outline's
 * edges, less those along the border of the photo's rectangle `place`):
 * - "thin": against the outline, it is much thinner in one of its two
 *   directions than in the other (a band across a wall);
 * - "skewed": one of its sides is far from every line of the outline (the
 *   upright sides of a strip along the bottom of a floor).
 */
export function quadDoubt(points, quad, place = null) {
    if (!points || points.length < 3 || quadProblem(quad) !== null) {
        return null;
    }
    const [p0, p1, p2, p3] = quad;
    const u = { x: p1.x - p0.x + p2.x - p3.x, y: p1.y - p0.y + p2.y - p3.y };
    const v = { x: p3.x - p0.x + p2.x - p1.x, y: p3.y - p0.y + p2.y - p1.y };
    const shareU = spanAlong(quad, u) / Math.max(1e-9, spanAlong(points, u));
    const shareV = spanAlong(quad, v) / Math.max(1e-9, spanAlong(points, v));
    if (Math.min(shareU, shareV) < kThinQuadRatio * Math.max(shareU, shareV)) {
        return 'thin';
    }
    const perimeter = points.reduce((sum, p, i) => sum + Math.sqrt(distance2(p, points[(i + 1) % points.length])), 0);
    const lines = points
        .map((p, i) => [p, points[(i + 1) % points.length]])
        .filter(([a, b]) => Math.sqrt(distance2(a, b)) >= 0.05 * perimeter && !onBorder(a, b, place))
        .map(([a, b]) => lineAngle(a, b));
    for (let i = 0; i < 4 && lines.length > 0; ++i) {
        const side = lineAngle(quad[i], quad[(i + 1) % 4]);
        if (lines.every((line) => angleApart(side, line) > kSkewedQuadDegrees)) {
            return 'skewed';
        }
    }
    return null;
}
