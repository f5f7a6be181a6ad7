// What the editor asks the creation engine about the photo, free of the DOM:
// the requests of the surface finder's commands ("crea suggest", "crea
// fitQuad", "crea keepFromBox", "crea liveWire", "crea liveWirePath"), the
// reading of their replies, and the proposals made of an answer. Every
// request names the photo by its path and the rectangle of the raster it is
// placed in (with its turn), so that the engine keeps one analysed photo and
// answers the next command fast. Raster pixels throughout.

import { formatNumber, isSafePath, kMaxPoints } from './editor-documents.js';
import { defaultQuad, quadProblem } from './editor-geometry.js';
import { newSurface } from './editor-model.js';
import { parseXml } from './replies.js';

/** The kinds of surface the engine tells apart. */
export const kSurfaceKinds = ['wall', 'floor', 'ceiling', 'other'];

const number = (value) => formatNumber(value);

/**
 * The attributes that name the photo: its path, its rectangle on the raster
 * ({x, y, w, h}, a placePicture answer) and its clockwise turn in degrees.
 * Null when the path cannot travel in a request.
 */
export function photoAttributes(path, place, rotate) {
    if (!isSafePath(path) || !place) {
        return null;
    }
    return `image="${path}" x="${number(place.x)}" y="${number(place.y)}" w="${number(place.w)}" ` +
        `h="${number(place.h)}" rotate="${number(rotate)}"`;
}

const pointXml = (p) => `<point x="${number(p.x)}" y="${number(p.y)}" />`;

/** "crea suggest": every surface, or (with `at`) the surface under each point. */
export function suggestRequest(photo, at = []) {
    if (at.length === 0) {
        return `<suggest ${photo} />`;
    }
    return `<suggest ${photo}>${at.map((p) => `<at x="${number(p.x)}" y="${number(p.y)}" />`).join('')}</suggest>`;
}

/** "crea fitQuad": the perspective quadrilateral of a surface of `kind` with the outline `points`. */
export function fitQuadRequest(photo, kind, points) {
    const known = kSurfaceKinds.includes(kind) ? kind : 'other';
    return `<fitQuad ${photo} kind="${known}">${points.map(pointXml).join('')}</fitQuad>`;
}

/** "crea keepFromBox": the outline of what stands in the box {x, y, w, h}. */
export function keepFromBoxRequest(photo, box) {
    return `<keepFromBox ${photo} bx="${number(box.x)}" by="${number(box.y)}" ` +
        `bw="${number(box.w)}" bh="${number(box.h)}" />`;
}

/** "crea liveWire": prepares the edge-following paths from the placed point `from`. */
export function liveWireRequest(photo, from) {
    return `<liveWire ${photo} fromX="${number(from.x)}" fromY="${number(from.y)}" />`;
}

/** "crea liveWirePath": the path from the prepared point to `to`, simplified when the point is placed. */
export function liveWirePathRequest(to, simplify) {
    return `<liveWirePath x="${number(to.x)}" y="${number(to.y)}" simplify="${simplify ? 'true' : 'false'}" />`;
}

const isPoint = (p) => Array.isArray(p) && p.length >= 2 && Number.isFinite(p[0]) && Number.isFinite(p[1]);
const toPoints = (list) => (Array.isArray(list) && list.every(isPoint)
    ? list.map(([x, y]) => ({ x, y })) : null);

/**
 * A points reply of the engine: `name` is "quad", "outline" or "path".
 * Answers {points} or {error}; the error is the engine's text, "" when the
 * reply is missing or not what was asked.
 */
export function parsePointsReply(reply, name) {
    const root = parseXml(reply);
    if (!root || root.nodeName !== name) {
        return { error: '' };
    }
    if (root.getAttribute('error')) {
        return { error: root.getAttribute('error') };
    }
    const points = Array.from(root.getElementsByTagName('point'), (p) => ({
        x: Number.parseFloat(p.getAttribute('x')), y: Number.parseFloat(p.getAttribute('y')),
    }));
    if (points.some((p) => !Number.isFinite(p.x) || !Number.isFinite(p.y))) {
        return { error: '' };
    }
    return { points };
}

