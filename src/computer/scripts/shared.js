// What every script the agent hands to an app's scripting shares: refusals, quoting, words as the agent reads
// them and dates on the member's clock. It is joined in front of each script that uses it, so every name here
// is one of theirs.

'use strict';

// A refusal: words for the agent, and the run ends here with no change made.
function Refusal(text) {
    this.text = text;
}

function refuse(text) {
    throw new Refusal(text);
}

function quoted(text) {
    return '\u201c' + text + '\u201d';
}

function textOf(value) {
    return value === null || value === undefined ? '' : String(value);
}

// Words as the agent reads and names them: a missing value is empty, and every line break is LF.
function normal(value) {
    return textOf(value).replace(/\r\n|\r|\u2028|\u2029/g, '\n');
}

function isDate(value) {
    return Object.prototype.toString.call(value) === '[object Date]';
}

function padded(number, digits) {
    return String(number).padStart(digits, '0');
}

// A date on the member's own clock, as "2026-11-18 09:05"; anything that is not a date is empty. With
// `dayAlone`, a date at midnight is its day only ("2026-11-18"), as a spreadsheet cell holding a day shows
// it; the records always show the time, which tells an item from one made later the same day.
function dateText(value, dayAlone) {
    if (!isDate(value) || Number.isNaN(value.getTime())) return '';
    const day =
        padded(value.getFullYear(), 4) + '-' + padded(value.getMonth() + 1, 2) + '-' + padded(value.getDate(), 2);
    if (dayAlone && value.getHours() === 0 && value.getMinutes() === 0) return day;
    return day + ' ' + padded(value.getHours(), 2) + ':' + padded(value.getMinutes(), 2);
}
