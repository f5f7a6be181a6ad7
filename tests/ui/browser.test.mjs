// The diagnostics console of the page in headless Chromium against
// `roomtint serve` on a free loopback port, in a fresh root holding one small
// room. Run by CTest (ui.BrowserTest)
// with ROOMTINT_BINARY and ROOMTINT_ROOM_TOOL set; needs Debian's chromium and
// `npm ci` in tests/ui (both done by `make test`).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { chromium } from 'playwright-core';

import { binary, chromiumArgs, chromiumPath, roomTool, startHost, stopHost } from './host.mjs';

import { filterDescription, language, strings } from '../../ui/strings.js';
import { renderPathOf } from '../../ui/render.js';

const kRoom = 'tiny';
const kWait = 20000;

describe('the page', { timeout: 240000 }, () => {
    let base;
    let root;
    let served;
    let context;
    let page;

    before(async () => {
        assert.ok(binary && roomTool, 'ROOMTINT_BINARY and ROOMTINT_ROOM_TOOL must be set');
        base = mkdtempSync(join(tmpdir(), 'roomtint-ui-'));
        root = join(base, 'root');
        execFileSync('mkdir', ['-p', root]);
        execFileSync(roomTool, [join(root, 'data'), kRoom, join(base, 'photo.jpg')]);
        // A picture of the current project, which closing the page deletes.
        execFileSync('mkdir', ['-p', join(root, 'current_project')]);
        copyFileSync(join(base, 'photo.jpg'), join(root, 'current_project', 'photo.jpg'));
        served = await startHost(base, root);
        context = await chromium.launchPersistentContext(join(base, 'profile'), {
            executablePath: chromiumPath,
            headless: true,
            locale: 'en-US',
            args: chromiumArgs,
        });
        page = context.pages()[0] ?? await context.newPage();
        page.setDefaultTimeout(kWait);
    });

    after(async () => {
        await context?.close();
        await stopHost(served);
        if (base) {
            rmSync(base, { recursive: true, force: true });
        }
    });

    async function send(name, arg = '') {
        const form = page.getByRole('form', { name: 'Send a command' });
        await form.getByLabel('Name', { exact: true }).fill(name);
        await form.getByLabel('Argument').fill(arg);
        await form.getByRole('button', { name: 'Send' }).click();
    }

    const log = () => page.getByRole('log', { name: 'Variables set' });

    test('loads and shows the six directories', async () => {
        const response = await page.goto(served.address);
        assert.equal(response.status(), 200);
        await page.getByTestId('connection').filter({ hasText: 'connected' }).waitFor();
        await page.getByRole('button', { name: /roomtint/ }).click();
        await page.getByRole('menuitem', { name: 'Diagnostics' }).click();
        const expected = {
            gRootDirectory: root,
            gSimuDirectory: `${root}/simulations`,
            gDataDirectory: `${root}/data`,
            gTextureDirectory: `${root}/textures`,
            gProjectsDirectory: `${root}/projects`,
            gCurrentProjectDirectory: `${root}/current_project`,
        };
        for (const [name, path] of Object.entries(expected)) {
            await page.getByTestId(`dir-${name}`).filter({ hasText: path }).waitFor();
            assert.equal(await page.getByTestId(`dir-${name}`).textContent(), path);
        }
        await log().getByText('<ACK/>').first().waitFor();
    });

    test('refuses the page without the token', async () => {
        const bare = await context.newPage();
        const response = await bare.request.get(`${served.origin}/command`);
        assert.equal(response.status(), 403);
        await bare.close();
    });

    test('shows the render of a material click', async () => {
        await send('simu send',
            `<render-packet room="${kRoom}" material="16711680" x="40" y="30" />`);
        const render = page.getByTestId('render');
        await render.waitFor({ state: 'visible' });
        const size = await render.evaluate((image) => [image.naturalWidth, image.naturalHeight]);
        assert.deepEqual(size, [80, 60]);
        assert.match(await page.getByTestId('render-path').textContent(), /\/render\.jpg$/);
    });

    test('shows a trace in a modal box captioned trace', async () => {
        await send('trace', 'hello from the movie');
        const dialog = page.getByRole('dialog', { name: 'trace' });
        await dialog.waitFor();
        assert.equal(await page.getByTestId('trace-text').textContent(), 'hello from the movie');
        await dialog.getByRole('button', { name: 'OK' }).click();
        await dialog.waitFor({ state: 'hidden' });
    });

    test('shows the About box from the menu', async () => {
        await page.getByRole('button', { name: /roomtint/ }).click();
        await page.getByRole('menuitem', { name: 'About roomtint...' }).click();
        const about = page.getByRole('dialog', { name: 'roomtint' });
        await about.getByText('Version 1.1.7').waitFor();
        await about.getByRole('button', { name: 'OK' }).click();
        await about.waitFor({ state: 'hidden' });
    });

    test('uploads the picture chosen after "crea new image"', async () => {
        const chooser = page.waitForEvent('filechooser');
        await send('crea new image');
        await (await chooser).setFiles(join(base, 'photo.jpg'));
        const answer = log().locator('li[data-var="MFCobjetCrea.msg"]', { hasText: '<image>' });
        await answer.waitFor();
        const path = /<image>(.*)<\/image>/.exec(await answer.textContent())[1];
        assert.deepEqual(readFileSync(path), readFileSync(join(base, 'photo.jpg')));
    });

    test('sends "refresh menu" after a resize', async () => {
        await page.setViewportSize({ width: 1000, height: 700 });
        await log().locator('li[data-var="MFCobjetSimu.msg"]', { hasText: 'refresh menu' }).waitFor();
    });

    test('ends the host and clears the current project when the page closes', async () => {
        assert.ok(existsSync(join(root, 'current_project', 'photo.jpg')));
        await page.close({ runBeforeUnload: true });
        const { code } = await served.exited;
        assert.equal(code, 0, served.output.err);
        assert.match(served.output.out, /roomtint: ended \(the page was closed\)/);
        assert.ok(!existsSync(served.tokenFile));
        assert.ok(!existsSync(join(root, 'current_project', 'photo.jpg')));
    });
});

