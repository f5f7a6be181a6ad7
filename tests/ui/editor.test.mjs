// The room editor in headless Chromium against `roomtint serve`, the whole
// path with mouse and keyboard: a new room from a generated photo, two
// surfaces and a keep-area, a perspective corner moved, a paint-only surface,
// the project saved, the page reloaded and the project reopened, the room
// built; then the built room's masks are checked against the outlines the
// test drew, and both surfaces are painted in the studio, where the built
// room opens. Run by CTest (ui.EditorTest) with ROOMTINT_BINARY set; needs
// Debian's chromium and `npm ci` in tests/ui.
// Over 450 lines: one walk whose steps build on each other.
import assert from 'node:assert/strict';
import {
    existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { spawnSync } from 'node:child_process';
import { after, before, describe, test } from 'node:test';
import { inflateSync } from 'node:zlib';

import { chromium } from 'playwright-core';

import { binary, chromiumArgs, chromiumPath, sleep, startHost, stopHost } from './host.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const repo = join(here, '..', '..');
const artefacts = process.env.ROOMTINT_ARTEFACTS ?? join(repo, 'build-test', 'ui-artefacts');
const kWait = 30000;
const kProject = 'Test project';
const kRoom = 'Test room';

// The outlines the test draws, in room-raster pixels (the photo is 4:3, so
// it fills the raster). Surface 1: the left wall; surface 2: the right wall,
// closed by a click on its first point; a keep-area: the picture frame.
const kLeftWall = [{ x: 60, y: 60 }, { x: 390, y: 110 }, { x: 390, y: 430 }, { x: 60, y: 520 }];
const kRightWall = [{ x: 410, y: 110 }, { x: 740, y: 60 }, { x: 740, y: 520 }, { x: 410, y: 430 }];
const kFrame = [{ x: 150, y: 180 }, { x: 280, y: 190 }, { x: 280, y: 300 }, { x: 150, y: 310 }];
const kDraggedCorner = { from: kLeftWall[1], to: { x: 370, y: 130 } };
const kColourPoint = { x: 200, y: 450 };

// Two paints for the studio: one for each wall.
const kCatalogue = `<?xml version="1.0" ?>
<textures>
  <family flag="paints" label="Paints" pos="1">
    <material flag="16711680" label="Poppy red" pos="1" />
    <material flag="255" label="Cobalt blue" pos="2" />
  </family>
</textures>`;

// A grey 8-bit PNG file as {width, height, pixels}.
function readGreyPng(path) {
    const bytes = readFileSync(path);
    let at = 8;
    let width = 0;
    let height = 0;
    let colourType = -1;
    let depth = 0;
    const data = [];
    while (at < bytes.length) {
        const length = bytes.readUInt32BE(at);
        const type = bytes.toString('latin1', at + 4, at + 8);
        const body = bytes.subarray(at + 8, at + 8 + length);
        if (type === 'IHDR') {
            width = body.readUInt32BE(0);
            height = body.readUInt32BE(4);
            depth = body[8];
            colourType = body[9];
        } else if (type === 'IDAT') {
            data.push(body);
        }
        at += 12 + length;
    }
    assert.equal(depth, 8, `${path}: 8-bit`);
    assert.equal(colourType, 0, `${path}: grey`);
    const raw = inflateSync(Buffer.concat(data));
    const pixels = new Uint8Array(width * height);
    for (let y = 0; y < height; ++y) {
        const filter = raw[y * (width + 1)];
        const line = raw.subarray(y * (width + 1) + 1, (y + 1) * (width + 1));
        for (let x = 0; x < width; ++x) {
            const a = x > 0 ? pixels[y * width + x - 1] : 0;
            const b = y > 0 ? pixels[(y - 1) * width + x] : 0;
            const c = x > 0 && y > 0 ? pixels[(y - 1) * width + x - 1] : 0;
            let predicted = 0;
            if (filter === 1) {
                predicted = a;
            } else if (filter === 2) {
                predicted = b;
            } else if (filter === 3) {
                predicted = (a + b) >> 1;
            } else if (filter === 4) {
                const p = a + b - c;
                const [pa, pb, pc] = [Math.abs(p - a), Math.abs(p - b), Math.abs(p - c)];
                predicted = pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
            }
            pixels[y * width + x] = (line[x] + predicted) & 0xff;
        }
    }
    return { width, height, pixels };
}

// A JPEG file with an EXIF block saying the camera's orientation.
function withOrientation(jpeg, orientation) {
    const tiff = Buffer.from([0x49, 0x49, 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0,
        orientation, 0, 0, 0, 0, 0, 0, 0]);
    const body = Buffer.concat([Buffer.from('Exif\0\0', 'latin1'), tiff]);
    const head = Buffer.from([0xff, 0xe1, (body.length + 2) >> 8, (body.length + 2) & 0xff]);
    return Buffer.concat([jpeg.subarray(0, 2), head, body, jpeg.subarray(2)]);
}

function inside(polygon, x, y) {
    let result = false;
    for (let i = 0, j = polygon.length - 1; i < polygon.length; j = i++) {
        const a = polygon[i];
        const b = polygon[j];
        if ((a.y > y) !== (b.y > y) && x < ((b.x - a.x) * (y - a.y)) / (b.y - a.y) + a.x) {
            result = !result;
        }
    }
    return result;
}

function distanceToOutline(polygon, x, y) {
    let best = Infinity;
    for (let i = 0; i < polygon.length; ++i) {
        const a = polygon[i];
        const b = polygon[(i + 1) % polygon.length];
        const dx = b.x - a.x;
        const dy = b.y - a.y;
        const t = Math.max(0, Math.min(1, ((x - a.x) * dx + (y - a.y) * dy) / (dx * dx + dy * dy)));
        best = Math.min(best, Math.hypot(x - (a.x + t * dx), y - (a.y + t * dy)));
    }
    return best;
}

// Pixels that disagree with the polygon farther than a pixel from its outline.
function maskMismatches(mask, polygon) {
    const wrong = [];
    for (let y = 0; y < mask.height; ++y) {
        for (let x = 0; x < mask.width; ++x) {
            if (distanceToOutline(polygon, x, y) <= 1.5) {
                continue;
            }
            if ((mask.pixels[y * mask.width + x] !== 0) !== inside(polygon, x, y)) {
                wrong.push([x, y]);
            }
        }
    }
    return wrong;
}

describe('the room editor', { timeout: 300000 }, () => {
    let base;
    let root;
    let served;
    let context;
    let page;
    let photo;

    before(async () => {
        mkdirSync(artefacts, { recursive: true });
        base = mkdtempSync(join(tmpdir(), 'roomtint-editor-'));
        root = join(base, 'root');
        for (const dir of ['data', 'projects', 'current_project', 'simulations', 'textures']) {
            mkdirSync(join(root, dir), { recursive: true });
        }
        writeFileSync(join(root, 'textures', 'textures.xml'), kCatalogue);
        served = await startHost(base, root);
        context = await chromium.launchPersistentContext(join(base, 'profile'), {
            executablePath: chromiumPath,
            headless: true,
            locale: 'en-US',
            viewport: { width: 1280, height: 860 },
            args: chromiumArgs,
        });
        // The ends of jobs come on the event stream as well as in the answers to
        // polls: the page keeps what the stream pushed for the walk to read.
        await context.addInitScript(() => {
            const Native = window.EventSource;
            window.pushedJobEnds = [];
            window.EventSource = class extends Native {
                constructor(...args) {
                    super(...args);
                    this.addEventListener('job', (event) => window.pushedJobEnds.push(event.data));
                }
            };
        });
        page = context.pages()[0] ?? await context.newPage();
        page.setDefaultTimeout(kWait);
        page.on('pageerror', (error) => console.error(`page error: ${error.message}`));
    });

    after(async () => {
        await context?.close();
        await stopHost(served);
        if (base) {
            rmSync(base, { recursive: true, force: true });
        }
    });

    // The page's first screen, where "New room" and "Open project" are.
    async function openGallery() {
        const response = await page.goto(served.address);
        assert.equal(response.status(), 200);
        await page.getByRole('button', { name: 'New room' }).waitFor();
    }

    const canvas = () => page.getByRole('application', { name: 'Editor' });
    const editorTools = () => page.getByRole('toolbar', { name: 'Editor tools' });

    // Gives `file` to the file picker that "New room" opens through the host;
    // should the picker not open (a slow host past the click's activation),
    // to the editor's own picture dialog (the picker's wait then ends unheard).
    async function choosePhoto(chooser, file) {
        const opened = await Promise.race([chooser.catch(() => null), sleep(10000).then(() => null)]);
        if (opened) {
            await opened.setFiles(file);
        } else {
            await page.getByRole('dialog', { name: 'Choose a photo of the room' }).getByLabel('Photo').setInputFiles(file);
        }
    }

    // The page point over a raster point, at zoom "fit".
    async function pagePoint(point) {
        const box = await canvas().boundingBox();
        return { x: box.x + (point.x * box.width) / 800, y: box.y + (point.y * box.height) / 600 };
    }

    async function clickAt(point, options) {
        const at = await pagePoint(point);
        await page.mouse.click(at.x, at.y, options);
    }

    async function drag(fromPoint, toPoint) {
        const from = await pagePoint(fromPoint);
        const to = await pagePoint(toPoint);
        await page.mouse.move(from.x, from.y);
        await page.mouse.down();
        await page.mouse.move((from.x + to.x) / 2, (from.y + to.y) / 2);
        await page.mouse.move(to.x, to.y);
        await page.mouse.up();
    }

    async function screenshot(name) {
        await page.screenshot({ path: join(artefacts, `editor-${name}.png`) });
    }

    test('makes a room from a photo', async () => {
        // A 1600 x 1200 photo of two walls, a floor and a picture frame, drawn by the browser.
        photo = join(base, 'room photo.jpg');
        writeFileSync(photo, await roomPhoto(page));

        await openGallery();
        const chooser = page.waitForEvent('filechooser');
        await page.getByRole('button', { name: 'New room' }).click();
        const notice = page.getByRole('dialog', { name: 'Your photo' });
        await notice.waitFor();
        await notice.getByRole('button', { name: 'Accept' }).click();
        await choosePhoto(chooser, photo);
        await page.getByRole('status').filter({ hasText: 'Photo ready' }).waitFor();
        assert.equal(readFileSync(join(root, 'user.ini')).toString('hex'), '01');
        await page.getByRole('button', { name: 'Got it' }).click();
        // These outlines are drawn by hand, point for point: edge following off (the page remembers it).
        await page.getByRole('checkbox', { name: 'Snap to edges' }).uncheck();

        // At zoom "fit" the canvas shows the whole raster in a 4:3 box.
        const box = await canvas().boundingBox();
        assert.ok(Math.abs(box.width * 3 - box.height * 4) < 4, JSON.stringify(box));

        // Surface 1: four clicks and Enter.
        await page.getByRole('button', { name: 'Surface', exact: true }).click();
        for (const point of kLeftWall) {
            await clickAt(point);
        }
        await page.keyboard.press('Enter');
        // Surface 2: closed by a click on its first point, after a stray point taken back.
        for (const point of kRightWall) {
            await clickAt(point);
        }
        await clickAt({ x: 600, y: 580 });
        await page.keyboard.press('Backspace');
        await clickAt(kRightWall[0]);
        // The keep-area, drawn zoomed in about the canvas's centre and closed by the button.
        await page.getByRole('button', { name: 'Keep area', exact: true }).click();
        await page.getByRole('button', { name: 'Zoom in' }).click();
        for (const point of kFrame) {
            await clickAt({ x: 400 + (point.x - 400) * 1.25, y: 300 + (point.y - 300) * 1.25 });
        }
        await page.getByRole('button', { name: 'Close outline' }).click();
        await page.getByRole('button', { name: 'Fit', exact: true }).click();

        const surfaces = page.getByRole('region', { name: 'Surfaces' });
        await surfaces.getByRole('button', { name: 'Surface 2', exact: true }).waitFor();
        await page.getByRole('region', { name: 'Keep areas' })
            .getByRole('button', { name: 'Keep area 1', exact: true }).waitFor();

        // Undo and redo the keep-area.
        await canvas().focus();
        await page.keyboard.press('Control+z');
        await page.getByRole('region', { name: 'Keep areas' })
            .getByRole('button', { name: 'Keep area 1', exact: true }).waitFor({ state: 'detached' });
        await page.keyboard.press('Control+Shift+z');
        await page.getByRole('region', { name: 'Keep areas' })
            .getByRole('button', { name: 'Keep area 1', exact: true }).waitFor();

        // Perspective: a corner dragged onto another is reported next to the
        // surface and stops the build; undo takes it back.
        await page.getByRole('button', { name: 'Perspective', exact: true }).click();
        await surfaces.getByRole('button', { name: 'Surface 1', exact: true }).click();
        await drag(kLeftWall[2], kLeftWall[1]);
        const coincident = surfaces.getByText('perspective: two corners are at the same place');
        await coincident.waitFor();
        await page.getByRole('button', { name: 'Create room' }).click();
        await page.getByRole('alert').filter({ hasText: 'Fix the problems' }).waitFor();
        await page.keyboard.press('Control+z');
        await coincident.waitFor({ state: 'detached' });
        await page.getByRole('alert').filter({ hasText: 'Fix the problems' }).waitFor({ state: 'detached' });

        // Drag a corner of surface 1's quadrilateral.
        await drag(kDraggedCorner.from, kDraggedCorner.to);

        // Surface 1's colour sample, picked on the photo.
        await page.getByRole('button', { name: 'Pick colour' }).click();
        await clickAt(kColourPoint);
        await surfaces.getByText(/^\d+, \d+$/).waitFor();

        // A turn and back leaves the outlines where they were.
        await page.getByRole('button', { name: 'Rotate right' }).click();
        await editorTools().getByText('Rotation 90\u00b0').waitFor();
        await page.getByRole('button', { name: 'Rotate left' }).click();
        await editorTools().getByText('Rotation 0\u00b0').waitFor();

        // Surface 2 is paint-only and goes in a group.
        await surfaces.getByRole('button', { name: 'Surface 2', exact: true }).click();
        await surfaces.getByRole('button', { name: 'Surface 2', exact: true, pressed: true }).waitFor();
        await surfaces.getByRole('checkbox', { name: 'Paint only' }).check();
        await surfaces.getByRole('combobox', { name: 'Group' }).selectOption({ label: 'New group' });
        assert.equal(await surfaces.getByRole('slider', { name: 'Blur' }).inputValue(), '0.8');
        await screenshot('drawn');

        // Save the project.
        await page.getByRole('button', { name: 'Save project' }).click();
        const saveDialog = page.getByRole('dialog', { name: 'Save project' });
        await saveDialog.getByRole('textbox', { name: 'Name' }).fill(kProject);
        await saveDialog.getByRole('button', { name: 'Save' }).click();
        await page.getByRole('status').filter({ hasText: `Project "${kProject}" saved.` }).waitFor();
        const kept = readFileSync(join(root, 'projects', `${kProject}.xml`), 'latin1');
        assert.ok(existsSync(join(root, 'projects', `${kProject}.jpg`)));
        assert.match(kept, /<mat-curves>/);

        // Reload, reopen, and find the same work.
        await reopen();

        // Build the room.
        await page.getByRole('button', { name: 'Create room' }).click();
        const createDialog = page.getByRole('dialog', { name: 'Create room' });
        await createDialog.getByRole('textbox', { name: 'Room name' }).fill(kRoom);
        await createDialog.getByRole('button', { name: 'Create' }).click();
        await page.getByRole('progressbar', { name: 'Building' }).waitFor();
        // The built room opens in the studio, among "My rooms".
        await page.getByRole('heading', { name: kRoom, level: 1 }).waitFor({ timeout: 120000 });
        await page.getByRole('img', { name: 'Room picture' }).waitFor();
        assert.equal(await page.locator('#screen-title').textContent(), 'My rooms');
        assert.equal(await canvas().isVisible(), false, 'the editor is left');
        await screenshot('built');
    });

    async function reopen() {
        const surfaces = page.getByRole('region', { name: 'Surfaces' });
        await page.reload();
        await page.getByRole('button', { name: 'Open project' }).click();
        const projects = page.getByRole('region', { name: 'Projects' });
        // The page reads the project's document through the host's GET /xml.
        const projectRead = page.waitForResponse((response) => {
            const url = new URL(response.url());
            return url.pathname === '/xml' && url.searchParams.get('dir') === 'projects'
                && url.searchParams.get('name') === `${kProject}.xml`;
        });
        await projects.getByRole('button', { name: kProject, exact: true }).click();
        assert.equal((await projectRead).status(), 200);
        await page.getByRole('status').filter({ hasText: `Project "${kProject}" opened.` }).waitFor();
        await surfaces.getByRole('button', { name: 'Surface 2', exact: true }).click();
        assert.equal(await surfaces.getByRole('checkbox', { name: 'Paint only' }).isChecked(), true);
        await surfaces.getByRole('button', { name: 'Surface 1', exact: true }).click();
        assert.equal(await surfaces.getByRole('checkbox', { name: 'Paint only' }).isChecked(), false);
        await page.getByRole('region', { name: 'Keep areas' })
            .getByRole('button', { name: 'Keep area 1', exact: true }).waitFor();
        await page.getByRole('button', { name: 'Perspective', exact: true }).click();
        await screenshot('reopened');
    }

    test('the built room has the drawn outlines as masks', () => {
        const roomDir = join(root, 'data', kRoom);
        for (const [file, polygon] of [['mask0.png', kLeftWall], ['mask1.png', kRightWall], ['exclude.png', kFrame]]) {
            const mask = readGreyPng(join(roomDir, 'mask', file));
            assert.deepEqual([mask.width, mask.height], [800, 600]);
            const wrong = maskMismatches(mask, polygon);
            assert.equal(wrong.length, 0, `${file}: ${JSON.stringify(wrong.slice(0, 5))}`);
        }
        assert.ok(!existsSync(join(roomDir, 'mask', 'mask2.png')));
        assert.ok(existsSync(join(roomDir, 'uv', 'uv0.bin')), 'surface 1 takes textures');
        assert.ok(!existsSync(join(roomDir, 'uv', 'uv1.bin')), 'surface 2 is paint-only');
        const groups = readFileSync(join(roomDir, 'groups.xml'), 'latin1');
        assert.match(groups, /<surface num="1" \/>/);
        const colour = /<curve[^>]*color-x="(\d+)" color-y="(\d+)"/.exec(readFileSync(join(roomDir, 'curves.xml'), 'latin1'));
        assert.ok(colour && Math.abs(colour[1] - kColourPoint.x) <= 1 && Math.abs(colour[2] - kColourPoint.y) <= 1,
            String(colour));
        // The mat curve of surface 1 is the quadrilateral with the dragged corner.
        const curves = readFileSync(join(roomDir, 'curves.xml'), 'latin1');
        const mats = curves.slice(curves.indexOf('<mat-curves'));
        const corners = Array.from(mats.matchAll(/x="([-\d.]+)"\s+y="([-\d.]+)"/g), (m) => ({ x: Number(m[1]), y: Number(m[2]) }));
        assert.equal(corners.length, 4, mats);
        assert.ok(corners.some((p) => Math.hypot(p.x - kDraggedCorner.to.x, p.y - kDraggedCorner.to.y) < 1), mats);
    });

    test('both surfaces of the built room take paint', async () => {
        // The studio's render replies, as the page receives them.
        let reply = '';
        const takeReply = async (response) => {
            if (!response.url().endsWith('/command') || response.request().method() !== 'POST') {
                return;
            }
            const value = (await response.json().catch(() => ({}))).sets
                ?.find((set) => set.var === 'MFCobjetSimu.msg')?.value ?? '';
            if (value.includes('<click ')) {
                reply = value;
            }
        };
        page.on('response', takeReply);
        const picture = page.getByRole('img', { name: 'Room picture' });
        const clicks = page.locator('#click-list li');
        for (const [material, point, count] of [['Poppy red', { x: 100, y: 300 }, 1], ['Cobalt blue', { x: 600, y: 300 }, 2]]) {
            await page.getByRole('button', { name: new RegExp(`^${material}`) }).click();
            const box = await picture.boundingBox();
            await page.mouse.click(box.x + ((point.x + 0.5) * box.width) / 800, box.y + ((point.y + 0.5) * box.height) / 600);
            await clicks.filter({ hasText: material }).waitFor({ timeout: 60000 });
            await page.waitForFunction(() => document.getElementById('progress').hidden);
            assert.equal(await clicks.count(), count);
        }
        page.off('response', takeReply);
        // A render that ended while no poll was waiting was pushed instead.
        for (const data of await page.evaluate(() => window.pushedJobEnds ?? [])) {
            const value = JSON.parse(data).sets?.find((set) => set.var === 'MFCobjetSimu.msg')?.value ?? '';
            if (value.includes('<click ') && (value.match(/<click /g) ?? []).length >= (reply.match(/<click /g) ?? []).length) {
                reply = value;
            }
        }
        assert.equal(await page.locator('#studio-alert').textContent(), '');
        assert.equal((reply.match(/<click /g) ?? []).length, 2, reply);
        await screenshot('painted');
    });

    test('starts a turned phone photo upright and takes a PNG', async () => {
        const drawn = async (type) => Buffer.from(await page.evaluate((mime) => {
            const c = document.createElement('canvas');
            c.width = 400;
            c.height = 300;
            const g = c.getContext('2d');
            g.fillStyle = '#888888';
            g.fillRect(0, 0, 400, 300);
            g.fillStyle = '#aa3333';
            g.fillRect(0, 0, 200, 150);
            return c.toDataURL(mime).split(',')[1];
        }, type), 'base64');
        const turned = join(base, 'phone photo.jpg');
        writeFileSync(turned, withOrientation(await drawn('image/jpeg'), 6));
        const png = join(base, 'screen shot.png');
        writeFileSync(png, await drawn('image/png'));
        const currentProject = join(root, 'current_project');

        await openGallery();
        let chooser = page.waitForEvent('filechooser');
        await page.getByRole('button', { name: 'New room' }).click();
        await choosePhoto(chooser, turned);
        await page.getByRole('status').filter({ hasText: 'Photo ready' }).waitFor();
        await editorTools().getByText('Rotation 90\u00b0').waitFor();
        await screenshot('turned');
        // Leaving with a photo not kept asks first, then clears the current project.
        await page.getByRole('button', { name: 'Close', exact: true }).click();
        await page.getByRole('button', { name: 'Discard' }).click();
        // The gallery, not the editor's own "New room" still shown meanwhile.
        await page.getByRole('tab', { name: 'My rooms' }).waitFor();
        await canvas().waitFor({ state: 'hidden' });
        for (let waited = 0; readdirSync(currentProject).some((f) => f.endsWith('.jpg')); waited += 100) {
            assert.ok(waited < kWait, 'the current project is cleared');
            await sleep(100);
        }

        chooser = page.waitForEvent('filechooser');
        await page.getByRole('button', { name: 'New room' }).click();
        await choosePhoto(chooser, png);
        await page.getByRole('status').filter({ hasText: 'Photo ready' }).waitFor();
        await editorTools().getByText('Rotation 0\u00b0').waitFor();
        const stored = readdirSync(currentProject).filter((f) => f.startsWith('picture-'));
        assert.equal(stored.length, 1, String(stored));
        assert.equal(readFileSync(join(currentProject, stored[0])).subarray(0, 3).toString('hex'), 'ffd8ff');
    });

    test('edits the points of an outline', async () => {
        // The PNG photo of the previous test is in the editor, without outlines.
        assert.equal(await page.getByRole('button', { name: 'Got it' }).isVisible(), false, 'the guide shows on first use only');
        await page.getByRole('button', { name: 'Surface', exact: true }).click();
        for (const point of [{ x: 100, y: 100 }, { x: 300, y: 100 }, { x: 300, y: 300 }, { x: 100, y: 300 }]) {
            await clickAt(point);
        }
        await page.keyboard.press('Enter');
        await page.getByRole('button', { name: 'Select', exact: true }).click();
        await drag({ x: 300, y: 300 }, { x: 320, y: 330 });
        await page.keyboard.down('Alt');
        await clickAt({ x: 200, y: 100 });
        await page.keyboard.up('Alt');
        const middle = await pagePoint({ x: 100, y: 200 });
        await page.mouse.dblclick(middle.x, middle.y);
        await clickAt({ x: 100, y: 100 });
        await page.keyboard.press('Delete');
        // Panning and zooming change the view, not the outline.
        const centre = await pagePoint({ x: 400, y: 300 });
        await page.mouse.move(centre.x, centre.y);
        await page.keyboard.down(' ');
        await page.mouse.down();
        await page.mouse.move(centre.x + 60, centre.y + 40);
        await page.mouse.up();
        await page.keyboard.up(' ');
        await page.mouse.wheel(0, -300);
        await page.getByRole('button', { name: 'Fit', exact: true }).click();

        await page.getByRole('button', { name: 'Save project' }).click();
        const saveDialog = page.getByRole('dialog', { name: 'Save project' });
        await saveDialog.getByRole('textbox', { name: 'Name' }).fill('Edited');
        await saveDialog.getByRole('button', { name: 'Save' }).click();
        await page.getByRole('status').filter({ hasText: 'Project "Edited" saved.' }).waitFor();
        const kept = readFileSync(join(root, 'projects', 'Edited.xml'), 'latin1');
        const outline = kept.slice(kept.indexOf('<inclusion-curves'), kept.indexOf('</inclusion-curves'));
        const points = Array.from(outline.matchAll(/x="([-\d.]+)"\s+y="([-\d.]+)"/g), (m) => [Number(m[1]), Number(m[2])]);
        const expected = [[200, 100], [300, 100], [320, 330], [100, 300], [100, 200]];
        assert.equal(points.length, expected.length, outline);
        points.forEach(([x, y], i) => {
            assert.ok(Math.hypot(x - expected[i][0], y - expected[i][1]) < 1, `${i}: ${x}, ${y}`);
        });
    });
});

// ---- The surface finder's tools, with a person's mouse and keyboard ----
// The engine's answers are played by the test (the page's requests are
// caught on their way to the host), so that every tool's behaviour is
// pinned; the walk on the real engine follows.

// The test's room photo in raster pixels: a left wall, a right wall from
// x = 400, a floor from y = 430 to 550, a picture frame on the left wall.
const kProposed = {
    width: 800, height: 600,
    surfaces: [
        { kind: 'wall', outline: [[-1, -1], [400, 110], [400, 430], [-1, 550]], quad: [[60, 60], [390, 110], [390, 430], [60, 520]], score: 0.9 },
        { kind: 'wall', outline: [[400, 110], [801, -1], [801, 550], [400, 430]], quad: [[410, 110], [740, 60], [740, 520], [410, 430]], score: 0.9 },
        { kind: 'floor', outline: [[-1, 550], [400, 430], [801, 550], [801, 601], [-1, 601]], quad: null, score: 0.8 },
    ],
    keepAreas: [{ outline: [[150, 180], [280, 190], [280, 305], [150, 310]] }],
};
const kFittedQuad = [[420, 120], [700, 80], [700, 480], [420, 420]];
const kBoxOutline = [[160, 185], [270, 195], [270, 300], [160, 305]];

// A JPEG photo of the room above, 1600 x 1200, drawn by the browser.
async function roomPhoto(page) {
    await page.goto('about:blank');
    return Buffer.from(await page.evaluate(() => {
        const c = document.createElement('canvas');
        c.width = 1600;
        c.height = 1200;
        const g = c.getContext('2d');
        g.fillStyle = '#c9c1b0';
        g.fillRect(0, 0, 1600, 1200);
        g.fillStyle = '#b8ae98';
        g.beginPath();
        g.moveTo(800, 220); g.lineTo(1600, 0); g.lineTo(1600, 1200); g.lineTo(800, 860);
        g.fill();
        g.fillStyle = '#7a5a3a';
        g.beginPath();
        g.moveTo(0, 1100); g.lineTo(800, 860); g.lineTo(1600, 1100); g.lineTo(1600, 1200); g.lineTo(0, 1200);
        g.fill();
        g.fillStyle = '#30465e';
        g.fillRect(300, 360, 260, 250);
        return c.toDataURL('image/jpeg', 0.92).split(',')[1];
    }), 'base64');
}

const attribute = (arg, name) => Number(new RegExp(` ${name}="([-\\d.]+)"`).exec(arg)?.[1]);

// Plays the surface finder's commands; `requests` hears each one caught.
// A job's progress poll waits for `release` once, so that its progress shows.
async function playEngine(page, requests, answers) {
    let job = null;
    let prepared = null;
    const json = (body) => ({ status: 200, contentType: 'application/json', body: JSON.stringify(body) });
    const reply = (value) => json({ sets: [{ var: 'MFCobjetCrea.msg', value }] });
    const escape = (text) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
    await page.route('**/command', async (route) => {
        const { name, arg } = JSON.parse(route.request().postData() ?? '{}');
        const points = (list) => list.map(([x, y]) => `<point x="${x}" y="${y}"/>`).join('');
        if (name === 'crea suggest') {
            requests.push({ name, arg });
            job = answers.suggest(arg);
            return route.fulfill(json({ sets: [{ var: 'MFCobjetCrea.msg', value: '<ACK/>' }], poll: 'crea progress' }));
        }
        if (name === 'crea progress' && job) {
            if (answers.hold) {
                await answers.hold;
                answers.hold = null;
                return route.fulfill(reply('<progress>50</progress>'));
            }
            const answer = job;
            job = null;
            return route.fulfill(reply(`<suggestion>${escape(JSON.stringify(answer))}</suggestion>`));
        }
        if (name === 'crea fitQuad') {
            requests.push({ name, arg });
            return route.fulfill(reply(`<quad>${points(kFittedQuad)}</quad>`));
        }
        if (name === 'crea keepFromBox') {
            requests.push({ name, arg });
            return route.fulfill(reply(`<outline>${points(kBoxOutline)}</outline>`));
        }
        if (name === 'crea liveWire') {
            requests.push({ name, arg });
            prepared = { x: attribute(arg, 'fromX'), y: attribute(arg, 'fromY') };
            return route.fulfill(reply('<ACK/>'));
        }
        if (name === 'crea liveWirePath') {
            requests.push({ name, arg });
            const [, x, y] = /x="([-\d.]+)" y="([-\d.]+)"/.exec(arg).map(Number);
            // The edge found from the prepared point: a bend halfway, 10 pixels down.
            const from = prepared;
            return route.fulfill(reply(`<path>${points([[from.x, from.y], [(from.x + x) / 2, (from.y + y) / 2 + 10], [x, y]])}</path>`));
        }
        return route.continue();
    });
}

// Gives `file` to the file picker, or, when the picker does not open on a
// slow host, to the editor's own picture dialog (its file field is `label`).
async function setPhoto(page, chooser, file, label) {
    const opened = await Promise.race([chooser.catch(() => null), sleep(10000).then(() => null)]);
    if (opened) {
        await opened.setFiles(file);
    } else {
        await page.getByRole('dialog').getByLabel(label, { exact: true }).setInputFiles(file);
    }
}


describe('the surface finder in the editor', { timeout: 300000 }, () => {
    let base;
    let root;
    let served;
    let browser;

    before(async () => {
        mkdirSync(artefacts, { recursive: true });
        base = mkdtempSync(join(tmpdir(), 'roomtint-finder-'));
        root = join(base, 'root');
        for (const dir of ['data', 'projects', 'current_project', 'simulations', 'textures']) {
            mkdirSync(join(root, dir), { recursive: true });
        }
        writeFileSync(join(root, 'textures', 'textures.xml'), kCatalogue);
        // The photo notice was accepted before (the first walk above accepts it).
        writeFileSync(join(root, 'user.ini'), Buffer.from([1]));
        served = await startHost(base, root);
        browser = await chromium.launch({ executablePath: chromiumPath, headless: true, args: chromiumArgs });
        // The host ends when its last page goes: one page stays open while the tests open and close theirs.
        const keeper = await browser.newPage();
        await keeper.goto(served.address);
    });

    after(async () => {
        await browser?.close();
        await stopHost(served);
        if (base) {
            rmSync(base, { recursive: true, force: true });
        }
    });

    // A page in `locale` at `width` x 900 with the room photo (or `photoFile`) open in the editor.
    async function editorWith(locale, width, names, photoFile = join(base, `room-${locale}.jpg`)) {
        const context = await browser.newContext({ locale, viewport: { width, height: 900 } });
        const page = await context.newPage();
        page.setDefaultTimeout(kWait);
        page.on('pageerror', (error) => console.error(`page error: ${error.message}`));
        if (!existsSync(photoFile)) {
            writeFileSync(photoFile, await roomPhoto(page));
        }
        await page.goto(served.address);
        const chooser = page.waitForEvent('filechooser');
        await page.getByRole('button', { name: names.newRoom }).click();
        await setPhoto(page, chooser, photoFile, names.photo);
        await page.getByRole('status').filter({ hasText: names.ready }).waitFor();
        await page.getByRole('button', { name: names.gotIt }).click();
        return { context, page };
    }

    const english = { newRoom: 'New room', ready: 'Photo ready', gotIt: 'Got it', photo: 'Photo' };

    test('the toolbar keeps one row and the photo its size, in French and German at 1400 px', async () => {
        const cases = [
            ['fr-FR', { newRoom: 'Nouvelle pi\u00e8ce', ready: 'Photo pr\u00eate', gotIt: 'Compris', photo: 'Photo' },
                ['Trouver les surfaces', 'Choisir une surface', 'Zone \u00e0 garder par cadre', 'Suivre les bords']],
            ['de-DE', { newRoom: 'Neuer Raum', ready: 'Foto bereit', gotIt: 'Verstanden', photo: 'Foto' },
                ['Fl\u00e4chen finden', 'Fl\u00e4che w\u00e4hlen', 'Bereich per Rahmen', 'An Kanten ausrichten']],
        ];
        for (const [locale, names, finderNames] of cases) {
            const { context, page } = await editorWith(locale, 1400, names);
            const toolbar = page.getByRole('toolbar');
            // The controls' middles, which differ by a few pixels on one row and by a row's height on two.
            const middles = await toolbar.evaluate((bar) => Array.from(bar.querySelectorAll('button, label'))
                .filter((b) => b.offsetParent !== null)
                .map((b) => b.getBoundingClientRect().top + b.getBoundingClientRect().height / 2));
            await page.screenshot({ path: join(artefacts, `editor-toolbar-${locale}.png`) });
            assert.ok(Math.max(...middles) - Math.min(...middles) < 8, `${locale}: the toolbar's controls on one row`);
            for (const name of finderNames.slice(0, 3)) {
                await toolbar.getByRole('button', { name }).waitFor();
            }
            await toolbar.getByRole('checkbox', { name: finderNames[3] }).waitFor();
            // The photo keeps its size when messages come and go and hints change.
            const canvasBox = () => page.getByRole('application').boundingBox();
            const first = await canvasBox();
            await page.getByRole('button', { name: names.newRoom === 'Neuer Raum' ? 'Raum erstellen' : 'Cr\u00e9er la pi\u00e8ce' }).click();
            await page.getByRole('alert').filter({ hasText: /./ }).first().waitFor();
            assert.deepEqual(await canvasBox(), first, `${locale}: an alert`);
            await toolbar.getByRole('button', { name: finderNames[1] }).click();
            assert.deepEqual(await canvasBox(), first, `${locale}: another hint`);
            await context.close();
        }
    });

    test('proposes, fits, selects, boxes and follows edges, each undoable', async () => {
        const { context, page } = await editorWith('en-US', 1400, english);
        const requests = [];
        let release;
        const answers = {
            hold: new Promise((resolve) => { release = resolve; }),
            suggest: (arg) => {
                if (!arg.includes('<at ')) {
                    return kProposed;
                }
                // The floor under any point below y = 450, nothing elsewhere.
                const at = Array.from(arg.matchAll(/<at x="([-\d.]+)" y="([-\d.]+)"/g), (m) => Number(m[2]));
                return {
                    width: 800, height: 600,
                    surfaces: at.map((y) => (y > 450 ? { ...kProposed.surfaces[2], at: [0, y] } : null)),
                    keepAreas: [],
                };
            },
        };
        await playEngine(page, requests, answers);
        const surfaces = page.getByRole('region', { name: 'Surfaces' });
        const keeps = page.getByRole('region', { name: 'Keep areas' });
        const box = await page.getByRole('application', { name: 'Editor' }).boundingBox();
        const at = (p) => ({ x: box.x + (p.x * box.width) / 800, y: box.y + (p.y * box.height) / 600 });
        // A click with keys held (the mouse's own click takes no modifiers).
        const click = async (p, held = []) => {
            const q = at(p);
            for (const key of held) {
                await page.keyboard.down(key);
            }
            await page.mouse.click(q.x, q.y);
            for (const key of held) {
                await page.keyboard.up(key);
            }
        };

        // Find surfaces: a progress bar while it works, then the proposals, named and selected.
        await page.getByRole('button', { name: 'Find surfaces' }).click();
        await page.getByRole('progressbar', { name: 'Finding surfaces' }).waitFor();
        release();
        await page.getByRole('progressbar', { name: 'Finding surfaces' }).waitFor({ state: 'hidden' });
        for (const name of ['Wall 1', 'Wall 2', 'Floor']) {
            await surfaces.getByRole('button', { name, exact: true }).waitFor();
        }
        await keeps.getByRole('button', { name: 'Keep area 1', exact: true }).waitFor();
        await surfaces.getByRole('button', { name: 'Wall 1', exact: true, pressed: true }).waitFor();
        const photoArg = requests.find((r) => r.name === 'crea suggest').arg;
        assert.match(photoArg, /^<suggest image="[^"]+\/current_project\/[^"]+" x="0" y="0" w="800" h="600" rotate="0" \/>$/);
        await page.screenshot({ path: join(artefacts, 'editor-proposals.png') });
        // One step: undo takes every proposal away, redo brings them back.
        await page.getByRole('button', { name: 'Undo' }).click();
        await surfaces.getByRole('button', { name: 'Wall 1', exact: true }).waitFor({ state: 'detached' });
        assert.equal(await keeps.getByRole('button', { name: 'Keep area 1', exact: true }).count(), 0);
        await page.getByRole('button', { name: 'Redo' }).click();
        await surfaces.getByRole('button', { name: 'Floor', exact: true }).waitFor();

        // Keep the walls, delete the floor.
        await surfaces.getByRole('button', { name: 'Keep Wall 1' }).click();
        await surfaces.getByRole('button', { name: 'Keep Wall 2' }).click();
        await surfaces.getByRole('button', { name: 'Delete Floor' }).click();
        await surfaces.getByRole('button', { name: 'Floor', exact: true }).waitFor({ state: 'detached' });
        assert.equal(await surfaces.getByRole('button', { name: /^Keep Wall/ }).count(), 0);

        // Fit perspective for Wall 2: its kind and outline go to the engine; undo takes the fit back.
        await surfaces.getByRole('button', { name: 'Wall 2', exact: true }).click();
        await surfaces.getByRole('button', { name: 'Fit perspective' }).click();
        await page.getByRole('status').filter({ hasText: 'Perspective of Wall 2 fitted' }).waitFor();
        const fit = requests.find((r) => r.name === 'crea fitQuad').arg;
        assert.match(fit, / kind="wall"><point x="400" y="110" \/><point x="801" y="-1" \/>/);

        // Select surface: a click on the floor proposes it; Shift+click grows it; a click on nothing says so.
        await page.getByRole('button', { name: 'Select surface' }).click();
        await click({ x: 300, y: 570 });
        await surfaces.getByRole('button', { name: 'Floor', exact: true, pressed: true }).waitFor();
        const count = await surfaces.getByRole('listitem').count();
        await click({ x: 600, y: 580 }, ['Shift']);
        for (let waited = 0; requests.filter((r) => r.name === 'crea suggest').length < 3; waited += 50) {
            assert.ok(waited < kWait, 'the Shift+click asks again');
            await sleep(50);
        }
        const grown = requests.filter((r) => r.name === 'crea suggest').at(-1).arg;
        assert.deepEqual(Array.from(grown.matchAll(/<at x="([\d.]+)" y="([\d.]+)"/g), (m) => [Math.round(m[1]), Math.round(m[2])]),
            [[600, 580]]);
        await click({ x: 200, y: 300 });
        await page.getByRole('status').filter({ hasText: 'No surface found at that point.' }).waitFor();
        assert.equal(await surfaces.getByRole('listitem').count(), count, 'the Shift+click grew the proposal, added none');

        // Keep area from box: drag round the frame.
        await page.getByRole('button', { name: 'Keep area from box' }).click();
        const from = at({ x: 140, y: 170 });
        const to = at({ x: 290, y: 320 });
        await page.mouse.move(from.x, from.y);
        await page.mouse.down();
        await page.mouse.move((from.x + to.x) / 2, (from.y + to.y) / 2);
        await page.mouse.move(to.x, to.y);
        await page.mouse.up();
        await keeps.getByRole('button', { name: 'Keep area 2', exact: true, pressed: true }).waitFor();
        const boxArg = requests.find((r) => r.name === 'crea keepFromBox').arg;
        assert.ok(Math.abs(attribute(boxArg, 'bx') - 140) < 1 && Math.abs(attribute(boxArg, 'bw') - 150) < 1, boxArg);
        await page.keyboard.press('Control+z');
        await keeps.getByRole('button', { name: 'Keep area 2', exact: true }).waitFor({ state: 'detached' });

        // Edge following: the path follows the engine's edge and stays put under tiny moves;
        // Alt holds it off; points near the photo's border go one pixel outside it.
        await page.getByRole('button', { name: 'Surface', exact: true }).click();
        assert.equal(await page.getByRole('checkbox', { name: 'Snap to edges' }).isChecked(), true);
        await click({ x: 2, y: 150 });
        const prepared = () => requests.filter((r) => r.name === 'crea liveWire').length;
        const asked = () => requests.filter((r) => r.name === 'crea liveWirePath').length;
        for (let waited = 0; prepared() < 1; waited += 50) {
            assert.ok(waited < kWait, 'the live-wire is prepared from the placed point');
            await sleep(50);
        }
        assert.match(requests.filter((r) => r.name === 'crea liveWire')[0].arg, / fromX="-1" fromY="150" \/>$/);
        const pointer = at({ x: 200, y: 150 });
        await page.mouse.move(pointer.x, pointer.y);
        for (let waited = 0; asked() < 1; waited += 50) {
            assert.ok(waited < kWait, 'the path to the pointer is asked for');
            await sleep(50);
        }
        const before = asked();
        for (const dx of [0.3, -0.3, 0.4]) {
            await page.mouse.move(pointer.x + dx, pointer.y + dx);
        }
        await sleep(300);
        assert.equal(asked(), before, 'tiny pointer moves ask nothing');
        await click({ x: 200, y: 150 });
        await click({ x: 200, y: 300 }, ['Alt']);
        await page.getByRole('checkbox', { name: 'Snap to edges' }).uncheck();
        await click({ x: 2, y: 300 });
        await page.keyboard.press('Enter');
        await surfaces.getByRole('button', { name: 'Surface 4', exact: true }).waitFor();
        const placed = requests.filter((r) => r.name === 'crea liveWirePath' && r.arg.includes('simplify="true"'));
        assert.equal(placed.length, 1, 'only the point placed with edge following asks for its simplified path');

        // The project document holds what was drawn: the bend of the followed edge, the border points outside.
        await page.getByRole('button', { name: 'Save project' }).click();
        const saveDialog = page.getByRole('dialog', { name: 'Save project' });
        await saveDialog.getByRole('textbox', { name: 'Name' }).fill('Found');
        await saveDialog.getByRole('button', { name: 'Save' }).click();
        await page.getByRole('status').filter({ hasText: 'Project "Found" saved.' }).waitFor();
        const kept = readFileSync(join(root, 'projects', 'Found.xml'), 'latin1');
        const curves = kept.slice(kept.indexOf('<inclusion-curves'), kept.indexOf('</inclusion-curves')).split('<curve');
        const drawn = Array.from(curves.at(-1).matchAll(/x="([-\d.]+)"\s+y="([-\d.]+)"/g), (m) => [Number(m[1]), Number(m[2])]);
        const expected = [[-1, 150], [99.5, 160], [200, 150], [200, 300], [-1, 300]];
        assert.equal(drawn.length, expected.length, JSON.stringify(drawn));
        // The clicks land on whole page pixels: a fraction of a raster pixel off.
        drawn.forEach(([x, y], i) => assert.ok(Math.hypot(x - expected[i][0], y - expected[i][1]) < 0.5, JSON.stringify(drawn)));
        await page.screenshot({ path: join(artefacts, 'editor-finder.png') });
        await context.close();
    });

    test('a quadrilateral that cannot be right is flagged before the build; a damaged photo is refused', async () => {
        const { context, page } = await editorWith('en-US', 1400, english);
        await page.getByRole('checkbox', { name: 'Snap to edges' }).uncheck();
        const box = await page.getByRole('application', { name: 'Editor' }).boundingBox();
        const at = (p) => ({ x: box.x + (p.x * box.width) / 800, y: box.y + (p.y * box.height) / 600 });
        // A five-point floor: its default quadrilateral is a strip along the photo's bottom.
        for (const p of [{ x: 1, y: 599 }, { x: 1, y: 550 }, { x: 400, y: 430 }, { x: 799, y: 550 }, { x: 799, y: 599 }]) {
            const q = at(p);
            await page.mouse.click(q.x, q.y);
        }
        await page.keyboard.press('Enter');
        const surfaces = page.getByRole('region', { name: 'Surfaces' });
        await surfaces.getByText('perspective looks wrong').waitFor();
        await page.getByRole('button', { name: 'Create room' }).click();
        const question = page.getByRole('dialog').filter({ hasText: 'The perspective of Surface 1 looks wrong' });
        await question.waitFor();
        await page.screenshot({ path: join(artefacts, 'editor-doubt.png') });
        await question.getByRole('button', { name: 'Cancel' }).click();
        assert.equal(await page.getByRole('dialog', { name: 'Create room' }).count(), 0);

        // A JPEG cut after 4 KB.
        const whole = readFileSync(join(base, 'room-en-US.jpg'));
        const cut = join(base, 'cut photo.jpg');
        writeFileSync(cut, whole.subarray(0, 4096));
        await page.getByRole('button', { name: 'Close', exact: true }).click();
        await page.getByRole('button', { name: 'Discard' }).click();
        await page.getByRole('tab', { name: 'My rooms' }).waitFor();
        const chooser = page.waitForEvent('filechooser');
        await page.getByRole('button', { name: 'New room' }).click();
        await setPhoto(page, chooser, cut, 'Photo');
        // Said on the editor's alert line (and in the picture dialog while it is open).
        await page.getByRole('alert').filter({ hasText: 'The photo could not be used: the file is damaged' }).first().waitFor();
        await page.screenshot({ path: join(artefacts, 'editor-damaged.png') });
        assert.equal(await page.getByRole('status').filter({ hasText: 'Photo ready' }).count(), 0);
        await context.close();
    });

    // The engine's surface finder in this build: `roomtint suggest` answers
    // with its usage, not as an unknown subcommand.
    const finderBuilt = !spawnSync(binary, ['suggest'], { encoding: 'utf8' }).stderr.includes('unknown subcommand');

    // On a build without it, the walk runs on the played answers above.
    test('finds the surfaces of a sample photo, keeps two, deletes one, builds and paints', async () => {
        const { context, page } = await editorWith('en-US', 1400, english, join(repo, 'samples', 'rooms', 'Kitchen', 'photo.jpg'));
        if (!finderBuilt) {
            console.log('# this build has no surface finder (roomtint suggest): the engine\'s answers are played');
            await playEngine(page, [], { suggest: () => kProposed });
        }
        // The proposals as the page receives them, to click on a kept one in the studio.
        let suggestion = null;
        page.on('response', async (response) => {
            if (!response.url().endsWith('/command')) {
                return;
            }
            const sets = (await response.json().catch(() => ({}))).sets ?? [];
            const value = sets.find((set) => set.var === 'MFCobjetCrea.msg' && set.value.startsWith('<suggestion>'))?.value;
            if (value) {
                suggestion = JSON.parse(value.slice('<suggestion>'.length, -'</suggestion>'.length)
                    .replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&amp;/g, '&'));
            }
        });
        await page.getByRole('button', { name: 'Find surfaces' }).click();
        await page.getByRole('status').filter({ hasText: /surfaces? proposed/ }).waitFor({ timeout: 120000 });
        const surfaces = page.getByRole('region', { name: 'Surfaces' });
        const names = (await surfaces.getByRole('button', { name: /^Keep / })
            .evaluateAll((buttons) => buttons.map((b) => b.getAttribute('aria-label'))))
            .map((label) => label.slice('Keep '.length));
        assert.ok(names.length >= 3, `three proposals at least: ${names}`);
        await page.screenshot({ path: join(artefacts, 'editor-found.png') });
        await surfaces.getByRole('button', { name: `Keep ${names[0]}` }).click();
        await surfaces.getByRole('button', { name: `Keep ${names[1]}` }).click();
        await surfaces.getByRole('button', { name: `Delete ${names[2]}` }).click();
        await surfaces.getByRole('button', { name: names[2], exact: true }).waitFor({ state: 'detached' });

        // Build (past the question a doubtful quadrilateral asks), then paint in the studio.
        await page.getByRole('button', { name: 'Create room' }).click();
        const anyway = page.getByRole('button', { name: 'Build anyway' });
        const createDialog = page.getByRole('dialog', { name: 'Create room' });
        await Promise.race([anyway.waitFor(), createDialog.waitFor()]);
        if (await anyway.isVisible()) {
            await anyway.click();
        }
        await createDialog.getByRole('textbox', { name: 'Room name' }).fill('Found room');
        await createDialog.getByRole('button', { name: 'Create' }).click();
        // The work was not saved as a project: leaving for the studio asks first.
        await page.getByRole('button', { name: 'Discard' }).click({ timeout: 120000 });
        await page.getByRole('heading', { name: 'Found room', level: 1 }).waitFor({ timeout: 120000 });
        assert.ok(existsSync(join(root, 'data', 'Found room', 'mask', 'mask0.png')));

        // The first kept surface, clicked where its built mask holds it and no keep-area does,
        // nearest the middle of its proposed outline.
        const kept = suggestion.surfaces.filter(Boolean)[0].outline;
        const centre = kept.reduce((sum, [x, y]) => ({ x: sum.x + x / kept.length, y: sum.y + y / kept.length }), { x: 0, y: 0 });
        const mask = readGreyPng(join(root, 'data', 'Found room', 'mask', 'mask0.png'));
        const excludeFile = join(root, 'data', 'Found room', 'mask', 'exclude.png');
        const exclude = existsSync(excludeFile) ? readGreyPng(excludeFile) : null;
        let middle = null;
        for (let y = 0; y < mask.height; ++y) {
            for (let x = 0; x < mask.width; ++x) {
                const at = y * mask.width + x;
                if (mask.pixels[at] !== 0 && !(exclude && exclude.pixels[at] !== 0) &&
                    (!middle || Math.hypot(x - centre.x, y - centre.y) < Math.hypot(middle.x - centre.x, middle.y - centre.y))) {
                    middle = { x: x + 0.5, y: y + 0.5 };
                }
            }
        }
        assert.ok(middle, 'the kept surface shows on the built room');
        await page.getByRole('button', { name: /^Poppy red/ }).click();
        const picture = page.getByRole('img', { name: 'Room picture' });
        const box = await picture.boundingBox();
        await page.mouse.click(box.x + (middle.x * box.width) / 800, box.y + (middle.y * box.height) / 600);
        await page.locator('#click-list li').filter({ hasText: 'Poppy red' }).waitFor({ timeout: 60000 });
        await page.screenshot({ path: join(artefacts, 'editor-found-painted.png') });
        await context.close();
    });
    // The kitchen's three walls as `roomtint suggest` finds them on its photo, in raster pixels. They are
    // played: the engine's layout of the working copy of a photo may differ, and this walk is about the page.
    const kKitchenWalls = [
        [[0, 491], [254.5, 396.5], [250, 115.5], [0, 36]],
        [[254.5, 396.5], [759, 466.5], [787, 59.5], [250, 115.5]],
        [[800, 558], [759, 466.5], [787, 59.5], [800, 40.5]],
    ];
    const inside = (outline, [x, y]) => outline.reduce((odd, a, i) => {
        const b = outline[(i + outline.length - 1) % outline.length];
        return (a[1] > y) !== (b[1] > y) && x < ((b[0] - a[0]) * (y - a[1])) / (b[1] - a[1]) + a[0] ? !odd : odd;
    }, false);

    test('Shift+click extends a proposal by the other wall, without the wall between; one undo takes it back', async () => {
        const { context, page } = await editorWith('en-US', 1400, english, join(repo, 'samples', 'rooms', 'Kitchen', 'photo.jpg'));
        const requests = [];
        await playEngine(page, requests, {
            suggest: (arg) => ({
                width: 800, height: 600, keepAreas: [],
                surfaces: Array.from(arg.matchAll(/<at x="([-\d.]+)" y="([-\d.]+)"/g), (m) => {
                    const wall = kKitchenWalls.find((outline) => inside(outline, [Number(m[1]), Number(m[2])]));
                    return wall ? { kind: 'wall', outline: wall, quad: null, score: 1 } : null;
                }),
            }),
        });
        const surfaces = page.getByRole('region', { name: 'Surfaces' });
        const box = await page.getByRole('application', { name: 'Editor' }).boundingBox();
        const at = (p) => ({ x: box.x + (p[0] * box.width) / 800, y: box.y + (p[1] * box.height) / 600 });
        const leftWall = [120, 300];
        const backWall = [500, 300];
        const rightWall = [785, 300];
        // The outlines of the work as a saved project holds them.
        const savedOutlines = async (name) => {
            await page.getByRole('button', { name: 'Save project' }).click();
            const saveDialog = page.getByRole('dialog', { name: 'Save project' });
            await saveDialog.getByRole('textbox', { name: 'Name' }).fill(name);
            await saveDialog.getByRole('button', { name: 'Save' }).click();
            await page.getByRole('status').filter({ hasText: `Project "${name}" saved.` }).waitFor();
            const kept = readFileSync(join(root, 'projects', `${name}.xml`), 'latin1');
            return kept.slice(kept.indexOf('<inclusion-curves'), kept.indexOf('</inclusion-curves')).split('<curve').slice(1)
                .map((curve) => Array.from(curve.matchAll(/x="([-\d.]+)"\s+y="([-\d.]+)"/g), (m) => [Number(m[1]), Number(m[2])]));
        };
        const covers = (outlines, p) => outlines.some((outline) => inside(outline, p));

        await page.getByRole('button', { name: 'Select surface' }).click();
        const first = at(leftWall);
        await page.mouse.click(first.x, first.y);
        await surfaces.getByRole('button', { name: 'Wall 1', exact: true, pressed: true }).waitFor();
        const single = await savedOutlines('One wall');
        assert.equal(single.length, 1);
        assert.ok(covers(single, leftWall) && !covers(single, backWall) && !covers(single, rightWall));

        // Shift+click on the right wall: the proposal takes it too, the back wall between them stays out.
        const fits = requests.filter((r) => r.name === 'crea fitQuad').length;
        const second = at(rightWall);
        await page.keyboard.down('Shift');
        await page.mouse.click(second.x, second.y);
        await page.keyboard.up('Shift');
        await surfaces.getByRole('button', { name: 'Wall 2', exact: true }).waitFor();
        await page.getByRole('status').filter({ hasText: 'Wall 1 extended.' }).waitFor();
        assert.ok(requests.filter((r) => r.name === 'crea fitQuad').length > fits, 'the quadrilaterals are fitted on the union');
        await page.screenshot({ path: join(artefacts, 'editor-select-extended.png') });
        const grown = await savedOutlines('Two walls');
        assert.equal(grown.length, 2, 'one surface per piece of the union');
        assert.ok(covers(grown, leftWall) && covers(grown, rightWall), 'both clicked walls');
        assert.ok(!covers(grown, backWall), 'not the wall between them');
        const project = readFileSync(join(root, 'projects', 'Two walls.xml'), 'latin1');
        const groups = Array.from(project.matchAll(/group="(\d+)"/g), (m) => m[1]);
        assert.equal(groups.length, 2, 'the pieces are one group');
        assert.equal(groups[0], groups[1]);

        // One undo takes the extension back: the first proposal as it was.
        await page.getByRole('button', { name: 'Undo' }).click();
        await surfaces.getByRole('button', { name: 'Wall 2', exact: true }).waitFor({ state: 'detached' });
        assert.deepEqual(await savedOutlines('Undone'), single);
        await page.screenshot({ path: join(artefacts, 'editor-select-undone.png') });

        // The neighbouring back wall instead: one outline round both walls, the right wall left out.
        const third = at(backWall);
        await page.keyboard.down('Shift');
        await page.mouse.click(third.x, third.y);
        await page.keyboard.up('Shift');
        await page.getByRole('status').filter({ hasText: 'Wall 1 extended.' }).waitFor();
        const joined = await savedOutlines('Joined');
        assert.equal(joined.length, 1);
        assert.ok(covers(joined, leftWall) && !covers(joined, rightWall));
        await page.screenshot({ path: join(artefacts, 'editor-select-joined.png') });
        await context.close();
    });
});
