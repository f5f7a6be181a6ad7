import assert from 'node:assert/strict';
import { test } from 'node:test';

import { fitSize, photoPixelAt, screenPointOf } from '../../../ui/geometry.js';

test('the picture fits the space available with its proportions kept', () => {
    const cases = [
        [[1000, 600], { width: 800, height: 600, scale: 1 }],
        [[400, 600], { width: 400, height: 300, scale: 0.5 }],
        [[1600, 1500], { width: 1600, height: 1200, scale: 2 }],
        [[0, 300], { width: 0, height: 0, scale: 0 }],
        [[-5, 300], { width: 0, height: 0, scale: 0 }],
    ];
    for (const [[w, h], expected] of cases) {
        assert.deepEqual(fitSize(w, h), expected, `${w} x ${h}`);
    }
});

test('a screen point becomes the photo pixel under it, whatever the scale', () => {
    const box = { left: 10.25, top: 20.5, width: 600, height: 450 };  // scale 0.75
    const cases = [
        [[10.25, 20.5], { x: 0, y: 0 }],
        [[10.25 + 599.99, 20.5 + 449.99], { x: 799, y: 599 }],
        [[10.25 + 0.75, 20.5 + 0.74], { x: 1, y: 0 }],
        [[10.25 + 300, 20.5 + 225], { x: 400, y: 300 }],
        [[10.24, 100], null],
        [[10.25 + 600, 100], null],
        [[100, 20.5 + 450], null],
    ];
    for (const [[x, y], expected] of cases) {
        assert.deepEqual(photoPixelAt(x, y, box), expected, `${x}, ${y}`);
    }
    assert.equal(photoPixelAt(1, 1, { left: 0, top: 0, width: 0, height: 0 }), null);
});

test('the centre of every photo pixel maps back to that pixel at awkward scales', () => {
    for (const box of [{ left: 3.5, top: 7.25, width: 613.3, height: 459.975 },
        { left: 0, top: 0, width: 1777, height: 1332.75 }, { left: 1, top: 1, width: 97, height: 72.75 }]) {
        for (let x = 0; x < 800; x += 7) {
            const y = (x * 3) % 600;
            const point = screenPointOf(x, y, box);
            assert.deepEqual(photoPixelAt(point.x, point.y, box), { x, y }, JSON.stringify(box));
        }
    }
});
