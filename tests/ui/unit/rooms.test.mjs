import assert from 'node:assert/strict';
import { test } from 'node:test';

import './xml-parser.mjs';
import { roomInfoOf, surfaceGroupsOf } from '../../../ui/rooms.js';
import { outlineOf, ownersOf, surfaceCountOf, surfacesAt } from '../../../ui/surfaces.js';

test('a room\'s data.xml gives its category and its name in the page\'s language', () => {
    const data = '<data category="kitchen" label-fr="Cuisine" label-de="K\u00fcche" />';
    const cases = [
        [data, 'en', { category: 'kitchen', label: 'Kitchen' }],
        [data, 'fr', { category: 'kitchen', label: 'Cuisine' }],
        [data, 'de', { category: 'kitchen', label: 'K\u00fcche' }],
        ['<data category="living" label="Lounge" />', 'fr', { category: 'living', label: 'Lounge' }],
        ['<data />', 'de', { category: '', label: 'Kitchen' }],
        [null, 'fr', { category: 'custom', label: 'Kitchen' }],
        ['not xml', 'en', { category: 'custom', label: 'Kitchen' }],
    ];
    for (const [text, lang, expected] of cases) {
        assert.deepEqual(roomInfoOf(text, 'Kitchen', lang), expected, `${text} ${lang}`);
    }
});

test('groups.xml gives each grouped surface the surfaces laid with it', () => {
    const groups = surfaceGroupsOf('<groups>\n\t<group>\n\t\t<surface num="2" />\n\t\t<surface num="0" />\n'
        + '\t</group>\n\t<group>\n\t\t<surface num="3" />\n\t</group>\n\t<other num="5" />\n</groups>\n');
    assert.deepEqual([...groups.entries()].sort(), [[0, [0, 2]], [2, [0, 2]], [3, [3]]]);
    assert.equal(surfaceGroupsOf('<groups>\n</groups>\n').size, 0);
    assert.equal(surfaceGroupsOf(null).size, 0);
});

test('a click changes the surface that owns the pixel, or its whole group, and the outline follows them', () => {
    // 4 x 3 pixels: surface 0 on the left half, surface 1 over the right
    // half and one pixel of surface 0, surface 2 in the middle of the top row
    // but excluded there.
    const masks = [
        Uint8Array.from([9, 9, 1, 0, 9, 9, 0, 0, 9, 9, 0, 0]),
        Uint8Array.from([0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1]),
        Uint8Array.from([0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]),
        null,  // a mask that could not be read
    ];
    const exclusion = Uint8Array.from([0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 128]);
    const owners = ownersOf(masks, exclusion, 12);
    assert.deepEqual([...owners], [1, 0, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2]);
    const groups = new Map([[1, [1, 3]], [3, [1, 3]]]);
    const cases = [[0, [0]], [1, []], [2, [1, 3]], [11, [1, 3]]];
    for (const [at, expected] of cases) {
        assert.deepEqual(surfacesAt(owners, groups, at), expected, `pixel ${at}`);
    }
    assert.deepEqual([...outlineOf(owners, [0], 4, 3)], [1, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0]);
    assert.deepEqual([...outlineOf(owners, [0, 1], 4, 3)], [1, 0, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1]);
    assert.deepEqual([...outlineOf(owners, [], 4, 3)], new Array(12).fill(0));
});

test('the surfaces of a room are counted from its kept create request', () => {
    const curves = (inner) => new globalThis.DOMParser().parseFromString(
        `<create-request name="r"><curves><inclusion-curves>${inner}</inclusion-curves>`
        + '<exclusion-curves><curve /></exclusion-curves></curves></create-request>', 'application/xml')
        .documentElement;
    assert.equal(surfaceCountOf(curves('<curve /><curve paint="true" /><curve />')), 3);
    assert.equal(surfaceCountOf(curves('')), 0);
    assert.equal(surfaceCountOf(null), null);
});
