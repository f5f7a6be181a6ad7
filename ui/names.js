// The names a person gives: rooms and projects (made in the editor) and
// simulations (saved in the studio). Each becomes a file or directory name
// that the engine lists in its replies (escaped as XML) and writes into
// commands' attribute values, which the page sends as they are.

const kMaxNameLength = 100;

/**
 * Why `name` cannot name a thing of `kind`, or null when it is plain.
 * Every name: not empty ("name-empty"), no blank at either end, at most 100
 * characters, no control character and none of / \ " < > &, not "." or "..".
 * A project's file name is cut at its first dot by the listing: no dot. A
 * simulation's name holds letters and digits of any script, spaces, "-" and
 * "_" only, 1 to 64 of them, starting with a letter or digit. Otherwise the
 * problem is "name-not-plain".
 */
export function nameProblem(name, kind) {
    const text = typeof name === 'string' ? name : '';
    if (text.trim() === '') {
        return 'name-empty';
    }
    if (text !== text.trim() || text.length > kMaxNameLength || /[\u0000-\u001f\u007f/\\"<>&]/.test(text) ||
        text === '.' || text === '..' ||
        (kind === 'project' && text.includes('.')) ||
        (kind === 'simulation' && !/^[\p{L}\p{N}][\p{L}\p{N} _-]{0,63}$/u.test(text))) {
        return 'name-not-plain';
    }
    return null;
}

/** True for a name a simulation may take (see nameProblem). */
export function isPlainName(name) {
    return nameProblem(name, 'simulation') === null;
}
