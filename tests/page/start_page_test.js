// The start page's script on a DOM of its own (jsdom, from the page's own markup), with fetch, the timers and
// the window's events played by the test: which texts it shows, what it probes, when it leaves and when it
// says it cannot reach the web app.
'use strict';

const {test} = require('node:test');
const assert = require('node:assert/strict');
const vm = require('node:vm');
const {JSDOM} = require('jsdom');
const {printed, pageScript} = require('../support/page.js');

const html = printed('page');
const script = pageScript(html);
const desktop = printed('desktop-address');

const english = {
    opening: 'Opening\u2026',
    offline: 'Can\u0027t reach wenlox. Check your internet connection.',
    retry: 'Try again',
};
const korean = {
    opening: '\uC5EC\uB294 \uC911\u2026',
    offline: 'wenlox\uC5D0 \uC5F0\uACB0\uD560 \uC218 \uC5C6\uC5B4\uC694. \uC778\uD130\uB137 \uC5F0\uACB0\uC744 \uD655\uC778\uD574 \uC8FC\uC138\uC694.',
    retry: '\uB2E4\uC2DC \uC2DC\uB3C4',
};

// Lets every promise the page chained settle.
const settled = () => new Promise((resolve) => setImmediate(resolve));

// The page started with `language` (undefined: navigator has none) and `address` (undefined: the window set
// none). `probes` are its fetches, each answered or failed by the test; `timers` its armed timers.
// `unreached` is the page the window names when it shows this one in place of it (undefined: none, as the
// window first opens it).
function start(given = {}) {
    const language = 'language' in given ? given.language : 'en-US';
    const address = 'address' in given ? given.address : 'http://127.0.0.1:9/desktop?from=app';
    const at = new URL('wenlox-page://localhost/index.html');
    if (given.unreached !== undefined) at.searchParams.set('unreached', given.unreached);
    const dom = new JSDOM(html);
    const document = dom.window.document;
    const probes = [];
    const timers = new Map();
    const replaced = [];
    let ids = 0;
    const events = new EventTarget();
    const context = vm.createContext({
        document,
        navigator: language === undefined ? {} : {language},
        location: {protocol: at.protocol, href: at.href, replace: (url) => replaced.push(url)},
        fetch(url, init) {
            const probe = {url, init};
            probe.answer = new Promise((resolve, reject) => {
                probe.resolve = resolve;
                probe.reject = reject;
                init.signal.addEventListener('abort', () => reject(init.signal.reason));
            });
            probes.push(probe);
            return probe.answer;
        },
        setTimeout(run, ms) {
            timers.set(++ids, {run, ms});
            return ids;
        },
        clearTimeout: (id) => timers.delete(id),
        AbortController,
        URL,
        addEventListener: (...args) => events.addEventListener(...args),
    });
    context.window = context;
    if (address !== undefined) context.__WENLOX_APP_URL__ = address;
    vm.runInContext(script, context, {filename: 'index.html'});
    const page = {
        probes,
        timers,
        replaced,
        label: () => document.getElementById('label').textContent,
        retry: document.getElementById('retry'),
        main: document.querySelector('main'),
        online: () => events.dispatchEvent(new Event('online')),
        // Fires every armed timer of `ms` milliseconds.
        elapse(ms) {
            for (const [id, timer] of [...timers]) {
                if (timer.ms !== ms) continue;
                timers.delete(id);
                timer.run();
            }
        },
    };
    page.waiting = () =>
        page.label() === english.opening && page.retry.hidden && page.main.className === 'waiting';
    page.offline = () => page.label() === english.offline && !page.retry.hidden && page.main.className === '';
    return page;
}

test('the page script parses on its own', () => {
    assert.doesNotThrow(() => new vm.Script(script, {filename: 'index.html'}));
});

test('Korean for every language tag that begins with "ko", in any case; English otherwise', async () => {
    const cases = [
        ['ko-KR', korean],
        ['ko', korean],
        ['KO', korean],
        ['en-US', english],
        ['de', english],
        ['', english],
        [undefined, english],
    ];
    for (const [language, texts] of cases) {
        const page = start({language});
        await settled();
        assert.equal(page.label(), texts.opening, `opening for ${language}`);
        assert.equal(page.retry.textContent, texts.retry, `retry for ${language}`);
        page.probes[0].reject(new TypeError('Failed to fetch'));
        await settled();
        assert.equal(page.label(), texts.offline, `offline for ${language}`);
        assert.equal(page.retry.textContent, texts.retry, `retry stays for ${language}`);
    }
});

test('the probe asks for the root of the target\u2019s origin, bypassing caches, with a signal', async () => {
    const page = start({address: 'http://127.0.0.1:9/desktop?from=app'});
    await settled();
    assert.equal(page.probes.length, 1);
    const [{url, init}] = page.probes;
    assert.equal(url, 'http://127.0.0.1:9/');
    assert.equal(init.mode, 'no-cors');
    assert.equal(init.cache, 'no-store');
    assert.ok(init.signal instanceof AbortSignal);
    assert.equal(init.signal.aborted, false);
    assert.ok(page.waiting());
    assert.deepEqual([...page.timers.values()].map((timer) => timer.ms), [30000]);
});

