import assert from 'node:assert/strict';
import { test } from 'node:test';

import './xml-parser.mjs';
import {
    deletedOf, failureOf, pictureReplyOf, progressOf, refusalOf, roomDeletedOf, roomListOf, savedOf,
    simulationFileOf, simulationListOf, valueOf,
} from '../../../ui/replies.js';

test('a render or load reply gives its picture, history flags and clicks, newest first', () => {
    const cases = [
        ['<render name="/w/render.jpg" prev="yes" next="no" ><click x="412" y="300" material="BRK001-8421504" />'
            + '<click x="10" y="599" material="16711680" /></render>',
        { kind: 'render', picture: '/w/render.jpg', prev: true, next: false, room: null, name: null, natural: null,
            clicks: [{ x: 412, y: 300, material: 'BRK001-8421504' }, { x: 10, y: 599, material: '16711680' }] }],
        ['<render name="/w/render.jpg" prev="no" next="yes" ></render>',
            { kind: 'render', picture: '/w/render.jpg', prev: false, next: true, room: null, name: null, natural: null,
                clicks: [] }],
        ['<load room="Salon & cuisine" name="blue" render="/w/render.jpg" prev="yes" next="no" >'
            + '<click x="1" y="2" material="255" /></load>',
        { kind: 'load', picture: '/w/render.jpg', prev: true, next: false, room: 'Salon & cuisine', name: 'blue',
            natural: false, clicks: [{ x: 1, y: 2, material: '255' }] }],
        ['<load room="" name="gone" render="/w/render.jpg" prev="no" next="no" ></load>',
            { kind: 'load', picture: '/w/render.jpg', prev: false, next: false, room: '', name: 'gone', natural: false,
                clicks: [] }],
        ['<load room="Den" name="lit" render="/w/render.jpg" prev="no" next="no" shading="natural" ></load>',
            { kind: 'load', picture: '/w/render.jpg', prev: false, next: false, room: 'Den', name: 'lit', natural: true,
                clicks: [] }],
    ];
    for (const [reply, expected] of cases) {
        assert.deepEqual(pictureReplyOf(reply), expected, reply);
    }
    for (const other of ['<progress>12.5</progress>', '<only-paint />', 'refresh menu', '',
        '<render-packet room="r" material="1" x="1" y="1" />', '<render name="x"']) {
        assert.equal(pictureReplyOf(other), null, other);
    }
});

test('progress, refusals and the fixed answers are told apart', () => {
    assert.equal(progressOf('<progress>37.500000</progress>'), 37.5);
    assert.equal(progressOf('<progress>0.000000</progress>'), 0);
    assert.equal(progressOf('<render name="a" prev="no" next="no" ></render>'), null);
    assert.equal(progressOf('<ACK/>'), null, 'a build that has ended');
    const refusals = [
        ['<unknown-ref />', 'unknown-ref'], ['<only-paint />', 'only-paint'],
        ['<not-simulable />', 'not-simulable'], ['<render name="a" />', null],
        ['<render-packet room="r" material="BRK001" x="1" y="2" />', null], ['<ACK/>', null],
    ];
    for (const [reply, refusal] of refusals) {
        assert.equal(refusalOf(reply), refusal, reply);
    }
    assert.equal(savedOf('<save value=true/>'), true);
    assert.equal(savedOf('<save value=false/>'), false);
    assert.equal(savedOf('<ACK/>'), null);
    assert.equal(deletedOf('<delete value=true/>'), true);
    assert.equal(deletedOf('<ACK/>'), false);
    assert.equal(roomDeletedOf('<room-deleted success="true"/>'), true);
    assert.equal(roomDeletedOf('<room-deleted success="false"/>'), false);
    assert.equal(roomDeletedOf('<delete value=true/>'), null);
});

