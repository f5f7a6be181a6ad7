// The editor's side panel: the picture's thumbnail, the surfaces in order
// (select, reorder, delete, each with the problems that stop a build), the
// selected surface's settings (name, paint only, group, blur, colour sample,
// perspective reset and fit) and the keep-areas; proposed outlines carry a
// mark and a "Keep" button until the user keeps them. It is drawn from the
// store, and changes the work only through the store's named edits.

import { workDoubts, workProblems } from './editor-documents.js';
import { button, el } from './editor-dom.js';

/**
 * The panel of an editor: `model` is the editor's store, `scene` its screen
 * state, `select(selection)`, `pickColour()` (starts the colour pick on the
 * canvas), `fitPerspective(index)` (asks the photo's lines for surface
 * index's quadrilateral) and `sampleColour(x, y)` (a CSS colour of the room
 * raster). Answers {element, thumb, render()}.
 */
export function createPanel({ t, model, scene, select, pickColour, fitPerspective, sampleColour }) {
    const surfaceList = el('ol', { className: 'editor-list' });
    const keepList = el('ol', { className: 'editor-list' });
    const nameInput = el('input', { type: 'text', autocomplete: 'off', spellcheck: 'false', 'aria-label': t.surfaceName });
    const paintInput = el('input', { type: 'checkbox', 'aria-label': t.paintOnly });
    const groupSelect = el('select', { 'aria-label': t.group });
    const blurInput = el('input', { type: 'range', min: '0', max: '1', step: '0.05', 'aria-label': t.blur });
    const blurText = el('output', {});
    const swatch = el('span', { className: 'editor-swatch', 'aria-hidden': 'true' });
    const colourText = el('span', {});
    const pickButton = button(t.pickColour, () => pickColour(), { 'aria-pressed': 'false' });
    const legend = el('legend', {});
    const fitButton = button(t.fitPerspective, async () => {
        const index = selectedSurface();
        if (index >= 0 && !fitButton.disabled) {
            fitButton.disabled = true;
            try {
                await fitPerspective(index);
            } finally {
                fitButton.disabled = false;
            }
        }
    });

    const selectedSurface = () => (scene.selection?.set === 'surfaces' &&
        scene.selection.index < model.work.surfaces.length ? scene.selection.index : -1);
    const changeSelected = (changes, label) => {
        const index = selectedSurface();
        if (index >= 0) {
            model.setSurface(index, changes, label);
        }
    };

    const details = el('fieldset', { className: 'editor-details', hidden: true },
        legend,
        el('label', {}, el('span', { text: t.surfaceName }), nameInput),
        el('label', { className: 'editor-check' }, paintInput, el('span', { text: t.paintOnly })),
        el('label', {}, el('span', { text: t.group }), groupSelect),
        el('label', {}, el('span', { text: t.blur }), blurInput, blurText),
        el('div', { className: 'editor-colour' },
            el('span', { text: t.colourSample }), swatch, colourText, pickButton,
            button(t.clearColour, () => changeSelected({ colorX: -1, colorY: -1 }))),
        el('div', { className: 'editor-colour' },
            fitButton,
            button(t.resetPerspective, () => {
                const index = selectedSurface();
                if (index >= 0) {
                    model.resetQuad(index);
                }
            })));
    const thumb = el('img', { className: 'editor-thumb', alt: '', hidden: true });
    const element = el('div', { className: 'editor-side' },
        thumb,
        el('section', { role: 'region', 'aria-label': t.surfaces },
            el('h2', { text: t.surfaces }), surfaceList, details),
        el('section', { role: 'region', 'aria-label': t.keepAreas },
            el('h2', { text: t.keepAreas }), keepList));

    nameInput.addEventListener('change', () => changeSelected({ name: nameInput.value.trim() }, 'rename surface'));
    paintInput.addEventListener('change', () => changeSelected({ paint: paintInput.checked }));
    blurInput.addEventListener('input', () => { blurText.textContent = blurInput.value; });
    blurInput.addEventListener('change', () => changeSelected({ blur: Number(blurInput.value) }));
    groupSelect.addEventListener('change', () => {
        const value = groupSelect.value;
        const groups = model.work.surfaces.map((s) => s.group);
        changeSelected({ group: value === 'new' ? Math.max(0, ...groups) + 1 : Number(value) });
    });

    const surfaceLabel = (surface, index) => surface.name || t.surfaceNumber(index + 1);

    // The texts of the problems (and doubts) of each outline, by "surfaces:i" / "keeps:i".
    function problemsByOutline() {
        const byOutline = new Map();
        for (const doubt of workDoubts(model.work)) {
            byOutline.set(`surfaces:${doubt.index}`, [t.doubts[doubt.code]]);
        }
        for (const problem of workProblems(model.work)) {
            if (problem.kind !== 'work') {
                const key = `${problem.kind === 'surface' ? 'surfaces' : 'keeps'}:${problem.index}`;
                byOutline.set(key, [...(byOutline.get(key) ?? []), t.problems[problem.code]]);
            }
        }
        return byOutline;
    }

    function row(set, index, label, problems) {
        const work = model.work;
        const key = `${set}:${index}`;
        const selected = scene.selection?.set === set && scene.selection.index === index;
        const texts = problems.get(key) ?? [];
        const problemId = `editor-problem-${set}-${index}`;
        const items = [el('button', {
            type: 'button', className: 'editor-row-name', text: label, 'aria-pressed': String(selected),
            'data-row': key, 'aria-describedby': texts.length ? problemId : undefined,
            onclick: () => select({ set, index }),
        })];
        const outline = work[set][index];
        if (outline.proposed) {
            items.push(
                el('span', { className: 'editor-proposed', text: t.proposed }),
                button('\u2713', () => model.keepProposal(set, index),
                    { 'aria-label': t.keepProposal(label), title: t.keepProposal(label), 'data-row': `${key}:keep` }));
        }
        if (set === 'surfaces') {
            const move = (to) => () => {
                model.moveSurface(index, to);
                select({ set, index: to });
            };
            items.push(
                button('\u2191', move(index - 1),
                    { 'aria-label': t.moveUp(label), title: t.moveUp(label), disabled: index === 0, 'data-row': `${key}:up` }),
                button('\u2193', move(index + 1),
                    { 'aria-label': t.moveDown(label), title: t.moveDown(label), disabled: index === work.surfaces.length - 1, 'data-row': `${key}:down` }));
        }
        items.push(button('\u00d7', () => { model.removeOutline(set, index); select(null); },
            { 'aria-label': t.deleteOutline(label), title: t.deleteOutline(label), 'data-row': `${key}:delete` }));
        if (texts.length) {
            items.push(el('span', { id: problemId, className: 'editor-problem', text: texts.join('; ') }));
        }
        return el('li', { className: selected ? 'selected' : undefined }, ...items);
    }

    function render() {
        const work = model.work;
        if (scene.selection?.set && scene.selection.index >= work[scene.selection.set].length) {
            scene.selection = null;
        }
        const focused = element.contains(document.activeElement) ? document.activeElement.dataset?.row : undefined;
        const problems = problemsByOutline();
        scene.problems = new Set(workProblems(work).filter((p) => p.kind !== 'work')
            .map((p) => `${p.kind === 'surface' ? 'surfaces' : 'keeps'}:${p.index}`));
        scene.doubts = new Set(workDoubts(work).map((d) => `surfaces:${d.index}`));
        surfaceList.replaceChildren(...work.surfaces.map((s, i) => row('surfaces', i, surfaceLabel(s, i), problems)));
        if (work.surfaces.length === 0) {
            surfaceList.append(el('li', { className: 'editor-empty', text: t.noSurfaces }));
        }
        keepList.replaceChildren(...work.keeps.map((k, i) => row('keeps', i, t.keepNumber(i + 1), problems)));
        if (work.keeps.length === 0) {
            keepList.append(el('li', { className: 'editor-empty', text: t.noKeeps }));
        }
        if (focused) {
            element.querySelector(`[data-row="${CSS.escape(focused)}"]`)?.focus();
        }

        const index = selectedSurface();
        details.hidden = index < 0;
        pickButton.setAttribute('aria-pressed', String(scene.tool === 'pick'));
        if (index < 0) {
            return;
        }
        const surface = work.surfaces[index];
        legend.textContent = surfaceLabel(surface, index);
        if (document.activeElement !== nameInput) {
            nameInput.value = surface.name;
        }
        paintInput.checked = surface.paint;
        const groups = [...new Set(work.surfaces.map((s) => s.group).filter((g) => g !== -1))].sort((a, b) => a - b);
        groupSelect.replaceChildren(
            el('option', { value: '-1', text: t.noGroup }),
            ...groups.map((g) => el('option', { value: String(g), text: t.groupNumber(g) })),
            el('option', { value: 'new', text: t.newGroup }));
        groupSelect.value = String(surface.group);
        blurInput.value = String(surface.blur);
        blurText.textContent = String(surface.blur);
        const hasColour = surface.colorX >= 0 && surface.colorY >= 0;
        colourText.textContent = hasColour ? `${surface.colorX}, ${surface.colorY}` : t.noColour;
        swatch.style.background = hasColour ? sampleColour(surface.colorX, surface.colorY) : 'transparent';
    }

    return { element, thumb, render };
}
