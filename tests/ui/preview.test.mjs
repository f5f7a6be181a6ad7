// The preview under the pointer, walked in headless Chromium against
// `roomtint serve`: a material shown where the pointer rests, gone when it
// leaves, committed by a click, undone; nothing for a refused surface; the
// keyboard cursor; the setting; and a storm of pointer moves. Run by CTest
// (ui.PreviewTest) with ROOMTINT_BINARY and ROOMTINT_ROOM_TOOL set; keeps its
// screenshots in ROOMTINT_UI_ARTIFACTS (default: ./ui-artifacts).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { chromium } from 'playwright-core';

import {
    binary, buildRoom, chromiumArgs, chromiumPath, command, rectangle, roomTool, sleep, startHost, stopHost,
} from './host.mjs';

const artifacts = resolve(process.env.ROOMTINT_UI_ARTIFACTS ?? 'ui-artifacts');
const kRoom = 'Preview room';
const kWait = 30000;

// A textured wall, a paint-only panel beside it, a floor under both, and a
// strip at the top that is no surface.
const kWall = [20, 40, 380, 400];
const kPanel = [420, 40, 780, 400];
const kFloor = [20, 430, 780, 580];
const kOutside = { x: 400, y: 12 };

const kCatalogue = `<?xml version="1.0" ?>
<textures>
  <family flag="floors" label="Floors" pos="20">
    <family flag="wood" label="Wood" pos="1">
      <material flag="WOOD01" label="Honey oak" pos="1" />
    </family>
  </family>
  <family flag="paints" label="Paints" pos="10">
    <material flag="10506826" label="Muted red" pos="1" />
    <material flag="4620980" label="Deep blue" pos="2" />
  </family>
</textures>`;

const createRoom = (served, photo) => buildRoom(served, kRoom, photo,
    `${rectangle(kWall)}${rectangle(kPanel, ' paint="true"')}${rectangle(kFloor)}`,
    `${rectangle(kWall)}<curve />${rectangle(kFloor)}`);

// The resident memory of a process, in KiB.
const residentKiB = (pid) => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);

