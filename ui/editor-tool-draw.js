// The outline tool: draws a closed outline point by point, as a surface or a
// keep-area. Points land on other outlines' vertices and edges and on the
// photo's border. With "Snap to edges" on (and Alt not held), the segment
// from the last point to the pointer follows the strongest edge between them
// (the engine's live-wire), kept steady under small pointer moves, and a
// placed point adds that path simplified to a few points. The steps run in
// the order of the events, each after the engine's answer to the one before.

import { distance2 } from './editor-geometry.js';
import { placedAt, stepQueue } from './editor-tools.js';
import { placedPoints, steadyWire } from './editor-wire.js';

/** Draws into `set` ("surfaces" or "keeps"). */
export function drawHandler(editor, set) {
    const store = editor.store;
    const scene = store.scene;
    const queue = stepQueue();
    // The live-wire: whether paths are prepared from the last point, the
    // point last asked for, and whether an answer is awaited.
    let prepared = false;
    let asking = false;
    let wanted = null;

    const following = (event) => scene.snapToEdges && !event?.altKey && prepared;
    const startDraft = () => {
        scene.draft = { set, points: [], wire: null };
        prepared = false;
    };

    async function prepareFrom(point) {
        prepared = false;
        if (scene.snapToEdges) {
            prepared = await editor.finder.liveWire(point);
        }
        // The pointer moved on while the paths were prepared.
        if (prepared && wanted) {
            ask();
        }
    }

    // The segment to `to`: the followed edge, simplified, or straight.
    async function segmentTo(to, event) {
        const points = scene.draft.points;
        if (points.length > 0 && following(event)) {
            const path = await editor.finder.liveWirePath(to, true);
            return placedPoints(path, to);
        }
        return [{ x: to.x, y: to.y }];
    }

    async function close(event) {
        const draft = scene.draft;
        if (!draft || draft.points.length < 3) {
            return false;
        }
        const tail = await segmentTo(draft.points[0], event);
        const points = [...draft.points, ...tail.slice(0, -1)];
        startDraft();
        store.addOutline(set, points);
        store.select({ set, index: store.work[set].length - 1 });
        return true;
    }

    // Asks for the path to the pointer; one question at a time, the newest pointer wins.
    async function ask() {
        if (asking) {
            return;
        }
        asking = true;
        while (wanted && prepared && scene.draft?.points.length) {
            const to = wanted;
            wanted = null;
            const path = await editor.finder.liveWirePath(to, false);
            if (scene.draft && path && !wanted) {
                scene.draft.wire = { path, asked: to };
                editor.redraw();
            }
        }
        asking = false;
    }

    return {
        enter() { startDraft(); },
        leave() { scene.draft = null; prepared = false; },
        pointerdown(event, at) {
            const tolerance = editor.tolerance();
            const target = placedAt(editor, at);
            const alt = { altKey: event.altKey };
            return queue(async () => {
                const points = scene.draft.points;
                if (points.length >= 3 && distance2(at, points[0]) <= tolerance * tolerance) {
                    await close(alt);
                    editor.redraw();
                    return;
                }
                // The second click of a double click lands on the point just added.
                if (points.length > 0 && distance2(at, points[points.length - 1]) <= (tolerance / 2) ** 2) {
                    return;
                }
                const added = await segmentTo(target, alt);
                scene.draft.points.push(...added);
                scene.draft.wire = null;
                editor.redraw();
                await prepareFrom(target);
            });
        },
        pointermove(event, at) {
            const draft = scene.draft;
            if (!draft || draft.points.length === 0 || !scene.snapToEdges || event.altKey) {
                if (draft) {
                    draft.wire = null;
                }
                return;
            }
            if (!prepared) {
                // Asked for once the paths from the last point are prepared.
                wanted = { x: at.x, y: at.y };
                return;
            }
            const step = steadyWire(draft.wire?.path, draft.wire?.asked, at, editor.tolerance() / 4);
            if (step.kind === 'trim') {
                draft.wire = { path: step.path, asked: draft.wire.asked };
            } else if (step.kind === 'ask') {
                wanted = { x: at.x, y: at.y };
                ask();
            }
        },
        dblclick(event) {
            queue(async () => {
                if (await close(event)) {
                    editor.redraw();
                }
            });
        },
        key(event) {
            if (event.key === 'Enter') {
                queue(() => close(event));
                return true;
            }
            if (event.key === 'Escape') {
                queue(() => {
                    if (scene.draft.points.length > 0) {
                        startDraft();
                        editor.redraw();
                    }
                });
                return true;
            }
            if (event.key === 'Backspace') {
                queue(async () => {
                    if (scene.draft.points.length > 0) {
                        scene.draft.points.pop();
                        scene.draft.wire = null;
                        const last = scene.draft.points[scene.draft.points.length - 1];
                        editor.redraw();
                        if (last) {
                            await prepareFrom(last);
                        }
                    }
                });
                return true;
            }
            return false;
        },
        /** Closes the outline in progress (the "Close outline" button). */
        closeOutline() {
            return queue(async () => {
                if (await close()) {
                    editor.redraw();
                }
            });
        },
    };
}
