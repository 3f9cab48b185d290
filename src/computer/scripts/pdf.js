// The PDF script: makes a checked set of changes in a PDF with PDFKit.
//
//     osascript -l JavaScript -e <this script> edit PATH STEPS OUT
//
//   edit   the STEPS (a JSON list) checked and made in order on the document as read, the result written to
//          OUT: {applied, count}, {refused: code or sentence} or {failed: "unreadable" or "unwritten"}
//
// The decisions (fields of a form, where each page stands after earlier steps, the field rules) are plain
// functions over a document given as plain functions, so they run without PDFKit.

'use strict';

ObjC.import('Quartz');

const ON_WORDS = ['on', 'yes', 'true', '1', 'checked', 'x'];
const OFF_WORDS = ['off', 'no', 'false', '0', 'unchecked', ''];

function run(argv) {
    const verb = String(argv[0]);
    if (verb === 'edit') return JSON.stringify(edit(String(argv[1]), String(argv[2]), String(argv[3])));
    return JSON.stringify({failed: 'unknown verb'});
}

// The plain value of a system object: a script string, or null when there is none.
function said(o) {
    if (o === undefined || o === null) return null;
    if (typeof o.isNil === 'function' && o.isNil()) return null;
    const value = ObjC.unwrap(o);
    return value === undefined || value === null ? null : value;
}

function openPdf(path) {
    const document = $.PDFDocument.alloc.initWithURL($.NSURL.fileURLWithPath(path));
    return document && !document.isNil() ? document : null;
}

// The document's pages as plain functions: {annotations: () => [widget]} where a widget answers
// type(), name(), control(), readOnly(), value(), choices(), on(), stateName().
function pdfPages(document) {
    const pages = [];
    for (let i = 0; i < document.pageCount; i++) pages.push(pdfPage(document.pageAtIndex(i)));
    return pages;
}

function pdfPage(page) {
    return {
        annotations: () => (ObjC.unwrap(page.annotations) || []).map(pdfWidget),
    };
}

const CONTROLS = {0: 'button', 1: 'radio', 2: 'checkbox'};

function pdfWidget(a) {
    return {
        type: () => said(a.widgetFieldType),
        name: () => said(a.fieldName),
        control: () => CONTROLS[a.widgetControlType] || 'button',
        readOnly: () => Boolean(a.isReadOnly),
        value: () => said(a.widgetStringValue) || '',
        choices: () => ObjC.deepUnwrap(a.choices) || [],
        on: () => a.buttonWidgetState === 1,
        stateName: () => said(a.buttonWidgetStateString) || '',
        setValue: (v) => {
            a.widgetStringValue = v;
        },
        setOn: (on) => {
            a.buttonWidgetState = on ? 1 : 0;
        },
    };
}

function kindOf(widget) {
    const type = widget.type();
    if (type === '/Tx') return 'text';
    if (type === '/Ch') return 'choice';
    if (type === '/Sig') return 'signature';
    if (type === '/Btn') return widget.control();
    return 'button';
}

// The form's fields: widgets of one name are one field, in the order names first appear.
function fieldsOf(pages) {
    const fields = [];
    const byName = {};
    pages.forEach((page, index) => {
        for (const widget of page.annotations()) {
            const type = widget.type();
            const name = widget.name();
            if (!type || !name) continue;
            let field = byName[name];
            if (!field) {
                field = {name, kind: kindOf(widget), page: index + 1, value: '', options: [], readonly: false};
                byName[name] = field;
                fields.push(field);
            }
            addWidget(field, widget);
        }
    });
    return fields;
}

