// Lengths typed in metres or in feet and inches, and how lengths and areas read.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
    areaIn, formatArea, formatLength, kFoot, kInch, lengthFieldText, measurementSystem, parseLength,
} from '../../../ui/units.js';

const close = (actual, expected, label) => assert.ok(Math.abs(actual - expected) < 1e-9, `${label}: ${actual} != ${expected}`);

test('the locale chooses feet and inches only where people measure in them', () => {
    const cases = [
        ['en-US', 'imperial'], ['en-us', 'imperial'], ['en_LR', 'imperial'], ['my-MM', 'imperial'],
        ['en-Latn-US', 'imperial'], ['en-GB', 'metric'], ['en', 'metric'], ['fr-FR', 'metric'],
        ['de-DE', 'metric'], ['es-419', 'metric'], ['', 'metric'], [undefined, 'metric'],
    ];
    for (const [tag, system] of cases) {
        assert.equal(measurementSystem(tag ?? ''), system, String(tag));
    }
});

test('reads the lengths people type, in either system', () => {
    const cases = [
        ['2.5', 'metric', 2.5], ['2,5', 'metric', 2.5], ['2,5 m', 'metric', 2.5], [' 2.5m ', 'metric', 2.5],
        ['250 cm', 'metric', 2.5], ['2500mm', 'metric', 2.5], ['.75', 'metric', 0.75], ['2 mètres', 'metric', 2],
        ['8 ft 2 in', 'metric', 8 * kFoot + 2 * kInch], ["8' 2\"", 'metric', 8 * kFoot + 2 * kInch],
        ["8'2", 'metric', 8 * kFoot + 2 * kInch], ['8\u2032 2\u2033', 'metric', 8 * kFoot + 2 * kInch],
        ["8' 2''", 'imperial', 8 * kFoot + 2 * kInch], ['8 feet 2.5 inches', 'imperial', 8 * kFoot + 2.5 * kInch],
        ['98 in', 'imperial', 98 * kInch], ['98"', 'metric', 98 * kInch], ['8', 'imperial', 8 * kFoot],
        ['8', 'metric', 8], ['8 ft', 'metric', 8 * kFoot], ['2.5 m', 'imperial', 2.5], ['6 pieds 2 pouces', 'metric', 6 * kFoot + 2 * kInch],
        ['3 Fuß', 'metric', 3 * kFoot], ['100', 'metric', 100],
    ];
    for (const [text, system, metres] of cases) {
        const read = parseLength(text, system);
        assert.ok('metres' in read, `${text}: ${JSON.stringify(read)}`);
        close(read.metres, metres, text);
    }
});

test('refuses what is no length, and lengths no room has', () => {
    const cases = [
        ['', 'empty'], ['   ', 'empty'], [null, 'empty'], ['abc', 'format'], ['2.5 km', 'format'],
        ['1e3', 'format'], ['NaN', 'format'], ['2 m 50', 'format'], ['8 in 2 ft', 'format'], ['1 2 3', 'format'],
        ['8 ft -2 in', 'format'], ['1,250.5', 'format'], ['0', 'range'], ['0 m', 'range'], ['-2', 'range'],
        ['1000', 'range'], ['100.01 m', 'range'], ['400 ft', 'range'], ['0 ft 0 in', 'range'],
    ];
    for (const [text, error] of cases) {
        assert.deepEqual(parseLength(text, 'metric'), { error }, String(text));
    }
});

test('writes lengths and areas in the system of the locale', () => {
    assert.equal(formatLength(2.5, 'metric', 'en'), '2.5\u00a0m');
    assert.equal(formatLength(2.5, 'metric', 'fr'), '2,5\u00a0m');
    assert.equal(formatLength(2.4567, 'metric', 'de'), '2,46\u00a0m');
    assert.equal(formatLength(8 * kFoot + 2 * kInch, 'imperial'), '8 ft 2 in');
    assert.equal(formatLength(8 * kFoot + 11.7 * kInch, 'imperial'), '9 ft');
    assert.equal(formatLength(5 * kInch, 'imperial'), '5 in');
    assert.equal(formatArea(12.345, 'metric', 'en'), '12.3\u00a0m\u00b2');
    assert.equal(formatArea(12.345, 'metric', 'de'), '12,3\u00a0m\u00b2');
    assert.equal(formatArea(10, 'imperial', 'en'), '107.6\u00a0ft\u00b2');
    assert.deepEqual(areaIn(1, 'imperial'), { value: 10.8, unit: 'ft2' });
    // What the dialog offers to edit reads back as the same length.
    for (const [metres, system, lang] of [[2.5, 'metric', 'fr'], [2.437, 'metric', 'en'], [8 * kFoot + 2 * kInch, 'imperial', 'en']]) {
        close(parseLength(lengthFieldText(metres, system, lang), system).metres, metres, `${metres} ${system}`);
    }
});
