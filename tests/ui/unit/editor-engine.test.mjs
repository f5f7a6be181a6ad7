// The surface finder's requests and replies as the page composes and reads
// them, and the proposals an answer makes.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import './xml-parser.mjs';

import {
    fitQuadRequest, keepFromBoxRequest, liveWirePathRequest, liveWireRequest, nextWallNumber, parsePointsReply,
    parseSuggestion, photoAttributes, proposalsOf, suggestRequest, surfaceKind,
} from '../../../ui/editor-engine.js';
import { editorStrings, editorTables } from '../../../ui/editor-strings.js';

const place = { x: 0, y: 37, w: 800, h: 525.5 };
const photo = photoAttributes('/r/current_project/picture-1.jpg', place, 90);

test('requests name the photo, its place and turn, and the points', () => {
    assert.equal(photo, 'image="/r/current_project/picture-1.jpg" x="0" y="37" w="800" h="525.5" rotate="90"');
    assert.equal(photoAttributes('/r/a"b.jpg', place, 0), null);
    assert.equal(photoAttributes('/r/a.jpg', null, 0), null);
    const cases = [
        [suggestRequest(photo), `<suggest ${photo} />`],
        [suggestRequest(photo, [{ x: 10.25, y: 20 }, { x: 1 / 3, y: 0 }]),
            `<suggest ${photo}><at x="10.25" y="20" /><at x="0.333" y="0" /></suggest>`],
        [fitQuadRequest(photo, 'floor', [{ x: 1, y: 2 }, { x: 3, y: 4 }, { x: 5, y: 6 }]),
            `<fitQuad ${photo} kind="floor"><point x="1" y="2" /><point x="3" y="4" /><point x="5" y="6" /></fitQuad>`],
        [fitQuadRequest(photo, undefined, []), `<fitQuad ${photo} kind="other"></fitQuad>`],
        [keepFromBoxRequest(photo, { x: 5, y: 6, w: 70, h: 80.5 }), `<keepFromBox ${photo} bx="5" by="6" bw="70" bh="80.5" />`],
        [liveWireRequest(photo, { x: 3, y: 4 }), `<liveWire ${photo} fromX="3" fromY="4" />`],
        [liveWirePathRequest({ x: 7, y: 8 }, true), '<liveWirePath x="7" y="8" simplify="true" />'],
        [liveWirePathRequest({ x: 7, y: 8 }, false), '<liveWirePath x="7" y="8" simplify="false" />'],
    ];
    for (const [request, expected] of cases) {
        assert.equal(request, expected);
    }
});

describe('points replies', () => {
    const cases = [
        ['a quadrilateral', '<quad><point x="1" y="2"/><point x="3.5" y="2"/><point x="3.5" y="9"/><point x="1" y="9"/></quad>', 'quad',
            { points: [{ x: 1, y: 2 }, { x: 3.5, y: 2 }, { x: 3.5, y: 9 }, { x: 1, y: 9 }] }],
        ['a refusal with its text', '<quad error="no straight lines" />', 'quad', { error: 'no straight lines' }],
        ['an outline', '<outline><point x="1" y="2"/></outline>', 'outline', { points: [{ x: 1, y: 2 }] }],
        ['a path refused', '<path error="nothing prepared"/>', 'path', { error: 'nothing prepared' }],
        ['another reply', '<ACK/>', 'path', { error: '' }],
        ['no reply (no engine)', null, 'quad', { error: '' }],
        ['a broken number', '<path><point x="a" y="2"/></path>', 'path', { error: '' }],
    ];
    for (const [name, reply, element, expected] of cases) {
        test(name, () => assert.deepEqual(parsePointsReply(reply, element), expected));
    }
});

const square = (x, y, size) => [[x, y], [x + size, y], [x + size, y + size], [x, y + size]];
const json = (value) => JSON.stringify(value).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');

