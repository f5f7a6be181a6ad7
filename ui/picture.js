// The room picture of the studio: shown whole, scaled uniformly to the space
// available; clicks and the keyboard cursor give photo pixels; the progress
// bar of a render; the before/after wipe over it, its divider dragged on the
// picture; the outline of the surface (or group) a click would change, under
// the pointer or the keyboard cursor, with its name.

import { fitSize, kPhotoHeight, kPhotoWidth, photoPixelAt, screenPointOf } from './geometry.js';
import { fileUrl, readXml } from './player.js';
import { parseXml } from './replies.js';
import { surfaceGroupsOf } from './rooms.js';
import { outlineOf, ownersOf, surfaceCountOf, surfacesAt } from './surfaces.js';

const kMaxSurfaces = 100;   // the engine reads masks 0 to 99
const kDividerReach = 12;   // how near the divider a press drags it, in CSS pixels

// Loads a picture the host serves; null when it cannot be read.
function loadImage(url) {
    return new Promise((resolve) => {
        const image = new Image();
        image.onload = () => resolve(image);
        image.onerror = () => resolve(null);
        image.src = url;
    });
}

// The first channel of a picture drawn on the photo raster, a byte a pixel.
function channelOf(image, canvas) {
    if (!image) {
        return null;
    }
    const context = canvas.getContext('2d', { willReadFrequently: true });
    context.clearRect(0, 0, kPhotoWidth, kPhotoHeight);
    context.drawImage(image, 0, 0, kPhotoWidth, kPhotoHeight);
    const rgba = context.getImageData(0, 0, kPhotoWidth, kPhotoHeight).data;
    const bytes = new Uint8Array(kPhotoWidth * kPhotoHeight);
    for (let i = 0; i < bytes.length; ++i) {
        bytes[i] = rgba[4 * i];
    }
    return bytes;
}

/**
 * Wires the picture. onPick({x, y}) hears every photo pixel the person picks
 * (a click, or Enter on the keyboard cursor); nameOf(surfaces) names the
 * surfaces (numbers from 0) a click would change; onPoint(pixel, surfaces)
 * hears where the pointer or the keyboard cursor is (null off the picture).
 */
