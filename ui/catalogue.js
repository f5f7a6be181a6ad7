// The material catalogue of the textures directory ("textures.xml") as the
// palette shows it, and the page's room categories. Pure.
//
//   <textures>
//     <family flag="reds" label="Reds" label-fr="Rouges" label-de="Rottöne" pos="10">
//       <material flag="10506826" label="Muted red" pos="1" />
//       <material flag="BRK001" label="Red brick" pos="2" thumb="BRK001/BRK001.png" />
//     </family>
//   </textures>
//
// A material's "flag" is its material reference: decimal digits for a paint
// (red * 65536 + green * 256 + blue), else a texture. Families nest one level;
// unknown attributes and elements are ignored.

import { parseXml } from './replies.js';

/** The label of an element in `lang`: "label-fr" / "label-de" when present, else "label". */
export function labelOf(element, lang) {
    const get = (name) => (typeof element.getAttribute === 'function'
        ? element.getAttribute(name) : element[name]);
    return (lang !== 'en' && get(`label-${lang}`)) || get('label') || '';
}

/** True when a material reference is a paint. */
export function isPaintReference(reference) {
    return /^[0-9]/.test(reference);
}

/** The [red, green, blue] of a paint reference (read as the engine reads it). */
export function paintColour(reference) {
    const n = Number.parseInt(reference, 10) || 0;
    return [Math.floor(n / 65536) % 256, Math.floor(n / 256) % 256, n % 256];
}

/** The paint reference of a colour. */
export function paintReference([red, green, blue]) {
    return String(red * 65536 + green * 256 + blue);
}

/** The paint reference of a "#rrggbb" colour. */
export function paintOfHex(hex) {
    const n = Number.parseInt(String(hex).replace('#', ''), 16);
    return String(Number.isFinite(n) ? n : 0);
}

/** "#rrggbb" of a paint reference. */
export function hexOfPaint(reference) {
    return `#${paintColour(reference).map((c) => c.toString(16).padStart(2, '0')).join('')}`;
}

/** The texture base of a reference: what precedes its first "-". */
export function textureBase(reference) {
    const dash = reference.indexOf('-');
    return dash < 0 ? reference : reference.slice(0, dash);
}

/** The folder of a texture base: its first four characters and its last two (whole when shorter than four). */
export function textureFolder(base) {
    return base.length < 4 ? base : base.slice(0, 4) + base.slice(-2);
}

/**
 * Where a material's small picture may be, relative to the textures
 * directory, in order of preference: its "thumb", then the texture picture
 * the engine would load (PNG before JPEG). Empty for a paint without a thumb.
 */
export function swatchCandidates(material) {
    if (material.thumb) {
        return [material.thumb];
    }
    if (material.paint) {
        return [];
    }
    const base = textureBase(material.reference);
    const folder = textureFolder(base);
    return [`${folder}/${base}.png`, `${folder}/${base}.jpg`];
}

const posOf = (element) => {
    const value = Number.parseFloat(element.getAttribute('pos') ?? '');
    return Number.isFinite(value) ? value : Number.POSITIVE_INFINITY;
};

const byPosition = (items) => items
    .map((item, index) => ({ item, index }))
    .sort((a, b) => (a.item.pos - b.item.pos) || (a.index - b.index))
    .map(({ item }) => item);

const elementChildren = (element) => Array.from(element.childNodes)
    .filter((node) => node.nodeType === 1);

function readMaterial(element, lang) {
    const reference = element.getAttribute('flag') ?? '';
    if (!reference) {
        return null;
    }
    const paint = isPaintReference(reference);
    return {
        reference,
        label: labelOf(element, lang) || reference,
        pos: posOf(element),
        thumb: element.getAttribute('thumb') || null,
        paint,
        colour: paint ? paintColour(reference) : null,
    };
}

function readFamily(element, lang, depth) {
    const family = {
        id: element.getAttribute('flag') || element.getAttribute('label') || '',
        label: labelOf(element, lang) || element.getAttribute('flag') || '',
        pos: posOf(element),
        materials: [],
        families: [],
    };
    for (const child of elementChildren(element)) {
        if (child.nodeName === 'material') {
            const material = readMaterial(child, lang);
            if (material) {
                family.materials.push(material);
            }
        } else if (child.nodeName === 'family' && depth === 0) {
            family.families.push(readFamily(child, lang, 1));
        }
    }
    family.materials = byPosition(family.materials);
    family.families = byPosition(family.families);
    return family;
}

/**
 * The catalogue text as {families: [{id, label, pos, materials, families}]},
 * each list in "pos" order (document order among equals, entries without a
 * "pos" last); a material is {reference, label, pos, thumb, paint, colour}.
 * Null when the text is no XML.
 */
export function readCatalogue(text, lang = 'en') {
    const root = parseXml(text);
    if (!root) {
        return null;
    }
    const families = elementChildren(root)
        .filter((child) => child.nodeName === 'family')
        .map((child) => readFamily(child, lang, 0));
    return { families: byPosition(families) };
}

/** Every material of a catalogue, in palette order. */
export function allMaterials(catalogue) {
    const out = [];
    const walk = (family) => {
        out.push(...family.materials);
        family.families.forEach(walk);
    };
    (catalogue?.families ?? []).forEach(walk);
    return out;
}

/** Text folded for searching: lower case, accents dropped. */
export function foldForSearch(text) {
    return String(text).normalize('NFD').replace(/\p{M}/gu, '').toLowerCase();
}

/**
 * The catalogue keeping only the materials whose label contains every word
 * of `query` (letter case and accents ignored), and the families that still
 * hold any. An empty query keeps everything.
 */
export function filterCatalogue(catalogue, query) {
    const words = foldForSearch(query).split(/\s+/).filter(Boolean);
    if (words.length === 0) {
        return catalogue;
    }
    const matches = (material) => {
        const label = foldForSearch(material.label);
        return words.every((word) => label.includes(word));
    };
    const filterFamily = (family) => {
        const materials = family.materials.filter(matches);
        const families = family.families.map(filterFamily).filter(Boolean);
        return materials.length || families.length ? { ...family, materials, families } : null;
    };
    return { families: catalogue.families.map(filterFamily).filter(Boolean) };
}

/**
 * The page's room categories from the text of categories.json:
 * [{flag, label}] with the label in `lang`. Entries without a flag are
 * dropped; a file that is not the expected JSON gives null.
 */
export function readCategories(text, lang = 'en') {
    let data;
    try {
        data = JSON.parse(text);
    } catch {
        return null;
    }
    if (!data || !Array.isArray(data.categories)) {
        return null;
    }
    return data.categories
        .filter((entry) => entry && typeof entry.flag === 'string' && entry.flag)
        .map((entry) => ({
            flag: entry.flag,
            label: String(labelOf(entry, lang) || entry.flag),
        }));
}