describe('suggestions', () => {
    const answer = {
        width: 800, height: 600,
        surfaces: [
            { kind: 'wall', outline: square(0, 0, 300), quad: square(50, 50, 100), score: 0.9 },
            { kind: 'floor', outline: square(0, 400, 200), quad: null, score: 0.8 },
            { kind: 'wall', outline: square(400, 0, 300), quad: [[0, 0], [1, 1], [2, 2], [3, 3]], score: 0.7 },
            { kind: 'ceiling', outline: square(0, 0, 50), quad: square(0, 0, 50), score: 0.6 },
            { kind: 'bookcase', outline: square(600, 400, 50), quad: null, score: 0.5 },
            { kind: 'wall', outline: [[0, 0], [1, 1]], quad: null, score: 0.5 },
        ],
        keepAreas: [{ outline: square(100, 100, 20) }, { outline: [[1, 1]] }],
    };

    test('read from the job\'s end, escaped text and all', () => {
        const read = parseSuggestion(`<suggestion>${json(answer)}</suggestion>`);
        assert.deepEqual(read.surfaces.map((s) => s && s.kind), ['wall', 'floor', 'wall', 'ceiling', 'other', null]);
        assert.deepEqual(read.surfaces[0].quad[1], { x: 150, y: 50 });
        assert.equal(read.surfaces[1].quad, null);
        assert.equal(read.keeps.length, 1);
        const cases = [
            ['<suggestion error="cannot read the photo" />', { error: 'cannot read the photo' }],
            ['<suggestion>{"surfaces": 3}</suggestion>', { error: '' }],
            ['<suggestion>not json</suggestion>', { error: '' }],
            [null, { error: '' }],
        ];
        for (const [reply, expected] of cases) {
            assert.deepEqual(parseSuggestion(reply), expected, String(reply));
        }
        const at = parseSuggestion(`<suggestion>${json({ width: 800, height: 600, surfaces: [null, answer.surfaces[1]], keepAreas: [] })}</suggestion>`);
        assert.deepEqual(at.surfaces.map((s) => s && s.kind), [null, 'floor']);
    });

    test('proposals are named in the user\'s language, walls numbered on', () => {
        const read = parseSuggestion(`<suggestion>${json(answer)}</suggestion>`);
        for (const [lang, names] of [
            ['en', ['Wall 3', 'Floor', 'Wall 4', 'Ceiling', '']],
            ['fr', ['Mur 3', 'Sol', 'Mur 4', 'Plafond', '']],
            ['de', ['Wand 3', 'Boden', 'Wand 4', 'Decke', '']],
        ]) {
            const { surfaces, keeps } = proposalsOf(read, editorStrings(lang), 3);
            assert.deepEqual(surfaces.map((s) => s.name), names, lang);
            assert.ok(surfaces.every((s) => s.proposed && !s.paint), lang);
            assert.equal(keeps.length, 1);
        }
        const { surfaces } = proposalsOf(read, editorStrings('en'));
        // The engine's usable quadrilateral is kept; a missing or broken one gives the default.
        assert.deepEqual(surfaces[0].quad, [{ x: 50, y: 50 }, { x: 150, y: 50 }, { x: 150, y: 150 }, { x: 50, y: 150 }]);
        assert.deepEqual(surfaces[1].quad, [{ x: 0, y: 400 }, { x: 200, y: 400 }, { x: 200, y: 600 }, { x: 0, y: 600 }]);
        assert.deepEqual(surfaces[2].quad[0], { x: 400, y: 0 });
        assert.equal(nextWallNumber({ surfaces }), 3);
    });
});

test('a surface\'s kind: as proposed, else as its name says in any language, else other', () => {
    const tables = Object.values(editorTables);
    const cases = [
        [{ kind: 'ceiling', name: 'Floor' }, 'ceiling'],
        [{ name: 'Floor' }, 'floor'],
        [{ name: ' plafond ' }, 'ceiling'],
        [{ name: 'Wand 3' }, 'wall'],
        [{ name: 'Mur 12' }, 'wall'],
        [{ name: 'Wall' }, 'wall'],
        [{ name: 'Wallpaper' }, 'other'],
        [{ name: 'Wall 2b' }, 'other'],
        [{ name: '' }, 'other'],
        [{ kind: 'sofa', name: 'Sol' }, 'floor'],
    ];
    for (const [surface, expected] of cases) {
        assert.equal(surfaceKind(surface, tables), expected, JSON.stringify(surface));
    }
});
