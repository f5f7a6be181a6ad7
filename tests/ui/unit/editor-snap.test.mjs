// Where placed points land (other outlines' vertices and edges, the photo's
// border) and how the edge-following path keeps steady.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { borderReach, otherOutlines, snapPoint, snapToBorder } from '../../../ui/editor-snap.js';
import { placedPoints, steadyWire } from '../../../ui/editor-wire.js';

const wall = [{ x: 100, y: 100 }, { x: 300, y: 100 }, { x: 300, y: 400 }, { x: 100, y: 400 }];
const fullPhoto = { x: 0, y: 0, w: 800, h: 600 };
const narrowPhoto = { x: 100, y: 0, w: 600, h: 600 };

describe('snapPoint', () => {
    const cases = [
        ['a vertex within reach', { x: 303, y: 97 }, { x: 300, y: 100, snap: 'vertex' }],
        ['a vertex before a nearer edge', { x: 302, y: 105 }, { x: 300, y: 100, snap: 'vertex' }],
        ['onto an edge, exactly', { x: 304, y: 250 }, { x: 300, y: 250, snap: 'edge' }],
        ['inside, away from the edges', { x: 200, y: 250 }, { x: 200, y: 250, snap: null }],
        ['near the left border: one pixel outside', { x: 2, y: 250 }, { x: -1, y: 250, snap: 'border' }],
        ['near the right border, from outside', { x: 802, y: 250 }, { x: 801, y: 250, snap: 'border' }],
        ['near a corner: both axes', { x: 797, y: 598 }, { x: 801, y: 601, snap: 'border' }],
        ['far outside stays', { x: 850, y: 250 }, { x: 850, y: 250, snap: null }],
    ];
    for (const [name, at, expected] of cases) {
        test(name, () => {
            assert.deepEqual(snapPoint(at, { outlines: [wall], tolerance: 8, place: fullPhoto }), expected);
        });
    }

    test('the border of a photo that does not fill the raster, only beside it', () => {
        assert.deepEqual(snapToBorder({ x: 102, y: 300 }, narrowPhoto, 4), { x: 99, y: 300, moved: true });
        assert.deepEqual(snapToBorder({ x: 698, y: 300 }, narrowPhoto, 4), { x: 701, y: 300, moved: true });
        // Level with the top edge but far to the side of the photo: no border there.
        assert.deepEqual(snapToBorder({ x: 30, y: 2 }, narrowPhoto, 4), { x: 30, y: 2, moved: false });
        assert.deepEqual(snapToBorder({ x: 5, y: 5 }, null, 4), { x: 5, y: 5, moved: false });
        assert.equal(borderReach(8), 4);
    });

    test('the outline being edited is left out', () => {
        const work = { surfaces: [{ points: wall }, { points: [{ x: 0, y: 0 }] }], keeps: [{ points: [{ x: 5, y: 5 }] }] };
        assert.deepEqual(otherOutlines(work, { set: 'surfaces', index: 0 }), [[{ x: 0, y: 0 }], [{ x: 5, y: 5 }]]);
        assert.equal(otherOutlines(work).length, 3);
    });
});

describe('the edge-following path', () => {
    const path = [{ x: 0, y: 0 }, { x: 10, y: 0 }, { x: 10, y: 10 }, { x: 20, y: 10 }];
    const asked = { x: 20, y: 10 };
    const cases = [
        ['a tiny move keeps the path', { x: 20.8, y: 10.5 }, { kind: 'keep' }],
        ['back along the path: cut there, no question', { x: 10.5, y: 5 },
            { kind: 'trim', path: [{ x: 0, y: 0 }, { x: 10, y: 0 }, { x: 10, y: 5 }] }],
        ['back onto a corner of it', { x: 10, y: 0.5 },
            { kind: 'trim', path: [{ x: 0, y: 0 }, { x: 10, y: 0 }, { x: 10, y: 0.5 }] }],
        ['somewhere new: ask', { x: 30, y: 30 }, { kind: 'ask' }],
        ['back on the placed point itself: ask', { x: -0.5, y: 0 }, { kind: 'ask' }],
    ];
    for (const [name, at, expected] of cases) {
        test(name, () => {
            assert.deepEqual(steadyWire(path, asked, at, 1.5), expected);
        });
    }

    test('nothing shown yet: ask', () => {
        assert.deepEqual(steadyWire(null, null, { x: 1, y: 1 }, 1.5), { kind: 'ask' });
    });

    test('a placed segment adds the path without its start, ending exactly at the point', () => {
        const simplified = [{ x: 0, y: 0 }, { x: 10, y: 0 }, { x: 20, y: 10 }];
        assert.deepEqual(placedPoints(simplified, { x: 20.3, y: 9.8 }), [{ x: 10, y: 0 }, { x: 20.3, y: 9.8 }]);
        assert.deepEqual(placedPoints(null, { x: 4, y: 5 }), [{ x: 4, y: 5 }]);
        assert.deepEqual(placedPoints([{ x: 0, y: 0 }, { x: 4, y: 5.2 }, { x: 4, y: 5 }], { x: 4, y: 5 }), [{ x: 4, y: 5 }]);
    });
});
