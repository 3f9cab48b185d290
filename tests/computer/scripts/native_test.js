// The Keynote, Pages and Numbers script: its decisions over plain data, and its run over fake apps.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const {load, plain, outcome} = require('../../support/scripts.js');

const NOTHING = ' Nothing was changed.';

// A deck as plain data that the script both reads and changes: slides of text items, notes and tables whose
// cells are named ({B2: value}).
function deckOf(slides) {
    return {
        slides: slides.map((slide) => ({
            name: slide.name,
            items: (slide.items || []).slice(),
            notes: slide.notes || '',
            tables: (slide.tables || []).map((table) => ({...table, cells: {...table.cells}})),
        })),
        moves: [],
        slideCount() {
            return this.slides.length;
        },
        items(s) {
            return this.slides[s - 1].items;
        },
        notes(s) {
            return this.slides[s - 1].notes;
        },
        tables(s) {
            return this.slides[s - 1].tables.map((table) => ({rows: table.rows, columns: table.columns}));
        },
        cellText(s, t, cell) {
            const value = this.slides[s - 1].tables[t - 1].cells[cell];
            return value === undefined ? '' : String(value);
        },
        setItem(s, i, text) {
            this.slides[s - 1].items[i - 1] = text;
        },
        setNotes(s, text) {
            this.slides[s - 1].notes = text;
        },
        setCell(s, t, cell, value) {
            this.slides[s - 1].tables[t - 1].cells[cell] = value;
        },
        deleteSlide(s) {
            this.slides.splice(s - 1, 1);
        },
        moveSlide(from, to) {
            this.moves.push([from, to]);
            const [slide] = this.slides.splice(from - 1, 1);
            this.slides.splice(to - 1, 0, slide);
        },
        addSlide(after, layoutFrom, title, lines) {
            this.slides.splice(after, 0, {name: title + ' like ' + this.slides[layoutFrom - 1].name, items: lines});
            return true;
        },
    };
}

const names = (deck) => deck.slides.map((slide) => slide.name);
const ABC = [
    {name: 'A', items: ['a1', 'a2']},
    {name: 'B', items: ['b1']},
    {name: 'C', items: ['c1', 'c2'], tables: [{rows: 2, columns: 2, cells: {B2: 'x|y'}}]},
];

// Checks and makes the steps on a fresh deck: the outcome, the deck after and whether the change began.
function changed(script, slides, steps) {
    const deck = deckOf(slides);
    const state = {changing: false};
    const result = outcome(script, () => script.changeDeck(deck, steps, state));
    return {result, deck, began: state.changing};
}

test('Keynote: text steps land on the slides as read, before a slide moves', () => {
    const script = load('native');
    const {result, deck} = changed(script, ABC, [
        {op: 'move_slide', slide: 3, to: 1},
        {op: 'text', slide: 3, item: 1, old: '', new: 'C one'},
        {op: 'text', slide: 3, item: 2, old: '2', new: ' two'},
        {op: 'text', slide: 1, item: 'notes', old: '', new: 'said'},
        {op: 'cell', slide: 3, table: 1, cell: 'B2', old: '|', new: ','},
    ]);
    assert.deepStrictEqual(result, {
        applied: ['Changed s3/1.', 'Changed s3/2.', 'Changed s1/notes.', 'Set s3/t1!B2.', 'Moved slide 3 to 1.'],
    });
    assert.deepStrictEqual(names(deck), ['C', 'A', 'B']);
    assert.deepStrictEqual(deck.slides[0].items, ['C one', 'c two']);
    assert.strictEqual(deck.slides[0].tables[0].cells.B2, 'x,y');
    assert.strictEqual(deck.slides[1].notes, 'said');
});

