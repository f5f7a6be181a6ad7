import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';

import './xml-parser.mjs';
import {
    allMaterials, filterCatalogue, hexOfPaint, paintColour, paintOfHex, readCatalogue, readCategories,
    swatchCandidates, textureFolder,
} from '../../../ui/catalogue.js';

const kCatalogue = `<?xml version="1.0" ?>
<textures>
  <family flag="floors" label="Floors" label-fr="Sols" label-de="Böden" pos="20">
    <family flag="wood" label="Wood" label-fr="Bois" pos="2">
      <material flag="OAK00123" label="Light oak" label-de="Helle Eiche" pos="1" colour="ignored" />
    </family>
    <family flag="stone" label="Stone" pos="1">
      <material flag="SLATE1" label="Slate" />
      <family flag="deeper" label="Too deep"><material flag="X" label="Hidden" /></family>
    </family>
    <note>ignored</note>
  </family>
  <family flag="reds" label="Reds" label-fr="Rouges" label-de="Rottöne" pos="10">
    <material flag="BRK001" label="Red brick" pos="2" thumb="BRK001/BRK001_small.png" />
    <material flag="10506826" label="Muted red" pos="1" />
    <material label="No reference" pos="0" />
    <material flag="16711680" label="Pure red" pos="1" label-fr="Rouge vif" />
  </family>
</textures>`;

test('families and materials in "pos" order, labels in the page language', () => {
    const catalogue = readCatalogue(kCatalogue, 'fr');
    assert.deepEqual(catalogue.families.map((f) => f.label), ['Rouges', 'Sols']);
    const [reds, floors] = catalogue.families;
    assert.deepEqual(reds.materials.map((m) => m.label), ['Muted red', 'Rouge vif', 'Red brick']);
    assert.deepEqual(floors.families.map((f) => f.label), ['Stone', 'Bois']);
    assert.deepEqual(floors.families[0].families, [], 'families nest one level only');
    assert.deepEqual(floors.families[0].materials.map((m) => m.reference), ['SLATE1']);
    assert.equal(readCatalogue(kCatalogue, 'de').families[1].families[1].materials[0].label, 'Helle Eiche');
    assert.deepEqual(allMaterials(catalogue).map((m) => m.reference),
        ['10506826', '16711680', 'BRK001', 'SLATE1', 'OAK00123']);
    const [muted, , brick] = reds.materials;
    assert.deepEqual(muted, { reference: '10506826', label: 'Muted red', pos: 1, thumb: null, paint: true,
        colour: [160, 82, 74] });
    assert.equal(brick.paint, false);
    assert.equal(readCatalogue('<textures></textures>').families.length, 0);
    assert.equal(readCatalogue(''), null);
    assert.equal(readCatalogue('<textures><family>'), null);
});

test('a material shows its thumb, else the texture picture the engine would load', () => {
    const cases = [
        [{ reference: 'BRK001', thumb: 'BRK001/small.png', paint: false }, ['BRK001/small.png']],
        [{ reference: 'OAK00123-8421504', thumb: null, paint: false }, ['OAK023/OAK00123.png', 'OAK023/OAK00123.jpg']],
        [{ reference: 'ABC', thumb: null, paint: false }, ['ABC/ABC.png', 'ABC/ABC.jpg']],
        [{ reference: '255', thumb: null, paint: true }, []],
    ];
    for (const [material, expected] of cases) {
        assert.deepEqual(swatchCandidates(material), expected, material.reference);
    }
    assert.equal(textureFolder('ABCDEFGH'), 'ABCDGH');
    assert.equal(textureFolder('ABCD'), 'ABCDCD');
});

test('paint references and colours convert both ways', () => {
    const cases = [['0', [0, 0, 0], '#000000'], ['16777215', [255, 255, 255], '#ffffff'],
        ['65280', [0, 255, 0], '#00ff00'], ['10506826', [160, 82, 74], '#a0524a']];
    for (const [reference, rgb, hex] of cases) {
        assert.deepEqual(paintColour(reference), rgb);
        assert.equal(hexOfPaint(reference), hex);
        assert.equal(paintOfHex(hex), reference);
    }
});

test('the search keeps the materials whose label holds every word, accents and case ignored', () => {
    const catalogue = readCatalogue(kCatalogue, 'de');
    const labels = (query) => allMaterials(filterCatalogue(catalogue, query)).map((m) => m.label);
    assert.deepEqual(labels('RED'), ['Muted red', 'Pure red', 'Red brick']);
    assert.deepEqual(labels('eiche hell'), ['Helle Eiche']);
    assert.deepEqual(labels('  '), allMaterials(catalogue).map((m) => m.label));
    assert.deepEqual(labels('slate'), ['Slate']);
    assert.deepEqual(filterCatalogue(catalogue, 'slate').families.map((f) => f.label), ['Böden']);
    assert.deepEqual(labels('velvet'), []);
});

test('the categories file gives each category its label in the page language', () => {
    const text = readFileSync(new URL('../../../ui/categories.json', import.meta.url), 'utf8');
    assert.deepEqual(readCategories(text, 'en').map((c) => [c.flag, c.label]), [
        ['living', 'Living rooms'], ['kitchen', 'Kitchens'], ['bedroom', 'Bedrooms'], ['custom', 'My rooms']]);
    assert.deepEqual(readCategories(text, 'fr').map((c) => c.label), ['Salons', 'Cuisines', 'Chambres', 'Mes pièces']);
    assert.deepEqual(readCategories(text, 'de').map((c) => c.label),
        ['Wohnzimmer', 'Küchen', 'Schlafzimmer', 'Meine Räume']);
    assert.deepEqual(readCategories('{"categories": [{"label": "no flag"}, {"flag": "x"}]}', 'fr'),
        [{ flag: 'x', label: 'x' }]);
    assert.equal(readCategories('{"rooms": []}'), null);
    assert.equal(readCategories('not json'), null);
});

test('every material and room of the samples is named in French and German, and every swatch exists', () => {
    const samples = new URL('../../../samples/', import.meta.url);
    const texts = ['textures/textures.xml', 'textures/pack_stone_and_decor.xml']
        .map((name) => readFileSync(new URL(name, samples), 'utf8'));
    const materials = (lang) => texts.flatMap((text) => allMaterials(readCatalogue(text, lang)));
    const english = materials('en');
    assert.equal(english.length, 96);
    for (const lang of ['fr', 'de']) {
        const translated = materials(lang);
        const same = translated.filter((material, i) => material.label === english[i].label);
        // A few names are the same word in both languages ("Sisal", "Graphite").
        assert.ok(same.length < 10, `${lang}: ${same.map((material) => material.label).join(', ')}`);
        for (const text of texts) {
            for (const element of text.match(/<material [^>]*>/g)) {
                assert.match(element, new RegExp(` label-${lang}="[^"]+"`), element);
            }
        }
    }
    for (const material of english.filter((entry) => !entry.paint)) {
        const [swatch] = swatchCandidates(material);
        assert.ok(material.thumb, `${material.reference} names its picture`);
        assert.doesNotThrow(() => readFileSync(new URL(`textures/${swatch}`, samples)), swatch);
    }
    for (const room of ['Bedroom', 'Kitchen', 'Living room']) {
        const data = readFileSync(new URL(`rooms/${room}/data.xml`, samples), 'utf8');
        assert.match(data, / label-fr="[^"]+" label-de="[^"]+"/, room);
    }
});
