// Every text of the editor exists in English, French and German.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { editorStrings, editorTables } from '../../../ui/editor-strings.js';

function shape(value) {
    if (typeof value === 'function') {
        return `function/${value.length}`;
    }
    if (Array.isArray(value)) {
        return `array/${value.length}`;
    }
    if (value && typeof value === 'object') {
        return Object.fromEntries(Object.keys(value).sort().map((key) => [key, shape(value[key])]));
    }
    return typeof value;
}

test('the three languages have the same texts', () => {
    const english = shape(editorTables.en);
    for (const lang of ['fr', 'de']) {
        assert.deepEqual(shape(editorTables[lang]), english, lang);
    }
});

test('no text is empty and translated texts differ from English where they should', () => {
    const flat = (table) => Object.entries(table).flatMap(([key, value]) => {
        if (typeof value === 'function') {
            return [[key, value('X')]];
        }
        if (Array.isArray(value)) {
            return value.map((text, i) => [`${key}.${i}`, text]);
        }
        if (typeof value === 'object') {
            return Object.entries(value).map(([k, text]) => [`${key}.${k}`, text]);
        }
        return [[key, value]];
    });
    for (const lang of ['en', 'fr', 'de']) {
        for (const [key, text] of flat(editorTables[lang])) {
            assert.ok(typeof text === 'string' && text.trim() !== '', `${lang}.${key}`);
        }
    }
    assert.notEqual(editorStrings('fr').createRoom, editorStrings('en').createRoom);
    assert.notEqual(editorStrings('de').saveProject, editorStrings('en').saveProject);
    assert.equal(editorStrings('xx').createRoom, 'Create room');
});
