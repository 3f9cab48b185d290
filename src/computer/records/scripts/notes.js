// Notes' side of the records: folders and notes, read and written by Notes' own scripting.
//
//     osascript -l JavaScript -e <this script> VERB QUIT ARGUMENTS...
//
//   folders                          every folder of every account, each before the folders inside it
//   list     FOLDER MOST             the folder's notes, the last changed first
//   find     FOLDER WORDS MOST       notes whose title or text holds the words (every folder when FOLDER is
//                                    empty)
//   read     NOTE                    one note
//   create   FOLDER TITLE TEXT       a new note
//   edit     NOTE TITLE TEXT HASTEXT a new title (empty: as it is) and, when HASTEXT is "yes", a new text
//   move     NOTE FOLDER             files it into the folder
//   delete   NOTE                    to Recently Deleted
//   restore  NOTE FOLDER             back from Recently Deleted into the folder
//
// QUIT is "quit" when Notes is to be quit again after the run if it was not running before. Two rules hold
// for every note: a note locked with a password is never read, and a note holding pictures or files is never
// given new text (the text is written as plain lines, which would drop them).

const LIST_MOST = 100;
const FIND_MOST = 25;
// The folder notes leave, under the names Notes gives it in the languages the system speaks: never a place
// to list or to write into.
const RECENTLY_DELETED = ['Recently Deleted', '\ucd5c\uadfc \uc0ad\uc81c\ub41c \ud56d\ubaa9'];
const LOCKED = 'That note is locked with a password; it is theirs to open in Notes.';

function run(argv) {
    const verb = textOf(argv[0]);
    const args = argv.slice(2).map(textOf);
    const app = Application('Notes');
    return withApp(
        app,
        () => argv[1] === 'quit',
        () => answered(() => perform(app, verb, args)),
    );
}

function perform(app, verb, args) {
    switch (verb) {
        case 'folders':
            return folders(app);
        case 'list':
            return latest(summaries(folderById(app, args[0]).notes), mostOf(args[1], LIST_MOST));
        case 'find':
            return found(app, args[0], args[1], mostOf(args[2], FIND_MOST));
        case 'read':
            return noteAnswer(noteById(app, args[0]));
        case 'create':
            return create(folderById(app, args[0]), app, args[1], args[2]);
        case 'edit':
            return edit(noteById(app, args[0]), args[1], args[2], args[3] === 'yes');
        case 'move':
            app.move(noteById(app, args[0]), {to: folderById(app, args[1])});
            return {ok: true};
        case 'delete':
            app.delete(noteById(app, args[0]));
            return {ok: true};
        case 'restore': {
            app.move(noteById(app, args[0]), {to: folderById(app, args[1])});
            return noteAnswer(noteById(app, args[0]));
        }
        default:
            return refuse('No such verb.');
    }
}

// ---------------------------------------------------------------------------------------------------------
// Plain decisions

function isRecentlyDeleted(name) {
    return RECENTLY_DELETED.includes(name);
}

// A note's text as read: Notes' plain text begins with the title line, which is left out when it is the
// note's name, and so are the empty lines that follow it.
function noteText(plaintext, name) {
    let text = normal(plaintext);
    const end = text.indexOf('\n');
    const first = end < 0 ? text : text.slice(0, end);
    if (first.trim() === normal(name).trim()) text = end < 0 ? '' : text.slice(end + 1);
    return text.replace(/^\n+/, '');
}

function escaped(text) {
    return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

// A note's body as written: the title block, then one block per line of the text.
function html(title, text) {
    let body = '<div><h1>' + escaped(title) + '</h1></div>';
    if (text === '') return body;
    for (const line of text.split('\n')) body += line === '' ? '<div><br></div>' : '<div>' + escaped(line) + '</div>';
    return body;
}

// The newest `most` summaries by their change time: the fixed-width date texts sort as the times do.
function latest(rows, most) {
    return rows
        .slice()
        .sort((a, b) => (a.modified < b.modified ? 1 : a.modified > b.modified ? -1 : 0))
        .slice(0, most);
}

// ---------------------------------------------------------------------------------------------------------
// Notes

// Every folder of every account, each account's top folders walked down: a folder inside another carries the
// path of the one above it. The top folder of deleted notes is left out with all it holds.
function folders(app) {
    const rows = [];
    for (const account of app.accounts()) {
        const accountName = normal(account.name());
        const accountId = textOf(account.id());
        const tops = account.folders().filter((folder) =>
            absorbed(() => textOf(folder.container().id()) === accountId, true),
        );
        for (const top of tops) {
            if (isRecentlyDeleted(normal(top.name()))) continue;
            walk(top, '', accountName, rows);
        }
    }
    return rows;
}

function walk(folder, above, account, rows) {
    const name = (above ? above + '/' : '') + normal(folder.name());
    rows.push({id: textOf(folder.id()), name: name, account: account});
    for (const inside of absorbed(() => folder.folders(), [])) walk(inside, name, account, rows);
}

function folderById(app, id) {
    const folder = app.folders.byId(id);
    if (absorbed(() => folder.name(), null) === null) refuse('That folder is not in Notes any more.');
    return folder;
}

function noteById(app, id) {
    const note = app.notes.byId(id);
    if (absorbed(() => note.name(), null) === null) refuse('That note is not in Notes any more.');
    return note;
}

// The notes as summaries, one scripting request per property.
function summaries(notes) {
    const ids = notes.id();
    const names = notes.name();
    const modified = notes.modificationDate();
    return ids.map((id, i) => ({id: textOf(id), name: normal(names[i]), modified: dateText(modified[i])}));
}

function found(app, folderId, words, most) {
    const within = folderId ? folderById(app, folderId).notes : app.notes;
    const matching = within.whose({_or: [{name: {_contains: words}}, {plaintext: {_contains: words}}]})();
    return matching.slice(0, most).map((note) => {
        const row = {id: textOf(note.id()), name: normal(note.name()), modified: dateText(note.modificationDate())};
        const folder = absorbed(() => normal(note.container().name()), null);
        if (folder !== null) row.folder = folder;
        return row;
    });
}

function attachmentCount(note) {
    return absorbed(() => note.attachments().length, 0);
}

function noteAnswer(note) {
    if (absorbed(() => note.passwordProtected() === true, false)) refuse(LOCKED);
    const name = normal(note.name());
    return {
        id: textOf(note.id()),
        name: name,
        folder: absorbed(() => normal(note.container().name()), ''),
        created: dateText(absorbed(() => note.creationDate(), null)),
        modified: dateText(absorbed(() => note.modificationDate(), null)),
        text: noteText(note.plaintext(), name),
        attachments: attachmentCount(note),
    };
}

function create(folder, app, title, text) {
    const note = app.Note({name: title, body: html(title, normal(text))});
    folder.notes.push(note);
    return noteAnswer(note);
}

function edit(note, title, text, hasText) {
    const current = noteAnswer(note);
    const named = title || current.name;
    if (hasText) {
        if (current.attachments > 0) {
            refuse(
                'That note holds pictures or files, which new text would remove. Its text is changed in Notes itself.',
            );
        }
        note.body = html(named, normal(text));
    } else if (title) {
        note.name = title;
    }
    return noteAnswer(note);
}
