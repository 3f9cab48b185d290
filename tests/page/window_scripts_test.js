// The main window's page scripts, as the program hands them to the window, run in a page of jsdom's: the file
// drop guard, the title-bar marks and the app-address line.
'use strict';

const {test} = require('node:test');
const assert = require('node:assert/strict');
const vm = require('node:vm');
const {JSDOM} = require('jsdom');
const {printed} = require('../support/page.js');

const guard = printed('file-drop-guard');
const marks = printed('title-bar-marks');

function page(markup = '<!doctype html><html><body><div id="zone"></div></body></html>') {
    return new JSDOM(markup, {runScripts: 'outside-only'}).window;
}

// A drag event carrying data of `types`, dispatched at `target` (bubbling up to the window).
function drag(window, target, type, types) {
    const data = {types: Object.freeze([...types]), dropEffect: 'copy'};
    const event = new window.Event(type, {bubbles: true, cancelable: true});
    Object.defineProperty(event, 'dataTransfer', {value: data});
    target.dispatchEvent(event);
    return {prevented: event.defaultPrevented, dropEffect: data.dropEffect};
}

test('the scripts parse on their own', () => {
    for (const [name, text] of [['file-drop-guard', guard], ['title-bar-marks', marks]])
        assert.doesNotThrow(() => new vm.Script(text, {filename: name}));
});

test('files dragged where the page takes nothing are refused; everything else passes untouched', () => {
    const window = page();
    window.eval(guard);
    const zone = window.document.getElementById('zone');
    assert.deepEqual(drag(window, zone, 'dragover', ['Files']), {prevented: true, dropEffect: 'none'});
    assert.deepEqual(drag(window, zone, 'dragover', ['text/uri-list', 'Files']), {
        prevented: true,
        dropEffect: 'none',
    });
    assert.deepEqual(drag(window, zone, 'drop', ['Files']), {prevented: true, dropEffect: 'copy'});
    for (const type of ['dragover', 'drop']) {
        const untouched = {prevented: false, dropEffect: 'copy'};
        assert.deepEqual(drag(window, zone, type, ['text/plain']), untouched, type);
        assert.deepEqual(drag(window, zone, type, []), untouched, type);
    }
    // An event without drag data.
    const bare = new window.Event('drop', {bubbles: true, cancelable: true});
    zone.dispatchEvent(bare);
    assert.equal(bare.defaultPrevented, false);
});

test('a drop the page takes itself keeps the drop effect the page chose', () => {
    const window = page();
    window.eval(guard);
    const zone = window.document.getElementById('zone');
    for (const type of ['dragover', 'drop'])
        zone.addEventListener(type, (event) => {
            event.preventDefault();
            event.dataTransfer.dropEffect = 'move';
        });
    assert.deepEqual(drag(window, zone, 'dragover', ['Files']), {prevented: true, dropEffect: 'move'});
    assert.deepEqual(drag(window, zone, 'drop', ['Files']), {prevented: true, dropEffect: 'move'});
});

const marked = (root) => ({
    'data-titlebar': root.getAttribute('data-titlebar'),
    'data-titlebar-lights': root.getAttribute('data-titlebar-lights'),
    'data-titlebar-row': root.getAttribute('data-titlebar-row'),
});
const expected = {'data-titlebar': 'overlay', 'data-titlebar-lights': '8', 'data-titlebar-row': '40'};

test('the root element gets the three title-bar marks', () => {
    const window = page();
    window.eval(marks);
    assert.deepEqual(marked(window.document.documentElement), expected);
});

test('a root element that appears after the script ran gets the marks, and the watching then stops', async () => {
    const window = page();
    const document = window.document;
    // Counts the observers' disconnections.
    let disconnected = 0;
    const Observer = window.MutationObserver;
    window.MutationObserver = class extends Observer {
        disconnect() {
            disconnected += 1;
            super.disconnect();
        }
    };
    document.removeChild(document.documentElement);
    assert.equal(document.documentElement, null);
    window.eval(marks);
    document.appendChild(document.createComment('before the root'));
    await new Promise((resolve) => setImmediate(resolve));
    assert.equal(disconnected, 0, 'still watching while there is no root');
    const root = document.createElement('html');
    document.appendChild(root);
    await new Promise((resolve) => setImmediate(resolve));
    assert.deepEqual(marked(root), expected);
    assert.equal(disconnected, 1);
    // Watching has stopped: a later root is left alone.
    document.removeChild(root);
    const later = document.createElement('html');
    document.appendChild(later);
    await new Promise((resolve) => setImmediate(resolve));
    assert.equal(later.getAttribute('data-titlebar'), null);
});

test('the app-address line sets the address exactly, a quote and a backslash included', () => {
    const address = 'https://www.wenlox.example/desktop?q="x"\\y&z=\u00e9';
    const line = printed('app-address', address);
    assert.equal(line, 'window.__WENLOX_APP_URL__ = "https://www.wenlox.example/desktop?q=\\"x\\"\\\\y&z=\u00e9";');
    const context = vm.createContext({});
    context.window = context;
    vm.runInContext(line, context);
    assert.equal(context.__WENLOX_APP_URL__, address);
});
