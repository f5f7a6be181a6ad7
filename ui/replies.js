// Reading the host's replies (the XML fragments the engines write) and the
// simulation files. Pure: parsing goes through the DOMParser of the page, or
// the one a node test installs as globalThis.DOMParser.

/**
 * The root element of the XML document `text`, or null when it is none:
 * documents the page composed itself, whose text is escaped as XML is.
 */
export function parseDocument(text) {
    if (typeof text !== 'string' || !text.trimStart().startsWith('<')) {
        return null;
    }
    try {
        const documentOf = new globalThis.DOMParser().parseFromString(text, 'application/xml');
        const root = documentOf.documentElement;
        if (!root || root.nodeName === 'parsererror' ||
            documentOf.getElementsByTagName('parsererror').length > 0) {
            return null;
        }
        return root;
    } catch {
        return null;
    }
}

// An "&" that starts none of XML's entities or character references.
const kBareAmpersand = /&(?!(?:amp|lt|gt|quot|apos|#[0-9]+|#x[0-9A-Fa-f]+);)/g;

/**
 * The root element of the engine's reply `text` parsed as XML, or null when
 * it is no XML. The engines escape names as XML does; replies and files
 * written before held them as they are, so an "&" that starts no entity or
 * character reference is a character of its own, and both read right.
 */
export function parseXml(text) {
    return typeof text === 'string' ? parseDocument(text.replace(kBareAmpersand, '&amp;')) : null;
}

const elementChildren = (element) => Array.from(element.childNodes)
    .filter((node) => node.nodeType === 1);

/** The percentage of a "<progress>%f</progress>" reply, or null for any other reply. */
export function progressOf(reply) {
    const root = parseXml(reply);
    if (!root || root.nodeName !== 'progress') {
        return null;
    }
    const value = Number.parseFloat(root.textContent);
    return Number.isFinite(value) ? value : 0;
}

/** The refusal of a material click or history step: "unknown-ref", "only-paint", "not-simulable"; else null. */
export function refusalOf(reply) {
    const root = parseXml(reply);
    const refusals = ['unknown-ref', 'only-paint', 'not-simulable'];
    return root && refusals.includes(root.nodeName) && elementChildren(root).length === 0
        ? root.nodeName : null;
}

const clicksOf = (root) => elementChildren(root)
    .filter((child) => child.nodeName === 'click')
    .map((child) => ({
        x: Number.parseInt(child.getAttribute('x'), 10),
        y: Number.parseInt(child.getAttribute('y'), 10),
        material: child.getAttribute('material') ?? '',
    }));

/**
 * A render reply ("<render name=... prev=... next=...>") or a load reply
 * ("<load room=... name=... render=... prev=... next=...>") as
 * {kind, picture, prev, next, clicks: [{x, y, material}], room, name};
 * clicks newest first. Null for any other reply.
 */
export function pictureReplyOf(reply) {
    const root = parseXml(reply);
    if (!root || (root.nodeName !== 'render' && root.nodeName !== 'load')) {
        return null;
    }
    const isLoad = root.nodeName === 'load';
    return {
        kind: root.nodeName,
        picture: root.getAttribute(isLoad ? 'render' : 'name') ?? '',
        prev: root.getAttribute('prev') === 'yes',
        next: root.getAttribute('next') === 'yes',
        clicks: clicksOf(root),
        room: isLoad ? root.getAttribute('room') ?? '' : null,
        name: isLoad ? root.getAttribute('name') ?? '' : null,
        // A simulation saved in natural light says so; the others are in standard light.
        natural: isLoad ? root.getAttribute('shading') === 'natural' : null,
    };
}

/** The room list: {custom, rooms: [name]} in listing order, or null for another reply. */
export function roomListOf(reply) {
    const root = parseXml(reply);
    if (!root || root.nodeName !== 'roomList') {
        return null;
    }
    return {
        custom: root.getAttribute('custom') === 'true',
        rooms: elementChildren(root)
            .filter((child) => child.nodeName === 'room' && child.getAttribute('name'))
            .map((child) => child.getAttribute('name')),
    };
}

/** The names of the simulation list, in listing order, or null for another reply. */
export function simulationListOf(reply) {
    const root = parseXml(reply);
    if (!root || root.nodeName !== 'simuList') {
        return null;
    }
    return elementChildren(root)
        .filter((child) => child.nodeName === 'simu' && child.getAttribute('name'))
        .map((child) => child.getAttribute('name'));
}

/** A saved simulation file: {room, position, clicks} (position: the applied clicks), or null. */
export function simulationFileOf(text) {
    const root = parseXml(text);
    if (!root) {
        return null;
    }
    const clicks = elementChildren(root);
    const position = Number.parseInt(root.getAttribute('history') ?? '', 10);
    return {
        room: root.getAttribute('room') ?? '',
        position: Number.isFinite(position) ? Math.max(0, Math.min(position, clicks.length)) : 0,
        clicks: clicks.length,
    };
}

/** The reasons a failure reply may give; any other reads as "failed". */
export const kFailureReasons = ['disk-full', 'busy', 'name', 'photo', 'refused', 'cancelled', 'read-only', 'failed'];

const reasonOf = (reason) => (kFailureReasons.includes(reason) ? reason : 'failed');

// The fixed answers of saving and deleting are not XML (their values carry no
// quotes): they are told by their exact text.
const kBareFailure = /^<(save|delete) value=false(?: reason="([^"<>]*)")?\s*\/>$/;

/**
 * The failure a reply reports, as {kind, reason}, or null when it reports
 * none: "<save value=false reason=.../>" (kind "save"), "<delete value=false
 * reason=.../>" ("delete"), "<create-failed reason=... />" ("create-failed"),
 * "<save-failed reason=... />" ("save-failed"), "<room-deleted
 * success="false"/>" ("room-deleted"). A reason that is missing or unknown
 * reads as "failed".
 */
export function failureOf(reply) {
    if (typeof reply !== 'string') {
        return null;
    }
    const bare = kBareFailure.exec(reply.trim());
    if (bare) {
        return { kind: bare[1], reason: reasonOf(bare[2]) };
    }
    const root = parseXml(reply);
    if (root && (root.nodeName === 'create-failed' || root.nodeName === 'save-failed')) {
        return { kind: root.nodeName, reason: reasonOf(root.getAttribute('reason')) };
    }
    if (root && root.nodeName === 'room-deleted' && root.getAttribute('success') !== 'true') {
        return { kind: 'room-deleted', reason: 'failed' };
    }
    return null;
}

/**
 * True for "<save value=true/>"; false for a refused save ("<save
 * value=false/>", with or without a reason); null for any other reply.
 */
export function savedOf(reply) {
    if (reply === '<save value=true/>') {
        return true;
    }
    return failureOf(reply)?.kind === 'save' ? false : null;
}

/** True when a simulation deletion was answered "<delete value=true/>". */
export function deletedOf(reply) {
    return reply === '<delete value=true/>';
}

/** The success of a room deletion reply, or null for another reply. */
export function roomDeletedOf(reply) {
    const root = parseXml(reply);
    if (root && root.nodeName === 'room-deleted') {
        return root.getAttribute('success') === 'true';
    }
    return failureOf(reply)?.kind === 'delete' ? false : null;
}

/** The value the command set on `variable` last, or null when it set none. */
export function valueOf(sets, variable = 'MFCobjetSimu.msg') {
    let value = null;
    for (const set of sets ?? []) {
        if (set.var === variable) {
            value = set.value;
        }
    }
    return value;
}
