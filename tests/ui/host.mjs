// What the page's browser tests share: `roomtint serve` started on a free
// loopback port in a root of the test's own, commands sent to it as a script
// would, and Debian's headless Chromium.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

export const binary = process.env.ROOMTINT_BINARY;
export const roomTool = process.env.ROOMTINT_ROOM_TOOL;
export const chromiumPath = '/usr/bin/chromium';

/** Chromium's switches for a quiet headless run. */
export const chromiumArgs = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'];

const kStartWait = 30000;

export function sleep(ms) {
    return new Promise((done) => setTimeout(done, ms));
}

/**
 * Starts `roomtint serve` in `root` (temporary files under `base`); resolves
 * once its token file is written, to { host, exited, output, tokenFile } and
 * the file's fields (address, origin, token, ...).
 */
export async function startHost(base, root) {
    assert.ok(binary, 'ROOMTINT_BINARY must be set');
    const tokenFile = join(base, 'token');
    const temporary = join(base, 'tmp');
    mkdirSync(temporary, { recursive: true });
    const host = spawn(binary, ['-C', root, 'serve', '--port', '0', '--token-file', tokenFile], {
        env: { ...process.env, TMPDIR: temporary },
        stdio: ['ignore', 'pipe', 'pipe'],
    });
    const output = { out: '', err: '' };
    host.stdout.on('data', (chunk) => { output.out += chunk; });
    host.stderr.on('data', (chunk) => { output.err += chunk; });
    const exited = new Promise((done) => host.on('exit', (code, signal) => done({ code, signal })));
    for (let waited = 0; !existsSync(tokenFile); waited += 50) {
        if (waited > kStartWait || host.exitCode !== null) {
            throw new Error(`roomtint serve did not start:\n${output.out}${output.err}`);
        }
        await sleep(50);
    }
    const fields = Object.fromEntries(readFileSync(tokenFile, 'utf8').trim().split('\n')
        .map((line) => [line.slice(0, line.indexOf('=')), line.slice(line.indexOf('=') + 1)]));
    return { host, exited, output, tokenFile, ...fields };
}

/** Ends a host that startHost started, if it still runs. */
export async function stopHost(served) {
    if (served && served.host.exitCode === null) {
        served.host.kill('SIGTERM');
        await served.exited;
    }
}

/** Sends one command as a script would; resolves to its answer. */
export async function command(served, name, arg = '') {
    const response = await fetch(`${served.origin}/command`, {
        method: 'POST',
        headers: { 'X-Roomtint-Token': served.token, 'Content-Type': 'application/json' },
        body: JSON.stringify({ name, arg }),
    });
    assert.equal(response.status, 200, `${name}: ${await response.clone().text()}`);
    return response.json();
}

/** A curve of the create request: the rectangle [x0, y0, x1, y1]. */
export const rectangle = ([x0, y0, x1, y1], attributes = '') => `<curve${attributes}>`
    + `<point x="${x0}" y="${y0}" /><point x="${x1}" y="${y0}" />`
    + `<point x="${x1}" y="${y1}" /><point x="${x0}" y="${y1}" /></curve>`;

/**
 * Builds a room through "crea create": `name` from `photo` (800 x 600) with
 * the inclusion and mat curves given as XML; waits for the job's end.
 */
export async function buildRoom(served, name, photo, inclusions, mats) {
    const request = `<create-request name="${name}" image="${photo}" width="800" height="600"`
        + ' thumbWidth="120" thumbHeight="90" rotate="0"><curves><inclusion-curves>'
        + `${inclusions}</inclusion-curves><exclusion-curves></exclusion-curves><mat-curves>`
        + `${mats}</mat-curves></curves></create-request>`;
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
