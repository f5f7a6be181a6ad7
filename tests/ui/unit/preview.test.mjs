import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
    HoverPreview, PreviewChannel, kPreviewChannel, keepPreviewSetting, previewPictureOf,
    previewReplyOf, previewSetting, startedNumberOf,
} from '../../../ui/preview.js';

// A storage that keeps what it is given, or one that refuses everything.
function storage(refuses = false) {
    const kept = new Map();
    return {
        getItem: (key) => { if (refuses) throw new Error('denied'); return kept.get(key) ?? null; },
        setItem: (key, value) => { if (refuses) throw new Error('denied'); kept.set(key, value); },
    };
}

test('the setting is on by default, off on touch screens, and remembered', () => {
    assert.equal(previewSetting(storage(), false), true);
    assert.equal(previewSetting(storage(), true), false);
    assert.equal(previewSetting(storage(true), false), true);
    assert.equal(previewSetting(null, true), false);
    const kept = storage();
    assert.equal(keepPreviewSetting(kept, false), true);
    assert.equal(previewSetting(kept, false), false);
    assert.equal(keepPreviewSetting(kept, true), true);
    assert.equal(previewSetting(kept, true), true);
    assert.equal(keepPreviewSetting(storage(true), true), false);
});

test('the host\'s preview texts are read, and nothing else is taken for them', () => {
    const cases = [
        ['<preview-started number="7" />', 7, null, null],
        ['<preview-reply number="8"><preview name="/w/preview.jpg" /></preview-reply>', null,
            { number: 8, reply: '<preview name="/w/preview.jpg" />' }, '/w/preview.jpg'],
        ['<preview-reply number="9"><only-paint /></preview-reply>', null, { number: 9, reply: '<only-paint />' }, null],
        ['<preview-reply number="10"></preview-reply>', null, { number: 10, reply: '' }, null],
        ['<preview-reply number="x"></preview-reply>', null, null, null],
        ['<preview-started number="-1" />', null, null, null],
        ['<render name="/w/render.jpg" prev="no" next="no" ></render>', null, null, null],
        [null, null, null, null],
    ];
    for (const [text, started, reply, picture] of cases) {
        assert.equal(startedNumberOf(text), started, text);
        assert.deepEqual(previewReplyOf(text), reply, text);
        assert.equal(previewPictureOf(reply?.reply ?? text), picture, text);
    }
    assert.equal(previewPictureOf('<preview name="/w/a &amp; b.jpg" />'), '/w/a & b.jpg');
});

test('a channel hands each reply to its preview, early or late, and drops superseded ones', async () => {
    let number = 0;
    const channel = new PreviewChannel(async () => ({
        sets: [{ var: kPreviewChannel, value: `<preview-started number="${++number}" />` }],
    }));
    const first = channel.request('<a />');
    await Promise.resolve();
    const second = channel.request('<b />');
    // The reply of 2 comes on the event stream before 2's own answer is read.
    channel.take(kPreviewChannel, '<preview-reply number="2"><preview name="/w/b.jpg" /></preview-reply>');
    assert.equal(await second, '<preview name="/w/b.jpg" />');
    assert.equal(await first, null);
    const third = channel.request('<c />');
    channel.take('MFCobjetSimu.msg', '<preview-reply number="3"></preview-reply>');  // another channel
    channel.take(kPreviewChannel, '<preview-reply number="1"><preview name="/w/a.jpg" /></preview-reply>');
    channel.take(kPreviewChannel, '<preview-reply number="3"><not-simulable /></preview-reply>');
    assert.equal(await third, '<not-simulable />');
    // A host that answers at once (a job runs: nothing made).
    const busy = new PreviewChannel(async () => ({
        sets: [{ var: kPreviewChannel, value: '<preview-reply number="4"></preview-reply>' }],
    }));
    assert.equal(await busy.request('<d />'), '');
});

