// Mail's side of the records: mailboxes, messages, marks, filing, attachments and new messages, done by Mail's
// own scripting, so every account Mail keeps is reached as Mail reaches it and no password passes here.
//
//     osascript -l JavaScript -e <this script> VERB QUIT ARGUMENTS...
//
//   mailboxes                                    the unified mailboxes, then every mailbox of every account
//   list     MAILBOX SINCE UNTIL WORDS MOST      messages received between the two instants (milliseconds
//                                                since 1970), newest first; every account mailbox when
//                                                MAILBOX is empty
//   read     MAILBOX ID                          one message
//   mark     MAILBOX ID READ FLAGGED             "yes" sets, another text clears, empty leaves as it is
//   move     MAILBOX ID TARGET                   files it into the target; its id there
//   delete   MAILBOX ID                          to its account's Trash
//   save     MAILBOX ID FOLDER NAME              its attachments (or the one of that name) into the folder
//   compose  draft|send MESSAGE                  a new message, reply or forward, from JSON
//
// QUIT is "quit" when Mail may be quit again after a run that only reads; a change leaves Mail running so
// that it can carry the change to the account's server. Every value comes in as an argument and is used as
// data.

const UNIFIED = ['Inbox', 'Drafts', 'Sent', 'Outbox'];
const LIST_MOST = 100;
const MOST_NAMES = 999;
const NOT_HERE = 'That message is not in Mail any more.';

function run(argv) {
    const verb = textOf(argv[0]);
    const args = argv.slice(2).map(textOf);
    const app = Application('Mail');
    const reads = verb === 'mailboxes' || verb === 'list' || verb === 'read';
    return withApp(
        app,
        () => reads && argv[1] === 'quit',
        () => answered(() => perform(new Mail(app), verb, args)),
    );
}

function perform(mail, verb, args) {
    switch (verb) {
        case 'mailboxes':
            return mail.rows();
        case 'list':
            return mail.list(args[0], Number(args[1]), Number(args[2]), args[3], mostOf(args[4], LIST_MOST));
        case 'read':
            return mail.message(mail.find(args[0], args[1]));
        case 'mark':
            return mail.mark(mail.find(args[0], args[1]), args[2], args[3]);
        case 'move':
            return {id: mail.move(mail.find(args[0], args[1]), args[2])};
        case 'delete':
            mail.app.delete(mail.find(args[0], args[1]));
            return {ok: true};
        case 'save':
            return mail.save(mail.find(args[0], args[1]), args[2], args[3]);
        case 'compose':
            return mail.compose(args[0] === 'send', JSON.parse(args[1] || '{}'));
        default:
            return refuse('No such verb.');
    }
}

// ---------------------------------------------------------------------------------------------------------
// Plain decisions

// Recipients as one text: "Name <address>" where Mail has a name other than the address, else the address.
function people(recipients) {
    return recipients
        .map((one) => {
            const name = normal(one.name);
            const address = normal(one.address);
            return name && name !== address ? name + ' <' + address + '>' : address;
        })
        .join('; ');
}

// A mailbox's name in addresses: its account, then its parents' path, then its own name, unless Mail's own
// name for it already begins with that path (some accounts name a nested mailbox by its whole path).
function pathName(account, parents, name) {
    const above = parents.join('/');
    const below = above && !name.startsWith(above + '/') ? above + '/' + name : name;
    return account + '/' + below;
}

// The mailbox of that name among the unified names and the account mailboxes (rows with `name`): a unified
// name in any case first, then the account mailbox of exactly that name, then one of that name in any case.
function lookup(name, rows) {
    const lower = name.toLowerCase();
    const unified = UNIFIED.find((one) => one.toLowerCase() === lower);
    if (unified) return {unified: unified};
    const exact = rows.find((row) => row.name === name);
    if (exact) return exact;
    const loose = rows.find((row) => row.name.toLowerCase() === lower);
    if (loose) return loose;
    return refuse('There is no mailbox ' + quoted(name) + ' in their Mail. List mail: names them.');
}

