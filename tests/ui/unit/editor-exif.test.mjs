// The camera orientation read from a JPEG's EXIF block, the turn it starts
// the editor with, the EXIF block removed for showing the stored pixels, and
// whether a photo file is whole.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { isDamagedPicture, readOrientation, rotationOfOrientation, withoutExif } from '../../../ui/editor-exif.js';

// A JPEG head: SOI, an optional APP0, an APP1 EXIF block whose first IFD
// holds `entries` ([tag, value]), then a fake SOS.
function jpeg({ orientation, little = true, app0 = true, entries } = {}) {
    const u16 = (v) => (little ? [v & 0xff, v >> 8] : [v >> 8, v & 0xff]);
    const u32 = (v) => (little ? [v & 0xff, (v >> 8) & 0xff, (v >> 16) & 0xff, v >>> 24]
        : [v >>> 24, (v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff]);
    const tags = entries ?? (orientation === undefined ? [] : [[0x010f, 7], [0x0112, orientation]]);
    const tiff = [...(little ? [0x49, 0x49] : [0x4d, 0x4d]), ...u16(42), ...u32(8), ...u16(tags.length)];
    for (const [tag, value] of tags) {
        tiff.push(...u16(tag), ...u16(3), ...u32(1), ...u16(value), 0, 0);
    }
    tiff.push(...u32(0));
    const exif = [0x45, 0x78, 0x69, 0x66, 0, 0, ...tiff];
    const app1 = [0xff, 0xe1, (exif.length + 2) >> 8, (exif.length + 2) & 0xff, ...exif];
    const jfif = app0 ? [0xff, 0xe0, 0, 16, 0x4a, 0x46, 0x49, 0x46, 0, 1, 1, 0, 0, 1, 0, 1, 0, 0] : [];
    return new Uint8Array([0xff, 0xd8, ...jfif, ...app1, 0xff, 0xda, 0, 2, 1, 2, 3, 0xff, 0xd9]);
}

describe('readOrientation', () => {
    const cases = [
        ['little-endian, after JFIF', { orientation: 6 }, 6],
        ['big-endian, no JFIF', { orientation: 8, little: false, app0: false }, 8],
        ['upright', { orientation: 1 }, 1],
        ['no orientation tag', { entries: [[0x010f, 3]] }, 1],
        ['out of range', { orientation: 9 }, 1],
    ];
    for (const [name, options, expected] of cases) {
        test(name, () => assert.equal(readOrientation(jpeg(options)), expected));
    }

    test('files without EXIF, truncated or not JPEG', () => {
        const whole = jpeg({ orientation: 6 });
        assert.equal(readOrientation(whole.subarray(0, 30)), 1);
        assert.equal(readOrientation(new Uint8Array([0xff, 0xd8, 0xff, 0xda, 0, 2])), 1);
        assert.equal(readOrientation(new Uint8Array([0x89, 0x50, 0x4e, 0x47])), 1);
        assert.equal(readOrientation(new Uint8Array()), 1);
    });
});

test('the turn that shows each orientation upright', () => {
    assert.deepEqual([1, 2, 3, 4, 5, 6, 7, 8, 0].map(rotationOfOrientation), [0, 0, 180, 180, 90, 90, 270, 270, 0]);
});

test('withoutExif drops the EXIF block and keeps the rest', () => {
    const file = jpeg({ orientation: 6 });
    const stripped = withoutExif(file);
    assert.equal(readOrientation(stripped), 1);
    assert.deepEqual(Array.from(stripped.subarray(0, 2)), [0xff, 0xd8]);
    assert.deepEqual(Array.from(stripped.subarray(2, 4)), [0xff, 0xe0], 'JFIF kept');
    assert.deepEqual(Array.from(stripped.subarray(20)), [0xff, 0xda, 0, 2, 1, 2, 3, 0xff, 0xd9]);
    const plain = new Uint8Array([0xff, 0xd8, 0xff, 0xda, 0, 2, 9]);
    assert.equal(withoutExif(plain), plain);
});

describe('isDamagedPicture', () => {
    const whole = jpeg({ orientation: 6 });
    const scan = [0xff, 0xda, 0, 8, 1, 1, 0, 0, 63, 0];
    // Entropy-coded data with a stuffed 0xFF 0x00 and a restart marker, then the end.
    const jpegWithData = new Uint8Array([0xff, 0xd8, 0xff, 0xdb, 0, 4, 1, 2, ...scan, 0x12, 0xff, 0x00, 0x34,
        0xff, 0xd0, 0x56, 0xff, 0xd9]);
    const pngChunk = (type, body) => [0, 0, 0, body.length, ...Buffer.from(type, 'latin1'), ...body, 1, 2, 3, 4];
    const png = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a,
        ...pngChunk('IHDR', [0, 0, 0, 1, 0, 0, 0, 1, 8, 0, 0, 0, 0]), ...pngChunk('IDAT', [1, 2, 3]), ...pngChunk('IEND', [])]);
    const cases = [
        ['a whole JPEG', whole, false],
        ['a whole JPEG with data', jpegWithData, false],
        ['a JPEG with bytes after its end', new Uint8Array([...jpegWithData, 0, 0, 0]), false],
        ['a JPEG cut in its data', jpegWithData.subarray(0, jpegWithData.length - 3), true],
        ['a JPEG cut in its headers', whole.subarray(0, 12), true],
        ['a JPEG of its first two bytes', whole.subarray(0, 2), true],
        ['a whole PNG', png, false],
        ['a PNG cut before its end chunk', png.subarray(0, png.length - 12), true],
        ['a PNG cut inside a chunk', png.subarray(0, 40), true],
        ['something else (HEIC is the host\'s)', new Uint8Array([0, 0, 0, 24, 0x66, 0x74, 0x79, 0x70]), false],
    ];
    for (const [name, bytes, expected] of cases) {
        test(name, () => assert.equal(isDamagedPicture(bytes), expected));
    }
});
