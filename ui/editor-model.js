// The editor's work in hand, free of the DOM: the picture and its rotation,
// the surfaces (outline, perspective quadrilateral, attributes, name) and the
// keep-areas, all in room-raster pixels. Every edit goes through a named
// action that records the state before it, so undo and redo step edit by
// edit; listeners redraw from the state.

import { defaultQuad } from './editor-geometry.js';

/** The blur of a new surface. */
export const kDefaultBlur = 0.8;

/** A new surface from its outline points; its quadrilateral is the default one. */
export function newSurface(points, name = '') {
    return {
        name,
        points: points.map((p) => ({ x: p.x, y: p.y })),
        quad: defaultQuad(points),
        paint: false,
        group: -1,
        blur: kDefaultBlur,
        colorX: -1,
        colorY: -1,
    };
}

/** An empty piece of work. */
export function emptyWork() {
    return { picture: null, rotate: 0, surfaces: [], keeps: [] };
}

const clone = (value) => JSON.parse(JSON.stringify(value));

export class EditorModel {
    constructor(work = emptyWork()) {
        this.work = clone(work);
        this.undoStack = [];
        this.redoStack = [];
        this.listeners = new Set();
        this.version = 0;
        this.savedVersion = 0;
        this.nextVersion = 1;
    }

    /** Calls fn() after every change; returns the unsubscribe. */
    subscribe(fn) {
        this.listeners.add(fn);
        return () => this.listeners.delete(fn);
    }

    notify() {
        for (const fn of [...this.listeners]) {
            fn();
        }
    }

    /** Starts afresh from `work` (no undo across it); `saved` says whether it is kept somewhere. */
    reset(work = emptyWork(), saved = true) {
        this.work = clone(work);
        this.undoStack = [];
        this.redoStack = [];
        this.version = this.nextVersion++;
        this.savedVersion = saved ? this.version : -1;
        this.notify();
    }

    /** Runs mutate(work) as one undoable edit named `label`. */
    apply(label, mutate) {
        const before = { work: clone(this.work), version: this.version, label };
        mutate(this.work);
        this.undoStack.push(before);
        this.redoStack = [];
        this.version = this.nextVersion++;
        this.notify();
    }

    canUndo() { return this.undoStack.length > 0; }

    canRedo() { return this.redoStack.length > 0; }

    undo() {
        const entry = this.undoStack.pop();
        if (!entry) {
            return false;
        }
        this.redoStack.push({ work: clone(this.work), version: this.version, label: entry.label });
        // The picture is not an edit: it stays where it is kept now.
        this.work = { ...entry.work, picture: this.work.picture };
        this.version = entry.version;
        this.notify();
        return true;
    }

    redo() {
        const entry = this.redoStack.pop();
        if (!entry) {
            return false;
        }
        this.undoStack.push({ work: clone(this.work), version: this.version, label: entry.label });
        this.work = { ...entry.work, picture: this.work.picture };
        this.version = entry.version;
        this.notify();
        return true;
    }

    /** Marks the work in hand as kept. */
    markSaved() {
        this.savedVersion = this.version;
        this.notify();
    }

    /** Whether there is work that is not kept: a picture and edits since the last save. */
    isDirty() {
        return this.work.picture !== null && this.version !== this.savedVersion;
    }

    // The named edits. `set` is "surfaces" or "keeps".

    addOutline(set, points) {
        this.apply(set === 'surfaces' ? 'add surface' : 'add keep area', (work) => {
            work[set].push(set === 'surfaces' ? newSurface(points) : { points: clone(points) });
        });
    }

    removeOutline(set, index) {
        this.apply('delete outline', (work) => work[set].splice(index, 1));
    }

    movePoint(set, index, point, to) {
        this.apply('move point', (work) => {
            work[set][index].points[point] = { x: to.x, y: to.y };
        });
    }

    insertPoint(set, index, after, at) {
        this.apply('insert point', (work) => {
            work[set][index].points.splice(after + 1, 0, { x: at.x, y: at.y });
        });
    }

    removePoint(set, index, point) {
        this.apply('delete point', (work) => work[set][index].points.splice(point, 1));
    }

    moveCorner(index, corner, to) {
        this.apply('move corner', (work) => {
            work.surfaces[index].quad[corner] = { x: to.x, y: to.y };
        });
    }

    resetQuad(index) {
        this.apply('reset perspective', (work) => {
            work.surfaces[index].quad = defaultQuad(work.surfaces[index].points);
        });
    }

    /** Moves surface `from` to position `to` (surfaces are numbered in list order). */
    moveSurface(from, to) {
        if (to < 0 || to >= this.work.surfaces.length || from === to) {
            return;
        }
        this.apply('reorder surfaces', (work) => {
            const [surface] = work.surfaces.splice(from, 1);
            work.surfaces.splice(to, 0, surface);
        });
    }

    /** Sets attributes of surface `index` ({name, paint, group, blur, colorX, colorY}). */
    setSurface(index, changes, label = 'change surface') {
        this.apply(label, (work) => Object.assign(work.surfaces[index], changes));
    }

    setRotation(rotate) {
        this.apply('rotate', (work) => { work.rotate = rotate; });
    }
}
