// The "Set a length" tool: the user draws a line on the photo along something
// whose length they know (a drag, two clicks, or the arrow keys and Enter)
// and types that length. Before the room is built the line goes with the
// create request; once the room built from this work exists, it is sent at
// once ("crea setLength"). Raster pixels throughout: the create request's
// coordinates, and the room picture's.

import { button, el } from './editor-dom.js';
import { formatNumber, kRasterSize } from './editor-documents.js';
import { measureStrings } from './measure-strings.js';
import { parseXml } from './replies.js';
import { formatLength, lengthFieldText, measurementSystem, parseLength } from './units.js';

/** The shortest line, in raster pixels, that can carry a length. */
export const kShortestLine = 4;
const kReasons = ['length', 'geometry', 'room', 'failed'];

const lineAttributes = ({ a, b }, metres) => `x1="${formatNumber(a.x)}" y1="${formatNumber(a.y)}" ` +
    `x2="${formatNumber(b.x)}" y2="${formatNumber(b.y)}" metres="${formatNumber(metres)}"`;

/**
 * The length kept for the work: {line: {a, b}, metres, label (as read),
 * picture, rotate, room: {name, picture, rotate} | null}, where `picture`
 * and `rotate` are the work's when the line was drawn, and `room` the room
 * last built from the work (with its picture and turn then).
 */
export function emptyLength() {
    return { line: null, metres: null, label: '', picture: null, rotate: 0, room: null };
}

/** Notes that room `name` was built from `work` (or is the room of its project): a length set from now on may go to it. */
export function roomBuilt(length, name, work) {
    length.room = { name, picture: work.picture, rotate: work.rotate };
}

/** The name of the room built from `work` as it is now, or null. */
export function builtRoomOf(length, work) {
    const room = length?.room;
    return room && room.picture === work.picture && room.rotate === work.rotate ? room.name : null;
}

/** Whether the kept line belongs to `work` as it is (the same photo, not turned since). */
export function lengthFits(length, work) {
    return Boolean(length?.line && length.picture && length.picture === work.picture && length.rotate === work.rotate);
}

/** The create request with the kept length as its child, when it belongs to `work`. */
export function withLength(request, length, work) {
    if (!lengthFits(length, work) || !request.endsWith('</create-request>')) {
        return request;
    }
    const end = request.length - '</create-request>'.length;
    return `${request.slice(0, end)}<length ${lineAttributes(length.line, length.metres)} />${request.slice(end)}`;
}

