// Rooms in metres walked as a person walks them, in headless Chromium against
// `roomtint serve`: the sample living room's project opened in the editor, a
// length set along the back wall's corner (2.70 m, typed in feet and inches
// as an en-US browser reads them), the room built; in the studio a tiled
// floor laid at its real size and at the design's scale; the shopping list
// with a cut wall's full width typed, downloaded as CSV and printed; a room
// without a size; a length set again on the built room. Run by CTest
// (ui.MeasuresTest) with ROOMTINT_BINARY and ROOMTINT_ROOM_TOOL set; keeps its
// screenshots in ROOMTINT_UI_ARTIFACTS (default: ./ui-artifacts).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import {
    cpSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';

import { chromium } from 'playwright-core';

import {
    binary, buildRoom, chromiumArgs, chromiumPath, command, rectangle, roomTool, startHost, stopHost,
} from './host.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const samples = join(here, '..', '..', 'samples');
const artifacts = resolve(process.env.ROOMTINT_UI_ARTIFACTS ?? 'ui-artifacts');
const kWait = 30000;
const kRoom = 'Living room';
const kFlatRoom = 'Flat room';
// The back wall's left corner, floor to ceiling, in room-raster pixels; 2.70 m in the scene.
const kCorner = [{ x: 247.23, y: 387.75 }, { x: 243.09, y: 147.15 }];
// A point of the floor and one of the back wall, clear of the furniture.
const kFloorPixel = { x: 400, y: 540 };
const kWallPixel = { x: 400, y: 200 };

// The project document of the sample room, as "crea save" keeps one.
function projectOf(request, image) {
    return request.replace('<create-request name="Living room" image="photo.jpg"',
        `<project name="${kRoom}" image="${image}" pictureWidth="1600" pictureHeight="1200"`)
        .replace('</create-request>', '</project>');
}

// Builds a room of flat rectangles (no lines that give a camera) through "crea create".
function createFlatRoom(served, photo) {
    const wall = rectangle([20, 40, 780, 400]);
    return buildRoom(served, kFlatRoom, photo, wall, wall);
}

