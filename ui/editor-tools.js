// What the editor's tools share. Each tool is a module of its own
// (editor-tool-*.js) that makes a handler: enter() and leave() when the tool
// is chosen and left, then pointerdown/pointermove/pointerup/dblclick(event,
// at) with `at` in raster pixels (panning and zooming are handled before
// them), key(event) answering whether it used the key; a step that waits for
// the engine answers the promise of its end. A handler reads the
// store and asks it for changes. `editor` gives:
// - store: the screen's store (the work, its edits, the scene);
// - redraw(), tolerance() (raster pixels for a few screen pixels);
// - finder: the surface finder's commands (editor-surface-finder.js);
// - t, say(text), warn(text), finishPick().

import { closestOnSegment, containsPoint, nearestEdge, nearestPoint } from './editor-geometry.js';
import { otherOutlines, snapPoint } from './editor-snap.js';

/** Where a point placed at `at` lands (other outlines' vertices and edges, the photo's border); `except` is the outline being edited. */
export function placedAt(editor, at, except = null) {
    const store = editor.store;
    const snapped = snapPoint(at, {
        outlines: otherOutlines(store.work, except), tolerance: editor.tolerance(), place: store.scene.place,
    });
    return { x: snapped.x, y: snapped.y };
}

/** The outline (the selected one first, then later ones above) whose point, edge or inside is under `at`. */
export function hit(editor, at) {
    const work = editor.store.work;
    const tolerance = editor.tolerance();
    const order = [];
    for (const set of ['keeps', 'surfaces']) {
        for (let index = work[set].length - 1; index >= 0; --index) {
            order.push({ set, index });
        }
    }
    const selected = editor.store.scene.selection;
    if (selected && selected.set) {
        order.unshift({ set: selected.set, index: selected.index });
    }
    for (const { set, index } of order) {
        const point = nearestPoint(work[set][index]?.points ?? [], at, tolerance);
        if (point >= 0) {
            return { set, index, point };
        }
    }
    for (const { set, index } of order) {
        const edge = nearestEdge(work[set][index]?.points ?? [], at, tolerance);
        if (edge >= 0) {
            return { set, index, edge };
        }
    }
    for (const { set, index } of order) {
        if (containsPoint(work[set][index]?.points ?? [], at)) {
            return { set, index };
        }
    }
    return null;
}

/** Inserts a point on the edge `found` names, where `at` projects on it, and selects it. */
export function insertOnEdge(editor, found, at) {
    const store = editor.store;
    const points = store.work[found.set][found.index].points;
    const q = closestOnSegment(at, points[found.edge], points[(found.edge + 1) % points.length]);
    store.insertPoint(found.set, found.index, found.edge, q);
    store.select({ set: found.set, index: found.index, point: found.edge + 1 });
}

/** Runs the steps of a tool one after the other, in the order of the events that asked for them. */
export function stepQueue() {
    let last = Promise.resolve();
    return (step) => {
        last = last.then(step).catch((error) => console.error(error));
        return last;
    };
}
