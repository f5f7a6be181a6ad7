// The room editor: a person turns a photo into a room. It asks for a photo
// through the host, shows it as the room raster will hold it, lets the user
// draw surfaces, keep-areas and perspective quadrilaterals, keeps the work as
// a project, and builds the room. The page's shell mounts it in its editor
// screen (createEditor) and shows or hides that screen.
// Over 450 lines: it mounts the screen and runs its life (picture, projects,
// build); the state and its edits are the store (editor-store.js), each tool
// a module (editor-tool-*.js), the rest in editor-*.js.

import { readCategories } from './catalogue.js';
import { onChoosePicture, onVariable } from './events.js';
import { mountCanvas } from './editor-canvas.js';
import { createDialogs } from './editor-dialogs.js';
import {
    createRequest, isCopyrightAccepted, isSafePath, parseImage, parseProject, parseProjectList, parseRoomList,
    projectDocument, thumbRequest, workDoubts, workProblems,
} from './editor-documents.js';
import { button, el, iconButton } from './editor-dom.js';
import { photoAttributes } from './editor-engine.js';
import { isDamagedPicture, readOrientation, rotationOfOrientation } from './editor-exif.js';
import { placePicture } from './editor-geometry.js';
import { createHostLink, kCreaVariable, kSimuVariable } from './editor-host.js';
import { emptyWork } from './editor-model.js';
import { createPanel } from './editor-panel.js';
import { EditorStore } from './editor-store.js';
import { editorStrings } from './editor-strings.js';
import { createSurfaceFinder } from './editor-surface-finder.js';
import { drawHandler } from './editor-tool-draw.js';
import { keepBoxHandler } from './editor-tool-keep-box.js';
import { emptyLength, lengthHandler, roomBuilt, withLength } from './editor-tool-length.js';
import { perspectiveHandler } from './editor-tool-perspective.js';
import { pickHandler } from './editor-tool-pick.js';
import { selectSurfaceHandler } from './editor-tool-select-surface.js';
import { selectHandler } from './editor-tool-select.js';
import { rasterOf } from './editor-view.js';
import { kCustomCategory } from './gallery.js';
import { measureStrings } from './measure-strings.js';
import { runJob } from './jobs.js';
import { nameProblem } from './names.js';
import { failureOf } from './replies.js';
import { reasonText, strings } from './strings.js';
import { fileUrl, uploadPicture } from './player.js';

const kGuideSeenKey = 'roomtint.editor.guideSeen';
const kSnapOffKey = 'roomtint.editor.snapToEdgesOff';
// The host sends choose-picture 100 ms after "crea new image"; past this the
// editor opens its picture dialog by itself.
const kPictureEventWaitMs = 1500;

// Whether this browser has `key` stored (the guide closed, edge following turned off).
function remembered(key) {
    try {
        return localStorage.getItem(key) !== null;
    } catch {
        return false;
    }
}

function remember(key, on) {
    try {
        if (on) {
            localStorage.setItem(key, '1');
        } else {
            localStorage.removeItem(key);
        }
    } catch {
        // Without storage the choice lasts as long as the page.
    }
}

let stylesheetAdded = false;

