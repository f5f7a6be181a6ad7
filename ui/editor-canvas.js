// The editor's canvas: it keeps the raster's 4:3 shape as large as its
// stage allows, draws the scene once a frame when asked, and turns the
// pointer, the wheel and the keys into the view's zoom and pan and into the
// events of the tool in use (a handler of editor-tool-*.js), in raster
// pixels through the one view transform that drawing uses.

import { fitView, kRasterHeight, kRasterWidth, panBy, screenToRaster, zoomAbout } from './editor-geometry.js';
import { drawScene } from './editor-view.js';

/**
 * Mounts the canvas behaviour: `root` the editor's section, `canvas` in
 * `stage`, the editor's `store`, `isShown()` whether the editor is on screen
 * (keys act only then), `onDrawn()` after every frame drawn. Answers
 * {redraw(), fit(), zoomBy(factor, sx?, sy?), use(handler)}.
 */
export function mountCanvas({ root, canvas, stage, store, isShown, onDrawn }) {
    const scene = store.scene;
    let handler = null;
    let spaceHeld = false;
    let panning = null;

    function fit() {
        const box = canvas.getBoundingClientRect();
        scene.view = fitView(box.width || kRasterWidth, box.height || kRasterHeight, window.devicePixelRatio || 1);
        redraw();
    }

    function zoomBy(factor, sx, sy) {
        const box = canvas.getBoundingClientRect();
        scene.view = zoomAbout(scene.view, factor, sx ?? box.width / 2, sy ?? box.height / 2);
        redraw();
    }

    function sizeCanvas() {
        const box = stage.getBoundingClientRect();
        // The canvas keeps the raster's 4:3 shape, as large as its box allows.
        const width = Math.max(1, Math.floor(Math.min(box.width, (box.height * kRasterWidth) / kRasterHeight)));
        const height = Math.max(1, Math.floor((width * kRasterHeight) / kRasterWidth));
        const ratio = window.devicePixelRatio || 1;
        const old = canvas.getBoundingClientRect();
        canvas.style.width = `${width}px`;
        canvas.style.height = `${height}px`;
        canvas.width = Math.round(width * ratio);
        canvas.height = Math.round(height * ratio);
        const wasFit = old.width === 0 || Math.abs(scene.view.zoom - Math.min(old.width / kRasterWidth, old.height / kRasterHeight)) < 1e-9;
        if (wasFit) {
            scene.view = fitView(width, height, ratio);
        } else {
            scene.view = { ...scene.view, ratio };
        }
        redraw();
    }

    let frameQueued = false;
    function redraw() {
        if (frameQueued) {
            return;
        }
        frameQueued = true;
        requestAnimationFrame(() => {
            frameQueued = false;
            scene.work = store.work;
            drawScene(canvas, scene);
            onDrawn();
        });
    }

    new ResizeObserver(() => sizeCanvas()).observe(stage);

    const rasterAt = (event) => {
        const box = canvas.getBoundingClientRect();
        return screenToRaster(scene.view, event.clientX - box.left, event.clientY - box.top);
    };

    canvas.addEventListener('pointerdown', (event) => {
        canvas.focus();
        if (event.button === 1 || (event.button === 0 && spaceHeld)) {
            panning = { x: event.clientX, y: event.clientY };
            canvas.setPointerCapture(event.pointerId);
            event.preventDefault();
            return;
        }
        if (event.button !== 0 || !scene.raster || !handler) {
            return;
        }
        canvas.setPointerCapture(event.pointerId);
        handler.pointerdown(event, rasterAt(event));
        redraw();
    });
    canvas.addEventListener('pointermove', (event) => {
        if (panning) {
            scene.view = panBy(scene.view, event.clientX - panning.x, event.clientY - panning.y);
            panning = { x: event.clientX, y: event.clientY };
            redraw();
            return;
        }
        scene.pointer = rasterAt(event);
        handler?.pointermove?.(event, scene.pointer);
        if (scene.draft?.points.length) {
            redraw();
        }
    });
    const endPointer = (event) => {
        if (panning) {
            panning = null;
            return;
        }
        handler?.pointerup?.(event, rasterAt(event));
    };
    canvas.addEventListener('pointerup', endPointer);
    canvas.addEventListener('pointercancel', endPointer);
    canvas.addEventListener('pointerleave', () => { scene.pointer = null; redraw(); });
    canvas.addEventListener('dblclick', (event) => {
        if (scene.raster) {
            handler?.dblclick(event, rasterAt(event));
            redraw();
        }
    });
    canvas.addEventListener('auxclick', (event) => event.preventDefault());
    canvas.addEventListener('wheel', (event) => {
        event.preventDefault();
        const box = canvas.getBoundingClientRect();
        zoomBy(event.deltaY < 0 ? 1.15 : 1 / 1.15, event.clientX - box.left, event.clientY - box.top);
    }, { passive: false });

    const isTyping = (target) => target instanceof HTMLElement &&
        (target.isContentEditable || ['INPUT', 'TEXTAREA', 'SELECT'].includes(target.tagName));

    document.addEventListener('keydown', (event) => {
        if (!isShown() || root.querySelector('dialog[open]') || isTyping(event.target)) {
            return;
        }
        const key = event.key;
        if ((event.ctrlKey || event.metaKey) && key.toLowerCase() === 'z') {
            event.preventDefault();
            if (event.shiftKey) {
                store.redo();
            } else {
                store.undo();
            }
            return;
        }
        if ((event.ctrlKey || event.metaKey) && key.toLowerCase() === 'y') {
            event.preventDefault();
            store.redo();
            return;
        }
        // The other keys act on the canvas: on a focused control they keep their own meaning.
        const onCanvas = event.target === canvas || event.target === document.body || event.target === root;
        if (event.ctrlKey || event.metaKey || event.altKey || !onCanvas) {
            return;
        }
        if (key === ' ') {
            spaceHeld = true;
            event.preventDefault();
            return;
        }
        if (key === '+' || key === '=') {
            zoomBy(1.25);
            return;
        }
        if (key === '-') {
            zoomBy(1 / 1.25);
            return;
        }
        if (handler?.key(event)) {
            event.preventDefault();
            redraw();
        }
    });
    document.addEventListener('keyup', (event) => {
        if (event.key === ' ') {
            spaceHeld = false;
        }
    });

    return {
        redraw, fit, zoomBy,
        /** Hands the canvas's events to `handler` from now on. */
        use(next) { handler = next; },
    };
}
