// Reads or changes one Keynote deck, Pages document or Numbers spreadsheet through the app's own scripting, so
// that a change is made by the app itself and the file keeps its look.
//
//     osascript -l JavaScript -e <this script> VERB APP PATH STEPS QUIT
//
//   VERB   "read" or "edit"
//   APP    "Keynote", "Pages" or "Numbers"
//   PATH   the file's full path
//   STEPS  for "edit", the steps as JSON; for "read", empty
//   QUIT   "quit" when the app was not running before the act, else empty
//
// It prints one line of JSON: what was read (with `unsaved`), {applied: [lines]}, {refused: text} or
// {failed: text}. Everything it works on comes in its arguments and is used as data; the only AppleScript it
// builds (to move a slide and to make one, which the app's JavaScript bridge gets wrong) is made of fixed words
// and whole numbers.
//
// The decisions (which text items are one, where each slide stands after the steps before, how a new value is
// typed, whether the steps hold together, what the clean-up does) are plain functions over plain data; the
// functions that talk to the apps only gather and set what those decide.

// After opening the file, how often the script looks for its document, and how many seconds apart.
const OPEN_TRIES = 100;
const OPEN_PAUSE = 0.2;

const NOTHING_CHANGED = ' Nothing was changed.';
const PAGE_LAYOUT = 'This is a page-layout document: its words are in boxes, not a body.';

// ---------------------------------------------------------------------------------------------------------
// The run

function run(argv) {
    return JSON.stringify(perform(argv));
}

function perform(argv) {
    const verb = String(argv[0] || '');
    const appName = String(argv[1] || '');
    const path = String(argv[2] || '');
    const steps = String(argv[3] || '');
    if (!Object.prototype.hasOwnProperty.call(KINDS, appName)) {
        return {refused: appName + ' is not an app wenlox works a file in this way.'};
    }
    const kind = KINDS[appName];
    const state = {
        opened: false,
        wasOpen: false,
        wasUnsaved: false,
        changing: false,
        saved: false,
        quit: argv[4] === 'quit',
    };
    let app = null;
    let found = null;
    try {
        app = Application(appName);
        found = app.running() ? documentAt(app, path) : null;
        if (found) {
            state.wasOpen = true;
            state.wasUnsaved = found.doc.modified() === true;
        } else {
            // Opened without bringing the app forward, behind what the member is doing.
            app.open(Path(path));
            found = lookAgain(() => documentAt(app, path), OPEN_TRIES, OPEN_PAUSE);
            if (!found) {
                return {
                    refused: appName + ' did not open the file \u2014 it may be showing a dialog of its own about it.',
                };
            }
            state.opened = true;
        }

        if (verb === 'read') {
            const answer = kind.read(found);
            answer.unsaved = state.wasUnsaved;
            return answer;
        }
        if (verb !== 'edit') return {failed: 'There is no verb ' + quoted(verb) + '.'};
        // Saving the agent's change would save the member's unsaved work with it.
        if (state.wasUnsaved) return {refused: 'unsaved'};
        const applied = kind.edit(found, JSON.parse(steps), state);
        found.doc.save();
        state.saved = true;
        return {applied: applied};
    } catch (error) {
        return answerFor(error);
    } finally {
        if (found) finish(app, found.doc, path, state);
    }
}

const KINDS = {
    Keynote: {read: readKeynote, edit: editKeynote},
    Pages: {read: readPages, edit: editPages},
    Numbers: {read: readNumbers, edit: editNumbers},
};

// The first open document whose file is exactly the path, with its place among the app's documents
// (counted from 1, as AppleScript counts them); none when it is not open or the documents cannot be listed.
function documentAt(app, path) {
    try {
        const docs = app.documents();
        for (let i = 0; i < docs.length; i++) {
            let file = null;
            try {
                file = docs[i].file();
            } catch (error) {
                // A document that was never saved has no file.
            }
            if (file && file.toString() === path) return {doc: docs[i], index: i + 1};
        }
    } catch (error) {
        // Not listed: taken as not open.
    }
    return null;
}

