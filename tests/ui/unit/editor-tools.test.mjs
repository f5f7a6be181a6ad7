// The tools that ask the engine, driven without a browser: an editor made of
// the store, a played surface finder and the English texts.
import assert from 'node:assert/strict';
import { test } from 'node:test';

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

test('Select surface proposes one surface and grows only its own proposal', async () => {
    const asked = [];
    const floor = (left) => ({ kind: 'floor', points: square(left, 450, 100), quad: square(left, 450, 100) });
    const editor = editorWith({
        async suggestAt(points) {
            asked.push(points.map((p) => [p.x, p.y]));
            return points.map((p) => (p.y > 400 ? floor(p.x < 400 ? 100 : 500) : null));
        },
    });
    const { store } = editor;
    store.addOutline('surfaces', square(10, 10, 50));
    const drawn = JSON.stringify(store.work.surfaces[0]);
    const tool = selectSurfaceHandler(editor);
    tool.enter();
    await tool.pointerdown(click, { x: 150, y: 500 });
    assert.deepEqual(store.work.surfaces.map((s) => s.name), ['', 'Floor']);
    assert.equal(store.undoStack.at(-1).label, 'select surface');
    // Shift+click: both points asked; the proposal becomes the hull of both answers.
    await tool.pointerdown({ ...click, shiftKey: true }, { x: 550, y: 500 });
    assert.deepEqual(asked.at(-1), [[150, 500], [550, 500]]);
    assert.equal(store.work.surfaces.length, 2);
    assert.deepEqual(store.work.surfaces[1].points,
        [{ x: 100, y: 450 }, { x: 600, y: 450 }, { x: 600, y: 550 }, { x: 100, y: 550 }]);
    // Nothing there: said, nothing added.
    await tool.pointerdown(click, { x: 300, y: 100 });
    assert.deepEqual(editor.said, ['No surface found at that point.']);
    // Once the user keeps the proposal it is theirs: Shift+click proposes anew.
    store.keepProposal('surfaces', 1);
    await tool.pointerdown({ ...click, shiftKey: true }, { x: 560, y: 500 });
    assert.equal(store.work.surfaces.length, 3);
    assert.equal(JSON.stringify(store.work.surfaces[0]), drawn, 'what the user drew is untouched');
    assert.deepEqual(store.work.surfaces[1].points,
        [{ x: 100, y: 450 }, { x: 600, y: 450 }, { x: 600, y: 550 }, { x: 100, y: 550 }]);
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
