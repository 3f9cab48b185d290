// The pictures' scripts: the contact sheet's layout, the page picture's size, and the export of a document not open.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const {load, plain} = require('../../support/scripts.js');

test('sheet: 48 pages lie in 7 × 7 cells of 210 pixels with 16-point labels', () => {
    const sheet = load('sheet');
    const layout = plain(sheet.sheetLayout(60, 48, 1568, 612, 792));
    assert.deepStrictEqual(
        {n: layout.n, columns: layout.columns, rows: layout.rows, cellWidth: layout.cellWidth, label: layout.label},
        {n: 48, columns: 7, rows: 7, cellWidth: 210, label: 16});
    // 210 × 792 / 612 = 271.76…; a 26-pixel strip above each picture.
    assert.strictEqual(layout.pictureHeight, 272);
    assert.strictEqual(layout.cellHeight, 298);
    assert.strictEqual(layout.width, 1568);
    assert.strictEqual(layout.height, 7 * 298 + 12 * 8);
    // The first page at the top left, the eighth starting the second row, the last at the bottom.
    assert.deepStrictEqual(plain(sheet.cellAt(layout, 0)),
                           {x: 12, y: layout.height - 12 - 298, labelX: 14, labelY: layout.height - 12 - 298 + 275});
    assert.deepStrictEqual(plain(sheet.cellAt(layout, 7)).x, 12);
    assert.deepStrictEqual(plain(sheet.cellAt(layout, 7)).y, layout.height - 12 - 310 - 298);
    assert.deepStrictEqual(plain(sheet.cellAt(layout, 47)), {x: 12 + 5 * 222, y: 12, labelX: 14 + 5 * 222, labelY: 12 + 275});
});

test('sheet: one page fills one cell 1544 pixels wide', () => {
    const sheet = load('sheet');
    const layout = plain(sheet.sheetLayout(1, 48, 1568, 800, 600));
    assert.deepStrictEqual(
        {n: layout.n, columns: layout.columns, rows: layout.rows, cellWidth: layout.cellWidth},
        {n: 1, columns: 1, rows: 1, cellWidth: 1544});
    assert.strictEqual(layout.pictureHeight, 1158);
    assert.strictEqual(layout.label, 110);
    assert.strictEqual(layout.height, 1158 + 120 + 24);
});

test('sheet: labels are never smaller than 16 points, and pages are centred in their cell', () => {
    const sheet = load('sheet');
    assert.deepStrictEqual([100, 210, 230, 231, 1544].map((width) => sheet.labelSize(width)), [16, 16, 16, 17, 110]);
    // A wider page than the first, and one less than a pixel high, fitted into a 210 × 272 picture.
    const layout = plain(sheet.sheetLayout(2, 48, 1568, 612, 792));
    const portrait = plain(sheet.fitted(layout, 612, 792));
    assert.deepStrictEqual(portrait, {width: layout.cellWidth, height: layout.pictureHeight, dx: 0, dy: 0});
    const wide = plain(sheet.fitted({cellWidth: 210, pictureHeight: 272}, 792, 612));
    assert.deepStrictEqual(wide, {width: 210, height: 162, dx: 0, dy: 55});
    // A page so wide that the first page's height rounds to nothing still has a picture one pixel high.
    assert.strictEqual(sheet.sheetLayout(1, 48, 1568, 10000, 1).pictureHeight, 1);
});

test('page: the picture keeps the page\u2019s shape, each side rounded to the nearest pixel', () => {
    const page = load('page');
    const cases = [
        [[612, 792, 1400], {width: 1082, height: 1400}],
        [[792, 612, 1400], {width: 1400, height: 1082}],
        [[3, 4, 2], {width: 2, height: 2}],  // 1.5 rounds up
        [[1000, 1000, 1400], {width: 1400, height: 1400}],
        [[100, 33, 1400], {width: 1400, height: 462}],
    ];
    for (const [[width, height, edge], expected] of cases) {
        assert.deepStrictEqual(plain(page.pageSize(width, height, edge)), expected, `${width} × ${height}`);
    }
    assert.deepStrictEqual([0, 1, 3, 4, 2.5, NaN].map((n) => page.pageWithin(n, 3)),
                           [false, true, true, false, false, false]);
});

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