// Asks `look` up to `tries` times, `pause` seconds apart, and gives the first thing it finds.
function lookAgain(look, tries, pause) {
    for (let i = 0; i < tries; i++) {
        const got = look();
        if (got) return got;
        if (i + 1 < tries) delay(pause);
    }
    return null;
}

// What the end of a run does with the document and the app.
//   revert       close it without saving and open it again: it was open and clean when the run began, the
//                edit had begun to change it and did not save, and the app reports it modified; so the app
//                shows the file as saved. A refusal found while checking changed nothing, so the document,
//                with any typing of the member's, stays as they have it.
//   close        close it without saving: the script opened it, so the member never had it open.
//   quitIfAlone  then quit the app when it has no document left: it was not running before the act.
// `modified` asks the app, only when the answer matters.
function cleanUp(state, modified) {
    const wasClean = state.wasOpen && !state.wasUnsaved;
    return {
        revert: wasClean && state.changing && !state.saved && modified(),
        close: state.opened,
        quitIfAlone: state.opened && state.quit,
    };
}

function finish(app, doc, path, state) {
    const todo = cleanUp(state, () => {
        try {
            return doc.modified() === true;
        } catch (error) {
            return false;
        }
    });
    // Nothing here may change the answer: errors of the clean-up are let go.
    try {
        if (todo.revert) {
            doc.close({saving: 'no'});
            app.open(Path(path));
        }
        if (todo.close) doc.close({saving: 'no'});
        if (todo.quitIfAlone && app.documents().length === 0) app.quit();
    } catch (error) {
        // let go
    }
}

// ---------------------------------------------------------------------------------------------------------
// Plain helpers

function answerFor(error) {
    if (error instanceof Refusal) return {refused: error.text};
    const message = error !== null && typeof error === 'object' && 'message' in error ? error.message : error;
    return {failed: String(message)};
}

// Two steps of one edit on one place: each would be worked out from the place as it was, so the later would
// undo the earlier while both were listed as made.
function twice(place) {
    return 'Two steps of this edit change ' + place + ' \u2014 make them one step.' + NOTHING_CHANGED;
}

function isWhole(value) {
    return typeof value === 'number' && Number.isInteger(value);
}

// A cell's value as a read gives it: dates as text, everything else as the app gives it.
function cellValue(value) {
    if (value === undefined) return null;
    return isDate(value) ? dateText(value, true) : value;
}

// A cell's value as text, which an edit's `old` is looked for in.
function valueText(value) {
    const shown = cellValue(value);
    return shown === null ? '' : String(shown);
}

// How often `part` stands in `text`, overlapping ones counted: once means there is one place to change.
function occurrences(text, part) {
    let count = 0;
    for (let at = text.indexOf(part); at !== -1; at = text.indexOf(part, at + 1)) count++;
    return count;
}

// The text with its one `old` replaced by `replacement`; the whole text becomes `replacement` when `old` is
// empty.
function replaced(text, old, replacement) {
    if (old === '') return replacement;
    const at = text.indexOf(old);
    return text.slice(0, at) + replacement + text.slice(at + old.length);
}

// The text `old` must stand in exactly once, unless it is empty; `place` names where, as a read prints it.
function mustHoldOnce(text, old, place) {
    if (old !== '' && occurrences(text, old) !== 1) {
        refuse(place + ' does not hold ' + quoted(old) + ' exactly once \u2014 read it again.' + NOTHING_CHANGED);
    }
}

const DECIMAL = /^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/;

// A new cell value: a number when it reads as one once its thousands commas are gone; any other text stays
// text, so one that starts with = is a formula to the app, and one of blanks stays blanks.
function typed(text) {
    if (text.trim() === '' || text.startsWith('=')) return text;
    const bare = text.replace(/,/g, '');
    if (!DECIMAL.test(bare)) return text;
    const number = Number(bare);
    return Number.isFinite(number) ? number : text;
}

