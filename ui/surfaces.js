// Which surface a click on the room picture changes, and its outline. Pure:
// the masks come in as arrays of bytes, one a photo pixel.
//
// Where surface masks overlap the highest number owns the pixel; a pixel of
// 255 in the exclusion mask belongs to no surface; a click on a surface of a
// group changes the whole group.

/**
 * The owner of every pixel: 0 for none, n + 1 for surface n. `masks[n]` is
 * surface n's mask (null when it could not be read), `exclusion` the
 * exclusion mask or null.
 */
export function ownersOf(masks, exclusion, size) {
    const owners = new Uint8Array(size);
    masks.forEach((mask, n) => {
        if (!mask) {
            return;
        }
        for (let i = 0; i < size; ++i) {
            if (mask[i] !== 0) {
                owners[i] = n + 1;
            }
        }
    });
    if (exclusion) {
        for (let i = 0; i < size; ++i) {
            if (exclusion[i] === 255) {
                owners[i] = 0;
            }
        }
    }
    return owners;
}

/** The surfaces a click at pixel index `at` changes, in increasing order (empty: none). */
export function surfacesAt(owners, groups, at) {
    const owner = owners[at] ?? 0;
    if (owner === 0) {
        return [];
    }
    return groups.get(owner - 1) ?? [owner - 1];
}

/**
 * The outline of the pixels owned by `surfaces`: a byte a pixel, 1 where a
 * pixel of theirs touches (left, right, above, below) a pixel that is not,
 * or the picture's border.
 */
export function outlineOf(owners, surfaces, width, height) {
    const inside = new Uint8Array(surfaces.length === 0 ? 0 : Math.max(...surfaces) + 2);
    for (const n of surfaces) {
        inside[n + 1] = 1;
    }
    const isIn = (i) => inside[owners[i]] === 1;
    const outline = new Uint8Array(width * height);
    for (let y = 0; y < height; ++y) {
        for (let x = 0; x < width; ++x) {
            const i = y * width + x;
            if (isIn(i) && (x === 0 || y === 0 || x === width - 1 || y === height - 1 ||
                !isIn(i - 1) || !isIn(i + 1) || !isIn(i - width) || !isIn(i + width))) {
                outline[i] = 1;
            }
        }
    }
    return outline;
}

/** How many surfaces a room has, from its curves.xml (the create request kept), or null. */
export function surfaceCountOf(root) {
    if (!root) {
        return null;
    }
    const inclusion = root.getElementsByTagName('inclusion-curves')[0];
    return inclusion
        ? Array.from(inclusion.childNodes).filter((node) => node.nodeType === 1).length
        : null;
}
