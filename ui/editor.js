// The room editor: a person turns a photo into a room. It asks for a photo
// through the host, shows it as the room raster will hold it, lets the user
// draw surfaces, keep-areas and perspective quadrilaterals, keeps the work as
// a project, and builds the room. The page's shell mounts it in its editor
// screen (createEditor) and shows or hides that screen.
// This module mounts the screen and runs its life; the state and its edits
// are the store (editor-store.js), each tool a module (editor-tool-*.js),
// the controls editor-screen.js, the photo editor-picture.js, the projects
// editor-projects.js, the build editor-build.js.

import { onChoosePicture, onVariable } from './events.js';
import { mountCanvas } from './editor-canvas.js';
import { createBuild } from './editor-build.js';
import { createDialogs } from './editor-dialogs.js';
import { workProblems } from './editor-documents.js';
import { photoAttributes } from './editor-engine.js';
import { placePicture } from './editor-geometry.js';
import { createHostLink } from './editor-host.js';
import { emptyWork } from './editor-model.js';
import { createPanel } from './editor-panel.js';
import { createPicture } from './editor-picture.js';
import { createProjects } from './editor-projects.js';
import { createScreen, kSnapOffKey, remember, remembered } from './editor-screen.js';
import { EditorStore } from './editor-store.js';
import { editorStrings } from './editor-strings.js';
import { createSurfaceFinder } from './editor-surface-finder.js';
import { drawHandler } from './editor-tool-draw.js';
import { keepBoxHandler } from './editor-tool-keep-box.js';
import { emptyLength, lengthHandler } from './editor-tool-length.js';
import { perspectiveHandler } from './editor-tool-perspective.js';
import { pickHandler } from './editor-tool-pick.js';
import { selectSurfaceHandler } from './editor-tool-select-surface.js';
import { selectHandler } from './editor-tool-select.js';
import { measureStrings } from './measure-strings.js';