// A cell name such as "B2" as {row, column} from 0; none for anything else.
function cellPlace(name) {
    const parts = /^([A-Z]+)([0-9]+)$/.exec(textOf(name));
    if (!parts) return null;
    let column = 0;
    for (const letter of parts[1]) column = column * 26 + (letter.charCodeAt(0) - 64);
    const row = Number(parts[2]);
    if (row < 1 || !Number.isSafeInteger(row) || !Number.isSafeInteger(column)) return null;
    return {row: row - 1, column: column - 1};
}

function columnLetters(column) {
    let letters = '';
    for (let n = column + 1; n > 0; n = Math.floor((n - 1) / 26)) {
        letters = String.fromCharCode(65 + ((n - 1) % 26)) + letters;
    }
    return letters;
}

// The cell's name as the app knows it ("B02" is B2); none when the table has no such cell.
function cellIn(table, name) {
    const place = cellPlace(name);
    if (!place || place.row >= table.rows || place.column >= table.columns) return null;
    return columnLetters(place.column) + (place.row + 1);
}

// The text items that are places of their own, as positions in the list: Keynote lists a slide's title and
// body twice, so items of the same position and size are one place, and the first of them counts.
function distinct(boxes) {
    const seen = new Set();
    const kept = [];
    boxes.forEach((box, i) => {
        const key = [box.x, box.y, box.width, box.height].join(' ');
        if (!seen.has(key)) {
            seen.add(key);
            kept.push(i);
        }
    });
    return kept;
}

// Makes the checked changes: from here on the document is being changed. Gives the applied lines.
function make(actions, state, apply) {
    state.changing = true;
    return actions.map(apply);
}

// ---------------------------------------------------------------------------------------------------------
// AppleScript, for the two slide commands only

function wholeNumbers(numbers) {
    for (const number of numbers) {
        if (!Number.isSafeInteger(number) || number < 0) {
            throw new Error('Only whole numbers go into an AppleScript.');
        }
    }
}

// Moves slide `from` of document `doc` so that it stands at `to`.
function moveScript(doc, from, to) {
    wholeNumbers([doc, from, to]);
    const where = to < from ? 'before' : 'after';
    return (
        'tell application "Keynote" to move slide ' + from + ' of document ' + doc + ' to ' + where + ' slide ' +
        to + ' of document ' + doc
    );
}

// Makes a new slide after slide `after` of document `doc` (at the front for 0).
function newSlideScript(doc, after) {
    wholeNumbers([doc, after]);
    const at = after === 0 ? 'at before slide 1' : 'at after slide ' + after;
    return 'tell application "Keynote" to tell document ' + doc + ' to make new slide ' + at;
}

function appleScript(source) {
    ObjC.import('Foundation');
    const error = Ref();
    const result = $.NSAppleScript.alloc.initWithSource(source).executeAndReturnError(error);
    const failed = result === null || result === undefined || (typeof result.isNil === 'function' && result.isNil());
    if (!failed) return;
    const info = error[0] ? ObjC.deepUnwrap(error[0]) : null;
    throw new Error(info && info.NSAppleScriptErrorMessage ? String(info.NSAppleScriptErrorMessage) : 'AppleScript failed.');
}

// ---------------------------------------------------------------------------------------------------------
// Keynote

function pointOf(position) {
    if (Array.isArray(position)) return {x: position[0], y: position[1]};
    return position || {x: null, y: null};
}

// The slide's text items as boxes and texts, in the app's order.
function textItemsOf(slide) {
    const items = slide.textItems;
    const positions = items.position();
    const widths = items.width();
    const heights = items.height();
    const texts = items.objectText();
    return positions.map((position, i) => {
        const point = pointOf(position);
        return {x: point.x, y: point.y, width: widths[i], height: heights[i], text: normal(texts[i])};
    });
}

