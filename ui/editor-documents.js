// The editor's documents, free of the DOM: the create request and the project
// document it composes, the project it reads back, the host's replies it
// parses, and the checks before a build. XML goes through the page's
// DOMParser (a node test installs one as globalThis.DOMParser).

import { defaultQuad, placePicture, quadDoubt, quadProblem } from './editor-geometry.js';
import { emptyWork, kDefaultBlur } from './editor-model.js';
import { parseDocument, parseXml, progressOf, roomListOf } from './replies.js';

export const kThumbWidth = 120;
export const kThumbHeight = 90;
export const kRasterSize = { width: 800, height: 600 };
// What the host builds at most: surfaces and keep-areas of a room, points of one outline.
export const kMaxSurfaces = 64;
export const kMaxKeeps = 64;
export const kMaxPoints = 4096;

/** Escapes a text for an XML attribute value. */
export function escapeXml(text) {
    return String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;')
        .replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

// The engines read attribute values byte for byte up to the next double quote
// and write them back as they are: a path is sent unescaped and must not hold
// a character that XML would read differently.
const kUnsafePathCharacters = /["<>&]/;

/** Whether a picture path can travel in the documents as it is. */
export function isSafePath(path) {
    return typeof path === 'string' && path.length > 0 && !kUnsafePathCharacters.test(path);
}

/** A number as the documents write it: at most three decimals, no exponent. */
export function formatNumber(value) {
    const rounded = Math.round(Number(value) * 1000) / 1000;
    return String(Object.is(rounded, -0) ? 0 : rounded);
}

function curveXml(points, attributes = {}) {
    const attributeText = Object.entries(attributes)
        .map(([name, value]) => ` ${name}="${escapeXml(value)}"`).join('');
    if (!points || points.length === 0) {
        return `<curve${attributeText} />`;
    }
    const pointText = points.map((p) => `<point x="${formatNumber(p.x)}" y="${formatNumber(p.y)}" />`).join('');
    return `<curve${attributeText}>${pointText}</curve>`;
}

function surfaceAttributes(surface) {
    const attributes = {};
    if (surface.paint) {
        attributes.paint = 'true';
    }
    if (surface.group !== -1) {
        attributes.group = String(surface.group);
    }
    attributes.blur = formatNumber(surface.blur);
    if (surface.colorX >= 0 && surface.colorY >= 0) {
        attributes['color-x'] = String(Math.trunc(surface.colorX));
        attributes['color-y'] = String(Math.trunc(surface.colorY));
    }
    if (surface.name) {
        attributes.label = surface.name;
    }
    return attributes;
}

// The root attributes and curve sets shared by both documents. In the create
// request a paint-only surface gets an empty mat curve (it takes no texture);
// the project keeps its quadrilateral so that reopening shows it again.
function documentXml(rootName, rootAttributes, work, forProject) {
    const attributeText = Object.entries(rootAttributes)
        .map(([name, value]) => ` ${name}="${value}"`).join('');
    const inclusion = work.surfaces.map((s) => curveXml(s.points, surfaceAttributes(s))).join('');
    const exclusion = work.keeps.map((k) => curveXml(k.points)).join('');
    const mats = work.surfaces.map((s) => curveXml(forProject || !s.paint ? s.quad : null)).join('');
    return `<${rootName}${attributeText}><curves>` +
        `<inclusion-curves>${inclusion}</inclusion-curves>` +
        `<exclusion-curves>${exclusion}</exclusion-curves>` +
        `<mat-curves>${mats}</mat-curves></curves></${rootName}>`;
}

function rasterAttributes(work) {
    return {
        width: String(kRasterSize.width),
        height: String(kRasterSize.height),
        thumbWidth: String(kThumbWidth),
        thumbHeight: String(kThumbHeight),
        rotate: String(work.rotate),
    };
}

/** The create request ("crea create") that builds room `name` from the work. */
export function createRequest(work, name) {
    return documentXml('create-request', {
        name: escapeXml(name),
        image: work.picture.path,
        ...rasterAttributes(work),
    }, work, false);
}

/** The project document ("crea save") that keeps the work as project `name`. */
export function projectDocument(work, name) {
    return documentXml('project', {
        name: escapeXml(name),
        image: work.picture.path,
        ...rasterAttributes(work),
        pictureWidth: String(work.picture.width),
        pictureHeight: String(work.picture.height),
    }, work, true);
}

const elementChildren = (element) => Array.from(element?.childNodes ?? [])
    .filter((node) => node.nodeType === 1);
const childNamed = (element, name) => elementChildren(element).find((c) => c.nodeName === name) ?? null;
const numberOf = (text, fallback) => {
    const value = Number.parseFloat(text);
    return Number.isFinite(value) ? value : fallback;
};
const intOf = (text, fallback) => {
    const value = Number.parseInt(text, 10);
    return Number.isFinite(value) ? value : fallback;
};
const hasValue = (element, name) => element.hasAttribute(name) && element.getAttribute(name) !== '';

function pointsOf(curve) {
    return elementChildren(curve)
        .filter((c) => c.nodeName === 'point' && hasValue(c, 'x') && hasValue(c, 'y'))
        .map((c) => ({ x: numberOf(c.getAttribute('x'), 0), y: numberOf(c.getAttribute('y'), 0) }));
}

/**
 * The work kept in a project document (as "crea save" stored it), or null
 * when the text is not one. Surfaces whose quadrilateral is missing get none
 * (a paint-only surface) or their default one.
 */
export function parseProject(text) {
    const root = parseDocument(text);
    const curves = root && childNamed(root, 'curves');
    if (!curves || !root.getAttribute('image')) {
        return null;
    }
    const set = (name) => elementChildren(childNamed(curves, name));
    const mats = set('mat-curves');
    const work = emptyWork();
    work.rotate = intOf(root.getAttribute('rotate'), 0);
    work.picture = {
        path: root.getAttribute('image'),
        width: intOf(root.getAttribute('pictureWidth'), 0),
        height: intOf(root.getAttribute('pictureHeight'), 0),
    };
    work.surfaces = set('inclusion-curves').map((curve, i) => {
        const points = pointsOf(curve);
        const paint = curve.getAttribute('paint') === 'true';
        const quadPoints = mats[i] ? pointsOf(mats[i]) : [];
        let quad = quadPoints.length === 4 ? quadPoints : null;
        if (!quad && !paint) {
            quad = defaultQuad(points);
        }
        return {
            name: curve.getAttribute('label') ?? '',
            points,
            quad,
            paint,
            group: hasValue(curve, 'group') ? intOf(curve.getAttribute('group'), -1) : -1,
            blur: hasValue(curve, 'blur') ? numberOf(curve.getAttribute('blur'), kDefaultBlur) : kDefaultBlur,
            colorX: hasValue(curve, 'color-x') ? intOf(curve.getAttribute('color-x'), -1) : -1,
            colorY: hasValue(curve, 'color-y') ? intOf(curve.getAttribute('color-y'), -1) : -1,
        };
    });
    work.keeps = set('exclusion-curves').map((curve) => ({ points: pointsOf(curve) }));
    return work;
}

/** The project names of a "crea list" reply. */
export function parseProjectList(text) {
    const root = parseXml(text);
    return root ? Array.from(root.getElementsByTagName('crea'))
        .map((e) => e.getAttribute('name') ?? '').filter((name) => name !== '') : [];
}

/** The room names of a "simu roomList" reply. */
export function parseRoomList(text) {
    return roomListOf(text)?.rooms ?? [];
}

/** The picture path of an "<image>PATH</image>" value, or null. */
export function parseImage(value) {
    const match = /^<image>([\s\S]*)<\/image>$/.exec(String(value));
    return match ? match[1] : null;
}

/** Whether a "crea getCopyright" reply says that the notice was accepted. */
export function isCopyrightAccepted(value) {
    return /<COPYRIGHT_ACCEPTED>\s*1\s*<\/COPYRIGHT_ACCEPTED>/.test(String(value));
}

/** The "crea thumb" request for a picture and rotation. */
export function thumbRequest(path, rotate) {
    return `<thumb name="${path}" rotate="${rotate}" />`;
}

/**
 * The problems that stop a build, each {kind: "surface" | "keep" | "work",
 * index, code}: a surface or keep-area of fewer than three points
 * ("few-points"), a textured surface without a quadrilateral ("quad-missing")
 * or with a quadrilateral that has coincident corners ("quad-coincident") or
 * is not convex ("quad-concave"), an outline of more than kMaxPoints points
 * ("too-many-points"), no surface at all ("no-surface"), more surfaces or
 * keep-areas than a room holds ("too-many-surfaces", "too-many-keeps").
 */
export function workProblems(work) {
    const problems = [];
    if (work.surfaces.length === 0) {
        problems.push({ kind: 'work', index: -1, code: 'no-surface' });
    }
    if (work.surfaces.length > kMaxSurfaces) {
        problems.push({ kind: 'work', index: -1, code: 'too-many-surfaces' });
    }
    if (work.keeps.length > kMaxKeeps) {
        problems.push({ kind: 'work', index: -1, code: 'too-many-keeps' });
    }
    const pointsProblem = (points) => (points.length < 3 ? 'few-points'
        : points.length > kMaxPoints ? 'too-many-points' : null);
    work.surfaces.forEach((surface, index) => {
        const points = pointsProblem(surface.points);
        if (points) {
            problems.push({ kind: 'surface', index, code: points });
        }
        if (!surface.paint) {
            const problem = quadProblem(surface.quad);
            if (problem) {
                problems.push({ kind: 'surface', index, code: `quad-${problem}` });
            }
        }
    });
    work.keeps.forEach((keep, index) => {
        const points = pointsProblem(keep.points);
        if (points) {
            problems.push({ kind: 'keep', index, code: points });
        }
    });
    return problems;
}

/**
 * The surfaces whose perspective quadrilateral is usable but cannot be right
 * (see quadDoubt): [{index, code: "quad-thin" | "quad-skewed"}]. They do not
 * stop a build; the user is asked first.
 */
export function workDoubts(work) {
    const doubts = [];
    const place = work.picture ? placePicture(work.picture.width, work.picture.height, work.rotate) : null;
    work.surfaces.forEach((surface, index) => {
        const doubt = surface.paint ? null : quadDoubt(surface.points, surface.quad, place);
        if (doubt) {
            doubts.push({ index, code: `quad-${doubt}` });
        }
    });
    return doubts;
}
