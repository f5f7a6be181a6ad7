// The perspective tool: drags the corners of the surfaces' perspective
// quadrilaterals; a click inside a surface selects it.

import { containsPoint, distance2, nearestPoint } from './editor-geometry.js';

export function perspectiveHandler(editor) {
    const store = editor.store;
    const scene = store.scene;
    let dragging = null;
    return {
        enter() {},
        leave() { scene.drag = null; dragging = null; },
        pointerdown(event, at) {
            const surfaces = store.work.surfaces;
            const tolerance = editor.tolerance() * 1.5;
            const selected = store.selectedSurface();
            const order = [selected, ...surfaces.map((_, i) => surfaces.length - 1 - i)].filter((i) => i >= 0);
            for (const index of order) {
                const quad = surfaces[index].quad;
                if (!quad || surfaces[index].paint) {
                    continue;
                }
                const corner = nearestPoint(quad, at, tolerance);
                if (corner >= 0) {
                    store.select({ set: 'surfaces', index });
                    dragging = { index, corner, from: at };
                    scene.drag = { index, corner, at: quad[corner] };
                    return;
                }
            }
            for (const index of order) {
                if (containsPoint(surfaces[index].points, at)) {
                    store.select({ set: 'surfaces', index });
                    return;
                }
            }
        },
        pointermove(event, at) {
            if (dragging) {
                scene.drag = { index: dragging.index, corner: dragging.corner, at: { x: at.x, y: at.y } };
                editor.redraw();
            }
        },
        pointerup(event, at) {
            if (dragging) {
                const { index, corner, from } = dragging;
                dragging = null;
                scene.drag = null;
                if (distance2(from, at) > 0) {
                    store.moveCorner(index, corner, at);
                } else {
                    editor.redraw();
                }
            }
        },
        dblclick() {},
        key() { return false; },
    };
}
