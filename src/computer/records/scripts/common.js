// What the records scripts (Mail, Notes, Photos) share beyond what every script shares (scripts/shared.js).
// It is joined in front of each of them, after that, so every name here is one of theirs.
//
// A script prints one line of JSON: its answer, or {refused: text} with a sentence the agent and the member
// can act on. Any other error is left uncaught, so osascript fails with it and the program passes on its
// words.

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