describe('the page texts', () => {
    test('follow the browser language', () => {
        const cases = [
            [['fr-FR', 'en'], 'fr', "Choix d'une photo", 'Image jpeg (*.jpg;*.jpeg)'],
            [['de'], 'de', 'Foto auswählen', 'jpeg Bild (*.jpg;*.jpeg)'],
            [['es', 'de-AT'], 'de', 'Foto auswählen', 'jpeg Bild (*.jpg;*.jpeg)'],
            [['en-GB'], 'en', 'Open picture', 'jpeg file (*.jpg;*.jpeg)'],
            [['ja'], 'en', 'Open picture', 'jpeg file (*.jpg;*.jpeg)'],
        ];
        for (const [preferred, lang, title, filter] of cases) {
            assert.equal(language(preferred), lang, String(preferred));
            assert.equal(strings(lang).pictureTitle, title);
            assert.equal(filterDescription(strings(lang).pictureFilter), filter);
        }
    });

    test('find the render a reply names', () => {
        const cases = [
            ['<render name="/w/render.jpg" prev="no" next="no" ><click x="1" y="2" material="3" /></render>',
                '/w/render.jpg'],
            ['<load room="r" name="saved" render="/w/render.jpg" prev="yes" next="no" ></load>',
                '/w/render.jpg'],
            ['<render-packet room="r" material="1" x="1" y="1" />', null],
            ['<progress>50.000000</progress>', null],
            ['<load room="r" name="saved" prev="no" next="no" ></load>', null],
            ['refresh menu', null],
        ];
        for (const [reply, path] of cases) {
            assert.equal(renderPathOf(reply), path, reply);
        }
    });
});
