// Colour difference for the colour match: sRGB to CIELAB (D65) and the
// CIEDE2000 difference (kL = kC = kH = 1). Pure.

const kWhite = [0.95047, 1.0, 1.08883];  // D65, Y = 1

function linear(channel) {
    const c = channel / 255;
    return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
}

function labCurve(t) {
    return t > 216 / 24389 ? Math.cbrt(t) : (24389 / 27 * t + 16) / 116;
}

/** CIELAB [L, a, b] of an 8-bit sRGB colour [red, green, blue]. */
export function labOfRgb([red, green, blue]) {
    const r = linear(red);
    const g = linear(green);
    const b = linear(blue);
    const x = 0.4124564 * r + 0.3575761 * g + 0.1804375 * b;
    const y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
    const z = 0.0193339 * r + 0.1191920 * g + 0.9503041 * b;
    const fx = labCurve(x / kWhite[0]);
    const fy = labCurve(y / kWhite[1]);
    const fz = labCurve(z / kWhite[2]);
    return [116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)];
}

const degrees = (radians) => radians * 180 / Math.PI;
const radians = (deg) => deg * Math.PI / 180;

// The hue angle in degrees, 0 to 360 (0 for a neutral colour).
function hueOf(b, a) {
    if (a === 0 && b === 0) {
        return 0;
    }
    const h = degrees(Math.atan2(b, a));
    return h < 0 ? h + 360 : h;
}

/** The CIEDE2000 difference of two CIELAB colours. */
export function ciede2000([l1, a1, b1], [l2, a2, b2]) {
    const c1 = Math.hypot(a1, b1);
    const c2 = Math.hypot(a2, b2);
    const meanC = (c1 + c2) / 2;
    const g = 0.5 * (1 - Math.sqrt(meanC ** 7 / (meanC ** 7 + 25 ** 7)));
    const a1p = (1 + g) * a1;
    const a2p = (1 + g) * a2;
    const c1p = Math.hypot(a1p, b1);
    const c2p = Math.hypot(a2p, b2);
    const h1p = hueOf(b1, a1p);
    const h2p = hueOf(b2, a2p);

    const deltaL = l2 - l1;
    const deltaC = c2p - c1p;
    let deltah = 0;
    if (c1p * c2p !== 0) {
        deltah = h2p - h1p;
        if (deltah > 180) {
            deltah -= 360;
        } else if (deltah < -180) {
            deltah += 360;
        }
    }
    const deltaH = 2 * Math.sqrt(c1p * c2p) * Math.sin(radians(deltah / 2));

    const meanL = (l1 + l2) / 2;
    const meanCp = (c1p + c2p) / 2;
    let meanH = h1p + h2p;
    if (c1p * c2p !== 0) {
        if (Math.abs(h1p - h2p) <= 180) {
            meanH /= 2;
        } else {
            meanH = h1p + h2p < 360 ? (meanH + 360) / 2 : (meanH - 360) / 2;
        }
    }
    const t = 1 - 0.17 * Math.cos(radians(meanH - 30)) + 0.24 * Math.cos(radians(2 * meanH)) +
        0.32 * Math.cos(radians(3 * meanH + 6)) - 0.20 * Math.cos(radians(4 * meanH - 63));
    const deltaTheta = 30 * Math.exp(-(((meanH - 275) / 25) ** 2));
    const rc = 2 * Math.sqrt(meanCp ** 7 / (meanCp ** 7 + 25 ** 7));
    const sl = 1 + 0.015 * (meanL - 50) ** 2 / Math.sqrt(20 + (meanL - 50) ** 2);
    const sc = 1 + 0.045 * meanCp;
    const sh = 1 + 0.015 * meanCp * t;
    const rt = -Math.sin(radians(2 * deltaTheta)) * rc;
    return Math.sqrt((deltaL / sl) ** 2 + (deltaC / sc) ** 2 + (deltaH / sh) ** 2 +
        rt * (deltaC / sc) * (deltaH / sh));
}

/**
 * The `count` paints nearest to an sRGB colour, nearest first, as
 * [{material, difference}]; `paints` are catalogue materials with a colour.
 */
export function nearestPaints(rgb, paints, count = 5) {
    const target = labOfRgb(rgb);
    return paints
        .filter((material) => material.colour)
        .map((material) => ({ material, difference: ciede2000(target, labOfRgb(material.colour)) }))
        .sort((a, b) => a.difference - b.difference)
        .slice(0, count);
}
