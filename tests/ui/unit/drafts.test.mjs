import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
    afterClick, afterStep, clickCount, draftKey, draftStore, draftText, emptyDraft, isDirty, readDraft,
} from '../../../ui/drafts.js';

const packet = (n) => `<render-packet room="Den" material="${n}" x="${n}" y="1" angle="0" />`;

// Replays a script of "c<n>" (a click), "u" (undo) and "r" (redo) on a draft.
function play(script, draft = emptyDraft('Den')) {
    for (const move of script.split(' ').filter(Boolean)) {
        draft = move === 'u' ? afterStep(draft, false)
            : move === 'r' ? afterStep(draft, true) : afterClick(draft, packet(Number(move.slice(1))));
    }
    return draft;
}
const steps = (draft) => draft.steps.map((entry) => (entry.packet ? `c${/x="(\d+)"/.exec(entry.packet)[1]}` : entry.step));

test('a draft keeps what lays the picture shown, undos of its own clicks taken away', () => {
    const cases = [
        ['', []],
        ['c1 c2', ['c1', 'c2']],
        ['c1 c2 u', ['c1']],
        ['c1 c2 u r', ['c1', 'c2']],
        ['c1 c2 u c3', ['c1', 'c3']],
        ['c1 c2 u c3 r', ['c1', 'c3', 'next'], 'nothing of the draft to redo: the base history steps'],
        ['u', ['prev'], 'an undo into the saved simulation it was opened on'],
        ['u r', []],
        ['c1 u u', ['prev']],
        ['c1 u u r', [], 'the redo first cancels the undo of the base'],
        ['c1 u u r r', ['c1'], 'then lays the draft\'s click again'],
        ['u u c4', ['prev', 'prev', 'c4']],
    ];
    for (const [script, expected, why] of cases) {
        assert.deepEqual(steps(play(script)), expected, why ?? script);
    }
    assert.equal(isDirty(play('c1 u')), false, 'back where it started');
    assert.equal(isDirty(play('u')), true);
    assert.equal(clickCount(play('c1 c2 u c3')), 2);
});

test('a stored draft reads back as written, and anything else as none', () => {
    const draft = play('c1 u u c2', emptyDraft('Salon & cuisine', { kind: 'simulation', name: 'blue' }));
    const read = readDraft(draftText(draft, 1234), 'Salon & cuisine');
    assert.deepEqual(read, { ...draft, redo: [], saved: 1234 });
    assert.deepEqual(readDraft(draftText(emptyDraft('Den', { kind: 'new' }), 5), 'Den').base, { kind: 'new' });
    const bad = [
        ['not json', 'Den'],
        [draftText(draft), 'Den'],  // another room's
        ['{"room":"Den","base":{"kind":"elsewhere"},"steps":[]}', 'Den'],
        ['{"room":"Den","base":{"kind":"simulation"},"steps":[]}', 'Den'],
        ['{"room":"Den","base":{"kind":"room"},"steps":[{"packet":"<script>"}]}', 'Den'],
        ['{"room":"Den","base":{"kind":"room"},"steps":[{"step":"sideways"}]}', 'Den'],
        ['{"room":"Den","base":{"kind":"room"},"steps":{}}', 'Den'],
        ['null', 'Den'],
    ];
    for (const [text, room] of bad) {
        assert.equal(readDraft(text, room), null, text);
    }
});

test('the store keeps one draft per room and root, removes a clean one and survives a refusing storage', () => {
    const items = new Map();
    const storage = {
        getItem: (key) => items.get(key) ?? null,
        setItem: (key, value) => items.set(key, value),
        removeItem: (key) => items.delete(key),
    };
    let root = '/home/a/run';
    const store = draftStore(storage, () => root);
    store.put(play('c1 c2', emptyDraft('Den')));
    store.put(play('c7', emptyDraft('Attic')));
    assert.deepEqual(steps(store.get('Den')), ['c1', 'c2']);
    assert.deepEqual(steps(store.get('Attic')), ['c7']);
    assert.ok(items.has(draftKey('/home/a/run', 'Den')));
    root = '/elsewhere';
    assert.equal(store.get('Den'), null, 'another root has its own rooms');
    root = '/home/a/run';
    store.put(play('c1 u', emptyDraft('Den')));
    assert.equal(store.get('Den'), null, 'nothing left to keep');
    store.remove('Attic');
    assert.equal(items.size, 0);

    const full = { getItem: () => null, setItem: () => { throw new Error('QuotaExceededError'); }, removeItem() {} };
    assert.equal(draftStore(full, () => root).put(play('c1')), false);
    assert.equal(draftStore(null, () => root).get('Den'), null);
});
