// The Mail script: its plain decisions, and its runs over a small fake of Mail.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const {load, plain} = require('../../../support/scripts.js');
const {property, thing, elements} = require('../../../support/scripting.js');

const DAY = 24 * 3600 * 1000;
const NOON = Date.UTC(2026, 10, 18, 12, 0);

function message(id, properties = {}) {
    return thing({
        id: id,
        subject: 'Subject ' + id,
        sender: 'Ann <ann@example.com>',
        dateReceived: new Date(NOON - id * 60000),
        readStatus: false,
        flaggedStatus: false,
        messageId: '<' + id + '@example.com>',
        content: 'Hello',
        toRecipients: [],
        ccRecipients: [],
        mailAttachments: [],
        ...properties,
    });
}

function mailbox(name, messages, properties = {}) {
    const box = thing({name: name, unreadCount: 0, class: 'mailbox', container: () => undefined, ...properties});
    box.messages = elements(messages);
    return box;
}

// Mail with accounts ({name, mailboxes, enabled, emailAddresses}); `calls` keeps the commands it was given.
function mailApp(accounts, {running = false} = {}) {
    const calls = [];
    const app = thing({
        running: running,
        quit: () => calls.push(['quit']),
        accounts: accounts.map((account) =>
            thing({enabled: true, emailAddresses: [], ...account, mailboxes: account.mailboxes}),
        ),
        inbox: mailbox('Inbox', []),
        draftsMailbox: mailbox('Drafts', []),
        sentMailbox: mailbox('Sent', []),
        outbox: mailbox('Outbox', []),
    });
    app.calls = calls;
    app.move = (what, options) => calls.push(['move', what.id(), options.to.name()]);
    app.delete = (what) => calls.push(['delete', what.id()]);
    return app;
}

function ran(script, argv) {
    return plain(JSON.parse(script.run(argv)));
}

test('Every line break Mail gives becomes one LF', () => {
    const mail = load('mail');
    assert.strictEqual(mail.normal('a\r\nb\rc\u2028d\u2029e\n\nf'), 'a\nb\nc\nd\ne\n\nf');
    assert.strictEqual(mail.normal(undefined), '');
});

test('An attachment is saved under a plain name the folder does not hold yet', () => {
    const mail = load('mail');
    const cases = [
        // [attachment's name, names the folder holds, name written]
        ['report.pdf', [], 'report.pdf'],
        ['report.pdf', ['report.pdf', 'report 2.pdf'], 'report 3.pdf'],
        ['', [], 'attachment'],
        ['../../.zshenv', [], '-..-.zshenv'],
        ['a/b', [], 'a-b'],
        ['.profile', ['profile'], 'profile 2'],
        [' \t..hidden.tar.gz', ['hidden.tar.gz'], 'hidden.tar 2.gz'],
        ['..', [], 'attachment'],
        ['notes', ['notes'], 'notes 2'],
    ];
    for (const [name, held, written] of cases) {
        const taken = new Set(held);
        assert.strictEqual(mail.freeName(mail.leaf(name), (one) => taken.has(one)), written, name);
    }
    const all = new Set(['a.pdf']);
    for (let n = 2; n <= 998; n++) all.add('a ' + n + '.pdf');
    assert.strictEqual(mail.freeName('a.pdf', (one) => all.has(one)), 'a 999.pdf');
    all.add('a 999.pdf');
    assert.strictEqual(mail.freeName('a.pdf', (one) => all.has(one)), null);
});