test('in place of a page that could not be reached it says so at once and tries that page again', async () => {
    for (const address of [undefined, 'https://www.wenlox.example/desktop']) {
        const page = start({address, unreached: 'https://www.wenlox.example/glance?from=bar'});
        await settled();
        assert.ok(page.offline(), `offline at once for ${address}`);
        assert.equal(page.probes.length, 0);

        page.retry.click();
        await settled();
        assert.ok(page.waiting());
        assert.equal(page.probes.length, 1);
        assert.equal(page.probes[0].url, 'https://www.wenlox.example/');
        page.probes[0].resolve({type: 'opaque', status: 0});
        await settled();
        assert.deepEqual(page.replaced, ['https://www.wenlox.example/glance?from=bar']);
    }
    // A page named that is not on the web is not gone to: the page goes to its own target.
    for (const unreached of ['javascript:alert(1)', 'file:///etc/passwd', '']) {
        const page = start({unreached});
        await settled();
        assert.ok(page.waiting(), unreached);
        assert.equal(page.probes[0].url, 'http://127.0.0.1:9/');
    }
});

test('without an address from the window the page goes to the web app\u2019s desktop page', async () => {
    assert.match(desktop, /^https:\/\/www\.[^/]+\/desktop$/);
    for (const address of [undefined, '']) {
        const page = start({address});
        await settled();
        assert.equal(page.probes[0].url, new URL('/', desktop).href);
        page.probes[0].resolve({type: 'opaque', status: 0});
        await settled();
        assert.deepEqual(page.replaced, [desktop]);
    }
});

test('any answer leaves for the target: an error status counts, an opaque answer counts', async () => {
    for (const answer of [{status: 404}, {status: 500}, {type: 'opaque', status: 0}, {status: 200}]) {
        const page = start();
        await settled();
        page.probes[0].resolve(answer);
        await settled();
        assert.deepEqual(page.replaced, ['http://127.0.0.1:9/desktop?from=app'], JSON.stringify(answer));
        assert.equal(page.timers.size, 0, 'the timer is cleared');
    }
});

test('a network error shows Offline at once', async () => {
    const page = start();
    await settled();
    page.probes[0].reject(new TypeError('Failed to fetch'));
    await settled();
    assert.ok(page.offline());
    assert.equal(page.timers.size, 0);
    assert.deepEqual(page.replaced, []);
});

test('30,000 ms without an answer aborts the probe and shows Offline', async () => {
    const page = start();
    await settled();
    page.elapse(29999);
    await settled();
    assert.ok(page.waiting());
    page.elapse(30000);
    await settled();
    assert.equal(page.probes[0].init.signal.aborted, true);
    assert.ok(page.offline());
    assert.deepEqual(page.replaced, []);
});

test('retry and the online event go back to Waiting and probe again', async () => {
    for (const again of [(page) => page.retry.click(), (page) => page.online()]) {
        const page = start();
        await settled();
        page.probes[0].reject(new TypeError('Failed to fetch'));
        await settled();
        assert.ok(page.offline());
        again(page);
        assert.ok(page.waiting());
        await settled();
        assert.equal(page.probes.length, 2);
        assert.notEqual(page.probes[1].init.signal, page.probes[0].init.signal);
        page.probes[1].resolve({status: 404});
        await settled();
        assert.deepEqual(page.replaced, ['http://127.0.0.1:9/desktop?from=app']);
    }
});

test('with two probes under way the first answer leaves', async () => {
    const page = start();
    page.online();
    await settled();
    assert.equal(page.probes.length, 2);
    assert.equal(page.timers.size, 2, 'each probe has its own timer');
    page.probes[1].resolve({status: 404});
    await settled();
    assert.equal(page.replaced.length, 1);
    page.probes[0].reject(new TypeError('Failed to fetch'));
    await settled();
    assert.equal(page.replaced.length, 1);
    assert.ok(!page.offline(), 'a failure after the page left changes nothing');
});

test('one of two probes failing shows Offline until the other answers or fails', async () => {
    const ends = [
        [(probe) => probe.resolve({status: 500}), 1],
        [(probe) => probe.reject(new TypeError('Failed to fetch')), 0],
    ];
    for (const [end, left] of ends) {
        const page = start();
        page.online();
        await settled();
        page.probes[0].reject(new TypeError('Failed to fetch'));
        await settled();
        assert.ok(page.offline());
        assert.equal(page.probes[1].init.signal.aborted, false, 'the other probe goes on');
        end(page.probes[1]);
        await settled();
        assert.equal(page.replaced.length, left);
        if (!left) assert.ok(page.offline());
    }
});
