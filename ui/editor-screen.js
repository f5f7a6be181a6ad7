// The editor screen's controls, laid out in its root: the toolbar (tools,
// the surface finder, undo and redo, the turn), the picture's stage with its
// canvas, progress bar and guide, the view's zoom under it, the project's
// actions, and the message lines. `actions` are the editor's, called by the
// controls; the side panel is placed with place(side).

import { button, el, iconButton } from './editor-dom.js';

export const kGuideSeenKey = 'roomtint.editor.guideSeen';
export const kSnapOffKey = 'roomtint.editor.snapToEdgesOff';

/** Whether this browser has `key` stored (the guide closed, edge following turned off). */
export function remembered(key) {
    try {
        return localStorage.getItem(key) !== null;
    } catch {
        return false;
    }
}

/** Stores `key` (on) or forgets it. */
export function remember(key, on) {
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

/**
 * The controls of an editor mounted in `root` with texts `t`; `snapToEdges`
 * the edge following's state to start with. `actions`: setTool(tool),
 * closeOutline(), findSurfaces(), setSnapToEdges(on), undo(), redo(),
 * rotateBy(quarters), zoomBy(factor), fit(), createRoom(), saveProject(),
 * openProjects(), newRoom(), close().
 */
export function createScreen({ root, t, snapToEdges, lengthLabel, actions }) {
    addStylesheet();
    root.classList.add('editor');
    root.setAttribute('aria-label', t.editor);

    const status = el('p', { className: 'editor-status', role: 'status' });
    const alert = el('p', { className: 'editor-alert', role: 'alert' });
    const toolButtons = {};
    const toolButton = (tool, label) => {
        toolButtons[tool] = el('button', {
            type: 'button', 'aria-pressed': 'false', text: label, onclick: () => actions.setTool(tool),
        });
        return toolButtons[tool];
    };
    const closeOutlineButton = iconButton('\u23ce', t.closeOutline, () => actions.closeOutline());
    const findButton = button(t.findSurfaces, () => actions.findSurfaces());
    const snapInput = el('input', { type: 'checkbox' });
    snapInput.checked = snapToEdges;
    snapInput.addEventListener('change', () => actions.setSnapToEdges(snapInput.checked));
    const undoButton = iconButton('\u21b6', t.undo, () => actions.undo(), { 'aria-keyshortcuts': 'Control+Z' });
    const redoButton = iconButton('\u21b7', t.redo, () => actions.redo(), { 'aria-keyshortcuts': 'Control+Shift+Z' });
    const rotationText = el('span', { className: 'editor-rotation' });
    const zoomText = el('span', { className: 'editor-zoom' });
    // The toolbar holds what works on the picture, on one row; the view's
    // zoom sits under the picture, the project's actions at the top of the side.
    const toolbar = el('div', { role: 'toolbar', 'aria-label': t.tools, className: 'editor-toolbar' },
        el('div', { className: 'editor-group' },
            toolButton('surface', t.surface), toolButton('keep', t.keepArea),
            toolButton('perspective', t.perspective), toolButton('select', t.select),
            toolButton('selectSurface', t.selectSurface), toolButton('keepBox', t.keepFromBox),
            toolButton('length', lengthLabel), closeOutlineButton),
        el('div', { className: 'editor-group' }, findButton,
            el('label', { className: 'editor-check' }, snapInput, el('span', { text: t.snapToEdges }))),
        el('div', { className: 'editor-group' }, undoButton, redoButton),
        el('div', { className: 'editor-group' },
            iconButton('\u27f2', t.rotateLeft, () => actions.rotateBy(-1)),
            iconButton('\u27f3', t.rotateRight, () => actions.rotateBy(1)),
            rotationText));
    const viewControls = el('div', { className: 'editor-group editor-view-controls' },
        iconButton('\u2212', t.zoomOut, () => actions.zoomBy(1 / 1.25)), iconButton('+', t.zoomIn, () => actions.zoomBy(1.25)),
        button(t.fit, () => actions.fit()), zoomText);
    const projectActions = el('div', { className: 'editor-project-actions' },
        button(t.createRoom, () => actions.createRoom(), { className: 'primary' }),
        button(t.saveProject, () => actions.saveProject()),
        button(t.openProject, () => actions.openProjects()),
        button(t.newRoom, () => actions.newRoom()),
        button(t.help, () => showGuide(true)),
        button(t.close, () => actions.close()));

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

    /** Places the side panel (its element) and lays the screen out in the root. */
    function place(side) {
        side.prepend(projectActions);
        root.replaceChildren(toolbar, el('div', { className: 'editor-body' }, stage, side),
            el('div', { className: 'editor-footer' },
                el('div', { className: 'editor-messages' }, hint, status, alert), viewControls));
    }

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

    /** Shows the tool `tool` as chosen, with its hint. */
    function showTool(tool, hintText) {
        for (const [name, b] of Object.entries(toolButtons)) {
            b.setAttribute('aria-pressed', String(name === tool));
        }
        closeOutlineButton.disabled = !(tool === 'surface' || tool === 'keep');
        hint.textContent = hintText;
        canvas.dataset.tool = tool;
    }

    /** Shows the guide, or hides it and remembers it was seen. */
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

    /** Shows the finder's progress (percent), or hides it (null). */
    function showProgress(percent) {
        findProgress.hidden = percent === null;
        findProgress.value = percent ?? 0;
    }

    return {
        alert, canvas, stage, guide, findButton, rotationText, zoomText,
        place, say, warn, showTool, showProgress, showGuide,
    };
}
