// The saved simulations: the strip below the picture ("simu list", then each
// simulation's file for its room), the name asked when saving, the deletion
// after a confirmation, and the grid that compares a room's simulations.

import { confirmDialog } from './dialogs.js';
import { ask } from './jobs.js';
import { fileUrl, readXml } from './player.js';
import { deletedOf, failureOf, simulationFileOf, simulationListOf } from './replies.js';
import { nameMessage, nameProblem } from './names.js';
import { roomLabel } from './rooms.js';
import { format, reasonText, strings } from './strings.js';

/**
 * Wires the saved simulations. `directories()` gives the host's directories,
 * `currentRoom()` the room of the studio and `currentName()` the simulation
 * open in it; onOpen(name) opens a simulation; onMessage(text, isError)
 * reports.
 */
export function setUpSimulations({ lang, directories, currentRoom, currentName, onOpen, onMessage }) {
    const text = strings(lang);
    const saveDialog = document.getElementById('save-dialog');
    // Cancel is no submit button, so that Enter in the name field saves.
    document.getElementById('save-cancel').addEventListener('click', () => saveDialog.close('cancel'));
    const list = document.getElementById('saved-list');
    const empty = document.getElementById('saved-empty');
    let saved = [];  // [{name, room}] in listing order
    let version = Date.now();

    const pictureOf = (name, suffix) => fileUrl(`${directories().simulations}/${name}${suffix}`, version);

    function openButton(entry, picture) {
        const button = document.createElement('button');
        button.type = 'button';
        button.className = 'open';
        const image = document.createElement('img');
        image.alt = '';
        image.src = picture;
        const name = document.createElement('span');
        name.className = 'name';
        name.textContent = entry.name;
        button.append(image, name);
        button.title = entry.name;
        button.addEventListener('click', () => onOpen(entry.name));
        return button;
    }

    function deleteButton(entry) {
        const button = document.createElement('button');
        button.type = 'button';
        button.className = 'remove';
        button.textContent = '\u00d7';
        button.setAttribute('aria-label', format(text.deleteNamed, entry.name));
        button.title = format(text.deleteNamed, entry.name);
        button.addEventListener('click', () => remove(entry.name));
        return button;
    }

    function draw() {
        const room = currentRoom();
        // The simulations of the room in the studio come first.
        const mine = saved.filter((entry) => entry.room === room);
        const others = saved.filter((entry) => entry.room !== room);
        list.replaceChildren(...[...mine, ...others].map((entry, index) => {
            const item = document.createElement('li');
            // The other rooms' simulations stand apart, after a line.
            item.classList.toggle('other-room', index >= mine.length);
            item.classList.toggle('first-other', index === mine.length && mine.length > 0);
            const open = openButton(entry, pictureOf(entry.name, '_thumb.jpg'));
            if (entry.name === currentName()) {
                open.setAttribute('aria-current', 'true');
            }
            const madeOn = document.createElement('span');
            madeOn.className = 'room name';
            madeOn.textContent = format(text.madeOn, entry.room ? roomLabel(entry.room) : '\u2014');
            open.title = `${entry.name}\n${madeOn.textContent}`;
            item.append(open, madeOn, deleteButton(entry));
            return item;
        }));
        empty.hidden = saved.length > 0;
    }

    /** Lists the saved simulations again, each with its room. */
    async function refresh() {
        let names = [];
        try {
            names = simulationListOf(await ask('simu list', '')) ?? [];
        } catch (error) {
            onMessage(format(text.requestFailed, error.message), true);
        }
        version = Date.now();
        saved = await Promise.all(names.map(async (name) => {
            let file = null;
            try {
                file = simulationFileOf(await readXml('simulations', `${name}.xml`));
            } catch {
                file = null;
            }
            return { name, room: file?.room ?? '' };
        }));
        draw();
    }

    async function remove(name) {
        const sure = await confirmDialog({
            title: text.deleteTitle,
            message: format(text.deleteSimulationQuestion, name),
            yes: text.delete,
        });
        if (!sure) {
            return;
        }
        try {
            const reply = await ask('simu delete', name);
            if (deletedOf(reply)) {
                onMessage(format(text.deleted, name), false);
            } else {
                const failure = failureOf(reply);
                onMessage(format(text.simulationNotDeleted, name,
                    reasonText(text, failure?.reason ?? 'failed')), true);
            }
        } catch (error) {
            onMessage(error?.status === 409 ? format(text.simulationNotDeleted, name, text.jobRunning)
                : format(text.requestFailed, error.message), true);
        }
        await refresh();
    }

    /**
     * Asks for the name to save under: names that keep the rule only, and a name in use
     * only after "Overwrite". Resolves to the name, or null when cancelled.
     */
    function askName() {
        const dialog = saveDialog;
        const form = document.getElementById('save-form');
        const input = document.getElementById('save-name');
        const error = document.getElementById('save-error');
        input.value = currentName() ?? '';
        error.textContent = '';
        return new Promise((resolve) => {
            let answered = false;
            // The refusal stands for the name that was refused, not for the one being typed.
            const clearError = () => { error.textContent = ''; };
            const finish = (name) => {
                if (!answered) {
                    answered = true;
                    form.removeEventListener('submit', submit);
                    input.removeEventListener('input', clearError);
                    resolve(name);
                }
            };
            const submit = async (event) => {
                event.preventDefault();
                const name = input.value.trim();
                const problem = nameProblem(name, 'simulation');
                if (problem) {
                    error.textContent = nameMessage(problem, lang);
                    input.focus();
                    return;
                }
                if (saved.some((entry) => entry.name === name)) {
                    dialog.close();
                    const overwrite = await confirmDialog({
                        title: text.overwriteTitle,
                        message: format(text.overwriteQuestion, name),
                        yes: text.overwrite,
                    });
                    finish(overwrite ? name : null);
                    return;
                }
                dialog.close();
                finish(name);
            };
            form.addEventListener('submit', submit);
            input.addEventListener('input', clearError);
            dialog.addEventListener('close', () => finish(null), { once: true });
            dialog.showModal();
            input.select();
        });
    }

    /** Shows the saved simulations of `room` side by side; a click opens one. */
    function compare(room) {
        const dialog = document.getElementById('compare-dialog');
        const grid = document.getElementById('compare-grid');
        document.getElementById('compare-title').textContent = format(text.compareTitle, roomLabel(room));
        const mine = saved.filter((entry) => entry.room === room);
        grid.replaceChildren(...mine.map((entry) => {
            const item = document.createElement('li');
            const open = openButton(entry, pictureOf(entry.name, '.jpg'));
            open.addEventListener('click', () => dialog.close());
            item.append(open);
            return item;
        }));
        document.getElementById('compare-empty').hidden = mine.length > 0;
        document.getElementById('compare-hint').hidden = mine.length === 0;
        dialog.showModal();
    }

    return { refresh, draw, askName, compare, roomOf: (name) => saved.find((e) => e.name === name)?.room };
}