test('Saving writes every attachment into the folder, and refuses when the names run out', () => {
    const files = new Set(['/home/ann/Mail/report.pdf']);
    const saved = [];
    const attachment = (name) => thing({name: name, fileSize: 10});
    const box = mailbox('INBOX', [
        message(7, {mailAttachments: [attachment('report.pdf'), attachment('report.pdf'), attachment('../x')]}),
        message(8),
    ]);
    const app = mailApp([{name: 'Work', mailboxes: [box]}]);
    app.save = (what, options) => {
        saved.push(String(options.in));
        files.add(String(options.in));
    };
    const mail = load('mail', {Mail: app}, files);

    assert.deepStrictEqual(ran(mail, ['save', 'quit', 'Work/INBOX', '7', '/home/ann/Mail', '']), [
        '/home/ann/Mail/report 2.pdf',
        '/home/ann/Mail/report 3.pdf',
        '/home/ann/Mail/-x',
    ]);
    assert.deepStrictEqual(saved, ['/home/ann/Mail/report 2.pdf', '/home/ann/Mail/report 3.pdf', '/home/ann/Mail/-x']);

    const refusals = [
        [['Work/INBOX', '8', '/f', ''], 'That message has no attachments.'],
        [['Work/INBOX', '7', '/f', 'x'], 'That message has no attachment named \u201cx\u201d; a Read names them.'],
        [['Work/INBOX', '7a', '/f', ''], 'That message is not in Mail any more.'],
        [['Work/INBOX', '9', '/f', ''], 'That message is not in Mail any more.'],
        [['Nowhere', '7', '/f', ''], 'There is no mailbox \u201cNowhere\u201d in their Mail. List mail: names them.'],
    ];
    for (const [args, text] of refusals) assert.deepStrictEqual(ran(mail, ['save', 'quit', ...args]), {refused: text});

    for (let n = 2; n <= 999; n++) files.add('/full/report ' + n + '.pdf');
    files.add('/full/report.pdf');
    assert.deepStrictEqual(ran(mail, ['save', 'quit', 'Work/INBOX', '7', '/full', 'report.pdf']), {
        refused: 'There are too many files named report.pdf in that folder.',
    });
});

test('A listing over every mailbox names a message once, under the mailbox met first, newest first', () => {
    const label = mailbox('Projects', [
        message(3),
        message(1, {readStatus: true}),
        message(40, {dateReceived: new Date(NOON - 2 * DAY)}),
    ]);
    const all = mailbox('All Mail', [message(11, {messageId: '<3@example.com>'}), message(2, {messageId: ''})]);
    const app = mailApp([
        {name: 'Work', mailboxes: [label, all]},
        {name: 'Off', enabled: false, mailboxes: [mailbox('INBOX', [message(4)])]},
    ]);
    const mail = load('mail', {Mail: app});
    const since = String(NOON - DAY);
    const until = String(NOON);

    const rows = ran(mail, ['list', 'quit', '', since, until, '', '']);
    assert.deepStrictEqual(
        rows.map((row) => [row.id, row.mailbox]),
        [
            ['1', 'Work/Projects'],
            ['2', 'Work/All Mail'],
            ['3', 'Work/Projects'],
        ],
    );
    assert.deepStrictEqual(rows[0], {
        id: '1',
        mailbox: 'Work/Projects',
        subject: 'Subject 1',
        from: 'Ann <ann@example.com>',
        date: mail.dateText(new Date(NOON - 60000)),
        read: 'yes',
    });
    // The window and the words go to Mail as one filter a mailbox.
    assert.deepStrictEqual(plain(label.messages.filters[0])._and.slice(0, 2).map((one) => Object.keys(one)), [
        ['dateReceived'],
        ['dateReceived'],
    ]);

    const words = ran(mail, ['list', 'quit', 'work/projects', since, until, 'Subject 3', '5']);
    assert.deepStrictEqual(plain(words).map((row) => [row.id, row.mailbox]), [['3', 'work/projects']]);
});

test('A listing keeps the newest `most`, 100 when `most` is empty, zero or not a count', () => {
    const mail = load('mail');
    const cases = [['5', 5], ['0', 100], ['', 100], ['ten', 100], ['-3', 100], ['250', 250]];
    for (const [text, most] of cases) assert.strictEqual(mail.mostOf(text, 100), most, text);

    const rows = [3, null, 9, 1, 7, 5].map((received, i) => ({id: String(i), received: received}));
    assert.deepStrictEqual(
        plain(mail.newestFirst(rows, 5)).map((row) => row.id),
        ['2', '4', '5', '0', '3'],
    );
    const many = Array.from({length: 120}, (_, i) => message(i + 1));
    const app = mailApp([{name: 'Work', mailboxes: [mailbox('INBOX', many)]}]);
    const listed = ran(load('mail', {Mail: app}), ['list', 'quit', '', String(NOON - DAY), String(NOON), '', '0']);
    assert.strictEqual(listed.length, 100);
    assert.strictEqual(listed[0].id, '1');
});

test('A mailbox is found by its exact name before one in another case', () => {
    const mail = load('mail');
    const rows = [{name: 'Home/Archive'}, {name: 'home/archive'}, {name: 'Work/Inbox'}];
    const cases = [
        ['home/archive', 'home/archive'],
        ['Home/Archive', 'Home/Archive'],
        ['HOME/ARCHIVE', 'Home/Archive'],
        ['work/inbox', 'Work/Inbox'],
    ];
    for (const [name, found] of cases) assert.strictEqual(mail.lookup(name, rows).name, found, name);
    assert.deepStrictEqual(plain(mail.lookup('inbox', rows)), {unified: 'Inbox'});
    assert.deepStrictEqual(plain(mail.lookup('OUTBOX', rows)), {unified: 'Outbox'});
});

