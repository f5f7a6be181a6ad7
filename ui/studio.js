// The studio: one room redecorated. Its state lives in one store changed
// only through the actions below (open a room, click, step the history, new,
// save, open a simulation); the toolbar, the list of clicks and the titles
// are drawn from it. What the person did since the last save is kept as a
// draft of the room (ui/drafts.js): the studio asks before discarding it and
// offers it again when the room is opened.
// Over 450 lines: the store and its actions are one closure; the pure parts
// live in their own modules (drafts, replies, requests, surfaces).

import { hexOfPaint, paintColour, textureBase } from './catalogue.js';
import { nearestPaints } from './colour.js';
import { confirmDialog } from './dialogs.js';
import {
    afterClick, afterStep, draftStore, emptyDraft, isDirty,
} from './drafts.js';
import { ask, runJob } from './jobs.js';
import { setUpHoverPreview } from './hover-preview.js';
import { setUpPalette, swatchOf } from './palette.js';
import { setUpPicture } from './picture.js';
import { setUpShopping } from './shopping-panel.js';
import { fileUrl } from './player.js';
import { failureOf, pictureReplyOf, refusalOf, savedOf } from './replies.js';
import { isAttributeSafe, renderPacket, saveRequest } from './requests.js';
import { roomInfo, roomLabel } from './rooms.js';
import { measureStrings } from './measure-strings.js';
import { setUpSimulations } from './simulations.js';
import { format, reasonText, strings } from './strings.js';
import { colourAt, downloadPair, downloadPicture, fileNameOf } from './takeaway.js';

/**
 * Wires the studio. `directories()` gives the host's directories; onLeave()
 * returns to the gallery; onRoom(room, category) hears the room shown.
 */