/** The "crea setLength" argument for `room`, or null when its name cannot travel in an attribute. */
export function setLengthRequest(room, line, metres) {
    if (typeof room !== 'string' || room === '' || /["<>\u0000]/.test(room)) {
        return null;
    }
    return `<length room="${room.replace(/&/g, '&amp;')}" ${lineAttributes(line, metres)} />`;
}

/** What a "crea setLength" reply says: {ok: true}, or {ok: false, reason} with a reason the page knows. */
export function setLengthReplyOf(reply) {
    const root = parseXml(reply);
    if (root && root.nodeName === 'length' && root.getAttribute('value') === 'true') {
        return { ok: true };
    }
    const reason = root && root.nodeName === 'length' ? root.getAttribute('reason') : null;
    return { ok: false, reason: kReasons.includes(reason) ? reason : 'failed' };
}

const clampTo = (value, high) => Math.min(Math.max(value, 0), high);

/** Draws the kept line, or the one being drawn, with its ends and its length. */
export function drawLengthLine(context, scene, px) {
    const kept = scene.lengthKept;
    const drawn = scene.lengthDraft ??
        (lengthFits(kept, scene.work) ? { ...kept.line, label: kept.label } : null);
    if (scene.tool !== 'length' || !drawn) {
        return;
    }
    const { a, b } = drawn;
    context.lineCap = 'round';
    for (const [colour, width] of [['#ffffff', 5], ['#d11f7a', 2.5]]) {
        context.strokeStyle = colour;
        context.lineWidth = width * px;
        context.beginPath();
        context.moveTo(a.x, a.y);
        context.lineTo(b.x, b.y);
        context.stroke();
    }
    context.fillStyle = '#d11f7a';
    for (const p of [a, b]) {
        context.beginPath();
        context.arc(p.x, p.y, 5 * px, 0, 2 * Math.PI);
        context.fill();
    }
    if (drawn.label) {
        context.font = `bold ${14 * px}px sans-serif`;
        context.textAlign = 'center';
        context.textBaseline = 'bottom';
        context.lineWidth = 4 * px;
        context.strokeStyle = '#ffffff';
        const x = (a.x + b.x) / 2;
        const y = (a.y + b.y) / 2 - 8 * px;
        context.strokeText(drawn.label, x, y);
        context.fillText(drawn.label, x, y);
    }
}

/**
 * The tool's handler. Besides what every tool gets, `editor` gives `lang`,
 * `length` (the kept length, emptyLength()), `dialog(title, ...content)` and
 * `command(name, arg)` (the host's reply as {value}).
 */
export function lengthHandler(editor) {
    const store = editor.store;
    const scene = store.scene;
    const m = measureStrings(editor.lang);
    const system = measurementSystem();
    let from = null;       // the line's first end, once placed
    let cursor = null;     // where the keys move the other end
    let asking = false;

    const centre = () => {
        const place = scene.place;
        return place ? { x: place.x + place.w / 2, y: place.y + place.h / 2 } : { x: 400, y: 300 };
    };

    // Asks for the line's length (and, when the work's room is built, whether
    // it measures that room now); resolves {metres, apply}, or null when cancelled.
    function askMetres(room) {
        return new Promise((resolve) => {
            const input = el('input', {
                type: 'text', inputmode: 'decimal', autocomplete: 'off', spellcheck: 'false',
                'aria-describedby': 'length-example',
            });
            const kept = editor.length.metres;
            input.value = kept ? lengthFieldText(kept, system, editor.lang) : '';
            const problem = el('p', { className: 'editor-problem', role: 'alert' });
            const apply = el('input', { type: 'checkbox' });
            apply.checked = true;
            const form = el('form', { method: 'dialog' },
                el('label', {}, el('span', { text: m.lengthLabel }), input),
                el('p', { id: 'length-example', className: 'editor-hint', text: m.lengthExample[system] }),
                room ? el('label', { className: 'length-apply' }, apply, el('span', { text: m.applyToRoom(room) })) : null,
                problem,
                el('div', { className: 'editor-row' },
                    button(m.cancel, () => box.close('cancel')),
                    el('button', { type: 'submit', text: m.set, className: 'primary' })));
            const box = editor.dialog(m.lengthTitle, form);
            let answer = null;
            input.addEventListener('input', () => { problem.textContent = ''; });
            form.addEventListener('submit', (event) => {
                event.preventDefault();
                const read = parseLength(input.value, system);
                if (read.error) {
                    problem.textContent = m.lengthErrors[read.error];
                    input.focus();
                    return;
                }
                answer = { metres: read.metres, apply: Boolean(room) && apply.checked };
                box.close('ok');
            });
            box.addEventListener('close', () => {
                box.remove();
                resolve(answer);
            });
            box.showModal();
            input.select();
        });
    }

    async function finish(a, b) {
        from = null;
        if (Math.hypot(b.x - a.x, b.y - a.y) < kShortestLine) {
            scene.lengthDraft = null;
            editor.warn(m.lineTooShort);
            editor.redraw();
            return;
        }
        const line = { a: { x: a.x, y: a.y }, b: { x: b.x, y: b.y } };
        scene.lengthDraft = line;
        editor.redraw();
        const length = editor.length;
        const room = builtRoomOf(length, store.work);
        asking = true;
        const answer = await askMetres(room);
        asking = false;
        scene.lengthDraft = null;
        if (answer === null) {
            editor.redraw();
            return;
        }
        const { metres } = answer;
        const shown = formatLength(metres, system, editor.lang);
        Object.assign(length, { line, metres, label: shown, picture: store.work.picture, rotate: store.work.rotate });
        editor.redraw();
        if (!answer.apply) {
            editor.say(m.lengthKept(shown));
            return;
        }
        const request = setLengthRequest(room, line, metres);
        let reply = null;
        try {
            reply = request ? (await editor.command('crea setLength', request)).value : null;
        } catch {
            reply = null;
        }
        const set = setLengthReplyOf(reply);
        if (set.ok) {
            editor.say(m.lengthSet(room, shown));
        } else {
            editor.warn(m.lengthRefused[set.reason]);
        }
    }

    return {
        enter() {
            from = null;
            cursor = null;
            scene.lengthDraft = null;
            scene.lengthKept = editor.length;
        },
        leave() {
            from = null;
            scene.lengthDraft = null;
        },
        pointerdown(event, at) {
            if (asking) {
                return;
            }
            if (!from) {
                from = { x: at.x, y: at.y };
                scene.lengthDraft = { a: from, b: from };
            }
            cursor = { x: at.x, y: at.y };
        },
        pointermove(event, at) {
            cursor = { x: at.x, y: at.y };
            if (from && !asking) {
                scene.lengthDraft = { a: from, b: cursor };
                editor.redraw();
            }
        },
        pointerup(event, at) {
            // A drag ends the line; a click leaves its first end for the second click.
            if (from && !asking && Math.hypot(at.x - from.x, at.y - from.y) >= kShortestLine) {
                return finish(from, at);
            }
            return undefined;
        },
        dblclick() {},
        key(event) {
            if (asking) {
                return false;
            }
            const steps = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
            if (steps[event.key]) {
                const [dx, dy] = steps[event.key];
                const step = event.shiftKey ? 10 : 1;
                const at = cursor ?? centre();
                cursor = {
                    x: clampTo(at.x + dx * step, kRasterSize.width - 1), y: clampTo(at.y + dy * step, kRasterSize.height - 1),
                };
                scene.pointer = cursor;
                scene.lengthDraft = { a: from ?? cursor, b: cursor };
                return true;
            }
            if (event.key === 'Enter') {
                const at = cursor ?? centre();
                if (!from) {
                    from = { x: at.x, y: at.y };
                    scene.lengthDraft = { a: from, b: from };
                    cursor = at;
                } else {
                    finish(from, at);
                }
                return true;
            }
            if (event.key === 'Escape' && (from || scene.lengthDraft)) {
                from = null;
                scene.lengthDraft = null;
                return true;
            }
            return false;
        },
    };
}
