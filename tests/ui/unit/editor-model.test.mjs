// The editor's work in hand: edits, undo and redo, and what counts as unsaved.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { EditorModel, emptyWork } from '../../../ui/editor-model.js';

const square = [{ x: 0, y: 0 }, { x: 10, y: 0 }, { x: 10, y: 10 }, { x: 0, y: 10 }];
const picture = { path: '/r/current_project/p.jpg', width: 800, height: 600 };

test('every edit undoes and redoes in order', () => {
    const model = new EditorModel();
    model.reset({ ...emptyWork(), picture }, false);
    const states = [JSON.stringify(model.work)];
    const edits = [
        () => model.addOutline('surfaces', square),
        () => model.addOutline('keeps', square),
        () => model.movePoint('surfaces', 0, 2, { x: 12.5, y: 11 }),
        () => model.insertPoint('surfaces', 0, 1, { x: 10, y: 5 }),
        () => model.removePoint('keeps', 0, 3),
        () => model.moveCorner(0, 1, { x: 11, y: -1 }),
        () => model.setSurface(0, { paint: true, group: 2, blur: 0.3, name: 'Wall' }),
        () => model.addOutline('surfaces', square),
        () => model.moveSurface(1, 0),
        () => model.setRotation(90),
        () => model.removeOutline('surfaces', 0),
    ];
    for (const edit of edits) {
        edit();
        states.push(JSON.stringify(model.work));
    }
    assert.equal(new Set(states).size, states.length, 'each edit changes the work');
    for (let i = states.length - 2; i >= 0; --i) {
        assert.ok(model.undo());
        assert.equal(JSON.stringify(model.work), states[i]);
    }
    assert.equal(model.undo(), false);
    for (let i = 1; i < states.length; ++i) {
        assert.ok(model.redo());
        assert.equal(JSON.stringify(model.work), states[i]);
    }
    assert.equal(model.redo(), false);
    model.undo();
    model.addOutline('keeps', square);
    assert.equal(model.canRedo(), false, 'a new edit drops what could be redone');
});

test('a new surface gets the default blur and quadrilateral', () => {
    const model = new EditorModel();
    model.addOutline('surfaces', square);
    const [surface] = model.work.surfaces;
    assert.deepEqual(
        [surface.blur, surface.group, surface.paint, surface.colorX, surface.colorY, surface.quad],
        [0.8, -1, false, -1, -1, square]);
});

test('unsaved work: edits since the last save, not the picture\'s later place', () => {
    const model = new EditorModel();
    assert.equal(model.isDirty(), false, 'nothing in hand');
    model.reset({ ...emptyWork(), picture }, false);
    assert.equal(model.isDirty(), true, 'a new photo is not kept yet');
    model.addOutline('surfaces', square);
    model.markSaved();
    assert.equal(model.isDirty(), false);
    model.work.picture.path = '/r/projects/p.jpg';
    model.movePoint('surfaces', 0, 0, { x: 1, y: 1 });
    assert.equal(model.isDirty(), true);
    model.undo();
    assert.equal(model.isDirty(), false, 'undone back to what was saved');
    assert.equal(model.work.picture.path, '/r/projects/p.jpg', 'undo keeps the picture where it is kept now');
    model.undo();
    assert.equal(model.isDirty(), true);
});
