// The editor's projects: the work in hand saved under a name (its photo
// kept beside it), the list of saved projects to open or delete, and a
// project opened again.

import { isSafePath, parseProject, parseProjectList, projectDocument } from './editor-documents.js';
import { button, el } from './editor-dom.js';
import { roomBuilt } from './editor-tool-length.js';
import { nameProblem } from './names.js';
import { fileUrl } from './player.js';
import { failureOf } from './replies.js';
import { reasonText, strings } from './strings.js';

/**
 * The projects' part of an editor. `editor` gives t, lang, store, session
 * ({bitmap, projectName, active}), the host link (command, directory,
 * readProject, loadPicture), the dialogs (dialog, ask, askName), say, warn,
 * isDirty(), closeEmpty(), the picture's redrawRaster() and showThumb(),
 * fit() and setTool(tool).
 */
export function createProjects(editor) {
    const { t, store, session } = editor;
    let projectsDialog = null;

    async function projectNames() {
        const { value } = await editor.command('crea list', '');
        return parseProjectList(value ?? '');
    }

    async function saveProject() {
        const { ask, askName, command, directory } = editor;
        if (!store.work.picture) {
            return;
        }
        const existing = await projectNames();
        const name = await askName(t.saveProject, t.name, t.save, session.projectName, async (candidate) => {
            const problem = nameProblem(candidate, 'project');
            if (problem) {
                return t.problems[problem];
            }
            if (candidate !== session.projectName && existing.includes(candidate) &&
                !(await ask(t.confirmReplaceProject(candidate), t.replace))) {
                return t.confirmReplaceProject(candidate);
            }
            return null;
        });
        if (name === null) {
            return;
        }
        try {
            const { value } = await command('crea save', projectDocument(store.work, name));
            const failure = failureOf(value);
            if (failure) {
                editor.warn(t.saveFailedBecause(name, reasonText(strings(editor.lang), failure.reason)));
                return;
            }
            if (!(await projectNames()).includes(name)) {
                throw new Error(name);
            }
            store.work.picture.path = `${await directory('gProjectsDirectory')}/${name}.jpg`;
            session.projectName = name;
            store.markSaved();
            editor.say(t.saved(name));
        } catch {
            editor.warn(t.saveFailed(name));
        }
    }

    async function openProjects() {
        const { ask, command, dialog } = editor;
        session.active = true;
        projectsDialog?.close('refresh');
        const names = await projectNames();
        const projectsDir = await editor.directory('gProjectsDirectory');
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
                    if (name === session.projectName) {
                        session.projectName = '';
                    }
                    editor.say(t.deleted(name));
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
            if (!store.work.picture && !['open', 'refresh'].includes(box.returnValue)) {
                editor.closeEmpty();
            }
        });
        box.showModal();
    }

    async function openProject(name) {
        projectsDialog?.close('open');
        if (editor.isDirty() && !(await editor.ask(t.confirmDiscard, t.discard))) {
            return;
        }
        try {
            const work = parseProject(await editor.readProject(name));
            if (!work || !isSafePath(work.picture.path)) {
                throw new Error(name);
            }
            const picture = await editor.loadPicture(work.picture.path);
            await editor.command('crea clear');
            session.bitmap = picture;
            work.picture.width = picture.width;
            work.picture.height = picture.height;
            store.scene.selection = null;
            store.reset(work, true);
            session.projectName = name;
            editor.redrawRaster();
            editor.fit();
            await editor.showThumb();
            editor.setTool('select');
            editor.say(t.opened(name));
            editor.roomNames().then((rooms) => rooms.has(name) && roomBuilt(editor.length, name, store.work), () => {});
        } catch {
            editor.warn(t.openFailed(name));
            if (!store.work.picture) {
                await openProjects();
            }
        }
    }

    return { saveProject, openProjects };
}
