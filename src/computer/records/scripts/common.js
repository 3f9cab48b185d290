// What the records scripts (Mail, Notes, Photos) share. It is joined in front of each of them, so every name
// here is one of theirs.
//
// A script prints one line of JSON: its answer, or {refused: text} with a sentence the agent and the member
// can act on. Any other error is left uncaught, so osascript fails with it and the program passes on its
// words.

'use strict';

// A refusal: words for the agent, and the run ends here.
function Refusal(text) {
    this.text = text;
}

function refuse(text) {
    throw new Refusal(text);
}

// The verb's answer as the line the script prints; a refusal becomes {refused}.
function answered(perform) {
    try {
        return JSON.stringify(perform());
    } catch (error) {
        if (error instanceof Refusal) return JSON.stringify({refused: error.text});
        throw error;
    }
}

// The value `read` gives, or `fallback` when the app cannot give it: one property that does not read must
// not cost the whole answer.
function absorbed(read, fallback) {
    try {
        return read();
    } catch (error) {
        return fallback;
    }
}

function quoted(text) {
    return '\u201c' + text + '\u201d';
}

function textOf(value) {
    return value === null || value === undefined ? '' : String(value);
}

// Words as the agent reads them: a missing value is empty, and every line break is LF.
function normal(value) {
    return textOf(value).replace(/\r\n|\r|\u2028|\u2029/g, '\n');
}

function padded(number, digits) {
    return String(number).padStart(digits, '0');
}

// A date on the member's own clock, as "2026-11-18 09:05"; anything that is not a date is empty.
function dateText(value) {
    if (Object.prototype.toString.call(value) !== '[object Date]' || Number.isNaN(value.getTime())) return '';
    return (
        padded(value.getFullYear(), 4) + '-' + padded(value.getMonth() + 1, 2) + '-' + padded(value.getDate(), 2) +
        ' ' + padded(value.getHours(), 2) + ':' + padded(value.getMinutes(), 2)
    );
}

// How many rows an answer may hold: the decimal count given, or `fallback` when the text is empty, zero or
// not a count.
function mostOf(text, fallback) {
    const digits = textOf(text);
    if (!/^[0-9]+$/.test(digits)) return fallback;
    const most = Number(digits);
    return most > 0 && Number.isSafeInteger(most) ? most : fallback;
}

// Runs the verb against the app and, when the run was asked to (`quit`) and the app was not running before
// it, quits the app afterwards, whatever the verb came to.
function withApp(app, quit, perform) {
    const wasRunning = absorbed(() => app.running() === true, true);
    try {
        return perform();
    } finally {
        if (quit() && !wasRunning) absorbed(() => app.quit(), null);
    }
}
