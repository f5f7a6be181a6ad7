// The editor's documents: the create request, the project document and its
// reading back, the host's replies, names and the checks before a build.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import './xml-parser.mjs';

import {
    createRequest, isCopyrightAccepted, isSafePath, parseImage, parseProject, parseProjectList, parseRoomList,
    projectDocument, thumbRequest, workDoubts, workProblems,
} from '../../../ui/editor-documents.js';
import { newSurface } from '../../../ui/editor-model.js';

const square = (x, y, size) => [
    { x, y }, { x: x + size, y }, { x: x + size, y: y + size }, { x, y: y + size },
];

function sampleWork() {
    const wall = newSurface([...square(10.5, 20.25, 100), { x: 5, y: 70 }], 'Wall & "door"');
    wall.group = 3;
    wall.blur = 0.35;
    wall.colorX = 40;
    wall.colorY = 50;
    const floor = newSurface(square(200, 300, 80));
    floor.paint = true;
    floor.group = 3;
    const ceiling = newSurface(square(400, 10, 50));
    ceiling.paint = true;
    ceiling.quad = null;
    return {
        picture: { path: '/root/current_project/picture-Ab12.jpg', width: 1600, height: 1200 },
        rotate: 90,
        surfaces: [wall, floor, ceiling],
        keeps: [{ points: square(30, 30, 10) }],
    };
}

const parse = (text) => new DOMParser().parseFromString(text, 'text/xml').documentElement;
const children = (element, name) => Array.from(element.getElementsByTagName(name));

describe('createRequest', () => {
    test('carries the raster, thumbnail, rotation and the three curve sets', () => {
        const text = createRequest(sampleWork(), 'My room');
        const root = parse(text);
        assert.equal(root.nodeName, 'create-request');
        for (const [name, value] of Object.entries({
            name: 'My room', image: '/root/current_project/picture-Ab12.jpg', width: '800', height: '600',
            thumbWidth: '120', thumbHeight: '90', rotate: '90',
        })) {
            assert.equal(root.getAttribute(name), value, name);
        }
        const [inclusion] = children(root, 'inclusion-curves');
        const [exclusion] = children(root, 'exclusion-curves');
        const [mats] = children(root, 'mat-curves');
        const surfaces = children(inclusion, 'curve');
        assert.equal(surfaces.length, 3);
        assert.equal(children(exclusion, 'curve').length, 1);
        const wall = surfaces[0];
        assert.equal(wall.getAttribute('group'), '3');
        assert.equal(wall.getAttribute('blur'), '0.35');
        assert.equal(wall.getAttribute('color-x'), '40');
        assert.equal(wall.getAttribute('color-y'), '50');
        assert.equal(wall.hasAttribute('paint'), false);
        assert.equal(surfaces[1].getAttribute('paint'), 'true');
        assert.equal(surfaces[1].hasAttribute('color-x'), false, 'no colour sample, no attribute');
        const firstPoint = children(wall, 'point')[0];
        assert.deepEqual([firstPoint.getAttribute('x'), firstPoint.getAttribute('y')], ['10.5', '20.25']);
        // One mat curve per surface: a four-point quadrilateral for a textured
        // surface, an empty one for a paint-only surface.
        const quads = children(mats, 'curve').map((c) => children(c, 'point').length);
        assert.deepEqual(quads, [4, 0, 0]);
    });

    test('is read by the engines\' attribute reader: values hold no double quote', () => {
        const text = createRequest(sampleWork(), 'My room');
        assert.match(text, /label="Wall &amp; &quot;door&quot;"/);
        assert.ok(!/="[^"]*<[^"]*"/.test(text));
    });
});

describe('project document', () => {
    test('reopens exactly what was saved', () => {
        const work = sampleWork();
        const text = projectDocument(work, 'Flat');
        assert.equal(parse(text).getAttribute('name'), 'Flat');
        // "crea save" stores it with "image" naming the project's copy and without "name".
        const stored = text.replace(' name="Flat"', '')
            .replace('/root/current_project/picture-Ab12.jpg', '/root/projects/Flat.jpg');
        const back = parseProject(stored);
        assert.deepEqual(back, { ...work, picture: { ...work.picture, path: '/root/projects/Flat.jpg' } });
    });

    test('keeps the quadrilateral of a paint-only surface', () => {
        const text = projectDocument(sampleWork(), 'Flat');
        const quads = children(children(parse(text), 'mat-curves')[0], 'curve')
            .map((c) => children(c, 'point').length);
        assert.deepEqual(quads, [4, 4, 0]);
    });

    test('reads a document written by hand with defaults for what is missing', () => {
        const text = '<project image="/p.jpg"><curves><inclusion-curves>' +
            '<curve><point x="0" y="0" /><point x="10" y="0" /><point x="10" y="10" /><point x="0" y="10" /><pt x="1" y="1" /></curve>' +
            '</inclusion-curves><exclusion-curves /><mat-curves /></curves></project>';
        const work = parseProject(text);
        assert.equal(work.rotate, 0);
        assert.equal(work.surfaces.length, 1);
        const [surface] = work.surfaces;
        assert.equal(surface.points.length, 4);
        assert.deepEqual([surface.blur, surface.group, surface.colorX, surface.paint], [0.8, -1, -1, false]);
        assert.equal(surface.quad.length, 4, 'a textured surface without a quadrilateral gets the default');
    });

    test('refuses what is not a project', () => {
        for (const text of ['', 'not xml', '<project><curves /></project>', '<project image="/p.jpg" />']) {
            assert.equal(parseProject(text), null, text);
        }
    });
});

