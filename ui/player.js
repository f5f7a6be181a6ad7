// The player's operations for the page: send a command event (name,
// argument) and receive the variables the host sets. It speaks the host's
// HTTP API on the page's own origin; every request carries the run's token,
// which the page got in its address.

/**
 * The access token of a page address: its "token" query parameter, or else
 * the TOKEN of a path that starts "/s/TOKEN/"; null when it has neither.
 */
export function tokenOf(address) {
    const fromQuery = new URLSearchParams(address?.search ?? '').get('token');
    if (fromQuery) {
        return fromQuery;
    }
    const parts = (address?.pathname ?? '').split('/');
    if (parts.length > 3 && parts[0] === '' && parts[1] === 's' && parts[2] !== '') {
        try {
            return decodeURIComponent(parts[2]);
        } catch {
            return null;
        }
    }
    return null;
}

/** The run's access token, or null when the page was opened without it. */
export const token = tokenOf(globalThis.location);

/** This page's id: the host counts open pages and their first size report by it. */
export const pageId = (crypto.randomUUID ? crypto.randomUUID()
    : `${Date.now()}-${Math.random().toString(36).slice(2)}`).replace(/[^A-Za-z0-9_-]/g, '');

const headers = () => ({ 'X-Roomtint-Token': token ?? '' });

async function answerOf(response) {
    const text = await response.text();
    let body = null;
    try { body = text ? JSON.parse(text) : {}; } catch { body = { error: text }; }
    if (!response.ok) {
        // The status goes with the error: 409 is a command refused while a job runs.
        throw Object.assign(new Error(body.error ?? `HTTP ${response.status}`), { status: response.status });
    }
    return body;
}

/**
 * Sends one command event. Resolves to {sets: [{var, value}], actions?, poll?}:
 * the variables it set, in order; the actions the page carries out ("trace",
 * "link", "quit"); for a job command, the poll command that reports its end.
 */
export async function sendCommand(name, arg = '') {
    const response = await fetch('/command', {
        method: 'POST',
        headers: { ...headers(), 'Content-Type': 'application/json' },
        body: JSON.stringify({ name, arg }),
    });
    return answerOf(response);
}

/** Sends the chosen picture (a JPEG File); resolves to {sets, path}. */
export async function uploadPicture(file) {
    const response = await fetch('/upload', {
        method: 'POST',
        headers: { ...headers(), 'Content-Type': 'image/jpeg' },
        body: file,
    });
    return answerOf(response);
}

/** Reports the page's size; the host answers every report but the first with "refresh menu". */
export async function reportSize(width, height) {
    const response = await fetch('/resize', {
        method: 'POST',
        headers: { ...headers(), 'Content-Type': 'application/json' },
        body: JSON.stringify({ width, height, page: pageId }),
    });
    return answerOf(response);
}

/** Tells the host that this page is going (a beacon: it cannot carry headers). */
export function reportClose() {
    const query = new URLSearchParams({ token: token ?? '', page: pageId });
    navigator.sendBeacon(`/close?${query}`, '');
}

/** The address of a picture the host serves (inside its root or work directory). */
export function fileUrl(path, version = Date.now()) {
    return `/file?${new URLSearchParams({ token: token ?? '', path, v: String(version) })}`;
}

/**
 * Reads an XML file of the textures, simulations or projects directory
 * (`dir`), `name` relative to it. Resolves to its text, or to null when
 * there is no such file; other failures reject.
 */
export async function readXml(dir, name) {
    const query = new URLSearchParams({ dir, name });
    const response = await fetch(`/xml?${query}`, { headers: headers(), cache: 'no-store' });
    if (response.status === 404) {
        return null;
    }
    if (!response.ok) {
        await answerOf(response);
    }
    return response.text();
}

/**
 * Listens to the host's events: onVariable(name, value) for each variable set
 * later (a timer's, a chosen picture), and handlers[event](data) for the
 * named events ("choose-picture", "end"). Returns the EventSource.
 */
export function listen(onVariable, handlers = {}) {
    const query = new URLSearchParams({ token: token ?? '', page: pageId });
    const source = new EventSource(`/events?${query}`);
    source.onmessage = (event) => {
        const set = JSON.parse(event.data);
        onVariable(set.var, set.value);
    };
    for (const [name, handler] of Object.entries(handlers)) {
        source.addEventListener(name, (event) => handler(JSON.parse(event.data)));
    }
    return source;
}
