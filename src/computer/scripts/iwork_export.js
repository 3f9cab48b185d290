// Draws a Keynote, Pages or Numbers document that is not open into a PDF: the app opens it, exports it and
// closes it again without saving, so the member's file is never changed.
//
//     osascript -l JavaScript -e <this script> APP PATH DEST
//
//   APP    "Keynote", "Pages" or "Numbers"
//   PATH   the document's full path
//   DEST   the PDF to write
//
// It answers "ok"; an error (the app cannot open the file, a dialog of its own stops it) ends the run with
// its words. Everything it works on comes in its arguments.

'use strict';

function run(argv) {
    const app = Application(String(argv[0]));
    const document = app.open(Path(String(argv[1])));
    app.export(document, {to: Path(String(argv[2])), as: 'PDF'});
    document.close({saving: 'no'});
    return 'ok';
}