function tableRead(table, withFormulas) {
    const read = {
        name: table.name(),
        rows: table.rowCount(),
        cols: table.columnCount(),
        values: table.cells.value().map(cellValue),
    };
    if (withFormulas) read.formulas = table.cells.formula();
    return read;
}

function readKeynote(found) {
    return {
        slides: found.doc.slides().map((slide) => {
            const items = textItemsOf(slide);
            return {
                skipped: slide.skipped() === true,
                items: distinct(items).map((i) => items[i].text),
                notes: normal(slide.presenterNotes()),
                tables: slide.tables().map((table) => tableRead(table, false)),
                pictures: slide.images().length,
            };
        }),
    };
}

// The deck as the edit sees and changes it, by slide number.
function keynoteDeck(found) {
    const doc = found.doc;
    const slide = (s) => doc.slides[s - 1];
    const kept = (s) => distinct(textItemsOf(slide(s)));
    return {
        slideCount: () => doc.slides.length,
        items: (s) => {
            const items = textItemsOf(slide(s));
            return distinct(items).map((i) => items[i].text);
        },
        notes: (s) => normal(slide(s).presenterNotes()),
        tables: (s) => slide(s).tables().map((table) => ({rows: table.rowCount(), columns: table.columnCount()})),
        cellText: (s, t, cell) => valueText(slide(s).tables[t - 1].cells[cell].value()),
        setItem: (s, i, text) => {
            slide(s).textItems[kept(s)[i - 1]].objectText = text;
        },
        setNotes: (s, text) => {
            slide(s).presenterNotes = text;
        },
        setCell: (s, t, cell, value) => {
            slide(s).tables[t - 1].cells[cell].value = value;
        },
        deleteSlide: (s) => slide(s).delete(),
        moveSlide: (from, to) => appleScript(moveScript(found.index, from, to)),
        // Gives whether a layout took the title and the lines.
        addSlide: (after, layoutFrom, title, lines) => {
            let layout = null;
            try {
                layout = slide(layoutFrom).baseLayout();
            } catch (error) {
                // The new slide keeps the layout the app gives it.
            }
            appleScript(newSlideScript(found.index, after));
            const made = slide(after + 1);
            const take = (one) => {
                try {
                    made.baseLayout = one;
                    return true;
                } catch (error) {
                    return false;
                }
            };
            if (layout) take(layout);
            if (filled(made, title, lines)) return true;
            for (const other of doc.slideLayouts()) {
                if (take(other) && filled(made, title, lines)) return true;
            }
            if (layout) take(layout);
            return false;
        },
    };
}

function filled(slide, title, lines) {
    try {
        if (!slide.titleShowing()) return false;
        slide.defaultTitleItem.objectText = title;
        if (lines.length > 0) {
            if (!slide.bodyShowing()) return false;
            slide.defaultBodyItem.objectText = lines.join('\n');
        }
        return true;
    } catch (error) {
        return false;
    }
}

function editKeynote(found, steps, state) {
    return changeDeck(keynoteDeck(found), steps, state);
}

// Checks every step against the deck, then makes them: the deck is `view` and `deck` in one (keynoteDeck).
function changeDeck(deck, steps, state) {
    const actions = keynoteSteps(deck, steps);
    return make(actions, state, (action) => applyToDeck(deck, action));
}

