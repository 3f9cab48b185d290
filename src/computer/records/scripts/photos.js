// A photo's words in Photos: its title, caption and keywords, which only Photos' own scripting sets.
//
//     osascript -l JavaScript -e <this script> VERB ID WANTED
//
//   read  ID          the photo's words
//   set   ID WANTED   sets what the JSON object WANTED holds (any of title, caption, keywords), then reads
//
// It answers {title, caption, keywords}. Photos is quit again after the run when it was not running before.

function run(argv) {
    const verb = textOf(argv[0]);
    const app = Application('Photos');
    return withApp(
        app,
        () => true,
        () => answered(() => perform(app, verb, textOf(argv[1]), textOf(argv[2]))),
    );
}

function perform(app, verb, id, wanted) {
    if (verb !== 'read' && verb !== 'set') return refuse('No such verb.');
    const item = app.mediaItems.byId(id);
    if (absorbed(() => item.id(), null) === null) refuse('That photo is not in Photos any more.');
    if (verb === 'set') setWords(item, JSON.parse(wanted || '{}'));
    return wordsOf(item);
}

// Sets only what is wanted: a missing key leaves that word as it is, a null one empties it.
function setWords(item, wanted) {
    if ('title' in wanted) item.name = textOf(wanted.title);
    if ('caption' in wanted) item.description = textOf(wanted.caption);
    if ('keywords' in wanted) item.keywords = wanted.keywords;
}

function wordsOf(item) {
    return {
        title: normal(item.name()),
        caption: normal(item.description()),
        keywords: (item.keywords() || []).map(normal),
    };
}
