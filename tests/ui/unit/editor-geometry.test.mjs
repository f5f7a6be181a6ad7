// The editor's geometry: the photo's place on the room raster, the view
// transform between screen, device and raster pixels, and the default
// perspective quadrilateral and the doubts about one, the convex hull.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import {
    canvasTransform, convexHull, defaultQuad, deviceToRaster, fitView, placePicture, quadDoubt, quadProblem,
    rasterToScreen, screenToRaster, signedArea, turnPoint, zoomAbout,
} from '../../../ui/editor-geometry.js';

describe('placePicture', () => {
    const cases = [
        { name: 'wide photo', size: [1600, 600], rotate: 0, place: { x: 0, y: 150, w: 800, h: 300 } },
        { name: 'upright photo turned a quarter', size: [600, 800], rotate: 90, place: { x: 0, y: 0, w: 800, h: 600 } },
        { name: 'exact size', size: [800, 600], rotate: 0, place: { x: 0, y: 0, w: 800, h: 600 } },
        { name: 'small photo is enlarged', size: [400, 300], rotate: 180, place: { x: 0, y: 0, w: 800, h: 600 } },
        { name: 'upright photo unturned', size: [1200, 1600], rotate: 0, place: { x: 175, y: 0, w: 450, h: 600 } },
        { name: 'odd size, truncated offset', size: [1001, 1000], rotate: 270, place: { x: 100, y: 0, w: 599, h: 600 } },
        { name: 'negative turn', size: [1000, 2000], rotate: -90, place: { x: 0, y: 100, w: 800, h: 400 } },
    ];
    for (const c of cases) {
        test(c.name, () => {
            const place = placePicture(c.size[0], c.size[1], c.rotate);
            assert.deepEqual({ x: place.x, y: place.y, w: place.w, h: place.h }, c.place);
        });
    }
});

describe('view transform', () => {
    const views = [];
    for (const ratio of [1, 1.5, 2, 3]) {
        for (const zoom of [0.5, 1, 2.75, 8]) {
            views.push({ zoom, panX: 13.5, panY: -40, ratio });
        }
    }

    test('screen and raster points convert both ways', () => {
        for (const view of views) {
            for (const [x, y] of [[0, 0], [799.5, 599.25], [123.125, 456.75]]) {
                const screen = rasterToScreen(view, x, y);
                const back = screenToRaster(view, screen.x, screen.y);
                assert.ok(Math.abs(back.x - x) < 1e-9 && Math.abs(back.y - y) < 1e-9, JSON.stringify({ view, x, y }));
            }
        }
    });

    test('the drawing transform puts a raster point under the device pixel that hit-testing reads', () => {
        for (const view of views) {
            const [a, , , d, e, f] = canvasTransform(view);
            for (const [x, y] of [[0, 0], [400, 300], [12.5, 590.25]]) {
                const device = { x: a * x + e, y: d * y + f };
                const back = deviceToRaster(view, device.x, device.y);
                assert.ok(Math.abs(back.x - x) < 1e-9 && Math.abs(back.y - y) < 1e-9);
                const screen = rasterToScreen(view, x, y);
                assert.ok(Math.abs(device.x - screen.x * view.ratio) < 1e-9);
            }
        }
    });

    test('fit shows the whole raster filling a 4:3 box exactly', () => {
        for (const [width, height, ratio] of [[800, 600, 1], [1000, 750, 2], [643, 482.25, 1.25]]) {
            const view = fitView(width, height, ratio);
            assert.deepEqual(rasterToScreen(view, 0, 0), { x: 0, y: 0 });
            const corner = rasterToScreen(view, 800, 600);
            assert.ok(Math.abs(corner.x - width) < 1e-9 && Math.abs(corner.y - height) < 1e-9);
        }
    });

    test('zooming keeps the point under the pointer in place', () => {
        const view = fitView(800, 600, 2);
        const before = screenToRaster(view, 200, 150);
        const zoomed = zoomAbout(view, 3, 200, 150);
        const after = screenToRaster(zoomed, 200, 150);
        assert.equal(zoomed.zoom, 3);
        assert.ok(Math.abs(after.x - before.x) < 1e-9 && Math.abs(after.y - before.y) < 1e-9);
    });
});

describe('defaultQuad', () => {
    test('a four-point outline is its own quadrilateral, from its top-left corner clockwise', () => {
        const outline = [{ x: 300, y: 500 }, { x: 300, y: 100 }, { x: 100, y: 120 }, { x: 90, y: 480 }];
        assert.deepEqual(defaultQuad(outline), [
            { x: 100, y: 120 }, { x: 300, y: 100 }, { x: 300, y: 500 }, { x: 90, y: 480 },
        ]);
    });

    test('a longer outline gives its extreme points towards the box corners', () => {
        // A wall in perspective with a notch for a window and extra points on its edges.
        const outline = [
            { x: 100, y: 100 }, { x: 250, y: 140 }, { x: 400, y: 180 }, { x: 400, y: 420 },
            { x: 250, y: 450 }, { x: 100, y: 500 }, { x: 100, y: 300 },
        ];
        assert.deepEqual(defaultQuad(outline), [
            { x: 100, y: 100 }, { x: 400, y: 180 }, { x: 400, y: 420 }, { x: 100, y: 500 },
        ]);
    });

    test('a triangle falls back to its bounding box', () => {
        const outline = [{ x: 10, y: 10 }, { x: 110, y: 10 }, { x: 10, y: 60 }];
        assert.deepEqual(defaultQuad(outline), [
            { x: 10, y: 10 }, { x: 110, y: 10 }, { x: 110, y: 60 }, { x: 10, y: 60 },
        ]);
    });

    test('a self-crossing four-point outline falls back to a usable quadrilateral', () => {
        const quad = defaultQuad([{ x: 0, y: 0 }, { x: 100, y: 100 }, { x: 100, y: 0 }, { x: 0, y: 100 }]);
        assert.equal(quadProblem(quad), null);
    });

    test('fewer than three points give none', () => {
        assert.equal(defaultQuad([{ x: 1, y: 1 }, { x: 2, y: 2 }]), null);
    });
});

