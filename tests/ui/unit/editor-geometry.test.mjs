// The editor's geometry: the photo's place on the room raster, the view
// transform between screen, device and raster pixels, and the default
// perspective quadrilateral.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import {
    canvasTransform, defaultQuad, deviceToRaster, fitView, placePicture, quadProblem,
    rasterToScreen, screenToRaster, turnPoint, zoomAbout,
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
