// The picture part: the words of one picture file.
//
//     osascript -l JavaScript -e <recognition part + this part> PATH
//
// It prints {lines, languages, missing}, or {failed: "unreadable"} when Vision cannot read the picture.

function run(argv) {
    const chosen = languages();
    const url = $.NSURL.fileURLWithPath(String(argv[0]));
    const handler = $.VNImageRequestHandler.alloc.initWithURLOptions(url, $({}));
    const lines = recognise(handler, chosen.use);
    if (lines === null) return JSON.stringify({failed: 'unreadable'});
    return JSON.stringify({lines, languages: chosen.use, missing: chosen.missing});
}
