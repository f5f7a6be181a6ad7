// The "Set a length" tool's documents: the create request's child, the
// request for a built room, the reply, and which work a line belongs to.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import './xml-parser.mjs';
import {
    builtRoomOf, emptyLength, lengthFits, roomBuilt, setLengthReplyOf, setLengthRequest, withLength,
} from '../../../ui/editor-tool-length.js';

const kLine = { a: { x: 100.25, y: 40 }, b: { x: 100.25, y: 1 / 3 + 500 } };

function workWithLine() {
    const work = { picture: { path: '/p/a.jpg', width: 800, height: 600 }, rotate: 90 };
    const length = { ...emptyLength(), line: kLine, metres: 2.5, picture: work.picture, rotate: 90 };
    return { work, length };
}

test('the line goes with the create request of the work it was drawn on, and only that one', () => {
    const request = '<create-request name="R" image="/p/a.jpg"><curves></curves></create-request>';
    const { work, length } = workWithLine();
    assert.equal(withLength(request, length, work), '<create-request name="R" image="/p/a.jpg"><curves></curves>'
        + '<length x1="100.25" y1="40" x2="100.25" y2="500.333" metres="2.5" /></create-request>');
    const cases = [
        ['no line', emptyLength(), work],
        ['the photo turned since', length, { ...work, rotate: 0 }],
        ['another photo', length, { ...work, picture: { ...work.picture } }],
    ];
    for (const [label, kept, current] of cases) {
        assert.equal(lengthFits(kept, current), false, label);
        assert.equal(withLength(request, kept, current), request, label);
    }
});

test('a length set after the build goes to the room built from the same work', () => {
    const { work, length } = workWithLine();
    assert.equal(builtRoomOf(length, work), null);
    roomBuilt(length, 'Salon & co', work);
    assert.equal(builtRoomOf(length, work), 'Salon & co');
    assert.equal(builtRoomOf(length, { ...work, rotate: 180 }), null);
    assert.equal(setLengthRequest('Salon & co', kLine, 2.5),
        '<length room="Salon &amp; co" x1="100.25" y1="40" x2="100.25" y2="500.333" metres="2.5" />');
    for (const unsafe of ['', 'a"b', '<b>', null]) {
        assert.equal(setLengthRequest(unsafe, kLine, 2.5), null, String(unsafe));
    }
});

test('reads the reply of "crea setLength"', () => {
    const cases = [
        ['<length value="true" scale="metres" />', { ok: true }],
        ['<length value="false" reason="geometry" />', { ok: false, reason: 'geometry' }],
        ['<length value="false" reason="length" />', { ok: false, reason: 'length' }],
        ['<length value="false" reason="room" />', { ok: false, reason: 'room' }],
        ['<length value="false" reason="odd" />', { ok: false, reason: 'failed' }],
        ['unknown command', { ok: false, reason: 'failed' }],
        [null, { ok: false, reason: 'failed' }],
    ];
    for (const [reply, answer] of cases) {
        assert.deepEqual(setLengthReplyOf(reply), answer, String(reply));
    }
});
