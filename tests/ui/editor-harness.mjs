// Test-only shell for the room editor: the gallery's two buttons, the event
// fan-out fed from the player's stream, and the editor mounted as the page's
// shell mounts it. Served as ui/harness.js by the editor's browser test.
import { emitChoosePicture, emitVariable } from './events.js';
import { listen } from './player.js';

const gallery = document.getElementById('gallery');
const screen = document.getElementById('editor-screen');
const built = document.getElementById('built');
let editor = null;

listen(emitVariable, { 'choose-picture': () => emitChoosePicture() });

function showEditor(shown) {
    screen.hidden = !shown;
    gallery.hidden = shown;
}

async function editorOnce() {
    if (!editor) {
        const { createEditor } = await import('./editor.js');
        editor = createEditor({
            root: screen,
            lang: document.documentElement.lang || 'en',
            onRoomBuilt: async (name) => {
                if (await editor.leave()) {
                    showEditor(false);
                    built.textContent = `Built ${name}`;
                }
            },
            onClose: () => showEditor(false),
        });
    }
    return editor;
}

document.getElementById('new-room').addEventListener('click', async () => {
    showEditor(true);
    (await editorOnce()).newRoom();
});
document.getElementById('open-project').addEventListener('click', async () => {
    showEditor(true);
    (await editorOnce()).openProjects();
});
