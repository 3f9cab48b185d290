// What every script shares, as each script that joins it carries it.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const {load} = require('../../support/scripts.js');

test('A record keeps its time of day at midnight; a cell holding a day shows the day alone', () => {
    const records = load('notes');
    const documents = load('native');
    const midnight = new Date(2024, 2, 5);
    assert.strictEqual(records.dateText(midnight), '2024-03-05 00:00');
    assert.strictEqual(documents.cellValue(midnight), '2024-03-05');
    for (const script of [records, documents]) {
        assert.strictEqual(script.dateText(new Date(2024, 11, 31, 14, 7)), '2024-12-31 14:07');
        assert.strictEqual(script.dateText(new Date(2024, 11, 31, 14, 7), true), '2024-12-31 14:07');
        for (const notADate of [null, undefined, '2024-03-05', 1709596800000, new Date(NaN)])
            assert.strictEqual(script.dateText(notADate, true), '');
    }
});