export function setUpStudio({ lang, directories, onLeave, onRoom = () => {} }) {
    const text = strings(lang);
    const $ = (id) => document.getElementById(id);
    const status = $('studio-status');
    const alert = $('studio-alert');

    const state = {
        room: null,
        photo: null,        // address of the room's photo
        picture: null,      // address of the picture shown (the photo or a render)
        prev: false,
        next: false,
        clicks: [],         // the visible clicks, newest first
        fresh: true,        // the host's session holds no click of this room yet
        clearNext: true,    // the next click starts a new simulation
        simulation: null,   // the name of the saved simulation open, if any
        changed: false,     // clicked or stepped since it was opened or saved
        busy: false,        // a render runs
        queued: null,       // the click that waits for it
        wipe: false,
        matching: false,
        natural: false,     // renders in the room's natural light
        shown: false,
        generation: 0,      // grows when the studio turns to another room or simulation
        draft: null,        // what was done since the last save (ui/drafts.js)
        label: '',          // the room's name in the page's language
    };
    const drafts = draftStore(globalThis.localStorage, () => directories().root);
    let draftWarned = false;

    // Keeps the draft after every change; says once when the browser keeps none.
    function keepDraft(draft) {
        state.draft = draft;
        if (!drafts.put(draft) && !draftWarned) {
            draftWarned = true;
            warn(text.draftNotKept);
        }
    }
    let version = 0;
    const renderUrl = (path) => fileUrl(path, `${Date.now()}-${++version}`);

    function say(message) {
        alert.textContent = '';
        status.textContent = message;
    }
    function warn(message) {
        status.textContent = '';
        alert.textContent = message;
    }
    function quiet() {
        status.textContent = '';
        alert.textContent = '';
    }
    // The text of a request that failed: 409 is a command refused while a job runs.
    const failedText = (error) => (error?.status === 409
        ? text.jobRunning : format(text.requestFailed, error.message));

    const palette = setUpPalette({ lang, directories, onChange: () => {} });
    const hover = setUpHoverPreview();
    const picture = setUpPicture({
        onPick: (pixel) => (state.matching ? matchAt(pixel) : click(pixel)),
        // What a click there would send, previewed while the pointer rests.
        onPoint: (pixel, surfaces) => hover.point(pixel && surfaces.length > 0 && !state.busy &&
            !state.matching && !state.wipe ? previewOf(pixel, surfaces) : null),
        // People count surfaces from 1.
        nameOf: (surfaces) => (surfaces.length === 1
            ? format(text.surfaceNamed, surfaces[0] + 1)
            : format(text.groupNamed, surfaces.map((n) => n + 1).join(', '))),
    });
    const simulations = setUpSimulations({
        lang,
        directories,
        currentRoom: () => state.room,
        currentName: () => state.simulation,
        onOpen: (name) => openSimulation(name),
        onMessage: (message, isError) => (isError ? warn(message) : say(message)),
    });

    const shopping = setUpShopping({
        lang, ask,
        room: () => state.room,
        label: () => state.label || state.room,
        pictures: () => ({ before: state.photo, after: state.picture }),
        onRealSize: (on) => renderAgain('simu realSize', on ? 'on' : 'off'),
    });

    // Drawing from the state.
    function draw() {
        // Narrow screens cut long names short: the whole name shows on hover.
        $('room-title').textContent = $('room-title').title = state.label || (state.room ?? '');
        let title = text.unsaved;
        if (state.simulation) {
            title = format(state.changed ? text.simulationChanged : text.simulationNamed, state.simulation);
        }
        $('simulation-title').textContent = $('simulation-title').title = title;
        $('undo').disabled = !state.prev || state.busy;
        $('redo').disabled = !state.next || state.busy;
        $('new-simulation').disabled = state.busy;
        $('save-simulation').disabled = state.busy;
        $('wipe-toggle').setAttribute('aria-pressed', String(state.wipe));
        $('match-colour').setAttribute('aria-pressed', String(state.matching));
        $('natural-light').checked = state.natural;
        $('natural-light').disabled = state.busy;
        shopping.draw(state.busy);
        $('match-panel').hidden = !state.matching;
        picture.setMatching(state.matching);
        picture.setWipe(state.wipe ? state.photo : null);
        drawClicks();
    }

    // Each material on the picture once (a tint of a texture is a material of its own).
    function drawClicks() {
        const list = $('click-list');
        const references = [...new Set(state.clicks.map((entry) => entry.material))];
        list.replaceChildren(...references.map((reference) => {
            const material = palette.materialOf(reference);
            const item = document.createElement('li');
            const swatch = material ? swatchOf(material, directories().textures) : swatchOf(null);
            if (!material && /^[0-9]/.test(reference)) {
                swatch.style.backgroundColor = hexOfPaint(reference);
            }
            const tint = material && !material.paint && reference !== material.reference
                ? reference.slice(textureBase(reference).length + 1) : null;
            let shown = swatch;
            if (tint !== null && /^[0-9]+$/.test(tint)) {
                shown = document.createElement('span');
                shown.className = 'tinted';
                shown.style.setProperty('--tint', `rgb(${paintColour(tint).join(' ')})`);
                shown.append(swatch);
            }
            const label = document.createElement('span');
            label.textContent = tint !== null ? `${material.label} (${hexOfPaint(tint)})` : material?.label ?? reference;
            item.append(shown, label);
            return item;
        }));
        $('clicks-empty').hidden = state.clicks.length > 0;
    }

    async function showPicture(url) {
        state.picture = url;
        await picture.show(url);
        hover.reset();
    }

    // What a render or load reply brings.
    function takePictureReply(reply) {
        if (reply.kind === 'load') {
            // Opening a simulation (or a room's preset) sets the light it was saved in.
            state.natural = reply.natural;
        }
        state.prev = reply.prev;
        state.next = reply.next;
        state.clicks = reply.clicks;
        state.fresh = false;
        state.clearNext = false;
        shopping.pictureChanged(reply.kind === 'load');
        return showPicture(renderUrl(reply.picture));
    }

    function refusalText(refusal, forward) {
        if (refusal === 'only-paint') {
            return text.onlyPaint;
        }
        if (refusal === 'unknown-ref') {
            return text.unknownRef;
        }
        if (forward === undefined) {
            return text.notSimulable;
        }
        return forward ? text.nothingToRedo : text.nothingToUndo;
    }

    // Runs one render job (a click or a history step) with its progress bar;
    // record(draft) gives the draft after it, when it has rendered. Resolves
    // to true when it has.
    async function render(command, arg, forward, record) {
        let rendered = false;
        const generation = state.generation;
        // A click takes the preview shown under it; anything else drops it.
        hover.reset({ keep: command === 'simu send' });
        state.busy = true;
        draw();
        picture.setProgress(0);
        try {
            const reply = await runJob(command, arg, (percent) => picture.setProgress(percent));
            const result = pictureReplyOf(reply);
            const refusal = refusalOf(reply);
            if (generation !== state.generation) {
                // The person has turned to another room or simulation meanwhile.
                state.clearNext = true;
            } else if (result && result.kind === 'render') {
                if (!state.queued) {
                    quiet();
                }
                state.changed = true;
                keepDraft(record(state.draft));
                rendered = true;
                await takePictureReply(result);
            } else if (refusal) {
                warn(refusalText(refusal, forward));
            } else {
                warn(text.notRendered);
            }
        } catch (error) {
            warn(failedText(error));
        } finally {
            state.busy = false;
            picture.setProgress(null);
            draw();
        }
        if (state.queued) {
            const next = state.queued;
            state.queued = null;
            picture.setQueued(null);
            await click(next);
        }
        return rendered;
    }

    // The click at `pixel` as a request (null when none can be made), with the
    // key of what it shows: the surfaces and the material.
    // The request of a click of `choice` at `pixel`; a preview sends the very
    // same one, so that the click takes what the preview computed.
    function clickPacket(choice, pixel) {
        return renderPacket({
            room: state.room,
            material: choice.reference,
            x: pixel.x,
            y: pixel.y,
            angle: choice.angle,
            clear: state.clearNext,
            chromatic: choice.chromatic,
        });
    }

    function previewOf(pixel, surfaces) {
        const choice = palette.current();
        if (!choice || !isAttributeSafe(state.room)) {
            return null;
        }
        const packet = clickPacket(choice, pixel);
        return { key: `${surfaces.join(',')} ${choice.reference} ${choice.angle} ${state.clearNext}`, packet };
    }

    async function click(pixel) {
        const choice = palette.current();
        if (!choice) {
            warn(text.chooseMaterial);
            return;
        }
        if (state.busy) {
            // One click waits for the running render; a later one replaces it.
            state.queued = pixel;
            picture.setQueued(pixel);
            say(text.queued);
            return;
        }
        if (!isAttributeSafe(state.room)) {
            warn(format(text.nameUnsafe, state.room));
            return;
        }
        const packet = clickPacket(choice, pixel);
        await render('simu send', packet, undefined, (draft) => afterClick(draft, packet));
    }

    async function step(forward) {
        if (state.busy || !(forward ? state.next : state.prev)) {
            return;
        }
        await render('simu history', forward ? 'next' : 'prev', forward, (draft) => afterStep(draft, forward));
    }

    function resetView() {
        hover.reset();
        state.generation += 1;
        state.changed = false;
        state.prev = false;
        state.next = false;
        state.clicks = [];
        state.queued = null;
        picture.setQueued(null);
        quiet();
    }

    // Shows `room`'s name in the page's language and tells its category.
    async function showRoom(room, category = null) {
        state.label = roomLabel(room);
        draw();
        const info = await roomInfo(room, lang, category);
        if (state.room === room) {
            state.label = info.label;
            draw();
            onRoom(room, info.category, info.label);
        }
    }

    /** True when the person agrees to discard the unsaved clicks (asked only when there are some). */
    async function mayDiscard() {
        if (!isDirty(state.draft)) {
            return true;
        }
        const sure = await confirmDialog({
            title: text.discardTitle,
            message: format(text.discardQuestion, state.label || state.room),
            yes: text.discard,
        });
        if (sure) {
            drafts.remove(state.room);
        }
        return sure;
    }

    // Lays a kept draft again on what the room shows now: its base, then each
    // click and step in order. Stops at the first that does not render.
    async function replay(draft) {
        if (draft.base.kind === 'simulation') {
            await openSaved(draft.base.name);
            if (state.simulation !== draft.base.name) {
                return false;
            }
        } else if (draft.base.kind === 'new') {
            await startAfresh();
        }
        state.draft = { ...draft, steps: [], redo: [] };
        for (const entry of draft.steps) {
            const done = entry.packet
                ? await render('simu send', entry.packet, undefined, (kept) => afterClick(kept, entry.packet))
                : await render('simu history', entry.step, entry.step === 'next',
                    (kept) => afterStep(kept, entry.step === 'next'));
            if (!done) {
                // The draft is now what the picture shows, so that the next click follows on from it.
                return false;
            }
        }
        return true;
    }

    // Offers the room's kept draft; resolves once it is laid again or set aside.
    async function offerDraft(room) {
        const draft = drafts.get(room);
        if (!isDirty(draft)) {
            return;
        }
        const when = new Date(draft.saved).toLocaleString(lang);
        const resume = await confirmDialog({
            title: text.draftTitle,
            message: format(text.draftQuestion, state.label || room, when),
            yes: text.draftContinue,
            no: text.draftDiscard,
            danger: false,
        });
        if (!resume || state.room !== room) {
            if (!resume) {
                drafts.remove(room);
            }
            return;
        }
        if (await replay(draft)) {
            say(text.draftRestored);
        } else {
            warn(text.draftNotRestored);
        }
    }

    /**
     * Opens the studio on `room` (of `category` when known): its preset
     * simulation when it has one ("simu load init"), else its photo; then
     * offers its kept draft.
     */
    async function openRoom(room, category = null) {
        state.room = room;
        state.photo = fileUrl(`${directories().data}/${room}/room.jpg`, Date.now());
        state.simulation = null;
        state.fresh = true;
        state.clearNext = true;
        state.draft = emptyDraft(room, { kind: 'room' });
        resetView();
        shopping.forget();
        const shown = showRoom(room, category);
        draw();
        await showPicture(state.photo);
        picture.layout();
        picture.setRoom(directories().data, room);
        const catalogue = palette.load();
        const listed = simulations.refresh();
        if (isAttributeSafe(room)) {
            try {
                const preset = pictureReplyOf(await ask('simu load init', room));
                if (preset && preset.kind === 'load' && preset.room === room) {
                    await takePictureReply(preset);
                }
            } catch (error) {
                warn(failedText(error));
            }
        } else {
            warn(format(text.nameUnsafe, room));
        }
        await Promise.all([catalogue, listed, shown, shopping.refresh()]);
        draw();
        await offerDraft(room);
        draw();
        $('room-picture').focus({ preventScroll: true });
    }

    // The photo, as the start of a new simulation.
    async function startAfresh() {
        state.simulation = null;
        state.fresh = true;
        state.clearNext = true;
        resetView();
        state.draft = emptyDraft(state.room, { kind: 'new' });
        await showPicture(state.photo);
        draw();
        simulations.draw();
        await shopping.refresh();
    }

    async function newSimulation() {
        if (state.busy || !(await mayDiscard())) {
            return;
        }
        await startAfresh();
    }

    async function save() {
        const name = await simulations.askName();
        if (name === null) {
            return;
        }
        let request;
        try {
            request = saveRequest({ name, room: state.room, fresh: state.fresh });
        } catch {
            warn(format(text.nameUnsafe, state.room));
            return;
        }
        try {
            const reply = await ask('simu save', request);
            if (savedOf(reply)) {
                state.simulation = name;
                state.changed = false;
                if (state.fresh) {
                    // A fresh save made the host's session a new simulation of this room.
                    state.clearNext = true;
                }
                state.draft = emptyDraft(state.room, { kind: 'simulation', name });
                drafts.remove(state.room);
                say(format(text.saved, name));
            } else {
                // The work stays unsaved, and its draft kept.
                const failure = failureOf(reply);
                warn(failure ? format(text.saveFailed, reasonText(text, failure.reason)) : text.notSaved);
            }
        } catch (error) {
            warn(error?.status === 409 ? format(text.saveFailed, text.jobRunning) : failedText(error));
        }
        await simulations.refresh();
        draw();
    }

    // Loads the saved simulation `name` into the studio (its room too).
    async function openSaved(name) {
        try {
            const reply = pictureReplyOf(await ask('simu load', name));
            if (!reply || reply.kind !== 'load' || !reply.room) {
                warn(format(text.loadFailed, name));
                return;
            }
            const turned = reply.room !== state.room;
            if (turned) {
                state.room = reply.room;
                state.photo = fileUrl(`${directories().data}/${reply.room}/room.jpg`, Date.now());
                picture.setRoom(directories().data, reply.room);
            }
            resetView();
            state.simulation = name;
            state.draft = emptyDraft(reply.room, { kind: 'simulation', name });
            await takePictureReply(reply);
            if (turned) {
                await showRoom(reply.room);
            }
            say(format(text.opened, name));
        } catch (error) {
            warn(failedText(error));
        }
        draw();
        simulations.draw();
    }

    async function openSimulation(name) {
        if (state.busy || !(await mayDiscard())) {
            return;
        }
        await openSaved(name);
    }

    function matchAt(pixel) {
        const rgb = colourAt(picture.element(), pixel.x, pixel.y);
        const hex = `#${rgb.map((c) => c.toString(16).padStart(2, '0')).join('')}`;
        $('match-picked').hidden = false;
        $('match-swatch').style.backgroundColor = hex;
        $('match-picked-text').textContent = format(text.matchPicked, hex);
        const paints = palette.paints();
        const list = $('match-list');
        if (paints.length === 0) {
            const none = document.createElement('li');
            none.textContent = text.noPaints;
            list.replaceChildren(none);
            return;
        }
        list.replaceChildren(...nearestPaints(rgb, paints).map(({ material, difference }) => {
            const item = document.createElement('li');
            const button = document.createElement('button');
            button.type = 'button';
            const label = document.createElement('span');
            label.textContent = material.label;
            const delta = document.createElement('span');
            delta.className = 'difference';
            delta.textContent = format(text.difference, difference.toFixed(1));
            button.append(swatchOf(material), label, delta);
            button.addEventListener('click', () => {
                palette.select(material.reference);
                state.matching = false;
                draw();
                say(material.label);
            });
            item.append(button);
            return item;
        }));
    }

    async function download(pair) {
        const clicksText = state.clicks
            .map((entry) => palette.materialOf(entry.material)?.label ?? entry.material)
            .filter((label, index, all) => all.indexOf(label) === index)
            .join(', ');
        try {
            if (pair) {
                await downloadPair({
                    beforeUrl: state.photo,
                    afterUrl: state.picture,
                    before: { title: text.before, text: text.photoAsTaken },
                    after: { title: text.after, text: clicksText },
                    fileName: fileNameOf([state.room, state.simulation, text.beforeAfter], 'png'),
                });
            } else {
                await downloadPicture(state.picture, fileNameOf([state.room, state.simulation], 'jpg'));
            }
        } catch (error) {
            warn(format(text.requestFailed, error.message));
        }
    }

    $('back-to-rooms').addEventListener('click', onLeave);
    // Undo and Redo may show their arrows only: their names show on hover.
    $('undo').title = text.undo;
    $('redo').title = text.redo;
    $('undo').addEventListener('click', () => step(false));
    $('redo').addEventListener('click', () => step(true));
    $('new-simulation').addEventListener('click', newSimulation);
    $('save-simulation').addEventListener('click', save);
    $('compare').addEventListener('click', () => simulations.compare(state.room));
    // The light of the renders: the session is rendered again in it; the
    // photo alone (nothing clicked yet) stays as it is.
    async function setLight(natural) {
        const generation = state.generation;
        hover.reset();
        state.natural = natural;
        state.busy = true;
        draw();
        picture.setProgress(0);
        try {
            const reply = await runJob('simu shading', natural ? 'natural' : 'standard',
                (percent) => picture.setProgress(percent));
            const result = pictureReplyOf(reply);
            if (generation === state.generation && !state.fresh && result && result.kind === 'render') {
                state.changed = true;
                await takePictureReply(result);
            } else if (!String(reply ?? '').startsWith('<shading') && !result) {
                warn(text.shadingFailed);
            }
        } catch (error) {
            warn(failedText(error));
        } finally {
            state.busy = false;
            picture.setProgress(null);
            draw();
        }
    }
    $('natural-light').addEventListener('change', () => setLight($('natural-light').checked));

    // Renders the session again after a setting ("simu realSize"); not a step of the history.
    async function renderAgain(command, arg) {
        const generation = state.generation;
        state.busy = true;
        draw();
        picture.setProgress(0);
        try {
            const result = pictureReplyOf(await runJob(command, arg, (percent) => picture.setProgress(percent)));
            if (generation === state.generation && !state.fresh && result && result.kind === 'render') {
                await takePictureReply(result);
            } else if (!result && !state.fresh) {
                warn(measureStrings(lang).realSizeFailed);
            }
        } catch (error) {
            warn(failedText(error));
        } finally {
            state.busy = false;
            picture.setProgress(null);
            draw();
        }
    }

    $('wipe-toggle').addEventListener('click', () => {
        state.wipe = !state.wipe;
        draw();
        if (state.wipe) {
            $('wipe').focus();
        }
    });
    $('match-colour').addEventListener('click', () => {
        state.matching = !state.matching;
        draw();
        if (state.matching) {
            say(text.matchHint);
        }
    });
    $('panels-toggle').addEventListener('click', () => {
        const open = $('studio-screen').classList.toggle('panels-open');
        $('panels-toggle').setAttribute('aria-expanded', String(open));
    });
    $('download-picture').addEventListener('click', () => download(false));
    $('download-pair').addEventListener('click', () => download(true));

    // Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y redo, outside text fields.
    document.addEventListener('keydown', (event) => {
        if (!state.shown || !(event.ctrlKey || event.metaKey) || event.altKey ||
            document.querySelector('dialog[open]') ||
            event.target.closest?.('input[type="text"], input[type="search"], textarea')) {
            return;
        }
        const key = event.key.toLowerCase();
        if (key === 'z' || key === 'y') {
            event.preventDefault();
            step(key === 'y' || event.shiftKey);
        }
    });

    // A reload or a closed tab with unsaved clicks in the studio asks first
    // (the draft is kept either way; one left with "Leave" is not asked about again).
    window.addEventListener('beforeunload', (event) => {
        if (state.shown && isDirty(state.draft)) {
            event.preventDefault();
            event.returnValue = '';
        }
    });

    return {
        openRoom,
        /**
         * Asks before the studio is left with unsaved clicks (kept as the
         * room's draft); resolves to false when the person stays.
         */
        async leave() {
            if (!state.shown || !isDirty(state.draft)) {
                return true;
            }
            return confirmDialog({
                title: text.leaveTitle,
                message: format(text.leaveQuestion, state.label || state.room),
                yes: text.leave,
            });
        },
        /** The studio's screen is shown (true) or hidden. */
        setShown(shown) {
            state.shown = shown;
            if (shown) {
                picture.layout();
            }
        },
        /** Lays the picture out again ("refresh menu"). */
        layout: () => picture.layout(),
        room: () => state.room,
    };
}
