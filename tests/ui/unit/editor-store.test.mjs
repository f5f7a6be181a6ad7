// The editor's store: proposals land as one undoable step and are selected
// for review; the finder's other edits undo one by one; screen state is no edit.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { newSurface } from '../../../ui/editor-model.js';
import { EditorStore } from '../../../ui/editor-store.js';

const square = (x, y, size) => [{ x, y }, { x: x + size, y }, { x: x + size, y: y + size }, { x, y: y + size }];
const picture = { path: '/r/current_project/p.jpg', width: 800, height: 600 };

function storeWithOneSurface() {
    const store = new EditorStore();
    store.reset({ picture, rotate: 0, surfaces: [], keeps: [] }, false);
    store.addOutline('surfaces', square(0, 0, 10));
    return store;
}

test('proposals land as one undoable step, the first proposed surface selected', () => {
    const store = storeWithOneSurface();
    const wall = { ...newSurface(square(100, 100, 50), 'Wall 1'), kind: 'wall', proposed: true };
    const floor = { ...newSurface(square(100, 400, 50), 'Floor'), kind: 'floor', proposed: true };
    const before = JSON.stringify(store.work);
    let heard = 0;
    store.subscribe(() => { heard += 1; });
    store.addProposals({ surfaces: [wall, floor], keeps: [{ points: square(120, 120, 5), proposed: true }] });
    assert.deepEqual(store.work.surfaces.map((s) => s.name), ['', 'Wall 1', 'Floor']);
    assert.equal(store.work.keeps.length, 1);
    assert.deepEqual(store.scene.selection, { set: 'surfaces', index: 1 });
    assert.ok(heard > 0);
    // The proposals are copies: changing the given objects changes nothing.
    wall.points[0].x = -5;
    assert.equal(store.work.surfaces[1].points[0].x, 100);
    store.undo();
    assert.equal(JSON.stringify(store.work), before);
    store.redo();
    assert.equal(store.work.surfaces.length, 3);
});

test('a box proposal selects its keep-area; nothing proposed changes nothing', () => {
    const store = storeWithOneSurface();
    const steps = store.undoStack.length;
    store.addProposals({ surfaces: [], keeps: [] });
    assert.equal(store.undoStack.length, steps);
    store.addProposals({ keeps: [{ points: square(1, 1, 3) }] }, 'keep area from box');
    assert.deepEqual(store.scene.selection, { set: 'keeps', index: 0 });
    assert.equal(store.undoStack.at(-1).label, 'keep area from box');
});

test('the finder\'s edits undo one at a time; selection and edge following are no edits', () => {
    const store = storeWithOneSurface();
    store.addProposals({ surfaces: [{ ...newSurface(square(50, 50, 20)), proposed: true }] });
    const states = [JSON.stringify(store.work)];
    const edits = [
        () => store.setQuad(1, square(52, 52, 10)),
        () => store.reshapeSurface(1, square(40, 40, 40), square(45, 45, 20)),
        () => store.keepProposal('surfaces', 1),
    ];
    for (const edit of edits) {
        edit();
        states.push(JSON.stringify(store.work));
    }
    assert.equal(store.work.surfaces[1].proposed, undefined);
    const steps = store.undoStack.length;
    store.select({ set: 'surfaces', index: 0 });
    store.setSnapToEdges(false);
    store.setFinding(true);
    assert.equal(store.undoStack.length, steps);
    assert.equal(store.selectedSurface(), 0);
    for (let i = states.length - 1; i > 0; --i) {
        assert.equal(JSON.stringify(store.work), states[i]);
        store.undo();
    }
    assert.equal(JSON.stringify(store.work), states[0]);
    store.select({ set: 'surfaces', index: 5 });
    assert.equal(store.selectedSurface(), -1);
});

test('a turn moves the outlines, quadrilaterals and colour points with the photo, as one edit', () => {
    // A 1600 x 1200 photo fills the raster; turned, it is 450 x 600 centred at x = 175.
    const store = new EditorStore();
    store.reset({ picture: { ...picture, width: 1600, height: 1200 }, rotate: 0, surfaces: [], keeps: [] }, false);
    store.addOutline('surfaces', square(0, 0, 400));
    store.setSurface(0, { colorX: 0, colorY: 0 });
    store.addOutline('keeps', [{ x: 800, y: 600 }, { x: 400, y: 300 }, { x: 800, y: 0 }]);
    const before = JSON.stringify(store.work);
    store.turn(1, 1600, 1200);
    const surface = store.work.surfaces[0];
    assert.equal(store.work.rotate, 90);
    // The photo's top-left corner goes to the top-right of the turned photo.
    assert.deepEqual(surface.points[0], { x: 625, y: 0 });
    assert.deepEqual(surface.quad[0], { x: 625, y: 0 });
    assert.deepEqual([surface.colorX, surface.colorY], [624, 0]);
    assert.deepEqual(store.work.keeps[0].points[0], { x: 175, y: 600 });
    store.turn(-1, 1600, 1200);
    assert.equal(store.work.rotate, 0);
    store.undo();
    store.undo();
    assert.equal(JSON.stringify(store.work), before);
});

test('a proposal takes its pieces as one edit: one surface a piece, in one group; a surface more goes', () => {
    const store = storeWithOneSurface();
    store.setSurface(0, { group: 3 });
    store.addProposals({ surfaces: [{ ...newSurface(square(50, 50, 20), 'Wall 1'), kind: 'wall', proposed: true }] });
    const before = JSON.stringify(store.work);
    const steps = store.undoStack.length;
    const extra = (piece) => ({ ...newSurface(piece.points, 'Wall 2'), kind: 'wall', proposed: true });
    const pieces = [{ points: square(40, 40, 40), quad: square(45, 45, 20) }, { points: square(200, 40, 30), quad: null }];
    const proposal = store.extendProposal([1], pieces, extra);
    assert.equal(store.undoStack.length, steps + 1);
    assert.deepEqual(store.work.surfaces.map((s) => [s.name, s.group]), [['', 3], ['Wall 1', 4], ['Wall 2', 4]]);
    assert.deepEqual(proposal, store.work.surfaces.slice(1));
    assert.deepEqual(store.work.surfaces[1].quad, square(45, 45, 20));
    assert.equal(store.work.surfaces[2].quad, null);
    assert.deepEqual(store.scene.selection, { set: 'surfaces', index: 1 });
    // Back to one piece: the second surface goes, the group stays.
    store.extendProposal([1, 2], [{ points: square(0, 0, 300), quad: square(0, 0, 100) }], extra);
    assert.deepEqual(store.work.surfaces.map((s) => [s.name, s.group]), [['', 3], ['Wall 1', 4]]);
    // No pieces: no edit.
    assert.deepEqual(store.extendProposal([1], [], extra), []);
    assert.equal(store.undoStack.length, steps + 2);
    store.undo();
    store.undo();
    assert.equal(JSON.stringify(store.work), before);
});
