// The studio's rooms in metres: the "Real size" checkbox (shown where the
// room has a scale and the engine can lay the textures at their size) and the
// "Shopping list" dialog: per surface its area, material and quantity, the
// full width of a wall cut by the photo's edge, the list as a CSV file and a
// print layout with the before and after pictures.

import { measureStrings } from './measure-strings.js';
import {
    kCsvFileName, quantitiesOf, quantitiesRequest, shoppingCsv, shoppingRows,
} from './shopping.js';
import { formatLength, lengthFieldText, measurementSystem, parseLength } from './units.js';

function make(tag, attributes = {}, ...children) {
    const element = document.createElement(tag);
    for (const [name, value] of Object.entries(attributes)) {
        if (name === 'text') {
            element.textContent = value;
        } else if (name === 'className') {
            element.className = value;
        } else if (value !== null && value !== undefined && value !== false) {
            element.setAttribute(name, value === true ? '' : value);
        }
    }
    element.append(...children.filter(Boolean));
    return element;
}

function saveText(text, fileName, type) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([text], { type }));
    link.download = fileName;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}

const loaded = (image) => (image.complete ? Promise.resolve()
    : new Promise((resolve) => { image.onload = resolve; image.onerror = resolve; }));

/**
 * Wires the checkbox (#real-size) and the button (#shopping-list).
 * `ask(name, arg)` sends a command and resolves its reply; `room()` and
 * `label()` name the room shown; `pictures()` gives {before, after}
 * addresses; `onRealSize(on)` renders again at the chosen size.
 */
