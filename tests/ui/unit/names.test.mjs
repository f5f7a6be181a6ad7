import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { describe, test } from 'node:test';

import { isPlainName, nameMessage, nameMessages, nameProblem } from '../../../ui/names.js';

// The same table checks the engines' rule (tests/common/NameRuleTest.cpp).
const cases = JSON.parse(readFileSync(new URL('../../support/name-rule-cases.json', import.meta.url)));

describe('one name rule for rooms, simulations and projects', () => {
    for (const [name, problem] of cases) {
        test(`${JSON.stringify(name).slice(0, 40)} -> ${problem}`, () => {
            for (const kind of ['room', 'simulation', 'project']) {
                assert.equal(nameProblem(name, kind), problem, kind);
            }
            assert.equal(isPlainName(name), problem === null);
        });
    }

    test('a lone surrogate is no character of a name', () => {
        assert.equal(nameProblem('a\ud800b'), 'name-character');
    });

    test('every broken part has its own sentence in every language', () => {
        const problems = [...new Set(cases.map(([, problem]) => problem).filter(Boolean))];
        assert.deepEqual(problems.sort(), Object.keys(nameMessages.en).sort());
        for (const lang of ['en', 'fr', 'de']) {
            const sentences = problems.map((problem) => nameMessage(problem, lang));
            assert.ok(sentences.every((s) => typeof s === 'string' && s.length > 0), lang);
            assert.equal(new Set(sentences).size, problems.length, lang);
        }
        // The length has its own message, which never blames the characters.
        assert.match(nameMessage('name-too-long', 'en'), /64/);
        assert.doesNotMatch(nameMessage('name-too-long', 'en'), /character[s]? (that|cannot)|hold/);
        assert.equal(nameMessage('name-empty', 'xx'), nameMessages.en['name-empty']);
    });
});