test('a failure reply gives its kind and reason, and no success reads as a failure', () => {
    const cases = [
        ['<save value=false reason="disk-full"/>', { kind: 'save', reason: 'disk-full' }],
        ['<save value=false reason="busy" />', { kind: 'save', reason: 'busy' }],
        ['<save value=false/>', { kind: 'save', reason: 'failed' }],
        ['<save value=false reason="gremlins"/>', { kind: 'save', reason: 'failed' }],
        ['<delete value=false reason="read-only"/>', { kind: 'delete', reason: 'read-only' }],
        ['<create-failed reason="photo" />', { kind: 'create-failed', reason: 'photo' }],
        ['<create-failed reason="cancelled"/>', { kind: 'create-failed', reason: 'cancelled' }],
        ['<save-failed reason="name" />', { kind: 'save-failed', reason: 'name' }],
        ['<room-deleted success="false"/>', { kind: 'room-deleted', reason: 'failed' }],
    ];
    for (const [reply, expected] of cases) {
        assert.deepEqual(failureOf(reply), expected, reply);
    }
    for (const success of ['<save value=true/>', '<delete value=true/>', '<ACK/>', '<room-deleted success="true"/>',
        '<progress>3</progress>', '', null, '<save value=false reason="a"/><x/>']) {
        assert.equal(failureOf(success), null, String(success));
    }
    assert.equal(savedOf('<save value=false reason="disk-full"/>'), false, 'a save that failed is never saved');
    assert.equal(savedOf('<save-failed reason="disk-full" />'), null);
    assert.equal(roomDeletedOf('<delete value=false reason="read-only"/>'), false);
});

test('room and simulation lists keep the listing order and every name as written', () => {
    assert.deepEqual(roomListOf('<roomList custom="true"><room name="Mine" /><room name="Attic &amp; <b>" /></roomList>'),
        null, 'a name with "<" cannot be listed by the engine');
    assert.deepEqual(
        roomListOf('<roomList custom="false"><room name="Living room" /><room name="B&amp;B" /></roomList>'),
        { custom: false, rooms: ['Living room', 'B&B'] });
    assert.deepEqual(roomListOf('<roomList custom="true"></roomList>'), { custom: true, rooms: [] });
    assert.deepEqual(simulationListOf('<simuList open="" ><simu name="b" /><simu name="a" /></simuList>'), ['b', 'a']);
    assert.deepEqual(simulationListOf('<simuList open="x" ></simuList>'), []);
    assert.equal(simulationListOf('<roomList custom="true"></roomList>'), null);
});

test('names escaped as XML and names written as they were both read right', () => {
    const cases = [
        ['escaped "&"', '<room name="B&amp;B" />', 'B&B'],
        ['bare "&" of an older reply', '<room name="B&B" />', 'B&B'],
        ['bare "&" before a word that is no entity', '<room name="Salon &ampersand" />', 'Salon &ampersand'],
        ['bare "&" at the end', '<room name="Tom &" />', 'Tom &'],
        ['escaped quote, "<" and ">"', '<room name="x&quot; evil=&quot;1&gt;&lt;inj" />', 'x" evil="1><inj'],
        ['apostrophe', '<room name="Ann&apos;s room" />', "Ann's room"],
        ['decimal and hexadecimal references', '<room name="Caf&#233; &#xE9;t&#xe9;" />', 'Café été'],
        ['"&#" without digits', '<room name="No &#; &#x; here" />', 'No &#; &#x; here'],
    ];
    for (const [label, entry, name] of cases) {
        assert.deepEqual(roomListOf(`<roomList custom="true">${entry}</roomList>`),
            { custom: true, rooms: [name] }, label);
    }
    assert.deepEqual(simulationListOf('<simuList open="" ><simu name="Tom &amp; Ann" /><simu name="R&D" /></simuList>'),
        ['Tom & Ann', 'R&D']);
    assert.deepEqual(pictureReplyOf('<load room="A &amp; B" name="x&quot;y" render="/w/render.jpg" prev="no" next="no" ></load>'),
        { kind: 'load', picture: '/w/render.jpg', prev: false, next: false, room: 'A & B', name: 'x"y', natural: false,
            clicks: [] });
});

test('a saved simulation file names its room and its applied clicks', () => {
    const file = '<?xml version="1.0" ?>\r\n<simu room="Kitchen" history="5" >\r\n'
        + '\t<click x="1" y="2" surface="0" material="255" repeat-u="yes" click-u="0.000000" '
        + 'repeat-v="yes" click-v="0.000000" angle="0.000000" />\r\n</simu>';
    assert.deepEqual(simulationFileOf(file), { room: 'Kitchen', position: 1, clicks: 1 });
    assert.deepEqual(simulationFileOf('<simu room="R" history="0" ></simu>'), { room: 'R', position: 0, clicks: 0 });
    assert.equal(simulationFileOf('not xml'), null);
});

test('the last value a command set on a channel', () => {
    const sets = [{ var: 'MFCobjetSimu.msg', value: 'a' }, { var: 'tmpDir', value: '/t' },
        { var: 'MFCobjetSimu.msg', value: 'b' }];
    assert.equal(valueOf(sets), 'b');
    assert.equal(valueOf(sets, 'tmpDir'), '/t');
    assert.equal(valueOf([], 'tmpDir'), null);
});
