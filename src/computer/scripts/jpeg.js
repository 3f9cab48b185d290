// What the pictures' scripts share: PDFKit's box and AppKit's JPEG writing. It stands first in each of them.

'use strict';

// PDFKit's media box, and AppKit's JPEG file type.
const MEDIA_BOX = 0;
const JPEG_TYPE = 3;
// How strongly the JPEG is compressed: 1 keeps the most.
const QUALITY = 0.8;

// Encodes a bitmap as JPEG and writes it whole, or not at all.
function writeJpeg(bitmap, path) {
    if (!bitmap || bitmap.isNil()) return false;
    const properties = $.NSDictionary.dictionaryWithObjectForKey($.NSNumber.numberWithDouble(QUALITY),
                                                                 $.NSImageCompressionFactor);
    const data = bitmap.representationUsingTypeProperties(JPEG_TYPE, properties);
    if (!data || data.isNil()) return false;
    return Boolean(data.writeToFileAtomically(path, true));
}
