// The Photos script: a photo's words read and set over a small fake of Photos.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const {load, plain} = require('../../../support/scripts.js');
const {thing, elements} = require('../../../support/scripting.js');

function photosApp({running = false} = {}) {
    const calls = [];
    const photo = thing({id: 'P1/L0/001', name: 'Harbour', description: 'At dusk\r\n', keywords: ['sea', 'boats']});
    const app = thing({running: running, quit: () => calls.push(['quit'])});
    app.mediaItems = elements([photo, thing({id: 'P2', name: null, description: null, keywords: null})]);
    return {app, photo, calls};
}

function ran(script, argv) {
    return plain(JSON.parse(script.run(argv)));
}

test('A photo’s words are read, and set only where the object names them', () => {
    const {app, photo} = photosApp();
    const photos = load('photos', {Photos: app});
    assert.deepStrictEqual(ran(photos, ['read', 'P1/L0/001', '']), {
        title: 'Harbour',
        caption: 'At dusk\n',
        keywords: ['sea', 'boats'],
    });
    assert.deepStrictEqual(ran(photos, ['read', 'P2', '']), {title: '', caption: '', keywords: []});

    const cases = [
        ['{}', []],
        ['', []],
        ['{"keywords":["a","b"]}', [['keywords', ['a', 'b']]]],
        ['{"title":null,"caption":"Low tide"}', [['name', ''], ['description', 'Low tide']]],
    ];
    for (const [wanted, set] of cases) {
        photo.set.length = 0;
        ran(photos, ['set', 'P1/L0/001', wanted]);
        assert.deepStrictEqual(plain(photo.set), set, wanted);
    }
    assert.deepStrictEqual(ran(photos, ['read', 'P1/L0/001', '']), {
        title: '',
        caption: 'Low tide',
        keywords: ['a', 'b'],
    });
});

test('A photo Photos does not know is refused, and Photos is quit when the run started it', () => {
    for (const running of [false, true]) {
        const {app, calls} = photosApp({running});
        const photos = load('photos', {Photos: app});
        assert.deepStrictEqual(ran(photos, ['read', 'P9', '']), {refused: 'That photo is not in Photos any more.'});
        assert.deepStrictEqual(ran(photos, ['touch', 'P1/L0/001', '']), {refused: 'No such verb.'});
        assert.deepStrictEqual(calls, running ? [] : [['quit'], ['quit']]);
    }
});
