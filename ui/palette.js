// The material palette of the studio: the catalogue's families as
// collapsible groups, paints as colour swatches and textures as small
// pictures, a search by name, and for textures the rotation and the tint.

import {
    allMaterials, filterCatalogue, hexOfPaint, paintOfHex, readCatalogue, swatchCandidates, textureBase,
} from './catalogue.js';
import { fileUrl, readXml } from './player.js';
import { degreesToRadians, tintedReference } from './requests.js';
import { format, strings } from './strings.js';

const foundSwatches = new Map();  // textures directory and reference -> the picture that loaded

/** A swatch element for a material: its colour, or its small picture. */
export function swatchOf(material, texturesDirectory) {
    if (!material) {
        const blank = document.createElement('span');
        blank.className = 'swatch';
        return blank;
    }
    const candidates = swatchCandidates(material);
    if (candidates.length === 0) {
        const colour = document.createElement('span');
        colour.className = 'swatch';
        colour.style.backgroundColor = hexOfPaint(material.reference);
        return colour;
    }
    const picture = document.createElement('img');
    picture.className = 'swatch';
    picture.alt = '';
    picture.loading = 'lazy';
    // The picture found once is asked for at once afterwards (every redraw of
    // the lists makes new swatches).
    const key = `${texturesDirectory}\u0000${material.reference}`;
    const found = foundSwatches.get(key);
    let next = Math.max(0, candidates.indexOf(found));
    const tryNext = () => {
        if (next >= 0 && next < candidates.length) {
            picture.src = fileUrl(`${texturesDirectory}/${candidates[next++]}`, 0);
        } else {
            picture.removeEventListener('error', tryNext);
            picture.removeAttribute('src');
        }
    };
    picture.addEventListener('error', tryNext);
    picture.addEventListener('load', () => foundSwatches.set(key, candidates[next - 1]), { once: true });
    tryNext();
    return picture;
}

/**
 * Wires the palette. `directories()` gives the host's directories;
 * onChange() hears every change of the selection.
 */
export function setUpPalette({ lang, directories, onChange = () => {} }) {
    const text = strings(lang);
    const families = document.getElementById('families');
    const search = document.getElementById('material-search');
    const empty = document.getElementById('palette-empty');
    const rotation = document.getElementById('rotation');
    const rotationValue = document.getElementById('rotation-value');
    const tintOn = document.getElementById('tint-on');
    const tintColour = document.getElementById('tint-colour');
    const options = document.getElementById('texture-options');

    let catalogue = { families: [] };
    let materials = [];
    let chosen = null;
    const closedFamilies = new Set();

    const showRotation = () => {
        rotationValue.textContent = format(text.degrees, rotation.value);
        rotation.setAttribute('aria-valuetext', format(text.degrees, rotation.value));
    };
    rotation.addEventListener('input', () => {
        showRotation();
        onChange();
    });
    showRotation();
    tintOn.addEventListener('change', () => {
        tintColour.disabled = !tintOn.checked || !chosen || chosen.paint;
        onChange();
    });
    tintColour.addEventListener('input', onChange);

    function materialButton(material) {
        const item = document.createElement('li');
        const button = document.createElement('button');
        button.type = 'button';
        button.className = 'material';
        button.dataset.reference = material.reference;
        button.setAttribute('aria-pressed', String(chosen?.reference === material.reference));
        const label = document.createElement('span');
        label.textContent = material.label;
        button.append(swatchOf(material, directories().textures), label);
        button.title = material.label;
        button.addEventListener('click', () => select(material.reference));
        item.append(button);
        return item;
    }

    function familyGroup(family, filtering) {
        const group = document.createElement('details');
        const key = family.id || family.label;
        group.open = filtering || !closedFamilies.has(key);
        group.addEventListener('toggle', () => {
            if (!filtering) {
                if (group.open) {
                    closedFamilies.delete(key);
                } else {
                    closedFamilies.add(key);
                }
            }
        });
        const summary = document.createElement('summary');
        summary.textContent = family.label;
        group.append(summary);
        if (family.materials.length > 0) {
            const grid = document.createElement('ul');
            grid.className = 'material-grid';
            grid.append(...family.materials.map(materialButton));
            group.append(grid);
        }
        group.append(...family.families.map((inner) => familyGroup(inner, filtering)));
        return group;
    }

    function draw() {
        const query = search.value.trim();
        const shown = filterCatalogue(catalogue, query);
        families.replaceChildren(...shown.families.map((family) => familyGroup(family, query !== '')));
        if (materials.length === 0) {
            empty.textContent = text.catalogueEmpty;
        } else if (shown.families.length === 0) {
            empty.textContent = format(text.noMatch, query);
        }
        empty.hidden = materials.length > 0 && shown.families.length > 0;
    }
    search.addEventListener('input', draw);

    function markSelection() {
        for (const button of families.querySelectorAll('.material')) {
            button.setAttribute('aria-pressed', String(button.dataset.reference === chosen?.reference));
        }
        const texture = Boolean(chosen && !chosen.paint);
        options.disabled = !texture;
        tintColour.disabled = !texture || !tintOn.checked;
    }

    /** Selects the material of `reference` (a catalogue entry); false when there is none. */
    function select(reference) {
        const material = materials.find((entry) => entry.reference === reference);
        if (!material) {
            return false;
        }
        chosen = material;
        markSelection();
        onChange();
        return true;
    }

    /** Reads textures.xml through the host; false (after a message) when it cannot be read. */
    async function load() {
        let xml = null;
        try {
            xml = await readXml('textures', 'textures.xml');
        } catch {
            xml = null;
        }
        const read = xml === null ? null : readCatalogue(xml, lang);
        catalogue = read ?? { families: [] };
        materials = allMaterials(catalogue);
        if (chosen && !materials.some((entry) => entry.reference === chosen.reference)) {
            chosen = null;
        }
        draw();
        markSelection();
        if (!read) {
            empty.textContent = text.catalogueFailed;
            empty.hidden = false;
            return false;
        }
        return true;
    }

    return {
        load,
        select,
        /**
         * What a click lays now: {reference, material, angle (radians), chromatic},
         * or null when no material is chosen.
         */
        current() {
            if (!chosen) {
                return null;
            }
            if (chosen.paint) {
                return { reference: chosen.reference, material: chosen, angle: 0, chromatic: true };
            }
            const tint = tintOn.checked ? paintOfHex(tintColour.value) : null;
            return {
                reference: tintedReference(chosen.reference, tint),
                material: chosen,
                angle: degreesToRadians(rotation.value),
                chromatic: false,
            };
        },
        /** The catalogue entry of a material reference (a tint suffix ignored), or null. */
        materialOf(reference) {
            return materials.find((entry) => entry.reference === reference) ??
                materials.find((entry) => !entry.paint && entry.reference === textureBase(reference)) ??
                null;
        },
        /** The paints of the catalogue. */
        paints: () => materials.filter((entry) => entry.paint),
    };
}
