// The colour pick: takes the next click on the photo as the selected
// surface's colour sample point, then goes back to the select tool.

import { kRasterHeight, kRasterWidth } from './editor-geometry.js';

export function pickHandler(editor) {
    const store = editor.store;
    return {
        enter() {},
        leave() {},
        pointerdown(event, at) {
            const index = store.selectedSurface();
            const x = Math.floor(at.x);
            const y = Math.floor(at.y);
            if (index >= 0 && x >= 0 && y >= 0 && x < kRasterWidth && y < kRasterHeight) {
                store.setSurface(index, { colorX: x, colorY: y }, 'pick colour');
            }
            editor.finishPick();
        },
        dblclick() {},
        key(event) {
            if (event.key === 'Escape') {
                editor.finishPick();
                return true;
            }
            return false;
        },
    };
}
