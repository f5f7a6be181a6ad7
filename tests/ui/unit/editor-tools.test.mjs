// The tools that ask the engine, driven without a browser: an editor made of
// the store, a played surface finder and the English texts.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { EditorStore } from '../../../ui/editor-store.js';
import { editorStrings } from '../../../ui/editor-strings.js';
import { drawHandler } from '../../../ui/editor-tool-draw.js';
import { keepBoxHandler } from '../../../ui/editor-tool-keep-box.js';
import { selectSurfaceHandler } from '../../../ui/editor-tool-select-surface.js';

const square = (x, y, size) => [{ x, y }, { x: x + size, y }, { x: x + size, y: y + size }, { x, y: y + size }];
const click = { altKey: false, shiftKey: false };

// An editor on an 800 x 600 photo; `finder` plays the engine, `asked` hears its questions.
function editorWith(finder) {
    const store = new EditorStore();
    store.reset({ picture: { path: '/r/p.jpg', width: 800, height: 600 }, rotate: 0, surfaces: [], keeps: [] }, false);
    store.scene.place = { x: 0, y: 0, w: 800, h: 600 };
    const said = [];
    return {
        store, finder, said, t: editorStrings('en'),
        redraw() {}, tolerance: () => 6, say: (text) => said.push(text), warn: (text) => said.push(text),
    };
}

const rect = (x0, y0, x1, y1) => [{ x: x0, y: y0 }, { x: x1, y: y0 }, { x: x1, y: y1 }, { x: x0, y: y1 }];

// A played finder: `faces` ({kind, points}) answer the points they hold; the
// quadrilateral it fits is the outline's bounding box (none for "other").
function playedFinder(faces, asked) {
    const holding = (p) => faces.find((f) => {
        const xs = f.points.map((q) => q.x);
        const ys = f.points.map((q) => q.y);
        return p.x >= Math.min(...xs) && p.x <= Math.max(...xs) && p.y >= Math.min(...ys) && p.y <= Math.max(...ys);
    });
    return {
        async suggestAt(points) {
            asked.push(['suggest', ...points.map((p) => [p.x, p.y])]);
            return points.map((p) => {
                const face = holding(p);
                return face ? { kind: face.kind, points: face.points, quad: rect(0, 0, 1, 1) } : null;
            });
        },
        async quadFor(kind, points) {
            asked.push(['fit', kind, points.length]);
            if (kind === 'other') {
                return null;
            }
            const xs = points.map((q) => q.x);
            const ys = points.map((q) => q.y);
            return rect(Math.min(...xs), Math.min(...ys), Math.max(...xs), Math.max(...ys));
        },
    };
}

