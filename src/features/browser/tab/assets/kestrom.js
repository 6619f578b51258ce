// ==UserScript==
// @name quelt-wallet-provider
// @match https://*/*
// @match http://*.ever/*
// @run-at document-start
// ==/UserScript==
// The wallet's provider as a page sees it: `window.__ever` with
// `request({method, params})` and event listeners, and the notification
// functions the wallet calls (`window.__providerNotifications`). Requests go
// over the tab's web channel to its one object, "kestromWebviewHandler":
// one method that takes a JSON text, one signal that brings the answers.
// Every request carries a random 128-bit id; an answer with an id this
// document did not send (an answer meant for the page shown before it, or
// anything else on the channel) is dropped.
(function () {
    'use strict';
    if (window !== window.top)
        return;
    var scheme = location.protocol;
    var host = location.hostname.toLowerCase();
    var secure = scheme === 'https:' || (scheme === 'http:' && (host === 'ever' || /\.ever$/.test(host)));
    if (!secure || window.__ever)
        return;
    var transport = window.qt && window.qt.webChannelTransport;
    if (!transport || typeof transport.send !== 'function')
        return;

    // Kept before any page script runs: later changes to the globals cannot
    // reach the provider.
    var parse = JSON.parse;
    var stringify = JSON.stringify;
    var sendText = transport.send.bind(transport);
    var randomValues = window.crypto.getRandomValues.bind(window.crypto);
    var hasOwn = Object.prototype.hasOwnProperty;
    var PromiseType = Promise;
    var ErrorType = Error;

    var OBJECT = 'kestromWebviewHandler';
    var INIT = 3, IDLE = 4, SIGNAL = 1, INVOKE = 6, CONNECT = 7, RESPONSE = 10;
    var initSerial = 1;
    var nextSerial = 2;
    var postMethod = null;
    var replySignal = null;
    var waiting = [];
    var pending = Object.create(null);
    var listeners = Object.create(null);

    function hex(bytes) {
        var text = '';
        for (var i = 0; i < bytes.length; ++i)
            text += (bytes[i] < 16 ? '0' : '') + bytes[i].toString(16);
        return text;
    }
    function newId() {
        var bytes = new Uint8Array(16);
        randomValues(bytes);
        return hex(bytes);
    }
    function entryIndex(entries, name) {
        if (!Array.isArray(entries))
            return null;
        for (var i = 0; i < entries.length; ++i) {
            var entry = entries[i];
            if (Array.isArray(entry) && entry[0] === name && typeof entry[1] === 'number')
                return entry[1];
        }
        return null;
    }
    function post(text) {
        sendText(stringify({ type: INVOKE, object: OBJECT, method: postMethod, args: [text], id: nextSerial++ }));
    }
    function settle(text) {
        var answer;
        try {
            answer = parse(text);
        } catch (e) {
            return;
        }
        if (!answer || typeof answer.id !== 'string' || !hasOwn.call(pending, answer.id))
            return;
        var call = pending[answer.id];
        delete pending[answer.id];
        if (hasOwn.call(answer, 'error'))
            call.reject(new ErrorType(String(answer.error)));
        else
            call.resolve(answer.result);
    }
    transport.onmessage = function (event) {
        var message;
        try {
            message = typeof event.data === 'string' ? parse(event.data) : event.data;
        } catch (e) {
            return;
        }
        if (!message || typeof message !== 'object')
            return;
        if (message.type === RESPONSE && message.id === initSerial && postMethod === null) {
            var described = message.data && message.data[OBJECT];
            if (!described)
                return;
            postMethod = entryIndex(described.methods, 'post');
            replySignal = entryIndex(described.signals, 'reply');
            if (postMethod === null || replySignal === null)
                return;
            sendText(stringify({ type: CONNECT, object: OBJECT, signal: replySignal }));
            sendText(stringify({ type: IDLE }));
            var queued = waiting;
            waiting = [];
            for (var i = 0; i < queued.length; ++i)
                post(queued[i]);
            return;
        }
        if (message.type === SIGNAL && message.object === OBJECT && message.signal === replySignal
            && Array.isArray(message.args) && typeof message.args[0] === 'string')
            settle(message.args[0]);
    };
    sendText(stringify({ type: INIT, id: initSerial }));

    function request(args) {
        return new PromiseType(function (resolve, reject) {
            if (!args || typeof args.method !== 'string') {
                reject(new ErrorType('Invalid request'));
                return;
            }
            var id = newId();
            var text;
            try {
                text = stringify({ id: id, method: args.method, params: args.params === undefined ? null : args.params });
            } catch (e) {
                reject(new ErrorType('Invalid request'));
                return;
            }
            pending[id] = { resolve: resolve, reject: reject };
            if (postMethod === null)
                waiting.push(text);
            else
                post(text);
        });
    }
    function addListener(name, listener) {
        if (typeof listener !== 'function')
            return provider;
        (listeners[name] = listeners[name] || []).push(listener);
        return provider;
    }
    function removeListener(name, listener) {
        var list = listeners[name];
        if (list) {
            var at = list.indexOf(listener);
            if (at >= 0)
                list.splice(at, 1);
        }
        return provider;
    }
    function emit(name, data) {
        var list = (listeners[name] || []).slice();
        for (var i = 0; i < list.length; ++i) {
            try {
                list[i](data);
            } catch (e) {
                setTimeout(function () { throw e; });
            }
        }
    }
    var provider = Object.freeze({
        request: request,
        addListener: addListener,
        on: addListener,
        removeListener: removeListener,
        off: removeListener,
    });
    function notification(name) {
        return function (text) {
            var data;
            try {
                data = parse(text);
            } catch (e) {
                return;
            }
            emit(name, data);
        };
    }
    var notifications = Object.freeze({
        permissionsChanged: notification('permissionsChanged'),
        networkChanged: notification('networkChanged'),
        contractStateChanged: notification('contractStateChanged'),
        transactionsFound: notification('transactionsFound'),
        messageStatusUpdated: notification('messageStatusUpdated'),
        loggedOut: function () { emit('loggedOut', {}); },
    });
    Object.defineProperty(window, '__ever', { value: provider, enumerable: false, configurable: false, writable: false });
    Object.defineProperty(window, '__providerNotifications', {
        value: notifications, enumerable: false, configurable: false, writable: false });
    Object.defineProperty(window, '__hasEverscaleProvider', {
        value: true, enumerable: false, configurable: false, writable: false });
    window.dispatchEvent(new Event('ever#initialized'));
})();
