import assert from 'node:assert/strict';
import { test } from 'node:test';

import { tokenOf } from '../../../ui/player.js';
import { format, languages, strings } from '../../../ui/strings.js';

test('every text exists in English, French and German', () => {
    const keys = Object.keys(strings('en')).sort();
    for (const lang of languages) {
        assert.deepEqual(Object.keys(strings(lang)).sort(), keys, lang);
        for (const key of keys) {
            assert.ok(strings(lang)[key].trim() !== '', `${lang}.${key}`);
            const placeholders = (lang2) => (strings(lang2)[key].match(/\{\d\}/g) ?? []).sort();
            assert.deepEqual(placeholders(lang), placeholders('en'), `${lang}.${key} placeholders`);
        }
    }
    assert.deepEqual(languages, ['en', 'fr', 'de']);
    assert.equal(format('Delete {0}', 'Attic & <b>'), 'Delete Attic & <b>');
    assert.equal(format('{1} of {0}', 'a'), '{1} of a');
});

test('the token comes from the query, else from a /s/TOKEN/ path', () => {
    const cases = [
        [{ search: '?token=abc', pathname: '/' }, 'abc'],
        [{ search: '', pathname: '/s/5f0c/' }, '5f0c'],
        [{ search: '', pathname: '/s/5f0c/main.html' }, '5f0c'],
        [{ search: '?token=q', pathname: '/s/p/' }, 'q'],
        [{ search: '', pathname: '/s//' }, null],
        [{ search: '', pathname: '/s/5f0c' }, null],
        [{ search: '', pathname: '/' }, null],
        [{ search: '', pathname: '/x/s/abc/' }, null],
        [undefined, null],
    ];
    for (const [address, token] of cases) {
        assert.equal(tokenOf(address), token, JSON.stringify(address));
    }
});