// The changes the steps make, in the order they are made, each with its applied line; or the refusal of the
// first step that does not hold. Text and cell steps are made first, at the slides as read; then the slide
// steps in their order, each at the place its slide stands after the steps before it.
function keynoteSteps(view, steps) {
    const count = view.slideCount();
    const texts = [];
    const cells = [];
    const slideSteps = [];
    const places = new Set();
    const once = (place) => {
        if (places.has(place)) refuse(twice(place));
        places.add(place);
    };
    const slideOf = (s) => {
        if (!isWhole(s) || s < 1 || s > count) {
            refuse('There is no slide ' + s + ' \u2014 the deck has ' + count + '.' + NOTHING_CHANGED);
        }
        return s;
    };

    for (const step of steps) {
        switch (step.op) {
            case 'text': {
                const s = slideOf(step.slide);
                let current;
                if (step.item === 'notes') {
                    current = normal(view.notes(s));
                } else {
                    const items = view.items(s);
                    if (!isWhole(step.item) || step.item < 1 || step.item > items.length) {
                        refuse(
                            'Slide ' + s + ' has no text item ' + step.item + ' \u2014 read the deck again.' +
                                NOTHING_CHANGED,
                        );
                    }
                    current = items[step.item - 1];
                }
                const place = 's' + s + '/' + step.item;
                const old = textOf(step.old);
                mustHoldOnce(current, old, place);
                once(place);
                texts.push({
                    op: 'text',
                    slide: s,
                    item: step.item,
                    text: replaced(current, old, textOf(step.new)),
                    line: 'Changed ' + place + '.',
                });
                break;
            }
            case 'cell': {
                const s = slideOf(step.slide);
                const tables = view.tables(s);
                if (!isWhole(step.table) || step.table < 1 || step.table > tables.length) {
                    refuse(
                        'Slide ' + s + ' has no table ' + step.table + ' \u2014 read the deck again.' + NOTHING_CHANGED,
                    );
                }
                const cell = cellIn(tables[step.table - 1], step.cell);
                if (!cell) refuse('There is no cell ' + step.cell + ' in that table.' + NOTHING_CHANGED);
                const place = 's' + s + '/t' + step.table + '!' + step.cell;
                const current = view.cellText(s, step.table, cell);
                const old = textOf(step.old);
                mustHoldOnce(current, old, place);
                once('s' + s + '/t' + step.table + '!' + cell);
                cells.push({
                    op: 'cell',
                    slide: s,
                    table: step.table,
                    cell: cell,
                    value: typed(replaced(current, old, textOf(step.new))),
                    line: 'Set ' + place + '.',
                });
                break;
            }
            case 'add_slide':
                if (!isWhole(step.after) || step.after < 0 || step.after > count) {
                    refuse(
                        'There is no slide ' + step.after + ' to add one after \u2014 the deck has ' + count + '.' +
                            NOTHING_CHANGED,
                    );
                }
                slideSteps.push(step);
                break;
            case 'delete_slide':
                slideOf(step.slide);
                slideSteps.push(step);
                break;
            case 'move_slide':
                slideOf(step.slide);
                if (typeof step.to !== 'number' || !Number.isFinite(step.to)) {
                    throw new Error('A move_slide step needs the number of the place it goes to.');
                }
                slideSteps.push(step);
                break;
            default:
                refuse('A Keynote deck does not take ' + quoted(step.op) + '.' + NOTHING_CHANGED);
        }
    }
    return texts.concat(cells, slidePlan(count, slideSteps));
}

// The slide steps at the places their slides stand when each comes: `place[s]` is where the slide read as s
// stands now, 0 once it is removed.
function slidePlan(count, steps) {
    const place = [0];
    for (let s = 1; s <= count; s++) place.push(s);
    let now = count;
    const standing = (s) => {
        if (place[s] === 0) refuse('Slide ' + s + ' was removed by an earlier step \u2014 nothing was changed.');
        return place[s];
    };
    const shift = (from, to, by) => {
        for (let s = 1; s <= count; s++) {
            if (place[s] >= from && place[s] <= to) place[s] += by;
        }
    };

    const actions = [];
    for (const step of steps) {
        if (step.op === 'delete_slide') {
            const at = standing(step.slide);
            if (now === 1) refuse('A deck keeps at least one slide.');
            place[step.slide] = 0;
            shift(at + 1, now, -1);
            now--;
            actions.push({op: 'delete_slide', at: at, line: 'Removed slide ' + step.slide + '.'});
        } else if (step.op === 'move_slide') {
            const from = standing(step.slide);
            const to = Math.min(Math.max(Math.round(step.to), 1), now);
            if (to > from) shift(from + 1, to, -1);
            if (to < from) shift(to, from - 1, 1);
            place[step.slide] = to;
            actions.push({op: 'move_slide', from: from, to: to, line: 'Moved slide ' + step.slide + ' to ' + to + '.'});
        } else {
            const after = step.after === 0 ? 0 : standing(step.after);
            // A slide put at the front takes the layout of the slide that was first.
            const layoutFrom = after === 0 ? 1 : after;
            shift(after + 1, now, 1);
            now++;
            actions.push({
                op: 'add_slide',
                after: after,
                layoutFrom: layoutFrom,
                place: after + 1,
                title: textOf(step.title),
                lines: Array.isArray(step.lines) ? step.lines.map(textOf) : [],
            });
        }
    }
    return actions;
}