test('Keynote: slide steps follow each slide to where the steps before put it', () => {
    const script = load('native');
    const four = ['A', 'B', 'C', 'D'].map((name) => ({name}));
    const cases = [
        {
            steps: [{op: 'delete_slide', slide: 1}, {op: 'move_slide', slide: 4, to: 1}],
            applied: ['Removed slide 1.', 'Moved slide 4 to 1.'],
            after: ['D', 'B', 'C'],
            moves: [[3, 1]],
        },
        {
            steps: [{op: 'add_slide', after: 0, title: 'T', lines: []}, {op: 'delete_slide', slide: 1}],
            applied: ['Added the slide \u201cT\u201d as slide 1.', 'Removed slide 1.'],
            after: ['T like A', 'B', 'C', 'D'],
            moves: [],
        },
        {
            steps: [{op: 'move_slide', slide: 1, to: 3}, {op: 'add_slide', after: 1, title: 'N', lines: ['x']}],
            applied: ['Moved slide 1 to 3.', 'Added the slide \u201cN\u201d as slide 4.'],
            after: ['B', 'C', 'A', 'N like A', 'D'],
            moves: [[1, 3]],
        },
    ];
    for (const c of cases) {
        const {result, deck} = changed(script, four, c.steps);
        assert.deepStrictEqual(result, {applied: c.applied}, JSON.stringify(c.steps));
        assert.deepStrictEqual(names(deck), c.after, JSON.stringify(c.steps));
        assert.deepStrictEqual(deck.moves, c.moves, JSON.stringify(c.steps));
    }
});

test('Keynote: a move goes to the nearest place within the deck, and says so when it stays', () => {
    const script = load('native');
    const cases = [
        {to: 0, line: 'Moved slide 2 to 1.', after: ['B', 'A', 'C'], moves: [[2, 1]]},
        {to: 9, line: 'Moved slide 2 to 3.', after: ['A', 'C', 'B'], moves: [[2, 3]]},
        {to: 2, line: 'Moved slide 2 to 2.', after: ['A', 'B', 'C'], moves: []},
        {to: 2.6, line: 'Moved slide 2 to 3.', after: ['A', 'C', 'B'], moves: [[2, 3]]},
    ];
    for (const c of cases) {
        const {result, deck} = changed(script, ABC, [{op: 'move_slide', slide: 2, to: c.to}]);
        assert.deepStrictEqual(result, {applied: [c.line]}, String(c.to));
        assert.deepStrictEqual(names(deck), c.after, String(c.to));
        assert.deepStrictEqual(deck.moves, c.moves, String(c.to));
    }
});

test('Keynote: a step that does not hold refuses the whole edit before anything changes', () => {
    const script = load('native');
    const cases = [
        {
            steps: [{op: 'delete_slide', slide: 3}, {op: 'add_slide', after: 3, title: 'T', lines: []}],
            refused: 'Slide 3 was removed by an earlier step \u2014 nothing was changed.',
        },
        {
            steps: [{op: 'delete_slide', slide: 1}, {op: 'delete_slide', slide: 2}, {op: 'delete_slide', slide: 3}],
            refused: 'A deck keeps at least one slide.',
        },
        {
            steps: [
                {op: 'text', slide: 1, item: 1, old: 'a', new: 'A'},
                {op: 'text', slide: 1, item: 1, old: '1', new: 'one'},
            ],
            refused: 'Two steps of this edit change s1/1 \u2014 make them one step.' + NOTHING,
        },
        {
            steps: [
                {op: 'cell', slide: 3, table: 1, cell: 'B02', old: '', new: '1'},
                {op: 'cell', slide: 3, table: 1, cell: 'B2', old: '', new: '2'},
            ],
            refused: 'Two steps of this edit change s3/t1!B2 \u2014 make them one step.' + NOTHING,
        },
        {
            steps: [{op: 'text', slide: 4, item: 1, old: '', new: 'x'}],
            refused: 'There is no slide 4 \u2014 the deck has 3.' + NOTHING,
        },
        {
            steps: [{op: 'text', slide: 2, item: 2, old: '', new: 'x'}],
            refused: 'Slide 2 has no text item 2 \u2014 read the deck again.' + NOTHING,
        },
        {
            steps: [{op: 'text', slide: 1, item: 2, old: 'x', new: 'y'}],
            refused: 's1/2 does not hold \u201cx\u201d exactly once \u2014 read it again.' + NOTHING,
        },
        {
            steps: [{op: 'cell', slide: 1, table: 1, cell: 'A1', old: '', new: 'y'}],
            refused: 'Slide 1 has no table 1 \u2014 read the deck again.' + NOTHING,
        },
        {
            steps: [{op: 'cell', slide: 3, table: 1, cell: 'C1', old: '', new: 'y'}],
            refused: 'There is no cell C1 in that table.' + NOTHING,
        },
        {
            steps: [{op: 'cell', slide: 3, table: 1, cell: 'B2', old: 'z', new: 'y'}],
            refused: 's3/t1!B2 does not hold \u201cz\u201d exactly once \u2014 read it again.' + NOTHING,
        },
        {
            steps: [{op: 'add_slide', after: 4, title: 'T', lines: []}],
            refused: 'There is no slide 4 to add one after \u2014 the deck has 3.' + NOTHING,
        },
        {steps: [{op: 'para', at: 1}], refused: 'A Keynote deck does not take \u201cpara\u201d.' + NOTHING},
    ];
    for (const c of cases) {
        const {result, deck, began} = changed(script, ABC, c.steps);
        assert.deepStrictEqual(result, {refused: c.refused}, JSON.stringify(c.steps));
        assert.deepStrictEqual(plain(deck.slides), deckOf(ABC).slides, JSON.stringify(c.steps));
        assert.strictEqual(began, false);
    }
});

