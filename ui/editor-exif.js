// The camera's orientation of a JPEG photo, read from its EXIF block, and
// whether a JPEG or PNG file is whole, free of the DOM. The room builder reads the stored pixels as they are, so a photo
// taken with the camera turned starts with the quarter turn that shows it
// upright, and the page shows the stored pixels (EXIF removed) turned by the
// editor's own rotation.

const kSoi = 0xd8;
const kApp1 = 0xe1;
const kSos = 0xda;

function isJpeg(bytes) {
    return bytes.length >= 3 && bytes[0] === 0xff && bytes[1] === kSoi && bytes[2] === 0xff;
}

// The marker segments before the image data: [{marker, start, end}], end
// exclusive, start at the 0xFF of the marker.
function segments(bytes) {
    const found = [];
    let at = 2;
    while (at + 4 <= bytes.length && bytes[at] === 0xff) {
        const marker = bytes[at + 1];
        if (marker === 0xff) {
            at += 1;
            continue;
        }
        if (marker === kSos || marker === 0xd9) {
            break;
        }
        if (marker >= 0xd0 && marker <= 0xd7) {
            at += 2;
            continue;
        }
        const length = (bytes[at + 2] << 8) | bytes[at + 3];
        if (length < 2 || at + 2 + length > bytes.length) {
            break;
        }
        found.push({ marker, start: at, end: at + 2 + length });
        at += 2 + length;
    }
    return found;
}

function isExif(bytes, segment) {
    const s = segment.start + 4;
    return segment.marker === kApp1 && segment.end - s >= 14 &&
        bytes[s] === 0x45 && bytes[s + 1] === 0x78 && bytes[s + 2] === 0x69 &&
        bytes[s + 3] === 0x66 && bytes[s + 4] === 0 && bytes[s + 5] === 0;
}

/**
 * The EXIF orientation (1 to 8) of a JPEG file's bytes (a Uint8Array), or 1
 * when the file is no JPEG, has no EXIF block or no valid orientation tag.
 */
export function readOrientation(bytes) {
    if (!isJpeg(bytes)) {
        return 1;
    }
    for (const segment of segments(bytes)) {
        if (!isExif(bytes, segment)) {
            continue;
        }
        const tiff = segment.start + 10;
        const end = segment.end;
        const little = bytes[tiff] === 0x49 && bytes[tiff + 1] === 0x49;
        const big = bytes[tiff] === 0x4d && bytes[tiff + 1] === 0x4d;
        if (!little && !big) {
            return 1;
        }
        const u16 = (at) => (at + 2 <= end
            ? (little ? bytes[at] | (bytes[at + 1] << 8) : (bytes[at] << 8) | bytes[at + 1]) : -1);
        const u32 = (at) => (at + 4 <= end
            ? (little ? (u16(at) + u16(at + 2) * 65536) : (u16(at) * 65536 + u16(at + 2))) : -1);
        const ifd = tiff + u32(tiff + 4);
        const count = u16(ifd);
        if (u32(tiff + 4) < 8 || count < 0) {
            return 1;
        }
        for (let i = 0; i < count; ++i) {
            const entry = ifd + 2 + 12 * i;
            if (entry + 12 > end) {
                break;
            }
            if (u16(entry) === 0x0112) {
                const value = u16(entry + 8);
                return value >= 1 && value <= 8 ? value : 1;
            }
        }
        return 1;
    }
    return 1;
}

/**
 * The clockwise quarter turn, in degrees, that shows a photo of that EXIF
 * orientation upright. Mirrored orientations take the turn of their unmirrored
 * neighbour, since the room builder only turns.
 */
export function rotationOfOrientation(orientation) {
    switch (orientation) {
        case 3: case 4: return 180;
        case 5: case 6: return 90;
        case 7: case 8: return 270;
        default: return 0;
    }
}

/** The JPEG bytes without their EXIF blocks, so that a browser shows the stored pixels unturned. */
export function withoutExif(bytes) {
    if (!isJpeg(bytes)) {
        return bytes;
    }
    const exif = segments(bytes).filter((segment) => isExif(bytes, segment));
    if (exif.length === 0) {
        return bytes;
    }
    const parts = [];
    let at = 0;
    for (const segment of exif) {
        parts.push(bytes.subarray(at, segment.start));
        at = segment.end;
    }
    parts.push(bytes.subarray(at));
    const out = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
    let offset = 0;
    for (const part of parts) {
        out.set(part, offset);
        offset += part.length;
    }
    return out;
}

const kPngSignature = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];

// Whether a JPEG's image data ends: a start of scan after the marker
// segments, then the end-of-image marker (inside the entropy-coded data an
// 0xFF is always followed by 0x00 or a restart marker, so 0xFF 0xD9 is the end).
function jpegIsWhole(bytes) {
    const found = segments(bytes);
    const scan = found.length > 0 ? found[found.length - 1].end : 2;
    if (scan + 1 >= bytes.length || bytes[scan] !== 0xff || bytes[scan + 1] !== kSos) {
        return false;
    }
    for (let at = bytes.length - 2; at > scan; --at) {
        if (bytes[at] === 0xff && bytes[at + 1] === 0xd9) {
            return true;
        }
    }
    return false;
}

// Whether a PNG's chunks run whole up to its IEND chunk.
function pngIsWhole(bytes) {
    let at = kPngSignature.length;
    while (at + 12 <= bytes.length) {
        const length = ((bytes[at] << 24) >>> 0) + (bytes[at + 1] << 16) + (bytes[at + 2] << 8) + bytes[at + 3];
        const type = String.fromCharCode(bytes[at + 4], bytes[at + 5], bytes[at + 6], bytes[at + 7]);
        if (at + 12 + length > bytes.length) {
            return false;
        }
        if (type === 'IEND') {
            return true;
        }
        at += 12 + length;
    }
    return false;
}

/**
 * Whether the bytes of a photo file (a Uint8Array) are damaged: a JPEG or a
 * PNG cut short or with broken structure answers true; a whole one, or a file
 * of another kind (HEIC, which the host reads), false.
 */
export function isDamagedPicture(bytes) {
    if (bytes.length >= 2 && bytes[0] === 0xff && bytes[1] === kSoi) {
        return !jpegIsWhole(bytes);
    }
    if (kPngSignature.every((b, i) => bytes[i] === b)) {
        return !pngIsWhole(bytes);
    }
    return false;
}
