// The start page in Debian's chromium, served on a loopback port as the program's asset table expands it,
// with the main window's three page scripts, against a loopback web app: it forwards, says when it cannot
// reach the web app, probes again when the network is back, and is drawn as it should be (the screenshots
// go to WENLOX_SCREENSHOTS).
'use strict';

const {test, before, after} = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {printed} = require('../support/page.js');
const {launch, serve, closedPort, png} = require('../support/chromium.js');

const html = printed('page');
const guard = printed('file-drop-guard');
const marks = printed('title-bar-marks');
const viewport = {width: 800, height: 600};
const texts = {
    en: {opening: 'Opening\u2026', offline: 'Can\u0027t reach wenlox. Check your internet connection.', retry: 'Try again'},
    ko: {
        opening: '\uC5EC\uB294 \uC911\u2026',
        offline: 'wenlox\uC5D0 \uC5F0\uACB0\uD560 \uC218 \uC5C6\uC5B4\uC694. \uC778\uD130\uB137 \uC5F0\uACB0\uC744 \uD655\uC778\uD574 \uC8FC\uC138\uC694.',
        retry: '\uB2E4\uC2DC \uC2DC\uB3C4',
    },
};

let browser;
let site;
before(async () => {
    browser = await launch();
    // The page as the window is given it; nothing else is there.
    site = await serve((request, response) => {
        if (request.url === '/index.html') {
            response.writeHead(200, {'content-type': 'text/html; charset=utf-8'});
            response.end(html);
        } else {
            response.writeHead(404);
            response.end();
        }
    });
});
after(async () => {
    await browser?.close();
    await site?.close();
});

// Web apps: one that answers 404 to everything, one that never answers.
const answering = () =>
    serve((request, response) => {
        response.writeHead(404, {'content-type': 'text/plain'});
        response.end('not here');
    });
const silent = () => serve(() => {});

// The start page opened in a fresh context as the main window opens it, its scripts aimed at `target`.
// `requests` records every request the page makes.
async function open(target, options = {}, {clock = false} = {}) {
    const context = await browser.newContext({viewport, ...options});
    for (const script of [printed('app-address', target), guard, marks])
        await context.addInitScript({content: script});
    const page = await context.newPage();
    const requests = [];
    page.on('request', (request) => requests.push(request.url()));
    if (clock) await page.clock.install();
    await page.goto(`${site.origin}/index.html`);
    return {context, page, requests};
}

const state = (page) =>
    page.evaluate(() => ({
        label: document.getElementById('label').textContent,
        retry: document.getElementById('retry').hidden ? null : document.getElementById('retry').textContent,
        main: document.querySelector('main').className,
    }));
const offline = (page) => page.waitForSelector('#retry', {state: 'visible', timeout: 5000});

test('a web app answering 404: the page forwards, leaving no way back to itself, and asks for nothing else', async () => {
    const app = await answering();
    const target = `${app.origin}/desktop`;
    const {context, page, requests} = await open(target);
    await page.waitForURL(target);
    assert.deepEqual(requests, [`${site.origin}/index.html`, `${app.origin}/`, target]);
    const [probe] = app.requests;
    assert.equal(probe.path, '/');
    assert.equal(probe.headers['sec-fetch-mode'], 'no-cors');
    assert.equal(probe.headers['cache-control'], 'no-cache');
    // The browser's own ask for an icon is not the page's.
    const others = site.requests.map((request) => request.path).filter((path) => path !== '/index.html');
    assert.deepEqual([...new Set(others)].filter((path) => path !== '/favicon.ico'), []);
    await page.goBack();
    assert.notEqual(page.url(), `${site.origin}/index.html`);
    await context.close();
    await app.close();
});

test('with the web app\u2019s port closed the offline text and the retry button show within a second', async () => {
    const target = `${await closedPort()}/desktop`;
    const {context, page} = await open(target);
    // Counted from the page's load: no 30-second wait for a network that is not there.
    await page.waitForSelector('#retry', {state: 'visible', timeout: 1000});
    assert.deepEqual(await state(page), {label: texts.en.offline, retry: texts.en.retry, main: ''});
    await context.close();
});

test('offline and back online: the page probes again by itself and forwards', async () => {
    let first = true;
    // The first probe fails as a broken network would; later ones are answered.
    const app = await serve((request, response) => {
        if (first) {
            first = false;
            request.socket.destroy();
            return;
        }
        response.writeHead(404, {'content-type': 'text/plain'});
        response.end('not here');
    });
    const target = `${app.origin}/desktop`;
    const {context, page} = await open(target);
    await offline(page);
    await context.setOffline(true);
    await context.setOffline(false);
    await page.waitForURL(target);
    assert.deepEqual(app.requests.map((request) => request.path).slice(0, 3), ['/', '/', '/desktop']);
    await context.close();
    await app.close();
});

test('locale ko-KR shows the Korean texts', async () => {
    const app = await silent();
    const {context, page} = await open(`${app.origin}/desktop`, {locale: 'ko-KR'});
    assert.deepEqual(await state(page), {label: texts.ko.opening, retry: null, main: 'waiting'});
    assert.equal(await page.textContent('#retry'), texts.ko.retry);
    await context.close();
    await app.close();
});

test('30 seconds without an answer, on the page\u2019s clock, and the page shows Offline', async () => {
    const app = await silent();
    const {context, page} = await open(`${app.origin}/desktop`, {}, {clock: true});
    while (app.requests.length === 0) await new Promise((resolve) => setTimeout(resolve, 10));
    // The page's clock also runs on by itself, a little since the page armed its timer.
    await page.clock.runFor(29_000);
    assert.deepEqual(await state(page), {label: texts.en.opening, retry: null, main: 'waiting'});
    await page.clock.runFor(1_000);
    await offline(page);
    assert.deepEqual(await state(page), {label: texts.en.offline, retry: texts.en.retry, main: ''});
    await context.close();
    await app.close();
});