test('Keynote: items of one position and size are one place, the first of them', () => {
    const script = load('native');
    const box = (x, y, width, height) => ({x, y, width, height});
    assert.deepStrictEqual(
        plain(script.distinct([box(0, 0, 10, 5), box(0, 0, 10, 6), box(0, 0, 10, 5), box(1, 0, 10, 5), box(0, 0, 10, 6)])),
        [0, 1, 3],
    );
    assert.deepStrictEqual(plain(script.distinct([])), []);
});

test('Keynote: the two AppleScript commands are fixed words and whole numbers', () => {
    const script = load('native');
    assert.strictEqual(
        script.moveScript(2, 5, 1),
        'tell application "Keynote" to move slide 5 of document 2 to before slide 1 of document 2',
    );
    assert.strictEqual(
        script.moveScript(1, 1, 3),
        'tell application "Keynote" to move slide 1 of document 1 to after slide 3 of document 1',
    );
    assert.strictEqual(
        script.newSlideScript(1, 0),
        'tell application "Keynote" to tell document 1 to make new slide at before slide 1',
    );
    assert.strictEqual(
        script.newSlideScript(3, 4),
        'tell application "Keynote" to tell document 3 to make new slide at after slide 4',
    );
    for (const odd of ['1" & (do shell script "x") & "', 1.5, -1, NaN]) {
        assert.throws(() => script.moveScript(1, odd, 2), /whole numbers/);
        assert.throws(() => script.newSlideScript(1, odd), /whole numbers/);
    }
});

test('Numbers: a new value is typed: numbers with thousands commas, formulas and blanks stay text', () => {
    const script = load('native');
    const cases = [
        ['1,234', 1234],
        ['2.5', 2.5],
        ['-3', -3],
        ['1e3', 1000],
        ['=A1', '=A1'],
        ['=1', '=1'],
        ['   ', '   '],
        ['', ''],
        ['12 apples', '12 apples'],
        [' 12', ' 12'],
        ['Infinity', 'Infinity'],
        ['0x10', '0x10'],
        [',', ','],
    ];
    for (const [text, value] of cases) assert.strictEqual(script.typed(text), value, text);

    const book = {
        sheets: () => [{name: 'Sheet 1', tables: [{name: 'Table 1', rows: 9, columns: 3}]}],
        cellText: (sheet, table, cell) => (cell === 'B2' ? '=A1*2' : '7'),
    };
    assert.deepStrictEqual(
        outcome(script, () =>
            script.numbersSteps(book, [
                {op: 'cell', sheet: 'Sheet 1', table: null, cell: 'A1', old: '', new: '1,234'},
                {op: 'cell', sheet: 'Sheet 1', table: 'Table 1', cell: 'B2', old: '2', new: '3'},
            ]),
        ),
        {
            applied: [
                {sheet: 0, table: 0, cell: 'A1', value: 1234, line: 'Set Sheet 1!A1.'},
                {sheet: 0, table: 0, cell: 'B2', value: '=A1*3', line: 'Set Sheet 1/Table 1!B2.'},
            ],
        },
    );
});

