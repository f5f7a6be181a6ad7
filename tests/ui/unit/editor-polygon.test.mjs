// The union of outlines: the region any of them covers, as the outlines of
// its separate pieces, checked by area, by points inside and outside, and
// by corners that can be worked out by hand.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { containsPoint, signedArea } from '../../../ui/editor-geometry.js';
import { unionOfPolygons } from '../../../ui/editor-polygon.js';

const rect = (x0, y0, x1, y1) => [{ x: x0, y: y0 }, { x: x1, y: y0 }, { x: x1, y: y1 }, { x: x0, y: y1 }];
const reversed = (points) => [...points].reverse();
const inAny = (pieces, p) => pieces.some((piece) => containsPoint(piece, p));
// The corners as [x, y] pairs, starting from the smallest, for comparing loops.
const corners = (loop) => {
    const pairs = loop.map((p) => [p.x, p.y]);
    const start = pairs.reduce((best, p, i) => (p[0] + p[1] * 1e4 < pairs[best][0] + pairs[best][1] * 1e4 ? i : best), 0);
    return [...pairs.slice(start), ...pairs.slice(0, start)];
};

describe('unionOfPolygons', () => {
    const cases = [
        {
            name: 'an L: two rectangles sharing part of an edge',
            polygons: [rect(0, 0, 100, 40), rect(0, 40, 40, 100)],
            areas: [100 * 40 + 40 * 60],
            inside: [[90, 20], [20, 90], [20, 40]],
            outside: [[90, 90], [41, 41]],
            loops: [[[0, 0], [100, 0], [100, 40], [40, 40], [40, 100], [0, 100]]],
        },
        {
            name: 'an L from overlapping rectangles',
            polygons: [rect(0, 0, 100, 40), rect(0, 20, 40, 100)],
            areas: [100 * 40 + 40 * 60],
            inside: [[90, 20], [20, 90]],
            outside: [[70, 70]],
            loops: [[[0, 0], [100, 0], [100, 40], [40, 40], [40, 100], [0, 100]]],
        },
        {
            name: 'two disjoint pieces, the gap between them left out',
            polygons: [rect(0, 0, 100, 100), rect(300, 0, 350, 100)],
            areas: [100 * 100, 50 * 100],
            inside: [[50, 50], [320, 50]],
            outside: [[200, 50]],
        },
        {
            name: 'one inside the other',
            polygons: [rect(20, 20, 40, 40), rect(0, 0, 100, 100)],
            areas: [100 * 100],
            loops: [[[0, 0], [100, 0], [100, 100], [0, 100]]],
        },
        {
            name: 'the same outline twice (two clicks on one face)',
            polygons: [rect(0, 0, 10, 10), reversed(rect(0, 0, 10, 10))],
            areas: [100],
            loops: [[[0, 0], [10, 0], [10, 10], [0, 10]]],
        },
        {
            name: 'neighbours sharing a whole edge become one',
            polygons: [rect(0, 0, 50, 30), rect(50, 0, 80, 30)],
            areas: [80 * 30],
            loops: [[[0, 0], [80, 0], [80, 30], [0, 30]]],
        },
        {
            name: 'a cross of two bars',
            polygons: [rect(0, 40, 100, 60), rect(40, 0, 60, 100)],
            areas: [100 * 20 + 2 * 20 * 40],
            inside: [[50, 50], [5, 50], [50, 5]],
            outside: [[20, 20], [80, 80]],
        },
        {
            name: 'a U closed by a bar: the hole it encloses is filled',
            polygons: [[{ x: 0, y: 0 }, { x: 30, y: 0 }, { x: 30, y: 70 }, { x: 70, y: 70 }, { x: 70, y: 0 },
                { x: 100, y: 0 }, { x: 100, y: 100 }, { x: 0, y: 100 }], rect(0, 0, 100, 20)],
            areas: [100 * 100],
        },
        {
            name: 'corners touching: two pieces',
            polygons: [rect(0, 0, 10, 10), rect(10, 10, 20, 20)],
            areas: [100, 100],
        },
        {
            name: 'slanted faces meeting on a slanted edge',
            polygons: [[{ x: 0, y: 0 }, { x: 60, y: 10 }, { x: 60, y: 90 }, { x: 0, y: 100 }],
                [{ x: 60, y: 10 }, { x: 100, y: 0 }, { x: 100, y: 100 }, { x: 60, y: 90 }]],
            areas: [60 * 90 + 40 * 90],
            loops: [[[0, 0], [60, 10], [100, 0], [100, 100], [60, 90], [0, 100]]],
        },
        {
            name: 'outlines of no area add nothing',
            polygons: [rect(0, 0, 10, 10), [{ x: 0, y: 0 }, { x: 5, y: 5 }, { x: 10, y: 10 }], [], [{ x: 1, y: 1 }]],
            areas: [100],
        },
        {
            name: 'nothing of an area at all',
            polygons: [[{ x: 0, y: 0 }, { x: 1, y: 1 }], [{ x: 0, y: 0 }, { x: Number.NaN, y: 1 }, { x: 2, y: 0 }]],
            areas: [],
        },
    ];
    for (const c of cases) {
        test(c.name, () => {
            const pieces = unionOfPolygons(c.polygons);
            assert.deepEqual(pieces.map((p) => Math.abs(signedArea(p))), c.areas);
            for (const [x, y] of c.inside ?? []) {
                assert.ok(inAny(pieces, { x, y }), `(${x}, ${y}) inside`);
            }
            for (const [x, y] of c.outside ?? []) {
                assert.ok(!inAny(pieces, { x, y }), `(${x}, ${y}) outside`);
            }
            if (c.loops) {
                assert.deepEqual(pieces.map(corners), c.loops);
            }
        });
    }

    test('the pieces run the way the first outline runs', () => {
        for (const first of [rect(0, 0, 10, 10), reversed(rect(0, 0, 10, 10))]) {
            const pieces = unionOfPolygons([first, rect(5, 5, 20, 20), rect(40, 40, 50, 50)]);
            assert.equal(pieces.length, 2);
            for (const piece of pieces) {
                assert.equal(Math.sign(signedArea(piece)), Math.sign(signedArea(first)));
            }
        }
    });

    test('outlines a thousandth of a pixel apart share their edge', () => {
        const pieces = unionOfPolygons([rect(0, 0, 50, 30), rect(50.0004, 0, 80, 30.0002)]);
        assert.equal(pieces.length, 1);
        assert.ok(Math.abs(Math.abs(signedArea(pieces[0])) - 80 * 30) < 0.1);
    });
});