describe('replies', () => {
    test('lists', () => {
        assert.deepEqual(parseProjectList('<creaList open="" ><crea name="a" /><crea name="b c" /></creaList>'), ['a', 'b c']);
        assert.deepEqual(parseProjectList('<creaList open="x" ></creaList>'), []);
        assert.deepEqual(parseRoomList('<roomList custom="true"><room name="Kitchen" /></roomList>'), ['Kitchen']);
        // A name the engine wrote raw still comes out.
        assert.deepEqual(parseRoomList('<roomList custom="true"><room name="A & B" /></roomList>'), ['A & B']);
    });

    test('pictures, progress and the copyright flag', () => {
        assert.equal(parseImage('<image>/tmp/roomtint/picture-1.jpg</image>'), '/tmp/roomtint/picture-1.jpg');
        assert.equal(parseImage('refresh menu'), null);
        assert.equal(isCopyrightAccepted('<COPYRIGHT_ACCEPTED>1</COPYRIGHT_ACCEPTED>'), true);
        assert.equal(isCopyrightAccepted('<COPYRIGHT_ACCEPTED>0</COPYRIGHT_ACCEPTED>'), false);
        assert.equal(thumbRequest('/r/current_project/p.jpg', 270), '<thumb name="/r/current_project/p.jpg" rotate="270" />');
    });
});

describe('names and paths', () => {
    test('paths that cannot travel unescaped', () => {
        assert.equal(isSafePath('/home/a b/roomtint/current_project/p.jpg'), true);
        for (const path of ['', '/a&b/p.jpg', '/a"b/p.jpg', '/a<b/p.jpg']) {
            assert.equal(isSafePath(path), false, path);
        }
    });
});

describe('workProblems', () => {
    const problemsOf = (work) => workProblems(work).map((p) => `${p.kind}:${p.index}:${p.code}`);

    test('a good piece of work has none', () => {
        assert.deepEqual(problemsOf(sampleWork()), []);
    });

    test('each problem is reported next to what it concerns', () => {
        const work = sampleWork();
        work.surfaces[0].quad[2] = { ...work.surfaces[0].quad[1] };
        work.surfaces[1].paint = false;
        work.surfaces[1].quad = [{ x: 0, y: 0 }, { x: 10, y: 10 }, { x: 10, y: 0 }, { x: 0, y: 10 }];
        work.surfaces[2].paint = false;
        work.surfaces.push(newSurface([{ x: 1, y: 1 }, { x: 5, y: 5 }]));
        work.keeps.push({ points: [{ x: 0, y: 0 }] });
        assert.deepEqual(problemsOf(work), [
            'surface:0:quad-coincident',
            'surface:1:quad-concave',
            'surface:2:quad-missing',
            'surface:3:few-points',
            'surface:3:quad-missing',
            'keep:1:few-points',
        ]);
    });

    test('a room needs a surface and holds what the host builds: 64 surfaces, 64 keep areas, 4,096 points an outline', () => {
        assert.deepEqual(problemsOf({ ...sampleWork(), surfaces: [] }), ['work:-1:no-surface']);
        const surfaces = (n) => Array.from({ length: n }, () => newSurface(square(0, 0, 10)));
        const keeps = (n) => Array.from({ length: n }, () => ({ points: square(0, 0, 10) }));
        const outline = (n) => Array.from({ length: n }, (_, i) => ({ x: i % 2, y: i }));
        const cases = [
            [{ surfaces: surfaces(64), keeps: keeps(64) }, []],
            [{ surfaces: surfaces(65) }, ['work:-1:too-many-surfaces']],
            [{ keeps: keeps(65) }, ['work:-1:too-many-keeps']],
            [{ keeps: [{ points: outline(4096) }, { points: outline(4097) }] }, ['keep:1:too-many-points']],
        ];
        for (const [change, problems] of cases) {
            assert.deepEqual(problemsOf({ ...sampleWork(), ...change }), problems);
        }
    });
});

test('a quadrilateral that cannot be right is doubted, not refused; paint-only surfaces are not', () => {
    const floorOutline = [{ x: -1, y: 601 }, { x: -1, y: 480 }, { x: 300, y: 380 }, { x: 801, y: 450 }, { x: 801, y: 601 }];
    const work = {
        picture: { path: '/r/p.jpg', width: 1600, height: 1200 }, rotate: 0, keeps: [],
        surfaces: [newSurface(square(10, 10, 100)), newSurface(floorOutline), { ...newSurface(floorOutline), paint: true }],
    };
    assert.deepEqual(workDoubts(work), [{ index: 1, code: 'quad-skewed' }]);
    assert.deepEqual(workProblems(work), []);
});