describe('the preview under the pointer', { timeout: 600000 }, () => {
    let base;
    let served;
    let browser;
    let page;
    const packets = [];
    const consoleErrors = [];

    before(async () => {
        assert.ok(binary && roomTool, 'ROOMTINT_BINARY and ROOMTINT_ROOM_TOOL must be set');
        mkdirSync(artifacts, { recursive: true });
        base = mkdtempSync(join(tmpdir(), 'roomtint-preview-'));
        const root = join(base, 'root');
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
        browser = await chromium.launch({ executablePath: chromiumPath, headless: true, args: chromiumArgs });
        const context = await browser.newContext({ locale: 'en-US', viewport: { width: 1400, height: 900 } });
        page = await context.newPage();
        page.setDefaultTimeout(kWait);
        page.on('console', (message) => {
            if (message.type() === 'error') {
                consoleErrors.push(`${message.text()} ${message.location().url ?? ''}`);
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
        assert.deepEqual(consoleErrors, []);
    });

    const picture = () => page.getByRole('img', { name: 'Room picture' });
    const overlay = () => page.locator('#preview-picture');
    const clicksList = () => page.locator('#click-list li');
    const toggle = () => page.getByRole('checkbox', { name: 'Preview on hover' });

    // The photo pixel (x, y) on the screen.
    async function at(x, y) {
        const box = await picture().boundingBox();
        return [box.x + (x + 0.5) * box.width / 800, box.y + (y + 0.5) * box.height / 600];
    }
    const moveTo = async (x, y) => page.mouse.move(...await at(x, y));

    // The colour at photo pixel (x, y) of an image element shown.
    const colourOf = (locator, x, y) => locator.evaluate((image, [px, py]) => {
        const canvas = document.createElement('canvas');
        canvas.width = 800;
        canvas.height = 600;
        const context = canvas.getContext('2d');
        context.drawImage(image, 0, 0, 800, 600);
        return [...context.getImageData(px, py, 1, 1).data.slice(0, 3)];
    }, [x, y]);
    const isRed = ([red, green, blue]) => red > green + 30 && red > blue + 30;
    const previewShown = () => page.waitForFunction(() => !document.getElementById('preview-picture').hidden);
    const previewGone = () => page.waitForFunction(() => document.getElementById('preview-picture').hidden);
    const renderDone = () => page.waitForFunction(() => document.getElementById('progress').hidden);

    test('hover shows the material, moving off shows the old picture, a click commits it, undo', async () => {
        await page.goto(served.address);
        await page.getByRole('tab', { name: 'Living rooms' }).click();
        await page.getByRole('button', { name: kRoom, exact: true }).click();
        await page.getByRole('heading', { name: kRoom }).waitFor();
        await page.waitForFunction(() => document.getElementById('surface-outline').dataset.ready === 'true');
        assert.equal(await toggle().isChecked(), true);
        const photo = await colourOf(picture(), 200, 200);
        assert.ok(!isRed(photo), `the photo is not red: ${photo}`);

        await page.getByRole('button', { name: /^Muted red/ }).click();
        await moveTo(200, 200);
        await previewShown();
        assert.ok(isRed(await colourOf(overlay(), 200, 200)), 'the wall shows the paint');
        assert.deepEqual(await colourOf(overlay(), 200, 500), await colourOf(picture(), 200, 500));
        assert.equal(await clicksList().count(), 0);
        assert.equal(await page.getByRole('button', { name: 'Undo' }).isDisabled(), true);
        await page.screenshot({ path: join(artifacts, 'preview-hover.png') });

        await moveTo(kOutside.x, kOutside.y);
        await previewGone();
        assert.deepEqual(await colourOf(picture(), 200, 200), photo);
        await page.screenshot({ path: join(artifacts, 'preview-left.png') });

        await moveTo(201, 201);
        await previewShown();
        await page.mouse.down();
        await page.mouse.up();
        await clicksList().first().waitFor();
        await renderDone();
        await previewGone();
        assert.ok(isRed(await colourOf(picture(), 200, 200)), 'the click committed the paint');
        assert.equal(packets.length, 1);
        assert.match(packets[0], /x="201" y="201"/);
        await page.screenshot({ path: join(artifacts, 'preview-committed.png') });

        await page.getByRole('button', { name: 'Undo' }).click();
        await renderDone();
        await page.waitForFunction(() => document.querySelectorAll('#click-list li').length === 0);
        assert.deepEqual(await colourOf(picture(), 200, 200), photo);
        await page.screenshot({ path: join(artifacts, 'preview-undone.png') });
    });

    test('a refused surface shows nothing and says nothing', async () => {
        await page.getByRole('button', { name: /^Honey oak/ }).click();
        await moveTo(600, 200);  // the paint-only panel
        await sleep(500);
        assert.equal(await overlay().isHidden(), true);
        assert.equal(await page.locator('#studio-alert').textContent(), '');
        await moveTo(300, 500);  // the floor takes it
        await previewShown();
        await moveTo(kOutside.x, kOutside.y);
        await previewGone();
    });

    test('the keyboard cursor previews too', async () => {
        await page.getByRole('button', { name: /^Deep blue/ }).click();
        await picture().focus();
        // The cursor starts where the last click was, (201, 201) on the wall.
        for (let k = 0; k < 7; ++k) {
            await page.keyboard.press('Shift+ArrowDown');
        }
        await previewShown();
        const [red, green, blue] = await colourOf(overlay(), 201, 341);
        assert.ok(blue > red + 30 && blue > green, `the wall shows the blue: ${red}, ${green}, ${blue}`);
        assert.deepEqual(await colourOf(overlay(), 400, 500), await colourOf(picture(), 400, 500));
        await page.screenshot({ path: join(artifacts, 'preview-keyboard.png') });
        await picture().blur();
        await previewGone();
    });

    test('"Preview on hover" turns previews off, and is remembered', async () => {
        await toggle().uncheck();
        await moveTo(150, 150);
        await sleep(400);
        assert.equal(await overlay().isHidden(), true);
        // Another page of the same browser starts with it off.
        const other = await page.context().newPage();
        await other.goto(served.address);
        await other.getByRole('tab', { name: 'Living rooms' }).waitFor();
        assert.equal(await other.locator('#preview-hover').isChecked(), false);
        await other.close();
        await toggle().check();
        await moveTo(151, 151);
        await previewShown();
    });

    test('a storm of pointer moves keeps the page responsive and memory flat, in click order', async () => {
        await page.getByRole('button', { name: /^Muted red/ }).click();
        const hostBefore = residentKiB(served.host.pid);
        await page.evaluate(() => {
            // The longest gap between two frames while the storm blows.
            window.stormGaps = { last: performance.now(), worst: 0, on: true };
            const frame = (now) => {
                window.stormGaps.worst = Math.max(window.stormGaps.worst, now - window.stormGaps.last);
                window.stormGaps.last = now;
                if (window.stormGaps.on) {
                    requestAnimationFrame(frame);
                }
            };
            requestAnimationFrame(frame);
        });
        const clicks = [[120, 120], [500, 520], [300, 100]];
        const sentBefore = packets.length;
        const box = await picture().boundingBox();
        const screen = (x, y) => [box.x + (x + 0.5) * box.width / 800, box.y + (y + 0.5) * box.height / 600];
        // The browser's own input events, sent without waiting for each: the
        // pointer zigzags over the whole picture, across every surface.
        const input = await page.context().newCDPSession(page);
        const start = Date.now();
        let moves = 0;
        let clicked = 0;
        const sent = [];
        while (moves < 10000) {
            // A thousand moves a second for ten seconds, a real click after every 3,000.
            for (; moves < Math.min(10000, Date.now() - start); ++moves) {
                const [x, y] = screen(20 + (moves * 7) % 760, 20 + (moves * 3) % 560);
                sent.push(input.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x, y }));
            }
            await sleep(5);
            if (clicked < clicks.length && moves >= 3000 * (clicked + 1)) {
                // In the same stream as the moves, so that it comes in its place among them.
                const [x, y] = screen(...clicks[clicked]);
                for (const type of ['mouseMoved', 'mousePressed', 'mouseReleased']) {
                    sent.push(input.send('Input.dispatchMouseEvent', { type, x, y, button: 'left', clickCount: 1 }));
                }
                clicked += 1;
            }
        }
        await Promise.all(sent);
        await moveTo(kOutside.x, kOutside.y);
        const gaps = await page.evaluate(() => { window.stormGaps.on = false; return window.stormGaps.worst; });
        await renderDone();
        await page.waitForFunction((n) => document.querySelectorAll('#click-list li').length >= 1 || n === 0, clicked);
        await sleep(500);
        assert.equal(await overlay().isHidden(), true, 'no preview is left on the picture');
        // The clicks reached the host in the order made (a click made while
        // another renders waits, and a later one takes its place), the last one always.
        const made = packets.slice(sentBefore).map((packet) =>
            clicks.findIndex(([x, y]) => packet.includes(`x="${x}" y="${y}"`)));
        assert.ok(made.length > 0 && made.every((k, i) => k >= 0 && (i === 0 || k > made[i - 1])), `${made}`);
        assert.equal(made.at(-1), clicked - 1);
        const hostAfter = residentKiB(served.host.pid);
        console.log(`storm: ${moves} moves, ${clicked} clicks, worst frame gap ${gaps.toFixed(0)} ms, `
            + `host memory ${hostBefore} KiB before, ${hostAfter} KiB after`);
        assert.ok(gaps < 2000, `the page kept drawing: worst frame gap ${gaps} ms`);
        assert.ok(hostAfter - hostBefore < 64 * 1024, `host memory ${hostBefore} -> ${hostAfter} KiB`);
        await page.screenshot({ path: join(artifacts, 'preview-storm.png') });
    });
});
