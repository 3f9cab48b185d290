// The Notes script: its plain decisions, and its runs over a small fake of Notes.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const {load, plain} = require('../../../support/scripts.js');
const {property, thing, elements} = require('../../../support/scripting.js');

function folder(id, name, inside = [], notes = []) {
    const made = thing({id: id, name: name});
    property(made, 'folders', inside);
    made.notes = elements(notes);
    return made;
}

function note(id, properties = {}) {
    return thing({
        id: id,
        name: 'Title ' + id,
        body: '',
        plaintext: 'Title ' + id + '\nText ' + id,
        passwordProtected: false,
        creationDate: new Date(2026, 10, 1, 8, 0),
        modificationDate: new Date(2026, 10, 18, 9, Number(id.replace(/\D/g, '')) || 0),
        attachments: [],
        ...properties,
    });
}

// Notes with accounts ({id, name, folders}: every folder of the account, nested ones too, as Notes lists
// them) and the notes and folders it finds by id; `calls` keeps the commands it was given.
function notesApp(accounts, {notes = [], running = false} = {}) {
    const calls = [];
    const folders = [];
    const app = thing({
        running: running,
        quit: () => calls.push(['quit']),
        accounts: accounts.map((account) => {
            const made = thing({id: account.id, name: account.name});
            property(made, 'folders', account.folders);
            folders.push(...account.folders);
            return made;
        }),
    });
    app.calls = calls;
    app.notes = elements(notes);
    app.folders = elements(folders);
    app.move = (what, options) => calls.push(['move', what.id(), options.to.id()]);
    app.delete = (what) => calls.push(['delete', what.id()]);
    return app;
}

function ran(script, argv) {
    return plain(JSON.parse(script.run(argv)));
}

test('A note is written as HTML: the title block, then a block a line, escaped', () => {
    const notes = load('notes');
    const cases = [
        ['T', 'a < b & c', '<div><h1>T</h1></div><div>a &lt; b &amp; c</div>'],
        ['T', '', '<div><h1>T</h1></div>'],
        ['<b>', 'one\n\ntwo >', '<div><h1>&lt;b&gt;</h1></div><div>one</div><div><br></div><div>two &gt;</div>'],
        ['T', '&lt;', '<div><h1>T</h1></div><div>&amp;lt;</div>'],
    ];
    for (const [title, text, body] of cases) assert.strictEqual(notes.html(title, text), body, text);
});

test('A note reads without its title line and the empty lines after it', () => {
    const notes = load('notes');
    const cases = [
        ['Groceries\n\n\nMilk\nEggs', 'Groceries', 'Milk\nEggs'],
        ['  Groceries \r\n\r\nMilk', 'Groceries', 'Milk'],
        ['Shopping\nMilk', 'Groceries', 'Shopping\nMilk'],
        ['\n\nMilk', 'Groceries', 'Milk'],
        ['Groceries', 'Groceries', ''],
        ['Milk\u2028Eggs', '', 'Milk\nEggs'],
    ];
    for (const [plaintext, name, text] of cases) assert.strictEqual(notes.noteText(plaintext, name), text, plaintext);
});

test('The folders are walked down from each account, leaving out only the top folder of deleted notes', () => {
    const korean = '\ucd5c\uadfc \uc0ad\uc81c\ub41c \ud56d\ubaa9';
    const trips = folder('f-trips', 'Trips');
    const nested = folder('f-nested', 'Recently Deleted');
    const home = folder('f-home', 'Home', [trips, nested]);
    const deletedInside = folder('f-old', 'Old');
    const deleted = folder('f-deleted', 'Recently Deleted', [deletedInside]);
    const unreadable = folder('f-odd', 'Odd', () => {
        throw new Error('no');
    });
    const cloud = {id: 'a-cloud', name: 'iCloud', folders: [home, trips, nested, deleted, deletedInside, unreadable]};
    const work = {id: 'a-work', name: 'Work', folders: [folder('f-kr', korean), folder('f-ideas', 'Ideas')]};
    for (const inner of [trips, nested]) property(inner, 'container', home);
    property(deletedInside, 'container', deleted);
    for (const top of [home, deleted]) property(top, 'container', thing({id: 'a-cloud'}));
    property(unreadable, 'container', () => {
        throw new Error('no');
    });
    for (const top of work.folders) property(top, 'container', thing({id: 'a-work'}));

    const app = notesApp([cloud, work]);
    assert.deepStrictEqual(ran(load('notes', {Notes: app}), ['folders', 'quit']), [
        {id: 'f-home', name: 'Home', account: 'iCloud'},
        {id: 'f-trips', name: 'Home/Trips', account: 'iCloud'},
        {id: 'f-nested', name: 'Home/Recently Deleted', account: 'iCloud'},
        {id: 'f-odd', name: 'Odd', account: 'iCloud'},
        {id: 'f-ideas', name: 'Ideas', account: 'Work'},
    ]);
});

