// The preview under the pointer: with a material chosen, the surface under
// the resting pointer (or the keyboard cursor) shows it before any click.
// Pure logic, no page elements: the setting, the host's preview replies, and
// which preview is wanted and shown; ui/hover-preview.js wires it to the
// studio's picture.

/** How long the pointer stays still before a preview is asked for, in milliseconds. */
export const kRestDelay = 8;

/** The storage key of the "Preview on hover" setting. */
export const kSettingKey = 'roomtint.previewOnHover';

/** The reply channel of previews. */
export const kPreviewChannel = 'MFCobjetPreview.msg';

/**
 * Whether previews are on: as the person last set them ("on" or "off" in
 * `storage`), else on unless the page's main pointer is coarse (a touch screen).
 */
export function previewSetting(storage, coarsePointer) {
    let kept = null;
    try {
        kept = storage?.getItem(kSettingKey) ?? null;
    } catch {
        kept = null;
    }
    if (kept === 'on' || kept === 'off') {
        return kept === 'on';
    }
    return !coarsePointer;
}

/** Remembers the setting; false when the browser keeps nothing. */
export function keepPreviewSetting(storage, on) {
    try {
        storage.setItem(kSettingKey, on ? 'on' : 'off');
        return true;
    } catch {
        return false;
    }
}

const kEntities = [['&quot;', '"'], ['&apos;', "'"], ['&lt;', '<'], ['&gt;', '>'], ['&amp;', '&']];
const decodeEntities = (text) => kEntities.reduce((out, [entity, c]) => out.replaceAll(entity, c), text);

// The value of attribute `name` in the start tag that opens `text`, or null.
function attributeOf(text, name) {
    const end = text.indexOf('>');
    const head = end < 0 ? text : text.slice(0, end);
    const marker = ` ${name}="`;
    const at = head.indexOf(marker);
    if (at < 0) {
        return null;
    }
    const start = at + marker.length;
    const close = head.indexOf('"', start);
    return close < 0 ? null : decodeEntities(head.slice(start, close));
}

const numberOf = (text) => (/^[0-9]+$/.test(text ?? '') ? Number(text) : null);

/** N of the host's "<preview-started number="N" />", else null. */
export function startedNumberOf(text) {
    return typeof text === 'string' && text.startsWith('<preview-started ')
        ? numberOf(attributeOf(text, 'number')) : null;
}

/**
 * {number, reply} of the host's "<preview-reply number="N">REPLY</preview-reply>"
 * (REPLY what the engine answered, maybe empty), else null.
 */
export function previewReplyOf(text) {
    const kClose = '</preview-reply>';
    if (typeof text !== 'string' || !text.startsWith('<preview-reply ') || !text.endsWith(kClose)) {
        return null;
    }
    const number = numberOf(attributeOf(text, 'number'));
    const open = text.indexOf('>');
    return number === null ? null : { number, reply: text.slice(open + 1, text.length - kClose.length) };
}

/** The picture path of the engine's "<preview name="PATH" />", else null (a refusal, or nothing). */
export function previewPictureOf(reply) {
    if (typeof reply !== 'string' || !/^<preview\s/.test(reply)) {
        return null;
    }
    return attributeOf(reply, 'name') || null;
}

/**
 * The host's previews as promises. `send(name, arg)` sends a command and
 * resolves to its answer ({sets}); take(name, value) hears every variable the
 * host sets later (the replies come on the event stream, maybe before the
 * command's own answer). request(packet) resolves to the engine's reply, or
 * to null for a preview that a later one superseded.
 */
export class PreviewChannel {
    constructor(send) {
        this.send = send;
        this.waiting = new Map();  // number → resolve
        this.early = new Map();    // number → reply that came before its answer
        this.latest = 0;
    }