describe('Select surface: Shift+click extends the proposal by the region under the point', () => {
    const floor = (points) => ({ kind: 'floor', points });
    const cases = [
        {
            name: 'an L-shaped union, its quadrilateral fitted on the union',
            faces: [floor(rect(100, 400, 500, 500)), floor(rect(100, 500, 200, 590))],
            clicks: [[450, 450], [150, 550]],
            outlines: [[[100, 400], [500, 400], [500, 500], [200, 500], [200, 590], [100, 590]]],
            quads: [rect(100, 400, 500, 590)],
        },
        {
            name: 'two disjoint pieces: one surface each, in one group, the gap left out',
            faces: [floor(rect(100, 450, 200, 550)), floor(rect(500, 450, 600, 550))],
            clicks: [[150, 500], [550, 500]],
            outlines: [[[100, 450], [200, 450], [200, 550], [100, 550]], [[500, 450], [600, 450], [600, 550], [500, 550]]],
            quads: [rect(100, 450, 200, 550), rect(500, 450, 600, 550)],
            names: ['', 'Floor', 'Floor'],
        },
        {
            name: 'one inside the other: the larger stands',
            faces: [floor(rect(300, 480, 320, 500)), floor(rect(100, 400, 700, 590))],
            clicks: [[310, 490], [600, 550]],
            outlines: [[[100, 400], [700, 400], [700, 590], [100, 590]]],
            quads: [rect(100, 400, 700, 590)],
        },
        {
            name: 'no fitted quadrilateral: the proposal keeps its own',
            faces: [{ kind: 'other', points: rect(100, 100, 200, 200) }, { kind: 'other', points: rect(200, 100, 300, 200) }],
            clicks: [[150, 150], [250, 150]],
            outlines: [[[100, 100], [300, 100], [300, 200], [100, 200]]],
            quads: [rect(0, 0, 1, 1)],
        },
    ];
    for (const c of cases) {
        test(c.name, async () => {
            const asked = [];
            const editor = editorWith(playedFinder(c.faces, asked));
            const { store } = editor;
            store.addOutline('surfaces', square(10, 10, 50));
            const drawn = JSON.stringify(store.work.surfaces[0]);
            const tool = selectSurfaceHandler(editor);
            tool.enter();
            await tool.pointerdown(click, { x: c.clicks[0][0], y: c.clicks[0][1] });
            assert.equal(store.undoStack.at(-1).label, 'select surface');
            const proposed = JSON.stringify(store.work);
            await tool.pointerdown({ ...click, shiftKey: true }, { x: c.clicks[1][0], y: c.clicks[1][1] });
            // Only the new point is asked about; the proposal is unioned with its answer.
            assert.deepEqual(asked.filter((q) => q[0] === 'suggest').at(-1), ['suggest', c.clicks[1]]);
            const ours = store.work.surfaces.slice(1);
            assert.deepEqual(ours.map((s) => s.points.map((p) => [p.x, p.y])), c.outlines);
            assert.deepEqual(ours.map((s) => s.quad), c.quads);
            assert.ok(ours.every((s) => s.proposed));
            if (c.names) {
                assert.deepEqual(store.work.surfaces.map((s) => s.name), c.names);
                assert.equal(new Set(ours.map((s) => s.group)).size, 1);
                assert.notEqual(ours[0].group, -1);
            }
            assert.deepEqual(store.scene.selection, { set: 'surfaces', index: 1 });
            assert.equal(JSON.stringify(store.work.surfaces[0]), drawn, 'what the user drew is untouched');
            // One step: one undo gives the first proposal back.
            assert.equal(store.undoStack.at(-1).label, 'extend surface');
            store.undo();
            assert.equal(JSON.stringify(store.work), proposed);
            // The undone proposal is still the tool's: Shift+click extends it again, and redo after undo.
            await tool.pointerdown({ ...click, shiftKey: true }, { x: c.clicks[1][0], y: c.clicks[1][1] });
            assert.deepEqual(store.work.surfaces.slice(1).map((s) => s.points.map((p) => [p.x, p.y])), c.outlines);
            store.undo();
            store.redo();
            assert.deepEqual(store.work.surfaces.slice(1).map((s) => s.points.map((p) => [p.x, p.y])), c.outlines);
        });
    }

    test('a kept proposal, another kind or nothing there proposes anew; further clicks keep extending', async () => {
        const asked = [];
        const editor = editorWith(playedFinder([
            floor(rect(100, 450, 200, 550)), floor(rect(500, 450, 600, 550)), floor(rect(200, 500, 500, 550)),
            { kind: 'wall', points: rect(100, 100, 700, 400) },
        ], asked));
        const { store } = editor;
        const tool = selectSurfaceHandler(editor);
        tool.enter();
        const shift = { ...click, shiftKey: true };
        await tool.pointerdown(click, { x: 150, y: 500 });
        await tool.pointerdown(shift, { x: 550, y: 500 });
        assert.equal(store.work.surfaces.length, 2);
        // A third click bridges the two pieces: one surface again, the other piece gone.
        await tool.pointerdown(shift, { x: 300, y: 520 });
        assert.equal(store.work.surfaces.length, 1);
        assert.deepEqual(store.work.surfaces[0].points.map((p) => [p.x, p.y]),
            [[100, 450], [200, 450], [200, 500], [500, 500], [500, 450], [600, 450], [600, 550], [100, 550]]);
        // Another kind under the point: a proposal of its own.
        await tool.pointerdown(shift, { x: 300, y: 200 });
        assert.deepEqual(store.work.surfaces.map((s) => s.name), ['Floor', 'Wall 1']);
        await tool.pointerdown(click, { x: 750, y: 50 });
        assert.deepEqual(editor.said, ['Floor extended.', 'Floor extended.', 'No surface found at that point.']);
        // Once the user keeps the proposal it is theirs: Shift+click proposes anew.
        store.keepProposal('surfaces', 1);
        await tool.pointerdown(shift, { x: 310, y: 210 });
        assert.equal(store.work.surfaces.length, 3);
        assert.deepEqual(store.work.surfaces[1].points, store.work.surfaces[2].points);
        // Undone, the new proposal goes; the kept one is the user's, so a Shift+click proposes anew.
        store.undo();
        await tool.pointerdown(shift, { x: 320, y: 220 });
        assert.deepEqual(store.work.surfaces.map((s) => s.name), ['Floor', 'Wall 1', 'Wall 2']);
    });
});