function applyToDeck(deck, action) {
    switch (action.op) {
        case 'text':
            if (action.item === 'notes') {
                deck.setNotes(action.slide, action.text);
            } else {
                deck.setItem(action.slide, action.item, action.text);
            }
            return action.line;
        case 'cell':
            deck.setCell(action.slide, action.table, action.cell, action.value);
            return action.line;
        case 'delete_slide':
            deck.deleteSlide(action.at);
            return action.line;
        case 'move_slide':
            if (action.to !== action.from) deck.moveSlide(action.from, action.to);
            return action.line;
        default: {
            const took = deck.addSlide(action.after, action.layoutFrom, action.title, action.lines);
            const added = 'Added the slide ' + quoted(action.title) + ' as slide ' + action.place;
            return took
                ? added + '.'
                : added + ' \u2014 no layout of this deck holds a title and lines, so it is empty.';
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// Pages

// A paragraph's words: its own break at the end is not among them.
function paragraphText(raw) {
    return normal(raw).replace(/\n$/, '');
}

// The new words for a paragraph, keeping the break it ended with, so it stays a paragraph of its own.
function withBreakOf(raw, text) {
    const ending = /(\r\n|\r|\n|\u2029)$/.exec(textOf(raw));
    return ending && !text.endsWith(ending[1]) ? text + ending[1] : text;
}

function bodyOf(doc, refusal) {
    if (doc.documentBody() !== true) refuse(PAGE_LAYOUT + ' ' + refusal);
    return doc.bodyText;
}

function readPages(found) {
    const body = bodyOf(found.doc, 'It is read and changed in Pages.');
    return {paragraphs: body.paragraphs().map(paragraphText)};
}

function editPages(found, steps, state) {
    const body = bodyOf(found.doc, 'It is changed in Pages.');
    const raw = body.paragraphs();
    const checked = pagesSteps(raw.map(paragraphText), steps);
    return make(checked.actions, state, (action) => {
        body.paragraphs[action.at - 1] = withBreakOf(raw[action.at - 1], action.text);
        return action.line;
    }).reverse();
}

// The paragraphs' new words, highest paragraph first, so that each number still names its paragraph when its
// step comes (the lines, reversed, go from the lowest up); or the refusal of the first step that does not hold.
function pagesSteps(paragraphs, steps) {
    const count = paragraphs.length;
    const seen = new Set();
    const checked = [];
    for (const step of steps) {
        if (step.op !== 'para' && step.op !== 'insert') {
            refuse('A Pages document does not take ' + quoted(step.op) + '.' + NOTHING_CHANGED);
        }
        const at = step.at;
        if (!isWhole(at) || at < 1 || at > count) {
            refuse('There is no paragraph ' + at + ' \u2014 the document has ' + count + '.' + NOTHING_CHANGED);
        }
        const current = paragraphs[at - 1];
        let action;
        if (step.op === 'para') {
            const old = textOf(step.old);
            mustHoldOnce(current, old, 'p' + at);
            action = {at: at, text: replaced(current, old, textOf(step.new)), line: 'Changed p' + at + '.'};
        } else {
            // The app splits it in two, and the new paragraph takes the style of the one before.
            action = {at: at, text: current + '\n' + textOf(step.new), line: 'Added a paragraph after p' + at + '.'};
        }
        if (seen.has(at)) refuse(twice('p' + at));
        seen.add(at);
        checked.push(action);
    }
    return {actions: checked.sort((a, b) => b.at - a.at)};
}

// ---------------------------------------------------------------------------------------------------------
// Numbers

function readNumbers(found) {
    return {
        sheets: found.doc.sheets().map((sheet) => ({
            name: sheet.name(),
            tables: sheet.tables().map((table) => tableRead(table, true)),
        })),
    };
}

// The spreadsheet as the edit sees it: its sheets' and tables' names and sizes, and a cell's text now.
function numbersSheets(doc) {
    return {
        sheets: () =>
            doc.sheets().map((sheet) => ({
                name: sheet.name(),
                tables: sheet.tables().map((table) => ({
                    name: table.name(),
                    rows: table.rowCount(),
                    columns: table.columnCount(),
                })),
            })),
        cellText: (sheet, table, cell) => {
            const one = doc.sheets[sheet].tables[table].cells[cell];
            const formula = one.formula();
            return typeof formula === 'string' && formula !== '' ? formula : valueText(one.value());
        },
        setCell: (sheet, table, cell, value) => {
            doc.sheets[sheet].tables[table].cells[cell].value = value;
        },
    };
}

function editNumbers(found, steps, state) {
    const book = numbersSheets(found.doc);
    return make(numbersSteps(book, steps), state, (action) => {
        book.setCell(action.sheet, action.table, action.cell, action.value);
        return action.line;
    });
}

// The cells to set, in the steps' order, sheets and tables by their place (from 0); or the refusal of the
// first step that does not hold.
function numbersSteps(view, steps) {
    const sheets = view.sheets();
    const seen = new Set();
    const actions = [];
    for (const step of steps) {
        if (step.op !== 'cell') refuse('A Numbers file does not take ' + quoted(step.op) + '.' + NOTHING_CHANGED);
        const name = textOf(step.sheet);
        const sheet = sheets.findIndex((one) => one.name === name);
        if (sheet < 0) {
            refuse(
                'There is no sheet ' + quoted(name) + ' \u2014 its sheets are ' +
                    sheets.map((one) => one.name).join(', ') + '.' + NOTHING_CHANGED,
            );
        }
        const tables = sheets[sheet].tables;
        const named = step.table !== null && step.table !== undefined;
        let table = 0;
        if (named) {
            const bearing = [];
            tables.forEach((one, i) => {
                if (one.name === step.table) bearing.push(i);
            });
            if (bearing.length !== 1) {
                refuse('Sheet ' + quoted(name) + ' has no table ' + quoted(step.table) + '.' + NOTHING_CHANGED);
            }
            table = bearing[0];
        } else if (tables.length !== 1) {
            const first = (tables.length > 0 && tables[0].name) || 'Table 1';
            refuse(
                'Sheet ' + quoted(name) + ' has ' + tables.length + ' tables \u2014 name the one, as ' +
                    quoted(name + '/' + first + '!' + step.cell) + '.' + NOTHING_CHANGED,
            );
        }
        const cell = cellIn(tables[table], step.cell);
        if (!cell) refuse('There is no cell ' + step.cell + ' in that table.' + NOTHING_CHANGED);
        const current = view.cellText(sheet, table, cell);
        const old = textOf(step.old);
        mustHoldOnce(current, old, step.cell);
        const key = sheet + '/' + table + '!' + cell;
        if (seen.has(key)) refuse(twice(name + '/' + tables[table].name + '!' + step.cell));
        seen.add(key);
        actions.push({
            sheet: sheet,
            table: table,
            cell: cell,
            value: typed(replaced(current, old, textOf(step.new))),
            line: 'Set ' + (named ? name + '/' + step.table : name) + '!' + step.cell + '.',
        });
    }
    return actions;
}
