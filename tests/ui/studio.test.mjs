// The studio walked as a person walks it, in headless Chromium against
// `roomtint serve` on a free loopback port: a room that the test builds
// through "crea create" and a small catalogue of the test's own. Run by CTest
// (ui.StudioTest) with ROOMTINT_BINARY and ROOMTINT_ROOM_TOOL set; keeps its
// screenshots in ROOMTINT_UI_ARTIFACTS (default: ./ui-artifacts).
// Over 450 lines: one walk whose steps build on each other.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { chromium } from 'playwright-core';

import {
    binary, chromiumArgs, chromiumPath, command, roomTool, sleep, startHost, stopHost,
} from './host.mjs';

const artifacts = resolve(process.env.ROOMTINT_UI_ARTIFACTS ?? 'ui-artifacts');
const kRoom = 'Test room';
const kWait = 30000;

// The photo raster: a textured wall, a paint-only panel beside it, a
// textured floor under both, and a strip at the top that is no surface.
const kWall = [20, 40, 380, 400];
const kPanel = [420, 40, 780, 400];
const kFloor = [20, 430, 780, 580];
const kOutside = { x: 400, y: 12 };

const kCatalogue = `<?xml version="1.0" ?>
<textures>
  <family flag="floors" label="Floors" label-fr="Sols" label-de="Böden" pos="20">
    <family flag="wood" label="Wood" label-fr="Bois" label-de="Holz" pos="1">
      <material flag="WOOD01" label="Honey oak" label-fr="Chêne miel" label-de="Honigeiche" pos="1" />
    </family>
  </family>
  <family flag="paints" label="Paints" label-fr="Peintures" label-de="Farben" pos="10">
    <material flag="10506826" label="Muted red" label-fr="Rouge sourd" label-de="Gedecktes Rot" pos="1" />
    <material flag="4620980" label="Deep blue" label-fr="Bleu profond" label-de="Tiefblau" pos="2" />
    <material flag="15132390" label="Chalk" label-fr="Craie" label-de="Kreide" pos="3" />
  </family>
</textures>`;

const rectangle = ([x0, y0, x1, y1], attributes = '') => `<curve${attributes}>`
    + `<point x="${x0}" y="${y0}" /><point x="${x1}" y="${y0}" />`
    + `<point x="${x1}" y="${y1}" /><point x="${x0}" y="${y1}" /></curve>`;

// Builds the test room through "crea create" and waits for the job's end.
async function createRoom(served, photo) {
    const request = `<create-request name="${kRoom}" image="${photo}" width="800" height="600"`
        + ' thumbWidth="120" thumbHeight="90" rotate="0"><curves><inclusion-curves>'
        + `${rectangle(kWall)}${rectangle(kPanel, ' paint="true"')}${rectangle(kFloor)}`
        + '</inclusion-curves><exclusion-curves></exclusion-curves><mat-curves>'
        + `${rectangle(kWall)}<curve />${rectangle(kFloor)}</mat-curves></curves></create-request>`;
    const answer = await command(served, 'crea create', request);
    assert.equal(answer.poll, 'crea progress');
    for (let waited = 0; ; waited += 100) {
        const polled = await command(served, 'crea progress');
        if (!polled.sets.some((set) => set.value.startsWith('<progress>'))) {
            break;
        }
        assert.ok(waited < 120000, 'the room was not built in time');
        await sleep(100);
    }
}