test('Numbers: the sheet, the table and the cell must be there, and each cell is set once', () => {
    const script = load('native');
    const book = {
        sheets: () => [
            {name: 'Sheet 1', tables: [{name: 'Costs', rows: 5, columns: 2}, {name: 'Sums', rows: 5, columns: 2}]},
            {name: 'Empty', tables: []},
            {name: 'One', tables: [{name: 'T', rows: 1, columns: 1}]},
        ],
        cellText: () => 'old old',
    };
    const step = (sheet, table, cell, old = '') => ({op: 'cell', sheet, table, cell, old, new: 'x'});
    const cases = [
        [[step('Sheet 2', null, 'A1')], 'There is no sheet \u201cSheet 2\u201d \u2014 its sheets are Sheet 1, Empty, One.'],
        [[step('Sheet 1', null, 'B7')], 'Sheet \u201cSheet 1\u201d has 2 tables \u2014 name the one, as \u201cSheet 1/Costs!B7\u201d.'],
        [[step('Empty', null, 'B7')], 'Sheet \u201cEmpty\u201d has 0 tables \u2014 name the one, as \u201cEmpty/Table 1!B7\u201d.'],
        [[step('Sheet 1', 'Totals', 'A1')], 'Sheet \u201cSheet 1\u201d has no table \u201cTotals\u201d.'],
        [[step('One', null, 'B1')], 'There is no cell B1 in that table.'],
        [[step('One', null, 'A1', 'old')], 'A1 does not hold \u201cold\u201d exactly once \u2014 read it again.'],
        [[step('One', null, 'A1'), step('One', 'T', 'A1')], 'Two steps of this edit change One/T!A1 \u2014 make them one step.'],
        [[{op: 'text', sheet: 'One'}], 'A Numbers file does not take \u201ctext\u201d.'],
    ];
    for (const [steps, refused] of cases) {
        assert.deepStrictEqual(outcome(script, () => script.numbersSteps(book, steps)), {refused: refused + NOTHING});
    }
});

test('Pages: steps land on the paragraphs as read, the highest first', () => {
    const script = load('native');
    const paragraphs = ['one', 'two', 'three'];
    assert.deepStrictEqual(
        outcome(script, () =>
            script.pagesSteps(paragraphs, [
                {op: 'insert', at: 1, new: 'one and a half'},
                {op: 'para', at: 3, old: 'ee', new: 'EE'},
                {op: 'para', at: 2, old: '', new: 'TWO'},
            ]),
        ),
        {
            applied: {
                actions: [
                    {at: 3, text: 'thrEE', line: 'Changed p3.'},
                    {at: 2, text: 'TWO', line: 'Changed p2.'},
                    {at: 1, text: 'one\none and a half', line: 'Added a paragraph after p1.'},
                ],
            },
        },
    );
    const cases = [
        [[{op: 'para', at: 4, new: 'x'}], 'There is no paragraph 4 \u2014 the document has 3.'],
        [[{op: 'para', at: 3, old: 'e', new: 'x'}], 'p3 does not hold \u201ce\u201d exactly once \u2014 read it again.'],
        [[{op: 'para', at: 2, new: 'x'}, {op: 'insert', at: 2, new: 'y'}], 'Two steps of this edit change p2 \u2014 make them one step.'],
        [[{op: 'move_slide', at: 1}], 'A Pages document does not take \u201cmove_slide\u201d.'],
    ];
    for (const [steps, refused] of cases) {
        assert.deepStrictEqual(outcome(script, () => script.pagesSteps(paragraphs, steps)), {refused: refused + NOTHING});
    }
});

