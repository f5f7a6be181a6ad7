// What the editor asks of the host: commands and their replies, the
// directories, the project documents (GET /xml) and the pictures (GET /file).

import { withoutExif } from './editor-exif.js';
import { fileUrl, sendCommand, token } from './player.js';

export const kCreaVariable = 'MFCobjetCrea.msg';
export const kSimuVariable = 'MFCobjetSimu.msg';

/** The host link; `onSet(name, value)` sees every variable a command sets. */
export function createHostLink(onSet = () => {}) {
    let directories = null;

    /** Sends a command; resolves {value: the last value of `variable` it set, or null; answer}. */
    async function command(name, arg = '', variable = kCreaVariable) {
        const answer = await sendCommand(name, arg);
        let value = null;
        for (const set of answer.sets ?? []) {
            if (set.var === variable) {
                value = set.value;
            }
            onSet(set.var, set.value);
        }
        return { value, answer };
    }

    /** A directory the host names ("gProjectsDirectory", "gCurrentProjectDirectory", ...). */
    async function directory(name) {
        if (!directories) {
            const { answer } = await command('getDirectories');
            directories = Object.fromEntries((answer.sets ?? []).map((s) => [s.var, s.value]));
        }
        return directories[name];
    }

    /** The text of project `name`'s document, read from the projects directory. */
    async function readProject(name) {
        const query = new URLSearchParams({ token: token ?? '', dir: 'projects', name: `${name}.xml` });
        const response = await fetch(`/xml?${query}`, { headers: { 'X-Roomtint-Token': token ?? '' } });
        if (!response.ok) {
            throw new Error(`HTTP ${response.status}`);
        }
        return response.text();
    }

    /** The picture at `path` as an ImageBitmap of its stored pixels (EXIF orientation not applied). */
    async function loadPicture(path) {
        const response = await fetch(fileUrl(path));
        if (!response.ok) {
            throw new Error(`HTTP ${response.status}`);
        }
        const bytes = withoutExif(new Uint8Array(await response.arrayBuffer()));
        return createImageBitmap(new Blob([bytes], { type: 'image/jpeg' }));
    }

    return { command, directory, readProject, loadPicture };
}
