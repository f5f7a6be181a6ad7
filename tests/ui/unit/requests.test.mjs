import assert from 'node:assert/strict';
import { test } from 'node:test';

import './xml-parser.mjs';
import { parseXml } from '../../../ui/replies.js';
import {
    degreesToRadians, isAttributeSafe, renderPacket, saveRequest, tintedReference,
} from '../../../ui/requests.js';

test('a click becomes a render-packet; "clear" and "chromatic" only when asked', () => {
    const cases = [
        [{ room: 'Living room', material: '16711680', x: 0, y: 599, chromatic: true },
            '<render-packet room="Living room" material="16711680" x="0" y="599" angle="0" chromatic="true" />'],
        [{ room: 'K', material: 'BRK001-8421504', x: 412, y: 3, angle: degreesToRadians(90), clear: true },
            '<render-packet room="K" material="BRK001-8421504" x="412" y="3" angle="1.570796" clear="true" />'],
    ];
    for (const [click, packet] of cases) {
        assert.equal(renderPacket(click), packet);
        assert.equal(parseXml(packet).nodeName, 'render-packet');
    }
    assert.throws(() => renderPacket({ room: 'a"b', material: '1', x: 1, y: 1 }), RangeError);
    assert.throws(() => renderPacket({ room: 'a', material: '1', x: 1.5, y: 1 }), RangeError);
    assert.throws(() => renderPacket({ room: 'a', material: '1', x: -1, y: 1 }), RangeError);
});

test('rotation in degrees becomes radians', () => {
    const cases = [[0, 0], [45, 0.785398], [180, 3.141593], [-90, -1.570796], ['30', 0.523599], ['x', 0]];
    for (const [deg, rad] of cases) {
        assert.equal(degreesToRadians(deg), rad, String(deg));
    }
});

test('a save asks for a 120 x 90 thumbnail, of the session or of a fresh simulation', () => {
    assert.equal(saveRequest({ name: 'Blue walls', room: 'K' }),
        '<save name="Blue walls" thumbWidth="120" thumbHeight="90" init="current" />');
    assert.equal(saveRequest({ name: 'Photo only', room: 'Kitchen', fresh: true }),
        '<save name="Photo only" thumbWidth="120" thumbHeight="90" init="true" room="Kitchen" />');
    // "&" travels as a reference, which the engines decode back.
    assert.equal(saveRequest({ name: 'R&D &amp; co', room: 'A&B', fresh: true }),
        '<save name="R&amp;D &amp;amp; co" thumbWidth="120" thumbHeight="90" init="true" room="A&amp;B" />');
});

test('safe attribute values', () => {
    assert.ok(isAttributeSafe('Salon & cuisine'));
    assert.ok(!isAttributeSafe('say "hi"'));
    assert.ok(!isAttributeSafe('<b>'));
    assert.equal(tintedReference('BRK001', 8421504), 'BRK001-8421504');
    assert.equal(tintedReference('BRK001'), 'BRK001');
});