    async request(packet) {
        const answer = await this.send('simu preview', packet);
        let number = null;
        for (const set of answer?.sets ?? []) {
            if (set.var !== kPreviewChannel) {
                continue;
            }
            const done = previewReplyOf(set.value);
            if (done) {
                this.#started(done.number);
                return done.reply;
            }
            number = startedNumberOf(set.value) ?? number;
        }
        if (number === null) {
            return null;
        }
        this.#started(number);
        if (this.early.has(number)) {
            const reply = this.early.get(number);
            this.early.delete(number);
            return reply;
        }
        return new Promise((resolve) => this.waiting.set(number, resolve));
    }

    take(name, value) {
        const done = name === kPreviewChannel ? previewReplyOf(value) : null;
        if (!done) {
            return;
        }
        const resolve = this.waiting.get(done.number);
        if (resolve) {
            this.waiting.delete(done.number);
            resolve(done.reply);
        } else if (done.number > this.latest) {
            this.early.set(done.number, done.reply);
            // Only the last few can still be asked for.
            for (const kept of [...this.early.keys()].filter((n) => n < done.number - 8)) {
                this.early.delete(kept);
            }
        }
    }

    // A preview number handed out: every earlier one still waited for is superseded.
    #started(number) {
        this.latest = Math.max(this.latest, number);
        for (const [waiting, resolve] of [...this.waiting]) {
            if (waiting < number) {
                this.waiting.delete(waiting);
                resolve(null);
            }
        }
        for (const kept of [...this.early.keys()].filter((n) => n < number)) {
            this.early.delete(kept);
        }
    }
}

/**
 * Which preview is wanted and shown. point(target) hears where the pointer or
 * the keyboard cursor is: {key, packet} (key names the surfaces and the
 * material, packet is the request a click there would send) or null (off the
 * surfaces, off the picture, or previews not wanted now). Once the target has
 * stayed for `delay` ms, request(packet) asks for its preview; show(path,
 * isCurrent) shows a picture (isCurrent() tells, after its decoding, whether
 * it is still wanted) and hide() returns to the current picture. A preview
 * refused shows nothing and says nothing. A new target, a click or any other
 * change drops what is under way: a late reply is never shown.
 */
export class HoverPreview {
    constructor({
        request, show, hide, delay = kRestDelay,
        setTimer = (fn, ms) => setTimeout(fn, ms), clearTimer = (id) => clearTimeout(id),
    }) {
        Object.assign(this, { request, show, hide, delay, setTimer, clearTimer });
        this.target = null;
        this.timer = null;
        this.generation = 0;
        this.shown = null;  // the key of the preview shown
    }

    point(target) {
        if (target && this.target && target.packet === this.target.packet) {
            return;
        }
        this.#drop();
        this.target = target;
        if (this.shown !== null && this.shown !== target?.key) {
            this.shown = null;
            this.hide();
        }
        if (target) {
            this.timer = this.setTimer(() => this.#ask(), this.delay);
        }
    }

    /**
     * Forgets the target and what is under way. With `keep` the preview shown
     * stays until the picture changes (a click that takes it); else it is hidden.
     */
    reset({ keep = false } = {}) {
        this.#drop();
        this.target = null;
        if (this.shown !== null) {
            this.shown = null;
            if (!keep) {
                this.hide();
            }
        }
    }

    /** The key of the preview shown, or null. */
    showing() {
        return this.shown;
    }

    #drop() {
        this.generation += 1;
        if (this.timer !== null) {
            this.clearTimer(this.timer);
            this.timer = null;
        }
    }

    async #ask() {
        this.timer = null;
        const { generation, target } = this;
        let reply = null;
        try {
            reply = await this.request(target.packet);
        } catch {
            reply = null;
        }
        if (generation !== this.generation) {
            return;
        }
        const path = previewPictureOf(reply);
        if (path) {
            this.shown = target.key;
            this.show(path, () => generation === this.generation);
        } else if (this.shown !== null) {
            this.shown = null;
            this.hide();
        }
    }
}
