// The browser tests' wrapper: Debian's chromium driven by playwright-core (which downloads no browser), in
// the new headless mode, on a closed network, with a fresh profile each launch (playwright makes its own
// --user-data-dir for each); and loopback servers that record every request they are sent.
'use strict';

const fs = require('node:fs');
const http = require('node:http');
const {chromium} = require('playwright-core');

const kChromium = '/usr/bin/chromium';

async function launch() {
    if (!fs.existsSync(kChromium))
        throw new Error(`${kChromium} is missing: bash scripts/deps installs Debian's chromium`);
    return chromium.launch({
        executablePath: kChromium,
        // Playwright's own headless switch would choose the mode; the new one is asked for by name.
        headless: false,
        args: [
            '--headless=new',
            '--no-sandbox',
            '--disable-gpu',
            '--disable-quic',
            '--no-first-run',
            '--disable-background-networking',
            '--disable-component-update',
            '--disable-sync',
            // Containers often give /dev/shm a few megabytes, which the renderer outgrows.
            '--disable-dev-shm-usage',
        ],
    });
}

// A server on a loopback port. `answer(request, response)` answers; a request it leaves unanswered hangs
// until the server closes. `requests` records each one's method, path and headers; `origin` is the server's.
async function serve(answer) {
    const requests = [];
    const open = new Set();
    const server = http.createServer((request, response) => {
        requests.push({method: request.method, path: request.url, headers: request.headers});
        answer(request, response);
    });
    server.on('connection', (socket) => {
        open.add(socket);
        socket.on('close', () => open.delete(socket));
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    const origin = `http://127.0.0.1:${server.address().port}`;
    return {
        origin,
        requests,
        close: () =>
            new Promise((resolve) => {
                for (const socket of open) socket.destroy();
                server.close(resolve);
            }),
    };
}

// A loopback port nothing listens on: one a server had and gave back.
async function closedPort() {
    const server = await serve(() => {});
    await server.close();
    return server.origin;
}

// The colour of the top-left pixel of a PNG as "#rrggbb", and the picture's size. The first pixel of the
// first row is stored as it is under every row filter, so only the start of the data need be expanded.
function png(buffer) {
    const zlib = require('node:zlib');
    if (buffer.toString('latin1', 1, 4) !== 'PNG') throw new Error('not a PNG');
    let at = 8;
    const size = {};
    const data = [];
    while (at < buffer.length) {
        const length = buffer.readUInt32BE(at);
        const type = buffer.toString('latin1', at + 4, at + 8);
        const body = buffer.subarray(at + 8, at + 8 + length);
        if (type === 'IHDR') Object.assign(size, {width: body.readUInt32BE(0), height: body.readUInt32BE(4)});
        if (type === 'IDAT') data.push(body);
        at += 12 + length;
    }
    const rows = zlib.inflateSync(Buffer.concat(data));
    const hex = (byte) => byte.toString(16).padStart(2, '0');
    return {...size, corner: '#' + hex(rows[1]) + hex(rows[2]) + hex(rows[3])};
}

module.exports = {launch, serve, closedPort, png};
