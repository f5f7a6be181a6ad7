// Draws the editor's canvas from the work in hand: the room raster (the photo
// turned and placed as the room builder places it on a white 800 x 600
// canvas), the surfaces, the keep-areas, the perspective quadrilaterals with
// their grid, and the outline being drawn. Everything is drawn in raster
// pixels through the one view transform that hit-testing inverts.

import {
    canvasTransform, kRasterHeight, kRasterWidth, mapSquare, placePicture, squareToQuad,
} from './editor-geometry.js';
import { drawLengthLine } from './editor-tool-length.js';

const kSurfaceColour = '#2f7fd8';
const kKeepColour = '#d8542f';
const kProblemColour = '#e0002a';
const kQuadColour = '#f2c200';
const kDoubtColour = '#f28c00';
const kGridLines = 8;

/**
 * The room raster as an 800 x 600 canvas: white, with the picture (an
 * ImageBitmap or canvas of the stored pixels) turned clockwise by `rotate`
 * and fitted in. Also answers the placement.
 */
export function rasterOf(picture, rotate, documentRef = document) {
    const raster = documentRef.createElement('canvas');
    raster.width = kRasterWidth;
    raster.height = kRasterHeight;
    const context = raster.getContext('2d', { willReadFrequently: true });
    context.fillStyle = '#ffffff';
    context.fillRect(0, 0, kRasterWidth, kRasterHeight);
    const place = placePicture(picture.width, picture.height, rotate);
    context.save();
    context.translate(place.x + place.w / 2, place.y + place.h / 2);
    context.rotate((rotate * Math.PI) / 180);
    const turned = rotate % 180 === 90;
    const drawW = turned ? place.h : place.w;
    const drawH = turned ? place.w : place.h;
    context.imageSmoothingQuality = 'high';
    context.drawImage(picture, -drawW / 2, -drawH / 2, drawW, drawH);
    context.restore();
    return { raster, place };
}

function tracePolygon(context, points) {
    context.beginPath();
    points.forEach((p, i) => (i === 0 ? context.moveTo(p.x, p.y) : context.lineTo(p.x, p.y)));
    context.closePath();
}

function drawHandles(context, points, size, selected = -1, colour = '#ffffff') {
    points.forEach((p, i) => {
        context.fillStyle = i === selected ? '#000000' : colour;
        context.strokeStyle = '#000000';
        context.lineWidth = size / 4;
        context.fillRect(p.x - size / 2, p.y - size / 2, size, size);
        context.strokeRect(p.x - size / 2, p.y - size / 2, size, size);
    });
}

function drawQuad(context, quad, px, emphasised) {
    const m = squareToQuad(quad);
    context.strokeStyle = kQuadColour;
    context.globalAlpha = emphasised ? 0.9 : 0.3;
    context.lineWidth = px;
    context.beginPath();
    for (let i = 0; i <= kGridLines; ++i) {
        const t = i / kGridLines;
        for (const [from, to] of [[mapSquare(m, t, 0), mapSquare(m, t, 1)], [mapSquare(m, 0, t), mapSquare(m, 1, t)]]) {
            // The grid lines of a projective map are straight: two points each.
            context.moveTo(from.x, from.y);
            context.lineTo(to.x, to.y);
        }
    }
    context.stroke();
    context.globalAlpha = 1;
    if (emphasised) {
        context.lineWidth = 2 * px;
        tracePolygon(context, quad);
        context.stroke();
        quad.forEach((p, i) => {
            context.fillStyle = i === 0 ? '#ffffff' : kQuadColour;
            context.strokeStyle = '#000000';
            context.lineWidth = px;
            context.beginPath();
            context.arc(p.x, p.y, 6 * px, 0, 2 * Math.PI);
            context.fill();
            context.stroke();
        });
    }
}

/**
 * Draws the whole canvas. `scene`: {work, raster, view, tool, selection:
 * {set, index, point}, draft: points of the outline being drawn, pointer:
 * raster point under the pointer, problems and doubts: Sets of "surfaces:i" /
 * "keeps:i", drag: {set, index, point, at} or {corner, index, at}, box: the
 * box being dragged {x, y, w, h}}; draft.wire.path is the followed edge.
 */
