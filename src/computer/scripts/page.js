// Draws one page of a PDF as a JPEG, its longer side a given number of pixels.
//
//     osascript -l JavaScript -e <this script> PDF JPEG PAGE EDGE
//
//   PDF    the PDF's full path (a copy or an export, never the member's own file)
//   JPEG   where the picture is written
//   PAGE   the page's number, from 1
//   EDGE   the picture's longer side in pixels
//
// It answers one line: "ok COUNT WIDTH HEIGHT"; "pages COUNT" when the document has no such page;
// "unreadable" when the PDF cannot be opened; "unwritten" when the picture could not be written.
//
// The geometry is plain functions over plain numbers; only `drawPage` and the JPEG writing (jpeg.js, which
// stands first in this script) talk to PDFKit and AppKit.


function run(argv) {
    return drawPage(String(argv[0]), String(argv[1]), Number(argv[2]), Number(argv[3]));
}

// Whether a page number names a page of a document of `count` pages.
function pageWithin(number, count) {
    return Number.isInteger(number) && number >= 1 && number <= count;
}

// The picture's size for a page of that size scaled so that its longer side is `edge`, each side to the
// nearest whole pixel.
function pageSize(width, height, edge) {
    const k = edge / Math.max(width, height);
    return {width: Math.round(width * k), height: Math.round(height * k)};
}

function drawPage(pdfPath, jpegPath, number, edge) {
    ObjC.import('PDFKit');
    ObjC.import('AppKit');
    const document = $.PDFDocument.alloc.initWithURL($.NSURL.fileURLWithPath(pdfPath));
    if (!document || document.isNil()) return 'unreadable';
    const count = Number(document.pageCount);
    if (!pageWithin(number, count)) return 'pages ' + count;
    const page = document.pageAtIndex(number - 1);
    const box = page.boundsForBox(MEDIA_BOX);
    const size = pageSize(box.size.width, box.size.height, edge);
    const image = page.thumbnailOfSizeForBox($.NSMakeSize(size.width, size.height), MEDIA_BOX);
    const bitmap = $.NSBitmapImageRep.imageRepWithData(image.TIFFRepresentation);
    if (!writeJpeg(bitmap, jpegPath)) return 'unwritten';
    return ['ok', count, size.width, size.height].join(' ');
}
