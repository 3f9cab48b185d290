// The recognition part: the words of a picture as Vision reads them on this Mac. It heads the picture script
// and the PDF script, which call `languages()` and `recognise()`; it holds nothing of either.
//
// A line is {t, x, y, w, h, dx, dy}: its text, its box in Vision's picture coordinates (0 to 1, origin at the
// bottom left) and the way its words run (from its top-left corner to its top-right corner). The program puts
// the lines in reading order.
//
// The decisions (which languages to ask for, how two readings are merged) are plain functions over plain data.

'use strict';

ObjC.import('Vision');
ObjC.import('AppKit');

// Languages whose letters a Latin model drops; a Korean model reads Latin letters, though without their
// accents.
const WIDE_LANGUAGES = ['ko', 'ja', 'zh', 'yue', 'ru', 'uk', 'th', 'ar', 'ars'];
// What this Mac's recognition should have beside the member's own languages.
const ALSO_WANTED = ['ko-KR', 'en-US'];
// Letters of the Latin scripts and their punctuation, as code point ranges.
const LATIN_RANGES = [
    [0x0000, 0x024f],
    [0x1e00, 0x1eff],
    [0x2000, 0x206f],
    [0x20a0, 0x20cf],
    [0x2100, 0x218f],
];

// The plain value of a system object: a script string, or null when there is none.
function said(o) {
    if (o === undefined || o === null) return null;
    if (typeof o.isNil === 'function' && o.isNil()) return null;
    const value = ObjC.unwrap(o);
    return value === undefined || value === null ? null : value;
}

function isWideLanguage(code) {
    return WIDE_LANGUAGES.some((language) => new RegExp('^' + language + '\\b').test(code));
}

function hasWideLetter(text) {
    for (const ch of String(text)) {
        const point = ch.codePointAt(0);
        if (!LATIN_RANGES.some(([low, high]) => point >= low && point <= high)) return true;
    }
    return false;
}

// For each wanted code, the supported one that matches it best: the same code, else the same language and
// second part, else the same language; each once, in the wanted order. `missing` are those of ALSO_WANTED
// not supported exactly.
function chooseLanguages(supported, wanted) {
    const use = [];
    for (const code of wanted) {
        const [language, second] = String(code).split('-');
        const partsOf = (c) => String(c).split('-');
        const found =
            supported.find((c) => c === code) ||
            supported.find((c) => partsOf(c)[0] === language && second !== undefined && partsOf(c)[1] === second) ||
            supported.find((c) => partsOf(c)[0] === language);
        if (found !== undefined && !use.includes(found)) use.push(found);
    }
    return {use, missing: ALSO_WANTED.filter((code) => !supported.includes(code))};
}

function languages() {
    const probe = $.VNRecognizeTextRequest.alloc.init;
    probe.recognitionLevel = 0;
    let supported;
    if (probe.respondsToSelector('supportedRecognitionLanguagesAndReturnError:'))
        supported = probe.supportedRecognitionLanguagesAndReturnError(null);
    else
        supported = $.VNRecognizeTextRequest.supportedRecognitionLanguagesForTextRecognitionLevelRevisionError(
            0,
            probe.revision,
            null,
        );
    const preferred = ObjC.deepUnwrap($.NSLocale.preferredLanguages) || [];
    return chooseLanguages(ObjC.deepUnwrap(supported) || [], preferred.concat(ALSO_WANTED));
}

function request(codes) {
    const made = $.VNRecognizeTextRequest.alloc.init;
    made.recognitionLevel = 0;
    made.usesLanguageCorrection = true;
    made.recognitionLanguages = $(codes);
    return made;
}

function linesOf(made) {
    const lines = [];
    const observations = made.results;
    const count = observations ? observations.count : 0;
    for (let i = 0; i < count; i++) {
        const observation = observations.objectAtIndex(i);
        const candidates = observation.topCandidates(1);
        if (!candidates || candidates.count === 0) continue;
        const text = said(candidates.objectAtIndex(0).string);
        if (text === null || text.trim() === '') continue;
        const box = observation.boundingBox;
        const left = observation.topLeft;
        const right = observation.topRight;
        lines.push({
            t: text,
            x: box.origin.x,
            y: box.origin.y,
            w: box.size.width,
            h: box.size.height,
            dx: right.x - left.x,
            dy: right.y - left.y,
        });
    }
    return lines;
}

// The area two boxes share over the area they cover together (a union of 0 counts as 1).
function overlap(a, b) {
    const width = Math.max(0, Math.min(a.x + a.w, b.x + b.w) - Math.max(a.x, b.x));
    const height = Math.max(0, Math.min(a.y + a.h, b.y + b.h) - Math.max(a.y, b.y));
    const shared = width * height;
    const union = a.w * a.h + b.w * b.h - shared;
    return shared / (union === 0 ? 1 : union);
}

// The first reading (wide and Latin languages) keeps its wide letters; its other lines take the Latin
// reading's words where one line clearly is the same, keeping the first reading's box. Latin lines found
// nowhere in the first reading come last.
function merge(first, second) {
    const used = second.map(() => false);
    const merged = first.map((line) => {
        if (hasWideLetter(line.t)) return line;
        let best = -1;
        let bestOverlap = 0.5;
        second.forEach((other, i) => {
            if (used[i]) return;
            const shared = overlap(line, other);
            if (shared > bestOverlap) {
                best = i;
                bestOverlap = shared;
            }
        });
        if (best < 0) return line;
        used[best] = true;
        return Object.assign({}, line, {t: second[best].t});
    });
    second.forEach((other, i) => {
        if (!used[i] && !first.some((line) => overlap(line, other) > 0.2)) merged.push(other);
    });
    return merged;
}

// The lines of the handler's picture, or null when Vision fails. Both readings come from one pass.
function recognise(handler, codes) {
    const wide = codes.filter(isWideLanguage);
    const latin = codes.filter((code) => !isWideLanguage(code));
    const requests = [request(wide.concat(latin))];
    if (wide.length > 0 && latin.length > 0) requests.push(request(latin));
    if (!handler.performRequestsError($(requests), null)) return null;
    const first = linesOf(requests[0]);
    return requests.length === 1 ? first : merge(first, linesOf(requests[1]));
}
