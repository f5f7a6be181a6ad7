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
    // The proposal this tool made last: its surfaces (objects of the work) and their kind.
    let last = null;

    // The work's indices of the last proposal while it is untouched by undo and not kept; else null.
    const ourIndices = () => {
        if (!last) {
            return null;
        }
        const indices = last.surfaces.map((surface) => store.work.surfaces.indexOf(surface));
        return indices.every((index) => index >= 0) && last.surfaces.every((surface) => surface.proposed)
            ? indices : null;
    };

    async function propose(found) {
        const surface = proposedSurface(found, editor.t, nextWallNumber(store.work));
        store.addProposals({ surfaces: [surface] }, 'select surface');
        last = { surfaces: [store.work.surfaces.at(-1)], kind: found.kind };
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
        const now = ourIndices();
        if (!now || JSON.stringify(now.map((index) => store.work.surfaces[index].points)) !== before) {
            return;
        }
        const surfaces = store.extendProposal(now, pieces, (piece) => proposedSurface(
            { kind: found.kind, points: piece.points, quad: piece.quad }, editor.t, nextWallNumber(store.work)));
        last = { surfaces, kind: found.kind };
    }

    return {
        enter() { last = null; },
        leave() { last = null; },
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
                const indices = shift ? ourIndices() : null;
                if (indices && found[0].kind === last.kind) {
                    await extend(indices, found[0]);
                } else {
                    await propose(found[0]);
                }
            });
        },
        dblclick() {},
        key() { return false; },
    };
}
