// The diagnostics console: sends any command with its argument, lists every
// variable set in order, shows the directories, and polls a job until it ends.

import { sendCommand } from './player.js';

/** The commands of the router, offered while typing. */
export const knownCommands = [
    'getDirectories', 'getTmpDir', 'trace', 'link', 'exec', 'quit', 'crea new image',
    'simu send', 'simu progress', 'simu history', 'simu load', 'simu load init', 'simu save',
    'simu list', 'simu roomList', 'simu delete', 'delete room',
    'crea create', 'crea progress', 'crea save', 'crea list', 'crea thumb', 'crea copyImage',
    'crea delete', 'crea clear', 'crea getCopyright', 'crea setCopyright',
];

const kPollInterval = 100;  // ms between progress polls of a running job

/**
 * Wires the console. `onSets(sets)` gets every batch of variable sets (to the
 * other panels), `onActions(actions)` the host's actions.
 */
export function setUpConsole({ onSets, onActions }) {
    const form = document.getElementById('command-form');
    const nameInput = document.getElementById('command-name');
    const argInput = document.getElementById('command-arg');
    const progress = document.getElementById('job-progress');
    const list = document.getElementById('command-names');
    for (const name of knownCommands) {
        list.append(new Option(name));
    }

    async function run(name, arg) {
        logCommand(name, arg);
        try {
            const answer = await sendCommand(name, arg);
            onSets(answer.sets);
            if (answer.actions) {
                onActions(answer.actions);
            }
            if (answer.poll) {
                await pollJob(answer.poll);
            }
        } catch (error) {
            logError(`${name}: ${error.message}`);
        }
    }

    // Polls until the reply is no longer a progress text.
    async function pollJob(poll) {
        progress.hidden = false;
        progress.value = 0;
        try {
            for (;;) {
                await new Promise((resolve) => setTimeout(resolve, kPollInterval));
                const answer = await sendCommand(poll, '');
                const values = answer.sets.map((set) => set.value);
                const running = values.find((value) => value.startsWith('<progress>'));
                if (running === undefined) {
                    onSets(answer.sets);
                    return;
                }
                progress.value = parseFloat(running.slice('<progress>'.length)) || 0;
            }
        } finally {
            progress.hidden = true;
        }
    }

    form.addEventListener('submit', (event) => {
        event.preventDefault();
        run(nameInput.value, argInput.value);
    });
    return { run };
}

function appendEntry(entry) {
    const log = document.getElementById('log');
    log.append(entry);
    entry.scrollIntoView({ block: 'nearest' });
}

function logCommand(name, arg) {
    const entry = document.createElement('li');
    entry.className = 'sent';
    entry.textContent = arg ? `\u2192 ${name} (${arg})` : `\u2192 ${name}`;
    appendEntry(entry);
}

/** Adds one variable set to the log. */
export function logVariable(name, value) {
    const entry = document.createElement('li');
    entry.className = 'set';
    entry.dataset.var = name;
    const label = document.createElement('span');
    label.className = 'var';
    label.textContent = name;
    const text = document.createElement('span');
    text.className = 'value';
    text.textContent = value;
    entry.append(label, ' = ', text);
    appendEntry(entry);
}

/** Adds an error line to the log. */
export function logError(message) {
    const entry = document.createElement('li');
    entry.className = 'error';
    entry.setAttribute('role', 'alert');
    entry.textContent = message;
    appendEntry(entry);
}

/** Shows the six directory variables where getDirectories sets them. */
export function showDirectory(name, value) {
    const cell = document.querySelector(`[data-testid="dir-${CSS.escape(name)}"]`);
    if (cell) {
        cell.textContent = value;
        cell.title = value;
    }
}
