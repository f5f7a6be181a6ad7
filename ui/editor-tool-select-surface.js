// The "Select surface" tool: a click proposes the one surface under it
// (outline and quadrilateral, from the engine); Shift+click on another point
// of the same surface grows that proposal to take both. A proposal only ever
// adds a surface or reshapes the one this tool proposed, never what the user
// drew.

import { convexHull, quadProblem } from './editor-geometry.js';
import { nextWallNumber, proposedSurface } from './editor-engine.js';
import { stepQueue } from './editor-tools.js';

export function selectSurfaceHandler(editor) {
    const store = editor.store;
    const queue = stepQueue();
    // The proposal this tool made last: its surface and the points clicked on it.
    let last = null;

    const lastIsOurs = () => last && store.work.surfaces[last.index] === last.surface && last.surface.proposed;

    return {
        enter() { last = null; },
        leave() { last = null; },
        pointerdown(event, at) {
            const point = { x: at.x, y: at.y };
            const extend = event.shiftKey;
            return queue(async () => {
                if (extend && lastIsOurs()) {
                    const seeds = [...last.seeds, point];
                    const found = await editor.finder.suggestAt(seeds);
                    if (!found) {
                        return;
                    }
                    const parts = found.filter(Boolean);
                    if (parts.length === 0) {
                        editor.say(editor.t.noSurfaceHere);
                        return;
                    }
                    const outline = convexHull(parts.flatMap((part) => part.points));
                    const quad = parts.map((part) => part.quad).find((q) => q && quadProblem(q) === null)
                        ?? last.surface.quad;
                    store.reshapeSurface(last.index, outline, quad);
                    last = { index: last.index, surface: store.work.surfaces[last.index], seeds };
                    return;
                }
                const found = await editor.finder.suggestAt([point]);
                if (!found) {
                    return;
                }
                if (!found[0]) {
                    editor.say(editor.t.noSurfaceHere);
                    return;
                }
                const surface = proposedSurface(found[0], editor.t, nextWallNumber(store.work));
                store.addProposals({ surfaces: [surface] }, 'select surface');
                const index = store.work.surfaces.length - 1;
                last = { index, surface: store.work.surfaces[index], seeds: [point] };
            });
        },
        dblclick() {},
        key() { return false; },
    };
}