test('Words, dates and cell values as the agent reads them', () => {
    const script = load('native');
    assert.strictEqual(script.normal('a\r\nb\rc\u2028d\u2029e\nf'), 'a\nb\nc\nd\ne\nf');
    assert.strictEqual(script.normal(null), '');
    assert.strictEqual(script.paragraphText('words\r\n'), 'words');
    assert.strictEqual(script.withBreakOf('old\n', 'new'), 'new\n');
    assert.strictEqual(script.withBreakOf('last', 'new'), 'new');
    const cases = [
        [new Date(2024, 2, 5), '2024-03-05'],
        [new Date(2024, 11, 31, 14, 7), '2024-12-31 14:07'],
        [new Date(2024, 0, 1, 0, 30), '2024-01-01 00:30'],
        [new Date(987, 5, 6, 9, 0), '0987-06-06 09:00'],
    ];
    for (const [date, text] of cases) {
        assert.strictEqual(script.cellValue(date), text);
        assert.strictEqual(script.valueText(date), text);
    }
    assert.strictEqual(script.cellValue(undefined), null);
    assert.strictEqual(script.cellValue(3), 3);
    assert.strictEqual(script.valueText(null), '');
    assert.strictEqual(script.valueText(2.5), '2.5');
});

test('The clean-up: what the run leaves behind', () => {
    const script = load('native');
    const state = (fields) => ({opened: false, wasOpen: false, wasUnsaved: false, changing: false, saved: false, quit: false, ...fields});
    const cases = [
        // The member had it open and clean; the edit began and failed: the app shows the file as saved again.
        [{wasOpen: true, changing: true}, true, {revert: true, close: false, quitIfAlone: false}],
        // …unless the app does not report it modified.
        [{wasOpen: true, changing: true}, false, {revert: false, close: false, quitIfAlone: false}],
        // A refusal while checking, or the unsaved refusal: the member's document stays as they have it.
        [{wasOpen: true}, true, {revert: false, close: false, quitIfAlone: false}],
        [{wasOpen: true, wasUnsaved: true}, true, {revert: false, close: false, quitIfAlone: false}],
        [{wasOpen: true, wasUnsaved: true, changing: true}, true, {revert: false, close: false, quitIfAlone: false}],
        // Saved: nothing to put back.
        [{wasOpen: true, changing: true, saved: true}, true, {revert: false, close: false, quitIfAlone: false}],
        // Opened by the script: always closed without saving; the app quit when it was not running before.
        [{opened: true, changing: true}, true, {revert: false, close: true, quitIfAlone: false}],
        [{opened: true, quit: true}, false, {revert: false, close: true, quitIfAlone: true}],
    ];
    for (const [fields, modified, todo] of cases) {
        let asked = 0;
        const got = script.cleanUp(state(fields), () => {
            asked++;
            return modified;
        });
        assert.deepStrictEqual(plain(got), todo, JSON.stringify(fields));
        assert.ok(asked <= 1);
    }
});

// A Pages document the test owns: its paragraphs, whether it is modified, and what was done to it.
function pagesDoc(path, paragraphs, {modified = false, failing = false, typing = false} = {}) {
    let asked = 0;
    const doc = {
        store: paragraphs.slice(),
        dirty: modified,
        closed: [],
        saved: 0,
        file: () => ({toString: () => path}),
        // While `typing`, the member changes it after the script first looked.
        modified: () => doc.dirty || (typing && asked++ > 0),
        documentBody: () => true,
        close(options) {
            doc.closed.push(options);
            if (doc.app) doc.app.docs = doc.app.docs.filter((one) => one !== doc);
        },
        save() {
            doc.saved++;
            doc.dirty = false;
        },
    };
    doc.bodyText = {
        paragraphs: new Proxy(() => doc.store.slice(), {
            set(target, key, value) {
                doc.dirty = true;
                if (failing) throw new Error('Pages got an error: AppleEvent handler failed.');
                doc.store[Number(key)] = value;
                return true;
            },
        }),
    };
    return doc;
}

function pagesApp({running, docs = [], opens = null}) {
    const app = {
        docs,
        opened: [],
        quits: 0,
        running: () => running,
        documents: () => app.docs.slice(),
        open(file) {
            app.opened.push(file.toString());
            if (opens) app.docs.push(opens);
        },
        quit() {
            app.quits++;
        },
    };
    for (const doc of [...docs, opens]) if (doc) doc.app = app;
    return app;
}

const PLAN = '/Users/ada/Plan.pages';
const argv = (verb, steps = [], quit = '') => [verb, 'Pages', PLAN, verb === 'edit' ? JSON.stringify(steps) : '', quit];
const answer = (script, args) => JSON.parse(script.run(args));

