// Font list adjustments of the editor suite. Loaded after the embedding script.
//
// The editor frames come from the page's own origin, whose font list script is the built-in one
// (ten families). The machine's fonts are in the list the backend builds once per machine: the
// page asks for it before any editor frame exists and hands it to each frame when it is ready,
// before its document opens, so the font menus show every family the machine has.
(function (global) {
  'use strict';

  var doc = global.document;
  var invoke = global._vlInvoke;
  var log = global._vlLog || function () {};

  var system = null;

  // One `window["name"] = value;` assignment of the font list script, as data. The script is
  // generated as JSON values; it is read, never run.
  function assignment(text, name) {
    var head = 'window["' + name + '"]';
    var at = text.indexOf(head);
    if (at < 0) return undefined;
    var start = text.indexOf('=', at + head.length);
    if (start < 0) return undefined;
    var end = text.indexOf('\nwindow["', start);
    var value = text.slice(start + 1, end < 0 ? text.length : end).trim().replace(/;$/, '');
    return JSON.parse(value);
  }

  function parseFontList(text) {
    if (typeof text !== 'string') return null;
    var files = assignment(text, '__fonts_files');
    var infos = assignment(text, '__fonts_infos');
    if (!Array.isArray(files) || !Array.isArray(infos) || !infos.length) return null;
    return { files: files, infos: infos };
  }

  function editorWindow() {
    var frame = doc.querySelector('iframe[name="frameEditor"]');
    return frame && frame.contentWindow;
  }

  // Gives the editor frame the machine's font list; its font menus read the tables again.
  function applyToFrame() {
    if (!system) return false;
    var win = editorWindow();
    if (!win || !win.AscFonts || typeof win.AscFonts.checkAllFonts !== 'function') return false;
    win.__fonts_files = system.files;
    win.__fonts_infos = system.infos;
    win.AscFonts.checkAllFonts();
    var view = win.Asc && win.Asc.editor && win.Asc.editor.view;
    if (view && typeof view.refreshFonts === 'function' && win.Asc.editor.model) view.refreshFonts();
    return true;
  }

  global._vlParseFontList = parseFontList;
  global._vlSystemFontsReady = (typeof invoke === 'function' ? invoke('get_system_fonts') : Promise.reject('no channel')).then(
    function (text) {
      try {
        system = parseFontList(text);
      } catch (error) {
        system = null;
      }
      log('[VL] system fonts: ' + (system ? system.infos.length + ' families' : 'none, the built-in list stays'));
    },
    function (error) {
      log('[VL] system fonts unavailable: ' + String(error));
    }
  );
  global._vlOnAppReadyFonts = applyToFrame;
})(window);
