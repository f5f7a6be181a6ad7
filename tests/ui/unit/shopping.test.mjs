// The shopping list: the request, the reply read, the rows shown and the CSV file.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import './xml-parser.mjs';
import { measureStrings, measureTables } from '../../../ui/measure-strings.js';
import {
    csvField, quantitiesOf, quantitiesRequest, shoppingCsv, shoppingRows,
} from '../../../ui/shopping.js';

const escapeXml = (text) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
const replyOf = (data) => `<quantities>${escapeXml(JSON.stringify(data))}</quantities>`;

// A wall in paint cut by the photo's edge, a floor in planks, a ceiling with nothing on it.
const kRoom = {
    room: 'Salon <A & B>', scale: 'metres', real_size_available: true, real_size: false,
    surfaces: [
        { index: 0, kind: 'wall', face_area_m2: 10.5, area_m2: 8.25, cut_by_photo_edge: true,
            material: '10506826', name: 'Red, "deep"', width_m: 3.3, height_m: 2.5,
            quantity: { amount: 2.5, unit: 'l' }, detail: { coats: 2, cans: [{ litres: 2.5, count: 1 }] } },
        { index: 1, kind: 'floor', face_area_m2: 12, area_m2: 12, cut_by_photo_edge: false,
            material: 'WOOD01', name: null, width_m: null, height_m: null,
            quantity: { amount: 140, unit: 'piece' }, detail: { waste: 0.1 } },
        { index: 2, kind: 'ceiling', face_area_m2: 12, area_m2: 12, cut_by_photo_edge: false,
            material: null, name: null, width_m: null, height_m: null, quantity: null, detail: null },
    ],
};

test('asks for the figures as they are, or with the widths and height typed', () => {
    assert.equal(quantitiesRequest(), '');
    assert.equal(quantitiesRequest({}, null), '');
    assert.equal(quantitiesRequest({ 0: 4.2 }), '<quantities><surface index="0" width="4.2" /></quantities>');
    assert.equal(quantitiesRequest({ 3: 1 / 3, 1: 5 }, 2.4),
        '<quantities height="2.4"><surface index="1" width="5" /><surface index="3" width="0.333" /></quantities>');
    // What cannot be a width is not sent.
    assert.equal(quantitiesRequest({ 0: NaN, 1: -2, 2: 0, x: 3 }), '');
    // The room shown, whatever the session holds; a name that cannot travel is left out.
    assert.equal(quantitiesRequest({}, null, 'Salon & co'), '<quantities room="Salon &amp; co" />');
    assert.equal(quantitiesRequest({ 2: 3 }, 2.5, 'R'),
        '<quantities room="R" height="2.5"><surface index="2" width="3" /></quantities>');
    assert.equal(quantitiesRequest({}, null, 'a"b'), '');
});

test('reads a reply, escaped as XML, and refuses what is none', () => {
    const read = quantitiesOf(replyOf(kRoom));
    assert.equal(read.room, 'Salon <A & B>');
    assert.equal(read.scale, 'metres');
    assert.equal(read.realSizeAvailable, true);
    assert.equal(read.realSize, false);
    assert.deepEqual(read.surfaces.map((s) => [s.index, s.kind, s.area, s.cut, s.material, s.name]), [
        [0, 'wall', 8.25, true, '10506826', 'Red, "deep"'],
        [1, 'floor', 12, false, 'WOOD01', null],
        [2, 'ceiling', 12, false, null, null],
    ]);
    // A room without a size has no figures, and offers no real size.
    const unknown = quantitiesOf(replyOf({ room: 'R', scale: 'unknown', real_size_available: true, real_size: true,
        surfaces: [{ index: 0, kind: 'wall', face_area_m2: null, area_m2: null, cut_by_photo_edge: false,
            material: null, quantity: null }] }));
    assert.equal(unknown.scale, 'unknown');
    assert.equal(unknown.realSizeAvailable, false);
    assert.equal(unknown.surfaces[0].area, null);
    // Odd figures are dropped, not shown.
    const odd = quantitiesOf(replyOf({ scale: 'metres', surfaces: [{ index: 0, kind: 'roof', area_m2: 'big',
        quantity: { amount: 3, unit: 'gallon' } }, { kind: 'wall' }, null] }));
    assert.deepEqual(odd.surfaces.map((s) => [s.kind, s.area, s.quantity]), [['other', null, null]]);
    for (const reply of [null, '', 'unknown command', '<length value="false" reason="room" />',
        '<quantities>not json</quantities>', '<quantities>{"room": "R"}</quantities>', '<quantities>[1]</quantities>']) {
        assert.equal(quantitiesOf(reply), null, String(reply));
    }
});

