// The PDF script: form fields over stub annotations and the edit engine over a stub document, as plain data.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const {load, plain} = require('../../support/scripts.js');

const script = load('pdf');

// A widget as the script sees one.
function widget({type, name, control = 'button', readOnly = false, value = '', choices = [], on = false, state = ''}) {
    const w = {
        type: () => type,
        name: () => name,
        control: () => control,
        readOnly: () => readOnly,
        value: () => w.current,
        choices: () => choices,
        on: () => w.isOn,
        stateName: () => state,
        setValue: (v) => {
            w.current = v;
        },
        setOn: (o) => {
            w.isOn = o;
        },
        current: value,
        isOn: on,
    };
    return w;
}

function pagesOf(...annotations) {
    return annotations.map((list) => ({annotations: () => list}));
}

const FORM = () =>
    pagesOf(
        [
            widget({type: '/Tx', name: 'Name', value: 'Ann'}),
            widget({type: '/Btn', name: 'Pay', control: 'radio', state: 'Card'}),
            widget({type: '/Btn', name: 'Pay', control: 'radio', state: 'Cash', on: true}),
            widget({type: '/Btn', name: 'Pay', control: 'radio', state: 'Card'}),
            widget({type: null, name: 'Loose'}),
        ],
        [
            widget({type: '/Btn', name: 'Agree', control: 'checkbox'}),
            widget({type: '/Ch', name: 'Size', value: 'M', choices: ['S', 'M']}),
            widget({type: '/Sig', name: 'Sign'}),
            widget({type: '/Tx', name: 'Ref', readOnly: true}),
            widget({type: '/Btn', name: 'Send', control: 'button'}),
            widget({type: '/Foo', name: 'Odd'}),
        ],
    );

test('fieldsOf groups widgets by name, radio options once, checkbox Yes by default', () => {
    assert.deepStrictEqual(plain(script.fieldsOf(FORM())), [
        {name: 'Name', kind: 'text', page: 1, value: 'Ann', options: [], readonly: false},
        {name: 'Pay', kind: 'radio', page: 1, value: 'Cash', options: ['Card', 'Cash'], readonly: false},
        {name: 'Agree', kind: 'checkbox', page: 2, value: 'off', options: ['Yes'], readonly: false},
        {name: 'Size', kind: 'choice', page: 2, value: 'M', options: ['S', 'M'], readonly: false},
        {name: 'Sign', kind: 'signature', page: 2, value: '', options: [], readonly: false},
        {name: 'Ref', kind: 'text', page: 2, value: '', options: [], readonly: true},
        {name: 'Send', kind: 'button', page: 2, value: '', options: [], readonly: false},
        {name: 'Odd', kind: 'button', page: 2, value: '', options: [], readonly: false},
    ]);
});

// A document of `count` pages named p1…pN as plain data.
function documentOf(count, {assembly = true, forms = true, form = FORM(), others = {}} = {}) {
    const doc = {
        list: Array.from({length: count}, (_, i) => ({id: 'p' + (i + 1), rotation: 0})),
        count: () => doc.list.length,
        pageAt: (i) => doc.list[i],
        indexOf: (page) => doc.list.indexOf(page),
        remove: (i) => doc.list.splice(i, 1),
        insert: (page, i) => doc.list.splice(i, 0, page),
        rotation: (page) => page.rotation,
        setRotation: (page, degrees) => {
            page.rotation = degrees;
        },
        assembly,
        forms,
        pages: () => form,
        open: (path) => others[path] || null,
    };
    return doc;
}

function edited(doc, steps) {
    try {
        return {applied: plain(script.editOn(doc, steps))};
    } catch (error) {
        if (error && 'refused' in error) return {refused: error.refused};
        throw error;
    }
}