test('A nested mailbox is named by its account and path, once', () => {
    const mail = load('mail');
    const cases = [
        [['Work', [], 'INBOX'], 'Work/INBOX'],
        [['Work', ['Projects'], '2025'], 'Work/Projects/2025'],
        [['Work', ['Projects'], 'Projects/2025'], 'Work/Projects/2025'],
        [['Work', ['A', 'B'], 'A/B/C'], 'Work/A/B/C'],
        [['Work', ['Projects'], 'Projects2025'], 'Work/Projects/Projects2025'],
    ];
    for (const [[account, parents, name], path] of cases) assert.strictEqual(mail.pathName(account, parents, name), path);

    const inner = mailbox('2025', []);
    const outer = mailbox('Projects', []);
    property(inner, 'container', outer);
    const app = mailApp([
        {name: 'Home', emailAddresses: ['ann@home.org', '', 'a@home.org'], mailboxes: [outer, inner]},
        {name: 'Broken', enabled: () => {
            throw new Error('no');
        }, mailboxes: [mailbox('INBOX', [], {unreadCount: () => {
            throw new Error('no');
        }})]},
    ]);
    assert.deepStrictEqual(ran(load('mail', {Mail: app}), ['mailboxes', 'quit']), [
        {name: 'Inbox', account: 'every account', unread: 0},
        {name: 'Drafts', account: 'every account', unread: 0},
        {name: 'Sent', account: 'every account', unread: 0},
        {name: 'Outbox', account: 'every account', unread: 0},
        {name: 'Home/Projects', account: 'Home', unread: 0, addresses: ['ann@home.org', 'a@home.org']},
        {name: 'Home/Projects/2025', account: 'Home', unread: 0, addresses: ['ann@home.org', 'a@home.org']},
        {name: 'Broken/INBOX', account: 'Broken', unread: 0, addresses: []},
    ]);
});

test('A message reads with its people, its mailbox, its attachments and its text', () => {
    const person = (name, address) => thing({name: name, address: address});
    const box = mailbox('INBOX', [
        message(7, {
            subject: 'Plan\r\nB',
            toRecipients: [person('Bo', 'bo@example.com'), person('', 'cy@example.com'), person('d@x.org', 'd@x.org')],
            ccRecipients: [person('Eve', 'eve@example.com')],
            dateReceived: null,
            dateSent: new Date(2026, 10, 18, 9, 5),
            flaggedStatus: true,
            mailAttachments: [thing({name: 'a.pdf', fileSize: 1025}), thing({name: 'b', fileSize: () => {
                throw new Error('no');
            }})],
            content: 'Line 1\r\nLine 2',
        }),
    ]);
    property(box, 'account', thing({name: 'Work'}));
    const app = mailApp([{name: 'Work', mailboxes: [box]}]);
    box.messages().forEach((one) => property(one, 'mailbox', box));
    const mail = load('mail', {Mail: app});
    assert.deepStrictEqual(ran(mail, ['read', 'quit', 'work/inbox', '7']), {
        id: '7',
        mailbox: 'Work/INBOX',
        subject: 'Plan\nB',
        from: 'Ann <ann@example.com>',
        to: 'Bo <bo@example.com>; cy@example.com; d@x.org',
        cc: 'Eve <eve@example.com>',
        date: '2026-11-18 09:05',
        read: 'no',
        flagged: 'yes',
        attachments: [{name: 'a.pdf', size: 1025}, {name: 'b', size: 0}],
        text: 'Line 1\nLine 2',
    });

    // A mark sets what it is given and leaves an empty one as it is.
    const marked = box.messages()[0];
    ran(mail, ['mark', 'quit', 'Work/INBOX', '7', 'yes', '']);
    assert.deepStrictEqual(plain(marked.set), [['readStatus', true]]);
});

test('Filing a message answers its id in the mailbox it went to', () => {
    const archived = [message(70, {messageId: '<7@example.com>'})];
    const target = mailbox('Archive', archived);
    const app = mailApp([{name: 'Work', mailboxes: [mailbox('INBOX', [message(7)]), target]}]);
    const mail = load('mail', {Mail: app});
    assert.deepStrictEqual(ran(mail, ['move', 'quit', 'Work/INBOX', '7', 'Work/Archive']), {id: '70'});
    assert.deepStrictEqual(app.calls, [['move', 7, 'Archive']]);
    archived.length = 0;
    assert.deepStrictEqual(ran(mail, ['move', 'quit', 'Work/INBOX', '7', 'Work/Archive']), {id: ''});
});