function addStylesheet() {
    if (stylesheetAdded) {
        return;
    }
    stylesheetAdded = true;
    const link = document.createElement('link');
    link.rel = 'stylesheet';
    link.href = new URL('./editor.css', import.meta.url).href;
    document.head.append(link);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const baseName = (path) => path.slice(path.lastIndexOf('/') + 1);

/** Mounts the room editor in `root` (an empty section); see the page's shell for the calls. */
export function createEditor({ root, lang = 'en', onRoomBuilt = () => {}, onClose = () => {} }) {
    addStylesheet();
    const t = editorStrings(lang);
    const store = new EditorStore();
    const model = store;
    const scene = store.scene;
    scene.work = model.work;
    scene.snapToEdges = !remembered(kSnapOffKey);
    let buildRefusal = '';  // the message of the last build refused for problems
    let bitmap = null;
    let active = false;
    let projectName = '';
    let handler = null;
    let pendingImage = null;
    let pictureRequested = null;
    let busy = false;

    root.classList.add('editor');
    root.setAttribute('aria-label', t.editor);

    // ---- DOM ----
    const status = el('p', { className: 'editor-status', role: 'status' });
    const alert = el('p', { className: 'editor-alert', role: 'alert' });
    const toolButtons = {};
    const toolButton = (tool, label) => {
        toolButtons[tool] = el('button', {
            type: 'button', 'aria-pressed': 'false', text: label, onclick: () => setTool(tool),
        });
        return toolButtons[tool];
    };
    const closeOutlineButton = iconButton('\u23ce', t.closeOutline, () => handler?.closeOutline?.());
    const findButton = button(t.findSurfaces, () => findSurfaces());
    const snapInput = el('input', { type: 'checkbox' });
    snapInput.checked = scene.snapToEdges;
    snapInput.addEventListener('change', () => {
        store.setSnapToEdges(snapInput.checked);
        remember(kSnapOffKey, !snapInput.checked);
    });
    const undoButton = iconButton('\u21b6', t.undo, () => model.undo(), { 'aria-keyshortcuts': 'Control+Z' });
    const redoButton = iconButton('\u21b7', t.redo, () => model.redo(), { 'aria-keyshortcuts': 'Control+Shift+Z' });
    const rotationText = el('span', { className: 'editor-rotation' });
    const zoomText = el('span', { className: 'editor-zoom' });
    // The toolbar holds what works on the picture, on one row; the view's
    // zoom sits under the picture, the project's actions at the top of the side.
    const toolbar = el('div', { role: 'toolbar', 'aria-label': t.tools, className: 'editor-toolbar' },
        el('div', { className: 'editor-group' },
            toolButton('surface', t.surface), toolButton('keep', t.keepArea),
            toolButton('perspective', t.perspective), toolButton('select', t.select),
            toolButton('selectSurface', t.selectSurface), toolButton('keepBox', t.keepFromBox),
            toolButton('length', measureStrings(lang).setLength), closeOutlineButton),
        el('div', { className: 'editor-group' }, findButton,
            el('label', { className: 'editor-check' }, snapInput, el('span', { text: t.snapToEdges }))),
        el('div', { className: 'editor-group' }, undoButton, redoButton),
        el('div', { className: 'editor-group' },
            iconButton('\u27f2', t.rotateLeft, () => rotateBy(-1)), iconButton('\u27f3', t.rotateRight, () => rotateBy(1)),
            rotationText));
    const viewControls = el('div', { className: 'editor-group editor-view-controls' },
        iconButton('\u2212', t.zoomOut, () => zoomBy(1 / 1.25)), iconButton('+', t.zoomIn, () => zoomBy(1.25)),
        button(t.fit, () => fit()), zoomText);
    const projectActions = el('div', { className: 'editor-project-actions' },
        button(t.createRoom, () => createRoom(), { className: 'primary' }),
        button(t.saveProject, () => saveProject()),
        button(t.openProject, () => openProjects()),
        button(t.newRoom, () => newRoom()),
        button(t.help, () => showGuide(true)),
        button(t.close, async () => { if (await leave()) { onClose(); } }));

    const canvas = el('canvas', {
        role: 'application', 'aria-label': t.editor,
        'aria-describedby': 'editor-hint', tabindex: '0', className: 'editor-canvas',
    });
    const hint = el('p', { id: 'editor-hint', className: 'editor-hint' });
    const guide = el('aside', { className: 'editor-guide', 'aria-labelledby': 'editor-guide-title', hidden: true },
        el('h2', { id: 'editor-guide-title', text: t.guideTitle }),
        el('ol', {}, ...t.guide.map((line) => el('li', { text: line }))),
        button(t.gotIt, () => showGuide(false)));
    const findProgress = el('progress', {
        className: 'editor-progress', max: '100', value: '0', 'aria-label': t.findingSurfaces, hidden: true,
    });
    const stage = el('div', { className: 'editor-stage' }, canvas, findProgress, guide);

    const panel = createPanel({
        t, model, scene,
        select: (selection) => store.select(selection),
        pickColour: () => setTool('pick'),
        fitPerspective: (index) => finder.fitPerspective(index),
        sampleColour: (x, y) => sampleColour(x, y),
    });
    const thumb = panel.thumb;
    const side = panel.element;
    side.prepend(projectActions);

    root.replaceChildren(toolbar, el('div', { className: 'editor-body' }, stage, side),
        el('div', { className: 'editor-footer' },
            el('div', { className: 'editor-messages' }, hint, status, alert), viewControls));

    const { dialog, ask, askName } = createDialogs(root, t);

    // A message longer than its line ends in an ellipsis; its tooltip shows it whole.
    function say(message) {
        alert.textContent = '';
        status.textContent = message;
        status.title = message;
    }

    function warn(message) {
        status.textContent = '';
        alert.textContent = message;
        alert.title = message;
    }

    // ---- the surface finder ----
    const finder = createSurfaceFinder({
        command: (name, arg) => command(name, arg),
        photo: () => (bitmap ? photoAttributes(model.work.picture?.path, scene.place, model.work.rotate) : null),
        store, t, say, warn,
        onProgress: (percent) => {
            findProgress.hidden = percent === null;
            findProgress.value = percent ?? 0;
            store.setFinding(percent !== null);
        },
    });

    async function findSurfaces() {
        if (!bitmap || scene.finding) {
            return;
        }
        findButton.disabled = true;
        try {
            if (await finder.findAll() > 0) {
                setTool('select');
            }
        } finally {
            findButton.disabled = false;
        }
    }

    // ---- the host ----
    const { command, directory, readProject, loadPicture } = createHostLink((name, value) => handleVariable(name, value));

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

    onVariable((name, value) => {
        if (active) {
            handleVariable(name, value);
        }
    });
    onChoosePicture(() => {
        if (active && pictureRequested) {
            pictureRequested();
        }
    });

    // ---- the picture ----
    const fileInput = el('input', { type: 'file', accept: '.jpg,.jpeg,.png,.heic,.heif,image/jpeg,image/png,image/heic,image/heif' });
    fileInput.setAttribute('aria-label', t.photo);
    const pictureProblem = el('p', { className: 'editor-problem', role: 'alert' });
    const pictureDialog = dialog(t.choosePhoto,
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
        if (!bitmap) {
            scene.raster = null;
            scene.place = null;
            return;
        }
        const { raster, place } = rasterOf(bitmap, model.work.rotate);
        scene.raster = raster;
        scene.place = place;
    }

    async function showThumb() {
        const path = model.work.picture?.path;
        if (!path) {
            thumb.hidden = true;
            return;
        }
        const { value } = await command('crea thumb', thumbRequest(path, model.work.rotate));
        if (value && value.includes('"true"')) {
            thumb.src = fileUrl(`${await directory('gCurrentProjectDirectory')}/thumb.jpg`);
            thumb.hidden = false;
        }
    }

    /** Takes a chosen file: upload (the host converts PNG and HEIC), import, show. */
    async function usePicture(file) {
        say(t.uploading);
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
        bitmap = null;
        projectName = '';
        scene.selection = null;
        model.reset(emptyWork(), true);
        await command('crea copyImage', uploaded);
        const working = `${await directory('gCurrentProjectDirectory')}/${baseName(uploaded)}`;
        if (!isSafePath(working)) {
            throw new Error(working);
        }
        bitmap = await loadPicture(working, t.photoDamaged);
        model.reset({ ...emptyWork(), picture: { path: working, width: bitmap.width, height: bitmap.height }, rotate }, false);
        projectName = '';
        redrawRaster();
        fit();
        await showThumb();
        setTool('surface');
        say(t.photoReady);
        if (!remembered(kGuideSeenKey)) {
            showGuide(true);
        }
    }

    // ---- tools, view and drawing ----
    const editorApi = {
        store, finder, t, say, warn,
        redraw: () => redraw(),
        tolerance: () => 8 / scene.view.zoom,
        finishPick: () => setTool('select'),
        lang, dialog, command, length: emptyLength(),
    };

    function setTool(tool) {
        handler?.leave();
        scene.tool = tool;
        handler = {
            surface: () => drawHandler(editorApi, 'surfaces'),
            keep: () => drawHandler(editorApi, 'keeps'),
            select: () => selectHandler(editorApi),
            perspective: () => perspectiveHandler(editorApi),
            pick: () => pickHandler(editorApi),
            selectSurface: () => selectSurfaceHandler(editorApi),
            keepBox: () => keepBoxHandler(editorApi),
            length: () => lengthHandler(editorApi),
        }[tool]();
        handler.enter();
        view.use(handler);
        for (const [name, b] of Object.entries(toolButtons)) {
            b.setAttribute('aria-pressed', String(name === tool));
        }
        closeOutlineButton.disabled = !(tool === 'surface' || tool === 'keep');
        hint.textContent = `${{
            surface: t.drawingHint, keep: t.drawingHint, select: t.selectHint,
            perspective: t.perspectiveHint, pick: t.pickHint,
            selectSurface: t.selectSurfaceHint, keepBox: t.keepBoxHint, length: measureStrings(lang).lengthHint,
        }[tool]} ${t.panHint}`;
        canvas.dataset.tool = tool;
        redraw();
    }

    const view = mountCanvas({
        root, canvas, stage, store, isShown: () => isShown(),
        onDrawn: () => {
            zoomText.textContent = t.zoomLevel(Math.round(scene.view.zoom * 100));
            rotationText.textContent = t.rotation(model.work.rotate);
        },
    });
    const { redraw, fit, zoomBy } = view;

    window.addEventListener('beforeunload', (event) => {
        if (isDirty()) {
            event.preventDefault();
            event.returnValue = '';
        }
    });

    function rotateBy(quarters) {
        if (!model.work.picture || !bitmap) {
            return;
        }
        store.turn(quarters, bitmap.width, bitmap.height);
        showThumb().catch(() => {});
    }

    function sampleColour(x, y) {
        if (!scene.raster) {
            return 'transparent';
        }
        const [r, g, b] = scene.raster.getContext('2d').getImageData(x, y, 1, 1).data;
        return `rgb(${r}, ${g}, ${b})`;
    }

    model.subscribe(() => {
        if (scene.place && model.work.picture && bitmap) {
            const place = placePicture(bitmap.width, bitmap.height, model.work.rotate);
            if (place.x !== scene.place.x || place.w !== scene.place.w || place.y !== scene.place.y ||
                scene.rasterRotate !== model.work.rotate) {
                redrawRaster();
            }
        } else {
            redrawRaster();
        }
        scene.rasterRotate = model.work.rotate;
        // A build refusal goes once the edits have mended what it named.
        if (buildRefusal && alert.textContent === buildRefusal && workProblems(model.work).length === 0) {
            alert.textContent = '';
        }
        panel.render();
        redraw();
    });

    function showGuide(show) {
        guide.hidden = !show;
        if (!show) {
            try {
                localStorage.setItem(kGuideSeenKey, '1');
            } catch {
                // Without storage the guide shows again next time.
            }
            canvas.focus();
        }
    }

    // ---- projects ----
    async function projectNames() {
        const { value } = await command('crea list', '');
        return parseProjectList(value ?? '');
    }

    async function saveProject() {
        if (!model.work.picture) {
            return;
        }
        const existing = await projectNames();
        const name = await askName(t.saveProject, t.name, t.save, projectName, async (candidate) => {
            const problem = nameProblem(candidate, 'project');
            if (problem) {
                return t.problems[problem];
            }
            if (candidate !== projectName && existing.includes(candidate) &&
                !(await ask(t.confirmReplaceProject(candidate), t.replace))) {
                return t.confirmReplaceProject(candidate);
            }
            return null;
        });
        if (name === null) {
            return;
        }
        try {
            const { value } = await command('crea save', projectDocument(model.work, name));
            const failure = failureOf(value);
            if (failure) {
                warn(t.saveFailedBecause(name, reasonText(strings(lang), failure.reason)));
                return;
            }
            if (!(await projectNames()).includes(name)) {
                throw new Error(name);
            }
            model.work.picture.path = `${await directory('gProjectsDirectory')}/${name}.jpg`;
            projectName = name;
            model.markSaved();
            say(t.saved(name));
        } catch {
            warn(t.saveFailed(name));
        }
    }

    let projectsDialog = null;

    async function openProjects() {
        active = true;
        projectsDialog?.close('refresh');
        const names = await projectNames();
        const projectsDir = await directory('gProjectsDirectory');
        const region = el('section', { role: 'region', 'aria-label': t.projects, className: 'editor-projects' });
        if (names.length === 0) {
            region.append(el('p', { text: t.noProjects }));
        }
        for (const name of names) {
            const open = el('button', { type: 'button', className: 'editor-project', onclick: () => openProject(name) },
                el('img', { alt: '', src: fileUrl(`${projectsDir}/${name}.jpg`), loading: 'lazy' }),
                el('span', { text: name }));
            const remove = button(t.deleteProject(name), async () => {
                if (await ask(t.confirmDeleteProject(name), t.delete)) {
                    await command('crea delete', name);
                    if (name === projectName) {
                        projectName = '';
                    }
                    say(t.deleted(name));
                    await openProjects();
                }
            });
            region.append(el('div', { className: 'editor-project-row' }, open, remove));
        }
        const box = dialog(t.openProject, region,
            el('div', { className: 'editor-row' }, button(t.cancel, () => box.close('cancel'))));
        projectsDialog = box;
        box.addEventListener('close', () => {
            box.remove();
            if (projectsDialog === box) {
                projectsDialog = null;
            }
            if (!model.work.picture && !['open', 'refresh'].includes(box.returnValue)) {
                closeEmpty();
            }
        });
        box.showModal();
    }

    // With nothing in hand, a cancelled choice leaves the editor.
    function closeEmpty() {
        if (!model.work.picture) {
            active = false;
            onClose();
        }
    }

    async function openProject(name) {
        projectsDialog?.close('open');
        if (isDirty() && !(await ask(t.confirmDiscard, t.discard))) {
            return;
        }
        try {
            const work = parseProject(await readProject(name));
            if (!work || !isSafePath(work.picture.path)) {
                throw new Error(name);
            }
            const picture = await loadPicture(work.picture.path);
            await command('crea clear');
            bitmap = picture;
            work.picture.width = picture.width;
            work.picture.height = picture.height;
            scene.selection = null;
            model.reset(work, true);
            projectName = name;
            redrawRaster();
            fit();
            await showThumb();
            setTool('select');
            say(t.opened(name));
            roomNames().then((rooms) => rooms.has(name) && roomBuilt(editorApi.length, name, model.work), () => {});
        } catch {
            warn(t.openFailed(name));
            if (!model.work.picture) {
                await openProjects();
            }
        }
    }

    // ---- building ----
    // The room categories of the page's categories.json; "custom" at least.
    async function categoryFlags() {
        try {
            const response = await fetch(new URL('./categories.json', import.meta.url), { cache: 'no-store' });
            const flags = (readCategories(await response.text(), lang) ?? []).map((entry) => entry.flag);
            return new Set([kCustomCategory, ...flags]);
        } catch {
            return new Set([kCustomCategory]);
        }
    }

    async function roomNames() {
        const names = new Set();
        for (const category of await categoryFlags()) {
            const { value } = await command('simu roomList', category, kSimuVariable);
            for (const name of parseRoomList(value ?? '')) {
                names.add(name);
            }
        }
        return names;
    }

    async function createRoom() {
        if (!model.work.picture || busy) {
            return;
        }
        const general = workProblems(model.work);
        panel.render();
        redraw();
        if (general.length > 0) {
            const work = general.find((p) => p.kind === 'work');
            buildRefusal = work ? t.problems[work.code] : t.fixFirst;
            warn(buildRefusal);
            return;
        }
        const doubts = workDoubts(model.work);
        if (doubts.length > 0) {
            const names = doubts.map(({ index }) => model.work.surfaces[index].name || t.surfaceNumber(index + 1));
            if (!(await ask(t.confirmDoubts(names.join(', ')), t.buildAnyway))) {
                return;
            }
        }
        const taken = await roomNames();
        const name = await askName(t.createRoom, t.roomName, t.create, projectName, async (candidate) => {
            const problem = nameProblem(candidate, 'room');
            if (problem) {
                return t.problems[problem];
            }
            if (taken.has(candidate) && !(await ask(t.confirmReplaceRoom(candidate), t.replace))) {
                return t.confirmReplaceRoom(candidate);
            }
            return null;
        });
        if (name === null) {
            return;
        }
        busy = true;
        const bar = el('progress', { max: '100', value: '0', 'aria-label': t.building });
        const box = dialog(t.building, el('p', { text: t.buildingRoom(name) }), bar);
        box.addEventListener('cancel', (event) => event.preventDefault());
        box.showModal();
        try {
            const reply = await runJob('crea create', withLength(createRequest(model.work, name), editorApi.length, model.work),
                (progress) => { bar.value = progress; }, kCreaVariable);
            const failure = failureOf(reply);
            if (failure) {
                box.close();
                box.remove();
                warn(t.buildFailedBecause(name, reasonText(strings(lang), failure.reason)));
                return;
            }
            bar.value = 100;
            const built = parseRoomList((await command('simu roomList', 'custom', kSimuVariable)).value ?? '');
            box.close();
            box.remove();
            if (!built.includes(name)) {
                warn(t.buildFailed(name));
                return;
            }
            say(t.built(name));
            roomBuilt(editorApi.length, name, model.work);
            onRoomBuilt(name);
        } catch (error) {
            if (box.open) {
                box.close();
            }
            box.remove();
            warn(t.commandFailed(error.message));
        } finally {
            busy = false;
        }
    }

    // ---- the screen's life ----
    function isShown() {
        return active && root.isConnected && !root.hidden && root.getClientRects().length > 0;
    }

    function isDirty() {
        return model.isDirty() || (scene.draft?.points.length ?? 0) > 0;
    }

    async function newRoom() {
        active = true;
        if (isDirty() && !(await ask(t.confirmDiscard, t.discard))) {
            return;
        }
        alert.textContent = '';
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
                    closeEmpty();
                    return;
                }
                await command('crea setCopyright');
            }
            const chosen = new Promise((resolve) => {
                let asked = false;
                const open = () => {
                    if (!asked) {
                        asked = true;
                        pictureRequested = null;
                        choosePicture().then(resolve);
                    }
                };
                pictureRequested = open;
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
                    warn(t.photoFailed(error.message));
                    pictureProblem.textContent = t.photoFailed(error.message);
                    file = await choosePicture();
                }
            }
            closeEmpty();
        } catch (error) {
            warn(t.photoFailed(error.message));
        }
    }

    async function leave() {
        if (isDirty() && !(await ask(t.confirmDiscard, t.discard))) {
            return false;
        }
        for (const box of root.querySelectorAll('dialog[open]')) {
            box.close();
        }
        try {
            await command('crea clear');
        } catch {
            // The host may be gone; nothing is kept by the page.
        }
        bitmap = null;
        projectName = '';
        scene.selection = null;
        model.reset(emptyWork(), true);
        thumb.hidden = true;
        active = false;
        return true;
    }

    setTool('surface');
    panel.render();
    return { newRoom, openProjects, leave, isDirty };
}
