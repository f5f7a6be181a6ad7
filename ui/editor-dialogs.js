// The editor's modal dialogs: native <dialog> elements shown with
// showModal(), so focus stays inside and Escape cancels. Each is labelled by
// its heading and removed when it closes.

import { button, el } from './editor-dom.js';

/** The dialogs of an editor mounted in `root`, with its texts `t`. */
export function createDialogs(root, t) {
    /** A dialog (not yet shown) with a heading and content, kept in the editor's root. */
    function dialog(title, ...content) {
        const heading = el('h2', { text: title });
        const box = el('dialog', { className: 'editor-dialog' }, heading, ...content);
        heading.id = `editor-dialog-${Math.random().toString(36).slice(2)}`;
        box.setAttribute('aria-labelledby', heading.id);
        root.append(box);
        return box;
    }

    /** Asks a question; resolves true for `yes`. Escape or `no` (the first, focused answer) say no. */
    function ask(message, yes, no = t.cancel, title = t.editor) {
        return new Promise((resolve) => {
            const box = dialog(title, el('p', { text: message }),
                el('div', { className: 'editor-row' },
                    button(no, () => box.close('no')), button(yes, () => box.close('yes'), { className: 'primary' })));
            box.addEventListener('close', () => {
                box.remove();
                resolve(box.returnValue === 'yes');
            });
            box.showModal();
        });
    }

    /**
     * Asks for a name in a textbox labelled `label`; resolves it, or null when
     * cancelled. `check(name)` resolves a problem text (shown, the dialog stays)
     * or null.
     */
    function askName(title, label, action, initial, check) {
        return new Promise((resolve) => {
            const input = el('input', { type: 'text', autocomplete: 'off', spellcheck: 'false' });
            input.value = initial;
            const problem = el('p', { className: 'editor-problem', role: 'alert' });
            const form = el('form', { method: 'dialog' },
                el('label', {}, el('span', { text: label }), input), problem,
                el('div', { className: 'editor-row' },
                    button(t.cancel, () => box.close('cancel')),
                    el('button', { type: 'submit', text: action, className: 'primary' })));
            const box = dialog(title, form);
            let answer = null;
            // A refusal stands for the name that was refused, not for the one being typed.
            input.addEventListener('input', () => { problem.textContent = ''; });
            form.addEventListener('submit', async (event) => {
                event.preventDefault();
                const why = await check(input.value);
                if (why) {
                    problem.textContent = why;
                    input.focus();
                    return;
                }
                answer = input.value;
                box.close('ok');
            });
            box.addEventListener('close', () => {
                box.remove();
                resolve(answer);
            });
            box.showModal();
            input.select();
        });
    }

    return { dialog, ask, askName };
}
