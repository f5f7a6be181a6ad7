// The "Select surface" tool: a click proposes the one surface under it
// (outline and quadrilateral, from the engine); Shift+click on another point
// of a surface of the same kind extends that proposal by the region under
// the new point: the union of the two, the quadrilateral fitted again on
// it, as one undo step. A union in separate pieces becomes one surface per
// piece, in one group. A proposal only ever adds surfaces or reshapes the
// ones this tool proposed, never what the user drew.

import { defaultQuad, quadProblem } from './editor-geometry.js';
import { nextWallNumber, proposedSurface } from './editor-engine.js';
import { unionOfPolygons } from './editor-polygon.js';
import { stepQueue } from './editor-tools.js';

const usable = (quad) => quad && quadProblem(quad) === null;

export function selectSurfaceHandler(editor) {
    const store = editor.store;
    const queue = stepQueue();
    // The proposals this tool made, latest last: their surfaces (objects of
    // the work), kind, and indices and text when made, which find them again
    // after an undo or a redo (those give the work as copies).
    let made = [];

    // The latest proposal still in the work ({indices, kind}), or null when there is none or the user kept it.
    const ours = () => {
        for (let k = made.length - 1; k >= 0; --k) {
            const entry = made[k];
            let indices = entry.surfaces.map((surface) => store.work.surfaces.indexOf(surface));
            if (indices.some((index) => index < 0)) {
                indices = JSON.stringify(entry.indices.map((index) => store.work.surfaces[index])) === entry.text
                    ? entry.indices : null;
            }
            if (indices) {
                return indices.every((index) => store.work.surfaces[index].proposed)
                    ? { indices, kind: entry.kind } : null;
            }
        }
        return null;
    };

    const remember = (surfaces, kind) => {
        const indices = surfaces.map((surface) => store.work.surfaces.indexOf(surface));
        made = [...made.slice(-49), { surfaces, kind, indices, text: JSON.stringify(surfaces) }];
    };

    async function propose(found) {
        const surface = proposedSurface(found, editor.t, nextWallNumber(store.work));
        store.addProposals({ surfaces: [surface] }, 'select surface');
        remember([store.work.surfaces.at(-1)], found.kind);
    }

    async function extend(indices, found) {
        const outlines = indices.map((index) => store.work.surfaces[index].points);
        const before = JSON.stringify(outlines);
        const shapes = unionOfPolygons([...outlines, found.points]);
        if (shapes.length === 0) {
            return;
        }
        const first = store.work.surfaces[indices[0]];
        const fallback = usable(first.quad) ? first.quad : usable(found.quad) ? found.quad : null;
        const pieces = [];
        for (const points of shapes) {
            const quad = await editor.finder.quadFor(found.kind, points);
            pieces.push({ points, quad: quad ?? fallback ?? defaultQuad(points) });
        }
        // The user may have changed the proposal while the engine worked: theirs stands.
        const now = ours();
        if (!now || JSON.stringify(now.indices.map((index) => store.work.surfaces[index].points)) !== before) {
            return;
        }
        const surfaces = store.extendProposal(now.indices, pieces, (piece) => proposedSurface(
            { kind: found.kind, points: piece.points, quad: piece.quad }, editor.t, nextWallNumber(store.work)));
        remember(surfaces, found.kind);
        editor.say(editor.t.surfaceExtended(surfaces[0].name || editor.t.surfaceNumber(store.work.surfaces.indexOf(surfaces[0]) + 1)));
    }

    return {
        enter() { made = []; },
        leave() { made = []; },
        pointerdown(event, at) {
            const point = { x: at.x, y: at.y };
            const shift = event.shiftKey;
            return queue(async () => {
                const found = await editor.finder.suggestAt([point]);
                if (!found) {
                    return;
                }
                if (!found[0]) {
                    editor.say(editor.t.noSurfaceHere);
                    return;
                }
                const proposal = shift ? ours() : null;
                if (proposal && found[0].kind === proposal.kind) {
                    await extend(proposal.indices, found[0]);
                } else {
                    await propose(found[0]);
                }
            });
        },
        dblclick() {},
        key() { return false; },
    };
}
