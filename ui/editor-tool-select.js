// The select tool: selects outlines and points, drags points (they land on
// other outlines' vertices and edges and on the photo's border), inserts
// points on edges and deletes points and outlines.

import { distance2 } from './editor-geometry.js';
import { hit, insertOnEdge, placedAt } from './editor-tools.js';

export function selectHandler(editor) {
    const store = editor.store;
    const scene = store.scene;
    let dragging = null;
    return {
        enter() {},
        leave() { scene.drag = null; dragging = null; },
        pointerdown(event, at) {
            const found = hit(editor, at);
            if (!found) {
                store.select(null);
                return;
            }
            if (found.edge !== undefined && event.altKey) {
                insertOnEdge(editor, found, at);
                return;
            }
            store.select({ set: found.set, index: found.index, point: found.point });
            if (found.point !== undefined) {
                dragging = { set: found.set, index: found.index, point: found.point, from: at };
                scene.drag = { ...dragging, at: store.work[found.set][found.index].points[found.point] };
            }
        },
        pointermove(event, at) {
            if (dragging) {
                scene.drag = { ...dragging, at: placedAt(editor, at, dragging) };
                editor.redraw();
            }
        },
        pointerup(event, at) {
            if (dragging) {
                const { set, index, point, from } = dragging;
                dragging = null;
                scene.drag = null;
                if (distance2(from, at) > 0) {
                    store.movePoint(set, index, point, placedAt(editor, at, { set, index }));
                } else {
                    editor.redraw();
                }
            }
        },
        dblclick(event, at) {
            const found = hit(editor, at);
            if (found && found.edge !== undefined) {
                insertOnEdge(editor, found, at);
            }
        },
        key(event) {
            const selection = scene.selection;
            if ((event.key === 'Delete' || event.key === 'Backspace') && selection?.point !== undefined) {
                store.removePoint(selection.set, selection.index, selection.point);
                store.select({ set: selection.set, index: selection.index });
                return true;
            }
            if (event.key === 'Delete' && selection?.set) {
                store.removeOutline(selection.set, selection.index);
                store.select(null);
                return true;
            }
            if (event.key === 'Escape' && selection) {
                store.select(null);
                return true;
            }
            return false;
        },
    };
}