export function drawScene(canvas, scene) {
    const context = canvas.getContext('2d');
    context.setTransform(1, 0, 0, 1, 0, 0);
    context.fillStyle = '#5a5a5a';
    context.fillRect(0, 0, canvas.width, canvas.height);
    if (!scene.raster) {
        return;
    }
    const { view, work, selection } = scene;
    context.setTransform(...canvasTransform(view));
    context.imageSmoothingEnabled = view.zoom < 2;
    context.drawImage(scene.raster, 0, 0);
    const px = 1 / view.zoom;

    const pointsOf = (set, index) => {
        const points = work[set][index].points;
        const drag = scene.drag;
        if (drag && drag.set === set && drag.index === index && drag.point !== undefined) {
            return points.map((p, i) => (i === drag.point ? drag.at : p));
        }
        return points;
    };
    const quadOf = (index) => {
        const quad = work.surfaces[index].quad;
        const drag = scene.drag;
        if (quad && drag && drag.corner !== undefined && drag.index === index) {
            return quad.map((p, i) => (i === drag.corner ? drag.at : p));
        }
        return quad;
    };

    for (const set of ['surfaces', 'keeps']) {
        work[set].forEach((outline, index) => {
            const points = pointsOf(set, index);
            if (points.length === 0) {
                return;
            }
            const isSelected = selection && selection.set === set && selection.index === index;
            const colour = set === 'surfaces' ? kSurfaceColour : kKeepColour;
            tracePolygon(context, points);
            context.fillStyle = colour;
            context.globalAlpha = isSelected ? 0.3 : 0.18;
            context.fill();
            context.globalAlpha = 1;
            const key = `${set}:${index}`;
            context.strokeStyle = scene.problems?.has(key) ? kProblemColour
                : scene.doubts?.has(key) ? kDoubtColour : colour;
            context.lineWidth = (isSelected ? 3 : 2) * px;
            if (outline.proposed) {
                context.setLineDash([2 * px, 3 * px]);
            } else if (set === 'keeps') {
                context.setLineDash([6 * px, 4 * px]);
            }
            context.stroke();
            context.setLineDash([]);
            const label = set === 'surfaces' ? String(index + 1) : `K${index + 1}`;
            const c = points.reduce((sum, p) => ({ x: sum.x + p.x / points.length, y: sum.y + p.y / points.length }), { x: 0, y: 0 });
            context.font = `bold ${14 * px}px sans-serif`;
            context.textAlign = 'center';
            context.textBaseline = 'middle';
            context.lineWidth = 3 * px;
            context.strokeStyle = '#ffffff';
            context.strokeText(label, c.x, c.y);
            context.fillStyle = colour;
            context.fillText(label, c.x, c.y);
            if (isSelected && scene.tool !== 'perspective') {
                drawHandles(context, points, 8 * px, selection.point ?? -1);
            }
        });
    }

    if (scene.tool === 'perspective') {
        work.surfaces.forEach((surface, index) => {
            const quad = quadOf(index);
            if (quad && !surface.paint) {
                drawQuad(context, quad, px, selection?.set === 'surfaces' && selection.index === index);
            }
        });
    }

    if (scene.draft && scene.draft.points.length > 0) {
        const points = scene.draft.points;
        const colour = scene.draft.set === 'surfaces' ? kSurfaceColour : kKeepColour;
        context.strokeStyle = colour;
        context.lineWidth = 2 * px;
        context.beginPath();
        points.forEach((p, i) => (i === 0 ? context.moveTo(p.x, p.y) : context.lineTo(p.x, p.y)));
        // The segment to the pointer: the followed edge when there is one, else straight.
        const wire = scene.draft.wire?.path;
        if (wire && wire.length > 1) {
            wire.forEach((p) => context.lineTo(p.x, p.y));
        } else if (scene.pointer) {
            context.lineTo(scene.pointer.x, scene.pointer.y);
        }
        context.stroke();
        drawHandles(context, points, 8 * px, -1);
        drawHandles(context, [points[0]], 11 * px, -1, colour);
    }

    drawLengthLine(context, scene, px);

    if (scene.box) {
        context.strokeStyle = kKeepColour;
        context.lineWidth = 2 * px;
        context.setLineDash([6 * px, 4 * px]);
        context.strokeRect(scene.box.x, scene.box.y, scene.box.w, scene.box.h);
        context.setLineDash([]);
    }
}
