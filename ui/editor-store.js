// The editor screen's one store, free of the DOM: the work in hand with its
// undoable edits (EditorModel), and the state of the screen around it (the
// tool, the selection, the outline being drawn, the view, the photo's place
// on the raster, edge following). Tools read the store and ask it for
// changes; every change tells the listeners, which draw from the state.

import { fitView, kRasterHeight, kRasterWidth, placePicture, quarterTurn, turnPoint } from './editor-geometry.js';
import { EditorModel, emptyWork } from './editor-model.js';

/** The state of the screen when nothing is open. */
export function emptyScene() {
    return {
        raster: null,
        place: null,
        view: fitView(kRasterWidth, kRasterHeight),
        tool: 'surface',
        selection: null,
        draft: null,
        pointer: null,
        drag: null,
        box: null,
        problems: new Set(),
        doubts: new Set(),
        snapToEdges: true,
        finding: false,
    };
}

export class EditorStore extends EditorModel {
    constructor(work = emptyWork()) {
        super(work);
        this.scene = emptyScene();
    }

    // ---- the screen's state (not edits: no undo) ----

    /** Selects {set, index, point?} or nothing (null). */
    select(selection) {
        this.scene.selection = selection;
        this.notify();
    }

    /** The selected surface's index, or -1. */
    selectedSurface() {
        const selection = this.scene.selection;
        return selection?.set === 'surfaces' && selection.index < this.work.surfaces.length ? selection.index : -1;
    }

    /** Turns edge following on or off. */
    setSnapToEdges(on) {
        this.scene.snapToEdges = Boolean(on);
        this.notify();
    }

    /** Says whether the surface finder is at work. */
    setFinding(finding) {
        this.scene.finding = Boolean(finding);
        this.notify();
    }

    /**
     * Turns the photo (pictureWidth x pictureHeight stored pixels) clockwise
     * by `quarters` quarter turns as one edit; every outline, quadrilateral
     * and colour sample point stays on the same spot of the photo.
     */
    turn(quarters, pictureWidth, pictureHeight) {
        const from = placePicture(pictureWidth, pictureHeight, this.work.rotate);
        const rotate = quarterTurn(this.work.rotate + 90 * quarters);
        const to = placePicture(pictureWidth, pictureHeight, rotate);
        const turn = (p) => turnPoint(p, from, to, quarters);
        this.apply('rotate', (work) => {
            work.rotate = rotate;
            for (const surface of work.surfaces) {
                surface.points = surface.points.map(turn);
                if (surface.quad) {
                    surface.quad = surface.quad.map(turn);
                }
                if (surface.colorX >= 0 && surface.colorY >= 0) {
                    const c = turn({ x: surface.colorX + 0.5, y: surface.colorY + 0.5 });
                    surface.colorX = Math.floor(c.x);
                    surface.colorY = Math.floor(c.y);
                }
            }
            for (const keep of work.keeps) {
                keep.points = keep.points.map(turn);
            }
        });
    }

    // ---- the edits of the surface finder's proposals (each one undo step) ----

    /**
     * Adds proposed surfaces and keep-areas as one edit and selects the first
     * proposed surface for review (the first keep-area without surfaces).
     */
    addProposals({ surfaces = [], keeps = [] }, label = 'find surfaces') {
        if (surfaces.length === 0 && keeps.length === 0) {
            return;
        }
        const firstSurface = this.work.surfaces.length;
        const firstKeep = this.work.keeps.length;
        this.apply(label, (work) => {
            work.surfaces.push(...structuredClone(surfaces));
            work.keeps.push(...structuredClone(keeps));
        });
        this.select(surfaces.length > 0 ? { set: 'surfaces', index: firstSurface } : { set: 'keeps', index: firstKeep });
    }

    /** Replaces surface `index`'s outline and quadrilateral (a proposal grown by another click). */
    reshapeSurface(index, points, quad, label = 'extend surface') {
        this.apply(label, (work) => {
            work.surfaces[index].points = points.map((p) => ({ x: p.x, y: p.y }));
            work.surfaces[index].quad = quad ? quad.map((p) => ({ x: p.x, y: p.y })) : null;
        });
    }

    /**
     * Gives a proposal (the surfaces at `indices`, its first the one first
     * proposed) the pieces `pieces` ([{points, quad}]) as one edit: the
     * proposal's surfaces take the pieces in order, a piece more is added
     * as `extra(piece)` makes it, a surface more goes. Pieces of more than
     * one surface share a group, so that a material lands on them all.
     * Selects the first; answers the proposal's surfaces (objects of the work).
     */
    extendProposal(indices, pieces, extra, label = 'extend surface') {
        if (pieces.length === 0) {
            return [];
        }
        const proposal = [];
        this.apply(label, (work) => {
            const own = indices.map((index) => work.surfaces[index]);
            pieces.forEach((piece, k) => {
                const surface = own[k] ?? structuredClone(extra(piece));
                surface.points = piece.points.map((p) => ({ x: p.x, y: p.y }));
                surface.quad = piece.quad ? piece.quad.map((p) => ({ x: p.x, y: p.y })) : null;
                if (!own[k]) {
                    work.surfaces.push(surface);
                }
                proposal.push(surface);
            });
            const gone = new Set(own.slice(pieces.length));
            work.surfaces = work.surfaces.filter((surface) => !gone.has(surface));
            if (proposal.length > 1) {
                const groups = work.surfaces.map((surface) => surface.group);
                const group = proposal[0].group !== -1 ? proposal[0].group : Math.max(0, ...groups) + 1;
                for (const surface of proposal) {
                    surface.group = group;
                }
            }
        });
        this.select({ set: 'surfaces', index: this.work.surfaces.indexOf(proposal[0]) });
        return proposal;
    }

    /** Sets surface `index`'s perspective quadrilateral. */
    setQuad(index, quad, label = 'fit perspective') {
        this.apply(label, (work) => {
            work.surfaces[index].quad = quad.map((p) => ({ x: p.x, y: p.y }));
        });
    }

    /** Keeps a proposed outline: it becomes the user's own. */
    keepProposal(set, index) {
        this.apply('keep proposal', (work) => {
            delete work[set][index].proposed;
        });
    }
}
