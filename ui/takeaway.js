// What a person takes away from the studio: the picture as a JPEG file, the
// before/after pair side by side as a PNG with the materials' names under
// it; and the colour of a point of the picture, for the colour match.

import { kPhotoHeight, kPhotoWidth } from './geometry.js';

function loadImage(url) {
    return new Promise((resolve, reject) => {
        const image = new Image();
        image.onload = () => resolve(image);
        image.onerror = () => reject(new Error(`cannot load ${url}`));
        image.src = url;
    });
}

function saveBlob(blob, fileName) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = fileName;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}

/** A file name made of `parts` (names as given, characters unfit for files replaced). */
export function fileNameOf(parts, extension) {
    const base = parts.filter(Boolean).join(' - ').replace(/[\\/:*?"<>|\u0000-\u001f]/g, '_').trim();
    return `${base || 'roomtint'}.${extension}`;
}

/** Downloads the picture at `url` (a JPEG) as `fileName`. */
export async function downloadPicture(url, fileName) {
    const response = await fetch(url, { cache: 'no-store' });
    if (!response.ok) {
        throw new Error(`HTTP ${response.status}`);
    }
    saveBlob(await response.blob(), fileName);
}

// Splits `text` into lines no wider than `width` on the canvas.
function wrap(context, text, width) {
    const lines = [];
    let line = '';
    for (const word of text.split(/\s+/).filter(Boolean)) {
        const tried = line ? `${line} ${word}` : word;
        if (line && context.measureText(tried).width > width) {
            lines.push(line);
            line = word;
        } else {
            line = tried;
        }
    }
    if (line) {
        lines.push(line);
    }
    return lines;
}

/**
 * Draws the photo and the picture side by side with a caption under each
 * (`before`, `after`: {title, text}) and downloads the result as a PNG.
 */
export async function downloadPair({ beforeUrl, afterUrl, before, after, fileName }) {
    const [photo, picture] = await Promise.all([loadImage(beforeUrl), loadImage(afterUrl)]);
    const margin = 24;
    const lineHeight = 24;
    const canvas = document.createElement('canvas');
    const context = canvas.getContext('2d');
    const font = '16px system-ui, sans-serif';
    context.font = font;
    const captions = [before, after].map((caption) => wrap(context, caption.text, kPhotoWidth));
    const lines = 1 + Math.max(...captions.map((caption) => caption.length));
    canvas.width = kPhotoWidth * 2 + margin * 3;
    canvas.height = kPhotoHeight + margin * 2 + 12 + lines * lineHeight;
    context.fillStyle = '#ffffff';
    context.fillRect(0, 0, canvas.width, canvas.height);
    [photo, picture].forEach((image, index) => {
        const left = margin + index * (kPhotoWidth + margin);
        context.drawImage(image, left, margin, kPhotoWidth, kPhotoHeight);
        const caption = [before, after][index];
        let y = margin + kPhotoHeight + 12 + lineHeight * 0.75;
        context.fillStyle = '#1f2328';
        context.font = `600 ${font}`;
        context.fillText(caption.title, left, y);
        context.font = font;
        context.fillStyle = '#4a5058';
        for (const line of captions[index]) {
            y += lineHeight;
            context.fillText(line, left, y);
        }
    });
    const blob = await new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
    saveBlob(blob, fileName);
}

/**
 * The mean colour [red, green, blue] of the 5 x 5 photo pixels around (x, y)
 * of a loaded 800 x 600 picture element.
 */
export function colourAt(image, x, y) {
    const canvas = document.createElement('canvas');
    canvas.width = kPhotoWidth;
    canvas.height = kPhotoHeight;
    const context = canvas.getContext('2d', { willReadFrequently: true });
    context.drawImage(image, 0, 0, kPhotoWidth, kPhotoHeight);
    const left = Math.max(0, x - 2);
    const top = Math.max(0, y - 2);
    const width = Math.min(kPhotoWidth, x + 3) - left;
    const height = Math.min(kPhotoHeight, y + 3) - top;
    const data = context.getImageData(left, top, width, height).data;
    const sum = [0, 0, 0];
    for (let i = 0; i < data.length; i += 4) {
        sum[0] += data[i];
        sum[1] += data[i + 1];
        sum[2] += data[i + 2];
    }
    const count = data.length / 4;
    return sum.map((total) => Math.round(total / count));
}
