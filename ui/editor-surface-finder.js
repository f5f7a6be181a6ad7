// The surface finder as the editor reaches it through the host: the whole
// room's proposals ("Find surfaces"), the surface under points, a surface's
// perspective, the keep-area in a box and the live-wire. Each call answers
// what it found, or null after saying why on the screen; the live-wire is
// quiet, since drawing goes on with straight segments without it.

import { kCreaVariable } from './editor-host.js';
import {
    fitQuadRequest, keepFromBoxRequest, liveWirePathRequest, liveWireRequest, nextWallNumber, parsePointsReply,
    parseSuggestion, proposalsOf, suggestRequest, surfaceKind,
} from './editor-engine.js';
import { editorTables } from './editor-strings.js';
import { quadProblem } from './editor-geometry.js';
import { runJob } from './jobs.js';

/**
 * `command(name, arg)` is the host link's; `photo()` the photo's request
 * attributes (null without a photo); `store`, `t`, `say`, `warn` the editor's;
 * `onProgress(percent or null)` hears a job's progress (null at its end).
 */
export function createSurfaceFinder({ command, photo, store, t, say, warn, onProgress }) {
    const why = (error) => error || t.engineSilent;

    async function suggestion(points) {
        const attributes = photo();
        if (!attributes) {
            return null;
        }
        onProgress(0);
        try {
            const reply = await runJob('crea suggest', suggestRequest(attributes, points),
                (percent) => onProgress(percent), kCreaVariable);
            const answer = parseSuggestion(reply);
            if (answer.error !== undefined) {
                warn(t.findFailed(why(answer.error)));
                return null;
            }
            return answer;
        } catch (error) {
            warn(t.findFailed(why(error.message)));
            return null;
        } finally {
            onProgress(null);
        }
    }

    /** Proposes the room's surfaces and keep-areas as one edit; answers how many surfaces. */
    async function findAll() {
        const answer = await suggestion([]);
        if (!answer) {
            return 0;
        }
        const proposals = proposalsOf(answer, t, nextWallNumber(store.work));
        if (proposals.surfaces.length === 0 && proposals.keeps.length === 0) {
            say(t.noSurfacesFound);
            return 0;
        }
        store.addProposals(proposals);
        say(t.surfacesFound(proposals.surfaces.length));
        return proposals.surfaces.length;
    }

    /** The surface under each point ({kind, points, quad} or null), in order. */
    async function suggestAt(points) {
        const answer = await suggestion(points);
        return answer ? points.map((_, i) => answer.surfaces[i] ?? null) : null;
    }

    async function pointsOf(name, arg, reply, failed) {
        const attributes = photo();
        if (!attributes) {
            return null;
        }
        try {
            const { value } = await command(name, arg(attributes));
            const answer = parsePointsReply(value, reply);
            if (answer.error !== undefined) {
                warn(failed(why(answer.error)));
                return null;
            }
            return answer.points;
        } catch (error) {
            warn(failed(why(error.message)));
            return null;
        }
    }

    /** The perspective quadrilateral the photo's lines give surface `index`; sets it as one edit. */
    async function fitPerspective(index) {
        const surface = store.work.surfaces[index];
        if (!surface) {
            return false;
        }
        const quad = await pointsOf('crea fitQuad', (a) => fitQuadRequest(a, surfaceKind(surface, Object.values(editorTables)), surface.points),
            'quad', t.fitFailed);
        if (!quad) {
            return false;
        }
        if (quad.length !== 4 || quadProblem(quad) !== null) {
            warn(t.fitFailed(t.engineSilent));
            return false;
        }
        if (store.work.surfaces[index] === surface) {
            store.setQuad(index, quad);
            say(t.perspectiveFitted(surface.name || t.surfaceNumber(index + 1)));
        }
        return true;
    }

    /**
     * The quadrilateral the photo's lines give an outline of `kind`, or null
     * (quietly: the caller has a quadrilateral to fall back on).
     */
    async function quadFor(kind, points) {
        const attributes = photo();
        if (!attributes) {
            return null;
        }
        try {
            const { value } = await command('crea fitQuad', fitQuadRequest(attributes, kind, points));
            const quad = parsePointsReply(value, 'quad').points;
            return quad && quad.length === 4 && quadProblem(quad) === null ? quad : null;
        } catch {
            return null;
        }
    }

    /** The outline of what stands in the box, or null. */
    async function keepFromBox(box) {
        const points = await pointsOf('crea keepFromBox', (a) => keepFromBoxRequest(a, box), 'outline', t.keepFailed);
        if (points && points.length < 3) {
            warn(t.keepFailed(t.engineSilent));
            return null;
        }
        return points;
    }

    /** Prepares the edge-following paths from `from`; answers whether the engine did. */
    async function liveWire(from) {
        const attributes = photo();
        if (!attributes) {
            return false;
        }
        try {
            const { value } = await command('crea liveWire', liveWireRequest(attributes, from));
            return typeof value === 'string' && value.includes('ACK');
        } catch {
            return false;
        }
    }

    /** The edge-following path to `to` (points), or null. */
    async function liveWirePath(to, simplify) {
        try {
            const { value } = await command('crea liveWirePath', liveWirePathRequest(to, simplify));
            const answer = parsePointsReply(value, 'path');
            return answer.points ?? null;
        } catch {
            return null;
        }
    }

    return { findAll, suggestAt, fitPerspective, quadFor, keepFromBox, liveWire, liveWirePath };
}
