// The editor's interactions, one small handler per tool: drawing an outline
// (surfaces and keep-areas), editing points, dragging the corners of a
// perspective quadrilateral, and picking a colour sample. The editor enters
// one handler at a time and hands it the pointer events in raster pixels;
// panning and zooming are handled before them. `editor` gives the model, the
// scene being drawn, redraw(), tolerance() (raster pixels for a few screen
// pixels), select(selection) and finishPick().

import { containsPoint, distance2, nearestEdge, nearestPoint, closestOnSegment } from './editor-geometry.js';

// A click near a point of another outline takes that point exactly, so that
// neighbouring surfaces share their corners (the room builder lines up the
// textures of surfaces whose edges meet).
function snapped(editor, at, tolerance) {
    const work = editor.model.work;
    let best = null;
    let bestDistance = tolerance * tolerance;
    for (const outline of [...work.surfaces, ...work.keeps]) {
        for (const p of outline.points) {
            const d = distance2(at, p);
            if (d <= bestDistance) {
                best = p;
                bestDistance = d;
            }
        }
    }
    return best ? { x: best.x, y: best.y } : { x: at.x, y: at.y };
}

/** Draws a closed outline point by point into `set` ("surfaces" or "keeps"); clicks snap to other outlines' points. */
export function drawHandler(editor, set) {
    const scene = editor.scene;
    const close = () => {
        const draft = scene.draft;
        if (!draft || draft.points.length < 3) {
            return false;
        }
        scene.draft = null;
        editor.model.addOutline(set, draft.points);
        editor.select({ set, index: editor.model.work[set].length - 1 });
        return true;
    };
    return {
        enter() { scene.draft = { set, points: [] }; },
        leave() { scene.draft = null; },
        pointerdown(event, at) {
            const points = scene.draft.points;
            const tolerance = editor.tolerance();
            if (points.length >= 3 && distance2(at, points[0]) <= tolerance * tolerance) {
                close();
                scene.draft = { set, points: [] };
                return;
            }
            // The second click of a double click lands on the point just added.
            if (points.length > 0 && distance2(at, points[points.length - 1]) <= (tolerance / 2) ** 2) {
                return;
            }
            points.push(snapped(editor, at, tolerance));
            editor.redraw();
        },
        dblclick() {
            if (close()) {
                scene.draft = { set, points: [] };
            }
        },
        key(event) {
            if (event.key === 'Enter' && close()) {
                scene.draft = { set, points: [] };
                return true;
            }
            if (event.key === 'Escape' && scene.draft.points.length > 0) {
                scene.draft = { set, points: [] };
                editor.redraw();
                return true;
            }
            if (event.key === 'Backspace' && scene.draft.points.length > 0) {
                scene.draft.points.pop();
                editor.redraw();
                return true;
            }
            return false;
        },
        /** Closes the outline in progress (the "Close outline" button). */
        closeOutline() {
            if (close()) {
                scene.draft = { set, points: [] };
            }
        },
    };
}

// The outline (surfaces first, later ones above) whose point, edge or inside is under `at`.
function hit(editor, at) {
    const work = editor.model.work;
    const tolerance = editor.tolerance();
    const order = [];
    for (const set of ['keeps', 'surfaces']) {
        for (let index = work[set].length - 1; index >= 0; --index) {
            order.push({ set, index });
        }
    }
    const selected = editor.scene.selection;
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

function insertOnEdge(editor, found, at) {
    const points = editor.model.work[found.set][found.index].points;
    const q = closestOnSegment(at, points[found.edge], points[(found.edge + 1) % points.length]);
    editor.model.insertPoint(found.set, found.index, found.edge, q);
    editor.select({ set: found.set, index: found.index, point: found.edge + 1 });
}

/** Selects outlines and points, drags points, inserts points on edges, deletes points. */
export function selectHandler(editor) {
    const scene = editor.scene;
    let dragging = null;
    return {
        enter() {},
        leave() { scene.drag = null; dragging = null; },
        pointerdown(event, at) {
            const found = hit(editor, at);
            if (!found) {
                editor.select(null);
                return;
            }
            if (found.edge !== undefined && event.altKey) {
                insertOnEdge(editor, found, at);
                return;
            }
            editor.select({ set: found.set, index: found.index, point: found.point });
            if (found.point !== undefined) {
                dragging = { set: found.set, index: found.index, point: found.point, from: at };
                scene.drag = { ...dragging, at: editor.model.work[found.set][found.index].points[found.point] };
            }
        },
        pointermove(event, at) {
            if (dragging) {
                scene.drag = { ...dragging, at: { x: at.x, y: at.y } };
                editor.redraw();
            }
        },
        pointerup(event, at) {
            if (dragging) {
                const { set, index, point, from } = dragging;
                dragging = null;
                scene.drag = null;
                if (distance2(from, at) > 0) {
                    editor.model.movePoint(set, index, point, at);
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
                editor.model.removePoint(selection.set, selection.index, selection.point);
                editor.select({ set: selection.set, index: selection.index });
                return true;
            }
            if (event.key === 'Delete' && selection?.set) {
                editor.model.removeOutline(selection.set, selection.index);
                editor.select(null);
                return true;
            }
            if (event.key === 'Escape' && selection) {
                editor.select(null);
                return true;
            }
            return false;
        },
    };
}

/** Drags the corners of the surfaces' perspective quadrilaterals; a click inside a surface selects it. */
export function perspectiveHandler(editor) {
    const scene = editor.scene;
    let dragging = null;
    return {
        enter() {},
        leave() { scene.drag = null; dragging = null; },
        pointerdown(event, at) {
            const surfaces = editor.model.work.surfaces;
            const tolerance = editor.tolerance() * 1.5;
            const selected = scene.selection?.set === 'surfaces' ? scene.selection.index : -1;
            const order = [selected, ...surfaces.map((_, i) => surfaces.length - 1 - i)].filter((i) => i >= 0);
            for (const index of order) {
                const quad = surfaces[index].quad;
                if (!quad || surfaces[index].paint) {
                    continue;
                }
                const corner = nearestPoint(quad, at, tolerance);
                if (corner >= 0) {
                    editor.select({ set: 'surfaces', index });
                    dragging = { index, corner, from: at };
                    scene.drag = { index, corner, at: quad[corner] };
                    return;
                }
            }
            for (const index of order) {
                if (containsPoint(surfaces[index].points, at)) {
                    editor.select({ set: 'surfaces', index });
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
                    editor.model.moveCorner(index, corner, at);
                } else {
                    editor.redraw();
                }
            }
        },
        dblclick() {},
        key() { return false; },
    };
}

/** Takes the next click on the photo as the selected surface's colour sample point. */
export function pickHandler(editor) {
    return {
        enter() {},
        leave() {},
        pointerdown(event, at) {
            const selection = editor.scene.selection;
            const x = Math.floor(at.x);
            const y = Math.floor(at.y);
            if (selection?.set === 'surfaces' && x >= 0 && y >= 0 && x < 800 && y < 600) {
                editor.model.setSurface(selection.index, { colorX: x, colorY: y }, 'pick colour');
            }
            editor.finishPick();
        },
        dblclick() {},
        key(event) {
            if (event.key === 'Escape') {
                editor.finishPick();
                return true;
            }
            return false;
        },
    };
}
