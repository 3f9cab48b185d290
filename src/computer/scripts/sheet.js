// Draws a contact sheet of a PDF: its first pages side by side in a grid, each numbered above its picture.
//
//     osascript -l JavaScript -e <this script> PDF JPEG EDGE MOST
//
//   PDF    the PDF's full path (a copy or an export, never the member's own file)
//   JPEG   where the sheet is written
//   EDGE   the sheet's width in pixels
//   MOST   the most pages on the sheet
//
// It answers one line: "ok COUNT DRAWN WIDTH HEIGHT"; "empty" for a document without pages; "unreadable" when
// the PDF cannot be opened; "nocontext" when no bitmap could be drawn in; "unwritten" when the sheet could
// not be written.
//
// The layout is plain functions over plain numbers; only `drawSheet` and the JPEG writing (jpeg.js, which
// stands first in this script) talk to PDFKit and AppKit.

// Pixels between cells and around them; the most columns; the smallest label in points.
const GAP = 12;
const MOST_COLUMNS = 8;
const SMALLEST_LABEL = 16;
// The sheet's ground and the labels' grey.
const GROUND = 0.93;
const INK = 0.1;

function run(argv) {
    return drawSheet(String(argv[0]), String(argv[1]), Number(argv[2]), Number(argv[3]));
}

// The sheet for `count` pages, at most `most` of them, `edge` pixels wide, its cells shaped by the first
// page (`width` × `height`): how many are drawn (`n`), in how many columns and rows, each cell `cellWidth`
// wide with a picture `pictureHeight` high under a label strip, and the sheet's own size.
function sheetLayout(count, most, edge, width, height) {
    const n = Math.min(count, most);
    const columns = Math.min(Math.ceil(Math.sqrt(n)), MOST_COLUMNS);
    const rows = Math.ceil(n / columns);
    const cellWidth = Math.floor((edge - GAP * (columns + 1)) / columns);
    const pictureHeight = Math.max(1, Math.round((cellWidth * height) / width));
    const label = labelSize(cellWidth);
    const strip = label + 10;
    const cellHeight = strip + pictureHeight;
    return {
        n,
        columns,
        rows,
        cellWidth,
        pictureHeight,
        label,
        strip,
        cellHeight,
        width: edge,
        height: rows * cellHeight + GAP * (rows + 1),
    };
}

// The label's size in points for a cell that wide.
function labelSize(cellWidth) {
    return Math.max(SMALLEST_LABEL, Math.round(cellWidth / 14));
}

// Where page `i` (from 0) goes: the cell's left edge and the bottom of its picture, y growing upward so that
// the first row is at the top; its label stands in the strip above the picture.
function cellAt(layout, i) {
    const column = i % layout.columns;
    const row = Math.floor(i / layout.columns);
    const x = GAP + column * (layout.cellWidth + GAP);
    const y = layout.height - GAP - row * (layout.cellHeight + GAP) - layout.cellHeight;
    return {x, y, labelX: x + 2, labelY: y + layout.pictureHeight + 3};
}

// A page of that size fitted into a cell's picture, centred: its size and its offsets in the cell.
function fitted(layout, width, height) {
    const k = Math.min(layout.cellWidth / width, layout.pictureHeight / height);
    const w = Math.round(width * k);
    const h = Math.round(height * k);
    return {
        width: w,
        height: h,
        dx: Math.floor((layout.cellWidth - w) / 2),
        dy: Math.floor((layout.pictureHeight - h) / 2),
    };
}

function drawSheet(pdfPath, jpegPath, edge, most) {
    ObjC.import('PDFKit');
    ObjC.import('AppKit');
    const document = $.PDFDocument.alloc.initWithURL($.NSURL.fileURLWithPath(pdfPath));
    if (!document || document.isNil()) return 'unreadable';
    const count = Number(document.pageCount);
    if (count < 1) return 'empty';
    const first = document.pageAtIndex(0).boundsForBox(MEDIA_BOX).size;
    const layout = sheetLayout(count, most, edge, first.width, first.height);

    const bitmap = $.NSBitmapImageRep.alloc
        .initWithBitmapDataPlanesPixelsWidePixelsHighBitsPerSampleSamplesPerPixelHasAlphaIsPlanarColorSpaceNameBytesPerRowBitsPerPixel(
            null, layout.width, layout.height, 8, 4, true, false, $.NSCalibratedRGBColorSpace, 0, 0);
    const context = bitmap && !bitmap.isNil() ? $.NSGraphicsContext.graphicsContextWithBitmapImageRep(bitmap) : null;
    if (!context || context.isNil()) return 'nocontext';
    $.NSGraphicsContext.saveGraphicsState;
    $.NSGraphicsContext.setCurrentContext(context);
    $.NSColor.colorWithCalibratedWhiteAlpha(GROUND, 1).setFill;
    $.NSRectFill($.NSMakeRect(0, 0, layout.width, layout.height));
    const font = $.NSFont.boldSystemFontOfSize(layout.label);
    const ink = $.NSColor.colorWithCalibratedWhiteAlpha(INK, 1);
    for (let i = 0; i < layout.n; i++) {
        const page = document.pageAtIndex(i);
        const size = page.boundsForBox(MEDIA_BOX).size;
        const cell = cellAt(layout, i);
        const fit = fitted(layout, size.width, size.height);
        $.NSColor.whiteColor.setFill;
        $.NSRectFill($.NSMakeRect(cell.x, cell.y, layout.cellWidth, layout.pictureHeight));
        const image = page.thumbnailOfSizeForBox($.NSMakeSize(fit.width, fit.height), MEDIA_BOX);
        image.drawInRectFromRectOperationFraction(
            $.NSMakeRect(cell.x + fit.dx, cell.y + fit.dy, fit.width, fit.height), $.NSZeroRect,
            $.NSCompositingOperationSourceOver, 1);
        const attributes = $.NSMutableDictionary.dictionary;
        attributes.setObjectForKey(font, $.NSFontAttributeName);
        attributes.setObjectForKey(ink, $.NSForegroundColorAttributeName);
        $(String(i + 1)).drawAtPointWithAttributes($.NSMakePoint(cell.labelX, cell.labelY), attributes);
    }
    context.flushGraphics;
    $.NSGraphicsContext.restoreGraphicsState;
    if (!writeJpeg(bitmap, jpegPath)) return 'unwritten';
    return ['ok', count, layout.n, layout.width, layout.height].join(' ');
}