// An outgoing message as Mail makes it: recipients and attachments pushed, saved or sent, closed.
function outgoingMail({held = (given) => given, sent = true} = {}) {
    const app = mailApp([{name: 'Work', mailboxes: []}]);
    const made = [];
    app.OutgoingMessage = (properties) => {
        const outgoing = thing({subject: '', sender: 'me@example.com', content: '', mailAttachments: () => []});
        const to = [];
        const files = [];
        outgoing.toRecipients = Object.assign(() => to.slice(), {push: (one) => to.push(one)});
        outgoing.ccRecipients = {push: () => {}};
        outgoing.bccRecipients = {push: () => {}};
        outgoing.content.attachments = {push: (one) => files.push(one)};
        property(outgoing, 'mailAttachments', () => new Array(held(files.length)).fill(0));
        outgoing.closed = [];
        outgoing.saved = 0;
        outgoing.close = (options) => outgoing.closed.push(options.saving);
        outgoing.save = () => outgoing.saved++;
        outgoing.send = () => sent;
        outgoing.visible = properties.visible;
        made.push(outgoing);
        return outgoing;
    };
    app.outgoingMessages = {push: () => {}};
    app.ToRecipient = (properties) => thing({address: properties.address});
    app.Attachment = (properties) => ({file: String(properties.fileName)});
    return {app, made};
}

test('A message is written, waits a second for its files, and is closed unsaved when refused', () => {
    const wanted = {subject: 'Plan', to: ['bo@example.com'], attach: ['/a.pdf', '/b.pdf']};
    const cases = [
        // [mode, what Mail holds, send's answer, answer, closed as]
        ['draft', (n) => n, true, {from: 'me@example.com', subject: 'Plan', to: ['bo@example.com']}, ['yes']],
        ['send', (n) => n, true, {from: 'me@example.com', subject: 'Plan', to: ['bo@example.com']}, []],
        ['send', (n) => n - 1, true, {refused: 'Mail did not take every file, so nothing was sent.'}, ['no']],
        ['draft', (n) => n - 1, true, {refused: 'Mail did not take every file, so nothing was saved.'}, ['no']],
        ['send', (n) => n, false, {refused: 'Mail did not send it; it is theirs to see why in Mail.'}, ['no']],
    ];
    for (const [mode, held, sent, answer, closed] of cases) {
        const {app, made} = outgoingMail({held, sent});
        const mail = load('mail', {Mail: app});
        assert.deepStrictEqual(ran(mail, ['compose', 'quit', mode, JSON.stringify(wanted)]), answer, mode);
        assert.deepStrictEqual(plain(mail.asked.delays), [1]);
        assert.deepStrictEqual(made[0].closed, closed);
        assert.strictEqual(made[0].visible, false);
    }
    const {app} = outgoingMail();
    assert.deepStrictEqual(ran(load('mail', {Mail: app}), ['compose', 'quit', 'send', '{"subject":"Hi"}']), {
        refused: 'A message is sent to someone: `to` names them.',
    });
});

test('Mail is quit again only after a run that reads, when it was not running before', () => {
    const verbs = [
        ['mailboxes', []],
        ['list', ['', '0', '1', '', '']],
        ['read', ['Nowhere', '1']],
        ['mark', ['Nowhere', '1', 'yes', '']],
        ['move', ['Nowhere', '1', 'Work/INBOX']],
        ['delete', ['Nowhere', '1']],
        ['save', ['Nowhere', '1', '/f', '']],
        ['compose', ['draft', '{"reply":{"mailbox":"Nowhere","id":"1"}}']],
        ['nothing', []],
    ];
    for (const [verb, args] of verbs) {
        const reads = ['mailboxes', 'list', 'read'].includes(verb);
        for (const [running, quit, quits] of [[false, 'quit', reads], [true, 'quit', false], [false, '', false]]) {
            const app = mailApp([{name: 'Work', mailboxes: [mailbox('INBOX', [])]}], {running});
            load('mail', {Mail: app}).run([verb, quit, ...args]);
            assert.deepStrictEqual(app.calls, quits ? [['quit']] : [], verb + ' ' + running + ' ' + quit);
        }
    }
    const app = mailApp([]);
    assert.deepStrictEqual(ran(load('mail', {Mail: app}), ['nothing', 'quit']), {refused: 'No such verb.'});
});
