// Where the room picture sits on the screen, and which photo pixel a point of
// the screen is. Pure: one scale for drawing and its inverse for clicks.

/** The photo raster of every room: 800 x 600 pixels. */
export const kPhotoWidth = 800;
export const kPhotoHeight = 600;

/**
 * The largest size, in CSS pixels, at which a width x height picture fits
 * inside available width x height with its proportions kept (never negative).
 */
export function fitSize(availableWidth, availableHeight,
    width = kPhotoWidth, height = kPhotoHeight) {
    const scale = Math.max(0, Math.min(availableWidth / width, availableHeight / height));
    return { width: width * scale, height: height * scale, scale };
}

/**
 * The photo pixel under the screen point (clientX, clientY) of a picture drawn
 * whole into `box` (a DOMRect: left, top, width, height), or null when the
 * point lies outside the box. Pixel x covers [x, x + 1) of the photo, so the
 * point maps to floor((clientX - left) * width / box width).
 */
export function photoPixelAt(clientX, clientY, box, width = kPhotoWidth, height = kPhotoHeight) {
    if (!(box.width > 0 && box.height > 0)) {
        return null;
    }
    const u = (clientX - box.left) * width / box.width;
    const v = (clientY - box.top) * height / box.height;
    if (u < 0 || v < 0 || u >= width || v >= height) {
        return null;
    }
    return { x: Math.min(width - 1, Math.floor(u)), y: Math.min(height - 1, Math.floor(v)) };
}

/** The screen point at the centre of photo pixel (x, y) of a picture drawn into `box`. */
export function screenPointOf(x, y, box, width = kPhotoWidth, height = kPhotoHeight) {
    return {
        x: box.left + (x + 0.5) * box.width / width,
        y: box.top + (y + 0.5) * box.height / height,
    };
}
