// The studio: one room redecorated. Its state lives in one store changed
// only through the actions below (open a room, click, step the history, new,
// save, open a simulation); the toolbar, the list of clicks and the titles
// are drawn from it.

import { hexOfPaint } from './catalogue.js';
import { nearestPaints } from './colour.js';
import { ask, runJob } from './jobs.js';
import { setUpPalette, swatchOf } from './palette.js';
import { setUpPicture } from './picture.js';
import { fileUrl } from './player.js';
import { pictureReplyOf, refusalOf, savedOf } from './replies.js';
import { isAttributeSafe, renderPacket, saveRequest } from './requests.js';
import { setUpSimulations } from './simulations.js';
import { format, strings } from './strings.js';
import { colourAt, downloadPair, downloadPicture, fileNameOf } from './takeaway.js';

/**
 * Wires the studio. `directories()` gives the host's directories; onLeave()
 * returns to the gallery.
 */
export function setUpStudio({ lang, directories, onLeave }) {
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
        shown: false,
        generation: 0,      // grows when the studio turns to another room or simulation
    };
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

    const palette = setUpPalette({ lang, directories, onChange: () => {} });
    const picture = setUpPicture({ onPick: (pixel) => (state.matching ? matchAt(pixel) : click(pixel)) });
    const simulations = setUpSimulations({
        lang,
        directories,
        currentRoom: () => state.room,
        currentName: () => state.simulation,
        onOpen: (name) => openSimulation(name),
        onMessage: (message, isError) => (isError ? warn(message) : say(message)),
    });

    // Drawing from the state.
    function draw() {
        $('room-title').textContent = state.room ?? '';
        let title = text.unsaved;
        if (state.simulation) {
            title = format(state.changed ? text.simulationChanged : text.simulationNamed, state.simulation);
        }
        $('simulation-title').textContent = title;
        $('undo').disabled = !state.prev || state.busy;
        $('redo').disabled = !state.next || state.busy;
        $('new-simulation').disabled = state.busy;
        $('save-simulation').disabled = state.busy;
        $('wipe-toggle').setAttribute('aria-pressed', String(state.wipe));
        $('match-colour').setAttribute('aria-pressed', String(state.matching));
        $('match-panel').hidden = !state.matching;
        picture.setMatching(state.matching);
        picture.setWipe(state.wipe ? state.photo : null);
        drawClicks();
    }

    function drawClicks() {
        const list = $('click-list');
        list.replaceChildren(...state.clicks.map((click) => {
            const material = palette.materialOf(click.material);
            const item = document.createElement('li');
            const swatch = material ? swatchOf(material, directories().textures) : swatchOf(null);
            if (!material && /^[0-9]/.test(click.material)) {
                swatch.style.backgroundColor = hexOfPaint(click.material);
            }
            const label = document.createElement('span');
            label.textContent = material?.label ?? click.material;
            item.append(swatch, label);
            return item;
        }));
        $('clicks-empty').hidden = state.clicks.length > 0;
    }

    async function showPicture(url) {
        state.picture = url;
        await picture.show(url);
    }

    // What a render or load reply brings.
    function takePictureReply(reply) {
        state.prev = reply.prev;
        state.next = reply.next;
        state.clicks = reply.clicks;
        state.fresh = false;
        state.clearNext = false;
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

    // Runs one render job (a click or a history step) with its progress bar.
    async function render(command, arg, forward) {
        const generation = state.generation;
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
                await takePictureReply(result);
            } else if (refusal) {
                warn(refusalText(refusal, forward));
            } else {
                warn(text.notRendered);
            }
        } catch (error) {
            warn(format(text.requestFailed, error.message));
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
        const packet = renderPacket({
            room: state.room,
            material: choice.reference,
            x: pixel.x,
            y: pixel.y,
            angle: choice.angle,
            clear: state.clearNext,
            chromatic: choice.chromatic,
        });
        await render('simu send', packet);
    }

    async function step(forward) {
        if (state.busy || !(forward ? state.next : state.prev)) {
            return;
        }
        await render('simu history', forward ? 'next' : 'prev', forward);
    }

    function resetView() {
        state.generation += 1;
        state.changed = false;
        state.prev = false;
        state.next = false;
        state.clicks = [];
        state.queued = null;
        picture.setQueued(null);
        quiet();
    }

    /**
     * Opens the studio on `room`: its preset simulation when it has one
     * ("simu load init"), else its photo.
     */
    async function openRoom(room) {
        state.room = room;
        state.photo = fileUrl(`${directories().data}/${room}/room.jpg`, Date.now());
        state.simulation = null;
        state.fresh = true;
        state.clearNext = true;
        resetView();
        draw();
        await showPicture(state.photo);
        picture.layout();
        const catalogue = palette.load();
        const listed = simulations.refresh();
        if (isAttributeSafe(room)) {
            try {
                const preset = pictureReplyOf(await ask('simu load init', room));
                if (preset && preset.kind === 'load' && preset.room === room) {
                    await takePictureReply(preset);
                }
            } catch (error) {
                warn(format(text.requestFailed, error.message));
            }
        } else {
            warn(format(text.nameUnsafe, room));
        }
        await Promise.all([catalogue, listed]);
        draw();
        $('room-picture').focus({ preventScroll: true });
    }

    async function newSimulation() {
        state.simulation = null;
        state.fresh = true;
        state.clearNext = true;
        resetView();
        await showPicture(state.photo);
        draw();
        simulations.draw();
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
            if (savedOf(await ask('simu save', request))) {
                state.simulation = name;
                state.changed = false;
                if (state.fresh) {
                    // A fresh save made the host's session a new simulation of this room.
                    state.clearNext = true;
                }
                say(format(text.saved, name));
            } else {
                warn(text.notSaved);
            }
        } catch (error) {
            warn(format(text.requestFailed, error.message));
        }
        await simulations.refresh();
        draw();
    }

    async function openSimulation(name) {
        if (state.busy) {
            return;
        }
        try {
            const reply = pictureReplyOf(await ask('simu load', name));
            if (!reply || reply.kind !== 'load' || !reply.room) {
                warn(format(text.loadFailed, name));
                return;
            }
            if (reply.room !== state.room) {
                state.room = reply.room;
                state.photo = fileUrl(`${directories().data}/${reply.room}/room.jpg`, Date.now());
            }
            resetView();
            state.simulation = name;
            await takePictureReply(reply);
            say(format(text.opened, name));
        } catch (error) {
            warn(format(text.requestFailed, error.message));
        }
        draw();
        simulations.draw();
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
    $('undo').addEventListener('click', () => step(false));
    $('redo').addEventListener('click', () => step(true));
    $('new-simulation').addEventListener('click', newSimulation);
    $('save-simulation').addEventListener('click', save);
    $('compare').addEventListener('click', () => simulations.compare(state.room));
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

    return {
        openRoom,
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
