// Times a click in the page, from the click on the room picture to the new
// picture loaded (a measuring script, not a test): on the page's own clock
// (performance marks from the pointer going down to the picture's load
// event), and as the driver sees it (its click and its wait included). Then
// times the preview under the pointer: from the pointer's last move to the
// preview shown over the picture.
//
//     node tools/time-browser-click.mjs [build/roomtint] [clicks]
//
// Needs what the browser test needs (`make deps-ui`: Chromium and
// tests/ui/node_modules). In a fresh root seeded with the sample rooms it
// serves the page, opens the living room, and clicks two textures in turn
// onto its floor (previews off), then rests the pointer on the floor with
// each in turn (previews on); prints every time with median and worst.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '..');
process.env.ROOMTINT_BINARY = resolve(process.argv[2] ?? join(repo, 'build', 'roomtint'));
const clicks = Number(process.argv[3] ?? 20);
const { chromiumArgs, chromiumPath, startHost, stopHost } = await import(join(repo, 'tests/ui/host.mjs'));
const { chromium } = createRequire(join(repo, 'tests/ui/package.json'))('playwright-core');

const kRoom = 'Living room';
const kMaterials = [/^Ivory damask/, /^Oak herringbone/];
const kFloor = [572, 524];  // a photo pixel of the living room's floor

const base = mkdtempSync(join(tmpdir(), 'roomtint-browser-timing-'));
let served = null;
let browser = null;
try {
    const root = join(base, 'root');
    execFileSync(process.env.ROOMTINT_BINARY, ['-C', root, '--seed', 'cmd', 'getTmpDir'],
        { env: { ...process.env, TMPDIR: tmpdir() }, stdio: 'ignore' });
    served = await startHost(base, root);
    browser = await chromium.launch({ executablePath: chromiumPath, args: chromiumArgs });
    const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
    await page.goto(served.address);
    await page.getByRole('tab', { name: 'Living rooms' }).click();
    await page.getByRole('button', { name: kRoom, exact: true }).click();
    const picture = page.getByRole('img', { name: 'Room picture' });
    await picture.waitFor();
    // In the page: from the pointer going down on the picture to the new
    // picture loaded, on the page's own clock (performance marks).
    await picture.evaluate((image) => {
        window.clickTimes = [];
        let down = null;
        document.addEventListener('pointerdown', () => {
            down = performance.now();
            performance.mark('click');
        }, true);
        image.addEventListener('load', () => {
            if (down !== null) {
                performance.mark('painted');
                window.clickTimes.push(performance.measure('click', 'click', 'painted').duration);
                down = null;
            }
        });
    });
    const toggle = page.getByRole('checkbox', { name: 'Preview on hover' });
    await toggle.uncheck();
    const driven = [];
    for (let k = 0; k < clicks; ++k) {
        await page.getByRole('button', { name: kMaterials[k % 2] }).first().click();
        const box = await picture.boundingBox();
        const start = performance.now();
        await page.mouse.click(box.x + (kFloor[0] + 0.5) * box.width / 800,
            box.y + (kFloor[1] + 0.5) * box.height / 600);
        await page.waitForFunction((n) => window.clickTimes.length >= n, k + 1, { polling: 'raf' });
        driven.push(performance.now() - start);
    }
    const inPage = await page.evaluate(() => window.clickTimes);

    // Previews: from the pointer's last move to the preview shown.
    await toggle.check();
    await page.evaluate(() => {
        window.previewTimes = [];
        let moved = null;
        document.addEventListener('pointermove', () => { moved = performance.now(); }, true);
        const overlay = document.getElementById('preview-picture');
        new MutationObserver(() => {
            if (!overlay.hidden && moved !== null) {
                window.previewTimes.push(performance.now() - moved);
                moved = null;
            }
        }).observe(overlay, { attributes: true, attributeFilter: ['hidden'] });
    });
    for (let k = 0; k < clicks; ++k) {
        await page.getByRole('button', { name: kMaterials[k % 2] }).first().click();
        const box = await picture.boundingBox();
        await page.mouse.move(box.x + (kFloor[0] + 0.5 + (k % 3)) * box.width / 800,
            box.y + (kFloor[1] + 0.5) * box.height / 600);
        await page.waitForFunction((n) => window.previewTimes.length >= n, k + 1, { polling: 'raf' });
        await page.mouse.move(box.x + 2, box.y + 2);  // off the surfaces: the preview goes
        await page.waitForFunction(() => document.getElementById('preview-picture').hidden);
    }
    const previews = await page.evaluate(() => window.previewTimes);
    const line = (label, times) => {
        const sorted = [...times].sort((a, b) => a - b);
        console.log(`${label}: median ${sorted[Math.floor(sorted.length / 2)].toFixed(1)} ms, ` +
            `worst ${sorted[sorted.length - 1].toFixed(1)} ms (${times.map((t) => t.toFixed(0)).join(' ')})`);
    };
    line('browser click, in the page', inPage);
    line('browser click, with the driver', driven);
    line('preview, from the last move', previews);
} finally {
    await browser?.close();
    await stopHost(served);
    rmSync(base, { recursive: true, force: true });
}
