// The export script: a document not open is opened, exported as a PDF and closed.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const {load, plain} = require('../../support/scripts.js');

test('export: the app opens the document, exports it as a PDF and closes it without saving', () => {
    const asked = [];
    const document = {close: (options) => asked.push(['close', options])};
    const keynote = {
        open: (path) => {
            asked.push(['open', String(path)]);
            return document;
        },
        export: (what, options) => asked.push(['export', what === document, String(options.to), options.as]),
    };
    const script = load('iwork_export', {Keynote: keynote});
    assert.strictEqual(script.run(['Keynote', '/Users/ann/Talk.key', '/tmp/wenlox-see-1.pdf']), 'ok');
    assert.deepStrictEqual(plain(asked), [
        ['open', '/Users/ann/Talk.key'],
        ['export', true, '/tmp/wenlox-see-1.pdf', 'PDF'],
        ['close', {saving: 'no'}],
    ]);
    // An app that cannot open the file ends the run with its words.
    keynote.open = () => {
        throw new Error('Keynote got an error: The file couldn\u2019t be opened.');
    };
    assert.throws(() => script.run(['Keynote', '/Users/ann/Broken.key', '/tmp/x.pdf']), /couldn\u2019t be opened/);
});
