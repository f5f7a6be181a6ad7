// The "Keep area from box" tool: the user drags a box round a piece of
// furniture; the engine proposes the outline of what stands in it as a
// keep-area, which the user edits like a drawn one.

import { stepQueue } from './editor-tools.js';

// A box smaller than this (raster pixels, either side) is a slip, not a box.
const kSmallestBox = 4;

/** The box {x, y, w, h} spanned by two corners. */
export function boxBetween(a, b) {
    return { x: Math.min(a.x, b.x), y: Math.min(a.y, b.y), w: Math.abs(b.x - a.x), h: Math.abs(b.y - a.y) };
}

export function keepBoxHandler(editor) {
    const store = editor.store;
    const scene = store.scene;
    const queue = stepQueue();
    let from = null;
    return {
        enter() { scene.box = null; },
        leave() { scene.box = null; from = null; },
        pointerdown(event, at) {
            from = { x: at.x, y: at.y };
            scene.box = boxBetween(from, from);
        },
        pointermove(event, at) {
            if (from) {
                scene.box = boxBetween(from, at);
                editor.redraw();
            }
        },
        pointerup(event, at) {
            if (!from) {
                return;
            }
            const box = boxBetween(from, at);
            from = null;
            if (box.w < kSmallestBox || box.h < kSmallestBox) {
                scene.box = null;
                editor.redraw();
                return;
            }
            return queue(async () => {
                const outline = await editor.finder.keepFromBox(box);
                scene.box = null;
                if (outline) {
                    store.addProposals({ keeps: [{ points: outline, proposed: true }] }, 'keep area from box');
                } else {
                    editor.redraw();
                }
            });
        },
        dblclick() {},
        key(event) {
            if (event.key === 'Escape' && (from || scene.box)) {
                from = null;
                scene.box = null;
                editor.redraw();
                return true;
            }
            return false;
        },
    };
}
