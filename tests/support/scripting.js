// Small fakes of an app's scripting objects, as a script sees them through the bridge: a property is read by
// calling it and set by assigning to it, and elements are filtered with `whose` and read a property at a time.
'use strict';

// Gives `object` the property `name`: `object.name()` reads it, `object.name = value` sets it and keeps the
// assignment in `object.set` ([name, value] pairs), so a test can tell what a run changed.
function property(object, name, value) {
    let current = value;
    if (!object.set) Object.defineProperty(object, 'set', {value: [], enumerable: false});
    // One reader a property, so what a test hangs on it (elements inside it) stays.
    const read = () => (typeof current === 'function' ? current() : current);
    Object.defineProperty(object, name, {
        configurable: true,
        get: () => read,
        set: (next) => {
            object.set.push([name, next]);
            current = next;
        },
        enumerable: true,
    });
    return object;
}

// An object with the given properties, each as `property` makes it. A value that is a function is called on
// every read (so it may throw, as the bridge does for a property the app cannot give).
function thing(properties) {
    const object = {};
    for (const [name, value] of Object.entries(properties)) property(object, name, value);
    return object;
}

// Whether an element passes a `whose` filter of the shapes scripts use: {_and: […]}, {_or: […]}, and per
// property a value, {'>': v}, {'<': v} or {_contains: text}.
function passes(element, filter) {
    if (filter._and) return filter._and.every((one) => passes(element, one));
    if (filter._or) return filter._or.some((one) => passes(element, one));
    return Object.entries(filter).every(([name, test]) => {
        const value = element[name]();
        if (test === null || typeof test !== 'object') return value === test;
        if ('>' in test) return value > test['>'];
        if ('<' in test) return value < test['<'];
        return String(value).includes(test._contains);
    });
}

// Elements as the bridge gives them: called, the list; `whose(filter)` a selection that is called for its
// list or asked for one property of every element at once (`selection.subject()`), each filter kept in
// `filters`; `byId(id)` the element of that id (one that throws on every property when there is none);
// `push` adds one.
function elements(list) {
    const all = () => list.slice();
    all.filters = [];
    all.whose = (filter) => {
        all.filters.push(filter);
        return selection(list.filter((element) => passes(element, filter)));
    };
    all.byId = (id) => list.find((element) => element.id() === id) || gone();
    all.push = (element) => list.push(element);
    const own = new Set(['filters', 'whose', 'byId', 'push']);
    return new Proxy(all, {
        get: (target, name) => (own.has(name) ? target[name] : () => list.map((element) => element[name]())),
    });
}

function selection(chosen) {
    const called = () => chosen.slice();
    return new Proxy(called, {get: (target, name) => () => chosen.map((element) => element[name]())});
}

// An element that is not there: every property throws, as the bridge does for an id the app does not know.
function gone() {
    return new Proxy({}, {
        get: () => () => {
            throw new Error('Can\u2019t get object.');
        },
    });
}

module.exports = {property, thing, elements, gone};