describe('the studio', { timeout: 540000 }, () => {
    let base;
    let root;
    let served;
    let browser;
    let page;
    const packets = [];

    before(async () => {
        assert.ok(binary && roomTool, 'ROOMTINT_BINARY and ROOMTINT_ROOM_TOOL must be set');
        mkdirSync(artifacts, { recursive: true });
        base = mkdtempSync(join(tmpdir(), 'roomtint-studio-'));
        root = join(base, 'root');
        const photo = join(base, 'photo.jpg');
        mkdirSync(join(root, 'textures', 'WOOD01'), { recursive: true });
        execFileSync(roomTool, ['--picture', photo, '800', '600']);
        execFileSync(roomTool, ['--tiles', join(root, 'textures', 'WOOD01', 'WOOD01.png'), '64']);
        writeFileSync(join(root, 'textures', 'WOOD01', 'WOOD01.xml'),
            '<texture version="1.1" dimX="0.05" dimY="0.05" />');
        writeFileSync(join(root, 'textures', 'textures.xml'), kCatalogue);
        served = await startHost(base, root);
        await createRoom(served, photo);
        writeFileSync(join(root, 'data', kRoom, 'data.xml'), '<data category="living" />');

        browser = await chromium.launch({
            executablePath: chromiumPath,
            headless: true,
            args: chromiumArgs,
        });
        const context = await browser.newContext({ locale: 'en-US', viewport: { width: 1400, height: 900 },
            acceptDownloads: true });
        page = await context.newPage();
        page.setDefaultTimeout(kWait);
        page.on('request', (request) => {
            if (request.url().endsWith('/command') && request.method() === 'POST') {
                const body = JSON.parse(request.postData() ?? '{}');
                if (body.name === 'simu send') {
                    packets.push(body.arg);
                }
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

    const picture = () => page.getByRole('img', { name: 'Room picture' });
    const clicksList = () => page.locator('#click-list li');
    const alert = () => page.locator('#studio-alert');
    const rendering = () => page.getByRole('progressbar', { name: 'Rendering', includeHidden: true });

    // Clicks the photo pixel (x, y) where the picture is shown now.
    async function clickPixel(target, x, y) {
        const box = await target.getByRole('img', { name: 'Room picture' }).boundingBox();
        await target.mouse.click(box.x + (x + 0.5) * box.width / 800, box.y + (y + 0.5) * box.height / 600);
    }

    // The SHA-256 of the picture shown, as the page fetches it.
    const pictureHash = () => picture().evaluate(async (image) => {
        const bytes = await (await fetch(image.src)).arrayBuffer();
        const digest = await crypto.subtle.digest('SHA-256', bytes);
        return [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join('');
    });

    // The colour at photo pixel (x, y) of the picture shown.
    const colourAt = (x, y) => picture().evaluate((image, [px, py]) => {
        const canvas = document.createElement('canvas');
        canvas.width = 800;
        canvas.height = 600;
        const context = canvas.getContext('2d');
        context.drawImage(image, 0, 0, 800, 600);
        return [...context.getImageData(px, py, 1, 1).data.slice(0, 3)];
    }, [x, y]);

    async function renderDone(count) {
        await page.waitForFunction(() => document.getElementById('progress').hidden);
        if (count !== undefined) {
            await clicksList().nth(count - 1).waitFor();
            assert.equal(await clicksList().count(), count);
        }
    }

    test('opens on the gallery and shows the room in its category', async () => {
        await page.goto(served.address);
        for (const label of ['Living rooms', 'Kitchens', 'Bedrooms', 'My rooms']) {
            await page.getByRole('tab', { name: label }).waitFor();
        }
        assert.equal(await page.getByRole('tab', { name: 'Living rooms' }).getAttribute('aria-selected'), 'true');
        await page.getByRole('button', { name: 'New room' }).waitFor();
        await page.getByRole('button', { name: 'Open project' }).waitFor();
        const room = page.getByRole('button', { name: kRoom, exact: true });
        await room.locator('img').evaluate((image) => image.decode());
        await page.screenshot({ path: join(artifacts, 'gallery.png') });
        await page.getByRole('tab', { name: 'My rooms' }).click();
        await page.getByText('No rooms in this category yet.').waitFor();
        await page.keyboard.press('ArrowLeft');
        assert.equal(await page.getByRole('tab', { name: 'Bedrooms' }).getAttribute('aria-selected'), 'true');
        await page.getByRole('tab', { name: 'Living rooms' }).click();
        await page.getByRole('button', { name: kRoom, exact: true }).click();
        await page.getByRole('heading', { name: kRoom }).waitFor();
        await page.getByRole('button', { name: /^Muted red/ }).waitFor();
        const box = await picture().boundingBox();
        assert.ok(Math.abs(box.width / box.height - 4 / 3) < 0.01, `${box.width} x ${box.height}`);
        assert.equal(await page.getByRole('button', { name: 'Undo' }).isDisabled(), true);
    });

    test('paints the wall and lays the oak on the floor at an angle', async () => {
        await page.getByRole('button', { name: /^Muted red/ }).click();
        assert.equal(await page.getByRole('button', { name: /^Muted red/ }).getAttribute('aria-pressed'), 'true');
        await clickPixel(page, 200, 200);
        await renderDone(1);
        assert.equal(packets.at(-1),
            `<render-packet room="${kRoom}" material="10506826" x="200" y="200" angle="0" clear="true" chromatic="true" />`);
        const [red, green, blue] = await colourAt(200, 200);
        assert.ok(red > green + 30 && red > blue + 30, `the wall is red: ${red}, ${green}, ${blue}`);
        assert.match(await clicksList().first().textContent(), /Muted red/);

        await page.getByRole('searchbox', { name: 'Search materials' }).fill('oak');
        assert.equal(await page.getByRole('button', { name: /^Muted red/ }).count(), 0);
        await page.getByRole('button', { name: /^Honey oak/ }).click();
        await page.getByRole('searchbox', { name: 'Search materials' }).fill('');
        await page.getByRole('slider', { name: 'Rotation' }).fill('45');
        await clickPixel(page, 400, 500);
        await renderDone(2);
        assert.equal(packets.at(-1),
            `<render-packet room="${kRoom}" material="WOOD01" x="400" y="500" angle="0.785398" />`);
        assert.match(await clicksList().first().textContent(), /Honey oak/);
        await page.screenshot({ path: join(artifacts, 'studio.png') });
    });

    test('says why a click was refused and keeps the picture', async () => {
        const shown = await picture().getAttribute('src');
        await clickPixel(page, 600, 200);  // the oak on the paint-only panel
        await alert().filter({ hasText: 'This surface takes paints only.' }).waitFor();
        await renderDone();
        await page.getByRole('button', { name: /^Deep blue/ }).click();
        await clickPixel(page, kOutside.x, kOutside.y);
        await alert().filter({ hasText: 'There is no surface to decorate here.' }).waitFor();
        await renderDone();
        assert.equal(await picture().getAttribute('src'), shown);
        assert.equal(await clicksList().count(), 2);
        await page.screenshot({ path: join(artifacts, 'refusal.png') });
    });

    test('undoes and redoes with the buttons and the keys', async () => {
        await page.getByRole('button', { name: 'Undo' }).click();
        await renderDone(1);
        assert.match(await clicksList().first().textContent(), /Muted red/);
        assert.equal(await page.getByRole('button', { name: 'Redo' }).isDisabled(), false);
        await page.keyboard.press('Control+Z');
        await page.waitForFunction(() => document.querySelectorAll('#click-list li').length === 0);
        assert.equal(await page.getByRole('button', { name: 'Undo' }).isDisabled(), true);
        await page.keyboard.press('Control+Y');
        await renderDone(1);
        await page.keyboard.press('Control+Shift+Z');
        await renderDone(2);
        assert.equal(await page.getByRole('button', { name: 'Redo' }).isDisabled(), true);
    });

    test('shows the photo beside the render with the wipe', async () => {
        await page.getByRole('button', { name: 'Before / after' }).click();
        const wipe = page.getByRole('slider', { name: 'Before and after' });
        await wipe.focus();
        await page.keyboard.press('ArrowRight');
        assert.equal(await wipe.inputValue(), '51');
        await page.screenshot({ path: join(artifacts, 'before-after.png') });
        await page.getByRole('button', { name: 'Before / after' }).click();
        await wipe.waitFor({ state: 'hidden' });
    });

    test('matches a colour of the picture with the nearest paints', async () => {
        await page.getByRole('button', { name: 'Match a colour' }).click();
        await clickPixel(page, 150, 150);  // the red wall
        const nearest = page.locator('#match-list button');
        await nearest.first().waitFor();
        assert.equal(await nearest.count(), 3);
        assert.match(await nearest.first().textContent(), /^Muted red\u0394E \d+\.\d$/);
        await nearest.first().click();
        assert.equal(await page.getByRole('button', { name: /^Muted red/ }).getAttribute('aria-pressed'), 'true');
        assert.equal(packets.length, 4, 'picking a colour sends no click');
    });

    test('downloads the picture and the before/after pair', async () => {
        const picked = page.waitForEvent('download');
        await page.getByRole('button', { name: 'Download picture' }).click();
        const jpeg = await picked;
        assert.equal(jpeg.suggestedFilename(), `${kRoom}.jpg`);
        assert.deepEqual([...readFileSync(await jpeg.path()).subarray(0, 3)], [0xff, 0xd8, 0xff]);
        const paired = page.waitForEvent('download');
        await page.getByRole('button', { name: 'Download before and after' }).click();
        const png = await paired;
        assert.equal(png.suggestedFilename(), `${kRoom} - Before and after.png`);
        const file = join(artifacts, 'before-after-download.png');
        await png.saveAs(file);
        const bytes = readFileSync(file);
        assert.equal(bytes.readUInt32BE(16), 1672, 'two 800-pixel pictures and three margins');
        assert.ok(bytes.readUInt32BE(20) > 648);
    });

    test('saves, starts anew, opens the saved simulation and deletes it', async () => {
        const rendered = await pictureHash();
        const saved = page.getByRole('region', { name: 'Saved simulations' });
        await page.getByRole('button', { name: 'Save simulation' }).click();
        let dialog = page.getByRole('dialog', { name: 'Save the simulation' });
        // Each broken part of the name rule has its own message; a long name
        // is neither cut nor blamed on its characters.
        const refusals = [
            ['../escape', 'A name cannot hold control characters or any of'],
            ['x'.repeat(70), 'This name is too long: at most 64 characters'],
        ];
        for (const [name, message] of refusals) {
            await dialog.getByRole('textbox', { name: 'Name' }).fill(name);
            await dialog.getByRole('button', { name: 'Save' }).click();
            await dialog.getByRole('alert').filter({ hasText: message }).waitFor();
        }
        await dialog.getByRole('textbox', { name: 'Name' }).fill('Oak and red');
        // The refusal goes as soon as the name is edited.
        await dialog.getByRole('alert').filter({ hasText: 'This name is too long' })
            .waitFor({ state: 'detached' });
        await page.screenshot({ path: join(artifacts, 'save.png') });
        await dialog.getByRole('textbox', { name: 'Name' }).press('Enter');
        await page.getByRole('status').filter({ hasText: 'Saved as \u201cOak and red\u201d.' }).waitFor();
        await saved.getByRole('button', { name: 'Oak and red', exact: true }).waitFor();
        await saved.getByRole('button', { name: 'Oak and red', exact: true }).locator('img')
            .evaluate((image) => image.decode());
        await page.screenshot({ path: join(artifacts, 'readme-studio.png') });
        assert.ok(existsSync(join(root, 'simulations', 'Oak and red_thumb.jpg')));

        // The same name again asks before overwriting.
        await page.getByRole('button', { name: 'Save simulation' }).click();
        dialog = page.getByRole('dialog', { name: 'Save the simulation' });
        await dialog.getByRole('button', { name: 'Save' }).click();
        const question = page.getByRole('dialog', { name: 'Overwrite?' });
        await question.getByText('A simulation named \u201cOak and red\u201d exists. Overwrite it?').waitFor();
        await question.getByRole('button', { name: 'Cancel' }).click();
        await question.waitFor({ state: 'hidden' });

        await page.getByRole('button', { name: 'New simulation' }).click();
        await page.waitForFunction(() => document.querySelectorAll('#click-list li').length === 0);
        assert.equal(await page.getByRole('button', { name: 'Undo' }).isDisabled(), true);
        await clickPixel(page, 100, 100);
        await renderDone(1);
        assert.match(packets.at(-1), / clear="true"/);
        assert.notEqual(await pictureHash(), rendered);

        await page.getByRole('button', { name: 'Compare' }).click();
        const grid = page.getByRole('dialog', { name: `Simulations of ${kRoom}` });
        await grid.getByRole('button', { name: 'Oak and red', exact: true }).locator('img')
            .evaluate((image) => image.decode());
        await page.screenshot({ path: join(artifacts, 'compare.png') });
        await grid.getByRole('button', { name: 'Close' }).click();

        await saved.getByRole('button', { name: 'Oak and red', exact: true }).click();
        await page.getByRole('status').filter({ hasText: '\u201cOak and red\u201d is open.' }).waitFor();
        await clicksList().nth(1).waitFor();
        assert.equal(await pictureHash(), rendered);
        assert.equal(await page.locator('#simulation-title').textContent(), 'Simulation \u201cOak and red\u201d');
        assert.equal(await page.getByRole('button', { name: 'Undo' }).isDisabled(), false);
        await page.getByRole('button', { name: 'Undo' }).click();
        await renderDone(1);
        assert.equal(await page.locator('#simulation-title').textContent(),
            'Simulation \u201cOak and red\u201d, changed since saved');

        await saved.getByRole('button', { name: 'Delete Oak and red' }).click();
        const sure = page.getByRole('dialog', { name: 'Delete?' });
        await sure.getByRole('button', { name: 'Delete' }).click();
        await saved.getByRole('button', { name: 'Oak and red', exact: true }).waitFor({ state: 'detached' });
        assert.ok(!existsSync(join(root, 'simulations', 'Oak and red.xml')));
    });

    test('opens a room with its preset simulation', async () => {
        const room = join(root, 'data', kRoom);
        writeFileSync(join(room, 'history.xml'), `<?xml version="1.0" ?>\n<simu room="${kRoom}" history="1" >\n`
            + '\t<click x="200" y="200" surface="0" material="4620980" repeat-u="yes" click-u="0.500000"'
            + ' repeat-v="yes" click-v="0.500000" angle="0.000000" />\n</simu>');
        execFileSync('cp', [join(room, 'room.jpg'), join(room, 'history.jpg')]);
        try {
            await page.getByRole('button', { name: 'Rooms', exact: true }).click();
            await page.getByRole('button', { name: kRoom, exact: true }).click();
            await clicksList().first().filter({ hasText: 'Deep blue' }).waitFor();
            assert.equal(await page.getByRole('button', { name: 'Undo' }).isDisabled(), false);
            assert.equal(await page.getByRole('button', { name: 'Redo' }).isDisabled(), true);
            await page.getByRole('button', { name: 'Undo' }).click();
            await page.waitForFunction(() => document.querySelectorAll('#click-list li').length === 0);
            assert.equal(await page.getByRole('button', { name: 'Redo' }).isDisabled(), false);
        } finally {
            rmSync(join(room, 'history.xml'));
            rmSync(join(room, 'history.jpg'));
        }
    });

    test('says so when the room editor is not there', async () => {
        // A page whose editor module does not load (a partial install).
        const context = await browser.newContext({ locale: 'en-US', viewport: { width: 1280, height: 800 } });
        const other = await context.newPage();
        other.setDefaultTimeout(kWait);
        await other.route((url) => url.pathname.endsWith('/editor.js'), (route) => route.fulfill({ status: 404 }));
        await other.goto(served.address);
        await other.getByRole('button', { name: 'New room' }).click();
        await other.getByRole('alert').filter({ hasText: 'The room editor is not available' }).waitFor();
        await other.getByRole('button', { name: 'Back to rooms' }).click();
        await other.getByRole('tab', { name: 'Living rooms' }).waitFor();
        await context.close();
    });

    test('deletes a room of "My rooms" and its simulations after a confirmation', async () => {
        execFileSync('cp', ['-r', join(root, 'data', kRoom), join(root, 'data', 'Spare room')]);
        rmSync(join(root, 'data', 'Spare room', 'data.xml'));
        writeFileSync(join(root, 'simulations', 'spare.xml'), '<simu room="Spare room" history="0" ></simu>');
        await page.getByRole('button', { name: /roomtint/ }).click();
        await page.getByRole('menuitem', { name: 'Rooms' }).click();
        await page.getByRole('tab', { name: 'My rooms' }).click();
        await page.getByRole('button', { name: 'Spare room', exact: true }).waitFor();
        assert.equal(await page.getByRole('button', { name: `Delete ${kRoom}` }).count(), 0);
        await page.getByRole('button', { name: 'Delete Spare room' }).click();
        const sure = page.getByRole('dialog', { name: 'Delete?' });
        await sure.getByText('Delete the room \u201cSpare room\u201d? Its saved simulations are deleted with it.')
            .waitFor();
        await sure.getByRole('button', { name: 'Cancel' }).click();
        assert.ok(existsSync(join(root, 'data', 'Spare room')));
        await page.getByRole('button', { name: 'Delete Spare room' }).click();
        await sure.getByRole('button', { name: 'Delete' }).click();
        await page.getByText('No rooms in this category yet.').waitFor();
        assert.ok(!existsSync(join(root, 'data', 'Spare room')));
        assert.ok(!existsSync(join(root, 'simulations', 'spare.xml')));
    });

    test('speaks French and German after the browser language', async () => {
        const cases = [
            ['fr-FR', ['Salons', 'Cuisines', 'Chambres', 'Mes pi\u00e8ces'], 'Nouvelle pi\u00e8ce', 'Rechercher des mat\u00e9riaux',
                'Annuler', 'Rouge sourd'],
            ['de-DE', ['Wohnzimmer', 'K\u00fcchen', 'Schlafzimmer', 'Meine R\u00e4ume'], 'Neuer Raum', 'Materialien suchen',
                'R\u00fcckg\u00e4ngig', 'Gedecktes Rot'],
        ];
        for (const [locale, tabs, newRoom, search, undo, paint] of cases) {
            const context = await browser.newContext({ locale, viewport: { width: 1280, height: 800 } });
            const other = await context.newPage();
            other.setDefaultTimeout(kWait);
            await other.goto(served.address);
            for (const tab of tabs) {
                await other.getByRole('tab', { name: tab }).waitFor();
            }
            await other.getByRole('button', { name: newRoom }).waitFor();
            await other.getByRole('tab', { name: tabs[0] }).click();
            await other.getByRole('button', { name: kRoom, exact: true }).click();
            await other.getByRole('searchbox', { name: search }).waitFor();
            await other.getByRole('button', { name: undo }).waitFor();
            await other.getByRole('button', { name: new RegExp(`^${paint}`) }).waitFor();
            assert.equal(await other.evaluate(() => document.documentElement.lang), locale.slice(0, 2));
            await other.screenshot({ path: join(artifacts, `studio-${locale}.png`) });
            await context.close();
        }
    });

    test('a click lands on the intended photo pixel at device pixel ratio 2', async () => {
        const context = await browser.newContext({ locale: 'en-US', viewport: { width: 1111, height: 777 },
            deviceScaleFactor: 2 });
        const sharp = await context.newPage();
        sharp.setDefaultTimeout(kWait);
        const sent = [];
        sharp.on('request', (request) => {
            const body = request.method() === 'POST' ? JSON.parse(request.postData() ?? '{}') : {};
            if (body.name === 'simu send') {
                sent.push(body.arg);
            }
        });
        await sharp.goto(served.address);
        await sharp.getByRole('button', { name: kRoom, exact: true }).click();
        await sharp.getByRole('button', { name: /^Chalk/ }).click();
        const box = await sharp.getByRole('img', { name: 'Room picture' }).boundingBox();
        assert.ok(box.width < 800, `the picture is scaled down: ${box.width}`);
        const targets = [[123, 234], [0, 0], [799, 599], [401, 77], [640, 480]];
        for (const [x, y] of targets) {
            const count = sent.length;
            await clickPixel(sharp, x, y);
            for (let waited = 0; sent.length === count && waited < kWait; waited += 50) {
                await sleep(50);
            }
            await sharp.waitForFunction(() => document.getElementById('progress').hidden);
            assert.match(sent.at(-1), new RegExp(` x="${x}" y="${y}" `), `pixel ${x}, ${y}`);
        }

        // The keyboard cursor starts at the last click; arrows move it 2 pixels.
        await sharp.getByRole('img', { name: 'Room picture' }).focus();
        await sharp.keyboard.press('ArrowRight');
        await sharp.keyboard.press('ArrowRight');
        await sharp.keyboard.press('ArrowUp');
        await sharp.keyboard.press('Enter');
        await sharp.waitForFunction(() => document.getElementById('progress').hidden);
        assert.match(sent.at(-1), / x="644" y="478" /);

        // A click made while a render runs waits for it; a later one replaces
        // it. The progress polls are held back so that the render lasts.
        await sharp.route('**/command', async (route) => {
            if (JSON.parse(route.request().postData() ?? '{}').name === 'simu progress') {
                await sleep(400);
            }
            await route.continue();
        });
        const count = sent.length;
        await sharp.evaluate(() => {
            const status = document.getElementById('studio-status');
            window.statusTexts = [];
            new MutationObserver(() => window.statusTexts.push(status.textContent))
                .observe(status, { childList: true, characterData: true, subtree: true });
        });
        await clickPixel(sharp, 100, 100);
        await clickPixel(sharp, 110, 110);
        await clickPixel(sharp, 120, 120);
        await sharp.waitForFunction(() => document.getElementById('progress').hidden
            && document.getElementById('picture-cursor').hidden);
        assert.deepEqual(sent.slice(count).map((arg) => / x="(\d+)"/.exec(arg)[1]), ['100', '120']);
        assert.ok((await sharp.evaluate(() => window.statusTexts)).includes(
            'Your click is next: the picture is still being rendered.'));
        await sharp.screenshot({ path: join(artifacts, 'studio-dpr2.png') });
        await context.close();
    });
});
