// Loads an embedded script, as the build made it, into a context of its own for node's test runner: the Mac's
// scripting objects (ObjC, $, Application, Path, Ref, delay) are stubs that record what the script asks of
// them, so its plain functions can be called with plain data and its run with fake apps.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

// The context's global object holds the script's functions; `asked` what it asked of the stubs:
// `delays` (seconds), `opened` (paths), `appleScripts` (sources). `apps` maps an app name to the fake that
// Application gives for it; `files` holds the paths the file manager finds something at.
function load(name, apps = {}, files = new Set()) {
    const folder = process.env.WENLOX_SCRIPTS;
    if (!folder) throw new Error('WENLOX_SCRIPTS names the folder of the built scripts (build/…/scripts)');
    const text = fs.readFileSync(path.join(folder, name + '.js'), 'utf8');
    const asked = {delays: [], appleScripts: []};
    const context = vm.createContext({
        ObjC: {import() {}, deepUnwrap: (value) => value},
        $: {
            NSAppleScript: {
                alloc: {
                    initWithSource: (source) => ({
                        executeAndReturnError: () => {
                            asked.appleScripts.push(source);
                            return {isNil: () => false};
                        },
                    }),
                },
            },
            NSFileManager: {
                defaultManager: {
                    attributesOfItemAtPathError: (path) => ({isNil: () => !files.has(String(path))}),
                },
            },
        },
        Application: (app) => {
            if (!(app in apps)) throw new Error('Application can\u2019t be found.');
            return apps[app];
        },
        Path: (text) => ({toString: () => text}),
        Ref: () => [],
        delay: (seconds) => asked.delays.push(seconds),
    });
    vm.runInContext(text, context, {filename: name + '.js'});
    context.asked = asked;
    return context;
}

// A value made in the script's context as one of this one: arrays and objects of another context have other
// prototypes, which strict comparisons would tell apart.
function plain(value) {
    return value === undefined ? undefined : JSON.parse(JSON.stringify(value));
}

// What a change the script checks and makes comes to: {applied: lines}, or the script's answer for what it
// threw ({refused} or {failed}).
function outcome(script, change) {
    try {
        return {applied: plain(change())};
    } catch (error) {
        return plain(script.answerFor(error));
    }
}

module.exports = {load, plain, outcome};