function addWidget(field, widget) {
    if (widget.readOnly()) field.readonly = true;
    const kind = kindOf(widget);
    if (kind === 'text' || kind === 'choice') {
        field.value = widget.value() || '';
        const choices = widget.choices();
        if (kind === 'choice' && choices.length > 0) field.options = choices;
    } else if (kind === 'checkbox') {
        field.value = widget.on() ? 'on' : 'off';
        field.options = [widget.stateName() || 'Yes'];
    } else if (kind === 'radio') {
        const name = widget.stateName();
        if (name !== '' && !field.options.includes(name)) field.options.push(name);
        if (widget.on()) field.value = name;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Editing.

class Refusal {
    constructor(refused) {
        this.refused = refused;
    }
}

function refuse(refused) {
    throw new Refusal(refused);
}

function plural(count) {
    return count === 1 ? '' : 's';
}

function quoted(text) {
    return '"' + text + '"';
}

function pagesText(numbers) {
    return numbers.length === 1 ? 'page ' + numbers[0] : 'pages ' + numbers.join(', ');
}

// The engine over a document given as plain functions: count(), indexOf(page), pageAt(i), remove(i),
// insert(page, i), rotation(page), setRotation(page, degrees), assembly, forms, pages() (for the form),
// open(path) for another document ({locked, count, pageAt} or null).
function editOn(document, steps) {
    const asRead = [];
    for (let i = 0; i < document.count(); i++) asRead.push(document.pageAt(i));
    const gone = asRead.map(() => false);
    const lookUp = (n) => {
        if (!Number.isInteger(n) || n < 1 || n > asRead.length)
            refuse('There is no page ' + n + ': the PDF has ' + asRead.length + ' page' + plural(asRead.length) + '.');
        if (gone[n - 1]) refuse('Page ' + n + ' is removed by an earlier step.');
        return asRead[n - 1];
    };
    const applied = [];
    for (const step of steps) {
        if (step.op === 'rotate') {
            for (const n of step.pages) {
                const page = lookUp(n);
                document.setRotation(page, (((document.rotation(page) + step.by) % 360) + 360) % 360);
            }
            applied.push('Turned ' + pagesText(step.pages) + ' ' + step.by + '° clockwise.');
        } else if (step.op === 'remove') {
            if (!document.assembly) refuse('assembly');
            for (const n of step.pages) {
                const page = lookUp(n);
                if (document.count() === 1) refuse('A PDF keeps at least one page: page ' + n + ' is its last.');
                document.remove(document.indexOf(page));
                gone[n - 1] = true;
            }
            applied.push('Removed ' + pagesText(step.pages) + '.');
        } else if (step.op === 'move') {
            if (!document.assembly) refuse('assembly');
            const page = lookUp(step.page);
            document.remove(document.indexOf(page));
            const place = Math.min(Math.max(step.to, 1), document.count() + 1);
            document.insert(page, place - 1);
            applied.push('Moved page ' + step.page + ' to place ' + place + '.');
        } else if (step.op === 'insert') {
            if (!document.assembly) refuse('assembly');
            applied.push(insertPages(document, step, lookUp));
        } else if (step.op === 'field') {
            if (!document.forms) refuse('forms');
            applied.push(setField(document.pages(), step));
        } else {
            refuse('unknown step');
        }
    }
    return applied;
}

function insertPages(document, step, lookUp) {
    const other = document.open(step.from);
    if (!other) refuse(step.name + ' could not be opened as a PDF.');
    if (other.locked) refuse(step.name + ' is locked with a password.');
    const wanted = step.pages && step.pages.length > 0 ? step.pages : [...Array(other.count).keys()].map((i) => i + 1);
    for (const k of wanted)
        if (!Number.isInteger(k) || k < 1 || k > other.count)
            refuse(step.name + ' has no page ' + k + ': it has ' + other.count + '.');
    let at = step.after === 0 ? 0 : document.indexOf(lookUp(step.after)) + 1;
    for (const k of wanted) document.insert(other.copyOf(k - 1), at++);
    const what = 'Put in ' + wanted.length + ' page' + plural(wanted.length) + ' of ' + step.name;
    return step.after === 0 ? what + ' at the front.' : what + ' after page ' + step.after + '.';
}

function setField(pages, step) {
    const qname = quoted(step.name);
    const widgets = [];
    for (const page of pages)
        for (const widget of page.annotations()) if (widget.type() && widget.name() === step.name) widgets.push(widget);
    if (widgets.length === 0) refuse('This PDF has no field called ' + qname + ' — name it as the read lists it.');
    const field = fieldsOf(pages).find((f) => f.name === step.name);
    if (field.kind === 'signature')
        refuse(qname + ' is a signature field: a signature is never placed by wenlox — it is theirs to sign.');
    if (field.kind === 'button') refuse(qname + ' is a button on the form, not a value.');
    if (field.readonly) refuse(qname + ' is read-only on this form.');
    const v = String(step.value);
    if (step.old && step.old !== field.value)
        refuse(qname + ' is now ' + quoted(field.value) + ', not ' + quoted(step.old) + ' — read it again.');
    const oneOf = () => qname + ' is one of ' + field.options.join(', ') + '.';
    if (field.kind === 'choice' && field.options.length > 0 && !field.options.includes(v)) refuse(oneOf());
    if (field.kind === 'text' || field.kind === 'choice') widgets.forEach((w) => w.setValue(v));
    else if (field.kind === 'checkbox') {
        const on = ON_WORDS.includes(v.toLowerCase()) || field.options.includes(v);
        const off = OFF_WORDS.includes(v.toLowerCase());
        if (!on && !off) refuse(qname + ' is a checkbox: set it to on or off.');
        widgets.forEach((w) => w.setOn(on));
    } else if (field.kind === 'radio') {
        if (!field.options.includes(v)) refuse(oneOf());
        widgets.forEach((w) => w.setOn(w.stateName() === v));
    }
    return 'Set ' + qname + ' to ' + quoted(v) + '.';
}

function pdfDocument(document) {
    return {
        count: () => document.pageCount,
        pageAt: (i) => document.pageAtIndex(i),
        indexOf: (page) => document.indexForPage(page),
        remove: (i) => document.removePageAtIndex(i),
        insert: (page, i) => document.insertPageAtIndex(page, i),
        rotation: (page) => page.rotation,
        setRotation: (page, degrees) => {
            page.rotation = degrees;
        },
        assembly: Boolean(document.allowsDocumentAssembly),
        forms: Boolean(document.allowsFormFieldEntry),
        pages: () => pdfPages(document),
        open: (path) => {
            const other = openPdf(path);
            if (!other) return null;
            return {locked: Boolean(other.isLocked), count: other.pageCount, copyOf: (i) => other.pageAtIndex(i).copy};
        },
    };
}

function edit(path, stepsText, out) {
    const document = openPdf(path);
    if (!document) return {failed: 'unreadable'};
    if (document.isLocked) return {refused: 'locked'};
    if (document.isEncrypted) return {refused: 'encrypted'};
    let applied;
    try {
        applied = editOn(pdfDocument(document), JSON.parse(stepsText));
    } catch (error) {
        if (error instanceof Refusal) return {refused: error.refused};
        throw error;
    }
    if (!document.writeToFile(out)) return {failed: 'unwritten'};
    return {applied, count: document.pageCount};
}