// A clock the test moves by hand, and a host whose previews the test answers.
function rig() {
    let now = 0;
    const timers = new Map();
    let next = 1;
    const asked = [];
    const log = [];
    const preview = new HoverPreview({
        request: (packet) => new Promise((resolve) => asked.push({ packet, resolve })),
        show: (path, isCurrent) => log.push(isCurrent() ? `show ${path}` : `stale ${path}`),
        hide: () => log.push('hide'),
        delay: 8,
        setTimer: (fn, ms) => { timers.set(next, { at: now + ms, fn }); return next++; },
        clearTimer: (id) => timers.delete(id),
    });
    const advance = async (ms) => {
        now += ms;
        for (const [id, timer] of [...timers]) {
            if (timer.at <= now) {
                timers.delete(id);
                timer.fn();
            }
        }
        await new Promise((resolve) => setImmediate(resolve));
    };
    const settle = () => new Promise((resolve) => setImmediate(resolve));
    return { preview, asked, log, advance, settle, timers };
}

const wall = (x, material = 'M') => ({ key: `0 ${material}`, packet: `<p x="${x}" m="${material}" />` });
const floor = (x) => ({ key: '1 M', packet: `<p x="${x}" floor />` });

test('a preview is asked for once the pointer rests, and shown', async () => {
    const { preview, asked, log, advance, settle } = rig();
    preview.point(wall(1));
    await advance(5);
    assert.equal(asked.length, 0);
    preview.point(wall(2));  // moved: the rest starts again
    await advance(7);
    assert.equal(asked.length, 0);
    await advance(1);
    assert.deepEqual(asked.map((a) => a.packet), ['<p x="2" m="M" />']);
    asked[0].resolve('<preview name="/w/p.jpg" />');
    await settle();
    assert.deepEqual(log, ['show /w/p.jpg']);
    assert.equal(preview.showing(), '0 M');
    // Resting on the same pixel asks for nothing more.
    preview.point(wall(2));
    await advance(50);
    assert.equal(asked.length, 1);
});

test('leaving the surface, or another surface, returns to the picture; late replies are never shown', async () => {
    const { preview, asked, log, advance, settle } = rig();
    preview.point(wall(1));
    await advance(8);
    asked[0].resolve('<preview name="/w/1.jpg" />');
    await settle();
    // Moving on the same surface keeps the preview until the next one comes.
    preview.point(wall(3));
    assert.deepEqual(log, ['show /w/1.jpg']);
    await advance(8);
    preview.point(floor(9));  // another surface before wall 3's reply
    assert.deepEqual(log, ['show /w/1.jpg', 'hide']);
    asked[1].resolve('<preview name="/w/3.jpg" />');
    await settle();
    assert.deepEqual(log, ['show /w/1.jpg', 'hide']);
    preview.point(null);  // off the picture before the floor's rest ends
    await advance(20);
    assert.equal(asked.length, 2);
    assert.equal(preview.showing(), null);
});

test('a refused preview shows nothing and says nothing; a click keeps or drops what shows', async () => {
    const { preview, asked, log, advance, settle } = rig();
    preview.point(wall(1));
    await advance(8);
    asked[0].resolve('<preview name="/w/1.jpg" />');
    await settle();
    preview.point(wall(2, 'N'));  // another material: the old preview goes
    await advance(8);
    asked[1].resolve('<only-paint />');
    await settle();
    assert.deepEqual(log, ['show /w/1.jpg', 'hide']);
    assert.equal(preview.showing(), null);
    preview.point(wall(4));
    await advance(8);
    asked[2].resolve('<preview name="/w/4.jpg" />');
    await settle();
    preview.reset({ keep: true });  // a click takes it
    assert.deepEqual(log, ['show /w/1.jpg', 'hide', 'show /w/4.jpg']);
    preview.point(wall(5));
    await advance(8);
    preview.reset();  // an undo: the preview under way is dropped
    asked[3].resolve('<preview name="/w/5.jpg" />');
    await settle();
    assert.deepEqual(log, ['show /w/1.jpg', 'hide', 'show /w/4.jpg']);
});

test('a storm of moves asks for one preview, for where the pointer ends', async () => {
    const { preview, asked, advance, timers } = rig();
    for (let k = 0; k < 2000; ++k) {
        preview.point(k % 2 ? wall(k) : floor(k));
        await advance(1);
    }
    assert.equal(asked.length, 0);
    assert.ok(timers.size <= 1);
    await advance(8);
    assert.deepEqual(asked.map((a) => a.packet), ['<p x="1999" m="M" />']);
});
