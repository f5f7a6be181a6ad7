// The studio walked as a person walks it, in headless Chromium against
// `roomtint serve` on a free loopback port: a room that the test builds
// through "crea create" and a small catalogue of the test's own. Run by CTest
// (ui.StudioTest) with ROOMTINT_BINARY and ROOMTINT_ROOM_TOOL set; keeps its
// screenshots in ROOMTINT_UI_ARTIFACTS (default: ./ui-artifacts).
// Over 450 lines: one walk whose steps build on each other (and a few other
// pages: other languages, a small screen, a sharp screen).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { chromium } from 'playwright-core';

import {
    binary, buildRoom, chromiumArgs, chromiumPath, command, rectangle, roomTool, sleep, startHost, stopHost,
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

// Builds the test room through "crea create" and waits for the job's end.
const createRoom = (served, photo) => buildRoom(served, kRoom, photo,
    `${rectangle(kWall)}${rectangle(kPanel, ' paint="true"')}${rectangle(kFloor)}`,
    `${rectangle(kWall)}<curve />${rectangle(kFloor)}`);

describe('the studio', { timeout: 540000 }, () => {
    let base;
    let root;
    let served;
    let browser;
    let page;
    const packets = [];
    const consoleErrors = [];  // what the page said wrong during the whole walk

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
        page.on('console', (message) => {
            if (message.type() === 'error' || message.type() === 'warning') {
                consoleErrors.push(`${message.type()}: ${message.text()} ${message.location().url ?? ''}`);
            }
        });
        page.on('pageerror', (error) => consoleErrors.push(`page error: ${error.message}`));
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
        for (const label of ['All', 'Living rooms', 'Kitchens', 'Bedrooms', 'My rooms']) {
            await page.getByRole('tab', { name: label }).waitFor();
        }
        // Every room at once on the first screen.
        assert.equal(await page.getByRole('tab', { name: 'All' }).getAttribute('aria-selected'), 'true');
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

    test('shows the room in natural light, saved with the simulation and restored when it opens', async () => {
        const natural = page.getByRole('checkbox', { name: 'Natural light' });
        const standard = await pictureHash();
        // The painted wall, far from the floor, whose texture is laid again with new jitter.
        const wall = async () => [await colourAt(150, 150), await colourAt(300, 300)];
        const standardWall = await wall();
        assert.equal(await natural.isChecked(), false);
        await natural.check();
        await page.waitForFunction(() => document.getElementById('progress').hidden
            && !document.getElementById('natural-light').disabled);
        const lit = await pictureHash();
        assert.notEqual(lit, standard, 'the light of the photo changes the render');
        assert.equal(await clicksList().count(), 2, 'the clicks stay');
        await page.screenshot({ path: join(artifacts, 'natural-light.png') });

        const saved = page.getByRole('region', { name: 'Saved simulations' });
        await page.getByRole('button', { name: 'Save simulation' }).click();
        const dialog = page.getByRole('dialog', { name: 'Save the simulation' });
        await dialog.getByRole('textbox', { name: 'Name' }).fill('Lit');
        await dialog.getByRole('textbox', { name: 'Name' }).press('Enter');
        await page.getByRole('status').filter({ hasText: 'Saved as \u201cLit\u201d.' }).waitFor();
        assert.match(readFileSync(join(root, 'simulations', 'Lit.xml'), 'utf8'), / shading="natural" /);

        await natural.uncheck();
        await page.waitForFunction(() => document.getElementById('progress').hidden
            && !document.getElementById('natural-light').disabled);
        assert.deepEqual(await wall(), standardWall, 'standard light is the render as before');

        // A change of light alone is no unsaved click: the simulation opens without a question.
        await saved.getByRole('button', { name: 'Lit', exact: true }).click();
        await page.getByRole('status').filter({ hasText: '\u201cLit\u201d is open.' }).waitFor();
        assert.equal(await natural.isChecked(), true);

        await natural.uncheck();
        await page.waitForFunction(() => document.getElementById('progress').hidden
            && !document.getElementById('natural-light').disabled);
        assert.deepEqual(await wall(), standardWall);
        await saved.getByRole('button', { name: 'Delete Lit' }).click();
        await page.getByRole('dialog', { name: 'Delete?' }).getByRole('button', { name: 'Delete' }).click();
        await saved.getByRole('button', { name: 'Lit', exact: true }).waitFor({ state: 'detached' });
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

        // The click made since is not saved: opening another simulation asks first.
        await saved.getByRole('button', { name: 'Oak and red', exact: true }).click();
        const discard = page.getByRole('dialog', { name: 'Discard the unsaved clicks?' });
        await discard.getByRole('button', { name: 'Cancel' }).click();
        await discard.waitFor({ state: 'hidden' });
        assert.equal(await clicksList().count(), 1, 'the click stays');
        await saved.getByRole('button', { name: 'Oak and red', exact: true }).click();
        await discard.getByRole('button', { name: 'Discard' }).click();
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
            // The undo is not saved: leaving keeps it as a draft, which the room offers again.
            await page.getByRole('button', { name: 'Rooms', exact: true }).click();
            await page.getByRole('dialog', { name: 'Leave this room?' }).getByRole('button', { name: 'Leave' }).click();
            await page.getByRole('button', { name: kRoom, exact: true }).click();
            await page.getByRole('dialog', { name: 'Continue where you left off?' })
                .getByRole('button', { name: 'Start afresh' }).click();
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
        await page.getByRole('dialog', { name: 'Leave this room?' }).getByRole('button', { name: 'Leave' }).click();
        await page.getByRole('tab', { name: 'My rooms' }).click();
        await page.getByRole('button', { name: 'Spare room', exact: true }).waitFor();
        assert.equal(await page.getByRole('button', { name: `Delete ${kRoom}` }).count(), 0);
        await page.getByRole('button', { name: 'Delete Spare room' }).click();
        const sure = page.getByRole('dialog', { name: 'Delete?' });
        await sure.getByText('Delete the room \u201cSpare room\u201d? Its saved simulations are deleted with it.')
            .waitFor();
        await sure.getByRole('button', { name: 'Cancel' }).click();
        assert.ok(existsSync(join(root, 'data', 'Spare room')));
        // A deletion that fails says why, and the room stays listed.
        await page.route('**/command', (route) => (JSON.parse(route.request().postData()).name === 'delete room'
            ? route.fulfill({ contentType: 'application/json', body: JSON.stringify(
                { sets: [{ var: 'MFCobjetSimu.msg', value: '<delete value=false reason="busy"/>' }] }) })
            : route.continue()));
        try {
            await page.getByRole('button', { name: 'Delete Spare room' }).click();
            await sure.getByRole('button', { name: 'Delete' }).click();
            await page.getByRole('alert').filter({ hasText: 'The room \u201cSpare room\u201d was not deleted: '
                + 'another roomtint is writing the same thing.' }).waitFor();
        } finally {
            await page.unroute('**/command');
        }
        await page.getByRole('button', { name: 'Spare room', exact: true }).waitFor();
        await page.getByRole('button', { name: 'Delete Spare room' }).click();
        await sure.getByRole('button', { name: 'Delete' }).click();
        await page.getByText('No rooms in this category yet.').waitFor();
        assert.ok(!existsSync(join(root, 'data', 'Spare room')));
        assert.ok(!existsSync(join(root, 'simulations', 'spare.xml')));
    });

    // Opens the test room from the gallery, setting aside a draft it offers.
    async function openTestRoom(target = page) {
        await target.getByRole('tab', { name: 'All' }).click();
        await target.getByRole('button', { name: kRoom, exact: true }).click();
        await target.getByRole('heading', { name: kRoom }).waitFor();
        const offer = target.getByRole('dialog', { name: 'Continue where you left off?' });
        await Promise.race([offer.waitFor(), target.waitForFunction(
            () => document.activeElement?.id === 'room-picture')]);
        if (await offer.isVisible()) {
            await offer.getByRole('button', { name: 'Start afresh' }).click();
        }
        await target.locator('#surface-outline[data-ready="true"]').waitFor({ state: 'attached' });
    }

    // Moves the pointer over photo pixel (x, y).
    async function hoverPixel(target, x, y) {
        const box = await target.getByRole('img', { name: 'Room picture' }).boundingBox();
        await target.mouse.move(box.x + (x + 0.5) * box.width / 800, box.y + (y + 0.5) * box.height / 600);
    }

    test('outlines the surface, or the group, that a click will change, with its name', async () => {
        await openTestRoom();
        const name = page.getByRole('tooltip');
        const outline = page.locator('#surface-outline');
        // Whether the outline is drawn within each span [from, to] of a row of the photo raster.
        const drawnAt = (y, spans) => outline.evaluate((canvas, [row, ranges]) => {
            const copy = document.createElement('canvas');
            copy.width = 800;
            copy.height = 1;
            const context = copy.getContext('2d', { willReadFrequently: true });
            context.drawImage(canvas, 0, row, 800, 1, 0, 0, 800, 1);
            const alpha = context.getImageData(0, 0, 800, 1).data;
            return ranges.map(([from, to]) => {
                let drawn = false;
                for (let x = from; x <= to; ++x) {
                    drawn ||= alpha[4 * x + 3] > 0;
                }
                return drawn;
            });
        }, [y, spans]);
        const cases = [
            [[150, 150], 'Surface 1', '0'],
            [[600, 300], 'Surface 2', '1'],
            [[400, 500], 'Surface 3', '2'],
        ];
        for (const [[x, y], label, surfaces] of cases) {
            await hoverPixel(page, x, y);
            await name.filter({ hasText: label }).waitFor();
            assert.equal(await outline.getAttribute('data-surfaces'), surfaces);
        }
        // The floor's outline runs along its edges (within a pixel of its outline), not through it.
        assert.deepEqual(await drawnAt(500, [[0, 17], [18, 22], [23, 777], [778, 782], [783, 799]]),
            [false, true, false, true, false]);
        await page.screenshot({ path: join(artifacts, 'surface-outline.png') });
        await hoverPixel(page, kOutside.x, kOutside.y);
        await name.waitFor({ state: 'hidden' });
        assert.equal(await outline.isHidden(), true);

        // Grouped surfaces are outlined and named together.
        const groups = join(root, 'data', kRoom, 'groups.xml');
        const kept = readFileSync(groups);
        writeFileSync(groups, '<groups>\n\t<group>\n\t\t<surface num="0" />\n\t\t<surface num="2" />\n'
            + '\t</group>\n</groups>\n');
        try {
            await page.getByRole('button', { name: 'Rooms', exact: true }).click();
            await openTestRoom();
            await hoverPixel(page, 150, 150);
            await name.filter({ hasText: 'Surfaces 1, 3, laid together' }).waitFor();
            assert.deepEqual(await drawnAt(500, [[18, 22], [23, 777], [778, 782]]), [true, false, true]);
            await page.screenshot({ path: join(artifacts, 'surface-group.png') });
        } finally {
            writeFileSync(groups, kept);
        }
        await page.getByRole('button', { name: 'Rooms', exact: true }).click();
        await openTestRoom();
    });

    test('drags the before/after divider on the picture itself, its sides labelled', async () => {
        await page.getByRole('button', { name: /^Muted red/ }).click();
        await clickPixel(page, 200, 200);
        await renderDone(1);
        const sent = packets.length;
        await page.getByRole('button', { name: 'Before / after' }).click();
        const wipe = page.getByRole('slider', { name: 'Before and after' });
        await page.getByText('Before', { exact: true }).waitFor();
        await page.getByText('After', { exact: true }).waitFor();
        const box = await picture().boundingBox();
        const y = box.y + box.height / 2;
        await page.mouse.move(box.x + box.width / 2 + 3, y);
        await page.mouse.down();
        for (const fraction of [0.45, 0.35, 0.25]) {
            await page.mouse.move(box.x + box.width * fraction, y);
        }
        await page.mouse.up();
        assert.equal(await wipe.inputValue(), '25');
        assert.equal(packets.length, sent, 'a drag lays nothing');
        // The left quarter shows the photo, the rest the red wall.
        const shownAt = (x) => page.evaluate(([px, py]) => {
            const element = document.elementFromPoint(px, py);
            return element.id === 'room-picture' ? 'after' : element.className;
        }, [x, y]);
        assert.equal(await shownAt(box.x + box.width * 0.5), 'after');
        await page.screenshot({ path: join(artifacts, 'before-after-drag.png') });
        // A click away from the divider still lays the material.
        await clickPixel(page, 300, 300);
        await renderDone(1);
        assert.equal(packets.length, sent + 1);
        await page.getByRole('button', { name: 'Before / after' }).click();
        await wipe.waitFor({ state: 'hidden' });

        // A tinted texture shows its tint on its swatch; the same material twice is listed once.
        await page.getByRole('button', { name: /^Honey oak/ }).click();
        await page.getByRole('checkbox', { name: 'Tint' }).check();
        await page.locator('#tint-colour').fill('#3366cc');
        await clickPixel(page, 400, 500);
        await renderDone(2);
        assert.match(packets.at(-1), / material="WOOD01-3368652" /);
        assert.equal(await clicksList().first().textContent(), 'Honey oak (#3366cc)');
        assert.equal(await clicksList().first().locator('.tinted').evaluate(
            (element) => element.style.getPropertyValue('--tint')), 'rgb(51 102 204)');
        await page.screenshot({ path: join(artifacts, 'tinted-swatch.png') });
        await page.getByRole('button', { name: 'Undo' }).click();
        await renderDone(1);
        await page.getByRole('checkbox', { name: 'Tint' }).uncheck();
        await page.getByRole('button', { name: /^Muted red/ }).click();
    });

    test('asks before discarding unsaved clicks, and a reload keeps them as a draft', async () => {
        // Two clicks since the room was opened.
        await clickPixel(page, 400, 500);
        await renderDone(1);
        assert.equal(await clicksList().count(), 1, 'one material, listed once');
        await page.getByRole('button', { name: /^Deep blue/ }).click();
        await clickPixel(page, 400, 500);
        await renderDone(2);
        const shown = await pictureHash();

        await page.getByRole('button', { name: 'New simulation' }).click();
        const discard = page.getByRole('dialog', { name: 'Discard the unsaved clicks?' });
        await discard.getByRole('button', { name: 'Cancel' }).click();
        assert.equal(await clicksList().count(), 2);

        const asked = [];
        const onDialog = (dialog) => {
            asked.push(dialog.type());
            dialog.accept();
        };
        // A second tab keeps the host running however long the reload takes
        // (the host ends two seconds after its last page).
        const keeper = await page.context().newPage();
        await keeper.goto(served.address);
        await keeper.getByRole('tab', { name: 'All' }).waitFor();
        page.on('dialog', onDialog);
        try {
            await page.reload();
        } finally {
            page.off('dialog', onDialog);
            await keeper.close();
        }
        assert.deepEqual(asked, ['beforeunload'], 'the browser asks before the page goes');
        await page.getByRole('tab', { name: 'All' }).click();
        await page.getByRole('button', { name: kRoom, exact: true }).click();
        const offer = page.getByRole('dialog', { name: 'Continue where you left off?' });
        await offer.getByText(`Unsaved clicks on \u201c${kRoom}\u201d were kept as a draft`).waitFor();
        await page.screenshot({ path: join(artifacts, 'draft-offer.png') });
        await offer.getByRole('button', { name: 'Continue where you left off' }).click();
        await page.getByRole('status').filter({ hasText: 'Your unsaved clicks are back.' }).waitFor();
        await renderDone(2);
        assert.equal(await pictureHash(), shown, 'the same picture as before the reload');

        // A save that fails says why and leaves the work unsaved, its draft kept.
        const failures = [
            ['<save value=false reason="disk-full"/>', 200,
                'The simulation was not saved: the disk is full. Nothing was changed; free some space and try again.'],
            ['', 409, 'The simulation was not saved: roomtint is busy with another task: try again in a moment.'],
        ];
        const logged = consoleErrors.length;
        for (const [reply, status, message] of failures) {
            await page.route('**/command', (route) => (JSON.parse(route.request().postData()).name === 'simu save'
                ? route.fulfill({ status, contentType: 'application/json', body: status === 200
                    ? JSON.stringify({ sets: [{ var: 'MFCobjetSimu.msg', value: reply }] })
                    : JSON.stringify({ error: '"simu save" was ignored: a job is still running' }) })
                : route.continue()));
            try {
                await page.getByRole('button', { name: 'Save simulation' }).click();
                const named = page.getByRole('dialog', { name: 'Save the simulation' });
                await named.getByRole('textbox', { name: 'Name' }).fill('Full');
                await named.getByRole('textbox', { name: 'Name' }).press('Enter');
                await alert().filter({ hasText: message }).waitFor();
            } finally {
                await page.unroute('**/command');
            }
            assert.equal(await page.locator('#simulation-title').textContent(), 'Unsaved simulation');
            assert.equal(await page.evaluate(() => Object.keys(localStorage).length), 1, 'the draft is kept');
        }
        await page.screenshot({ path: join(artifacts, 'save-failed.png') });
        // The browser logs the 409 that the test answered, and nothing else.
        const made = consoleErrors.splice(logged);
        assert.ok(made.every((line) => /status of 409/.test(line)), made.join('\n'));

        // Saving ends the draft; the picture keeps its size when the first simulation is listed.
        const before = await picture().boundingBox();
        await page.getByRole('button', { name: 'Save simulation' }).click();
        const dialog = page.getByRole('dialog', { name: 'Save the simulation' });
        await dialog.getByRole('textbox', { name: 'Name' }).fill('Kept');
        await dialog.getByRole('textbox', { name: 'Name' }).press('Enter');
        await page.getByRole('status').filter({ hasText: 'Saved as \u201cKept\u201d.' }).waitFor();
        await page.getByRole('region', { name: 'Saved simulations' }).getByRole('button', { name: 'Kept', exact: true })
            .waitFor();
        assert.deepEqual(await picture().boundingBox(), before);
        assert.equal(await page.evaluate(() => Object.keys(localStorage).length), 0, 'no draft is left');

        // A deletion that fails says why, and the simulation stays listed.
        await page.route('**/command', (route) => (JSON.parse(route.request().postData()).name === 'simu delete'
            ? route.fulfill({ contentType: 'application/json', body: JSON.stringify(
                { sets: [{ var: 'MFCobjetSimu.msg', value: '<delete value=false reason="read-only"/>' }] }) })
            : route.continue()));
        try {
            await page.getByRole('button', { name: 'Delete Kept' }).click();
            await page.getByRole('dialog', { name: 'Delete?' }).getByRole('button', { name: 'Delete' }).click();
            await alert().filter({ hasText: 'The simulation \u201cKept\u201d was not deleted: the folder cannot be '
                + 'written (read only). Nothing was changed.' }).waitFor();
        } finally {
            await page.unroute('**/command');
        }
        await page.getByRole('button', { name: 'Kept', exact: true }).waitFor();
        await page.getByRole('button', { name: 'New simulation' }).click();
        await page.waitForFunction(() => document.querySelectorAll('#click-list li').length === 0);
        assert.equal(await discard.isVisible(), false, 'nothing unsaved, nothing asked');
    });

    test('a simulation of another room opens with that room\'s name and category, its room\'s first', async () => {
        const other = 'Kitchen copy';
        execFileSync('cp', ['-r', join(root, 'data', kRoom), join(root, 'data', other)]);
        writeFileSync(join(root, 'data', other, 'data.xml'), '<data category="kitchen" />');
        const saved = page.getByRole('region', { name: 'Saved simulations' });
        // Waits until the saved strip lists `names` in this order (it is read again after a save).
        const expectSaved = (names, why) => page.waitForFunction((expected) => JSON.stringify(
            [...document.querySelectorAll('#saved-list .open .name')].map((name) => name.textContent))
            === JSON.stringify(expected), names).catch(() => assert.fail(why ?? names.join(', ')));
        try {
            await page.getByRole('button', { name: 'Rooms', exact: true }).click();
            await page.getByRole('tab', { name: 'All' }).click();
            await page.getByRole('button', { name: other, exact: true }).click();
            await page.getByRole('heading', { name: other }).waitFor();
            await page.locator('#screen-title').filter({ hasText: 'Kitchens' }).waitFor();
            await page.getByRole('button', { name: /^Chalk/ }).click();
            await clickPixel(page, 200, 200);
            await renderDone(1);
            await page.getByRole('button', { name: 'Save simulation' }).click();
            const dialog = page.getByRole('dialog', { name: 'Save the simulation' });
            await dialog.getByRole('textbox', { name: 'Name' }).fill('Elsewhere');
            await dialog.getByRole('textbox', { name: 'Name' }).press('Enter');
            await page.getByRole('status').filter({ hasText: 'Saved as \u201cElsewhere\u201d.' }).waitFor();
            await expectSaved(['Elsewhere', 'Kept'], 'the room\'s new simulation first');

            await page.getByRole('button', { name: 'Rooms', exact: true }).click();
            await openTestRoom();
            await expectSaved(['Kept', 'Elsewhere'], 'this room\'s simulations first');
            assert.equal(await page.locator('#screen-title').textContent(), 'Living rooms');
            await saved.getByRole('button', { name: 'Elsewhere', exact: true }).click();
            await page.getByRole('heading', { name: other }).waitFor();
            await page.locator('#screen-title').filter({ hasText: 'Kitchens' }).waitFor();
            await page.getByRole('button', { name: 'Rooms', exact: true }).click();
            await openTestRoom();
        } finally {
            rmSync(join(root, 'data', other), { recursive: true, force: true });
        }
    });

    test('met no console error or warning on the whole walk', () => {
        assert.deepEqual(consoleErrors, []);
    });

    test('keeps the picture at two thirds of the width at 1024 x 700, the side panels folded', async () => {
        const context = await browser.newContext({ locale: 'en-US', viewport: { width: 1024, height: 700 } });
        const small = await context.newPage();
        small.setDefaultTimeout(kWait);
        await small.goto(served.address);
        await openTestRoom(small);
        // The toolbar holds one row in the longest of the languages too.
        const german = await browser.newContext({ locale: 'de-DE', viewport: { width: 1024, height: 700 } });
        const deutsch = await german.newPage();
        deutsch.setDefaultTimeout(kWait);
        await deutsch.goto(served.address);
        await deutsch.getByRole('tab', { name: 'Alle' }).click();
        await deutsch.getByRole('button', { name: kRoom, exact: true }).click();
        await deutsch.getByRole('heading', { name: kRoom }).waitFor();
        for (const [target, pictureName, tools, locale] of [[small, 'Room picture', 'Studio tools', 'en'],
            [deutsch, 'Raumbild', 'Studiowerkzeuge', 'de']]) {
            const box = await target.getByRole('img', { name: pictureName }).boundingBox();
            assert.ok(box.width >= 1024 * 2 / 3, `${locale}: the picture is ${box.width} x ${box.height}`);
            const toolbar = await target.getByRole('toolbar', { name: tools }).boundingBox();
            assert.ok(toolbar.height < 60, `${locale}: the toolbar holds one row: ${toolbar.height}`);
            await target.screenshot({ path: join(artifacts, `studio-1024x700-${locale}.png`) });
        }
        await german.close();
        assert.equal(await small.getByRole('button', { name: 'Undo' }).getAttribute('title'), 'Undo');
        const panels = small.getByRole('button', { name: 'Side panels' });
        assert.equal(await small.getByRole('heading', { name: 'On the picture' }).isVisible(), false);
        await panels.click();
        assert.equal(await panels.getAttribute('aria-expanded'), 'true');
        await small.getByRole('heading', { name: 'On the picture' }).waitFor();
        await small.getByRole('region', { name: 'Saved simulations' }).getByRole('button', { name: 'Kept', exact: true })
            .waitFor();
        await small.screenshot({ path: join(artifacts, 'studio-1024x700-panels.png') });
        await context.close();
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
        assert.ok(Math.abs(box.width - 800) > 1, `the picture is scaled: ${box.width}`);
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
        // it. The clicks and progress polls are held back so that the render
        // lasts (its end also comes on the event stream).
        await sharp.route('**/command', async (route) => {
            if (['simu send', 'simu progress'].includes(JSON.parse(route.request().postData() ?? '{}').name)) {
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
