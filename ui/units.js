// Lengths and areas as people type and read them: metres, or feet and inches
// where the browser's locale measures in them. Pure.

/** Metres in a foot and an inch, exactly. */
export const kFoot = 0.3048;
export const kInch = 0.0254;
/** The longest length a room's line may have, in metres. */
export const kLongestLength = 100;

// The regions whose people measure rooms in feet and inches.
const kImperialRegions = new Set(['US', 'LR', 'MM']);

/** "imperial" when the locale tag (e.g. "en-US") names a region that measures in feet, else "metric". */
export function measurementSystem(tag = globalThis.navigator?.language ?? '') {
    const parts = String(tag).replace(/_/g, '-').split('-').slice(1);
    // The region is the subtag of two letters or three digits after the language (and script).
    const region = parts.find((part) => /^([A-Za-z]{2}|[0-9]{3})$/.test(part));
    return region && kImperialRegions.has(region.toUpperCase()) ? 'imperial' : 'metric';
}

// The unit words people type, each with its length in metres.
const kUnits = [
    [['m', 'metre', 'metres', 'meter', 'meters', 'mètre', 'mètres'], 1],
    [['cm', 'centimetre', 'centimetres', 'centimeter', 'centimeters', 'centimètre', 'centimètres', 'zentimeter'], 0.01],
    [['mm', 'millimetre', 'millimetres', 'millimeter', 'millimeters', 'millimètre', 'millimètres'], 0.001],
    [['ft', "'", 'foot', 'feet', 'pi', 'pied', 'pieds', 'fuß', 'fuss'], kFoot],
    [['in', '"', "''", 'inch', 'inches', 'po', 'pouce', 'pouces', 'zoll'], kInch],
];
const kUnitOf = new Map(kUnits.flatMap(([words, metres]) => words.map((word) => [word, metres])));

// One number and its unit word (or none): "2,5 m", "8'", "2".
const kPart = /^\s*([+-]?(?:[0-9]+(?:[.,][0-9]*)?|[.,][0-9]+))\s*(''|['"]|[a-zß\u00e0-\u00ff]+\.?)?/;

/**
 * The length in metres that `text` gives, as {metres} or {error}: "empty",
 * "format" (not a length) or "range" (0, negative, or over kLongestLength).
 * Reads "2.5", "2,5 m", "250 cm", "8 ft 2 in", "8' 2\"", "8'2", "98 in"; a
 * number alone is metres in the metric system and feet in the imperial one.
 */
export function parseLength(text, system = 'metric') {
    let rest = String(text ?? '').toLowerCase()
        .replace(/[\u2018\u2019\u2032]/g, "'").replace(/[\u201c\u201d\u2033]/g, '"').trim();
    if (rest === '') {
        return { error: 'empty' };
    }
    const parts = [];
    while (rest !== '') {
        const match = kPart.exec(rest);
        if (!match || parts.length === 2) {
            return { error: 'format' };
        }
        const value = Number(match[1].replace(',', '.'));
        const word = match[2]?.replace(/\.$/, '');
        if (!Number.isFinite(value) || (word !== undefined && !kUnitOf.has(word))) {
            return { error: 'format' };
        }
        parts.push({ value, unit: word === undefined ? null : kUnitOf.get(word) });
        rest = rest.slice(match[0].length).trim();
    }
    let metres;
    if (parts.length === 1) {
        const [{ value, unit }] = parts;
        metres = value * (unit ?? (system === 'imperial' ? kFoot : 1));
    } else {
        // Two parts are feet then inches ("8 ft 2", "8' 2\"").
        const [feet, inches] = parts;
        if (feet.unit !== kFoot || (inches.unit !== null && inches.unit !== kInch) ||
            feet.value < 0 || inches.value < 0) {
            return { error: 'format' };
        }
        metres = feet.value * kFoot + inches.value * kInch;
    }
    if (!(metres > 0) || metres > kLongestLength) {
        return { error: 'range' };
    }
    return { metres };
}

const numberText = (value, lang, digits) => new Intl.NumberFormat(lang, {
    maximumFractionDigits: digits, minimumFractionDigits: 0,
}).format(value);

/** A length for reading: "2.45 m" (metric) or "8 ft 1 in" (imperial, to the inch). */
export function formatLength(metres, system = 'metric', lang = 'en') {
    if (system === 'imperial') {
        const inches = Math.round(metres / kInch);
        const feet = Math.floor(inches / 12);
        const left = inches - feet * 12;
        return feet === 0 ? `${left} in` : left === 0 ? `${feet} ft` : `${feet} ft ${left} in`;
    }
    return `${numberText(metres, lang, 2)}\u00a0m`;
}

/** The length as the dialog's field shows it to be edited: "2.45" or "8' 1\"". */
export function lengthFieldText(metres, system = 'metric', lang = 'en') {
    if (system === 'imperial') {
        const inches = Math.round(metres / kInch);
        return `${Math.floor(inches / 12)}' ${inches % 12}"`;
    }
    return numberText(metres, lang, 3).replace(/\u00a0|\s/g, '');
}

/** An area in m² as the system counts it: {value, unit: "m2" | "ft2"}, the value to one decimal. */
export function areaIn(squareMetres, system = 'metric') {
    const value = system === 'imperial' ? squareMetres / (kFoot * kFoot) : squareMetres;
    return { value: Math.round(value * 10) / 10, unit: system === 'imperial' ? 'ft2' : 'm2' };
}

/** An area for reading: "12.5 m²" or "134.5 ft²". */
export function formatArea(squareMetres, system = 'metric', lang = 'en') {
    const { value, unit } = areaIn(squareMetres, system);
    return `${numberText(value, lang, 1)}\u00a0${unit === 'ft2' ? 'ft\u00b2' : 'm\u00b2'}`;
}
