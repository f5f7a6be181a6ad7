// What the page knows of a room beyond its name: its category and its name
// in the page's language (the "data.xml" of the room: "category", "label",
// "label-fr", "label-de"), and the grouping of its surfaces ("groups.xml"),
// read through the host's /xml route and kept once read.

import { labelOf } from './catalogue.js';
import { readXml } from './player.js';
import { parseXml } from './replies.js';

/** The category of the rooms without a readable data.xml (the rooms a person made). */
export const kCustomCategory = 'custom';

/**
 * A room's data.xml text as {category, label}: a file that cannot be read
 * (null) gives the custom category; a label missing in `lang` falls back to
 * "label", then to the room's own name.
 */
export function roomInfoOf(text, room, lang = 'en') {
    const root = text === null ? null : parseXml(text);
    if (!root) {
        return { category: kCustomCategory, label: room };
    }
    return { category: root.getAttribute('category') ?? '', label: labelOf(root, lang) || room };
}

/**
 * A room's groups.xml text as a map from surface number to the sorted
 * surface numbers laid with it (its group; a surface of no group is alone).
 * Elements other than "group" and "surface" are skipped; no text, no groups.
 */
export function surfaceGroupsOf(text) {
    const groups = new Map();
    const root = typeof text === 'string' ? parseXml(text) : null;
    if (!root) {
        return groups;
    }
    for (const group of Array.from(root.childNodes).filter((node) => node.nodeName === 'group')) {
        const members = Array.from(group.childNodes)
            .filter((node) => node.nodeName === 'surface')
            .map((node) => Number.parseInt(node.getAttribute('num') ?? '', 10))
            .filter((n) => Number.isInteger(n) && n >= 0)
            .sort((a, b) => a - b);
        for (const n of members) {
            groups.set(n, [...new Set([...(groups.get(n) ?? []), ...members])].sort((a, b) => a - b));
        }
    }
    return groups;
}

const infos = new Map();

/**
 * The {category, label} of `room` (read once; a failed read is not kept). A
 * room known to be of the custom category has no data.xml to read.
 */
export async function roomInfo(room, lang, category = null) {
    if (category === kCustomCategory) {
        infos.set(room, { category, label: room });
    }
    if (!infos.has(room)) {
        try {
            infos.set(room, roomInfoOf(await readXml('data', `${room}/data.xml`), room, lang));
        } catch {
            return { category: kCustomCategory, label: room };
        }
    }
    return infos.get(room);
}

/** The room's label if already read, else its name. */
export function roomLabel(room) {
    return infos.get(room)?.label ?? room;
}

/** Forgets what was read of `room` (rebuilt, deleted), or of every room. */
export function forgetRoom(room = null) {
    if (room === null) {
        infos.clear();
    } else {
        infos.delete(room);
    }
}
