// The editor's build: the work checked (problems stop it, doubts are asked
// about), the room named (a name taken is replaced only when the user says
// so), "crea create" run as a job with its progress, and the built room
// handed to the page.

import { readCategories } from './catalogue.js';
import { createRequest, parseRoomList, workDoubts, workProblems } from './editor-documents.js';
import { el } from './editor-dom.js';
import { kCreaVariable, kSimuVariable } from './editor-host.js';
import { kCustomCategory } from './gallery.js';
import { roomBuilt, withLength } from './editor-tool-length.js';
import { runJob } from './jobs.js';
import { nameProblem } from './names.js';
import { failureOf } from './replies.js';
import { reasonText, strings } from './strings.js';

/**
 * The build of an editor. `editor` gives t, lang, store, session
 * ({projectName}), command, the dialogs (dialog, ask, askName), say, warn,
 * panel, redraw() and onRoomBuilt(name). Answers createRoom() and
 * refusal() (the message of the last build refused for problems).
 */
export function createBuild(editor) {
    const { t, lang, store } = editor;
    let busy = false;
    let buildRefusal = '';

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
            const { value } = await editor.command('simu roomList', category, kSimuVariable);
            for (const name of parseRoomList(value ?? '')) {
                names.add(name);
            }
        }
        return names;
    }

    async function createRoom() {
        const { ask, askName, dialog } = editor;
        if (!store.work.picture || busy) {
            return;
        }
        const general = workProblems(store.work);
        editor.panel.render();
        editor.redraw();
        if (general.length > 0) {
            const work = general.find((p) => p.kind === 'work');
            buildRefusal = work ? t.problems[work.code] : t.fixFirst;
            editor.warn(buildRefusal);
            return;
        }
        const doubts = workDoubts(store.work);
        if (doubts.length > 0) {
            const names = doubts.map(({ index }) => store.work.surfaces[index].name || t.surfaceNumber(index + 1));
            if (!(await ask(t.confirmDoubts(names.join(', ')), t.buildAnyway))) {
                return;
            }
        }
        const taken = await roomNames();
        const name = await askName(t.createRoom, t.roomName, t.create, editor.session.projectName, async (candidate) => {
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
            const reply = await runJob('crea create', withLength(createRequest(store.work, name), editor.length, store.work),
                (progress) => { bar.value = progress; }, kCreaVariable);
            const failure = failureOf(reply);
            if (failure) {
                box.close();
                box.remove();
                editor.warn(t.buildFailedBecause(name, reasonText(strings(lang), failure.reason)));
                return;
            }
            bar.value = 100;
            const built = parseRoomList((await editor.command('simu roomList', 'custom', kSimuVariable)).value ?? '');
            box.close();
            box.remove();
            if (!built.includes(name)) {
                editor.warn(t.buildFailed(name));
                return;
            }
            editor.say(t.built(name));
            roomBuilt(editor.length, name, store.work);
            editor.onRoomBuilt(name);
        } catch (error) {
            if (box.open) {
                box.close();
            }
            box.remove();
            editor.warn(t.commandFailed(error.message));
        } finally {
            busy = false;
        }
    }

    return { createRoom, roomNames, refusal: () => buildRefusal };
}
