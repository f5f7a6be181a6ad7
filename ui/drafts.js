// The draft of a room's unsaved simulation: what the person did since the
// simulation was opened, started or saved, kept in the browser's storage at
// every change, so that a reload, a closed tab or a crash of the page loses
// no click. A draft is replayed on its base: the room as it opens (its preset
// or its photo), a new simulation (the photo), or a saved simulation.
// Pure: the storage is passed in (window.localStorage in the page).
//
//   {room, base: {kind: 'room' | 'new' | 'simulation', name?}, steps, saved}
//   steps: in the order done, {packet: "<render-packet ... />"} for a click,
//          {step: 'prev' | 'next'} for an undo or redo of the base's own history
//   saved: the time of the last change (milliseconds since 1970)

const kKeyPrefix = 'roomtint.draft\u0000';
const kBaseKinds = ['room', 'new', 'simulation'];

/** A draft of `room` with nothing done yet on `base`. */
export function emptyDraft(room, base = { kind: 'room' }) {
    return { room, base: { ...base }, steps: [], redo: [], saved: 0 };
}

/** True when the draft holds something the person did. */
export function isDirty(draft) {
    return Boolean(draft && draft.steps.length > 0);
}

/** The number of clicks a draft lays (its undos of them already taken away). */
export function clickCount(draft) {
    return draft ? draft.steps.filter((entry) => entry.packet).length : 0;
}

/** The draft after a click sent as `packet` (a redone click is no longer redoable). */
export function afterClick(draft, packet) {
    return { ...draft, steps: [...draft.steps, { packet }], redo: [] };
}

/**
 * The draft after an undo (forward false) or a redo (true). An undo takes
 * back the draft's own last click, which a redo lays again; an undo or redo
 * beyond the draft's clicks steps the base's history, and a step the other
 * way cancels it.
 */
export function afterStep(draft, forward) {
    const last = draft.steps[draft.steps.length - 1];
    if (last?.step === (forward ? 'prev' : 'next')) {
        return { ...draft, steps: draft.steps.slice(0, -1) };
    }
    if (!forward && last?.packet) {
        return { ...draft, steps: draft.steps.slice(0, -1), redo: [...draft.redo, last] };
    }
    if (forward && draft.redo.length > 0) {
        return {
            ...draft,
            steps: [...draft.steps, draft.redo[draft.redo.length - 1]],
            redo: draft.redo.slice(0, -1),
        };
    }
    return { ...draft, steps: [...draft.steps, { step: forward ? 'next' : 'prev' }] };
}

/** The text a draft is stored as (the redo list stays with the page). */
export function draftText(draft, now = Date.now()) {
    return JSON.stringify({ room: draft.room, base: draft.base, steps: draft.steps, saved: now });
}

const isStep = (entry) => entry && typeof entry === 'object' &&
    ((typeof entry.packet === 'string' && entry.packet.startsWith('<render-packet ') &&
      entry.packet.endsWith('/>')) ||
     entry.step === 'prev' || entry.step === 'next');

/** The draft of a stored text, or null when it is none (or is of another room). */
export function readDraft(text, room) {
    let data;
    try {
        data = JSON.parse(text);
    } catch {
        return null;
    }
    if (!data || data.room !== room || !data.base || !kBaseKinds.includes(data.base.kind) ||
        (data.base.kind === 'simulation' && typeof data.base.name !== 'string') ||
        !Array.isArray(data.steps) || !data.steps.every(isStep)) {
        return null;
    }
    const base = data.base.kind === 'simulation'
        ? { kind: 'simulation', name: data.base.name } : { kind: data.base.kind };
    return {
        room,
        base,
        steps: data.steps.map((entry) => (entry.packet ? { packet: entry.packet } : { step: entry.step })),
        redo: [],
        saved: Number.isFinite(data.saved) ? data.saved : 0,
    };
}

/** The storage key of the draft of `room` under the root directory `root`. */
export function draftKey(root, room) {
    return `${kKeyPrefix}${root}\u0000${room}`;
}

/**
 * The drafts kept in `storage` (a Web Storage) for the rooms of the root
 * `root()`. Storage that is full or refused is taken as none: a draft is a
 * help, never a reason for a click to fail.
 */
export function draftStore(storage, root) {
    return {
        /** The draft of `room`, or null. */
        get(room) {
            try {
                const text = storage?.getItem(draftKey(root(), room));
                return text ? readDraft(text, room) : null;
            } catch {
                return null;
            }
        },
        /** Keeps `draft` (a draft with nothing done is removed instead). */
        put(draft) {
            try {
                if (isDirty(draft)) {
                    storage?.setItem(draftKey(root(), draft.room), draftText(draft));
                } else {
                    storage?.removeItem(draftKey(root(), draft.room));
                }
                return true;
            } catch {
                return false;
            }
        },
        remove(room) {
            try {
                storage?.removeItem(draftKey(root(), room));
            } catch {
                // nothing kept, nothing to remove
            }
        },
    };
}