test('An edit with no title and no text changes nothing; new text never replaces pictures or files', () => {
    const plainNote = note('n1');
    const withFiles = note('n2', {attachments: ['picture']});
    const locked = note('n3', {passwordProtected: true});
    const app = notesApp([], {notes: [plainNote, withFiles, locked]});
    const notes = load('notes', {Notes: app});

    const read = ran(notes, ['read', 'quit', 'n1']);
    assert.deepStrictEqual(ran(notes, ['edit', 'quit', 'n1', '', 'new words', 'no']), read);
    assert.deepStrictEqual(plainNote.set, []);

    ran(notes, ['edit', 'quit', 'n1', 'Renamed', '', 'no']);
    assert.deepStrictEqual(plain(plainNote.set), [['name', 'Renamed']]);
    plainNote.set.length = 0;
    ran(notes, ['edit', 'quit', 'n1', '', 'a & b', 'yes']);
    assert.deepStrictEqual(plain(plainNote.set), [['body', '<div><h1>Renamed</h1></div><div>a &amp; b</div>']]);

    const refusals = [
        [['n2', 'T', 'x', 'yes'], 'That note holds pictures or files, which new text would remove. Its text is changed in Notes itself.'],
        [['n3', 'T', '', 'no'], 'That note is locked with a password; it is theirs to open in Notes.'],
        [['n9', 'T', '', 'no'], 'That note is not in Notes any more.'],
    ];
    for (const [args, text] of refusals) assert.deepStrictEqual(ran(notes, ['edit', 'quit', ...args]), {refused: text});
    assert.deepStrictEqual(withFiles.set, []);
    assert.deepStrictEqual(ran(notes, ['read', 'quit', 'n2']).attachments, 1);
});

test('A folder lists its notes changed last first, at most `most`', () => {
    const inFolder = ['n3', 'n1', 'n7', 'n5'].map((id) => note(id));
    const ideas = folder('f-ideas', 'Ideas', [], inFolder);
    const app = notesApp([{id: 'a', name: 'iCloud', folders: [ideas]}]);
    const notes = load('notes', {Notes: app});
    assert.deepStrictEqual(
        ran(notes, ['list', 'quit', 'f-ideas', '3']).map((row) => row.id),
        ['n7', 'n5', 'n3'],
    );
    assert.deepStrictEqual(ran(notes, ['list', 'quit', 'f-ideas', '']).length, 4);
    assert.deepStrictEqual(ran(notes, ['list', 'quit', 'f-gone', '3']), {refused: 'That folder is not in Notes any more.'});
});

test('Notes is quit again after every run when it was not running before', () => {
    const verbs = [
        ['folders', []],
        ['list', ['f-gone', '']],
        ['read', ['n9']],
        ['edit', ['n9', '', '', 'no']],
        ['delete', ['n9']],
        ['nothing', []],
    ];
    for (const [verb, args] of verbs) {
        for (const [running, quit, quits] of [[false, 'quit', true], [true, 'quit', false], [false, '', false]]) {
            const app = notesApp([], {running});
            load('notes', {Notes: app}).run([verb, quit, ...args]);
            assert.deepStrictEqual(app.calls, quits ? [['quit']] : [], verb + ' ' + running + ' ' + quit);
        }
    }
});