/** Mounts the room editor in `root` (an empty section); see the page's shell for the calls. */
export function createEditor({ root, lang = 'en', onRoomBuilt = () => {}, onClose = () => {} }) {
    const t = editorStrings(lang);
    const store = new EditorStore();
    const model = store;
    const scene = store.scene;
    scene.work = model.work;
    scene.snapToEdges = !remembered(kSnapOffKey);
    // What the editor's parts share: the photo's bitmap, the project's name,
    // whether the screen is in use, and the host's pending picture choice.
    const session = { bitmap: null, projectName: '', active: false, pictureRequested: null };
    let handler = null;

    // ---- the screen ----
    const screen = createScreen({
        root, t, snapToEdges: scene.snapToEdges, lengthLabel: measureStrings(lang).setLength,
        actions: {
            setTool: (tool) => setTool(tool),
            closeOutline: () => handler?.closeOutline?.(),
            findSurfaces: () => findSurfaces(),
            setSnapToEdges: (on) => {
                store.setSnapToEdges(on);
                remember(kSnapOffKey, !on);
            },
            undo: () => model.undo(),
            redo: () => model.redo(),
            rotateBy: (quarters) => rotateBy(quarters),
            zoomBy: (factor) => zoomBy(factor),
            fit: () => fit(),
            createRoom: () => build.createRoom(),
            saveProject: () => projects.saveProject(),
            openProjects: () => projects.openProjects(),
            newRoom: () => picture.newRoom(),
            close: async () => { if (await leave()) { onClose(); } },
        },
    });
    const { alert, canvas, stage, say, warn } = screen;

    const panel = createPanel({
        t, model, scene,
        select: (selection) => store.select(selection),
        pickColour: () => setTool('pick'),
        fitPerspective: (index) => finder.fitPerspective(index),
        sampleColour: (x, y) => sampleColour(x, y),
    });
    screen.place(panel.element);

    const { dialog, ask, askName } = createDialogs(root, t);

    // ---- the host ----
    const { command, directory, readProject, loadPicture } = createHostLink((name, value) => picture.handleVariable(name, value));

    onVariable((name, value) => {
        if (session.active) {
            picture.handleVariable(name, value);
        }
    });
    onChoosePicture(() => {
        if (session.active && session.pictureRequested) {
            session.pictureRequested();
        }
    });

    // ---- the surface finder ----
    const finder = createSurfaceFinder({
        command: (name, arg) => command(name, arg),
        photo: () => (session.bitmap ? photoAttributes(model.work.picture?.path, scene.place, model.work.rotate) : null),
        store, t, say, warn,
        onProgress: (percent) => {
            screen.showProgress(percent);
            store.setFinding(percent !== null);
        },
    });

    async function findSurfaces() {
        if (!session.bitmap || scene.finding) {
            return;
        }
        screen.findButton.disabled = true;
        try {
            if (await finder.findAll() > 0) {
                setTool('select');
            }
        } finally {
            screen.findButton.disabled = false;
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
        screen.showTool(tool, `${{
            surface: t.drawingHint, keep: t.drawingHint, select: t.selectHint,
            perspective: t.perspectiveHint, pick: t.pickHint,
            selectSurface: t.selectSurfaceHint, keepBox: t.keepBoxHint, length: measureStrings(lang).lengthHint,
        }[tool]} ${t.panHint}`);
        redraw();
    }

    const view = mountCanvas({
        root, canvas, stage, store, isShown: () => isShown(),
        onDrawn: () => {
            screen.zoomText.textContent = t.zoomLevel(Math.round(scene.view.zoom * 100));
            screen.rotationText.textContent = t.rotation(model.work.rotate);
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
        if (!model.work.picture || !session.bitmap) {
            return;
        }
        store.turn(quarters, session.bitmap.width, session.bitmap.height);
        picture.showThumb().catch(() => {});
    }

    function sampleColour(x, y) {
        if (!scene.raster) {
            return 'transparent';
        }
        const [r, g, b] = scene.raster.getContext('2d').getImageData(x, y, 1, 1).data;
        return `rgb(${r}, ${g}, ${b})`;
    }

    // ---- the photo, the projects and the build ----
    const parts = {
        t, lang, store, session, command, directory, readProject, loadPicture, dialog, ask, askName,
        say, warn, alert, panel, thumb: panel.thumb, onRoomBuilt, length: editorApi.length,
        roomNames: () => build.roomNames(),
        isDirty: () => isDirty(), closeEmpty: () => closeEmpty(), setTool: (tool) => setTool(tool),
        fit: () => fit(), redraw: () => redraw(), showGuide: (show) => screen.showGuide(show),
        redrawRaster: () => picture.redrawRaster(), showThumb: () => picture.showThumb(),
    };
    const picture = createPicture(parts);
    const projects = createProjects(parts);
    const build = createBuild(parts);

    model.subscribe(() => {
        const bitmap = session.bitmap;
        if (scene.place && model.work.picture && bitmap) {
            const place = placePicture(bitmap.width, bitmap.height, model.work.rotate);
            if (place.x !== scene.place.x || place.w !== scene.place.w || place.y !== scene.place.y ||
                scene.rasterRotate !== model.work.rotate) {
                picture.redrawRaster();
            }
        } else {
            picture.redrawRaster();
        }
        scene.rasterRotate = model.work.rotate;
        // A build refusal goes once the edits have mended what it named.
        const refusal = build.refusal();
        if (refusal && alert.textContent === refusal && workProblems(model.work).length === 0) {
            alert.textContent = '';
        }
        panel.render();
        redraw();
    });

    // ---- the screen's life ----
    function isShown() {
        return session.active && root.isConnected && !root.hidden && root.getClientRects().length > 0;
    }

    function isDirty() {
        return model.isDirty() || (scene.draft?.points.length ?? 0) > 0;
    }

    // With nothing in hand, a cancelled choice leaves the editor.
    function closeEmpty() {
        if (!model.work.picture) {
            session.active = false;
            onClose();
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
        session.bitmap = null;
        session.projectName = '';
        scene.selection = null;
        model.reset(emptyWork(), true);
        panel.thumb.hidden = true;
        session.active = false;
        return true;
    }

    setTool('surface');
    panel.render();
    return { newRoom: () => picture.newRoom(), openProjects: () => projects.openProjects(), leave, isDirty };
}