export function setUpPicture({ onPick, onPoint = () => {}, nameOf = (surfaces) => surfaces.join(', ') }) {
    const stage = document.getElementById('picture-stage');
    const box = document.getElementById('picture-box');
    const picture = document.getElementById('room-picture');
    const before = document.getElementById('before-picture');
    const cursor = document.getElementById('picture-cursor');
    const wipe = document.getElementById('wipe');
    const wipeLine = document.getElementById('wipe-line');
    const progress = document.getElementById('progress');
    const fill = document.getElementById('progress-fill');
    const outline = document.getElementById('surface-outline');
    const surfaceName = document.getElementById('surface-name');
    const wipeLabels = [document.getElementById('wipe-before'), document.getElementById('wipe-after')];
    let surfaceMap = null;   // {owners, groups} of the room shown, once its masks are read
    let roomNumber = 0;      // grows with every room, so that a slow read is dropped
    let shownSurfaces = '';  // the surfaces outlined now, as "n,m"
    let matching = false;
    let dragging = false;    // the wipe's divider is being dragged
    let keyboardPixel = { x: kPhotoWidth / 2, y: kPhotoHeight / 2 };
    let queuedPixel = null;
    let keyboardActive = false;

    function layout() {
        const styles = getComputedStyle(stage);
        const width = stage.clientWidth - parseFloat(styles.paddingLeft) - parseFloat(styles.paddingRight);
        const height = stage.clientHeight - parseFloat(styles.paddingTop) - parseFloat(styles.paddingBottom);
        const size = fitSize(width, height);
        box.style.width = `${size.width}px`;
        box.style.height = `${size.height}px`;
        placeCursor();
    }
    new ResizeObserver(layout).observe(stage);

    // Outlines the surfaces a click at `pixel` would change and names them
    // beside `point` (CSS pixels in the box); null hides the outline.
    function showSurfaceAt(pixel, point) {
        const surfaces = pixel && surfaceMap && !matching
            ? surfacesAt(surfaceMap.owners, surfaceMap.groups, pixel.y * kPhotoWidth + pixel.x) : [];
        const key = surfaces.join(',');
        if (key !== shownSurfaces) {
            shownSurfaces = key;
            const context = outline.getContext('2d');
            context.clearRect(0, 0, kPhotoWidth, kPhotoHeight);
            if (surfaces.length > 0) {
                const edge = outlineOf(surfaceMap.owners, surfaces, kPhotoWidth, kPhotoHeight);
                const drawn = context.createImageData(kPhotoWidth, kPhotoHeight);
                for (let i = 0; i < edge.length; ++i) {
                    if (edge[i]) {
                        drawn.data.set([255, 214, 10, 255], 4 * i);
                    }
                }
                context.putImageData(drawn, 0, 0);
            }
            surfaceName.textContent = surfaces.length > 0 ? nameOf(surfaces) : '';
            outline.dataset.surfaces = key;
        }
        outline.hidden = surfaces.length === 0;
        surfaceName.hidden = surfaces.length === 0;
        onPoint(pixel ?? null, surfaces);
        if (surfaces.length > 0 && point) {
            // Beside the pointer, kept inside the picture.
            const left = Math.min(point.x + 14, box.clientWidth - surfaceName.offsetWidth - 4);
            const top = point.y + 18 + surfaceName.offsetHeight > box.clientHeight
                ? point.y - 18 - surfaceName.offsetHeight : point.y + 18;
            surfaceName.style.left = `${Math.max(4, left)}px`;
            surfaceName.style.top = `${Math.max(4, top)}px`;
        }
    }

    function placeCursor() {
        const pixel = queuedPixel ?? (keyboardActive ? keyboardPixel : null);
        cursor.hidden = pixel === null;
        cursor.classList.toggle('queued', queuedPixel !== null);
        if (pixel) {
            const size = { left: 0, top: 0, width: box.clientWidth, height: box.clientHeight };
            const point = screenPointOf(pixel.x, pixel.y, size);
            cursor.style.left = `${point.x}px`;
            cursor.style.top = `${point.y}px`;
            if (keyboardActive) {
                showSurfaceAt(pixel, point);
            }
        }
    }

    const boxPoint = (event) => {
        const rect = box.getBoundingClientRect();
        return { x: event.clientX - rect.left, y: event.clientY - rect.top };
    };
    const nearDivider = (event) => !wipe.hidden &&
        Math.abs(boxPoint(event).x - Number(wipe.value) / 100 * box.clientWidth) <= kDividerReach;
    function dragDivider(event) {
        const value = Math.round(100 * boxPoint(event).x / box.clientWidth);
        wipe.value = String(Math.max(0, Math.min(100, value)));
        showWipe();
    }

    picture.addEventListener('pointermove', (event) => {
        if (dragging) {
            dragDivider(event);
            return;
        }
        picture.classList.toggle('on-divider', nearDivider(event));
        showSurfaceAt(photoPixelAt(event.clientX, event.clientY, picture.getBoundingClientRect()),
            boxPoint(event));
    });
    picture.addEventListener('pointerleave', () => {
        if (!keyboardActive) {
            showSurfaceAt(null, null);
        }
    });

    // Pointer events carry fractional coordinates, so that every photo pixel
    // can be hit at any scale and device pixel ratio.
    let pressed = null;
    picture.addEventListener('pointerdown', (event) => {
        if (event.button !== 0) {
            return;
        }
        if (nearDivider(event)) {
            // A press on the before/after divider drags it, and picks nothing.
            dragging = true;
            pressed = null;
            picture.setPointerCapture(event.pointerId);
            showSurfaceAt(null, null);
            dragDivider(event);
            return;
        }
        pressed = { x: event.clientX, y: event.clientY };
    });
    picture.addEventListener('pointerup', (event) => {
        if (dragging) {
            dragging = false;
            picture.releasePointerCapture?.(event.pointerId);
            return;
        }
        if (event.button !== 0 || !pressed) {
            return;
        }
        const moved = Math.hypot(event.clientX - pressed.x, event.clientY - pressed.y);
        pressed = null;
        if (moved > 4) {
            return;
        }
        const pixel = photoPixelAt(event.clientX, event.clientY, picture.getBoundingClientRect());
        if (pixel) {
            keyboardActive = false;
            keyboardPixel = pixel;
            placeCursor();
            onPick(pixel);
        }
    });

    // The keyboard cursor: arrows move it (with Shift, by 20 pixels), Enter
    // or Space picks the pixel under it.
    picture.addEventListener('keydown', (event) => {
        const step = event.shiftKey ? 20 : 2;
        const moves = { ArrowLeft: [-step, 0], ArrowRight: [step, 0], ArrowUp: [0, -step], ArrowDown: [0, step] };
        if (event.key in moves) {
            event.preventDefault();
            const [dx, dy] = moves[event.key];
            keyboardPixel = {
                x: Math.max(0, Math.min(kPhotoWidth - 1, keyboardPixel.x + dx)),
                y: Math.max(0, Math.min(kPhotoHeight - 1, keyboardPixel.y + dy)),
            };
            keyboardActive = true;
            placeCursor();
        } else if (event.key === 'Enter' || event.key === ' ') {
            event.preventDefault();
            keyboardActive = true;
            placeCursor();
            onPick({ ...keyboardPixel });
        }
    });
    picture.addEventListener('blur', () => {
        keyboardActive = false;
        placeCursor();
        showSurfaceAt(null, null);
    });

    const showWipe = () => {
        before.style.clipPath = `inset(0 ${100 - Number(wipe.value)}% 0 0)`;
        // Each side's label shows while its side is wide enough to hold it.
        wipeLabels[0].classList.toggle('faded', Number(wipe.value) < 12);
        wipeLabels[1].classList.toggle('faded', Number(wipe.value) > 88);
        wipeLine.style.left = `${wipe.value}%`;
        wipe.setAttribute('aria-valuetext', `${wipe.value}%`);
    };
    wipe.addEventListener('input', showWipe);
    showWipe();

    return {
        layout,
        /** Shows the picture at `url` (the photo or a render), decoded off the main thread. */
        show(url) {
            return new Promise((resolve) => {
                const done = () => {
                    picture.removeEventListener('load', done);
                    picture.removeEventListener('error', done);
                    resolve();
                };
                picture.addEventListener('load', done);
                picture.addEventListener('error', done);
                picture.decoding = 'async';
                picture.src = url;
            });
        },
        /** The address of the picture shown. */
        url: () => picture.src,
        /** The element shown, for reading its pixels. */
        element: () => picture,
        /** The photo under the wipe (null: no wipe). */
        setWipe(url) {
            before.hidden = url === null;
            wipe.hidden = url === null;
            wipeLine.hidden = url === null;
            for (const label of wipeLabels) {
                label.hidden = url === null;
            }
            if (url !== null) {
                before.src = url;
                showWipe();
            }
        },
        /** The progress of a render in percent, or null to hide it. */
        setProgress(percent) {
            progress.hidden = percent === null;
            const value = Math.max(0, Math.min(100, Math.round(percent ?? 0)));
            progress.setAttribute('aria-valuenow', String(value));
            fill.style.width = `${value}%`;
        },
        /** Marks the pixel of a click that waits for the running job (null: none). */
        setQueued(pixel) {
            queuedPixel = pixel;
            placeCursor();
        },
        setMatching(on) {
            box.classList.toggle('matching', on);
            matching = on;
            if (on) {
                showSurfaceAt(null, null);
            }
        },
        /**
         * Reads the surfaces of `room` (its masks, exclusion mask and groups
         * in the data directory `dataDir`) for the outline under the pointer.
         */
        async setRoom(dataDir, room) {
            const number = ++roomNumber;
            surfaceMap = null;
            delete outline.dataset.ready;
            showSurfaceAt(null, null);
            const version = Date.now();
            const read = (name) => readXml('data', `${room}/${name}`).catch(() => null);
            const [curves, groups] = await Promise.all([read('curves.xml'), read('groups.xml')]);
            const maskUrl = (n) => fileUrl(`${dataDir}/${room}/mask/mask${n}.png`, version);
            let images;
            const count = surfaceCountOf(parseXml(curves));
            if (count !== null) {
                images = await Promise.all(Array.from({ length: Math.min(count, kMaxSurfaces) },
                    (unused, n) => loadImage(maskUrl(n))));
            } else {
                // A room without its kept request: its masks are read until the first missing.
                images = [];
                for (let image; images.length < kMaxSurfaces && (image = await loadImage(maskUrl(images.length)));) {
                    images.push(image);
                }
            }
            const exclusion = await loadImage(fileUrl(`${dataDir}/${room}/mask/exclude.png`, version));
            if (number !== roomNumber) {
                return;
            }
            const canvas = document.createElement('canvas');
            canvas.width = kPhotoWidth;
            canvas.height = kPhotoHeight;
            const masks = images.map((image) => channelOf(image, canvas));
            surfaceMap = {
                owners: ownersOf(masks, channelOf(exclusion, canvas), kPhotoWidth * kPhotoHeight),
                groups: surfaceGroupsOf(groups),
            };
            outline.dataset.ready = 'true';
        },
    };
}
