// The recognition part: the language choice and the merge of two readings, over plain data.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const {load, plain} = require('../../support/scripts.js');

const script = load('picture');

function box(t, x, y, w = 0.2, h = 0.1) {
    return {t, x, y, w, h, dx: w, dy: 0};
}

test('overlap is the shared area over the covered area', () => {
    assert.strictEqual(script.overlap(box('a', 0, 0, 1, 1), box('b', 0, 0, 1, 1)), 1);
    assert.strictEqual(script.overlap(box('a', 0, 0, 1, 1), box('b', 2, 2, 1, 1)), 0);
    assert.strictEqual(script.overlap(box('a', 0, 0, 0, 0), box('b', 0, 0, 0, 0)), 0);
    assert.ok(Math.abs(script.overlap(box('a', 0, 0, 2, 1), box('b', 1, 0, 2, 1)) - 1 / 3) < 1e-9);
});

test('the merge keeps wide lines, takes the best Latin overlap and adds Latin lines found nowhere', () => {
    const first = [
        box('안녕하세요', 0, 0.8),
        box('Cafe', 0, 0.5),
        box('resume', 0, 0.2),
    ];
    const second = [
        box('Korean read as Latin', 0, 0.8),
        box('Café near', 0.05, 0.5), // overlap 0.6: a candidate
        box('Café', 0, 0.5), // overlap 1: strictly greater, it wins
        box('résumé', 0.1, 0.2), // overlap 1/3: too little to replace, too much to add
        box('footnote', 0.6, 0.0),
    ];
    assert.deepStrictEqual(
        plain(script.merge(first, second)).map((line) => line.t),
        ['안녕하세요', 'Café', 'resume', 'footnote'],
    );
});

test('an equal later overlap does not replace the earlier candidate', () => {
    const merged = plain(script.merge([box('x', 0, 0)], [box('first', 0, 0), box('second', 0, 0)]));
    assert.deepStrictEqual(
        merged.map((line) => line.t),
        ['first'],
    );
});

test('the box and direction of a merged line stay the first reading\u2019s', () => {
    const merged = plain(script.merge([{t: 'a', x: 0, y: 0, w: 1, h: 1, dx: 0, dy: 1}], [box('b', 0, 0, 0.9, 1)]));
    assert.deepStrictEqual(merged, [{t: 'b', x: 0, y: 0, w: 1, h: 1, dx: 0, dy: 1}]);
});

test('the language choice: exact, then language and second part, then language; each once', () => {
    const supported = ['en-US', 'fr-FR', 'zh-Hans', 'zh-Hant', 'ko-KR', 'pt-BR'];
    assert.deepStrictEqual(
        plain(script.chooseLanguages(supported, ['fr-CA', 'zh-Hant-TW', 'pt-PT', 'de-DE', 'ko-KR', 'en-US', 'en-GB'])),
        {use: ['fr-FR', 'zh-Hant', 'pt-BR', 'ko-KR', 'en-US'], missing: []},
    );
    assert.deepStrictEqual(plain(script.chooseLanguages(['en-GB'], ['ko-KR', 'en-US'])), {
        use: ['en-GB'],
        missing: ['ko-KR', 'en-US'],
    });
});

test('wide languages and wide letters', () => {
    for (const code of ['ko-KR', 'ja', 'zh-Hans', 'yue-Hant', 'ru-RU', 'uk-UA', 'th-TH', 'ar-SA', 'ars-SA'])
        assert.ok(script.isWideLanguage(code), code);
    for (const code of ['en-US', 'kok', 'ruby', 'fr-FR']) assert.ok(!script.isWideLanguage(code), code);
    for (const text of ['Café – “résumé” €5 ™', 'Ẁ']) assert.ok(!script.hasWideLetter(text), text);
    for (const text of ['한', 'Привет', '東京']) assert.ok(script.hasWideLetter(text), text);
});