/**
 * The end of a "crea suggest" job ("<suggestion>JSON</suggestion>"): answers
 * {surfaces: [{kind, points, quad, score} or null], keeps: [points]} or
 * {error}. Outlines of fewer than three points are dropped (null with `at`).
 */
export function parseSuggestion(reply) {
    const root = parseXml(reply);
    if (!root || root.nodeName !== 'suggestion') {
        return { error: '' };
    }
    if (root.getAttribute('error')) {
        return { error: root.getAttribute('error') };
    }
    let answer;
    try {
        answer = JSON.parse(root.textContent);
    } catch {
        return { error: '' };
    }
    if (!answer || !Array.isArray(answer.surfaces)) {
        return { error: '' };
    }
    const usable = (points) => points && points.length >= 3 && points.length <= kMaxPoints;
    const surfaces = answer.surfaces.map((entry) => {
        const points = toPoints(entry?.outline);
        if (!usable(points)) {
            return null;
        }
        const quad = toPoints(entry.quad);
        return {
            kind: kSurfaceKinds.includes(entry.kind) ? entry.kind : 'other',
            points,
            quad: quad && quad.length === 4 ? quad : null,
            score: Number.isFinite(entry.score) ? entry.score : 0,
        };
    });
    const keeps = (Array.isArray(answer.keepAreas) ? answer.keepAreas : [])
        .map((entry) => toPoints(entry?.outline))
        .filter(usable);
    return { surfaces, keeps };
}

/**
 * The surface proposed for an engine's surface ({kind, points, quad}): named
 * after its kind ("Wall 1" with `wallNumber` 1, "Floor", "Ceiling"; no name
 * for another kind, which the list numbers), its quadrilateral the engine's
 * when usable, else the default one; marked proposed until the user keeps it.
 */
export function proposedSurface(found, t, wallNumber) {
    const name = { wall: t.wallNumber(wallNumber), floor: t.floor, ceiling: t.ceiling }[found.kind] ?? '';
    const surface = newSurface(found.points, name);
    surface.quad = found.quad && quadProblem(found.quad) === null
        ? found.quad.map((p) => ({ x: p.x, y: p.y })) : defaultQuad(found.points);
    surface.kind = found.kind;
    surface.proposed = true;
    return surface;
}

/** The proposals of a whole suggestion: its surfaces, walls numbered from `firstWall`, and its keep-areas. */
export function proposalsOf(suggestion, t, firstWall = 1) {
    let wall = firstWall;
    const surfaces = suggestion.surfaces.filter(Boolean)
        .map((found) => proposedSurface(found, t, found.kind === 'wall' ? wall++ : 0));
    const keeps = suggestion.keeps.map((points) => ({ points: points.map((p) => ({ x: p.x, y: p.y })), proposed: true }));
    return { surfaces, keeps };
}

/**
 * The kind of a surface for the engine: the one it was proposed as, else the
 * one its name says in any of `tables` (the editor's texts by language:
 * "Floor", "Plafond", "Wand 2"...), else "other".
 */
export function surfaceKind(surface, tables) {
    if (kSurfaceKinds.includes(surface.kind)) {
        return surface.kind;
    }
    const name = String(surface.name ?? '').trim().toLowerCase();
    for (const t of tables) {
        if (name === t.floor.toLowerCase()) {
            return 'floor';
        }
        if (name === t.ceiling.toLowerCase()) {
            return 'ceiling';
        }
        const wall = t.wallNumber(0).toLowerCase().replace('0', '');
        if (name === wall.trim() || (name.startsWith(wall) && /^\d+$/.test(name.slice(wall.length)))) {
            return 'wall';
        }
    }
    return 'other';
}

/** The number the next proposed wall takes: one more than the walls proposed so far. */
export function nextWallNumber(work) {
    return work.surfaces.filter((s) => s.kind === 'wall').length + 1;
}