test('the edit engine names pages as read, whatever earlier steps did', () => {
    const cases = [
        {
            what: 'remove 3 and 3',
            count: 5,
            steps: [{op: 'remove', pages: [3, 3]}],
            out: {refused: 'Page 3 is removed by an earlier step.'},
        },
        {
            what: 'move 4 to 2, then turn 4',
            count: 5,
            steps: [
                {op: 'move', page: 4, to: 2},
                {op: 'rotate', pages: [4], by: -90},
            ],
            out: {applied: ['Moved page 4 to place 2.', 'Turned page 4 -90° clockwise.']},
            order: ['p1', 'p4', 'p2', 'p3', 'p5'],
            turned: {p4: 270},
        },
        {
            what: 'insert after a removed page',
            count: 3,
            steps: [
                {op: 'remove', pages: [2]},
                {op: 'insert', after: 2, from: '/o.pdf', name: 'o.pdf'},
            ],
            out: {refused: 'Page 2 is removed by an earlier step.'},
        },
        {
            what: 'remove every page of three',
            count: 3,
            steps: [{op: 'remove', pages: [1, 2, 3]}],
            out: {refused: 'A PDF keeps at least one page: page 3 is its last.'},
        },
        {
            what: 'a page that is not there',
            count: 1,
            steps: [{op: 'rotate', pages: [2], by: 90}],
            out: {refused: 'There is no page 2: the PDF has 1 page.'},
        },
        {
            what: 'insertion at the front and after a page',
            count: 2,
            steps: [
                {op: 'insert', after: 0, from: '/o.pdf', name: 'o.pdf', pages: [2]},
                {op: 'insert', after: 1, from: '/o.pdf', name: 'o.pdf'},
                {op: 'remove', pages: [1, 2]},
            ],
            out: {
                applied: [
                    'Put in 1 page of o.pdf at the front.',
                    'Put in 2 pages of o.pdf after page 1.',
                    'Removed pages 1, 2.',
                ],
            },
            order: ['o2', 'o1', 'o2'],
        },
        {
            what: 'a page the other PDF lacks',
            count: 1,
            steps: [{op: 'insert', after: 0, from: '/o.pdf', name: 'o.pdf', pages: [3]}],
            out: {refused: 'o.pdf has no page 3: it has 2.'},
        },
        {
            what: 'no assembly',
            count: 2,
            assembly: false,
            steps: [{op: 'move', page: 1, to: 9}],
            out: {refused: 'assembly'},
        },
        {what: 'an unknown step', count: 1, steps: [{op: 'crop'}], out: {refused: 'unknown step'}},
    ];
    const other = {locked: false, count: 2, copyOf: (i) => ({id: 'o' + (i + 1), rotation: 0})};
    for (const c of cases) {
        const doc = documentOf(c.count, {assembly: c.assembly !== false, others: {'/o.pdf': other}});
        assert.deepStrictEqual(edited(doc, c.steps), c.out, c.what);
        if (c.order) assert.deepStrictEqual(doc.list.map((p) => p.id), c.order, c.what);
        for (const [id, degrees] of Object.entries(c.turned || {}))
            assert.strictEqual(doc.list.find((p) => p.id === id).rotation, degrees, c.what);
    }
});

test('the field rules', () => {
    const cases = [
        {step: {name: 'Agree', value: 'X'}, out: 'Set "Agree" to "X".', on: true},
        {step: {name: 'Agree', value: 'Yes'}, out: 'Set "Agree" to "Yes".', on: true},
        {step: {name: 'Agree', value: ''}, out: 'Set "Agree" to "".', on: false},
        {step: {name: 'Agree', value: 'maybe'}, refused: '"Agree" is a checkbox: set it to on or off.'},
        {step: {name: 'Pay', value: 'Card'}, out: 'Set "Pay" to "Card".'},
        {step: {name: 'Pay', value: 'Gold'}, refused: '"Pay" is one of Card, Cash.'},
        {step: {name: 'Size', value: 'XL'}, refused: '"Size" is one of S, M.'},
        {step: {name: 'Name', value: 'Bo', old: 'Al'}, refused: '"Name" is now "Ann", not "Al" — read it again.'},
        {step: {name: 'Name', value: 'Bo', old: 'Ann'}, out: 'Set "Name" to "Bo".'},
        {step: {name: 'Sign', value: 'x'}, refused: '"Sign" is a signature field: a signature is never placed by wenlox — it is theirs to sign.'},
        {step: {name: 'Send', value: 'x'}, refused: '"Send" is a button on the form, not a value.'},
        {step: {name: 'Ref', value: 'x'}, refused: '"Ref" is read-only on this form.'},
        {step: {name: 'Loose', value: 'x'}, refused: 'This PDF has no field called "Loose" — name it as the read lists it.'},
    ];
    for (const c of cases) {
        const form = FORM();
        const out = edited(documentOf(1, {form}), [Object.assign({op: 'field'}, c.step)]);
        assert.deepStrictEqual(out, c.refused ? {refused: c.refused} : {applied: [c.out]}, c.step.name + ' ' + c.step.value);
        if ('on' in c) assert.strictEqual(form[1].annotations()[0].isOn, c.on);
    }
    const form = FORM();
    edited(documentOf(1, {form}), [{op: 'field', name: 'Pay', value: 'Card'}]);
    assert.deepStrictEqual(form[0].annotations().slice(1, 4).map((w) => w.isOn), [true, false, true]);
    assert.deepStrictEqual(edited(documentOf(1, {forms: false}), [{op: 'field', name: 'Name', value: 'x'}]), {
        refused: 'forms',
    });
});
