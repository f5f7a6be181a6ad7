// Composing the arguments of the commands the studio sends. Pure.
//
// The engines read an attribute value up to the next double quote and decode
// its references ("&amp;" is "&"): a value must not hold a double quote, "<"
// or ">", and one that does is refused here rather than sent broken; "&" is
// sent as "&amp;", so that a name holding "&amp;" stays as it was typed.

/** The size of the thumbnails saved with a simulation. */
export const kThumbWidth = 120;
export const kThumbHeight = 90;

/** True when `text` can stand as an attribute value of a command. */
export function isAttributeSafe(text) {
    return typeof text === 'string' && !/["<>\u0000]/.test(text);
}

function attribute(name, value) {
    if (!isAttributeSafe(value)) {
        throw new RangeError(`${name} cannot be sent: ${value}`);
    }
    return ` ${name}="${value.replace(/&/g, '&amp;')}"`;
}

/** Degrees as the radians of "angle", with six decimals at most. */
export function degreesToRadians(degrees) {
    return Number(((Number(degrees) || 0) * Math.PI / 180).toFixed(6));
}

/**
 * The "render-packet" of a click: room, material reference, photo pixel x and
 * y, angle in radians; "clear" only for the first click of a new simulation,
 * "chromatic" for paints.
 */
export function renderPacket({ room, material, x, y, angle = 0, clear = false, chromatic = false }) {
    if (!Number.isInteger(x) || !Number.isInteger(y) || x < 0 || y < 0) {
        throw new RangeError(`a click is at whole non-negative pixels: ${x}, ${y}`);
    }
    let packet = `<render-packet${attribute('room', room)}${attribute('material', material)}` +
        ` x="${x}" y="${y}" angle="${Number(angle) || 0}"`;
    if (clear) {
        packet += ' clear="true"';
    }
    if (chromatic) {
        packet += ' chromatic="true"';
    }
    return `${packet} />`;
}

/**
 * The argument of "simu save": the session as it is, or with `fresh` a new
 * simulation of `room` (the photo, no click), with a 120 x 90 thumbnail.
 */
export function saveRequest({ name, room, fresh = false }) {
    let request = `<save${attribute('name', name)} thumbWidth="${kThumbWidth}"` +
        ` thumbHeight="${kThumbHeight}"`;
    request += fresh ? ` init="true"${attribute('room', room)}` : ' init="current"';
    return `${request} />`;
}

/** A texture reference with an optional tint (a paint number), as the engine reads it. */
export function tintedReference(base, tint = null) {
    return tint === null || tint === undefined ? base : `${base}-${tint}`;
}