test('shows each surface with its area, material and quantity in the words and units of the page', () => {
    const quantities = quantitiesOf(replyOf(kRoom));
    const rows = shoppingRows(quantities, measureStrings('en'), 'metric', 'en');
    assert.deepEqual(rows.map((r) => [r.surface, r.kind, r.area, r.material, r.quantity, r.cut, r.detail]), [
        ['Surface 1', 'wall', '8.3\u00a0m\u00b2', 'Red, "deep"', '2.5 l', true, '2 coats, 1 \u00d7 2.5 l'],
        ['Surface 2', 'floor', '12\u00a0m\u00b2', 'WOOD01', '140 pieces', false, '10 % waste'],
        ['Surface 3', 'ceiling', '12\u00a0m\u00b2', 'none', '', false, ''],
    ]);
    const german = shoppingRows(quantities, measureStrings('de'), 'metric', 'de');
    assert.deepEqual(german.map((r) => [r.kind, r.area, r.quantity]),
        [['Wand', '8,3\u00a0m\u00b2', '2,5 l'], ['Boden', '12\u00a0m\u00b2', '140 St\u00fcck'], ['Decke', '12\u00a0m\u00b2', '']]);
    // Flooring in square feet where the locale counts in feet.
    const flooring = quantitiesOf(replyOf({ scale: 'metres', surfaces: [{ index: 0, kind: 'floor', area_m2: 10,
        material: 'F', quantity: { amount: 11, unit: 'm2' } }] }));
    const [imperial] = shoppingRows(flooring, measureStrings('en'), 'imperial', 'en');
    assert.deepEqual([imperial.area, imperial.quantity, imperial.amount, imperial.unit],
        ['107.6\u00a0ft\u00b2', '118.4\u00a0ft\u00b2', 118.4, 'ft2']);
    // One roll, several rolls.
    const rolls = quantitiesOf(replyOf({ scale: 'metres', surfaces: [1, 3].map((amount, index) => ({ index,
        kind: 'wall', area_m2: 5, material: 'W', quantity: { amount, unit: 'roll' }, detail: { drops: 4, per_roll: 3 } })) }));
    assert.deepEqual(shoppingRows(rolls, measureStrings('en')).map((r) => [r.quantity, r.detail]),
        [['1 roll', '4 drops, 3 a roll'], ['3 rolls', '4 drops, 3 a roll']]);
    assert.deepEqual(shoppingRows(null, measureStrings('en')), []);
});

test('the CSV quotes what needs it and keeps a spreadsheet from running a name', () => {
    const cases = [
        ['plain', 'plain'], ['a, b', '"a, b"'], ['say "hi"', '"say ""hi"""'], ['two\nlines', '"two\nlines"'],
        [' padded', '" padded"'], ['=HYPERLINK("x")', '"\'=HYPERLINK(""x"")"'], ['+1', "'+1"], ['@x', "'@x"],
        [-2.5, '-2.5'], [0, '0'], [null, ''], [undefined, ''], ['', ''],
    ];
    for (const [value, field] of cases) {
        assert.equal(csvField(value), field, String(value));
    }
    const rows = shoppingRows(quantitiesOf(replyOf(kRoom)), measureStrings('en'), 'metric', 'en');
    assert.equal(shoppingCsv(rows, measureStrings('en'), 'metric'), [
        'Surface,Kind,Area (m\u00b2),Material,Quantity,Unit,Note',
        'Surface 1,wall,8.3,"Red, ""deep""",2.5,l,"Cut by the photo\u2019s edge; 2 coats, 1 \u00d7 2.5 l"',
        'Surface 2,floor,12,WOOD01,140,pieces,10 % waste',
        'Surface 3,ceiling,12,none,,,',
        '',
    ].join('\r\n'));
    assert.ok(shoppingCsv([], measureStrings('fr'), 'imperial').startsWith('Surface,Type,Aire (ft\u00b2),'));
});

test('the three languages have the same texts', () => {
    const shape = (value) => (typeof value === 'function' ? `function/${value.length}`
        : value && typeof value === 'object'
            ? Object.fromEntries(Object.keys(value).sort().map((key) => [key, shape(value[key])])) : typeof value);
    for (const lang of ['fr', 'de']) {
        assert.deepEqual(shape(measureTables[lang]), shape(measureTables.en), lang);
    }
    assert.equal(measureStrings('xx').shoppingList, 'Shopping list');
    assert.notEqual(measureStrings('fr').shoppingList, measureStrings('en').shoppingList);
});
