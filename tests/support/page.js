// What the page tests load, as the program carries it: the start page as the program's asset table expands
// it, and the main window's page scripts, printed by page-print (WENLOX_PAGE_PRINT names it).
'use strict';

const {execFileSync} = require('node:child_process');

function printed(...what) {
    const program = process.env.WENLOX_PAGE_PRINT;
    if (!program) throw new Error('WENLOX_PAGE_PRINT names the page-print program of a build');
    return execFileSync(program, what, {encoding: 'utf8'});
}

// The page's one inline script.
function pageScript(html) {
    const scripts = [...html.matchAll(/<script>([\s\S]*?)<\/script>/g)];
    if (scripts.length !== 1) throw new Error(`the page has ${scripts.length} scripts, not one`);
    return scripts[0][1];
}

module.exports = {printed, pageScript};
