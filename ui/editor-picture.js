// The editor's photo: a new room starts with the photo notice and the choice
// of a picture, which is uploaded (the host converts PNG and HEIC), imported
// into the current project and shown as the room raster will hold it, with
// its thumbnail.

import { isCopyrightAccepted, isSafePath, parseImage, thumbRequest } from './editor-documents.js';
import { button, el } from './editor-dom.js';
import { isDamagedPicture, readOrientation, rotationOfOrientation } from './editor-exif.js';
import { kCreaVariable } from './editor-host.js';
import { emptyWork } from './editor-model.js';
import { kGuideSeenKey, remembered } from './editor-screen.js';
import { rasterOf } from './editor-view.js';
import { fileUrl, uploadPicture } from './player.js';

// The host sends choose-picture 100 ms after "crea new image"; past this the
// editor opens its picture dialog by itself.
const kPictureEventWaitMs = 1500;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const baseName = (path) => path.slice(path.lastIndexOf('/') + 1);

/**
 * The photo's part of an editor. `editor` gives t, store, session ({bitmap,
 * projectName, active, pictureRequested}), the host link (command,
 * directory, loadPicture), the dialogs (dialog, ask), say, warn, thumb (the
 * panel's thumbnail), isDirty(), closeEmpty(), setTool(tool), fit() and
 * showGuide(show).
 */
export function createPicture(editor) {
    const { t, store, session } = editor;
    const scene = store.scene;
    let pendingImage = null;

    function handleVariable(name, value) {
        if (name === kCreaVariable && pendingImage) {
            const path = parseImage(value);
            if (path !== null) {
                const resolve = pendingImage;
                pendingImage = null;
                resolve(path);
            }
        }
    }

    const fileInput = el('input', { type: 'file', accept: '.jpg,.jpeg,.png,.heic,.heif,image/jpeg,image/png,image/heic,image/heif' });
    fileInput.setAttribute('aria-label', t.photo);
    const pictureProblem = el('p', { className: 'editor-problem', role: 'alert' });
    const pictureDialog = editor.dialog(t.choosePhoto,
        el('p', { text: t.photoHint }),
        el('label', {}, el('span', { text: t.photo }), fileInput),
        pictureProblem,
        el('div', { className: 'editor-row' }, button(t.cancel, () => pictureDialog.close('cancel'))));

    /** Opens the picture choice; resolves the chosen File, or null. */
    function choosePicture() {
        return new Promise((resolve) => {
            fileInput.value = '';
            const finish = (file) => {
                fileInput.onchange = null;
                pictureDialog.onclose = null;
                if (pictureDialog.open) {
                    pictureDialog.close('done');
                }
                resolve(file);
            };
            fileInput.onchange = () => finish(fileInput.files?.[0] ?? null);
            pictureDialog.onclose = () => finish(null);
            if (!pictureDialog.open) {
                pictureDialog.showModal();
            }
            fileInput.click();
        });
    }

    function redrawRaster() {
        if (!session.bitmap) {
            scene.raster = null;
            scene.place = null;
            return;
        }
        const { raster, place } = rasterOf(session.bitmap, store.work.rotate);
        scene.raster = raster;
        scene.place = place;
    }

    async function showThumb() {
        const thumb = editor.thumb;
        const path = store.work.picture?.path;
        if (!path) {
            thumb.hidden = true;
            return;
        }
        const { value } = await editor.command('crea thumb', thumbRequest(path, store.work.rotate));
        if (value && value.includes('"true"')) {
            thumb.src = fileUrl(`${await editor.directory('gCurrentProjectDirectory')}/thumb.jpg`);
            thumb.hidden = false;
        }
    }

    /** Takes a chosen file: upload (the host converts PNG and HEIC), import, show. */
    async function usePicture(file) {
        const { command, directory } = editor;
        editor.say(t.uploading);
        const bytes = new Uint8Array(await file.arrayBuffer());
        if (isDamagedPicture(bytes)) {
            throw new Error(t.photoDamaged);
        }
        const rotate = rotationOfOrientation(readOrientation(bytes));
        const imageArrived = new Promise((resolve) => { pendingImage = resolve; });
        const upload = await uploadPicture(new Blob([bytes]));
        for (const set of upload.sets ?? []) {
            handleVariable(set.var, set.value);
        }
        const uploaded = await Promise.race([imageArrived, sleep(5000).then(() => upload.path)]);
        pendingImage = null;
        // Starting afresh: the current project's pictures go, and so does the work in hand.
        await command('crea clear');
        session.bitmap = null;
        session.projectName = '';
        scene.selection = null;
        store.reset(emptyWork(), true);
        await command('crea copyImage', uploaded);
        const working = `${await directory('gCurrentProjectDirectory')}/${baseName(uploaded)}`;
        if (!isSafePath(working)) {
            throw new Error(working);
        }
        const bitmap = await editor.loadPicture(working, t.photoDamaged);
        session.bitmap = bitmap;
        store.reset({ ...emptyWork(), picture: { path: working, width: bitmap.width, height: bitmap.height }, rotate }, false);
        session.projectName = '';
        redrawRaster();
        editor.fit();
        await showThumb();
        editor.setTool('surface');
        editor.say(t.photoReady);
        if (!remembered(kGuideSeenKey)) {
            editor.showGuide(true);
        }
    }

    /** A new room: the photo notice once, then the choice of a photo (again while the host refuses one). */
    async function newRoom() {
        const { command, dialog, ask } = editor;
        session.active = true;
        if (editor.isDirty() && !(await ask(t.confirmDiscard, t.discard))) {
            return;
        }
        editor.alert.textContent = '';
        try {
            const { value } = await command('crea getCopyright');
            if (!isCopyrightAccepted(value ?? '')) {
                const accepted = await new Promise((resolve) => {
                    const box = dialog(t.copyrightTitle, el('p', { text: t.copyrightText }),
                        el('div', { className: 'editor-row' },
                            button(t.cancel, () => box.close('cancel')),
                            button(t.accept, () => box.close('accept'), { className: 'primary' })));
                    box.addEventListener('close', () => { box.remove(); resolve(box.returnValue === 'accept'); });
                    box.showModal();
                });
                if (!accepted) {
                    editor.closeEmpty();
                    return;
                }
                await command('crea setCopyright');
            }
            const chosen = new Promise((resolve) => {
                let asked = false;
                const open = () => {
                    if (!asked) {
                        asked = true;
                        session.pictureRequested = null;
                        choosePicture().then(resolve);
                    }
                };
                session.pictureRequested = open;
                setTimeout(open, kPictureEventWaitMs);
            });
            await command('crea new image');
            let file = await chosen;
            pictureProblem.textContent = '';
            // A picture the host refuses leaves the choice open for another one.
            while (file) {
                try {
                    await usePicture(file);
                    return;
                } catch (error) {
                    editor.warn(t.photoFailed(error.message));
                    pictureProblem.textContent = t.photoFailed(error.message);
                    file = await choosePicture();
                }
            }
            editor.closeEmpty();
        } catch (error) {
            editor.warn(t.photoFailed(error.message));
        }
    }

    return { handleVariable, redrawRaster, showThumb, newRoom };
}
