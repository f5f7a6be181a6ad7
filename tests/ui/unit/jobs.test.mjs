import assert from 'node:assert/strict';
import { test } from 'node:test';

import './xml-parser.mjs';

// A host whose "simu send" job runs for three polls; every command is logged.
const sent = [];
let pollsLeft = 0;
globalThis.fetch = async (url, options) => {
    const { name, arg } = JSON.parse(options.body);
    sent.push(arg ? `${name} ${arg}` : name);
    let body = { sets: [] };
    if (name === 'simu send') {
        pollsLeft = 3;
        body = { sets: [], poll: 'simu progress' };
    } else if (name === 'simu progress') {
        pollsLeft -= 1;
        const value = pollsLeft > 0 ? `<progress>${(3 - pollsLeft) * 30}.000000</progress>`
            : '<render name="/w/render.jpg" prev="yes" next="no" ></render>';
        body = { sets: [{ var: 'MFCobjetSimu.msg', value }] };
    } else if (name === 'simu list') {
        body = { sets: [{ var: 'MFCobjetSimu.msg', value: '<simuList open="" ></simuList>' }] };
    }
    return new Response(JSON.stringify(body), { status: 200 });
};

const { ask, kPollInterval, pollDelay, runJob } = await import('../../../ui/jobs.js');

test('a job is polled until its reply, and nothing else is sent meanwhile', async () => {
    const progress = [];
    const started = Date.now();
    const job = runJob('simu send', '<render-packet />', (percent) => progress.push(percent));
    const listed = ask('simu list');  // asked while the job runs: waits for its end
    assert.equal(await job, '<render name="/w/render.jpg" prev="yes" next="no" ></render>');
    assert.equal(await listed, '<simuList open="" ></simuList>');
    assert.deepEqual(progress, [0, 30, 60]);
    assert.deepEqual(sent, ['simu send <render-packet />', 'simu progress', 'simu progress', 'simu progress',
        'simu list']);
    assert.ok(Date.now() - started >= pollDelay(0) + pollDelay(1) + pollDelay(2) - 5);
});

test('polls come soon after a job starts, then about every 100 ms', () => {
    assert.deepEqual([0, 1, 2, 3, 4, 5, 6, 50].map(pollDelay), [5, 10, 20, 40, 80, 100, 100, 100]);
    assert.equal(kPollInterval, 100);
});

test('a failed command does not block the next one', async () => {
    const real = globalThis.fetch;
    globalThis.fetch = async () => new Response('{"error": "the host is stopping"}', { status: 503 });
    await assert.rejects(ask('simu list'), /the host is stopping/);
    globalThis.fetch = real;
    assert.equal(await ask('simu list'), '<simuList open="" ></simuList>');
});

test('a job whose end the host pushes is answered without waiting for a poll', async () => {
    const real = globalThis.fetch;
    const { takeJobEnd } = await import('../../../ui/jobs.js');
    const seen = [];
    const end = { job: 41, sets: [{ var: 'MFCobjetSimu.msg', value: '<render name="/w/pushed.jpg" prev="yes" next="no" ></render>' }] };
    globalThis.fetch = async (url, options) => {
        const { name } = JSON.parse(options.body);
        seen.push(name);
        if (name === 'simu send') {
            // The end comes on the event stream before the command's own answer.
            takeJobEnd(end);
            return new Response(JSON.stringify({ sets: [], poll: 'simu progress', job: 41 }), { status: 200 });
        }
        return new Response(JSON.stringify({ sets: [{ var: 'MFCobjetSimu.msg', value: '<progress>10.000000</progress>' }] }),
            { status: 200 });
    };
    try {
        assert.equal(await runJob('simu send', '<render-packet />'), end.sets[0].value);
        assert.deepEqual(seen, ['simu send']);
        // Pushes heard: a later job's end is awaited; polls would come only every 100 ms.
        seen.length = 0;
        globalThis.fetch = async (url, options) => {
            seen.push(JSON.parse(options.body).name);
            return new Response(JSON.stringify({ sets: [], poll: 'simu progress', job: 42 }), { status: 200 });
        };
        const job = runJob('simu send', '<render-packet />');
        setTimeout(() => takeJobEnd({ ...end, job: 42 }), 30);
        assert.equal(await job, end.sets[0].value);
        assert.deepEqual(seen, ['simu send']);
    } finally {
        globalThis.fetch = real;
    }
});