test('drawing follows edges where asked, straight with Alt, and lands points on the border', async () => {
    const asked = [];
    const editor = editorWith({
        async liveWire(from) { asked.push(['prepare', from.x, from.y]); return true; },
        async liveWirePath(to, simplify) {
            asked.push(['path', to.x, to.y, simplify]);
            const from = asked.filter((q) => q[0] === 'prepare').at(-1);
            return [{ x: from[1], y: from[2] }, { x: (from[1] + to.x) / 2, y: (from[2] + to.y) / 2 + 10 }, { x: to.x, y: to.y }];
        },
    });
    const { store } = editor;
    const tool = drawHandler(editor, 'surfaces');
    tool.enter();
    await tool.pointerdown(click, { x: 2, y: 100 });
    await tool.pointerdown(click, { x: 200, y: 100 });
    await tool.pointerdown({ ...click, altKey: true }, { x: 200, y: 300 });
    // Edge following off for good: straight, and nothing asked.
    store.setSnapToEdges(false);
    const before = asked.length;
    await tool.pointerdown(click, { x: 100, y: 599 });
    assert.equal(asked.length, before);
    await tool.closeOutline();
    assert.deepEqual(store.work.surfaces[0].points,
        [{ x: -1, y: 100 }, { x: 99.5, y: 110 }, { x: 200, y: 100 }, { x: 200, y: 300 }, { x: 100, y: 601 }]);
    assert.deepEqual(asked.filter((q) => q[0] === 'path'), [['path', 200, 100, true]]);
});

test('a box proposes a keep-area; a slip of the mouse proposes nothing', async () => {
    const boxes = [];
    const editor = editorWith({
        async keepFromBox(box) { boxes.push(box); return square(box.x + 5, box.y + 5, 20); },
    });
    const tool = keepBoxHandler(editor);
    tool.enter();
    tool.pointerdown(click, { x: 100, y: 100 });
    tool.pointermove(click, { x: 60, y: 150 });
    await tool.pointerup(click, { x: 40, y: 180 });
    assert.deepEqual(boxes, [{ x: 40, y: 100, w: 60, h: 80 }]);
    assert.deepEqual(editor.store.scene.selection, { set: 'keeps', index: 0 });
    assert.equal(editor.store.work.keeps[0].proposed, true);
    tool.pointerdown(click, { x: 100, y: 100 });
    await tool.pointerup(click, { x: 102, y: 130 });
    assert.equal(boxes.length, 1);
    assert.equal(editor.store.scene.box, null);
});
