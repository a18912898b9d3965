// Front-end bridge: the page's one road to the backend. Classic script; it runs first and
// publishes what the later scripts use.
(function (global) {
  'use strict';

  // ---- Command channel -------------------------------------------------------------------

  // Invokes a backend command. Resolves with its JSON result; rejects with the backend's error
  // text (a plain string), as the channel's own errors do.
  function invoke(cmd, args) {
    var handlers = global.webkit && global.webkit.messageHandlers;
    var channel = handlers && handlers.ipc;
    if (!channel) return Promise.reject('command channel unavailable');
    var sent;
    try {
      sent = channel.postMessage({ cmd: cmd, args: args || {} });
    } catch (error) {
      return Promise.reject(errorText(error));
    }
    return Promise.resolve(sent).then(undefined, function (error) {
      throw errorText(error);
    });
  }

  function errorText(error) {
    if (error && typeof error.message === 'string') return error.message;
    return String(error);
  }

  // ---- Backend events ----------------------------------------------------------------------

  var listeners = Object.create(null);

  // Calls handler({event, payload}) for every event of that name; answers a function that stops it.
  function listen(name, handler) {
    (listeners[name] = listeners[name] || []).push(handler);
    return function unlisten() {
      var list = listeners[name] || [];
      var index = list.indexOf(handler);
      if (index >= 0) list.splice(index, 1);
    };
  }

  // The backend calls this to deliver an event; a failing listener does not stop the others.
  function dispatchEvent(name, payload) {
    var list = (listeners[name] || []).slice();
    for (var i = 0; i < list.length; i++) {
      try {
        list[i]({ event: name, payload: payload === undefined ? null : payload });
      } catch (error) {
        if (global.console) global.console.error('[VL] listener for ' + name + ' failed', error);
      }
    }
    return list.length;
  }

  global._vlInvoke = invoke;
  global._vlListen = listen;
  global.__vlDispatchEvent = dispatchEvent;

  invoke('js_log', { msg: '[VL] page script started' }).catch(function () {});
})(typeof window !== 'undefined' ? window : globalThis);