// An attachment's name as a file's name inside the folder it is saved into: no folder part ("/" becomes
// "-"), and no leading dot or blank, so it never leaves the folder nor hides there as a start-up file.
function leaf(name) {
    const plain = normal(name).replace(/\//g, '-').replace(/^[.\s]+/, '');
    return plain || 'attachment';
}

// The first name the folder does not hold yet (`taken` asks): the name itself, then "report 2.pdf" on to
// "report 999.pdf"; null when every one is taken.
function freeName(name, taken) {
    if (!taken(name)) return name;
    const dot = name.lastIndexOf('.');
    const stem = dot > 0 ? name.slice(0, dot) : name;
    const extension = dot > 0 ? name.slice(dot) : '';
    for (let number = 2; number <= MOST_NAMES; number++) {
        const candidate = stem + ' ' + number + extension;
        if (!taken(candidate)) return candidate;
    }
    return null;
}

// The rows of a listing with each message once: a message met again by its Message-ID (or, without one, by
// its mailbox and id) is left out, so the first mailbox it was met in keeps it.
function deduped(rows) {
    const seen = new Set();
    return rows.filter((row) => {
        const key = row.messageId ? 'id ' + row.messageId : 'at ' + row.mailbox + '\u0000' + row.id;
        if (seen.has(key)) return false;
        seen.add(key);
        return true;
    });
}

// The newest `most` rows, newest first by the time received (`received`, milliseconds; a row without one is
// the oldest), as the listing answers them.
function newestFirst(rows, most) {
    const when = (row) => (typeof row.received === 'number' ? row.received : -Infinity);
    return rows
        .slice()
        .sort((a, b) => when(b) - when(a))
        .slice(0, most)
        .map((row) => ({
            id: row.id,
            mailbox: row.mailbox,
            subject: row.subject,
            from: row.from,
            date: row.date,
            read: row.read,
        }));
}

function yesNo(value) {
    return value === true ? 'yes' : 'no';
}

// ---------------------------------------------------------------------------------------------------------
// Mail

function Mail(app) {
    this.app = app;
    this.accountRows = null;
}

// The mailboxes of every enabled account with their path names, built once a run.
Mail.prototype.accounts = function () {
    if (this.accountRows) return this.accountRows;
    const rows = [];
    for (const account of this.app.accounts()) {
        // An account whose switch cannot be read is taken as on.
        if (absorbed(() => account.enabled(), true) === false) continue;
        const name = normal(account.name());
        const addresses = absorbed(() => account.emailAddresses(), []).map(normal).filter((one) => one);
        for (const box of account.mailboxes()) {
            rows.push({
                name: pathName(name, parentsOf(box), normal(box.name())),
                account: name,
                unread: absorbed(() => Number(box.unreadCount()) || 0, 0),
                addresses: addresses,
                box: box,
            });
        }
    }
    this.accountRows = rows;
    return rows;
};

// The names of the mailboxes a mailbox lies in, the outermost first; none when Mail cannot say.
function parentsOf(box) {
    return absorbed(() => {
        const names = [];
        let above = box.container();
        while (above && above.class() === 'mailbox') {
            names.unshift(normal(above.name()));
            above = above.container();
        }
        return names;
    }, []);
}

Mail.prototype.unifiedBox = function (name) {
    const app = this.app;
    return {Inbox: () => app.inbox, Drafts: () => app.draftsMailbox, Sent: () => app.sentMailbox, Outbox: () => app.outbox}[
        name
    ]();
};

Mail.prototype.rows = function () {
    const unified = UNIFIED.map((name) => ({name: name, account: 'every account', unread: 0}));
    return unified.concat(
        this.accounts().map((row) => ({
            name: row.name,
            account: row.account,
            unread: row.unread,
            addresses: row.addresses,
        })),
    );
};

Mail.prototype.box = function (name) {
    const found = lookup(name, this.accounts());
    return found.unified ? this.unifiedBox(found.unified) : found.box;
};

Mail.prototype.find = function (mailbox, id) {
    const box = this.box(mailbox);
    if (!/^[0-9]+$/.test(id)) return refuse(NOT_HERE);
    const found = absorbed(() => box.messages.whose({id: Number(id)})(), []);
    return found.length > 0 ? found[0] : refuse(NOT_HERE);
};

Mail.prototype.list = function (mailbox, since, until, words, most) {
    const searched = mailbox
        ? [{name: mailbox, box: this.box(mailbox)}]
        : this.accounts().map((row) => ({name: row.name, box: row.box}));
    const rows = [];
    for (const one of searched) rows.push(...listed(one.box, one.name, since, until, words));
    return newestFirst(deduped(rows), most);
};

// The messages of one mailbox in the window, one scripting request per property: a request per message is
// far too slow for a large mailbox. A mailbox that does not answer is passed over.
function listed(box, name, since, until, words) {
    const within = [{dateReceived: {'>': new Date(since)}}, {dateReceived: {'<': new Date(until)}}];
    if (words) within.push({_or: [{subject: {_contains: words}}, {sender: {_contains: words}}]});
    return absorbed(() => {
        const chosen = box.messages.whose({_and: within});
        const ids = chosen.id();
        const subjects = chosen.subject();
        const senders = chosen.sender();
        const received = chosen.dateReceived();
        const read = chosen.readStatus();
        const messageIds = chosen.messageId();
        return ids.map((id, i) => ({
            id: String(id),
            mailbox: name,
            subject: normal(subjects[i]),
            from: normal(senders[i]),
            date: dateText(received[i]),
            read: yesNo(read[i]),
            received: dateText(received[i]) ? received[i].getTime() : null,
            messageId: textOf(messageIds[i]),
        }));
    }, []);
}

// The name of the mailbox a message lies in, as the listing writes it.
Mail.prototype.ownMailbox = function (message) {
    return absorbed(() => {
        const box = message.mailbox();
        const account = normal(box.account().name());
        const name = normal(box.name());
        const whole = account + '/' + name;
        const row = this.accounts().find(
            (one) => one.account === account && (one.name === whole || one.name.endsWith('/' + name)),
        );
        return row ? row.name : whole;
    }, '');
};

Mail.prototype.message = function (message) {
    const received = absorbed(() => message.dateReceived(), null);
    const attachments = message.mailAttachments().map((one) => ({
        name: normal(one.name()),
        size: absorbed(() => Number(one.fileSize()) || 0, 0),
    }));
    return {
        id: String(message.id()),
        mailbox: this.ownMailbox(message),
        subject: normal(message.subject()),
        from: normal(message.sender()),
        to: people(recipientsOf(message.toRecipients())),
        cc: people(recipientsOf(message.ccRecipients())),
        date: dateText(received) || dateText(absorbed(() => message.dateSent(), null)),
        read: yesNo(message.readStatus()),
        flagged: yesNo(message.flaggedStatus()),
        attachments: attachments,
        text: normal(message.content()),
    };
};

function recipientsOf(list) {
    return list.map((one) => ({name: absorbed(() => one.name(), ''), address: one.address()}));
}

Mail.prototype.mark = function (message, read, flagged) {
    if (read) message.readStatus = read === 'yes';
    if (flagged) message.flaggedStatus = flagged === 'yes';
    return this.message(message);
};

// Files the message into the target with Mail's own move; there it is a new message with an id of its own,
// found again by its Message-ID (empty when it cannot be found).
Mail.prototype.move = function (message, target) {
    const box = this.box(target);
    const messageId = absorbed(() => textOf(message.messageId()), '');
    this.app.move(message, {to: box});
    if (!messageId) return '';
    return absorbed(() => {
        const there = box.messages.whose({messageId: messageId})();
        return there.length > 0 ? String(there[0].id()) : '';
    }, '');
};

Mail.prototype.save = function (message, folder, name) {
    let attachments = message.mailAttachments();
    if (attachments.length === 0) return refuse('That message has no attachments.');
    if (name) {
        attachments = attachments.filter((one) => normal(one.name()) === name);
        if (attachments.length === 0) {
            return refuse('That message has no attachment named ' + quoted(name) + '; a Read names them.');
        }
    }
    const saved = [];
    for (const attachment of attachments) {
        const wanted = leaf(absorbed(() => attachment.name(), ''));
        const free = freeName(wanted, (candidate) => exists(folder + '/' + candidate));
        if (free === null) return refuse('There are too many files named ' + wanted + ' in that folder.');
        const path = folder + '/' + free;
        this.app.save(attachment, {in: Path(path)});
        saved.push(path);
    }
    return saved;
};

// Whether anything is at the path, a link included (a link is not followed, so nothing is written through
// one).
function exists(path) {
    ObjC.import('Foundation');
    const attributes = $.NSFileManager.defaultManager.attributesOfItemAtPathError(path, null);
    return !attributes.isNil();
}

Mail.prototype.compose = function (send, wanted) {
    const app = this.app;
    const outgoing = this.outgoing(wanted);
    try {
        if (wanted.subject) outgoing.subject = wanted.subject;
        if (wanted.from) outgoing.sender = wanted.from;
        for (const address of wanted.to || []) outgoing.toRecipients.push(app.ToRecipient({address: address}));
        for (const address of wanted.cc || []) outgoing.ccRecipients.push(app.CcRecipient({address: address}));
        for (const address of wanted.bcc || []) outgoing.bccRecipients.push(app.BccRecipient({address: address}));
        if (wanted.text) outgoing.content = wanted.text;
        const files = wanted.attach || [];
        for (const file of files) outgoing.content.attachments.push(app.Attachment({fileName: Path(file)}));
        if (files.length > 0) {
            // Mail takes a moment to hold a file it was given; a message sent before then leaves without it.
            delay(1);
            const held = absorbed(() => outgoing.mailAttachments().length, null);
            if (typeof held === 'number' && held < files.length) {
                refuse('Mail did not take every file, so nothing was ' + (send ? 'sent.' : 'saved.'));
            }
        }
        const answer = {
            from: normal(outgoing.sender()),
            subject: normal(outgoing.subject()),
            to: outgoing.toRecipients().map((one) => normal(one.address())),
        };
        if (send) {
            if (answer.to.length === 0) refuse('A message is sent to someone: `to` names them.');
            if (outgoing.send() === false) refuse('Mail did not send it; it is theirs to see why in Mail.');
        } else {
            outgoing.save();
            outgoing.close({saving: 'yes'});
        }
        return answer;
    } catch (error) {
        // Nothing half written is left behind in Drafts or on screen.
        absorbed(() => outgoing.close({saving: 'no'}), null);
        throw error;
    }
};

// The message being written: Mail's reply to or forward of a message, without a window, or a new one.
Mail.prototype.outgoing = function (wanted) {
    const app = this.app;
    if (wanted.reply) {
        const original = this.find(textOf(wanted.reply.mailbox), textOf(wanted.reply.id));
        return app.reply(original, {openingWindow: false, replyToAll: wanted.replyAll === true});
    }
    if (wanted.forward) {
        return app.forward(this.find(textOf(wanted.forward.mailbox), textOf(wanted.forward.id)), {
            openingWindow: false,
        });
    }
    const outgoing = app.OutgoingMessage({visible: false});
    app.outgoingMessages.push(outgoing);
    return outgoing;
};
