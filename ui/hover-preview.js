// The studio's preview under the pointer, on the page: the "Preview on hover"
// setting, the picture laid over the room picture while a preview shows, and
// the host's preview replies (ui/preview.js holds the logic).

import { onVariable } from './events.js';
import { fileUrl, sendCommand } from './player.js';
import { HoverPreview, PreviewChannel, keepPreviewSetting, previewSetting } from './preview.js';

const coarsePointer = () => globalThis.matchMedia?.('(pointer: coarse)').matches === true &&
    globalThis.matchMedia?.('(any-pointer: fine)').matches !== true;

/**
 * Wires the preview. target(pixel, surfaces) gives what a click there would
 * send ({key, packet}) or null; it is asked at every move of the pointer or
 * the keyboard cursor.
 */
export function setUpHoverPreview() {
    const toggle = document.getElementById('preview-hover');
    const overlay = document.getElementById('preview-picture');
    const storage = (() => {
        try {
            return globalThis.localStorage;
        } catch {
            return null;
        }
    })();
    let on = previewSetting(storage, coarsePointer());
    toggle.checked = on;

    const channel = new PreviewChannel(sendCommand);
    onVariable((name, value) => channel.take(name, value));
    let version = 0;
    const hideOverlay = () => {
        overlay.hidden = true;
        overlay.removeAttribute('src');
    };
    const hover = new HoverPreview({
        request: (packet) => channel.request(packet),
        async show(path, isCurrent) {
            const url = fileUrl(path, `p${Date.now()}-${++version}`);
            // Decoded before it is shown, off the page's main thread.
            const image = new Image();
            image.src = url;
            try {
                await image.decode();
            } catch {
                return;
            }
            if (isCurrent()) {
                overlay.src = url;
                overlay.hidden = false;
            }
        },
        hide: hideOverlay,
    });

    toggle.addEventListener('change', () => {
        on = toggle.checked;
        keepPreviewSetting(storage, on);
        if (!on) {
            hover.reset();
        }
    });

    return {
        /** Where the pointer or the keyboard cursor is: {key, packet} or null. */
        point(target) {
            hover.point(on ? target : null);
        },
        /** Drops the preview; with keep, the one shown stays until the picture changes. */
        reset(options) {
            hover.reset(options);
            if (!options?.keep) {
                hideOverlay();
            }
        },
    };
}
