// Run-time adjustments of the editor suite and the roads into it: mounting the editor, opening
// paths, the reopen after a reload, the start screen, and the Save As entries. Loaded last.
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
        global._pendingFileData = { data: data, path: null, name: t(KINDS[kind].nameKey) };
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

  // Opens a path from the start screen; answers whether it opened.
  function openPath(path, silent) {
    global._vlShowOpening(global._vlOpeningFileText(path));
    return invoke('open_file', { path: path }).then(function (data) {
      global._pendingFileData = { data: data, path: path, name: global._vlBaseName(path) };
      return openEditor(global._vlDocTypeForPath(path)).then(function () { return true; });
    }, function (error) {
      log('[VL] Error opening file:', errorText(error));
      global._vlHideOpening();
      if (!silent) global._vlShowOpenError().catch(noop);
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
      return new Date(ms).toLocaleString(global._vlCurrentLang, options);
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
        return global._vlDialogs.message(t(listed ? 'openErrorMsg' : 'openFailedMsg'), t('openFailed'), 'error').catch(noop)
          .then(function () { if (state) renderRecent(state); });
      });
    });
  }

  function paint() {
    doc.documentElement.lang = global._vlCurrentLang;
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
      });
      return true;
    }
    var path = takeStored('vl-pending-open-path');
    if (path) {
      byId('start-screen').classList.add('hidden');
      global._vlShowOpening(global._vlOpeningFileText(path));
      invoke('open_file', { path: path }).then(function (data) {
        global._pendingFileData = { data: data, path: path, name: global._vlBaseName(path) };
        return openEditor(global._vlDocTypeForPath(path));
      }, function (error) {
        log('[VL] Error reopening file:', errorText(error));
        global._vlHideOpening();
        showStartScreen();
        global._vlShowOpenError().catch(noop);
      });
    }
    return false;
  }

  // ---- The document given at program start ---------------------------------------------------

  function openPendingFile() {
    invoke('take_pending_open_file').then(function (path) {
      if (!path) return;
      if (typeof global._openEditor !== 'function') {
        log('[OPEN] WARN: editor launcher unavailable, using fallback');
        global._vlHideOpening();
        host.LocalFileOpen(path);
        return;
      }
      global._vlShowOpening(global._vlOpeningFileText(path));
      invoke('open_file', { path: path }).then(function (data) {
        global._pendingFileData = { data: data, path: path, name: global._vlBaseName(path) };
        return global._openEditor(global._vlDocTypeForPath(path));
      }, function (error) {
        log('[VL] open-file: conversion failed: ' + errorText(error));
        global._vlHideOpening();
        global._vlShowOpenError().catch(noop);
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

  // ---- Page start ---------------------------------------------------------------------------

  doc.addEventListener('keydown', shortcutHandler(saveAsFromPage), true);

  bindStartScreen();
  var restoring = reopenPending();
  refreshRecent();
  if (!restoring) refreshCandidates();
  initLanguages();

  if (doc.readyState === 'loading') doc.addEventListener('DOMContentLoaded', openPendingFile);
  else openPendingFile();

  global._vlRefreshRecent = refreshRecent;
  global._vlRefreshCandidates = refreshCandidates;
  global._vlPaintStartScreen = paint;
})(window);
