// Run-time adjustments of the editor suite and the roads into it: mounting the editor, opening
// paths, the reopen after a reload, the start screen, the Save As entries, the adjustments of
// each editor frame, and the zoom guard. Loaded last.
(function (global) {
  'use strict';

  var doc = global.document;
  var invoke = global._vlInvoke;
  var host = global.AscDesktopEditor;
  var t = global._t;
  var log = global._vlLog;

  function noop() {}

  function errorText(error) {
    if (error && typeof error.message === 'string') return error.message;
    return String(error);
  }

  function byId(id) {
    return doc.getElementById(id);
  }

  function storage() {
    try {
      return global.localStorage;
    } catch (error) {
      return null;
    }
  }

  // Reads a local-storage key once: it is removed as soon as it is read.
  function takeStored(key) {
    var store = storage();
    if (!store) return null;
    var value = store.getItem(key);
    if (value !== null) store.removeItem(key);
    return value;
  }

  // ---- Mounting the editor -------------------------------------------------------------------

  var KINDS = {
    word: { fileType: 'docx', nameKey: 'newDocument' },
    cell: { fileType: 'xlsx', nameKey: 'newSpreadsheet' },
    slide: { fileType: 'pptx', nameKey: 'newPresentation' },
  };

  function frameCount() {
    return doc.querySelectorAll('iframe').length;
  }

  function eventData(event) {
    var data = event && event.data;
    return data === undefined || data === null ? { message: 'missing event data' } : data;
  }

  // The font patches publish a promise for the system font list; the editor frame must not exist
  // before it is there.
  function systemFontsReady() {
    var ready = global._vlSystemFontsReady;
    return ready && typeof ready.then === 'function' ? ready.then(noop, noop) : Promise.resolve();
  }

  function openEditor(docType) {
    var kind = KINDS[docType] ? docType : 'word';
    return systemFontsReady().then(function () {
      if (global._pendingFileData) return undefined;
      return invoke('create_new', { docType: kind }).then(function (data) {
        global._pendingFileData = { data: data, path: null, name: t(KINDS[kind].nameKey), opened: true };
      }, function (error) {
        log('[VL] create_new failed: ' + errorText(error));
      });
    }).then(function () {
      host._currentDocType = kind;
      byId('start-screen').classList.add('hidden');
      byId('placeholder').classList.add('active');
      global._vlHideOpening();
      var record = global._pendingFileData;
      var lang = global._vlCurrentLang || 'en';
      // eslint-disable-next-line no-new
      new global.DocsAPI.DocEditor('placeholder', {
        type: 'desktop',
        width: '100%',
        height: '100%',
        documentType: kind,
        document: {
          title: (record && record.name) || t('newDocument'),
          url: '_offline_',
          fileType: KINDS[kind].fileType,
          key: 'local-' + Date.now(),
          permissions: { edit: true, download: true, print: true },
        },
        editorConfig: {
          mode: 'edit',
          lang: lang,
          targetApp: 'desktop',
          user: { id: 'local-user', name: t('user') },
          customization: { about: false, feedback: false, macros: false },
        },
        events: {
          onAppReady: function () {
            log('[VL] App ready: docType=' + kind + ' frames=' + frameCount());
            if (typeof global._vlOnAppReadyFonts === 'function') {
              try {
                global._vlOnAppReadyFonts();
              } catch (error) {
                log('[VL] font set-up failed: ' + errorText(error));
              }
            }
          },
          onDocumentReady: function () { log('[VL] Document ready: docType=' + kind); },
          onError: function (event) { log('[VL] Editor error event: docType=' + kind, eventData(event)); },
          onWarning: function (event) { log('[VL] Editor warning event: docType=' + kind, eventData(event)); },
        },
      });
    });
  }

  // Why the last open from the start screen failed, for the recent list's own message.
  var lastOpenError = null;

  // Opens a path from the start screen; answers whether it opened.
  function openPath(path, silent) {
    global._vlShowOpening(global._vlOpeningFileText(path));
    return invoke('open_file', { path: path }).then(function (data) {
      global._pendingFileData = { data: data, path: path, name: global._vlBaseName(path), opened: true };
      return openEditor(global._vlDocTypeForPath(path, data)).then(function () { return true; });
    }, function (error) {
      log('[VL] Error opening file:', errorText(error));
      global._vlHideOpening();
      lastOpenError = error;
      if (!silent) global._vlShowOpenError(error, path).catch(noop);
      return false;
    });
  }

  global._openEditor = openEditor;
  global._vlOpenPath = openPath;

  // ---- Start screen --------------------------------------------------------------------------

  var dateFormats = {
    recovered: { year: 'numeric', month: 'short', day: 'numeric', hour: '2-digit', minute: '2-digit' },
    recent: { year: 'numeric', month: 'short', day: 'numeric' },
  };

  function formatDate(ms, options) {
    try {
      return global.VZ_INTL.date(global._vlCurrentLang, ms, options);
    } catch (error) {
      return '';
    }
  }

  function element(tag, className, text) {
    var node = doc.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined && text !== null) node.textContent = String(text);
    return node;
  }

  function textButton(className, key, onClick) {
    var button = element('button', className, t(key));
    button.type = 'button';
    button.setAttribute('data-i18n', key);
    button.addEventListener('click', onClick);
    return button;
  }

  var ICON_LETTERS = { word: 'W', cell: 'X', slide: 'P' };

  function renderCandidates(candidates) {
    var list = byId('recover-list');
    var block = byId('recover-block');
    list.textContent = '';
    var items = Array.isArray(candidates) ? candidates : [];
    block.classList.toggle('hidden', items.length === 0);
    items.forEach(function (candidate) {
      var row = element('div', 'recover-row');
      if (candidate.path) row.title = candidate.path;
      row.appendChild(element('span', 'file-icon kind-' + (ICON_LETTERS[candidate.docType] ? candidate.docType : 'word'),
        ICON_LETTERS[candidate.docType] || 'W'));
      var text = element('div', 'row-text');
      text.appendChild(element('span', 'row-name', candidate.name));
      text.appendChild(element('span', 'row-date', formatDate(candidate.modifiedMs, dateFormats.recovered)));
      row.appendChild(text);
      row.appendChild(textButton('row-action primary', 'recover', function () {
        var store = storage();
        if (store) store.setItem('vl-pending-recover-id', candidate.id);
        global.location.reload();
      }));
      row.appendChild(textButton('row-action', 'discard', function () {
        invoke('recovery_discard', { id: candidate.id }).then(refreshCandidates, function (error) {
          log('[RECOVER] discard failed: ' + errorText(error));
        });
      }));
      list.appendChild(row);
    });
  }

  function refreshCandidates() {
    return invoke('recovery_candidates').then(renderCandidates, function (error) {
      byId('recover-block').classList.add('hidden');
      log('[RECOVER] candidates failed: ' + errorText(error));
    });
  }

  function renderRecent(state) {
    var enabled = !!(state && state.enabled);
    var files = (state && Array.isArray(state.files)) ? state.files : [];
    byId('recent-remember').checked = enabled;
    byId('recent-head').classList.toggle('hidden', !enabled);
    byId('recent-empty').classList.toggle('hidden', !(enabled && files.length === 0));
    byId('recent-clear').classList.toggle('hidden', files.length === 0);
    var list = byId('recent-list');
    list.textContent = '';
    if (!enabled) return;
    files.forEach(function (file) {
      var row = element('button', 'recent-row');
      row.type = 'button';
      row.title = file.path;
      row.appendChild(element('span', 'file-icon kind-' + global._vlDocTypeForPath(file.path), ICON_LETTERS[global._vlDocTypeForPath(file.path)]));
      var text = element('span', 'row-text');
      text.appendChild(element('span', 'row-name', file.name));
      text.appendChild(element('span', 'row-path', file.path));
      row.appendChild(text);
      row.appendChild(element('span', 'row-date', formatDate(Number(file.openedAt) * 1000, dateFormats.recent)));
      row.addEventListener('click', function () { openRecent(file.path); });
      list.appendChild(row);
    });
  }

  function refreshRecent() {
    return invoke('recent_files_state').then(function (state) {
      renderRecent(state);
      return state;
    }, function (error) {
      log('[VL] Recent files unavailable: ' + errorText(error));
      return null;
    });
  }

  function openRecent(path) {
    if (global._vlIsOpening()) return;
    openPath(path, true).then(function (opened) {
      if (opened) return undefined;
      return invoke('recent_files_state').then(function (state) { return state; }, function (error) {
        log('[VL] Recent files unavailable: ' + errorText(error));
        return null;
      }).then(function (state) {
        var files = state && Array.isArray(state.files) ? state.files : [];
        var listed = files.some(function (file) { return file.path === path; });
        var text = listed ? global._vlOpenErrorText(lastOpenError, path) : t('openFailedMsg');
        return global._vlDialogs.message(text, t('openFailed'), 'error').catch(noop)
          .then(function () { if (state) renderRecent(state); });
      });
    });
  }

  function paint() {
    doc.documentElement.lang = global._vlCurrentLang;
    doc.documentElement.dir = global.VZ_INTL && global.VZ_INTL.isRtl(global._vlCurrentLang) ? 'rtl' : 'ltr';
    var texts = doc.querySelectorAll('[data-i18n]');
    for (var i = 0; i < texts.length; i++) texts[i].textContent = t(texts[i].getAttribute('data-i18n'));
    var label = byId('lang-label');
    if (label) label.textContent = t('language');
  }

  function initLanguages() {
    var select = byId('lang-select');
    select.textContent = '';
    global._SUPPORTED_LANGS.forEach(function (lang) {
      var option = element('option', null, lang.name);
      option.value = lang.code;
      if (lang.code === global._vlCurrentLang) option.selected = true;
      select.appendChild(option);
    });
    paint();
    select.addEventListener('change', function () {
      global._vlSetLang(select.value);
      paint();
      refreshRecent();
    });
  }

  function newDocument(kind) {
    if (global._vlIsOpening()) return;
    global._vlShowOpening(t('creatingDocument'));
    openEditor(kind);
  }

  function openFromStart() {
    if (!global.AscDesktopEditor || global._vlIsOpening()) return;
    global._vlChooseDocument().then(function (path) {
      if (path) openPath(path, false);
    }).catch(function (error) {
      log('[VL] open dialog failed: ' + errorText(error));
    });
  }

  function bindStartScreen() {
    byId('new-word').addEventListener('click', function () { newDocument('word'); });
    byId('new-cell').addEventListener('click', function () { newDocument('cell'); });
    byId('new-slide').addEventListener('click', function () { newDocument('slide'); });
    byId('open-file').addEventListener('click', openFromStart);
    byId('recover-discard-all').addEventListener('click', function () {
      invoke('recovery_discard', {}).then(function () {
        byId('recover-block').classList.add('hidden');
      }, function (error) {
        log('[RECOVER] discard all failed: ' + errorText(error));
      });
    });
    byId('recent-clear').addEventListener('click', function () {
      invoke('clear_recent_files').then(refreshRecent, function (error) {
        log('[VL] Recent files clear failed: ' + errorText(error));
      });
    });
    byId('recent-remember').addEventListener('change', function (event) {
      invoke('set_recent_files_enabled', { enabled: !!event.target.checked }).then(refreshRecent, function (error) {
        log('[VL] Recent files toggle failed: ' + errorText(error));
      });
    });
  }

  function showStartScreen() {
    byId('start-screen').classList.remove('hidden');
  }

  // ---- Reopen after a reload -----------------------------------------------------------------

  // Answers whether a recovery is being restored.
  function reopenPending() {
    var recoverId = takeStored('vl-pending-recover-id');
    if (recoverId) {
      byId('start-screen').classList.add('hidden');
      global._vlShowOpening('');
      invoke('recovery_load', { id: recoverId }).then(function (session) {
        global._vlShowOpening(global._vlOpeningFileText(session.name));
        global._pendingFileData = {
          data: session.data,
          path: session.path || null,
          name: session.name,
          recovery: { id: session.id, changes: session.changes || [] },
        };
        return openEditor(session.docType);
      }, function (error) {
        log('[RECOVER] load failed: ' + errorText(error));
        global._vlHideOpening();
        showStartScreen();
        refreshCandidates();
        if (global._vlCauseOf(error) === 'recoverInUse') {
          global._vlDialogs.message(global._vlCauseText('recoverInUse'), t('recoveredDocuments'), 'info').catch(noop);
        }
      });
      return true;
    }
    var path = takeStored('vl-pending-open-path');
    if (path) {
      byId('start-screen').classList.add('hidden');
      global._vlShowOpening(global._vlOpeningFileText(path));
      invoke('open_file', { path: path }).then(function (data) {
        global._pendingFileData = { data: data, path: path, name: global._vlBaseName(path), opened: true };
        return openEditor(global._vlDocTypeForPath(path, data));
      }, function (error) {
        log('[VL] Error reopening file:', errorText(error));
        global._vlHideOpening();
        showStartScreen();
        global._vlShowOpenError(error, path).catch(noop);
      });
    }
    return false;
  }

  // ---- The document given at program start ---------------------------------------------------

  // Once the start screen is on screen (its texts set, its fonts loaded, two frames painted) the
  // log says so: a screenshot taken after that line shows what the user sees.
  function announceStartScreen() {
    var fonts = doc.fonts && doc.fonts.ready ? doc.fonts.ready.then(noop, noop) : Promise.resolve();
    fonts.then(function () {
      var frame = global.requestAnimationFrame || function (work) { global.setTimeout(work, 16); };
      frame(function () {
        frame(function () {
          if (!byId('start-screen').classList.contains('hidden')) log('[VL] start screen shown');
        });
      });
    });
  }

  // The launcher's "new document" actions start the program with the kind to create.
  function openPendingNewDocument() {
    return invoke('take_pending_new_document').then(function (kind) {
      if (!kind) return false;
      openEditor(kind);
      return true;
    }, function (error) {
      log('[VL] new document at start unavailable: ' + errorText(error));
      return false;
    });
  }

  function openPendingFile() {
    invoke('take_pending_open_file').then(function (path) {
      if (!path) {
        openPendingNewDocument().then(function (created) {
          if (!created) announceStartScreen();
        });
        return;
      }
      if (typeof global._openEditor !== 'function') {
        log('[OPEN] WARN: editor launcher unavailable, using fallback');
        global._vlHideOpening();
        host.LocalFileOpen(path);
        return;
      }
      global._vlShowOpening(global._vlOpeningFileText(path));
      invoke('open_file', { path: path }).then(function (data) {
        global._pendingFileData = { data: data, path: path, name: global._vlBaseName(path), opened: true };
        return global._openEditor(global._vlDocTypeForPath(path, data));
      }, function (error) {
        log('[VL] open-file: conversion failed: ' + errorText(error));
        global._vlHideOpening();
        global._vlShowOpenError(error, path).catch(noop);
      });
    }, function (error) {
      log('[VL] open-file: pending path unavailable: ' + errorText(error));
    });
  }

  // ---- Save As and Export entries (per editor frame) ------------------------------------------

  function editorOf(win) {
    try {
      return win.Asc && win.Asc.editor ? win.Asc.editor : null;
    } catch (error) {
      return null;
    }
  }

  function saveAsFromPage() {
    var editor = global._getEditor();
    if (editor.frame && editor.api) editor.api.asc_DownloadAs();
    else host.LocalFileSave('saveas=true;', '', undefined, 0, '{}');
  }

  // Ctrl/Cmd+Shift+S: Save As; Ctrl/Cmd+O: Open; Ctrl/Cmd+P: Print.
  function shortcutHandler(saveAs) {
    return function (event) {
      if (!(event.ctrlKey || event.metaKey)) return;
      var act = null;
      if (event.shiftKey && event.key === 'S') act = saveAs;
      else if (!event.shiftKey && event.key === 'o') act = function () { host.LocalFileOpen(); };
      else if (!event.shiftKey && event.key === 'p') act = function () { host.Print(); };
      if (!act) return;
      event.preventDefault();
      event.stopPropagation();
      act();
    };
  }

  function patchSaveEntries(win, api) {
    if (win._vlSaveEntryInstalled) return;
    win._vlSaveEntryInstalled = true;
    var reported;
    try {
      reported = typeof api.asc_isOffline === 'function' ? String(api.asc_isOffline()) : 'unavailable';
    } catch (error) {
      reported = 'unavailable';
    }
    api.asc_isOffline = function () { return true; };
    log('[VL] desktop-offline API override: reported=' + reported);

    var previousDownload = api.asc_DownloadAs;
    api.asc_DownloadAs = function (options) {
      if (options && options.isNaturalDownload) return previousDownload.apply(this, arguments);
      var advanced = options && (typeof options.asc_getAdvancedOptions === 'function' ? options.asc_getAdvancedOptions() : options.advancedOptions);
      if (advanced && typeof advanced.asc_getNativeOptions !== 'function') {
        if (typeof options.asc_setAdvancedOptions === 'function') options.asc_setAdvancedOptions(null);
        else options.advancedOptions = null;
      }
      var kind = host._currentDocType;
      if ((kind === 'cell' || kind === 'slide') && typeof win.DesktopOfflineAppDocumentStartSave === 'function') {
        if (kind === 'cell' && typeof api.asc_closeCellEditor === 'function') api.asc_closeCellEditor();
        win.DesktopOfflineAppDocumentStartSave(true, options);
        return undefined;
      }
      return api.asc_Save(false, true, undefined, options);
    };

    if (typeof win.DesktopOfflineAppDocumentStartSave !== 'function') {
      win.DesktopOfflineAppDocumentStartSave = function (isSaveAs) {
        var params = {};
        try {
          params = api.getAdditionalSaveParams ? api.getAdditionalSaveParams() || {} : {};
        } catch (error) {
          params = {};
        }
        host.LocalFileSave(isSaveAs ? 'saveas=true;' : '', api.currentPassword || '', undefined, 0, JSON.stringify(params));
      };
    }

    try {
      win.document.addEventListener('keydown', shortcutHandler(function () { api.asc_DownloadAs(); }), true);
    } catch (error) {
      log('[VL] editor shortcuts not installed: ' + errorText(error));
    }
  }

  function watchForEditorApi(win) {
    if (win._vlSaveEntryWatch) return;
    win._vlSaveEntryWatch = true;
    var started = Date.now();
    var timer = global.setInterval(function () {
      var api;
      try {
        api = editorOf(win);
      } catch (error) {
        api = null;
      }
      if (api) {
        global.clearInterval(timer);
        try {
          patchSaveEntries(win, api);
        } catch (error) {
          log('[VL] save entry patch failed: ' + errorText(error));
        }
      } else if (Date.now() - started > 30000) {
        global.clearInterval(timer);
      }
    }, 50);
  }

  global._vlFramePatches.push(watchForEditorApi);

  // ---- Adjustments of the editor suite (per frame) -------------------------------------------

  // The formats of the page's save table; the suite's panel may offer more.
  var EXPORT_CODES = [65, 67, 68, 69, 257, 259, 260, 129, 131, 513];
  var NOTE_ENTRY_ID = 'fm-btn-vl-note-separator';
  var NEW_WINDOW_ENTRY_ID = 'fm-btn-vl-new-window';
  var EDITOR_APPS = ['DE', 'SSE', 'PE'];

  // A timer checks for what a patch needs, installs once and stops; it also stops at its limit
  // and on an error.
  function whenReady(interval, limit, ready, install, onTimeout) {
    var started = Date.now();
    var timer = global.setInterval(function () {
      try {
        if (ready()) {
          global.clearInterval(timer);
          install();
          return;
        }
      } catch (error) {
        global.clearInterval(timer);
        return;
      }
      if (Date.now() - started >= limit) {
        global.clearInterval(timer);
        if (onTimeout) onTimeout();
      }
    }, interval);
  }

  // The frame's editor is up: an empty page has a body too, but no editor API.
  function editorUp(win) {
    return !!(editorOf(win) && win.document && win.document.body);
  }

  function hasHead(win) {
    return !!(win.document && win.document.head);
  }

  function addFrameStyle(win, marker, css, line) {
    whenReady(50, 30000, function () { return hasHead(win); }, function () {
      if (win[marker]) return;
      win[marker] = true;
      var style = win.document.createElement('style');
      style.textContent = css;
      win.document.head.appendChild(style);
      log(line);
    });
  }

  // Saving in another format goes through the Download As panel, which the desktop-offline menu
  // hides; it comes back showing only the formats the page can save.
  function exportPanelCss() {
    var codes = EXPORT_CODES.map(function (code) { return '.btn-doc-format[format="' + code + '"]'; });
    var buttons = EXPORT_CODES.map(function (code) { return ':not([format="' + code + '"])'; }).join('');
    return '#fm-btn-download { display: list-item !important; }\n' +
      '#panel-saveas .format-item:not(:has(' + codes.join(', ') + ')) { display: none !important; }\n' +
      '#panel-saveas .btn-doc-format' + buttons + ' { display: none !important; }\n';
  }

  // An empty dictionary mark takes the SVG default size of 300 by 150 pixels and wrecks the menu.
  var LANG_PICKER_CSS =
    '.lang-menu .icon:not(.spellcheck-lang):not(:has(use)),\n' +
    '.combo-langs .dropdown-menu .icon:not(.spellcheck-lang):not(:has(use)),\n' +
    '.combo-langs .input-icon:not(.spellcheck-lang) { display: none !important; }\n';

  function textNodesOf(element) {
    var found = [];
    (function walk(node) {
      for (var child = node.firstChild; child; child = child.nextSibling) {
        if (child.nodeType === 3) found.push(child);
        else walk(child);
      }
    })(element);
    return found;
  }

  // The editor rewrites the caption whenever it renders the File menu, so the watch stays.
  function patchExportCaption(win) {
    whenReady(50, 30000, function () { return editorUp(win); }, function () {
      if (win._vlExportCaptionPatched) return;
      win._vlExportCaptionPatched = true;
      var frameDoc = win.document;
      var label = t('export');
      var apply = function () {
        var link = frameDoc.querySelector('#fm-btn-download a');
        var texts = link ? textNodesOf(link).filter(function (node) { return node.nodeValue.trim() !== ''; }) : [];
        var last = texts[texts.length - 1];
        if (last && last.nodeValue !== label) last.nodeValue = label;
        var header = frameDoc.querySelector('#panel-saveas .header');
        if (header && header.textContent !== label) header.textContent = label;
      };
      new win.MutationObserver(apply).observe(frameDoc, { childList: true, subtree: true, characterData: true });
      apply();
      log('[VL] Export caption watcher installed');
    });
  }

  // A File menu entry of the page's own, shaped like the template entry (the first of the ids that
  // exists): no icon, its own label, and a click that only the page handles.
  function addFileMenuEntry(frameDoc, id, templateIds, label, action) {
    if (frameDoc.getElementById(id)) return;
    var template = null;
    for (var i = 0; i < templateIds.length && !template; i++) template = frameDoc.getElementById(templateIds[i]);
    if (!template || !template.querySelector('a')) return;
    var entry = template.cloneNode(true);
    entry.id = id;
    entry.removeAttribute('data-layout-name');
    entry.removeAttribute('ratio');
    entry.style.display = 'list-item';
    var link = entry.querySelector('a');
    link.removeAttribute('data-hint-title');
    link.removeAttribute('id');
    Array.prototype.forEach.call(link.querySelectorAll('.menu-item-icon'), function (icon) { icon.remove(); });
    textNodesOf(link).forEach(function (node) { node.remove(); });
    link.setAttribute('data-no-icon', '');
    link.appendChild(frameDoc.createTextNode(label));
    // The copy has no handler of its own and the editor knows nothing of it.
    entry.addEventListener('click', function (event) {
      event.preventDefault();
      event.stopPropagation();
      action();
    }, true);
    template.parentNode.insertBefore(entry, template.nextSibling);
  }

  function addNoteEntry(frameDoc) {
    addFileMenuEntry(frameDoc, NOTE_ENTRY_ID, ['fm-btn-save-desktop', 'fm-btn-print', 'fm-btn-save'], t('removeNoteSeparator'), function () {
      global._vlRemoveNoteSeparator();
    });
  }

  function patchNoteEntry(win) {
    whenReady(50, 30000, function () { return editorUp(win); }, function () {
      if (win._vlNoteSeparatorEntryInstalled || host._currentDocType !== 'word') return;
      win._vlNoteSeparatorEntryInstalled = true;
      var frameDoc = win.document;
      // The editor re-renders the File menu and drops what it did not put there.
      new win.MutationObserver(function () { addNoteEntry(frameDoc); }).observe(frameDoc, { childList: true, subtree: true });
      addNoteEntry(frameDoc);
      log('[VL] Note separator entry watcher installed');
    });
  }

  // File › New window: one more window of the program, a process of its own with the start screen.
  function addNewWindowEntry(frameDoc) {
    addFileMenuEntry(frameDoc, NEW_WINDOW_ENTRY_ID, ['fm-btn-open', 'fm-btn-save-desktop', 'fm-btn-save'], t('newWindow'), function () {
      global._vlOpenNewWindow();
    });
  }

  function patchNewWindowEntry(win) {
    whenReady(50, 30000, function () { return editorUp(win); }, function () {
      if (win._vlNewWindowEntryInstalled) return;
      win._vlNewWindowEntryInstalled = true;
      var frameDoc = win.document;
      new win.MutationObserver(function () { addNewWindowEntry(frameDoc); }).observe(frameDoc, { childList: true, subtree: true });
      addNewWindowEntry(frameDoc);
      log('[VL] New window entry watcher installed');
    });
  }

  // Some buttons are created without a hint text.
  function patchButtonHints(win) {
    whenReady(10, 30000, function () { return !!(win.Common && win.Common.UI && win.Common.UI.Button); }, function () {
      var proto = win.Common.UI.Button.prototype;
      var previous = proto.updateHint;
      if (typeof previous !== 'function' || previous._vlHintGuard) return;
      var guarded = function (hint) {
        if (hint === undefined || hint === null) return undefined;
        return previous.apply(this, arguments);
      };
      guarded._vlHintGuard = true;
      proto.updateHint = guarded;
    });
  }

  function firstEditorApp(win, test) {
    for (var i = 0; i < EDITOR_APPS.length; i++) {
      var app = win[EDITOR_APPS[i]];
      if (app && typeof app.getController === 'function' && test(app)) return { name: EDITOR_APPS[i], app: app };
    }
    return null;
  }

  // The File menu's entries are chosen once while the editor starts: the local Save As and PDF
  // export depend on the desktop-offline mode.
  function patchOfflineMenuMode(win) {
    var started = Date.now();
    var lastError = null;
    var timer = global.setInterval(function () {
      try {
        var found = firstEditorApp(win, function (app) {
          var main = app.getController('Main');
          var left = app.getController('LeftMenu');
          return !!(main && main.appOptions && left && left.mode);
        });
        if (found) {
          global.clearInterval(timer);
          var options = found.app.getController('Main').appOptions;
          var left = found.app.getController('LeftMenu');
          if (options.__vlOfflineModeSet) return;
          options.__vlOfflineModeSet = true;
          var previousDesktop = options.isDesktopApp;
          var previousOffline = options.isOffline;
          [options, left.mode].forEach(function (mode) {
            mode.isDesktopApp = true;
            mode.isOffline = true;
          });
          if (typeof left.setMode === 'function') left.setMode(left.mode);
          log('[VL] desktop-offline UI mode: editor=' + found.name + ' previousDesktop=' + previousDesktop + ' previousOffline=' + previousOffline +
            ' canDownload=' + left.mode.canDownload);
          return;
        }
      } catch (error) {
        var text = errorText(error);
        if (text !== lastError) {
          lastError = text;
          log('[VL] desktop-offline UI mode retry: ' + text);
        }
      }
      if (Date.now() - started >= 30000) {
        global.clearInterval(timer);
        log('[VL] desktop-offline UI mode was not applied before timeout');
      }
    }, 50);
  }

  // The print preview asks for the printer list; this platform has no printer plugin, so the
  // print goes through the PDF viewer.
  function patchPrinterList(win) {
    var leftMenuOf = function () {
      var found = firstEditorApp(win, function (app) {
        var left = app.getController('LeftMenu');
        return !!(left && left.mode);
      });
      return found && found.app.getController('LeftMenu');
    };
    whenReady(200, 30000, function () { return !!leftMenuOf(); }, function () {
      var menu = leftMenuOf().leftMenu;
      if (!menu || typeof menu.showMenu !== 'function' || menu.showMenu._vlPrinterList) return;
      var previous = menu.showMenu;
      var wrapped = function (name) {
        if (name === 'file:printpreview') {
          log('[VL] Print: native printer plugin unavailable; using PDF viewer fallback');
          // The preview shows the PDF in the viewer; the print that follows takes that road.
          host._vlPreviewNext = true;
        }
        return previous.apply(this, arguments);
      };
      wrapped._vlPrinterList = true;
      menu.showMenu = wrapped;
    });
  }

  // A development web server wraps served files in a page, which breaks the editor's templates.
  function unwrapTemplate(text) {
    if (typeof text !== 'string' || text.indexOf('<html') !== 0 || text.indexOf('</head>') < 0) return text;
    var body = text.slice(text.indexOf('</head>') + 7);
    var end = body.lastIndexOf('</html>');
    if (end >= 0) body = body.slice(0, end);
    body = body.replace(/^\s*<body[^>]*>\s*/i, '').replace(/\s*<\/body>\s*$/i, '');
    if (body.indexOf('&lt;%') >= 0 || body.indexOf('%&gt;') >= 0) body = body.split('&lt;%').join('<%').split('%&gt;').join('%>');
    return body;
  }

  function patchTemplates(win) {
    whenReady(5, 30000, function () { return !!(win._ && typeof win._.template === 'function'); }, function () {
      var previous = win._.template;
      if (previous._vlUnwrapped) return;
      var wrapped = function (text) {
        var args = Array.prototype.slice.call(arguments);
        args[0] = unwrapTemplate(text);
        return previous.apply(this, args);
      };
      wrapped._vlUnwrapped = true;
      win._.template = wrapped;
    });
  }

  // The suite's translation files are incomplete: every English key shows through.
  function mergeLocales(win) {
    if (win._vlLocalePatchApplied || typeof win.fetch !== 'function') return;
    win._vlLocalePatchApplied = true;
    var previous = win.fetch;
    win.fetch = function (input) {
      var match = typeof input === 'string' ? /locale\/([A-Za-z][A-Za-z-]*)\.json$/.exec(input) : null;
      if (!match || match[1].toLowerCase() === 'en') return previous.apply(win, arguments);
      var english = input.slice(0, match.index) + 'locale/en.json';
      var read = function (response) { return response.json(); };
      return Promise.all([previous.call(win, english).then(read), previous.apply(win, arguments).then(read)]).then(function (files) {
        var merged = {};
        [files[0], files[1]].forEach(function (file) {
          Object.keys(file || {}).forEach(function (key) { merged[key] = file[key]; });
        });
        return new win.Response(JSON.stringify(merged), { status: 200, headers: { 'Content-Type': 'application/json' } });
      });
    };
  }

  function adjustEditorFrame(win) {
    try {
      mergeLocales(win);
    } catch (error) {
      log('[VL] locale merge not installed: ' + errorText(error));
    }
    addFrameStyle(win, '_vlSaveAsPanelStyled', exportPanelCss(), '[VL] Download As panel style installed');
    addFrameStyle(win, '_vlLangPickerStyled', LANG_PICKER_CSS, '[VL] Language picker style installed');
    patchExportCaption(win);
    patchNoteEntry(win);
    patchNewWindowEntry(win);
    patchButtonHints(win);
    patchOfflineMenuMode(win);
    patchPrinterList(win);
    patchTemplates(win);
  }

  global._vlFramePatches.push(adjustEditorFrame);

  // ---- Zoom guard and pinch entry point ------------------------------------------------------

  // The editors zoom the document themselves; Ctrl + wheel anywhere else would zoom the page
  // with its toolbars.
  function overDocumentCanvas(node) {
    for (var element = node; element; element = element.parentElement) {
      var id = typeof element.id === 'string' ? element.id : '';
      if (id.indexOf('id_viewer') === 0 || id.indexOf('ws-canvas') === 0) return true;
    }
    return false;
  }

  var wheelLogged = false;
  var gestureLogged = false;

  function guardWheel(event) {
    if (!(event.ctrlKey || event.metaKey) || overDocumentCanvas(event.target)) return;
    event.preventDefault();
    event.stopPropagation();
    if (!wheelLogged) {
      wheelLogged = true;
      log('[VL] pinch: ctrl+wheel reached the DOM, deltaY=' + event.deltaY);
    }
  }

  function guardGesture(event) {
    event.preventDefault();
    if (!gestureLogged) {
      gestureLogged = true;
      log('[VL] pinch: gesture events reached the DOM, first was ' + event.type);
    }
  }

  // Keyed on the document: an injected frame navigates, which replaces its document.
  function installPinchGuard(win) {
    try {
      var frameDoc = win.document;
      if (!frameDoc || frameDoc.__vlPinchZoomGuard) return;
      frameDoc.__vlPinchZoomGuard = true;
      log('[VL] pinch guard attached: ' + global._vlSafeSource(frameDoc.URL));
      // On the window: the engine skips a node's older mousewheel listeners once that node has a
      // wheel listener, and the editor zooms from a mousewheel listener on the document.
      win.addEventListener('wheel', guardWheel, { capture: true, passive: false });
      ['gesturestart', 'gesturechange', 'gestureend'].forEach(function (type) { frameDoc.addEventListener(type, guardGesture, true); });
    } catch (error) {
      log('[VL] pinch-zoom guard install failed: ' + errorText(error));
    }
  }

  function clamp(value, low, high) {
    return Math.min(high, Math.max(low, value));
  }

  // For a backend that receives touchpad pinches the web view does not pass on: a relative step,
  // so that a missed gesture boundary costs one step instead of snapping back.
  function pinchZoom(step, x, y) {
    try {
      var editor = global._getEditor();
      var frame = editor.frame;
      if (!frame || typeof x !== 'number' || typeof y !== 'number' || !isFinite(x) || !isFinite(y) || !isFinite(step)) return;
      var box = frame.frameElement.getBoundingClientRect();
      if (x < box.left || x >= box.right || y < box.top || y >= box.bottom) return;
      if (!overDocumentCanvas(frame.document.elementFromPoint(x - box.left, y - box.top))) return;
      var api = editor.api;
      if (!api) return;
      if (api.WordControl && typeof api.zoom === 'function') {
        api.zoom(clamp((api.WordControl.m_nZoomValue || 100) + step, 25, 500));
      } else if (typeof api.asc_getZoom === 'function' && typeof api.asc_setZoom === 'function') {
        api.asc_setZoom(clamp((api.asc_getZoom() || 1) + step / 100, 0.25, 5));
      }
    } catch (error) {
      log('[VL] pinch zoom forward failed: ' + errorText(error));
    }
  }

  global._vlInstallPinchGuard = installPinchGuard;
  global.__vlPinchZoom = pinchZoom;

  // ---- Page start ---------------------------------------------------------------------------

  doc.addEventListener('keydown', shortcutHandler(saveAsFromPage), true);
  // A pinch over the start screen must not zoom the page either.
  installPinchGuard(global);

  bindStartScreen();
  refreshRecent();
  initLanguages();

  function whenParsed(work) {
    if (doc.readyState === 'loading') doc.addEventListener('DOMContentLoaded', work);
    else work();
  }

  // A page that loads while this process has a document open was reloaded under it (a crash of
  // the web process, a reload from anywhere): the document comes back from its recovery session,
  // marked modified when it was. Otherwise no document is open: the backend forgets any it still
  // had, and the start screen's roads run.
  function startPage() {
    invoke('recovery_resume').then(function (session) {
      if (session) {
        resumeSession(session);
        return;
      }
      invoke('close_document').catch(function (error) {
        log('[VL] closing the document failed: ' + errorText(error));
      }).then(function () {
        var restoring = reopenPending();
        if (!restoring) refreshCandidates();
        whenParsed(openPendingFile);
      });
    }, function (error) {
      log('[RECOVER] resume failed: ' + errorText(error));
      var restoring = reopenPending();
      if (!restoring) refreshCandidates();
      whenParsed(openPendingFile);
    });
  }

  function resumeSession(session) {
    log('[RECOVER] resuming the open document: changes=' + (session.changes || []).length + ' modified=' + !!session.modified);
    // A key left from before the reload would open another document over this one.
    takeStored('vl-pending-recover-id');
    takeStored('vl-pending-open-path');
    byId('start-screen').classList.add('hidden');
    global._vlShowOpening(global._vlOpeningFileText(session.name));
    var changes = session.changes || [];
    global._pendingFileData = {
      data: session.data,
      path: session.path || null,
      name: session.name,
      recovery: { id: session.id, changes: changes, modified: !!session.modified, resumed: true },
    };
    openEditor(session.docType);
  }

  startPage();

  global._vlRefreshRecent = refreshRecent;
  global._vlRefreshCandidates = refreshCandidates;
  global._vlPaintStartScreen = paint;
})(window);
