// The room picture of the studio: shown whole, scaled uniformly to the space
// available; clicks and the keyboard cursor give photo pixels; the progress
// bar of a render; the before/after wipe over it.

import { fitSize, kPhotoHeight, kPhotoWidth, photoPixelAt, screenPointOf } from './geometry.js';

/**
 * Wires the picture. onPick({x, y}) hears every photo pixel the person picks
 * (a click, or Enter on the keyboard cursor).
 */
export function setUpPicture({ onPick }) {
    const stage = document.getElementById('picture-stage');
    const box = document.getElementById('picture-box');
    const picture = document.getElementById('room-picture');
    const before = document.getElementById('before-picture');
    const cursor = document.getElementById('picture-cursor');
    const wipe = document.getElementById('wipe');
    const wipeLine = document.getElementById('wipe-line');
    const progress = document.getElementById('progress');
    const fill = document.getElementById('progress-fill');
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

    function placeCursor() {
        const pixel = queuedPixel ?? (keyboardActive ? keyboardPixel : null);
        cursor.hidden = pixel === null;
        cursor.classList.toggle('queued', queuedPixel !== null);
        if (pixel) {
            const size = { left: 0, top: 0, width: box.clientWidth, height: box.clientHeight };
            const point = screenPointOf(pixel.x, pixel.y, size);
            cursor.style.left = `${point.x}px`;
            cursor.style.top = `${point.y}px`;
        }
    }

    // Pointer events carry fractional coordinates, so that every photo pixel
    // can be hit at any scale and device pixel ratio.
    let pressed = null;
    picture.addEventListener('pointerdown', (event) => {
        if (event.button === 0) {
            pressed = { x: event.clientX, y: event.clientY };
        }
    });
    picture.addEventListener('pointerup', (event) => {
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
    });

    const showWipe = () => {
        before.style.clipPath = `inset(0 ${100 - Number(wipe.value)}% 0 0)`;
        wipeLine.style.left = `${wipe.value}%`;
        wipe.setAttribute('aria-valuetext', `${wipe.value}%`);
    };
    wipe.addEventListener('input', showWipe);
    showWipe();

    return {
        layout,
        /** Shows the picture at `url` (the photo or a render). */
        show(url) {
            return new Promise((resolve) => {
                const done = () => {
                    picture.removeEventListener('load', done);
                    picture.removeEventListener('error', done);
                    resolve();
                };
                picture.addEventListener('load', done);
                picture.addEventListener('error', done);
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
        },
    };
}