describe('rooms in metres', { timeout: 600000 }, () => {
    let base;
    let root;
    let served;
    let browser;
    let page;
    let measured = false;       // the host's engines measure rooms ("crea setLength" answers)
    const sent = [];            // the commands the page sent, {name, arg}
    const consoleErrors = [];

    before(async () => {
        assert.ok(binary && roomTool, 'ROOMTINT_BINARY and ROOMTINT_ROOM_TOOL must be set');
        mkdirSync(artifacts, { recursive: true });
        base = mkdtempSync(join(tmpdir(), 'roomtint-measures-'));
        root = join(base, 'root');
        for (const dir of ['data', 'projects', 'current_project', 'simulations']) {
            mkdirSync(join(root, dir), { recursive: true });
        }
        cpSync(join(samples, 'textures'), join(root, 'textures'), { recursive: true });
        const image = join(root, 'projects', `${kRoom}.jpg`);
        cpSync(join(samples, 'rooms', kRoom, 'photo.jpg'), image);
        writeFileSync(join(root, 'projects', `${kRoom}.xml`),
            projectOf(readFileSync(join(samples, 'rooms', kRoom, 'request.xml'), 'utf8'), image));
        served = await startHost(base, root);
        const probe = await command(served, 'crea setLength',
            '<length room="no such room" x1="0" y1="0" x2="100" y2="0" metres="1" />');
        measured = probe.sets.some((set) => set.value.startsWith('<length'));
        const flatPhoto = join(base, 'flat.jpg');
        execFileSync(roomTool, ['--picture', flatPhoto, '800', '600']);
        await createFlatRoom(served, flatPhoto);

        browser = await chromium.launch({ executablePath: chromiumPath, headless: true, args: chromiumArgs });
        const context = await browser.newContext({ locale: 'en-US', viewport: { width: 1400, height: 900 },
            acceptDownloads: true });
        page = await context.newPage();
        page.setDefaultTimeout(kWait);
        page.on('console', (message) => {
            if (message.type() === 'error' || message.type() === 'warning') {
                consoleErrors.push(`${message.type()}: ${message.text()} ${message.location().url ?? ''}`);
            }
        });
        page.on('pageerror', (error) => consoleErrors.push(`page error: ${error.message}`));
        page.on('request', (request) => {
            if (request.url().endsWith('/command') && request.method() === 'POST') {
                sent.push(JSON.parse(request.postData() ?? '{}'));
            }
        });
    });

    after(async () => {
        await browser?.close();
        await stopHost(served);
        if (base) {
            rmSync(base, { recursive: true, force: true });
        }
    });

    const shot = (name, target = page) => target.screenshot({ path: join(artifacts, `measures-${name}.png`) });
    const canvas = () => page.getByRole('application', { name: 'Editor' });
    const picture = () => page.getByRole('img', { name: 'Room picture' });
    const realSize = () => page.getByRole('checkbox', { name: 'Real size' });
    const lastSent = (name) => sent.filter((entry) => entry.name === name).at(-1);

    // The page point over a raster point of the editor's canvas, at zoom "fit".
    async function canvasPoint(point) {
        const box = await canvas().boundingBox();
        return { x: box.x + (point.x * box.width) / 800, y: box.y + (point.y * box.height) / 600 };
    }

    async function clickPixel({ x, y }) {
        const box = await picture().boundingBox();
        await page.mouse.click(box.x + (x + 0.5) * box.width / 800, box.y + (y + 0.5) * box.height / 600);
    }

    const pictureHash = () => picture().evaluate(async (image) => {
        const bytes = await (await fetch(image.src)).arrayBuffer();
        const digest = await crypto.subtle.digest('SHA-256', bytes);
        return [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join('');
    });

    async function renderDone() {
        await page.waitForFunction(() => document.getElementById('progress').hidden);
    }

    // The line's ends in `request` (matched by `pattern`) are the corner's, within the mouse's pixel.
    function assertLine(request, pattern) {
        const match = pattern.exec(request);
        assert.ok(match, request.slice(-400));
        const at = Object.fromEntries([...match[1].matchAll(/(\w+)="([^"]*)"/g)].map(([, name, value]) => [name, Number(value)]));
        const expected = { x1: kCorner[0].x, y1: kCorner[0].y, x2: kCorner[1].x, y2: kCorner[1].y };
        for (const [name, value] of Object.entries(expected)) {
            assert.ok(Math.abs(at[name] - value) < 1, `${name}: ${at[name]} for ${value}`);
        }
    }

    // Back to the rooms from the studio, leaving its unsaved clicks (kept as a draft).
    async function leaveStudio() {
        await page.getByRole('button', { name: 'Rooms', exact: true }).click();
        const leave = page.getByRole('dialog', { name: 'Leave this room?' });
        if (await leave.isVisible()) {
            await leave.getByRole('button', { name: 'Leave' }).click();
        }
        await page.getByRole('button', { name: 'Open project' }).waitFor();
    }

    async function openProject() {
        await page.getByRole('button', { name: 'Open project' }).click();
        await page.getByRole('region', { name: 'Projects' }).getByRole('button', { name: kRoom, exact: true }).click();
        await page.getByRole('status').filter({ hasText: `Project "${kRoom}" opened.` }).waitFor();
    }

    // Draws the corner's line with the "Set a length" tool, by a drag.
    async function drawCorner() {
        await page.getByRole('button', { name: 'Set a length' }).click();
        assert.equal(await page.getByRole('button', { name: 'Set a length' }).getAttribute('aria-pressed'), 'true');
        const from = await canvasPoint(kCorner[0]);
        const to = await canvasPoint(kCorner[1]);
        await page.mouse.move(from.x, from.y);
        await page.mouse.down();
        await page.mouse.move((from.x + to.x) / 2, (from.y + to.y) / 2);
        await page.mouse.move(to.x, to.y);
        await page.mouse.up();
        return page.getByRole('dialog', { name: 'Set a length' });
    }

    test('sets a length in the editor, refusing what is none, and builds the room to it', async () => {
        await page.goto(served.address);
        await openProject();
        // A click alone is no line.
        await page.getByRole('button', { name: 'Set a length' }).click();
        const dot = await canvasPoint({ x: 300, y: 300 });
        await page.mouse.click(dot.x, dot.y);
        await page.keyboard.press('Escape');
        assert.equal(await page.getByRole('dialog', { name: 'Set a length' }).count(), 0);

        const dialog = await drawCorner();
        const field = dialog.getByRole('textbox', { name: 'Length of the line' });
        for (const [typed, problem] of [['', 'Type the length'], ['1 km', 'This is not a length'], ['0', 'more than 0']]) {
            await field.fill(typed);
            await dialog.getByRole('button', { name: 'Set' }).click();
            await dialog.getByRole('alert').filter({ hasText: problem }).waitFor();
        }
        await field.fill('8\' 10.3"');
        await shot('length-dialog');
        await field.press('Enter');
        await page.getByRole('status').filter({ hasText: 'The line measures 8 ft 10 in' }).waitFor();
        await shot('length-line');

        await page.getByRole('button', { name: 'Create room' }).click();
        // Two of the sample's quadrilaterals are drawn loosely: the editor asks before the build.
        await page.getByRole('button', { name: 'Build anyway' }).click();
        const createDialog = page.getByRole('dialog', { name: 'Create room' });
        await createDialog.getByRole('textbox', { name: 'Room name' }).fill(kRoom);
        await createDialog.getByRole('button', { name: 'Create' }).click();
        await page.getByRole('heading', { name: kRoom, level: 1 }).waitFor({ timeout: 120000 });
        assertLine(lastSent('crea create').arg, /<length (x1=.*) metres="2\.7" \/><\/create-request>$/);
        if (measured) {
            const geometry = JSON.parse(readFileSync(join(root, 'data', kRoom, 'geometry.json'), 'utf8'));
            assert.equal(geometry.scale, 'metres');
        }
    });

    test('lays the tiles at their real size, and at the design\'s scale when asked', async (t) => {
        if (!measured) {
            t.skip('the engines here do not measure rooms');
            return;
        }
        await realSize().waitFor();
        assert.equal(await realSize().isChecked(), true);
        await page.getByRole('searchbox', { name: 'Search materials' }).fill('sage');
        await page.getByRole('button', { name: 'Sage', exact: true }).click();
        await clickPixel(kWallPixel);
        await renderDone();
        await page.locator('#click-list li').filter({ hasText: 'Sage' }).waitFor();
        await page.getByRole('searchbox', { name: 'Search materials' }).fill('white square');
        await page.getByRole('button', { name: 'White square tiles', exact: true }).click();
        await clickPixel(kFloorPixel);
        await renderDone();
        await page.getByRole('searchbox', { name: 'Search materials' }).fill('');
        const real = await pictureHash();
        await shot('real-size');

        await realSize().uncheck();
        await renderDone();
        assert.equal(lastSent('simu realSize').arg, 'off');
        await page.waitForFunction(() => !document.getElementById('real-size').checked);
        const design = await pictureHash();
        assert.notEqual(design, real, 'the tiles change scale');
        await shot('design-scale');

        await realSize().check();
        await renderDone();
        assert.equal(lastSent('simu realSize').arg, 'on');
        await page.waitForFunction(() => document.getElementById('real-size').checked);
        assert.notEqual(await pictureHash(), design, 'back at their real size');
    });

    test('shows the shopping list, takes a cut wall\'s full width, downloads it as CSV and prints it', async (t) => {
        if (!measured) {
            t.skip('the engines here do not measure rooms');
            return;
        }
        await page.getByRole('button', { name: 'Shopping list' }).click();
        const dialog = page.getByRole('dialog', { name: `Shopping list: ${kRoom}` });
        const rows = dialog.getByRole('row');
        await rows.nth(1).waitFor();
        const table = await dialog.getByRole('table').evaluate((t) => [...t.rows].map((r) => [...r.cells].map((c) => c.innerText)));
        assert.deepEqual(table[0], ['Surface', 'Area', 'Material', 'Quantity']);
        const floor = table.find((row) => /floor/.test(row[0]));
        assert.ok(floor, JSON.stringify(table));
        assert.match(floor[1], /ft²/);
        assert.equal(floor[2], 'White square tiles');
        assert.match(floor[3], /pieces/);
        const wall = table.find((row) => row[2] === 'Sage');
        assert.match(wall[3], /l/);
        await shot('shopping-list');

        // The left wall goes out of the photo: its full width is asked, in feet.
        const width = dialog.getByRole('textbox', { name: /^Full width of Surface/ }).first();
        // The cut wall's area as shown, and the surface its field is of.
        const [surface, seenArea] = await width.evaluate((input) =>
            [input.dataset.surface, input.closest('td').querySelector('span').textContent]);
        await width.fill('19\' 8"');
        const asked = page.waitForRequest((request) => request.url().endsWith('/command')
            && JSON.parse(request.postData() ?? '{}').name === 'simu quantities');
        await width.press('Enter');
        assert.match(JSON.parse((await asked).postData()).arg, /^<quantities room="Living room"><surface index="\d+" width="5\.994" \/><\/quantities>$/);
        // The whole wall counts now: its area grows.
        await page.waitForFunction(([index, before]) => document.querySelector(`[data-surface="${index}"]`)
            ?.closest('td').querySelector('span').textContent !== before, [surface, seenArea]);

        const download = page.waitForEvent('download');
        await dialog.getByRole('button', { name: 'Download CSV' }).click();
        const file = await download;
        assert.equal(file.suggestedFilename(), 'shopping-list.csv');
        const csv = readFileSync(await file.path(), 'utf8');
        const lines = csv.replace(/^\ufeff/, '').split('\r\n');
        assert.equal(lines[0], 'Surface,Kind,Area (ft²),Material,Quantity,Unit,Note');
        assert.ok(lines.some((line) => /^Surface \d+,floor,[0-9.]+,White square tiles,\d+,pieces,/.test(line)), csv);
        assert.ok(lines.some((line) => /,Sage,[0-9.]+,l,/.test(line)), csv);

        // The print layout: the pictures before and after, and the list.
        await page.evaluate(() => { window.print = () => { document.body.dataset.printed = 'yes'; }; });
        await dialog.getByRole('button', { name: 'Print' }).click();
        await page.waitForFunction(() => document.body.dataset.printed === 'yes');
        await page.emulateMedia({ media: 'print' });
        const sheet = page.locator('.print-sheet');
        assert.equal(await sheet.locator('img').count(), 2);
        assert.ok(await sheet.locator('img').evaluateAll((images) => images.every((i) => i.naturalWidth === 800)));
        await shot('print');
        await page.pdf({ path: join(artifacts, 'measures-print.pdf'), format: 'A4' });
        await page.emulateMedia({ media: 'screen' });

        await page.setViewportSize({ width: 1024, height: 700 });
        await shot('shopping-list-1024');
        await page.setViewportSize({ width: 1400, height: 900 });
        await dialog.getByRole('button', { name: 'Close' }).click();
    });

    test('a room without a size says so and offers no real size', async (t) => {
        if (!measured) {
            t.skip('the engines here do not measure rooms');
            return;
        }
        await leaveStudio();
        await page.getByRole('tab', { name: 'My rooms' }).click();
        await page.getByRole('tabpanel').getByRole('button', { name: kFlatRoom, exact: true }).click();
        await page.getByRole('heading', { name: kFlatRoom, level: 1 }).waitFor();
        await page.getByRole('button', { name: 'Shopping list' }).click();
        const dialog = page.getByRole('dialog', { name: `Shopping list: ${kFlatRoom}` });
        await dialog.getByText('This room has no size yet').waitFor();
        assert.equal(await dialog.getByRole('table').isVisible(), false);
        assert.equal(await dialog.getByRole('button', { name: 'Download CSV' }).isDisabled(), true);
        assert.equal(await realSize().isVisible(), false);
        await shot('no-size');
        await dialog.getByRole('button', { name: 'Close' }).click();
    });

    test('sets a length again on the built room, from its project, without a rebuild', async () => {
        await leaveStudio();
        await openProject();
        // The keys draw it too: Enter places each end.
        await page.getByRole('button', { name: 'Set a length' }).click();
        await canvas().focus();
        await page.keyboard.press('Enter');
        for (let i = 0; i < 10; ++i) {
            await page.keyboard.press('Shift+ArrowDown');
        }
        await page.keyboard.press('Enter');
        const dialog = page.getByRole('dialog', { name: 'Set a length' });
        const apply = dialog.getByRole('checkbox', { name: `Measure the room \u201c${kRoom}\u201d with it now` });
        assert.equal(await apply.isChecked(), true);
        await dialog.getByRole('button', { name: 'Cancel' }).click();

        const again = await drawCorner();
        await again.getByRole('textbox', { name: 'Length of the line' }).fill('2.7 m');
        await again.getByRole('button', { name: 'Set' }).click();
        // Engines that do not measure rooms refuse it, and the page says so.
        await (measured ? page.getByRole('status').filter({ hasText: `\u201c${kRoom}\u201d is now measured` })
            : page.getByRole('alert').filter({ hasText: 'The length could not be set.' })).waitFor();
        assertLine(lastSent('crea setLength').arg, /^<length room="Living room" (x1=.*) metres="2\.7" \/>$/);
        await shot('length-set-again');
    });

    test('speaks French and German', async (t) => {
        if (!measured) {
            t.skip('the engines here do not measure rooms');
            return;
        }
        for (const [locale, names] of [
            ['fr-FR', { myRooms: 'Mes pi\u00e8ces', list: 'Liste d\u2019achats', close: 'Fermer', csv: 'T\u00e9l\u00e9charger en CSV' }],
            ['de-DE', { myRooms: 'Meine R\u00e4ume', list: 'Einkaufsliste', close: 'Schlie\u00dfen', csv: 'Als CSV herunterladen' }],
        ]) {
            const context = await browser.newContext({ locale, viewport: { width: 1400, height: 900 } });
            const other = await context.newPage();
            other.setDefaultTimeout(kWait);
            await other.goto(served.address);
            await other.getByRole('tab', { name: names.myRooms }).click();
            await other.getByRole('tabpanel').getByRole('button', { name: kRoom, exact: true }).click();
            await other.getByRole('heading', { name: kRoom, level: 1 }).waitFor();
            await other.getByRole('button', { name: names.list }).click();
            const dialog = other.getByRole('dialog', { name: new RegExp(`^${names.list}`) });
            await dialog.getByRole('button', { name: names.csv }).waitFor();
            await dialog.getByRole('row').nth(1).waitFor();
            await shot(`shopping-list-${locale}`, other);
            await dialog.getByRole('button', { name: names.close }).click();
            await context.close();
        }
    });

    test('met no console error or warning on the whole walk', () => {
        assert.deepEqual(consoleErrors, []);
    });
});