test('while waiting everything moves; with reduced motion nothing does, and a still "\u00b7" shows', async () => {
    const app = await silent();
    const glyphs = (page) =>
        page.evaluate(() => ({
            animations: document.getAnimations().map((animation) => animation.animationName).sort(),
            shown: [...document.querySelectorAll('.working-glyph > span')]
                .filter((glyph) => getComputedStyle(glyph).visibility === 'visible')
                .map((glyph) => glyph.textContent),
            // A grid, laid out in the status row as a flex item.
            box: getComputedStyle(document.querySelector('.working-glyph')).display,
        }));
    const moving = await open(`${app.origin}/desktop`);
    const all = await glyphs(moving.page);
    assert.deepEqual(all.animations, [
        'working-glyph-0', 'working-glyph-1', 'working-glyph-2', 'working-glyph-3', 'working-glyph-4',
        'working-glyph-5', 'working-shimmer', 'working-shimmer',
    ]);
    await moving.context.close();
    const still = await open(`${app.origin}/desktop`, {reducedMotion: 'reduce'});
    assert.deepEqual(await glyphs(still.page), {animations: [], shown: ['\u00b7\ufe0e'], box: 'grid'});
    await still.context.close();
    await app.close();
});

test('forced colours: the label in the system\u2019s text colour and the wordmark plain, neither sweeping', async () => {
    const app = await silent();
    const {context, page} = await open(`${app.origin}/desktop`, {forcedColors: 'active'});
    const drawn = await page.evaluate(() => {
        const style = (selector) => getComputedStyle(document.querySelector(selector));
        const probe = document.createElement('span');
        probe.style.color = 'CanvasText';
        document.body.append(probe);
        const text = getComputedStyle(probe).color;
        probe.remove();
        return {
            sweeping: document
                .getAnimations()
                .map((animation) => animation.animationName)
                .filter((name) => name === 'working-shimmer'),
            label: style('#label').color === text && style('#label').backgroundImage === 'none',
            wordmark:
                style('.wordmark').backgroundImage === 'none' && style('.wordmark').display === 'inline',
        };
    });
    assert.deepEqual(drawn, {sweeping: [], label: true, wordmark: true});
    await context.close();
    await app.close();
});

test('Offline is still: no animation, no glyph box', async () => {
    const {context, page} = await open(`${await closedPort()}/desktop`);
    await offline(page);
    const still = await page.evaluate(() => ({
        animations: document.getAnimations().length,
        box: getComputedStyle(document.querySelector('.working-glyph')).display,
    }));
    assert.deepEqual(still, {animations: 0, box: 'none'});
    await context.close();
});

test('the wordmark is drawn in the embedded face', async () => {
    const app = await silent();
    const {context, page} = await open(`${app.origin}/desktop`);
    const face = await page.evaluate(async () => {
        await document.fonts.ready;
        return {
            check: document.fonts.check('34px "wenlox wordmark"'),
            loaded: [...document.fonts].filter((font) => font.status === 'loaded').map((font) => font.family),
        };
    });
    assert.deepEqual(face, {check: true, loaded: ['wenlox wordmark']});
    assert.deepEqual(await platformFonts(context, page, '.wordmark'), ['wenlox wordmark']);
    await context.close();
    await app.close();
});

// The families the browser drew the text of the element `selector` with.
async function platformFonts(context, page, selector) {
    const session = await context.newCDPSession(page);
    await session.send('DOM.enable');
    await session.send('CSS.enable');
    const {root} = await session.send('DOM.getDocument');
    const {nodeId} = await session.send('DOM.querySelector', {nodeId: root.nodeId, selector});
    const {fonts} = await session.send('CSS.getPlatformFontsForNode', {nodeId});
    await session.detach();
    return fonts.map((font) => font.familyName);
}

test('Waiting and Offline, light and dark, English and Korean, as drawn', async () => {
    const folder = process.env.WENLOX_SCREENSHOTS;
    assert.ok(folder, 'WENLOX_SCREENSHOTS names the folder the screenshots go to');
    fs.mkdirSync(folder, {recursive: true});
    const app = await silent();
    const unreachable = `${await closedPort()}/desktop`;
    for (const scheme of ['light', 'dark'])
        for (const language of ['en', 'ko'])
            for (const shown of ['waiting', 'offline']) {
                const target = shown === 'waiting' ? `${app.origin}/desktop` : unreachable;
                const {context, page} = await open(target, {
                    colorScheme: scheme,
                    locale: language === 'ko' ? 'ko-KR' : 'en-US',
                });
                if (shown === 'offline') await offline(page);
                await page.evaluate(() => document.fonts.ready);
                const label = texts[language][shown === 'waiting' ? 'opening' : 'offline'];
                assert.equal((await state(page)).label, label);
                const file = path.join(folder, `start-${shown}-${scheme}-${language}.png`);
                const picture = png(await page.screenshot({path: file, animations: 'disabled'}));
                assert.deepEqual(picture, {
                    ...viewport,
                    corner: scheme === 'light' ? '#faf8f5' : '#151413',
                }, file);
                if (language === 'ko') {
                    const fonts = await platformFonts(context, page, '#label');
                    assert.ok(fonts.some((family) => /^Nanum/.test(family)), `${file}: ${fonts}`);
                }
                await context.close();
            }
    await app.close();
});
