// The shopping list of a room, free of the DOM: the "simu quantities"
// request, the reading of its reply, the rows the panel shows and the CSV
// file made of them. Pure (the reply goes through the page's DOMParser).

import { parseXml } from './replies.js';
import { areaIn, formatArea } from './units.js';

/** The CSV file's name. */
export const kCsvFileName = 'shopping-list.csv';

const kKinds = ['wall', 'floor', 'ceiling', 'other'];
const kUnits = ['l', 'roll', 'piece', 'm2'];

// A number the reply gives, or null.
const numberOrNull = (value) => (typeof value === 'number' && Number.isFinite(value) ? value : null);
const metres = (value) => String(Math.round(value * 1000) / 1000);

/**
 * The argument of "simu quantities": empty, or the room asked about (the
 * session's otherwise), the full widths the user typed ({index: metres}) and
 * a floor-to-ceiling height (metres or null).
 */
export function quantitiesRequest(widths = {}, height = null, room = null) {
    const surfaces = Object.entries(widths)
        .filter(([index, width]) => /^[0-9]+$/.test(index) && Number.isFinite(width) && width > 0)
        .map(([index, width]) => `<surface index="${index}" width="${metres(width)}" />`);
    const hasHeight = Number.isFinite(height) && height > 0;
    // A name that cannot travel in an attribute leaves the session's room.
    const hasRoom = typeof room === 'string' && room !== '' && !/["<>\u0000]/.test(room);
    if (surfaces.length === 0 && !hasHeight && !hasRoom) {
        return '';
    }
    const attributes = (hasRoom ? ` room="${room.replace(/&/g, '&amp;')}"` : '') +
        (hasHeight ? ` height="${metres(height)}"` : '');
    return surfaces.length === 0 ? `<quantities${attributes} />`
        : `<quantities${attributes}>${surfaces.join('')}</quantities>`;
}

/**
 * The room's figures in a "simu quantities" reply, or null when the reply is
 * none: {room, scale: "metres" | "unknown", realSizeAvailable, realSize,
 * surfaces: [{index, kind, faceArea, area, cut, material, name, quantity:
 * {amount, unit} | null, detail}]}. Figures the reply lacks are null.
 */
export function quantitiesOf(reply) {
    const root = parseXml(reply);
    if (!root || root.nodeName !== 'quantities') {
        return null;
    }
    let data;
    try {
        data = JSON.parse(root.textContent);
    } catch {
        return null;
    }
    if (!data || typeof data !== 'object' || !Array.isArray(data.surfaces)) {
        return null;
    }
    const surfaces = data.surfaces.filter((s) => s && typeof s === 'object' && Number.isInteger(s.index))
        .map((s) => {
            const quantity = s.quantity && typeof s.quantity === 'object' &&
                numberOrNull(s.quantity.amount) !== null && kUnits.includes(s.quantity.unit)
                ? { amount: s.quantity.amount, unit: s.quantity.unit } : null;
            return {
                index: s.index,
                kind: kKinds.includes(s.kind) ? s.kind : 'other',
                faceArea: numberOrNull(s.face_area_m2),
                area: numberOrNull(s.area_m2),
                cut: s.cut_by_photo_edge === true,
                material: typeof s.material === 'string' ? s.material : null,
                name: typeof s.name === 'string' ? s.name : null,
                width: numberOrNull(s.width_m),
                height: numberOrNull(s.height_m),
                quantity,
                detail: s.detail && typeof s.detail === 'object' ? s.detail : null,
            };
        });
    const scale = data.scale === 'metres' ? 'metres' : 'unknown';
    return {
        room: typeof data.room === 'string' ? data.room : '',
        scale,
        realSizeAvailable: scale === 'metres' && data.real_size_available === true,
        realSize: data.real_size === true,
        surfaces,
    };
}

/** The quantity for reading ("5 l", "3 rolls"...) in `text`'s words; areas in the system's unit. */
export function quantityText(quantity, text, system, lang) {
    if (!quantity) {
        return '';
    }
    const { amount, unit } = quantity;
    if (unit === 'm2') {
        return formatArea(amount, system, lang);
    }
    const number = new Intl.NumberFormat(lang, { maximumFractionDigits: 2 }).format(amount);
    return text.quantityUnits[unit](number, amount);
}

/** What a quantity is made of, for reading: coats and cans of a paint, drops of a wallpaper, waste of pieces. */
export function detailText(detail, text, lang = 'en') {
    if (!detail) {
        return '';
    }
    const number = (value) => new Intl.NumberFormat(lang, { maximumFractionDigits: 2 }).format(value);
    const parts = [];
    if (Number.isInteger(detail.coats) && detail.coats > 0) {
        parts.push(text.coats(detail.coats));
    }
    const cans = Array.isArray(detail.cans) ? detail.cans.filter((can) => can &&
        numberOrNull(can.litres) !== null && Number.isInteger(can.count) && can.count > 0) : [];
    if (cans.length > 0) {
        parts.push(cans.map((can) => text.cans(can.count, number(can.litres))).join(' + '));
    }
    if (Number.isInteger(detail.drops) && detail.drops > 0) {
        parts.push(text.drops(detail.drops, Number.isInteger(detail.per_roll) ? detail.per_roll : null));
    }
    if (numberOrNull(detail.waste) !== null && detail.waste > 0) {
        parts.push(text.waste(number(Math.round(detail.waste * 1000) / 10)));
    }
    return parts.join(', ');
}

/**
 * The rows of the list, one per surface, in the words of `text` (the page's
 * measure texts): {index, surface, kind, kindCode, area, areaValue, areaUnit, material,
 * quantity, amount, unit, cut, width}. People count surfaces from 1.
 */
export function shoppingRows(quantities, text, system = 'metric', lang = 'en') {
    return (quantities?.surfaces ?? []).map((s) => {
        const area = s.area === null ? null : areaIn(s.area, system);
        let amount = s.quantity?.amount ?? null;
        let unit = s.quantity?.unit ?? null;
        if (unit === 'm2' && amount !== null) {
            ({ value: amount, unit } = areaIn(amount, system));
        }
        return {
            index: s.index,
            surface: text.surfaceNumber(s.index + 1),
            kind: text.kinds[s.kind],
            kindCode: s.kind,
            area: s.area === null ? text.unknown : formatArea(s.area, system, lang),
            areaValue: area?.value ?? null,
            areaUnit: areaIn(0, system).unit,
            material: s.material === null ? text.noMaterial : (s.name ?? s.material),
            quantity: s.quantity ? quantityText(s.quantity, text, system, lang) : '',
            amount,
            unit,
            cut: s.cut,
            width: s.width,
            detail: detailText(s.detail, text, lang),
        };
    });
}

// A spreadsheet reads a cell that starts with one of these as a formula.
const kFormulaStart = /^[=+\-@\t\r]/;

/** One CSV field: quoted when it holds a comma, quote or line break; a text that a spreadsheet would run is kept as text. */
export function csvField(value) {
    if (value === null || value === undefined) {
        return '';
    }
    let field = String(value);
    if (typeof value !== 'number' && kFormulaStart.test(field)) {
        field = `'${field}`;
    }
    return /[",\r\n]/.test(field) || field !== field.trim() ? `"${field.replace(/"/g, '""')}"` : field;
}

/**
 * The CSV text of the rows (RFC 4180: comma-separated, CRLF line ends, a
 * header line in `text`'s words); areas and amounts as plain numbers.
 */
export function shoppingCsv(rows, text, system = 'metric') {
    const unitWord = (unit) => (unit ? text.csvUnits[unit] : '');
    const lines = [[text.csvSurface, text.csvKind, text.csvArea(text.csvUnits[areaIn(0, system).unit]),
        text.csvMaterial, text.csvQuantity, text.csvUnit, text.csvNote]];
    for (const row of rows) {
        lines.push([row.surface, row.kind, row.areaValue, row.material, row.amount, unitWord(row.unit),
            [row.cut ? text.cutByEdge : '', row.detail].filter(Boolean).join('; ')]);
    }
    return lines.map((line) => line.map(csvField).join(',')).join('\r\n') + '\r\n';
}