test('The run: a file the app does not show is looked for 100 times, 0.2 s apart', () => {
    const app = pagesApp({running: false});
    const script = load('native', {Pages: app});
    assert.deepStrictEqual(answer(script, argv('read', [], 'quit')), {
        refused: 'Pages did not open the file \u2014 it may be showing a dialog of its own about it.',
    });
    assert.deepStrictEqual(app.opened, [PLAN]);
    assert.deepStrictEqual(plain(script.asked.delays), Array(99).fill(0.2));
    assert.strictEqual(app.quits, 0);

    assert.deepStrictEqual(answer(load('native'), ['read', 'TextEdit', PLAN, '', '']), {
        refused: 'TextEdit is not an app wenlox works a file in this way.',
    });
    assert.deepStrictEqual(answer(load('native'), ['read', 'Pages', PLAN, '', '']), {
        failed: 'Application can\u2019t be found.',
    });
});

test('The run: a document it opened is read, closed without saving and the app quit', () => {
    const doc = pagesDoc(PLAN, ['One\r\n', '', 'Three\u2028lines']);
    const app = pagesApp({running: false, opens: doc});
    const script = load('native', {Pages: app});
    assert.deepStrictEqual(answer(script, argv('read', [], 'quit')), {
        paragraphs: ['One', '', 'Three\nlines'],
        unsaved: false,
    });
    assert.deepStrictEqual(plain(doc.closed), [{saving: 'no'}]);
    assert.strictEqual(app.quits, 1);
});

test('The run: an edit is checked, made and saved once; the member\u2019s unsaved work is never touched', () => {
    const steps = [{op: 'insert', at: 1, new: 'new'}, {op: 'para', at: 3, old: 'c', new: 'C'}];

    const opened = pagesDoc(PLAN, ['a\n', 'b\n', 'c']);
    let script = load('native', {Pages: pagesApp({running: true, opens: opened})});
    assert.deepStrictEqual(answer(script, argv('edit', steps)), {applied: ['Added a paragraph after p1.', 'Changed p3.']});
    assert.deepStrictEqual(opened.store, ['a\nnew\n', 'b\n', 'C']);
    assert.strictEqual(opened.saved, 1);
    assert.deepStrictEqual(plain(opened.closed), [{saving: 'no'}]);

    const unsaved = pagesDoc(PLAN, ['a', 'b', 'c'], {modified: true});
    const app = pagesApp({running: true, docs: [unsaved]});
    script = load('native', {Pages: app});
    assert.deepStrictEqual(answer(script, argv('read')), {paragraphs: ['a', 'b', 'c'], unsaved: true});
    assert.deepStrictEqual(answer(script, argv('edit', steps)), {refused: 'unsaved'});
    assert.deepStrictEqual(unsaved.store, ['a', 'b', 'c']);
    assert.strictEqual(unsaved.saved, 0);
    assert.deepStrictEqual(unsaved.closed, []);
    assert.deepStrictEqual(app.opened, []);
});

test('The run: a failed change to a document the member had open puts the saved file back in the app', () => {
    const steps = [{op: 'para', at: 1, new: 'x'}];
    const cases = [
        // The app fails while the change is made: the file is shown as saved again.
        {failing: true, steps, answer: {failed: 'Pages got an error: AppleEvent handler failed.'}, reverted: true},
        // A step that does not hold changes nothing, and what the member types meanwhile stays.
        {
            failing: false,
            steps: [{op: 'para', at: 5, new: 'x'}],
            answer: {refused: 'There is no paragraph 5 \u2014 the document has 1.' + NOTHING},
            reverted: false,
        },
    ];
    for (const c of cases) {
        const doc = pagesDoc(PLAN, ['a'], {failing: c.failing, typing: !c.failing});
        const app = pagesApp({running: true, docs: [doc]});
        const script = load('native', {Pages: app});
        assert.deepStrictEqual(answer(script, argv('edit', c.steps)), c.answer);
        assert.strictEqual(doc.saved, 0);
        assert.deepStrictEqual(plain(doc.closed), c.reverted ? [{saving: 'no'}] : []);
        assert.deepStrictEqual(app.opened, c.reverted ? [PLAN] : []);
    }
});