describe('quadProblem', () => {
    const cases = [
        { name: 'square', quad: [[0, 0], [10, 0], [10, 10], [0, 10]], problem: null },
        { name: 'counter-clockwise square', quad: [[0, 0], [0, 10], [10, 10], [10, 0]], problem: null },
        { name: 'bow tie', quad: [[0, 0], [10, 10], [10, 0], [0, 10]], problem: 'concave' },
        { name: 'dart', quad: [[0, 0], [10, 0], [3, 3], [0, 10]], problem: 'concave' },
        { name: 'three in a line', quad: [[0, 0], [5, 0], [10, 0], [0, 10]], problem: 'concave' },
        { name: 'coincident corners', quad: [[0, 0], [10, 0], [10, 10], [10.5, 10]], problem: 'coincident' },
        { name: 'missing', quad: null, problem: 'missing' },
    ];
    for (const c of cases) {
        test(c.name, () => {
            const quad = c.quad && c.quad.map(([x, y]) => ({ x, y }));
            assert.equal(quadProblem(quad), c.problem);
        });
    }
});

test('a point on the photo stays on the same spot when the photo turns', () => {
    const from = placePicture(1600, 1200, 0);
    const to = placePicture(1600, 1200, 90);
    // The photo's top-left corner goes to the top-right after a clockwise quarter turn.
    assert.deepEqual(turnPoint({ x: 0, y: 0 }, from, to, 1), { x: to.x + to.w, y: to.y });
    const back = turnPoint(turnPoint({ x: 123, y: 456 }, from, to, 1), to, from, 3);
    assert.ok(Math.abs(back.x - 123) < 1e-9 && Math.abs(back.y - 456) < 1e-9);
});

describe('quadDoubt', () => {
    // A floor seen from a corner: a five-point outline cut by the photo's border.
    const photo = { x: 0, y: 0, w: 800, h: 600 };
    const floor = [{ x: -1, y: 601 }, { x: -1, y: 480 }, { x: 300, y: 380 }, { x: 801, y: 450 }, { x: 801, y: 601 }];
    // Along the floor's two lines from its corner at (300, 380).
    const along = (u, v) => ({ x: 300 + u * 501 - v * 301, y: 420 + u * 70 + v * 100 });
    const wall = [{ x: 60, y: 60 }, { x: 390, y: 110 }, { x: 390, y: 430 }, { x: 60, y: 520 }];
    const cases = [
        ['the default quadrilateral of a five-point floor: upright sides on a floor', floor, defaultQuad(floor), 'skewed'],
        ['a floor quadrilateral along the floor\'s lines', floor, [along(0, 0), along(0.5, 0), along(0.5, 0.5), along(0, 0.5)], null],
        ['a wall\'s own four points', wall, defaultQuad(wall), null],
        ['a small square in the middle of the wall', wall,
            [{ x: 180, y: 200 }, { x: 260, y: 210 }, { x: 260, y: 290 }, { x: 180, y: 292 }], null],
        ['a square turned 45 degrees on the wall', wall,
            [{ x: 220, y: 150 }, { x: 300, y: 250 }, { x: 220, y: 350 }, { x: 140, y: 250 }], 'skewed'],
        ['a thin band across the whole wall', wall,
            [{ x: 60, y: 250 }, { x: 390, y: 250 }, { x: 390, y: 270 }, { x: 60, y: 272 }], 'thin'],
        ['an unusable quadrilateral is another check\'s', wall, [wall[0], wall[0], wall[2], wall[3]], null],
    ];
    for (const [name, points, quad, expected] of cases) {
        test(name, () => assert.equal(quadDoubt(points, quad, photo), expected));
    }

    test('without the photo\'s place its border counts as a line', () => {
        assert.equal(quadDoubt(floor, [{ x: 0, y: 500 }, { x: 800, y: 500 }, { x: 800, y: 600 }, { x: 0, y: 600 }]), null);
    });
});

describe('convexHull', () => {
    const cases = [
        ['two overlapping squares', [
            { x: 0, y: 0 }, { x: 10, y: 0 }, { x: 10, y: 10 }, { x: 0, y: 10 },
            { x: 5, y: 5 }, { x: 15, y: 5 }, { x: 15, y: 15 }, { x: 5, y: 15 }],
        [{ x: 0, y: 0 }, { x: 10, y: 0 }, { x: 15, y: 5 }, { x: 15, y: 15 }, { x: 5, y: 15 }, { x: 0, y: 10 }]],
        ['points on a line and repeated', [{ x: 0, y: 0 }, { x: 5, y: 0 }, { x: 10, y: 0 }, { x: 10, y: 0 }, { x: 5, y: 5 }],
            [{ x: 0, y: 0 }, { x: 10, y: 0 }, { x: 5, y: 5 }]],
        ['fewer than three points', [{ x: 1, y: 1 }, { x: 1, y: 1 }], [{ x: 1, y: 1 }]],
    ];
    for (const [name, points, expected] of cases) {
        test(name, () => {
            const hull = convexHull(points);
            assert.ok(hull.length < 3 || signedArea(hull) > 0, 'clockwise on the screen');
            const start = hull.findIndex((p) => p.x === expected[0].x && p.y === expected[0].y);
            assert.deepEqual([...hull.slice(start), ...hull.slice(0, start)], expected);
        });
    }
});