export function setUpShopping({ lang, ask, room, label, pictures, onRealSize }) {
    const m = measureStrings(lang);
    const system = measurementSystem();
    const checkbox = document.getElementById('real-size');
    const checkboxLabel = document.getElementById('real-size-label');
    const openButton = document.getElementById('shopping-list');
    document.getElementById('real-size-text').textContent = m.realSize;
    openButton.textContent = m.shoppingList;

    let current = null;       // the last figures read, for the room they are of
    let asked = 0;            // grows with every request, so that a late reply is dropped
    let pending = Promise.resolve();  // the figures being asked for
    const widths = new Map(); // room -> {surface index: full width in metres}
    const heights = new Map(); // room -> floor-to-ceiling height in metres

    // ---- the dialog ----
    const title = make('h2', { id: 'shopping-title' });
    const note = make('p', { className: 'muted', text: m.areaNote });
    const message = make('p', { className: 'shopping-message', role: 'status' });
    const problem = make('p', { className: 'alert', role: 'alert' });
    const table = make('table', { className: 'shopping-table' });
    const heightInput = make('input', {
        type: 'text', inputmode: 'decimal', autocomplete: 'off', spellcheck: 'false', title: m.heightHint,
    });
    const heightField = make('label', { className: 'height' }, make('span', { text: m.roomHeight }), heightInput);
    const csvButton = make('button', { type: 'button', text: m.downloadCsv });
    const printButton = make('button', { type: 'button', text: m.print });
    const closeButton = make('button', { type: 'button', className: 'primary', text: m.close });
    const dialog = make('dialog', { className: 'wide shopping', 'aria-labelledby': 'shopping-title' },
        title, note, message, heightField, table, problem, make('div', { className: 'row' }, csvButton, printButton, closeButton));
    const sheet = make('section', { className: 'print-sheet', 'aria-hidden': 'true' });
    document.body.append(dialog, sheet);

    const rowsNow = () => (current?.scale === 'metres' ? shoppingRows(current, m, system, lang) : []);

    function headOf() {
        return make('thead', {}, make('tr', {}, ...[m.surfaceColumn, m.areaColumn, m.materialColumn, m.quantityColumn]
            .map((name) => make('th', { scope: 'col', text: name }))));
    }

    // The list as a table; `editable` gives a cut wall its width field.
    function bodyOf(rows, editable) {
        return make('tbody', {}, ...rows.map((row) => {
            const area = make('td', {}, make('span', { text: row.area }));
            if (row.cut) {
                area.append(make('span', { className: 'cut', text: m.cutByEdge }));
                if (editable && row.kindCode === 'wall') {
                    area.append(widthField(row));
                }
            }
            const quantity = make('td', {}, make('span', { text: row.quantity }));
            if (row.detail) {
                quantity.append(make('span', { className: 'detail', text: row.detail }));
            }
            return make('tr', {},
                make('th', { scope: 'row' }, make('span', { text: row.surface }), make('span', { className: 'kind', text: row.kind })),
                area, make('td', { text: row.material }), quantity);
        }));
    }

    // A cut wall's full width: typed in the page's units, sent in metres.
    function widthField(row) {
        const typed = widths.get(room())?.[row.index];
        const input = make('input', {
            type: 'text', inputmode: 'decimal', autocomplete: 'off', spellcheck: 'false',
            'aria-label': m.fullWidth(row.surface), title: m.widthHint,
            placeholder: formatLength(system === 'imperial' ? 3.6576 : 4, system, lang),
        });
        input.value = typed ? lengthFieldText(typed, system, lang) : '';
        const take = () => {
            const width = typedLength(input, m.fullWidth(row.surface));
            if (width === undefined) {
                return;
            }
            const mine = { ...(widths.get(room()) ?? {}) };
            if (width === null) {
                delete mine[row.index];
            } else {
                mine[row.index] = width;
            }
            if (mine[row.index] === widths.get(room())?.[row.index]) {
                return;
            }
            widths.set(room(), mine);
            problem.textContent = '';
            refresh().then(() => dialog.querySelector(`[data-surface="${row.index}"]`)?.focus());
        };
        input.dataset.surface = String(row.index);
        input.addEventListener('change', take);
        input.addEventListener('keydown', (event) => {
            if (event.key === 'Enter') {
                event.preventDefault();
                take();
            }
        });
        return make('label', { className: 'width' }, make('span', { text: m.fullWidthShort }), input);
    }

    // Reads a length typed in a field: metres, null for an empty field, or undefined (and says why) for no length.
    function typedLength(input, name) {
        const text = input.value.trim();
        if (text === '') {
            return null;
        }
        const read = parseLength(text, system);
        if (read.error) {
            problem.textContent = `${name}: ${m.lengthErrors[read.error]}`;
            input.focus();
            return undefined;
        }
        return read.metres;
    }

    function takeHeight() {
        const height = typedLength(heightInput, m.roomHeight);
        if (height === undefined || height === (heights.get(room()) ?? null)) {
            return;
        }
        if (height === null) {
            heights.delete(room());
        } else {
            heights.set(room(), height);
        }
        problem.textContent = '';
        refresh();
    }
    heightInput.addEventListener('change', takeHeight);
    heightInput.addEventListener('keydown', (event) => {
        if (event.key === 'Enter') {
            event.preventDefault();
            takeHeight();
        }
    });

    function drawDialog() {
        title.textContent = m.shoppingTitle(label());
        const height = heights.get(room());
        if (document.activeElement !== heightInput) {
            heightInput.value = height ? lengthFieldText(height, system, lang) : '';
        }
        const seen = current?.surfaces.find((s) => s.kind === 'wall' && s.height !== null)?.height;
        heightInput.placeholder = seen ? formatLength(seen, system, lang) : '';
        const rows = rowsNow();
        const measured = current?.scale === 'metres';
        message.textContent = current === null ? m.listFailed : measured ? '' : m.noScale;
        message.hidden = message.textContent === '';
        note.hidden = !measured;
        heightField.hidden = !measured;
        table.hidden = !measured;
        table.replaceChildren(headOf(), bodyOf(rows, true));
        csvButton.disabled = !measured;
        printButton.disabled = !measured;
    }

    function drawRealSize(busy = false) {
        const available = current?.realSizeAvailable === true;
        checkboxLabel.hidden = !available;
        checkbox.checked = available && current.realSize;
        checkbox.disabled = busy;
    }

    /** Asks the engine for the figures of the room shown; redraws what shows them. */
    function refresh() {
        pending = refreshNow();
        return pending;
    }

    async function refreshNow() {
        const shown = room();
        const mine = ++asked;
        let figures = null;
        try {
            const typed = widths.get(shown) ?? {};
            figures = quantitiesOf(await ask('simu quantities', quantitiesRequest(typed, heights.get(shown) ?? null, shown)));
        } catch {
            figures = null;
        }
        if (mine !== asked || shown !== room()) {
            return;
        }
        // Figures of another room are none.
        current = figures && (figures.room === '' || figures.room === shown) ? figures : null;
        drawRealSize(checkbox.disabled);
        if (dialog.open) {
            drawDialog();
        }
    }

    async function open() {
        problem.textContent = '';
        drawDialog();
        dialog.showModal();
        await refresh();
        drawDialog();
    }

    async function print() {
        await pending;
        const { before, after } = pictures();
        const figure = (address, caption) => {
            const image = make('img', { src: address, alt: caption });
            return { image, element: make('figure', {}, image, make('figcaption', { text: caption })) };
        };
        const shots = [figure(before, m.before), figure(after ?? before, m.after)];
        const list = make('table', { className: 'shopping-table' }, headOf(), bodyOf(rowsNow(), false));
        sheet.replaceChildren(make('h1', { text: m.shoppingTitle(label()) }),
            make('div', { className: 'print-pictures' }, ...shots.map((shot) => shot.element)),
            list, make('p', { className: 'muted', text: m.areaNote }));
        await Promise.all(shots.map((shot) => loaded(shot.image)));
        window.print();
    }

    openButton.addEventListener('click', open);
    closeButton.addEventListener('click', () => dialog.close());
    csvButton.addEventListener('click', async () => {
        // The file holds the figures of the widths and height typed last.
        await pending;
        saveText(`\ufeff${shoppingCsv(rowsNow(), m, system)}`, kCsvFileName, 'text/csv;charset=utf-8');
    });
    printButton.addEventListener('click', () => print());
    checkbox.addEventListener('change', async () => {
        // The choice stands while the picture is rendered again; the engine's answer follows.
        if (current) {
            current.realSize = checkbox.checked;
        }
        await onRealSize(checkbox.checked);
        await refresh();
    });

    return {
        refresh,
        /**
         * The picture changed: after a loaded simulation (its setting) or while
         * the list is shown, or until real size is known to be offered, the
         * figures are asked again; a click alone does not wait for them.
         */
        pictureChanged(loaded) {
            if (loaded || dialog.open || !current?.realSizeAvailable) {
                refresh();
            }
        },
        /** A room turned to: its figures are asked again, the typed widths kept for it. */
        forget() {
            current = null;
            asked += 1;
            drawRealSize();
            if (dialog.open) {
                dialog.close();
            }
        },
        /** Disables the checkbox while a render runs. */
        draw: (busy) => drawRealSize(busy),
    };
}
