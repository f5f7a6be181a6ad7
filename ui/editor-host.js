// What the editor asks of the host: commands and their replies, the
// directories, the project documents (GET /xml) and the pictures (GET /file).

import { isDamagedPicture, withoutExif } from './editor-exif.js';
import { fileUrl, readXml, sendCommand } from './player.js';
import { valueOf } from './replies.js';

export const kCreaVariable = 'MFCobjetCrea.msg';
export const kSimuVariable = 'MFCobjetSimu.msg';

/** The host link; `onSet(name, value)` sees every variable a command sets. */
export function createHostLink(onSet = () => {}) {
    let directories = null;

    /** Sends a command; resolves {value: the last value of `variable` it set, or null; answer}. */
    async function command(name, arg = '', variable = kCreaVariable) {
        const answer = await sendCommand(name, arg);
        for (const set of answer.sets ?? []) {
            onSet(set.var, set.value);
        }
        return { value: valueOf(answer.sets, variable), answer };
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
        const text = await readXml('projects', `${name}.xml`);
        if (text === null) {
            throw new Error(`no project ${name}`);
        }
        return text;
    }

    /**
     * The picture at `path` as an ImageBitmap of its stored pixels (EXIF
     * orientation not applied); a file cut short or broken throws
     * `damaged` (a browser would show what it could read of it).
     */
    async function loadPicture(path, damaged = 'damaged picture') {
        const response = await fetch(fileUrl(path));
        if (!response.ok) {
            throw new Error(`HTTP ${response.status}`);
        }
        const stored = new Uint8Array(await response.arrayBuffer());
        if (isDamagedPicture(stored)) {
            throw new Error(damaged);
        }
        return createImageBitmap(new Blob([withoutExif(stored)], { type: 'image/jpeg' }));
    }

    return { command, directory, readProject, loadPicture };
}
