// Front-end bridge: the page's one road to the backend and the host object the editor suite
// calls. Classic script; it runs first and publishes what the later scripts use.
(function (global) {
  'use strict';

  var doc = global.document || null;

  // ---- Command channel -------------------------------------------------------------------

  function channelOf(win) {
    try {
      var handlers = win && win.webkit && win.webkit.messageHandlers;
      return (handlers && handlers.ipc) || null;
    } catch (error) {
      return null;
    }
  }

  // Invokes a backend command. Resolves with its JSON result; rejects with the backend's error
  // text (a plain string), as the channel's own errors do.
  function invoke(cmd, args) {
    var channel = channelOf(global);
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

  function noop() {}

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

  // ---- Platform --------------------------------------------------------------------------

  var platformText = String((global.navigator && global.navigator.platform) || '');
  var IS_WINDOWS = platformText.indexOf('Win') >= 0;
  var IS_MAC = platformText.indexOf('Mac') === 0;
  var IS_LINUX = platformText.indexOf('Linux') >= 0;
  var ASC_PROTO_BASE = IS_WINDOWS ? 'http://ascdesktop.localhost/' : 'ascdesktop://';
  global._vlAscProtoBase = ASC_PROTO_BASE;
  global._vlPlatform = { windows: IS_WINDOWS, mac: IS_MAC, linux: IS_LINUX };

  // ---- Logging -----------------------------------------------------------------------------

  var LOG_LINE_LIMIT = 12000;
  var LOG_VALUE_LIMIT = 6000;
  var LOG_FIELD_LIMIT = 1000;
  var LOG_BUFFER_SIZE = 500;
  var ERROR_FIELDS = ['name', 'message', 'errorCode', 'errorDescription', 'level', 'stack'];

  function limitText(value, n) {
    var text = value === undefined || value === null ? '' : String(value);
    return text.length > n ? text.slice(0, n) + '...[truncated]' : text;
  }

  // Never serialises arbitrary objects: editor objects may hold document content.
  function formatLogValue(value) {
    try {
      if (value === undefined) return 'undefined';
      if (value === null) return 'null';
      if (typeof value !== 'object') return limitText(value, LOG_VALUE_LIMIT);
      if (Array.isArray(value)) return '[Array length=' + value.length + ']';
      var known = false;
      for (var i = 0; i < ERROR_FIELDS.length; i++) {
        if (ERROR_FIELDS[i] in value) known = true;
      }
      if (known) {
        var parts = [];
        for (var j = 0; j < ERROR_FIELDS.length; j++) {
          var key = ERROR_FIELDS[j];
          var field = value[key];
          if (field === undefined || field === null || field === '') continue;
          parts.push(key + '=' + limitText(field, key === 'stack' ? LOG_VALUE_LIMIT : LOG_FIELD_LIMIT));
        }
        return parts.join(' ');
      }
      var keys = Object.keys(value);
      return '[Object keys=' + keys.slice(0, 20).join(',') + (keys.length > 20 ? ',...' : '') + ']';
    } catch (error) {
      return '[unprintable diagnostic value]';
    }
  }

  var logBuffer = [];

  function forwardLog(line) {
    var channel = channelOf(global);
    if (!channel) {
      try {
        if (global.top && global.top !== global) channel = channelOf(global.top);
      } catch (error) {
        channel = null;
      }
    }
    if (!channel) return;
    try {
      Promise.resolve(channel.postMessage({ cmd: 'js_log', args: { msg: line } })).then(noop, noop);
    } catch (error) { /* logging never fails */ }
  }

  function vlLog() {
    try {
      var parts = [];
      for (var i = 0; i < arguments.length; i++) parts.push(formatLogValue(arguments[i]));
      var line = limitText('[' + new Date().toISOString() + '] ' + parts.join(' '), LOG_LINE_LIMIT);
      try {
        if (global.console && global.console.log) global.console.log(line);
      } catch (error) { /* no console */ }
      logBuffer.push(line);
      while (logBuffer.length > LOG_BUFFER_SIZE) logBuffer.shift();
      forwardLog(line);
    } catch (error) { /* logging never raises */ }
  }

  // Shortens a script address for the log.
  function safeSource(address) {
    var text = String(address === undefined || address === null ? '' : address);
    var hash = text.indexOf('#');
    if (hash >= 0) text = text.slice(0, hash);
    var query = text.indexOf('?');
    if (query >= 0) text = text.slice(0, query);
    text = text.replace(/\\/g, '/');
    var at = text.indexOf('/web-apps/');
    if (at >= 0) return text.slice(at + 1);
    at = text.indexOf('/sdkjs/');
    if (at >= 0) return text.slice(at + 1);
    var parts = text.split('/');
    return parts.slice(-2).join('/');
  }

  global._vlLog = vlLog;
  global._vlLogBuffer = logBuffer;
  global._vlSafeSource = safeSource;
  global._vlFormatLogValue = formatLogValue;
  global._vlLimitText = limitText;

  function logError(prefix, event) {
    var error = event && event.error;
    vlLog(prefix, {
      name: error && error.name,
      message: (event && event.message) || (error && error.message),
      stack: error && error.stack,
    }, 'source=' + safeSource(event && event.filename) + ':' + ((event && event.lineno) || 0) + ':' + ((event && event.colno) || 0));
  }

  function rejectionReason(event) {
    var reason = event && event.reason;
    return reason === undefined || reason === null || reason === '' ? 'unknown' : reason;
  }

  if (typeof global.addEventListener === 'function') {
    global.addEventListener('error', function (event) { logError('[JS-ERROR]', event); });
    global.addEventListener('unhandledrejection', function (event) { vlLog('[JS-REJECT]', rejectionReason(event)); });
  }
  if (global.console && typeof global.console.error === 'function') {
    var consoleError = global.console.error;
    global.console.error = function () {
      var parts = [];
      for (var i = 0; i < arguments.length; i++) parts.push(formatLogValue(arguments[i]));
      vlLog('[CONSOLE-ERROR] ' + parts.join(' '));
      return consoleError.apply(this, arguments);
    };
  }

  // ---- Languages -------------------------------------------------------------------------

  var SUPPORTED_LANGS = [
    ['ar', 'العربية'], ['az', 'Azərbaycan'], ['be', 'Беларуская'], ['bg', 'Български'], ['ca', 'Català'],
    ['cs', 'Čeština'], ['da', 'Dansk'], ['de', 'Deutsch'], ['el', 'Ελληνικά'], ['en', 'English'],
    ['es', 'Español'], ['eu', 'Euskara'], ['fi', 'Suomi'], ['fr', 'Français'], ['gl', 'Galego'],
    ['he', 'עברית'], ['hu', 'Magyar'], ['hy', 'Հայերեն'], ['id', 'Bahasa Indonesia'], ['it', 'Italiano'],
    ['ja', '日本語'], ['ko', '한국어'], ['lo', 'ລາວ'], ['lv', 'Latviešu'], ['ms', 'Bahasa Melayu'],
    ['nl', 'Nederlands'], ['no', 'Norsk'], ['pl', 'Polski'], ['pt', 'Português (Brasil)'], ['pt-pt', 'Português (Portugal)'],
    ['ro', 'Română'], ['ru', 'Русский'], ['si', 'සිංහල'], ['sk', 'Slovenčina'], ['sl', 'Slovenščina'],
    ['sq', 'Shqip'], ['sr', 'Srpski'], ['sr-cyrl', 'Српски'], ['sv', 'Svenska'], ['tr', 'Türkçe'],
    ['uk', 'Українська'], ['ur', 'اردو'], ['vi', 'Tiếng Việt'], ['zh', '简体中文'], ['zh-tw', '繁體中文'],
  ].map(function (pair) { return { code: pair[0], name: pair[1] }; });

  var STRING_KEYS = [
    'document', 'spreadsheet', 'presentation', 'export', 'openFile', 'newDocument', 'newSpreadsheet', 'newPresentation',
    'unsavedChanges', 'unsavedDiscardOpen', 'unsavedDiscardClose', 'saveError', 'saveErrorMsg', 'pdfFontsErrorMsg',
    'printError', 'printErrorMsg', 'documents', 'all', 'plainText', 'user', 'language', 'recoveredDocuments', 'recover',
    'discard', 'discardAll', 'recentFiles', 'rememberRecent', 'clearRecent', 'noRecentFiles', 'openFailed',
    'openFailedMsg', 'openErrorMsg', 'openingFile', 'creatingDocument', 'removeNoteSeparator', 'noteSeparator',
    'noteSeparatorConfirm', 'noteSeparatorConfirmRestore', 'noteSeparatorSaveFirst', 'noteSeparatorNoFile',
    'noteSeparatorNotDocx', 'noteSeparatorNoNotes', 'noteSeparatorAlready', 'noteSeparatorAlreadyPresent',
    'noteSeparatorFailed', 'saveChangesTo', 'save', 'dontSave', 'cancel', 'openWhereMsg', 'newWindow', 'thisWindow', 'newWindowFailedMsg', 'noPrinter', 'noPrinterMsg', 'exportPdf', 'saveRefusedMsg',
    'openUnsupportedMsg', 'openEncryptedMsg', 'openNeedsLibreOfficeMsg', 'openHelperFailedMsg', 'openTimeoutMsg',
  ];

  // One list per language, in the order of STRING_KEYS.
  var STRING_LISTS = {
    en: [
      'Document', 'Spreadsheet', 'Presentation', 'Export', 'Open file', 'New document', 'New spreadsheet', 'New presentation',
      'Unsaved changes',
      'The current document has unsaved changes. Do you want to discard them and open another file?',
      'The current document has unsaved changes. Do you want to discard them and close?',
      'Save error', 'Could not save the file.\n\nTarget format not compatible with this document type.',
      'The PDF could not be created because the app could not prepare its fonts. Try again in a moment. If it keeps failing, restart Velora Zedi.',
      'Print failed', 'The document could not be printed.',
      'Documents', 'All', 'Plain text', 'User', 'Language', 'Recovered documents', 'Recover', 'Discard', 'Discard all',
      'Recent files', 'Remember recent files', 'Clear', 'No recent files yet', 'Could not open file',
      'The file could not be opened. It may have been moved, renamed or deleted.',
      'The file could not be opened. It is not a valid document or it is damaged.',
      'Opening {name}…', 'Creating document…', 'Note lines', 'Note lines',
      'Remove the note separator lines from this document? The lines above footnotes and endnotes are removed from the saved file.',
      'The separator lines have been removed from this document. Restore them?',
      'Save the document before changing the note separator lines. The change is made in the file on disk.',
      'Save the document as a .docx file before changing the note separator lines.',
      'The note separator lines can only be changed in documents in .docx format.',
      'The document does not have footnotes or endnotes yet. Insert a note first: until then the separator is not kept in the file.',
      'The note separator has already been removed from this document.',
      'This document already has its note separator lines.',
      'The note separator lines could not be changed.',
      "Save changes to “{name}”?",
      "Save",
      "Don't Save",
      "Cancel",
      "Open “{name}” in a new window? Choose This window to close the current document and open it here.",
      "New window",
      "This window",
      "A new window could not be started.",
      "No printer",
      "No printer is set up on this computer. You can export the document as a PDF file and print it on another computer.",
      "Export to PDF",
      "This window no longer holds the document that was opened from this file, so the file was not saved over. Use Save As to keep what you see in a new file.",
      "The file could not be opened: Velora Zedi cannot read files of this format.",
      "The file could not be opened: it is protected by a password. Open it in the program that protected it, remove the password and save it again.",
      "Opening .{ext} files needs LibreOffice. Install it, or save the file as .{modern} in another program.",
      "LibreOffice could not convert this file. It may be damaged, or LibreOffice stopped responding.",
      "Opening the file took too long and was stopped.",
    ],
    es: [
      'Documento', 'Hoja de cálculo', 'Presentación', 'Exportar', 'Abrir archivo', 'Nuevo documento', 'Nueva hoja de cálculo', 'Nueva presentación',
      'Cambios sin guardar',
      'El documento actual tiene cambios sin guardar. ¿Desea descartarlos y abrir otro archivo?',
      'El documento actual tiene cambios sin guardar. ¿Desea descartarlos y cerrar?',
      'Error al guardar', 'No se pudo guardar el archivo.\n\nEl formato de destino no es compatible con este tipo de documento.',
      'No se pudo crear el PDF porque la aplicación no pudo preparar sus fuentes. Inténtelo de nuevo en un momento. Si sigue fallando, reinicie Velora Zedi.',
      'Error al imprimir', 'No se pudo imprimir el documento.',
      'Documentos', 'Todos', 'Texto sin formato', 'Usuario', 'Idioma', 'Documentos recuperados', 'Recuperar', 'Descartar', 'Descartar todo',
      'Archivos recientes', 'Recordar archivos recientes', 'Borrar', 'Todavía no hay archivos recientes', 'No se pudo abrir el archivo',
      'No se pudo abrir el archivo. Puede que se haya movido, cambiado de nombre o eliminado.',
      'No se pudo abrir el archivo. No es un documento válido o está dañado.',
      'Abriendo {name}…', 'Creando documento…', 'Líneas de notas', 'Líneas de notas',
      '¿Quitar las líneas separadoras de notas de este documento? Las líneas sobre las notas al pie y las notas finales se quitan del archivo guardado.',
      'Las líneas separadoras se han quitado de este documento. ¿Restaurarlas?',
      'Guarde el documento antes de cambiar las líneas separadoras de notas. El cambio se hace en el archivo en disco.',
      'Guarde el documento como archivo .docx antes de cambiar las líneas separadoras de notas.',
      'Las líneas separadoras de notas solo se pueden cambiar en documentos en formato .docx.',
      'El documento todavía no tiene notas al pie ni notas finales. Inserte primero una nota: hasta entonces el separador no se guarda en el archivo.',
      'El separador de notas ya se ha quitado de este documento.',
      'Este documento ya tiene sus líneas separadoras de notas.',
      'No se pudieron cambiar las líneas separadoras de notas.',
      "¿Guardar los cambios en «{name}»?",
      "Guardar",
      "No guardar",
      "Cancelar",
      "¿Abrir «{name}» en una ventana nueva? Elija Esta ventana para cerrar el documento actual y abrirlo aquí.",
      "Ventana nueva",
      "Esta ventana",
      "No se pudo abrir una ventana nueva.",
      "Sin impresora",
      "No hay ninguna impresora configurada en este equipo. Puede exportar el documento como archivo PDF e imprimirlo en otro equipo.",
      "Exportar a PDF",
      "Esta ventana ya no contiene el documento que se abrió desde este archivo, así que el archivo no se sobrescribió. Use Guardar como para conservar lo que ve en un archivo nuevo.",
      "No se pudo abrir el archivo: Velora Zedi no puede leer archivos de este formato.",
      "No se pudo abrir el archivo: está protegido con contraseña. Ábralo en el programa que lo protegió, quite la contraseña y vuelva a guardarlo.",
      "Para abrir archivos .{ext} se necesita LibreOffice. Instálelo o guarde el archivo como .{modern} en otro programa.",
      "LibreOffice no pudo convertir este archivo. Puede que esté dañado o que LibreOffice haya dejado de responder.",
      "La apertura del archivo tardó demasiado y se detuvo.",
    ],
    fr: [
      'Document', 'Classeur', 'Présentation', 'Exporter', 'Ouvrir un fichier', 'Nouveau document', 'Nouveau classeur', 'Nouvelle présentation',
      'Modifications non enregistrées',
      'Le document actuel contient des modifications non enregistrées. Voulez-vous les abandonner et ouvrir un autre fichier ?',
      'Le document actuel contient des modifications non enregistrées. Voulez-vous les abandonner et fermer ?',
      "Erreur d'enregistrement", "Impossible d'enregistrer le fichier.\n\nLe format cible n'est pas compatible avec ce type de document.",
      "Le PDF n'a pas pu être créé car l'application n'a pas pu préparer ses polices. Réessayez dans un instant. Si l'échec persiste, redémarrez Velora Zedi.",
      "Échec de l'impression", "Le document n'a pas pu être imprimé.",
      'Documents', 'Tous', 'Texte brut', 'Utilisateur', 'Langue', 'Documents récupérés', 'Récupérer', 'Abandonner', 'Tout abandonner',
      'Fichiers récents', 'Mémoriser les fichiers récents', 'Effacer', 'Aucun fichier récent pour le moment', "Impossible d'ouvrir le fichier",
      "Le fichier n'a pas pu être ouvert. Il a peut-être été déplacé, renommé ou supprimé.",
      "Le fichier n'a pas pu être ouvert. Ce n'est pas un document valide ou il est endommagé.",
      'Ouverture de {name}…', 'Création du document…', 'Lignes de notes', 'Lignes de notes',
      'Supprimer les lignes de séparation des notes de ce document ? Les lignes au-dessus des notes de bas de page et de fin sont supprimées du fichier enregistré.',
      'Les lignes de séparation ont été supprimées de ce document. Les rétablir ?',
      'Enregistrez le document avant de modifier les lignes de séparation des notes. La modification est faite dans le fichier sur le disque.',
      'Enregistrez le document au format .docx avant de modifier les lignes de séparation des notes.',
      'Les lignes de séparation des notes ne peuvent être modifiées que dans les documents au format .docx.',
      "Le document n'a pas encore de notes de bas de page ni de notes de fin. Insérez d'abord une note : jusque-là, le séparateur n'est pas conservé dans le fichier.",
      'Le séparateur de notes a déjà été supprimé de ce document.',
      'Ce document a déjà ses lignes de séparation des notes.',
      "Les lignes de séparation des notes n'ont pas pu être modifiées.",
      "Enregistrer les modifications de « {name} » ?",
      "Enregistrer",
      "Ne pas enregistrer",
      "Annuler",
      "Ouvrir « {name} » dans une nouvelle fenêtre ? Choisissez Cette fenêtre pour fermer le document actuel et l’ouvrir ici.",
      "Nouvelle fenêtre",
      "Cette fenêtre",
      "Impossible d’ouvrir une nouvelle fenêtre.",
      "Aucune imprimante",
      "Aucune imprimante n’est configurée sur cet ordinateur. Vous pouvez exporter le document en PDF et l’imprimer sur un autre ordinateur.",
      "Exporter en PDF",
      "Cette fenêtre ne contient plus le document ouvert depuis ce fichier : le fichier n’a pas été écrasé. Utilisez Enregistrer sous pour garder ce que vous voyez dans un nouveau fichier.",
      "Le fichier n'a pas pu être ouvert : Velora Zedi ne sait pas lire les fichiers de ce format.",
      "Le fichier n'a pas pu être ouvert : il est protégé par un mot de passe. Ouvrez-le dans le programme qui l'a protégé, retirez le mot de passe et enregistrez-le de nouveau.",
      "L'ouverture des fichiers .{ext} nécessite LibreOffice. Installez-le, ou enregistrez le fichier au format .{modern} dans un autre programme.",
      "LibreOffice n'a pas pu convertir ce fichier. Il est peut-être endommagé, ou LibreOffice a cessé de répondre.",
      "L'ouverture du fichier a pris trop de temps et a été arrêtée.",
    ],
    de: [
      'Dokument', 'Tabelle', 'Präsentation', 'Exportieren', 'Datei öffnen', 'Neues Dokument', 'Neue Tabelle', 'Neue Präsentation',
      'Ungespeicherte Änderungen',
      'Das aktuelle Dokument enthält ungespeicherte Änderungen. Möchten Sie sie verwerfen und eine andere Datei öffnen?',
      'Das aktuelle Dokument enthält ungespeicherte Änderungen. Möchten Sie sie verwerfen und schließen?',
      'Fehler beim Speichern', 'Die Datei konnte nicht gespeichert werden.\n\nDas Zielformat ist mit diesem Dokumenttyp nicht kompatibel.',
      'Das PDF konnte nicht erstellt werden, weil die App ihre Schriften nicht vorbereiten konnte. Versuchen Sie es gleich noch einmal. Wenn es weiterhin fehlschlägt, starten Sie Velora Zedi neu.',
      'Drucken fehlgeschlagen', 'Das Dokument konnte nicht gedruckt werden.',
      'Dokumente', 'Alle', 'Nur Text', 'Benutzer', 'Sprache', 'Wiederhergestellte Dokumente', 'Wiederherstellen', 'Verwerfen', 'Alle verwerfen',
      'Zuletzt verwendete Dateien', 'Zuletzt verwendete Dateien merken', 'Leeren', 'Noch keine zuletzt verwendeten Dateien', 'Datei konnte nicht geöffnet werden',
      'Die Datei konnte nicht geöffnet werden. Sie wurde möglicherweise verschoben, umbenannt oder gelöscht.',
      'Die Datei konnte nicht geöffnet werden. Sie ist kein gültiges Dokument oder beschädigt.',
      '{name} wird geöffnet…', 'Dokument wird erstellt…', 'Notizlinien', 'Notizlinien',
      'Die Trennlinien der Fußnoten aus diesem Dokument entfernen? Die Linien über Fuß- und Endnoten werden aus der gespeicherten Datei entfernt.',
      'Die Trennlinien wurden aus diesem Dokument entfernt. Wiederherstellen?',
      'Speichern Sie das Dokument, bevor Sie die Trennlinien der Fußnoten ändern. Die Änderung erfolgt in der Datei auf dem Datenträger.',
      'Speichern Sie das Dokument als .docx-Datei, bevor Sie die Trennlinien der Fußnoten ändern.',
      'Die Trennlinien der Fußnoten können nur in Dokumenten im .docx-Format geändert werden.',
      'Das Dokument hat noch keine Fuß- oder Endnoten. Fügen Sie zuerst eine Notiz ein: Bis dahin wird die Trennlinie nicht in der Datei gespeichert.',
      'Die Trennlinie der Fußnoten wurde aus diesem Dokument bereits entfernt.',
      'Dieses Dokument hat seine Trennlinien der Fußnoten bereits.',
      'Die Trennlinien der Fußnoten konnten nicht geändert werden.',
      "Änderungen an „{name}“ speichern?",
      "Speichern",
      "Nicht speichern",
      "Abbrechen",
      "„{name}“ in einem neuen Fenster öffnen? Wählen Sie Dieses Fenster, um das aktuelle Dokument zu schließen und die Datei hier zu öffnen.",
      "Neues Fenster",
      "Dieses Fenster",
      "Ein neues Fenster konnte nicht gestartet werden.",
      "Kein Drucker",
      "Auf diesem Computer ist kein Drucker eingerichtet. Sie können das Dokument als PDF exportieren und auf einem anderen Computer drucken.",
      "Als PDF exportieren",
      "Dieses Fenster enthält nicht mehr das Dokument, das aus dieser Datei geöffnet wurde, daher wurde die Datei nicht überschrieben. Mit Speichern unter behalten Sie das Gezeigte in einer neuen Datei.",
      "Die Datei konnte nicht geöffnet werden: Velora Zedi kann Dateien dieses Formats nicht lesen.",
      "Die Datei konnte nicht geöffnet werden: Sie ist mit einem Kennwort geschützt. Öffnen Sie sie in dem Programm, das sie geschützt hat, entfernen Sie das Kennwort und speichern Sie sie erneut.",
      "Zum Öffnen von .{ext}-Dateien wird LibreOffice benötigt. Installieren Sie es, oder speichern Sie die Datei in einem anderen Programm als .{modern}.",
      "LibreOffice konnte diese Datei nicht umwandeln. Sie ist vielleicht beschädigt, oder LibreOffice reagiert nicht mehr.",
      "Das Öffnen der Datei hat zu lange gedauert und wurde abgebrochen.",
    ],
    it: [
      'Documento', 'Foglio di calcolo', 'Presentazione', 'Esporta', 'Apri file', 'Nuovo documento', 'Nuovo foglio di calcolo', 'Nuova presentazione',
      'Modifiche non salvate',
      'Il documento corrente contiene modifiche non salvate. Vuoi scartarle e aprire un altro file?',
      'Il documento corrente contiene modifiche non salvate. Vuoi scartarle e chiudere?',
      'Errore di salvataggio', 'Impossibile salvare il file.\n\nIl formato di destinazione non è compatibile con questo tipo di documento.',
      "Impossibile creare il PDF perché l'app non è riuscita a preparare i suoi caratteri. Riprova tra un momento. Se continua a non riuscire, riavvia Velora Zedi.",
      'Stampa non riuscita', 'Impossibile stampare il documento.',
      'Documenti', 'Tutti', 'Testo semplice', 'Utente', 'Lingua', 'Documenti recuperati', 'Recupera', 'Scarta', 'Scarta tutto',
      'File recenti', 'Ricorda i file recenti', 'Cancella', 'Ancora nessun file recente', 'Impossibile aprire il file',
      'Impossibile aprire il file. Potrebbe essere stato spostato, rinominato o eliminato.',
      'Impossibile aprire il file. Non è un documento valido oppure è danneggiato.',
      'Apertura di {name}…', 'Creazione del documento…', 'Linee delle note', 'Linee delle note',
      'Rimuovere le linee di separazione delle note da questo documento? Le linee sopra le note a piè di pagina e di chiusura vengono rimosse dal file salvato.',
      'Le linee di separazione sono state rimosse da questo documento. Ripristinarle?',
      'Salva il documento prima di modificare le linee di separazione delle note. La modifica viene fatta nel file su disco.',
      'Salva il documento come file .docx prima di modificare le linee di separazione delle note.',
      'Le linee di separazione delle note si possono modificare solo nei documenti in formato .docx.',
      'Il documento non ha ancora note a piè di pagina o di chiusura. Inserisci prima una nota: fino ad allora il separatore non viene conservato nel file.',
      'Il separatore delle note è già stato rimosso da questo documento.',
      'Questo documento ha già le sue linee di separazione delle note.',
      'Impossibile modificare le linee di separazione delle note.',
      "Salvare le modifiche a «{name}»?",
      "Salva",
      "Non salvare",
      "Annulla",
      "Aprire «{name}» in una nuova finestra? Scegli Questa finestra per chiudere il documento attuale e aprirlo qui.",
      "Nuova finestra",
      "Questa finestra",
      "Impossibile avviare una nuova finestra.",
      "Nessuna stampante",
      "Su questo computer non è configurata alcuna stampante. Puoi esportare il documento come PDF e stamparlo su un altro computer.",
      "Esporta in PDF",
      "Questa finestra non contiene più il documento aperto da questo file, quindi il file non è stato sovrascritto. Usa Salva con nome per conservare ciò che vedi in un nuovo file.",
      "Impossibile aprire il file: Velora Zedi non può leggere file in questo formato.",
      "Impossibile aprire il file: è protetto da password. Aprilo nel programma che lo ha protetto, rimuovi la password e salvalo di nuovo.",
      "Per aprire i file .{ext} serve LibreOffice. Installalo, oppure salva il file come .{modern} in un altro programma.",
      "LibreOffice non è riuscito a convertire questo file. Potrebbe essere danneggiato, oppure LibreOffice ha smesso di rispondere.",
      "L'apertura del file ha richiesto troppo tempo ed è stata interrotta.",
    ],
    pt: [
      'Documento', 'Planilha', 'Apresentação', 'Exportar', 'Abrir arquivo', 'Novo documento', 'Nova planilha', 'Nova apresentação',
      'Alterações não salvas',
      'O documento atual tem alterações não salvas. Deseja descartá-las e abrir outro arquivo?',
      'O documento atual tem alterações não salvas. Deseja descartá-las e fechar?',
      'Erro ao salvar', 'Não foi possível salvar o arquivo.\n\nO formato de destino não é compatível com este tipo de documento.',
      'Não foi possível criar o PDF porque o aplicativo não conseguiu preparar suas fontes. Tente novamente em instantes. Se continuar falhando, reinicie o Velora Zedi.',
      'Falha na impressão', 'Não foi possível imprimir o documento.',
      'Documentos', 'Todos', 'Texto simples', 'Usuário', 'Idioma', 'Documentos recuperados', 'Recuperar', 'Descartar', 'Descartar tudo',
      'Arquivos recentes', 'Lembrar arquivos recentes', 'Limpar', 'Ainda não há arquivos recentes', 'Não foi possível abrir o arquivo',
      'Não foi possível abrir o arquivo. Ele pode ter sido movido, renomeado ou excluído.',
      'Não foi possível abrir o arquivo. Ele não é um documento válido ou está danificado.',
      'Abrindo {name}…', 'Criando documento…', 'Linhas de notas', 'Linhas de notas',
      'Remover as linhas separadoras de notas deste documento? As linhas acima das notas de rodapé e notas de fim são removidas do arquivo salvo.',
      'As linhas separadoras foram removidas deste documento. Restaurá-las?',
      'Salve o documento antes de alterar as linhas separadoras de notas. A alteração é feita no arquivo em disco.',
      'Salve o documento como arquivo .docx antes de alterar as linhas separadoras de notas.',
      'As linhas separadoras de notas só podem ser alteradas em documentos no formato .docx.',
      'O documento ainda não tem notas de rodapé nem notas de fim. Insira uma nota primeiro: até lá o separador não é mantido no arquivo.',
      'O separador de notas já foi removido deste documento.',
      'Este documento já tem suas linhas separadoras de notas.',
      'Não foi possível alterar as linhas separadoras de notas.',
      "Salvar as alterações em “{name}”?",
      "Salvar",
      "Não salvar",
      "Cancelar",
      "Abrir “{name}” em uma nova janela? Escolha Esta janela para fechar o documento atual e abri-lo aqui.",
      "Nova janela",
      "Esta janela",
      "Não foi possível abrir uma nova janela.",
      "Nenhuma impressora",
      "Nenhuma impressora está configurada neste computador. Você pode exportar o documento como PDF e imprimi-lo em outro computador.",
      "Exportar para PDF",
      "Esta janela não contém mais o documento aberto deste arquivo, então o arquivo não foi sobrescrito. Use Salvar como para manter o que você vê em um novo arquivo.",
      "Não foi possível abrir o arquivo: o Velora Zedi não lê arquivos deste formato.",
      "Não foi possível abrir o arquivo: ele está protegido por senha. Abra-o no programa que o protegeu, remova a senha e salve-o novamente.",
      "Para abrir arquivos .{ext} é preciso o LibreOffice. Instale-o ou salve o arquivo como .{modern} em outro programa.",
      "O LibreOffice não conseguiu converter este arquivo. Ele pode estar danificado, ou o LibreOffice parou de responder.",
      "A abertura do arquivo demorou demais e foi interrompida.",
    ],
    ru: [
      'Документ', 'Таблица', 'Презентация', 'Экспорт', 'Открыть файл', 'Новый документ', 'Новая таблица', 'Новая презентация',
      'Несохранённые изменения',
      'В текущем документе есть несохранённые изменения. Отменить их и открыть другой файл?',
      'В текущем документе есть несохранённые изменения. Отменить их и закрыть?',
      'Ошибка сохранения', 'Не удалось сохранить файл.\n\nЦелевой формат несовместим с этим типом документа.',
      'Не удалось создать PDF, потому что приложение не смогло подготовить шрифты. Повторите попытку через минуту. Если ошибка повторяется, перезапустите Velora Zedi.',
      'Ошибка печати', 'Не удалось напечатать документ.',
      'Документы', 'Все', 'Обычный текст', 'Пользователь', 'Язык', 'Восстановленные документы', 'Восстановить', 'Удалить', 'Удалить все',
      'Последние файлы', 'Запоминать последние файлы', 'Очистить', 'Последних файлов пока нет', 'Не удалось открыть файл',
      'Не удалось открыть файл. Возможно, он был перемещён, переименован или удалён.',
      'Не удалось открыть файл. Это не документ или он повреждён.',
      'Открывается {name}…', 'Создание документа…', 'Линии сносок', 'Линии сносок',
      'Удалить разделительные линии сносок из этого документа? Линии над сносками и концевыми сносками будут удалены из сохранённого файла.',
      'Разделительные линии были удалены из этого документа. Восстановить их?',
      'Сохраните документ, прежде чем менять разделительные линии сносок. Изменение вносится в файл на диске.',
      'Сохраните документ в формате .docx, прежде чем менять разделительные линии сносок.',
      'Разделительные линии сносок можно менять только в документах формата .docx.',
      'В документе пока нет сносок. Сначала вставьте сноску: до этого разделитель не сохраняется в файле.',
      'Разделитель сносок уже удалён из этого документа.',
      'В этом документе уже есть разделительные линии сносок.',
      'Не удалось изменить разделительные линии сносок.',
      "Сохранить изменения в «{name}»?",
      "Сохранить",
      "Не сохранять",
      "Отмена",
      "Открыть «{name}» в новом окне? Выберите «Это окно», чтобы закрыть текущий документ и открыть файл здесь.",
      "Новое окно",
      "Это окно",
      "Не удалось открыть новое окно.",
      "Нет принтера",
      "На этом компьютере не настроен ни один принтер. Можно экспортировать документ в PDF и напечатать его на другом компьютере.",
      "Экспорт в PDF",
      "В этом окне больше нет документа, открытого из этого файла, поэтому файл не был перезаписан. Используйте «Сохранить как», чтобы сохранить то, что вы видите, в новый файл.",
      "Не удалось открыть файл: Velora Zedi не читает файлы этого формата.",
      "Не удалось открыть файл: он защищён паролем. Откройте его в программе, которая его защитила, снимите пароль и сохраните файл снова.",
      "Для открытия файлов .{ext} нужен LibreOffice. Установите его или сохраните файл как .{modern} в другой программе.",
      "LibreOffice не удалось преобразовать этот файл. Возможно, он повреждён или LibreOffice перестал отвечать.",
      "Открытие файла заняло слишком много времени и было остановлено.",
    ],
    uk: [
      'Документ', 'Таблиця', 'Презентація', 'Експорт', 'Відкрити файл', 'Новий документ', 'Нова таблиця', 'Нова презентація',
      'Незбережені зміни',
      'Поточний документ має незбережені зміни. Скасувати їх і відкрити інший файл?',
      'Поточний документ має незбережені зміни. Скасувати їх і закрити?',
      'Помилка збереження', 'Не вдалося зберегти файл.\n\nЦільовий формат несумісний із цим типом документа.',
      'Не вдалося створити PDF, бо застосунок не зміг підготувати шрифти. Спробуйте ще раз за хвилину. Якщо помилка повторюється, перезапустіть Velora Zedi.',
      'Помилка друку', 'Не вдалося надрукувати документ.',
      'Документи', 'Усі', 'Звичайний текст', 'Користувач', 'Мова', 'Відновлені документи', 'Відновити', 'Відкинути', 'Відкинути все',
      'Останні файли', "Запам'ятовувати останні файли", 'Очистити', 'Останніх файлів ще немає', 'Не вдалося відкрити файл',
      'Не вдалося відкрити файл. Можливо, його переміщено, перейменовано або видалено.',
      'Не вдалося відкрити файл. Це не документ або його пошкоджено.',
      'Відкривається {name}…', 'Створення документа…', 'Лінії виносок', 'Лінії виносок',
      'Видалити розділові лінії виносок із цього документа? Лінії над виносками та кінцевими виносками буде видалено зі збереженого файлу.',
      'Розділові лінії було видалено з цього документа. Відновити їх?',
      'Збережіть документ, перш ніж змінювати розділові лінії виносок. Зміну вносять у файл на диску.',
      'Збережіть документ у форматі .docx, перш ніж змінювати розділові лінії виносок.',
      'Розділові лінії виносок можна змінювати лише в документах формату .docx.',
      'У документі ще немає виносок. Спершу вставте виноску: доти розділювач не зберігається у файлі.',
      'Розділювач виносок уже видалено з цього документа.',
      'Цей документ уже має розділові лінії виносок.',
      'Не вдалося змінити розділові лінії виносок.',
      "Зберегти зміни в «{name}»?",
      "Зберегти",
      "Не зберігати",
      "Скасувати",
      "Відкрити «{name}» у новому вікні? Виберіть «Це вікно», щоб закрити поточний документ і відкрити файл тут.",
      "Нове вікно",
      "Це вікно",
      "Не вдалося відкрити нове вікно.",
      "Немає принтера",
      "На цьому комп’ютері не налаштовано жодного принтера. Можна експортувати документ у PDF і надрукувати його на іншому комп’ютері.",
      "Експорт у PDF",
      "У цьому вікні більше немає документа, відкритого з цього файлу, тому файл не було перезаписано. Скористайтеся «Зберегти як», щоб зберегти те, що ви бачите, у новий файл.",
      "Не вдалося відкрити файл: Velora Zedi не читає файли цього формату.",
      "Не вдалося відкрити файл: його захищено паролем. Відкрийте його в програмі, яка його захистила, зніміть пароль і збережіть файл знову.",
      "Щоб відкривати файли .{ext}, потрібен LibreOffice. Установіть його або збережіть файл як .{modern} в іншій програмі.",
      "LibreOffice не вдалося перетворити цей файл. Можливо, його пошкоджено або LibreOffice перестав відповідати.",
      "Відкриття файлу тривало надто довго й було зупинене.",
    ],
    zh: [
      '文档', '电子表格', '演示文稿', '导出', '打开文件', '新建文档', '新建电子表格', '新建演示文稿',
      '未保存的更改',
      '当前文档有未保存的更改。要放弃这些更改并打开其他文件吗？',
      '当前文档有未保存的更改。要放弃这些更改并关闭吗？',
      '保存错误', '无法保存文件。\n\n目标格式与此文档类型不兼容。',
      '无法创建 PDF，因为应用无法准备字体。请稍后重试。如果仍然失败，请重新启动 Velora Zedi。',
      '打印失败', '无法打印文档。',
      '文档', '全部', '纯文本', '用户', '语言', '已恢复的文档', '恢复', '放弃', '全部放弃',
      '最近的文件', '记住最近的文件', '清除', '还没有最近的文件', '无法打开文件',
      '无法打开文件。它可能已被移动、重命名或删除。',
      '无法打开文件。它不是有效的文档或已损坏。',
      '正在打开 {name}…', '正在创建文档…', '注释分隔线', '注释分隔线',
      '要从此文档中删除注释分隔线吗？脚注和尾注上方的线条将从已保存的文件中删除。',
      '此文档的分隔线已被删除。要恢复吗？',
      '更改注释分隔线之前请先保存文档。更改是在磁盘上的文件中进行的。',
      '更改注释分隔线之前，请将文档另存为 .docx 文件。',
      '只有 .docx 格式的文档才能更改注释分隔线。',
      '文档还没有脚注或尾注。请先插入注释：在此之前分隔线不会保存在文件中。',
      '此文档的注释分隔线已被删除。',
      '此文档已经有注释分隔线。',
      '无法更改注释分隔线。',
      "是否保存对“{name}”的更改？",
      "保存",
      "不保存",
      "取消",
      "在新窗口中打开“{name}”？选择“此窗口”将关闭当前文档并在此处打开。",
      "新窗口",
      "此窗口",
      "无法打开新窗口。",
      "没有打印机",
      "此计算机上未设置打印机。您可以将文档导出为 PDF 文件，然后在其他计算机上打印。",
      "导出为 PDF",
      "此窗口已不再包含从该文件打开的文档，因此未覆盖该文件。请使用“另存为”将您看到的内容保存到新文件中。",
      "无法打开文件：Velora Zedi 无法读取此格式的文件。",
      "无法打开文件：它受密码保护。请在保护它的程序中打开它，删除密码后重新保存。",
      "打开 .{ext} 文件需要 LibreOffice。请安装它，或在其他程序中将文件另存为 .{modern}。",
      "LibreOffice 无法转换此文件。文件可能已损坏，或者 LibreOffice 停止了响应。",
      "打开文件耗时过长，已停止。",
    ],
    ja: [
      'ドキュメント', 'スプレッドシート', 'プレゼンテーション', 'エクスポート', 'ファイルを開く', '新規ドキュメント', '新規スプレッドシート', '新規プレゼンテーション',
      '未保存の変更',
      '現在のドキュメントには未保存の変更があります。変更を破棄して別のファイルを開きますか？',
      '現在のドキュメントには未保存の変更があります。変更を破棄して閉じますか？',
      '保存エラー', 'ファイルを保存できませんでした。\n\n保存先の形式はこのドキュメントの種類と互換性がありません。',
      'アプリがフォントを準備できなかったため、PDF を作成できませんでした。しばらくしてからもう一度お試しください。失敗が続く場合は Velora Zedi を再起動してください。',
      '印刷に失敗しました', 'ドキュメントを印刷できませんでした。',
      'ドキュメント', 'すべて', 'プレーンテキスト', 'ユーザー', '言語', '復元されたドキュメント', '復元', '破棄', 'すべて破棄',
      '最近使ったファイル', '最近使ったファイルを記憶する', 'クリア', '最近使ったファイルはまだありません', 'ファイルを開けませんでした',
      'ファイルを開けませんでした。移動、名前の変更、または削除された可能性があります。',
      'ファイルを開けませんでした。有効なドキュメントではないか、破損しています。',
      '{name} を開いています…', 'ドキュメントを作成しています…', '注の区切り線', '注の区切り線',
      'このドキュメントから注の区切り線を削除しますか？脚注と文末脚注の上の線が保存済みファイルから削除されます。',
      'このドキュメントの区切り線は削除されています。元に戻しますか？',
      '注の区切り線を変更する前にドキュメントを保存してください。変更はディスク上のファイルに対して行われます。',
      '注の区切り線を変更する前に、ドキュメントを .docx ファイルとして保存してください。',
      '注の区切り線は .docx 形式のドキュメントでのみ変更できます。',
      'このドキュメントにはまだ脚注も文末脚注もありません。先に注を挿入してください。それまで区切り線はファイルに保存されません。',
      'このドキュメントの注の区切り線はすでに削除されています。',
      'このドキュメントにはすでに注の区切り線があります。',
      '注の区切り線を変更できませんでした。',
      "「{name}」への変更を保存しますか?",
      "保存",
      "保存しない",
      "キャンセル",
      "「{name}」を新しいウィンドウで開きますか? 現在のドキュメントを閉じてここで開くには「このウィンドウ」を選んでください。",
      "新しいウィンドウ",
      "このウィンドウ",
      "新しいウィンドウを開けませんでした。",
      "プリンターがありません",
      "このコンピューターにはプリンターが設定されていません。ドキュメントを PDF としてエクスポートし、別のコンピューターで印刷できます。",
      "PDF にエクスポート",
      "このウィンドウには、このファイルから開いたドキュメントがもうないため、ファイルは上書きされませんでした。表示中の内容を新しいファイルに残すには「名前を付けて保存」を使ってください。",
      "ファイルを開けませんでした: Velora Zedi はこの形式のファイルを読み込めません。",
      "ファイルを開けませんでした: パスワードで保護されています。保護したプログラムで開き、パスワードを解除してから保存し直してください。",
      ".{ext} ファイルを開くには LibreOffice が必要です。インストールするか、別のプログラムでファイルを .{modern} として保存してください。",
      "LibreOffice でこのファイルを変換できませんでした。ファイルが破損しているか、LibreOffice が応答しなくなった可能性があります。",
      "ファイルを開くのに時間がかかりすぎたため、中止しました。",
    ],
  };

  var UI_STRINGS = {};
  Object.keys(STRING_LISTS).forEach(function (code) {
    var table = {};
    STRING_KEYS.forEach(function (key, i) { table[key] = STRING_LISTS[code][i]; });
    UI_STRINGS[code] = table;
  });
  // The other languages come with the editors' texts, one file per language (locale/langs/).
  var pageTables = global.VZ_PAGE_LOCALE || {};
  Object.keys(pageTables).forEach(function (code) {
    if (!UI_STRINGS[code]) UI_STRINGS[code] = pageTables[code];
  });

  // Those files also hold the languages' parts of the message tables below (lossy saves, the
  // text encoding question, causes of failed saves, file dialog filters): adds the missing ones.
  function addLanguageParts(table, part, convert) {
    var parts = global.VZ_MESSAGE_LOCALE || {};
    Object.keys(parts).forEach(function (code) {
      if (!table[code] && parts[code] && parts[code][part]) table[code] = convert ? convert(parts[code][part]) : parts[code][part];
    });
    return table;
  }

  function isLangCode(code) {
    for (var i = 0; i < SUPPORTED_LANGS.length; i++) if (SUPPORTED_LANGS[i].code === code) return true;
    return false;
  }

  // The stored choice wins unchanged; otherwise the browser language, then its base language.
  function chooseLang(stored, browserLang) {
    if (stored) return String(stored);
    var lang = String(browserLang || 'en').toLowerCase();
    if (isLangCode(lang)) return lang;
    var base = lang.split('-')[0];
    if (isLangCode(base)) return base;
    return 'en';
  }

  function storage() {
    try {
      return global.localStorage || null;
    } catch (error) {
      return null;
    }
  }

  function storedValue(key) {
    var store = storage();
    try {
      return store ? store.getItem(key) : null;
    } catch (error) {
      return null;
    }
  }

  var nav = global.navigator || {};
  global._vlCurrentLang = chooseLang(storedValue('vl-ui-lang'), nav.language || nav.userLanguage || 'en');

  function t(key) {
    var table = UI_STRINGS[global._vlCurrentLang] || UI_STRINGS.en;
    var text = table[key];
    if (!text) text = UI_STRINGS.en[key];
    if (!text) text = key;
    return text;
  }

  function setLang(code) {
    global._vlCurrentLang = code;
    var store = storage();
    try {
      if (store) store.setItem('vl-ui-lang', code);
    } catch (error) { /* the choice then lasts for this page only */ }
  }

  global._SUPPORTED_LANGS = SUPPORTED_LANGS;
  global._UI_STRINGS = UI_STRINGS;
  global._t = t;
  global._vlSetLang = setLang;
  global._vlChooseLang = chooseLang;

  // ---- Native services ---------------------------------------------------------------------

  // Dialogs and window control of the platform, parented to the window. Every dialog settles when
  // the user closes it; the page never blocks on one.
  var dialogs = {
    message: function (text, title, kind) {
      return invoke('dialog_message', { text: String(text), title: title || 'Velora Zedi', kind: kind || 'info' });
    },
    confirm: function (text, title, kind) {
      return invoke('dialog_confirm', { text: String(text), title: title || 'Velora Zedi', kind: kind || 'warning' }).then(Boolean);
    },
    // Answers the index of the pressed button, or null when the dialog was closed without one.
    choose: function (text, title, kind, buttons) {
      return invoke('dialog_choose', { text: String(text), title: title || 'Velora Zedi', kind: kind || 'warning', buttons: buttons })
        .then(function (answer) { return typeof answer === 'number' ? answer : null; });
    },
    // filters: [{name, extensions: ["docx", "*"]}]; answers a path, a list (multiple) or null.
    open: function (options) {
      options = options || {};
      return invoke('dialog_open', { multiple: !!options.multiple, filters: options.filters || [] });
    },
    save: function (options) {
      options = options || {};
      var args = { filters: options.filters || [] };
      if (options.defaultPath) args.defaultPath = options.defaultPath;
      return invoke('dialog_save', args);
    },
  };
  var windowControl = {
    setFullscreen: function (on) { return invoke('window_set_fullscreen', { on: !!on }); },
    setAlwaysOnTop: function (on) { return invoke('window_set_always_on_top', { on: !!on }); },
  };
  global._vlDialogs = dialogs;
  global._vlWindow = windowControl;

  // alert cannot block on an asynchronous dialog, and needs not: it answers nothing. confirm
  // keeps the web view's own synchronous call, which the backend shows as a native dialog.
  function nativeAlert(message) {
    dialogs.message(message === undefined ? '' : String(message), 'Velora Zedi', 'info').catch(noop);
  }
  if (doc) global.alert = nativeAlert;

  // ---- Paths ---------------------------------------------------------------------------------

  function baseName(path) {
    if (path === undefined || path === null || path === '') return null;
    var parts = String(path).replace(/\\/g, '/').split('/');
    return parts[parts.length - 1];
  }

  function extensionOf(path) {
    var text = String(path || '');
    var dot = text.lastIndexOf('.');
    return dot < 0 ? '' : text.slice(dot + 1).toLowerCase();
  }

  // The signatures that begin a converted document, in base64 ("DOCY;v", "XLSY;v", "PPTY;v").
  var KIND_BY_SIGNATURE = { RE9DWTt2: 'word', WExTWTt2: 'cell', UFBUWTt2: 'slide' };

  // The editor kind: from the converted document when it is given, so that a name the lists below
  // miss can never open a workbook in the word editor (a blank editor); else from the extension.
  function docTypeForPath(path, data) {
    var signature = typeof data === 'string' ? data.slice(0, 8) : '';
    if (Object.prototype.hasOwnProperty.call(KIND_BY_SIGNATURE, signature)) return KIND_BY_SIGNATURE[signature];
    var ext = extensionOf(path);
    if (['xlsx', 'xlsm', 'xltx', 'xltm', 'xls', 'ods', 'csv'].indexOf(ext) >= 0) return 'cell';
    if (['pptx', 'pptm', 'potx', 'potm', 'ppsx', 'ppsm', 'ppt', 'odp'].indexOf(ext) >= 0) return 'slide';
    return 'word';
  }

  function openingFileText(path) {
    var name = baseName(path) || '';
    // A function replacement inserts the name literally, "$&" and all.
    return t('openingFile').replace('{name}', function () { return name; });
  }

  global._vlBaseName = baseName;
  global._vlDocTypeForPath = docTypeForPath;
  global._vlOpeningFileText = openingFileText;

  // ---- Base64 ------------------------------------------------------------------------------

  function bytesOf(data) {
    if (typeof data === 'string') return new TextEncoder().encode(data);
    if (data instanceof ArrayBuffer) return new Uint8Array(data);
    if (data && data.buffer instanceof ArrayBuffer) return new Uint8Array(data.buffer, data.byteOffset || 0, data.byteLength);
    if (data && typeof data.length === 'number') return Uint8Array.from(data);
    return new Uint8Array(0);
  }

  function toBase64(data) {
    var bytes = bytesOf(data);
    var chunks = [];
    for (var i = 0; i < bytes.length; i += 0x8000) {
      chunks.push(String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000)));
    }
    return global.btoa(chunks.join(''));
  }

  function fromBase64(text) {
    var binary = global.atob(String(text || ''));
    var bytes = new Uint8Array(binary.length);
    for (var i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }

  global._vlToBase64 = toBase64;
  global._vlFromBase64 = fromBase64;

  // ---- Opening overlay and open error ------------------------------------------------------

  function byId(id) {
    return doc ? doc.getElementById(id) : null;
  }

  function isOpening() {
    var overlay = byId('opening');
    return !!(overlay && overlay.classList.contains('active'));
  }

  function showOpening(text) {
    var label = byId('opening-text');
    if (label) label.textContent = text || '';
    var overlay = byId('opening');
    if (!overlay || overlay.classList.contains('active')) return;
    overlay.classList.add('active');
    var start = byId('start-screen');
    if (start) start.inert = true;
    // A focused button would still take Enter or Space and start a second open.
    try {
      if (doc.activeElement && doc.activeElement !== doc.body && doc.activeElement.blur) doc.activeElement.blur();
    } catch (error) { /* nothing focused */ }
  }

  function hideOpening() {
    var overlay = byId('opening');
    if (overlay) overlay.classList.remove('active');
    var start = byId('start-screen');
    if (start) start.inert = false;
  }

  var MODERN_EXTENSIONS = { doc: 'docx', dot: 'docx', xls: 'xlsx', xlt: 'xlsx', ppt: 'pptx', pot: 'pptx' };

  // What the user reads about a file that did not open: the converter's exit code names the
  // reason (3 a format it does not read, 4 a password, 5 LibreOffice missing, 6 LibreOffice
  // failed); other failures are damaged files.
  function openErrorText(error, path) {
    var text = errorText(error);
    if (text.indexOf('The conversion took longer than ') === 0) return t('openTimeoutMsg');
    var match = /^x2t conversion failed \(exit code (-?\d+)\): ([^]*)$/.exec(text);
    var code = match ? Number(match[1]) : null;
    var reason = match ? match[2] : text;
    if (code === 3) return t('openUnsupportedMsg');
    if (code === 4) return t('openEncryptedMsg');
    if (code === 5) {
      var named = /^Opening \.(\w+) files/.exec(reason);
      var name = baseName(path) || '';
      var dot = name.lastIndexOf('.');
      var ext = named ? named[1] : dot < 0 ? 'doc' : name.slice(dot + 1).toLowerCase();
      var modern = MODERN_EXTENSIONS[ext] || 'docx';
      return t('openNeedsLibreOfficeMsg').replace('{ext}', function () { return ext; })
        .replace('{modern}', function () { return modern; });
    }
    if (code === 6) return t('openHelperFailedMsg');
    if (/ does not exist$/.test(reason)) return t('openFailedMsg');
    return t('openErrorMsg');
  }

  function showOpenError(error, path) {
    return dialogs.message(openErrorText(error, path), t('openFailed'), 'error');
  }

  global._vlOpenErrorText = openErrorText;

  global._vlShowOpening = showOpening;
  global._vlHideOpening = hideOpening;
  global._vlIsOpening = isOpening;
  global._vlShowOpenError = showOpenError;

  // ---- Other globals -----------------------------------------------------------------------

  var rendererVariable = { theme: { current: 'light', system: 'disabled' }, localthemes: [] };
  global.RendererProcessVariable = rendererVariable;
  if (typeof global.DesktopAfterOpen === 'undefined') global.DesktopAfterOpen = function (editor) { void editor; };
  if (typeof global.UpdateInstallPlugins === 'undefined') global.UpdateInstallPlugins = function () {};
  global._pendingFileData = null;

  // Per-frame patches of the later scripts; each is called with every injected frame window.
  var framePatches = [];
  global._vlFramePatches = framePatches;

  // ---- Finding the editor ------------------------------------------------------------------

  function searchEditorFrame(win) {
    try {
      if (win.AscCommon) return win;
    } catch (error) {
      return null;
    }
    var frames;
    try {
      frames = win.frames;
    } catch (error) {
      return null;
    }
    for (var i = 0; frames && i < frames.length; i++) {
      var hit = searchEditorFrame(frames[i]);
      if (hit) return hit;
    }
    return null;
  }

  var host = {};

  function getEditor() {
    var frame = host._editorWindow;
    if (!frame) {
      frame = searchEditorFrame(global);
      if (frame === global) frame = null;
      if (frame) host._editorWindow = frame;
    }
    var api = null;
    try {
      api = frame && frame.Asc ? frame.Asc.editor || null : null;
    } catch (error) {
      api = null;
    }
    return { frame: frame, api: api };
  }

  function endSave(code) {
    var frame = getEditor().frame;
    try {
      if (frame && typeof frame.DesktopOfflineAppDocumentEndSave === 'function') frame.DesktopOfflineAppDocumentEndSave(code);
    } catch (error) {
      vlLog('[VL] end of save failed:', error);
    }
  }

  global._getEditor = getEditor;

  // ---- Recovery bookkeeping ----------------------------------------------------------------

  // Change batches, save points and the session's begin reach the backend in the order the editor
  // made them: the channel runs commands concurrently, and a batch overtaking the one before it
  // would corrupt the recorded document.
  var recoveryChain = Promise.resolve();
  function inRecoveryOrder(cmd, args) {
    var result = recoveryChain.then(function () { return invoke(cmd, args); });
    recoveryChain = result.then(noop, noop);
    return result;
  }

  var openChangesCount = 0;

  // asOpened: the document is exactly what open_file or create_new just handed over, which the
  // backend still holds as Editor.bin; it copies those bytes instead of receiving them again, and
  // when it can no longer vouch for them the page sends them as usual.
  function beginRecovery(data, name, path, docKey, asOpened) {
    var args = withDocKey({ name: name || baseName(path) || 'Untitled', docType: host._currentDocType || 'word', data: data }, docKey);
    // A document larger than one channel message reaches the backend through Editor.bin.
    var large = typeof data === 'string' && data.length > CHANNEL_PART;
    if (large) {
      args.data = '';
      args.fromEditorBin = true;
    }
    // A large document goes through Editor.bin, which saves and prints write too: it takes its turn
    // among them.
    function sendDocument() {
      return (large ? sendEditorBin(data, docKey) : Promise.resolve()).then(function () { return invoke('recovery_begin', args); });
    }
    var sent = Promise.all([recoveryChain, large ? saveChain : null]).then(function () {
      if (!asOpened) return sendDocument();
      var opened = withDocKey({ name: args.name, docType: args.docType, asOpened: true }, docKey);
      return invoke('recovery_begin', opened).catch(function (error) {
        vlLog('[RECOVER] begin as opened refused, sending the document: ' + errorText(error));
        return sendDocument();
      });
    });
    recoveryChain = sent.then(noop, noop);
    if (large) saveChain = recoveryChain;
    return sent.catch(function (error) {
      vlLog('[RECOVER] begin failed: ' + errorText(error));
    });
  }

  global._vlBeginRecovery = beginRecovery;

  function splitChanges(changes) {
    if (typeof changes === 'string') return changes === '' ? [] : changes.split('","');
    if (Array.isArray(changes)) return changes.slice();
    return [];
  }
  global._vlSplitChanges = splitChanges;

  function setModified(modified) {
    host._isModified = !!modified;
    showHeaderMark(!!modified);
    return invoke('set_document_modified', { modified: !!modified }).catch(noop);
  }

  // The editor's header shows the modified mark in front of the document's name, as the window
  // title does; the name field itself stays the bare name, since the user edits it.
  function showHeaderMark(modified) {
    eachFrameDocument(function (frameDoc) {
      var field = frameDoc.getElementById('title-doc-name');
      if (!field || !field.parentNode) return;
      var mark = frameDoc.getElementById('vl-modified-mark');
      if (!mark) {
        mark = frameDoc.createElement('span');
        mark.id = 'vl-modified-mark';
        mark.textContent = '\u25CF';
        mark.setAttribute('aria-label', 'modified');
        mark.style.marginRight = '6px';
        field.parentNode.insertBefore(mark, field);
      }
      mark.style.display = modified ? '' : 'none';
    });
  }

  // Runs work on the document of every frame of the page that can be read.
  function eachFrameDocument(work) {
    if (!doc) return;
    var frames = doc.querySelectorAll('iframe');
    for (var i = 0; i < frames.length; i++) {
      try {
        var frameDoc = frames[i].contentDocument;
        if (frameDoc) work(frameDoc);
      } catch (error) { /* a frame that cannot be read has no title fields */ }
    }
  }

  // After an export or a print the document is still exactly as unsaved as before.
  function restoreModified(wasModified) {
    if (wasModified && !host._isModified) setModified(true);
  }

  // ---- Which document the editor holds -----------------------------------------------------

  // The editor frame carries the backend's key of the document it opened from the backend's data.
  // A frame that reloaded, or that opened its own empty document, carries none: the backend then
  // refuses to save it over a file, because it does not hold what that file holds.
  function frameDocumentKey(frame) {
    try {
      return frame && typeof frame._vlDocKey === 'string' ? frame._vlDocKey : '';
    } catch (error) {
      return '';
    }
  }

  function bindFrameDocument(frame) {
    try {
      if (frame) frame._vlDocKey = frame._vlMediaKey || '';
    } catch (error) { /* a frame that cannot be written holds no document of ours */ }
  }

  // The display name of the open document, for prompts.
  var documentName = '';
  function setDocumentName(name) {
    if (name) documentName = String(name);
  }

  function isDocumentMismatch(error) {
    return String(error).indexOf('document-mismatch: ') === 0;
  }

  // ---- Media addresses (document pictures) -------------------------------------------------

  function schemeGet(path) {
    var request = new global.XMLHttpRequest();
    request.open('GET', ASC_PROTO_BASE + path, false);
    request.send(null);
    return { status: request.status, text: request.responseText || '' };
  }

  function isDataOrBlob(address) {
    var text = String(address);
    return text.indexOf('data:') === 0 || text.indexOf('blob:') === 0;
  }

  function setDocumentMedia(frame) {
    var common = frame && frame.AscCommon;
    var urls = common && common.g_oDocumentUrls;
    if (!urls) {
      vlLog('[VL] WARN: g_oDocumentUrls not available at load time');
      return;
    }
    var key = '';
    var failure = '';
    try {
      var answer = schemeGet('doc-key');
      if (answer.status === 200) key = answer.text;
      else failure = 'status ' + answer.status;
    } catch (error) {
      failure = errorText(error);
    }
    if (key) {
      frame._vlMediaKey = key;
      urls.documentUrl = ASC_PROTO_BASE + 'docmedia/' + key;
      vlLog('[VL] docmedia key=' + key);
    } else {
      urls.documentUrl = ASC_PROTO_BASE + 'docmedia';
      global.console.error('[VL] doc-key unavailable (' + (failure || 'empty answer') + '): document images will not load');
    }
    if (!urls._vlMediaAddressInstalled) {
      urls._vlMediaAddressInstalled = true;
      var previous = urls.getImageUrl;
      urls.getImageUrl = function (address) {
        if (typeof address === 'string' && address.indexOf(ASC_PROTO_BASE) === 0) return address;
        return previous.apply(this, arguments);
      };
    }
  }

  function installAddressOverrides(frame) {
    var common = frame && frame.AscCommon;
    if (!common || common._vlAddressOverrides) return;
    common._vlAddressOverrides = true;
    ['getUrl', 'getImageUrl'].forEach(function (name) {
      var previous = common[name];
      if (typeof previous !== 'function') return;
      common[name] = function (path) {
        if (typeof path === 'string' && isDataOrBlob(path)) return path;
        return previous.apply(this, arguments);
      };
    });
    var previousSend = common.sendImgUrls;
    if (typeof previousSend === 'function') {
      common.sendImgUrls = function (api, images, callback) {
        var list = Array.isArray(images) ? images : [];
        var mixed = list.some(function (address) { return typeof address === 'string' && isDataOrBlob(address); });
        if (!mixed) return previousSend.apply(this, arguments);
        var pairs = list.map(function (address) {
          if (isDataOrBlob(address)) return { url: address, path: address };
          var path = host.LocalFileGetImageUrl(address);
          return { url: common.getUrl(path), path: path };
        });
        callback(pairs);
        return undefined;
      };
    }
  }

  function lastComponent(address) {
    var parts = String(address).replace(/\\/g, '/').split('/');
    return parts[parts.length - 1];
  }

  // Turns any picture address into a media name of the current document.
  function localFileGetImageUrl(url) {
    if (url === undefined || url === null || url === '') return url;
    var address = String(url);
    if (isDataOrBlob(address)) return url;
    if (address.indexOf(ASC_PROTO_BASE + 'docmedia/') === 0) {
      var name = '';
      try {
        var imported = schemeGet('import-media/' + encodeURIComponent(address));
        if (imported.status === 200) name = imported.text;
      } catch (error) {
        vlLog('[VL] paste: image import error: ' + errorText(error));
      }
      if (name) return name;
      vlLog('[VL] paste: image source gone ' + limitText(address, 160));
      // A name no media file will ever have: the picture stays missing instead of showing one
      // of this document's own pictures.
      return 'vl-missing-' + Date.now() + '-' + (lastComponent(address) || 'image');
    }
    if (address.indexOf(ASC_PROTO_BASE) === 0) return url;
    var kind = /^https?:\/\//.test(address) ? 'download-to-media' : 'copy-to-media';
    try {
      var answer = schemeGet(kind + '/' + encodeURIComponent(address));
      if (answer.status !== 200) {
        vlLog('[VL] LocalFileGetImageUrl ' + kind + ' failed: status ' + answer.status + ' url=' + limitText(address, 160));
      } else if (answer.text) {
        return kind === 'download-to-media' ? lastComponent(answer.text) : answer.text;
      }
    } catch (error) {
      vlLog('[VL] LocalFileGetImageUrl error: ' + errorText(error));
    }
    return url;
  }

  global._vlSetDocumentMedia = setDocumentMedia;

  // ---- Opening documents -------------------------------------------------------------------

  function ensureCoreProps(editor) {
    try {
      var api = editor.api;
      var logic = (api.WordControl && api.WordControl.m_oLogicDocument) || api.wbModel;
      if (logic && !logic.Core && editor.frame.AscCommon && editor.frame.AscCommon.CCore) logic.Core = new editor.frame.AscCommon.CCore();
    } catch (error) {
      vlLog('[VL] _ensureCoreProps error: ' + errorText(error));
    }
  }

  // A resumed session that was saved before the page reloaded replays its changes unmodified.
  function queueRecovery(editor, changes, modified) {
    var list = Array.isArray(changes) ? changes : [];
    try {
      openChangesCount = modified === false ? 0 : list.length;
      try {
        editor.frame.AscDesktopEditor.LocalFileGetOpenChangesCount = host.LocalFileGetOpenChangesCount;
      } catch (error) { /* the frame keeps the shared function */ }
      editor.api.isApplyChangesOnOpenEnabled = true;
      if (list.length && typeof editor.frame.DesktopOfflineAppDocumentApplyChanges === 'function') {
        editor.frame.DesktopOfflineAppDocumentApplyChanges(list);
      }
    } catch (error) {
      vlLog('[RECOVER] enqueue failed: ' + errorText(error));
    }
    vlLog('[RECOVER] replay n=' + list.length);
  }

  // A document this large (base64 characters) takes long enough to build and paint that the
  // opening overlay with its name shows meanwhile; small ones open without it flashing.
  var LONG_OPEN_SIZE = 2 * 1024 * 1024;

  function loadDocument(data, fileName, options) {
    options = options || {};
    if (!options.overlaid && typeof data === 'string' && data.length > LONG_OPEN_SIZE && doc &&
        typeof global.requestAnimationFrame === 'function') {
      showOpening(openingFileText(options.name || fileName));
      var again = Object.assign({}, options, { overlaid: true });
      // The overlay is painted before the work starts, and leaves when the document is shown.
      global.requestAnimationFrame(function () {
        global.setTimeout(function () {
          try {
            loadDocument(data, fileName, again);
          } finally {
            hideOpening();
          }
        }, 0);
      });
      return;
    }
    var editor = getEditor();
    if (!editor.api) return;
    try {
      var bytes = fromBase64(data);
      setDocumentMedia(editor.frame);
      installAddressOverrides(editor.frame);
      installClipboard(editor.frame);
      if (options.recovery) queueRecovery(editor, options.recovery.changes, options.recovery.modified);
      var file = new editor.frame.AscCommon.OpenFileResult();
      file.data = bytes;
      file.bSerFormat = true;
      editor.api.openDocument(file);
      editor.frame.AscCommon.History.UserSaveMode = true;
      ensureCoreProps(editor);
      var name = options.name || baseName(fileName);
      bindFrameDocument(editor.frame);
      setDocumentName(name);
      documentLoaded = true;
      takeKeyboard(editor);
      if (options.recovery) {
        // The title first, then the mark: a title set after the mark would drop it. A resumed
        // session that was saved before the reload comes back unmodified.
        var modified = options.recovery.modified !== false;
        host._isModified = modified;
        var titled = name ? invoke('set_window_title', { name: name }).catch(noop) : Promise.resolve();
        titled.then(function () { return setModified(modified); });
        return;
      }
      if (!options.skipRecovery) beginRecovery(data, name, options.path || fileName || null, frameDocumentKey(editor.frame), !!options.opened);
      invoke('set_window_title', { name: fileName ? baseName(fileName) : name }).catch(noop);
    } catch (error) {
      vlLog('[VL] Error loading document:', errorText(error));
    }
  }

  function openEmptyDocument(editor) {
    setDocumentMedia(editor.frame);
    // The editor's own empty document did not come from the backend: it may be saved as a new
    // file, never over the file of the document before it.
    editor.frame._vlDocKey = '';
    documentLoaded = true;
    var empty = editor.frame.AscCommon.getEmpty();
    var file = new editor.frame.AscCommon.OpenFileResult();
    file.data = empty;
    file.bSerFormat = true;
    editor.api.openDocument(file);
    editor.frame.AscCommon.History.UserSaveMode = true;
    ensureCoreProps(editor);
    setDocumentName(t('newDocument'));
    takeKeyboard(editor);
    beginRecovery(toBase64(empty), t('newDocument'), null, '');
  }

  // A new or opened document takes the keyboard at once, so that typing works without a click:
  // the word editor's caret at the start, the spreadsheet's A1, the slide's first placeholder.
  function takeKeyboard(editor) {
    var tries = 0;
    function attempt() {
      tries += 1;
      try {
        var api = editor.api;
        var view = api && api.view;
        if (!api || !api.documentIsOpen || !view || typeof view.focus !== 'function') {
          if (tries < 100) global.setTimeout(attempt, 50);
          return;
        }
        try { editor.frame.focus(); } catch (error) { /* the top window keeps the focus */ }
        // The word editor's caret and the spreadsheet's cell start where a fresh document starts;
        // a slide takes typing in its first text box, else the slide itself takes the keys.
        var firstSlide = host._currentDocType === 'slide' && api.model && api.model.slides && api.model.slides[0];
        var shapes = (firstSlide && firstSlide.shapes) || [];
        for (var k = 0; k < shapes.length; k++) {
          if (shapes[k] && shapes[k].type === 'text' && typeof view.enterText === 'function' && typeof view.setSelection === 'function') {
            view.setSelection({ slide: 0, shapes: [k], text: null });
            view.enterText(k, false);
            return;
          }
        }
        view.focus();
      } catch (error) {
        vlLog('[VL] keyboard focus failed: ' + errorText(error));
      }
    }
    global.setTimeout(attempt, 0);
  }

  // Whether this page load handed a document to an editor. An editor that asks again was reloaded
  // by itself (its frame navigated): the whole page reloads and resumes the document from its
  // recovery session, instead of the editor opening an empty document under the file's name.
  var documentLoaded = false;

  function localStartOpen() {
    if (!getEditor().api) return;
    if (documentLoaded && !global._pendingFileData) {
      vlLog('[VL] the editor restarted inside the page; reloading to restore the document');
      global.onbeforeunload = null;
      global.location.reload();
      return;
    }
    global.setTimeout(function () {
      try {
        var editor = getEditor();
        var record = global._pendingFileData;
        if (record) {
          global._pendingFileData = null;
          loadDocument(record.data, record.path, {
            name: record.name,
            path: record.path,
            skipRecovery: !!record.recovery,
            recovery: record.recovery || null,
            opened: !!record.opened && !record.recovery,
          });
        } else if (editor.api) {
          openEmptyDocument(editor);
        }
      } catch (error) {
        vlLog('[VL] LocalStartOpen error:', errorText(error));
      }
    }, 100);
  }

  // Leaves the document: the next page load starts fresh. Only called when nothing unsaved is
  // lost or the user agreed to lose it, so the session ends as discarded.
  function forceReload() {
    global.onbeforeunload = null;
    if (doc) {
      var frames = doc.querySelectorAll('iframe');
      for (var i = 0; i < frames.length; i++) frames[i].parentNode.removeChild(frames[i]);
    }
    host._isModified = false;
    return invoke('close_document').then(noop, function (error) {
      vlLog('[VL] closing the document failed: ' + errorText(error));
    }).then(function () { global.location.reload(); });
  }

  // What the converter reads; the old binary formats go through LibreOffice, and without it the
  // user is told what to install.
  var OPENABLE_EXTENSIONS = [
    'docx', 'docm', 'dotx', 'xlsx', 'xlsm', 'xltx', 'pptx', 'pptm', 'potx', 'odt', 'ods', 'odp', 'fodt', 'fods', 'fodp',
    'rtf', 'txt', 'csv',
    'doc', 'dot', 'xls', 'xlt', 'ppt', 'pot',
  ];

  function documentFilters() {
    return [
      { name: t('documents'), extensions: OPENABLE_EXTENSIONS.slice() },
      { name: t('all'), extensions: ['*'] },
    ];
  }

  function chooseDocument() {
    return dialogs.open({ multiple: false, filters: documentFilters() }).then(function (chosen) {
      return Array.isArray(chosen) ? chosen[0] || null : chosen || null;
    });
  }

  // Asks before unsaved work is left: Save (the normal save road, Save As for a document without a
  // file), Don't Save, or Cancel. Answers whether to go on; after Save only when it succeeded.
  function mayLeaveDocument() {
    if (!host._isModified) return Promise.resolve(true);
    var name = documentName || t('newDocument');
    var text = t('saveChangesTo').replace('{name}', function () { return name; });
    return dialogs.choose(text, t('unsavedChanges'), 'warning', [t('save'), t('dontSave'), t('cancel')]).then(function (answer) {
      if (answer === 1) return true;
      if (answer !== 0) return false;
      return queueSave(false, 0).then(function (outcome) {
        endSave(outcome === 'saved' ? 0 : 1);
        return outcome === 'saved';
      });
    }, function (error) {
      vlLog('[VL] save question failed: ' + errorText(error));
      return false;
    });
  }

  // Another document while one is open: in a new window (a new process of the program), or here.
  // Answers 'new', 'here' or null.
  function askWhereToOpen(target) {
    var name = baseName(target) || String(target);
    var text = t('openWhereMsg').replace('{name}', function () { return name; });
    return dialogs.choose(text, t('openFile'), 'info', [t('newWindow'), t('thisWindow'), t('cancel')]).then(function (answer) {
      return answer === 0 ? 'new' : answer === 1 ? 'here' : null;
    }, function (error) {
      vlLog('[VL] open question failed: ' + errorText(error));
      return null;
    });
  }

  function openNewWindow(path) {
    return invoke('open_new_window', path ? { path: path } : {}).catch(function (error) {
      vlLog('[VL] new window failed: ' + errorText(error));
      return dialogs.message(t('newWindowFailedMsg'), t('newWindow'), 'error').catch(noop);
    });
  }

  function localFileOpen(path) {
    if (isOpening()) return undefined;
    var chosen = path ? Promise.resolve(path) : chooseDocument();
    chosen.then(function (target) {
      if (!target) return undefined;
      if (host._currentDocType) {
        return askWhereToOpen(target).then(function (where) {
          if (where === 'new') return openNewWindow(target);
          if (where !== 'here') return undefined;
          return mayLeaveDocument().then(function (agreed) {
            if (!agreed) return;
            var store = storage();
            if (store) store.setItem('vl-pending-open-path', target);
            forceReload();
          });
        });
      }
      if (typeof global._vlOpenPath === 'function') return global._vlOpenPath(target);
      vlLog('[VL] LocalFileOpen: editor launcher unavailable, cannot open ' + target);
      return undefined;
    }).catch(function (error) {
      vlLog('[VL] LocalFileOpen error: ' + errorText(error));
    });
    return undefined;
  }

  function leaveDocument() {
    return mayLeaveDocument().then(function (agreed) {
      if (agreed) forceReload();
    });
  }

  function parseJson(text) {
    return typeof text === 'string' ? JSON.parse(text) : text;
  }

  function execCommand(cmd, param) {
    try {
      switch (cmd) {
      case 'saveas':
        host.LocalFileSave('saveas=true;', '', undefined, 0, '{}');
        break;
      case 'title:button': {
        var message;
        try {
          message = parseJson(param);
        } catch (error) {
          break;
        }
        if (message && message.click === 'home') leaveDocument();
        break;
      }
      case 'go:folder':
        leaveDocument();
        break;
      case 'open:recent': {
        var recent;
        try {
          recent = parseJson(param);
        } catch (error) {
          vlLog('[VL] open:recent parse error: ' + errorText(error));
          break;
        }
        if (recent && recent.path) host.LocalFileOpen(recent.path);
        break;
      }
      case 'recent:forget':
        invoke('clear_recent_files').then(function () { host.LocalFileRecents(); }).catch(function (error) {
          vlLog('[VL] recent:forget error: ' + errorText(error));
        });
        break;
      case 'editor:event': {
        var event;
        try {
          event = parseJson(param);
        } catch (error) {
          vlLog('[VL] execCommand parse error: ' + errorText(error));
          break;
        }
        if (event && event.action === 'file:open') host.LocalFileOpen();
        else if (event && event.action === 'file:close') leaveDocument();
        break;
      }
      default:
        break;
      }
    } catch (error) {
      vlLog('[VL] execCommand error: ' + errorText(error));
    }
    return '';
  }

  global._vlForceReload = forceReload;
  global._vlMayLeaveDocument = mayLeaveDocument;
  global._vlOpenNewWindow = openNewWindow;
  global._vlChooseDocument = chooseDocument;
  global._vlDocumentFilters = documentFilters;

  // Closing the window: the backend holds the close back while the document is modified.
  var closeQuestionShown = false;
  listen('confirm-close', function () {
    if (closeQuestionShown) return;
    closeQuestionShown = true;
    mayLeaveDocument().then(function (agreed) {
      closeQuestionShown = false;
      if (agreed) invoke('force_close').catch(noop);
    });
  });

  // ---- Saving, exporting and printing ------------------------------------------------------

  var EXT_BY_CODE = {
    65: 'docx', 66: 'doc', 67: 'odt', 68: 'rtf', 69: 'txt', 129: 'pptx', 130: 'ppt', 131: 'odp',
    257: 'xlsx', 258: 'xls', 259: 'ods', 260: 'csv', 513: 'pdf',
  };
  var KNOWN_SAVE_EXTENSIONS = ['docx', 'doc', 'odt', 'rtf', 'txt', 'xlsx', 'xls', 'ods', 'csv', 'pptx', 'ppt', 'odp', 'pdf'];

  // Every format a document of the kind can be written in; the old binary ones go through
  // LibreOffice.
  function kindFilters(kind) {
    if (kind === 'cell') {
      return [['Excel', 'xlsx'], ['OpenDocument Spreadsheet', 'ods'], ['CSV', 'csv'], ['PDF', 'pdf'], ['Excel 97–2003', 'xls']];
    }
    if (kind === 'slide') {
      return [['PowerPoint', 'pptx'], ['OpenDocument Presentation', 'odp'], ['PDF', 'pdf'], ['PowerPoint 97–2003', 'ppt']];
    }
    return [['Word', 'docx'], ['OpenDocument Text', 'odt'], ['Rich Text', 'rtf'], [t('plainText'), 'txt'], ['PDF', 'pdf'],
      ['Word 97–2003', 'doc']];
  }

  // The Save As filters for the kind. A Linux dialog reports no chosen filter: a name typed
  // without an extension gets the first filter's, so the current file's format comes first there
  // (an old binary format's modern form).
  function saveFilters(kind, requestedExtension, path, isLinux) {
    function filter(pair) { return { name: pair[0], extensions: [pair[1]] }; }
    if (requestedExtension) {
      return [{ name: requestedExtension === 'pdf' ? 'PDF' : requestedExtension.toUpperCase(), extensions: [requestedExtension] }];
    }
    var all = kindFilters(kind);
    if (!isLinux) return all.map(filter);
    var current = extensionOf(baseName(path) || '');
    current = MODERN_EXTENSIONS[current] || current;
    var first = 0;
    for (var i = 0; i < all.length; i++) if (all[i][1] === current) first = i;
    return [all[first]].concat(all.filter(function (pair, index) { return index !== first; })).map(filter);
  }

  var NEW_NAME_KEYS = { word: 'newDocument', cell: 'newSpreadsheet', slide: 'newPresentation' };

  function pathWithExtension(path, extension) {
    if (!path || !extension) return path;
    var text = String(path);
    var start = Math.max(text.lastIndexOf('/'), text.lastIndexOf('\\')) + 1;
    var dot = text.lastIndexOf('.');
    if (dot <= start) return text + '.' + extension;
    return text.slice(0, dot + 1) + extension;
  }

  // A chosen path without a known extension gets the requested one, else the first filter's.
  function completeSavePath(chosen, requestedExtension, filters) {
    var dot = chosen.lastIndexOf('.');
    var extension = dot < 0 ? '' : chosen.slice(dot + 1).toLowerCase();
    if (dot < 0 || KNOWN_SAVE_EXTENSIONS.indexOf(extension) < 0) {
      extension = requestedExtension || filters[0].extensions[0];
      return { path: chosen + '.' + extension, extension: extension };
    }
    return { path: chosen, extension: extension };
  }

  global._vlSaveFilters = saveFilters;
  global._vlPathWithExtension = pathWithExtension;
  global._vlCompleteSavePath = completeSavePath;

  function setTitleFields(name) {
    eachFrameDocument(function (frameDoc) {
      ['title-doc-name', 'rib-doc-name'].forEach(function (id) {
        var field = frameDoc.getElementById(id);
        if (!field) return;
        if ('value' in field) field.value = name;
        if (field.tagName !== 'INPUT') field.textContent = name;
      });
    });
  }

  function pdfFontsFailure(error) {
    return String(error).indexOf('font-cache-unavailable') === 0;
  }

  // ---- Lossy saves ---------------------------------------------------------------------------

  // A save into a format that cannot hold the whole document is never silent: before the first
  // such save of a document in a format, the user reads what will be lost and may go on or cancel.
  // The page holds one document per load, so the answers last as long as the page.
  var LOSSY_TEXT = {
    en: {
      title: 'Some content will be lost',
      intro: 'Saving in the {ext} format keeps only part of this document:',
      otherSheets: 'only the current sheet is saved; the other sheets are lost',
      formulas: 'formulas are replaced by their values',
      cellFormatting: 'cell formatting, column widths and styles are lost',
      formatting: 'text formatting, styles and alignment are lost',
      pictures: 'pictures are lost',
      tables: 'tables become lines of text separated by tabs',
      objects: 'objects (fields, text boxes, charts and similar) keep only their text',
      cellStyles: 'cell styles of the opened file (fonts, fills, borders, alignment) are lost; number formats are kept',
      slideLooks: 'slide layouts, master pages and backgrounds of the opened file are lost',
      textlessShapes: 'shapes without text of the opened file are lost',
      carried: 'settings and content the editor does not show are lost',
      macros: 'macros are lost',
      question: 'Do you want to save in this format anyway?',
    },
    es: {
      title: 'Se perderá parte del contenido',
      intro: 'Al guardar en formato {ext} solo se conserva una parte de este documento:',
      otherSheets: 'solo se guarda la hoja actual; las demás hojas se pierden',
      formulas: 'las fórmulas se sustituyen por sus valores',
      cellFormatting: 'se pierden el formato de las celdas, los anchos de columna y los estilos',
      formatting: 'se pierden el formato del texto, los estilos y la alineación',
      pictures: 'se pierden las imágenes',
      tables: 'las tablas se convierten en líneas de texto separadas por tabuladores',
      objects: 'los objetos (campos, cuadros de texto, gráficos y similares) conservan solo su texto',
      cellStyles: 'se pierden los estilos de celda del archivo abierto (fuentes, rellenos, bordes, alineación); se conservan los formatos de número',
      slideLooks: 'se pierden los diseños de diapositiva, las páginas maestras y los fondos del archivo abierto',
      textlessShapes: 'se pierden las formas sin texto del archivo abierto',
      carried: 'se pierden ajustes y contenido que el editor no muestra',
      macros: 'se pierden las macros',
      question: '¿Desea guardar en este formato de todos modos?',
    },
    fr: {
      title: 'Une partie du contenu sera perdue',
      intro: 'L\u2019enregistrement au format {ext} ne garde qu\u2019une partie de ce document :',
      otherSheets: 'seule la feuille active est enregistrée ; les autres feuilles sont perdues',
      formulas: 'les formules sont remplacées par leurs valeurs',
      cellFormatting: 'la mise en forme des cellules, les largeurs de colonne et les styles sont perdus',
      formatting: 'la mise en forme du texte, les styles et l\u2019alignement sont perdus',
      pictures: 'les images sont perdues',
      tables: 'les tableaux deviennent des lignes de texte séparées par des tabulations',
      objects: 'les objets (champs, zones de texte, graphiques, etc.) ne gardent que leur texte',
      cellStyles: 'les styles de cellule du fichier ouvert (polices, remplissages, bordures, alignement) sont perdus ; les formats de nombre sont conservés',
      slideLooks: 'les mises en page des diapositives, les pages maîtresses et les arrière-plans du fichier ouvert sont perdus',
      textlessShapes: 'les formes sans texte du fichier ouvert sont perdues',
      carried: 'des réglages et du contenu que l\u2019éditeur n\u2019affiche pas sont perdus',
      macros: 'les macros sont perdues',
      question: 'Voulez-vous quand même enregistrer dans ce format ?',
    },
    de: {
      title: 'Ein Teil des Inhalts geht verloren',
      intro: 'Beim Speichern im Format {ext} bleibt nur ein Teil dieses Dokuments erhalten:',
      otherSheets: 'nur das aktuelle Blatt wird gespeichert; die anderen Blätter gehen verloren',
      formulas: 'Formeln werden durch ihre Werte ersetzt',
      cellFormatting: 'Zellformate, Spaltenbreiten und Formatvorlagen gehen verloren',
      formatting: 'Textformatierung, Formatvorlagen und Ausrichtung gehen verloren',
      pictures: 'Bilder gehen verloren',
      tables: 'Tabellen werden zu Textzeilen mit Tabulatoren',
      objects: 'Objekte (Felder, Textfelder, Diagramme und Ähnliches) behalten nur ihren Text',
      cellStyles: 'Zellvorlagen der geöffneten Datei (Schriften, Füllungen, Rahmen, Ausrichtung) gehen verloren; Zahlenformate bleiben erhalten',
      slideLooks: 'Folienlayouts, Masterseiten und Hintergründe der geöffneten Datei gehen verloren',
      textlessShapes: 'Formen ohne Text aus der geöffneten Datei gehen verloren',
      carried: 'Einstellungen und Inhalte, die der Editor nicht anzeigt, gehen verloren',
      macros: 'Makros gehen verloren',
      question: 'Trotzdem in diesem Format speichern?',
    },
    it: {
      title: 'Parte del contenuto andrà persa',
      intro: 'Salvando nel formato {ext} si conserva solo una parte di questo documento:',
      otherSheets: 'viene salvato solo il foglio corrente; gli altri fogli vanno persi',
      formulas: 'le formule sono sostituite dai loro valori',
      cellFormatting: 'la formattazione delle celle, le larghezze delle colonne e gli stili vanno persi',
      formatting: 'la formattazione del testo, gli stili e l\u2019allineamento vanno persi',
      pictures: 'le immagini vanno perse',
      tables: 'le tabelle diventano righe di testo separate da tabulazioni',
      objects: 'gli oggetti (campi, caselle di testo, grafici e simili) conservano solo il loro testo',
      cellStyles: 'gli stili di cella del file aperto (caratteri, riempimenti, bordi, allineamento) vanno persi; i formati numerici restano',
      slideLooks: 'layout delle diapositive, pagine master e sfondi del file aperto vanno persi',
      textlessShapes: 'le forme senza testo del file aperto vanno perse',
      carried: 'impostazioni e contenuti che l\u2019editor non mostra vanno persi',
      macros: 'le macro vanno perse',
      question: 'Salvare comunque in questo formato?',
    },
    pt: {
      title: 'Parte do conteúdo será perdida',
      intro: 'Ao guardar no formato {ext}, só uma parte deste documento é mantida:',
      otherSheets: 'só a folha atual é guardada; as outras folhas perdem-se',
      formulas: 'as fórmulas são substituídas pelos seus valores',
      cellFormatting: 'perdem-se a formatação das células, as larguras das colunas e os estilos',
      formatting: 'perdem-se a formatação do texto, os estilos e o alinhamento',
      pictures: 'as imagens perdem-se',
      tables: 'as tabelas passam a linhas de texto separadas por tabulações',
      objects: 'os objetos (campos, caixas de texto, gráficos e semelhantes) mantêm apenas o seu texto',
      cellStyles: 'perdem-se os estilos de célula do ficheiro aberto (tipos de letra, preenchimentos, limites, alinhamento); os formatos numéricos mantêm-se',
      slideLooks: 'perdem-se os esquemas de diapositivo, as páginas mestras e os fundos do ficheiro aberto',
      textlessShapes: 'perdem-se as formas sem texto do ficheiro aberto',
      carried: 'perdem-se definições e conteúdo que o editor não mostra',
      macros: 'as macros perdem-se',
      question: 'Pretende guardar neste formato mesmo assim?',
    },
    ru: {
      title: 'Часть содержимого будет потеряна',
      intro: 'При сохранении в формате {ext} сохранится только часть этого документа:',
      otherSheets: 'сохраняется только текущий лист; остальные листы будут потеряны',
      formulas: 'формулы заменяются их значениями',
      cellFormatting: 'форматирование ячеек, ширина столбцов и стили будут потеряны',
      formatting: 'форматирование текста, стили и выравнивание будут потеряны',
      pictures: 'изображения будут потеряны',
      tables: 'таблицы станут строками текста, разделёнными табуляцией',
      objects: 'объекты (поля, надписи, диаграммы и т. п.) сохранят только свой текст',
      cellStyles: 'стили ячеек открытого файла (шрифты, заливка, границы, выравнивание) будут потеряны; числовые форматы сохранятся',
      slideLooks: 'макеты слайдов, мастер-страницы и фоны открытого файла будут потеряны',
      textlessShapes: 'фигуры без текста из открытого файла будут потеряны',
      carried: 'параметры и содержимое, которые редактор не показывает, будут потеряны',
      macros: 'макросы будут потеряны',
      question: 'Всё равно сохранить в этом формате?',
    },
    uk: {
      title: 'Частину вмісту буде втрачено',
      intro: 'У разі збереження у форматі {ext} залишиться лише частина цього документа:',
      otherSheets: 'зберігається лише поточний аркуш; інші аркуші буде втрачено',
      formulas: 'формули замінюються їхніми значеннями',
      cellFormatting: 'форматування клітинок, ширину стовпців і стилі буде втрачено',
      formatting: 'форматування тексту, стилі та вирівнювання буде втрачено',
      pictures: 'зображення буде втрачено',
      tables: 'таблиці стануть рядками тексту, розділеними табуляцією',
      objects: 'об\u2019єкти (поля, написи, діаграми тощо) збережуть лише свій текст',
      cellStyles: 'стилі клітинок відкритого файлу (шрифти, заливка, межі, вирівнювання) буде втрачено; числові формати збережуться',
      slideLooks: 'макети слайдів, основні сторінки й тла відкритого файлу буде втрачено',
      textlessShapes: 'фігури без тексту з відкритого файлу буде втрачено',
      carried: 'параметри та вміст, яких редактор не показує, буде втрачено',
      macros: 'макроси буде втрачено',
      question: 'Усе одно зберегти в цьому форматі?',
    },
    zh: {
      title: '部分内容将会丢失',
      intro: '以 {ext} 格式保存只会保留此文档的一部分：',
      otherSheets: '只保存当前工作表；其他工作表将丢失',
      formulas: '公式将被替换为其值',
      cellFormatting: '单元格格式、列宽和样式将丢失',
      formatting: '文本格式、样式和对齐方式将丢失',
      pictures: '图片将丢失',
      tables: '表格将变为以制表符分隔的文本行',
      objects: '对象（域、文本框、图表等）只保留其文字',
      cellStyles: '打开的文件中的单元格样式（字体、填充、边框、对齐）将丢失；数字格式会保留',
      slideLooks: '打开的文件中的幻灯片版式、母版页和背景将丢失',
      textlessShapes: '打开的文件中没有文字的形状将丢失',
      carried: '编辑器未显示的设置和内容将丢失',
      macros: '宏将丢失',
      question: '仍要以此格式保存吗？',
    },
    ja: {
      title: '一部の内容が失われます',
      intro: '{ext} 形式で保存すると、この文書の一部だけが保持されます:',
      otherSheets: '現在のシートだけが保存され、ほかのシートは失われます',
      formulas: '数式はその値に置き換えられます',
      cellFormatting: 'セルの書式、列の幅、スタイルは失われます',
      formatting: '文字の書式、スタイル、配置は失われます',
      pictures: '画像は失われます',
      tables: '表はタブで区切られたテキストの行になります',
      objects: 'オブジェクト (フィールド、テキスト ボックス、グラフなど) は文字だけが残ります',
      cellStyles: '開いたファイルのセル スタイル (フォント、塗りつぶし、罫線、配置) は失われます。数値の書式は保持されます',
      slideLooks: '開いたファイルのスライド レイアウト、マスター ページ、背景は失われます',
      textlessShapes: '開いたファイルの文字のない図形は失われます',
      carried: 'エディターに表示されない設定と内容は失われます',
      macros: 'マクロは失われます',
      question: 'それでもこの形式で保存しますか?',
    },
  };

  addLanguageParts(LOSSY_TEXT, 'lossy');

  function lossyText(key) {
    var table = LOSSY_TEXT[global._vlCurrentLang] || LOSSY_TEXT[String(global._vlCurrentLang || '').split('-')[0]] || LOSSY_TEXT.en;
    return table[key] || LOSSY_TEXT.en[key];
  }

  var MACRO_FORMATS = { docm: 'docx', xlsm: 'xlsx', pptm: 'pptx' };
  var ODF_LOSSES = ['cellStyles', 'slideLooks', 'textlessShapes'];

  // The kinds of loss of saving a document of the kind, with the facts its editor gives
  // (asc_getSaveFacts, or null when it gives none), in the format of the extension.
  // `from` is the extension of the file the document was opened from, when it has one.
  function lossesFor(kind, extension, facts, from) {
    var ext = String(extension || '').toLowerCase();
    var out = [];
    var f = facts || null;
    if (f && f.sourceFormat && MACRO_FORMATS[f.sourceFormat] && ext !== f.sourceFormat && ext !== 'pdf') out.push('macros');
    // What the converter could not take from an opened OpenDocument file is missing from every save
    // but one over the file's own package (not its flat form, which is written afresh).
    var ownPackage = ext === String(from || '').toLowerCase() && /^od[tsp]$/.test(ext);
    if (f && Array.isArray(f.odfLosses) && ext !== 'pdf' && !ownPackage)
      f.odfLosses.forEach(function (key) { if (ODF_LOSSES.indexOf(key) >= 0) out.push(key); });
    if (ext !== 'txt' && ext !== 'csv') return out.concat(carriedLoss(ext, f, from));
    if (!f) return out.concat(kind === 'cell' ? ['otherSheets', 'formulas', 'cellFormatting'] : ['formatting']);
    if (kind === 'cell') {
      if (f.sheets > 1) out.push('otherSheets');
      if (f.formulas) out.push('formulas');
      if (f.formatting || f.carried) out.push('cellFormatting');
      if (f.objects || f.pictures) out.push('objects');
      return out;
    }
    if (ext === 'csv') return out;
    if (f.formatting) out.push('formatting');
    if (f.pictures) out.push('pictures');
    if (f.tables) out.push('tables');
    if (f.objects) out.push('objects');
    if (f.carried && !f.formatting) out.push('carried');
    return out;
  }

  // What the converter keeps of an opened file (its other parts, settings, headers and footers)
  // comes along only in the file's own format; another full format keeps what the editor shows.
  var FULL_FORMATS = ['docx', 'docm', 'odt', 'fodt', 'rtf', 'doc', 'xlsx', 'xlsm', 'ods', 'fods', 'xls', 'pptx', 'pptm', 'odp', 'fodp', 'ppt'];
  var SAME_FORMATS = { doc: 'docx', dot: 'docx', xls: 'xlsx', xlt: 'xlsx', ppt: 'pptx', pot: 'pptx', docx: 'doc', xlsx: 'xls', pptx: 'ppt' };

  function carriedLoss(ext, f, from) {
    var origin = String((f && f.sourceFormat) || from || '').toLowerCase();
    if (!f || !f.carried || !origin || FULL_FORMATS.indexOf(ext) < 0 || ext === origin) return [];
    if (MACRO_FORMATS[origin] === ext || SAME_FORMATS[origin] === ext) return [];
    return ['carried'];
  }

  var lossyAnswers = {};

  // Resolves to true when the save may go on.
  function confirmLossySave(kind, extension, api, from) {
    var ext = String(extension || '').toLowerCase();
    if (lossyAnswers[ext]) return Promise.resolve(true);
    var facts = null;
    try { facts = api && typeof api.asc_getSaveFacts === 'function' ? api.asc_getSaveFacts() : null; } catch (error) { facts = null; }
    var losses = lossesFor(kind, ext, facts, from);
    if (!losses.length) return Promise.resolve(true);
    var text = lossyText('intro').replace('{ext}', ext.toUpperCase()) + '\n\n' +
      losses.map(function (key) { return '\u2022 ' + lossyText(key); }).join('\n') + '\n\n' + lossyText('question');
    return dialogs.confirm(text, lossyText('title'), 'warning').catch(function (error) {
      vlLog('[SAVE] lossy confirmation failed: ' + errorText(error));
      return false;
    }).then(function (agreed) {
      vlLog('[SAVE] lossy format=' + ext + ' losses=' + losses.join(',') + ' answer=' + (agreed ? 'continue' : 'cancel'));
      if (agreed) lossyAnswers[ext] = true;
      return agreed;
    });
  }

  global._vlLossesFor = lossesFor;
  global._vlLossyTexts = LOSSY_TEXT;

  // ---- windows-1252 text saves ----------------------------------------------------------------

  // Asked before a text file opened as windows-1252 is saved with characters that encoding cannot
  // hold: Yes saves as UTF-8 instead, No keeps windows-1252 and writes them as "?".
  var ENCODING_QUESTION = {
    en: ['Text encoding', '{n} characters of this document cannot be written in the file\'s Windows-1252 encoding and would be replaced by "?".\n\nSave the file as UTF-8 instead? Choose No to keep Windows-1252.'],
    de: ['Textkodierung', '{n} Zeichen dieses Dokuments können in der Windows-1252-Kodierung der Datei nicht gespeichert werden und würden durch "?" ersetzt.\n\nDie Datei stattdessen als UTF-8 speichern? Mit Nein bleibt es bei Windows-1252.'],
    es: ['Codificación del texto', '{n} caracteres de este documento no caben en la codificación Windows-1252 del archivo y se sustituirían por "?".\n\n¿Guardar el archivo en UTF-8? Elija No para mantener Windows-1252.'],
    fr: ['Encodage du texte', '{n} caractères de ce document ne peuvent pas être écrits dans l\'encodage Windows-1252 du fichier et seraient remplacés par « ? ».\n\nEnregistrer le fichier en UTF-8 ? Choisissez Non pour garder Windows-1252.'],
    it: ['Codifica del testo', '{n} caratteri di questo documento non possono essere scritti nella codifica Windows-1252 del file e verrebbero sostituiti da "?".\n\nSalvare invece il file in UTF-8? Scegli No per mantenere Windows-1252.'],
    pt: ['Codificação do texto', '{n} caracteres deste documento não podem ser gravados na codificação Windows-1252 do arquivo e seriam substituídos por "?".\n\nSalvar o arquivo em UTF-8? Escolha Não para manter Windows-1252.'],
    ru: ['Кодировка текста', '{n} символов этого документа нельзя записать в кодировке файла Windows-1252, они будут заменены на «?».\n\nСохранить файл в UTF-8? Выберите «Нет», чтобы оставить Windows-1252.'],
    uk: ['Кодування тексту', '{n} символів цього документа не можна записати в кодуванні файлу Windows-1252, їх буде замінено на «?».\n\nЗберегти файл у UTF-8? Виберіть «Ні», щоб залишити Windows-1252.'],
    zh: ['文本编码', '此文档中有 {n} 个字符无法以文件的 Windows-1252 编码写入，将被替换为“?”。\n\n改为以 UTF-8 保存文件吗？选择“否”保留 Windows-1252。'],
    ja: ['テキストのエンコード', 'このドキュメントの {n} 文字はファイルの Windows-1252 エンコードで書き込めないため、「?」に置き換えられます。\n\n代わりに UTF-8 でファイルを保存しますか? Windows-1252 のままにするには「いいえ」を選んでください。'],
  };
  addLanguageParts(ENCODING_QUESTION, 'encoding', function (part) { return [part.title, part.text]; });

  // Settles once the user has chosen (or nothing needed asking); never rejects, so the save goes on.
  function settleTextEncoding(path) {
    if (!/\.(txt|csv)$/i.test(String(path || ''))) return Promise.resolve();
    return invoke('check_text_encoding', { path: path }).then(function (answer) {
      var count = answer && answer.replaced;
      if (!count) return undefined;
      var strings = ENCODING_QUESTION[global._vlCurrentLang] || ENCODING_QUESTION.en;
      var text = strings[1].replace('{n}', String(count));
      return dialogs.confirm(text, strings[0], 'warning').catch(function (error) {
        vlLog('[SAVE] encoding question failed: ' + errorText(error));
        return false;
      }).then(function (utf8) {
        vlLog('[SAVE] ' + count + ' characters windows-1252 cannot hold: ' + (utf8 ? 'saving as UTF-8' : 'written as "?"'));
        if (utf8) return invoke('use_utf8_for_text');
        return undefined;
      });
    }).then(noop, function (error) {
      vlLog('[SAVE] encoding check failed: ' + errorText(error));
    });
  }

  global._vlSettleTextEncoding = settleTextEncoding;
  global._vlEncodingQuestion = ENCODING_QUESTION;

  // ---- Causes of failed saves ------------------------------------------------------------------

  // The backend begins the text of a failed save with its cause; the user reads the cause in the
  // user's language, the log keeps the backend's whole text.
  var CAUSE_KEYS = [
    'readOnly', 'noPermission', 'notAFile', 'noFolder', 'noSpace', 'noSpaceTemp', 'converter', 'timeout', 'unknown',
    'changedOnDisk', 'saveCopyInstead', 'recoverInUse', 'noteChangedOnDisk',
  ];
  var CAUSE_LISTS = {
    en: [
      'This file is read-only and cannot be replaced. Save a copy under another name?',
      'You do not have permission to save in this folder. Choose another folder.',
      'This name belongs to a folder or a special file, not a document. Choose another name.',
      'The folder of this file no longer exists. Choose another folder.',
      'The disk is full. Free some space and save again.',
      'The temporary folder is full. Free some space and save again.',
      'The document could not be converted to the chosen format.',
      'The conversion took too long and was stopped.',
      'The file could not be saved.',
      'This file was changed by another window or program since you opened it. Replace it with your version?',
      'Save your version as a copy under another name instead?',
      'This document is open in another window.',
      'The file was changed by another window or program. Open it again before changing the note separator lines.',
    ],
    de: [
      'Diese Datei ist schreibgeschützt und kann nicht ersetzt werden. Eine Kopie unter einem anderen Namen speichern?',
      'Sie haben keine Berechtigung, in diesem Ordner zu speichern. Wählen Sie einen anderen Ordner.',
      'Dieser Name gehört zu einem Ordner oder einer Sonderdatei, nicht zu einem Dokument. Wählen Sie einen anderen Namen.',
      'Der Ordner dieser Datei existiert nicht mehr. Wählen Sie einen anderen Ordner.',
      'Der Datenträger ist voll. Geben Sie Speicherplatz frei und speichern Sie erneut.',
      'Der temporäre Ordner ist voll. Geben Sie Speicherplatz frei und speichern Sie erneut.',
      'Das Dokument konnte nicht in das gewählte Format umgewandelt werden.',
      'Die Umwandlung hat zu lange gedauert und wurde abgebrochen.',
      'Die Datei konnte nicht gespeichert werden.',
      'Diese Datei wurde seit dem Öffnen von einem anderen Fenster oder Programm geändert. Durch Ihre Fassung ersetzen?',
      'Ihre Fassung stattdessen als Kopie unter einem anderen Namen speichern?',
      'Dieses Dokument ist in einem anderen Fenster geöffnet.',
      'Die Datei wurde von einem anderen Fenster oder Programm geändert. Öffnen Sie sie erneut, bevor Sie die Trennlinien der Fußnoten ändern.',
    ],
    es: [
      'Este archivo es de solo lectura y no se puede reemplazar. ¿Guardar una copia con otro nombre?',
      'No tiene permiso para guardar en esta carpeta. Elija otra carpeta.',
      'Este nombre pertenece a una carpeta o a un archivo especial, no a un documento. Elija otro nombre.',
      'La carpeta de este archivo ya no existe. Elija otra carpeta.',
      'El disco está lleno. Libere espacio y vuelva a guardar.',
      'La carpeta temporal está llena. Libere espacio y vuelva a guardar.',
      'No se pudo convertir el documento al formato elegido.',
      'La conversión tardó demasiado y se detuvo.',
      'No se pudo guardar el archivo.',
      'Otra ventana u otro programa ha cambiado este archivo desde que lo abrió. ¿Reemplazarlo con su versión?',
      '¿Guardar su versión como copia con otro nombre?',
      'Este documento está abierto en otra ventana.',
      'Otra ventana u otro programa ha cambiado el archivo. Vuelva a abrirlo antes de cambiar las líneas separadoras de notas.',
    ],
    fr: [
      'Ce fichier est en lecture seule et ne peut pas être remplacé. Enregistrer une copie sous un autre nom ?',
      "Vous n'avez pas l'autorisation d'enregistrer dans ce dossier. Choisissez un autre dossier.",
      "Ce nom appartient à un dossier ou à un fichier spécial, pas à un document. Choisissez un autre nom.",
      "Le dossier de ce fichier n'existe plus. Choisissez un autre dossier.",
      'Le disque est plein. Libérez de la place et enregistrez à nouveau.',
      'Le dossier temporaire est plein. Libérez de la place et enregistrez à nouveau.',
      "Le document n'a pas pu être converti dans le format choisi.",
      'La conversion a pris trop de temps et a été arrêtée.',
      "Le fichier n'a pas pu être enregistré.",
      'Ce fichier a été modifié par une autre fenêtre ou un autre programme depuis son ouverture. Le remplacer par votre version ?',
      'Enregistrer plutôt votre version comme copie sous un autre nom ?',
      'Ce document est ouvert dans une autre fenêtre.',
      'Le fichier a été modifié par une autre fenêtre ou un autre programme. Rouvrez-le avant de modifier les lignes de séparation des notes.',
    ],
    it: [
      'Questo file è di sola lettura e non può essere sostituito. Salvare una copia con un altro nome?',
      'Non hai il permesso di salvare in questa cartella. Scegli un’altra cartella.',
      'Questo nome appartiene a una cartella o a un file speciale, non a un documento. Scegli un altro nome.',
      'La cartella di questo file non esiste più. Scegli un’altra cartella.',
      'Il disco è pieno. Libera spazio e salva di nuovo.',
      'La cartella temporanea è piena. Libera spazio e salva di nuovo.',
      'Non è stato possibile convertire il documento nel formato scelto.',
      'La conversione ha richiesto troppo tempo ed è stata interrotta.',
      'Non è stato possibile salvare il file.',
      'Questo file è stato modificato da un’altra finestra o da un altro programma dopo l’apertura. Sostituirlo con la tua versione?',
      'Salvare invece la tua versione come copia con un altro nome?',
      'Questo documento è aperto in un’altra finestra.',
      'Il file è stato modificato da un’altra finestra o da un altro programma. Riaprilo prima di modificare le linee di separazione delle note.',
    ],
    ja: [
      'このファイルは読み取り専用のため置き換えられません。別の名前でコピーを保存しますか？',
      'このフォルダーに保存する権限がありません。別のフォルダーを選んでください。',
      'この名前はドキュメントではなく、フォルダーまたは特殊なファイルのものです。別の名前を選んでください。',
      'このファイルのフォルダーはもう存在しません。別のフォルダーを選んでください。',
      'ディスクがいっぱいです。空き容量を確保してから保存し直してください。',
      '一時フォルダーがいっぱいです。空き容量を確保してから保存し直してください。',
      'ドキュメントを選んだ形式に変換できませんでした。',
      '変換に時間がかかりすぎたため中止しました。',
      'ファイルを保存できませんでした。',
      'このファイルは開いた後に別のウィンドウまたはプログラムによって変更されました。あなたの版で置き換えますか？',
      '代わりにあなたの版を別の名前でコピーとして保存しますか？',
      'このドキュメントは別のウィンドウで開かれています。',
      'ファイルが別のウィンドウまたはプログラムによって変更されました。注の区切り線を変更する前に開き直してください。',
    ],
    pt: [
      'Este arquivo é somente leitura e não pode ser substituído. Salvar uma cópia com outro nome?',
      'Você não tem permissão para salvar nesta pasta. Escolha outra pasta.',
      'Este nome pertence a uma pasta ou a um arquivo especial, não a um documento. Escolha outro nome.',
      'A pasta deste arquivo não existe mais. Escolha outra pasta.',
      'O disco está cheio. Libere espaço e salve novamente.',
      'A pasta temporária está cheia. Libere espaço e salve novamente.',
      'Não foi possível converter o documento para o formato escolhido.',
      'A conversão demorou demais e foi interrompida.',
      'Não foi possível salvar o arquivo.',
      'Este arquivo foi alterado por outra janela ou outro programa desde que foi aberto. Substituí-lo pela sua versão?',
      'Salvar a sua versão como cópia com outro nome?',
      'Este documento está aberto em outra janela.',
      'O arquivo foi alterado por outra janela ou outro programa. Abra-o novamente antes de alterar as linhas separadoras de notas.',
    ],
    ru: [
      'Этот файл доступен только для чтения, его нельзя заменить. Сохранить копию под другим именем?',
      'У вас нет прав на сохранение в этой папке. Выберите другую папку.',
      'Это имя принадлежит папке или специальному файлу, а не документу. Выберите другое имя.',
      'Папки этого файла больше нет. Выберите другую папку.',
      'Диск заполнен. Освободите место и сохраните снова.',
      'Временная папка заполнена. Освободите место и сохраните снова.',
      'Не удалось преобразовать документ в выбранный формат.',
      'Преобразование заняло слишком много времени и было остановлено.',
      'Не удалось сохранить файл.',
      'С момента открытия этот файл изменило другое окно или другая программа. Заменить его вашей версией?',
      'Сохранить вашу версию как копию под другим именем?',
      'Этот документ открыт в другом окне.',
      'Файл изменило другое окно или другая программа. Откройте его заново, прежде чем менять линии-разделители сносок.',
    ],
    uk: [
      'Цей файл доступний лише для читання, його не можна замінити. Зберегти копію під іншим іменем?',
      'У вас немає дозволу зберігати в цій папці. Виберіть іншу папку.',
      'Це ім’я належить папці або спеціальному файлу, а не документу. Виберіть інше ім’я.',
      'Папки цього файлу більше немає. Виберіть іншу папку.',
      'Диск заповнений. Звільніть місце і збережіть знову.',
      'Тимчасова папка заповнена. Звільніть місце і збережіть знову.',
      'Не вдалося перетворити документ у вибраний формат.',
      'Перетворення тривало надто довго і було зупинене.',
      'Не вдалося зберегти файл.',
      'Відтоді як ви відкрили цей файл, його змінило інше вікно або інша програма. Замінити його вашою версією?',
      'Зберегти вашу версію як копію під іншим іменем?',
      'Цей документ відкритий в іншому вікні.',
      'Файл змінило інше вікно або інша програма. Відкрийте його знову, перш ніж змінювати лінії-роздільники виносок.',
    ],
    zh: [
      '此文件为只读，无法替换。要以其他名称保存副本吗？',
      '您没有在此文件夹中保存的权限。请选择其他文件夹。',
      '此名称属于文件夹或特殊文件，而不是文档。请选择其他名称。',
      '此文件所在的文件夹已不存在。请选择其他文件夹。',
      '磁盘已满。请释放一些空间后再次保存。',
      '临时文件夹已满。请释放一些空间后再次保存。',
      '无法将文档转换为所选格式。',
      '转换耗时过长，已被停止。',
      '无法保存文件。',
      '自您打开此文件以来，它已被其他窗口或程序更改。要用您的版本替换它吗？',
      '改为以其他名称将您的版本另存为副本吗？',
      '此文档已在另一个窗口中打开。',
      '文件已被其他窗口或程序更改。请在更改注释分隔线之前重新打开它。',
    ],
  };

  addLanguageParts(CAUSE_LISTS, 'causes', function (part) { return CAUSE_KEYS.map(function (key) { return part[key]; }); });

  // A cause text in the page's language, else in English.
  function causeText(key) {
    var list = CAUSE_LISTS[global._vlCurrentLang] || CAUSE_LISTS.en;
    var index = CAUSE_KEYS.indexOf(key);
    return list[index] || CAUSE_LISTS.en[index] || key;
  }

  var CAUSE_PREFIXES = [
    ['save-read-only:', 'readOnly'], ['save-no-permission:', 'noPermission'], ['save-not-a-file:', 'notAFile'],
    ['save-no-folder:', 'noFolder'], ['save-no-space-temp:', 'noSpaceTemp'], ['save-no-space:', 'noSpace'],
    ['save-changed-on-disk:', 'changedOnDisk'], ['recovery-in-use:', 'recoverInUse'],
    ['The conversion took longer than ', 'timeout'], ['x2t conversion failed', 'converter'],
  ];

  // The cause key of a backend error text, or null when it names none.
  function causeOf(error) {
    var text = errorText(error);
    for (var i = 0; i < CAUSE_PREFIXES.length; i++) {
      if (text.indexOf(CAUSE_PREFIXES[i][0]) === 0) return CAUSE_PREFIXES[i][1];
    }
    return null;
  }

  // What the user reads about a failed save or print: the cause, and for conversions the
  // converter's own words.
  function failureText(error, fallback) {
    var text = errorText(error);
    if (pdfFontsFailure(text)) return t('pdfFontsErrorMsg');
    var cause = causeOf(text);
    if (cause === 'converter' || cause === 'timeout') {
      var detail = text.replace(/^x2t conversion failed \(exit code -?\d+\): /, '').trim();
      return causeText(cause) + (detail ? '\n\n' + detail : '');
    }
    if (cause) return causeText(cause);
    return fallback ? t(fallback) : causeText('unknown') + (text ? '\n\n' + text : '');
  }

  global._vlCauseOf = causeOf;
  global._vlFailureText = failureText;
  global._vlCauseText = causeText;
  global._vlCauseLists = CAUSE_LISTS;
  global._vlCauseKeys = CAUSE_KEYS;
  global._vlCauseLists = CAUSE_LISTS;
  global._vlCauseKeys = CAUSE_KEYS;

  // ---- Document payloads ---------------------------------------------------------------------

  // One channel message carries a bounded text (bench/channel_limit.mjs measures it); a larger
  // document goes to Editor.bin in parts of this many base64 characters, a multiple of 4.
  var CHANNEL_PART = 64 * 1024 * 1024;

  // The document key travels whenever the caller knows it; an empty key is a key too (the editor
  // holds a document that did not come from the backend).
  function withDocKey(args, docKey) {
    if (typeof docKey === 'string') args.docKey = docKey;
    return args;
  }

  function sendEditorBin(base64, docKey) {
    lastWritten = null;
    var total = base64.length;
    if (total <= CHANNEL_PART) return invoke('write_editor_bin', withDocKey({ data: base64 }, docKey));
    var size = CHANNEL_PART;
    function part(offset) {
      if (offset >= total) {
        vlLog('[SAVE] document of ' + total + ' characters sent in ' + Math.ceil(total / size) + ' parts');
        return Promise.resolve('ok');
      }
      var args = withDocKey({ data: base64.slice(offset, offset + size), offset: offset, total: total }, docKey);
      return invoke('write_editor_bin', args).then(function () { return part(offset + size); });
    }
    return part(0);
  }

  // The editor and model version Editor.bin holds as the page last wrote it: a save or print of
  // the same unchanged document leaves it as it is instead of encoding and sending it again.
  var lastWritten = null;

  function writtenAlready(api, docKey) {
    // A cell still being typed into is committed first: it changes the document.
    if (typeof api.asc_closeCellEditor === 'function') api.asc_closeCellEditor();
    return !!lastWritten && lastWritten.api === api && typeof api.version === 'number' &&
      lastWritten.version === api.version && lastWritten.docKey === docKey;
  }

  // Sends the editor's document (`data`, when the caller has it already) to Editor.bin unless it
  // is there already; rejects when the editor gives no document.
  function writeDocument(api, docKey, data) {
    if (!data && writtenAlready(api, docKey)) {
      vlLog('[SAVE] the document is unchanged since it was last sent: Editor.bin stays');
      return Promise.resolve('ok');
    }
    data = data || api.asc_nativeGetFile();
    if (!data) return Promise.reject(new Error('asc_nativeGetFile returned no data'));
    var version = api.version;
    return sendEditorBin(toBase64(data), docKey).then(function (answer) {
      lastWritten = { api: api, version: version, docKey: docKey };
      return answer;
    });
  }

  global._vlSendEditorBin = sendEditorBin;
  global._vlChannelPart = function (size) {
    if (size) CHANNEL_PART = size;
    return CHANNEL_PART;
  };

  // Saves run one after another: a second request waits for the first, so two saves never
  // interleave their Editor.bin and conversion, and the later one writes the later document.
  var saveChain = Promise.resolve();
  function queueSave(saveAs, fileType) {
    var result = saveChain.then(function () { return runSave(saveAs, fileType); });
    saveChain = result.then(noop, noop);
    return result;
  }

  // A save refused because the editor holds another document says so; every other failure names
  // its cause.
  function saveFailureText(error, fallbackKey) {
    if (isDocumentMismatch(error)) return t('saveRefusedMsg');
    return failureText(error, fallbackKey);
  }

  // One save or Save As of the editor's current document. Answers 'saved' (the file holds the
  // document now), 'stayed' (cancelled, or a copy was exported) or 'failed'.
  function runSave(saveAs, fileType) {
    var kind = host._currentDocType || 'word';
    vlLog('[SAVE] docType=' + kind + ' saveAs=' + saveAs + ' fileType=' + fileType);
    var editor = getEditor();
    if (!editor.api) {
      vlLog('[VL] LocalFileSave aborted: editor API not found');
      return Promise.resolve('failed');
    }
    var docKey = frameDocumentKey(editor.frame);
    var unchanged = writtenAlready(editor.api, docKey);
    var data = unchanged ? null : editor.api.asc_nativeGetFile();
    if (!unchanged && !data) {
      vlLog('[VL] LocalFileSave aborted: asc_nativeGetFile returned no data');
      return Promise.resolve('failed');
    }
    var wasModified = false;
    var requested = EXT_BY_CODE[fileType] || null;
    return writeDocument(editor.api, docKey, data)
      .then(function () { return invoke('get_current_path'); }, function (error) {
        vlLog('[VL] Save failed: ' + errorText(error));
        return dialogs.message(saveFailureText(error), t('saveError'), 'error').catch(noop).then(function () { throw error; });
      })
      .then(function (current) {
        wasModified = host._isModified;
        // An old binary format is offered in its modern form: a plain Save asks where to put it.
        if (!current || MODERN_EXTENSIONS[extensionOf(current)]) saveAs = true;
        if (saveAs) return saveDocumentAs(kind, requested, current, editor.frame, docKey);
        return confirmLossySave(kind, extensionOf(current), editor.api).then(function (agreed) {
          if (!agreed) return 'stayed';
          return settleTextEncoding(current).then(function () {
            return saveInPlace(kind, requested, current, false, editor.frame, docKey);
          });
        });
      })
      .then(function (outcome) {
        if (outcome === 'stayed') restoreModified(wasModified);
        return outcome;
      })
      .catch(function (error) {
        vlLog('[VL] Error saving file:', errorText(error));
        return 'failed';
      });
  }

  function saveInPlace(kind, requested, current, overwrite, frame, docKey) {
    var args = { data: '', docKey: docKey };
    if (overwrite) args.overwrite = true;
    return invoke('save_file', args).then(function () {
      inRecoveryOrder('recovery_mark_saved', {}).catch(noop);
      return 'saved';
    }, function (error) {
      vlLog('[VL] Save failed: ' + errorText(error));
      var cause = causeOf(error);
      if (cause === 'readOnly') return offerSaveAs(kind, requested, current, frame, docKey);
      if (cause !== 'changedOnDisk') return saveFailed(error);
      // Another window or program wrote the file: replace it, keep both, or leave it.
      return ask(causeText('changedOnDisk')).then(function (replace) {
        if (replace) return saveInPlace(kind, requested, current, true, frame, docKey);
        return ask(causeText('saveCopyInstead')).then(function (copy) {
          return copy ? saveDocumentAs(kind, requested, current, frame, docKey) : 'stayed';
        });
      });
    });
  }

  function ask(text) {
    return dialogs.confirm(text, t('saveError'), 'warning').catch(function () { return false; });
  }

  function offerSaveAs(kind, requested, current, frame, docKey) {
    return ask(causeText('readOnly')).then(function (again) {
      return again ? saveDocumentAs(kind, requested, current, frame, docKey) : 'stayed';
    });
  }

  function saveFailed(error) {
    return dialogs.message(saveFailureText(error), t('saveError'), 'error').catch(noop).then(function () { return 'failed'; });
  }

  function localFileSave(param, password, docinfo, fileType, jsonOptions) {
    var saveAs = String(param || '').indexOf('saveas=true') >= 0;
    if (host._isPrinting) {
      // The editor entered its saving state; the print's end code must not close it as saved.
      vlLog('[SAVE] refused: a print is running');
      endSave(1);
      return;
    }
    queueSave(saveAs, fileType).then(function (outcome) {
      endSave(outcome === 'saved' ? 0 : 1);
    });
  }

  function saveDocumentAs(kind, requested, current, frame, docKey) {
    var suggestion = current ? Promise.resolve(current) : invoke('get_save_suggestion');
    return suggestion.then(function (suggested) {
      var filters = saveFilters(kind, requested, suggested, IS_LINUX);
      // A document without a file of its own offers its name alone; the dialog then starts in the
      // user's documents folder.
      var start = suggested ? pathWithExtension(suggested, requested || MODERN_EXTENSIONS[extensionOf(suggested)] || null)
        : pathWithExtension(documentName || t(NEW_NAME_KEYS[kind] || 'newDocument'), requested || filters[0].extensions[0]);
      return dialogs.save({ filters: filters, defaultPath: start || null }).then(function (chosen) {
        if (!chosen) return 'stayed';
        var target = completeSavePath(String(chosen), requested, filters);
        return confirmLossySave(kind, target.extension, getEditor().api, current ? extensionOf(current) : '').then(function (agreed) {
          if (!agreed) return 'stayed';
          return settleTextEncoding(target.path).then(function () {
            return invoke('save_file_as', { path: target.path, docKey: docKey });
          }).then(function () {
            if (target.extension === 'pdf') return 'stayed';
            // The new file holds what the editor holds: from now on the editor holds its document.
            if (frame && !docKey) {
              try { frame._vlDocKey = schemeGet('doc-key').text || ''; } catch (error) { /* stays unbound */ }
            }
            inRecoveryOrder('recovery_mark_saved', {}).catch(noop);
            var name = baseName(target.path);
            setDocumentName(name);
            invoke('set_window_title', { name: name }).catch(noop);
            setTitleFields(name);
            return 'saved';
          }, function (error) {
            vlLog('[VL] SaveAs failed: ' + errorText(error));
            if (causeOf(error) === 'readOnly') return offerSaveAs(kind, requested, current, frame, docKey);
            return saveFailed(error);
          });
        });
      });
    });
  }

  // Without a printer the desktop's dialog could only print to a file: offer Export to PDF.
  function offerPdfExport() {
    return dialogs.choose(t('noPrinterMsg'), t('noPrinter'), 'info', [t('exportPdf'), t('cancel')]).then(function (answer) {
      if (answer !== 0) return;
      var editor = getEditor();
      if (editor.api && typeof editor.api.asc_DownloadAs === 'function' && editor.frame.Asc && editor.frame.Asc.asc_CDownloadOptions) {
        editor.api.asc_DownloadAs(new editor.frame.Asc.asc_CDownloadOptions(513));
      } else {
        queueSave(true, 513).then(function (outcome) { endSave(outcome === 'saved' ? 0 : 1); });
      }
    }, noop);
  }

  // Print: the editor's document becomes a PDF, which goes to the printer the options name, to
  // the printer the user picks in the desktop's print dialog, or (for the print preview) to the
  // PDF viewer.
  function print(optionsJson) {
    var printer = host._pendingPrinter;
    var preview = !!host._vlPreviewNext;
    host._vlPreviewNext = false;
    try {
      var options = JSON.parse(optionsJson);
      if (options && options.nativeOptions && options.nativeOptions.printer) printer = options.nativeOptions.printer;
      if (options && options.nativeOptions && options.nativeOptions.preview) preview = true;
    } catch (error) { /* invalid options are ignored */ }
    var editor = getEditor();
    if (!editor.api) return;
    if (host._isPrinting) {
      vlLog('[VL] Print: a print is running already');
      return;
    }
    host._isPrinting = true;
    var wasModified = host._isModified;
    var noPrinter = false;
    // A save already on its way finishes first; a save asked for now waits for the print, which
    // writes Editor.bin too (one asked through the editor is refused while printing, as the
    // editor's saving state belongs to the print).
    var printed = saveChain.then(function () {
      // Writing commits a cell still being typed into, which may mark the document modified.
      var written = writeDocument(editor.api, frameDocumentKey(editor.frame));
      wasModified = host._isModified;
      return written.catch(function (error) {
        throw new Error('Print aborted: ' + errorText(error));
      });
    }).then(function () {
      return invoke('print_document');
    }).then(function () {
      if (printer) return invoke('print_to_printer', { printer: printer });
      if (preview) return invoke('open_pdf_viewer');
      return invoke('print_with_dialog', { name: documentName || '' }).then(function (answer) {
        vlLog('[VL] Print: ' + answer);
        if (answer === 'no-printer') noPrinter = true;
      });
    }).then(function () {
      endSave(0);
      restoreModified(wasModified);
    }, function (error) {
      vlLog('[VL] Print: ERROR: ' + errorText(error));
      return dialogs.message(failureText(error, 'printErrorMsg'), t('printError'), 'error').catch(function (dialogError) {
        vlLog('[VL] Print: error dialog failed: ' + errorText(dialogError));
      }).then(function () { endSave(1); });
    });
    saveChain = printed.then(noop, noop);
    // Offering the PDF export comes after the print has left the queue: the export queues a save.
    printed.then(function () {
      host._isPrinting = false;
      if (noPrinter) return offerPdfExport();
      return undefined;
    });
  }

  // ---- Note lines ----------------------------------------------------------------------------

  var NOTE_ANSWER_TEXT = {
    no_notes: 'noteSeparatorNoNotes',
    not_docx: 'noteSeparatorNotDocx',
    no_file: 'noteSeparatorNoFile',
    already_removed: 'noteSeparatorAlready',
    already_present: 'noteSeparatorAlreadyPresent',
  };

  function noteCommand(action) {
    return invoke('remove_note_separator', { action: action }).then(function (answer) {
      vlLog('[VL] note separator ' + action + ': ' + answer);
      return answer;
    }, function (error) {
      vlLog('[VL] note separator ' + action + ' failed: ' + errorText(error));
      return causeOf(error) === 'changedOnDisk' ? 'changed_on_disk' : null;
    });
  }

  function noteInfo(answer) {
    var text = answer === 'changed_on_disk' ? causeText('noteChangedOnDisk') : t(NOTE_ANSWER_TEXT[answer] || 'noteSeparatorFailed');
    return dialogs.message(text, t('noteSeparator'), 'info').catch(noop);
  }

  function removeNoteSeparator() {
    if (host._isModified) return dialogs.message(t('noteSeparatorSaveFirst'), t('noteSeparator'), 'info').catch(noop);
    return noteCommand('inspect').then(function (state) {
      if (state !== 'present' && state !== 'removed') return noteInfo(state);
      var question = state === 'present' ? 'noteSeparatorConfirm' : 'noteSeparatorConfirmRestore';
      return dialogs.confirm(t(question), t('noteSeparator'), 'warning').catch(function () { return false; }).then(function (agreed) {
        if (!agreed) return undefined;
        return noteCommand(state === 'present' ? 'remove' : 'restore').then(function (answer) {
          if (answer !== 'removed' && answer !== 'restored') return noteInfo(answer);
          return invoke('get_current_path').catch(function () { return null; }).then(function (path) {
            var store = storage();
            if (path && store) store.setItem('vl-pending-open-path', path);
            forceReload();
          });
        });
      });
    });
  }

  global._vlRemoveNoteSeparator = removeNoteSeparator;

  // ---- Inserted files ------------------------------------------------------------------------

  var PICK_FILTERS = {
    images: ['images', ['png', 'jpg', 'jpeg', 'gif', 'bmp', 'svg', 'ico', 'tif', 'tiff', 'webp']],
    word: ['documents', ['docx', 'doc', 'odt', 'rtf', 'txt']],
    cell: ['spreadsheets', ['xlsx', 'xls', 'ods', 'csv']],
    video: ['video', ['mp4', 'avi', 'mov', 'wmv', 'mkv', 'webm']],
    audio: ['audio', ['mp3', 'wav', 'ogg', 'flac', 'aac', 'wma']],
    'csv/txt': ['textFiles', ['csv', 'txt']],
    '(*.xml)': ['xml', ['xml']],
  };

  // The names of those filters in the file dialog.
  var FILTER_NAMES = addLanguageParts({
    en: { images: 'Images', documents: 'Documents', spreadsheets: 'Spreadsheets', video: 'Video', audio: 'Audio', textFiles: 'CSV / Text', xml: 'XML', allFiles: 'All files' },
    es: { images: 'Imágenes', documents: 'Documentos', spreadsheets: 'Hojas de cálculo', video: 'Vídeo', audio: 'Audio', textFiles: 'CSV / Texto', xml: 'XML', allFiles: 'Todos los archivos' },
    fr: { images: 'Images', documents: 'Documents', spreadsheets: 'Classeurs', video: 'Vidéo', audio: 'Audio', textFiles: 'CSV / Texte', xml: 'XML', allFiles: 'Tous les fichiers' },
    de: { images: 'Bilder', documents: 'Dokumente', spreadsheets: 'Tabellen', video: 'Video', audio: 'Audio', textFiles: 'CSV / Text', xml: 'XML', allFiles: 'Alle Dateien' },
    it: { images: 'Immagini', documents: 'Documenti', spreadsheets: 'Fogli di calcolo', video: 'Video', audio: 'Audio', textFiles: 'CSV / Testo', xml: 'XML', allFiles: 'Tutti i file' },
    pt: { images: 'Imagens', documents: 'Documentos', spreadsheets: 'Planilhas', video: 'Vídeo', audio: 'Áudio', textFiles: 'CSV / Texto', xml: 'XML', allFiles: 'Todos os arquivos' },
    ru: { images: 'Изображения', documents: 'Документы', spreadsheets: 'Таблицы', video: 'Видео', audio: 'Аудио', textFiles: 'CSV / текст', xml: 'XML', allFiles: 'Все файлы' },
    uk: { images: 'Зображення', documents: 'Документи', spreadsheets: 'Таблиці', video: 'Відео', audio: 'Аудіо', textFiles: 'CSV / текст', xml: 'XML', allFiles: 'Усі файли' },
    zh: { images: '图片', documents: '文档', spreadsheets: '电子表格', video: '视频', audio: '音频', textFiles: 'CSV / 文本', xml: 'XML', allFiles: '所有文件' },
    ja: { images: '画像', documents: 'ドキュメント', spreadsheets: 'スプレッドシート', video: 'ビデオ', audio: 'オーディオ', textFiles: 'CSV / テキスト', xml: 'XML', allFiles: 'すべてのファイル' },
  }, 'filters');

  function filterName(key) {
    var table = FILTER_NAMES[global._vlCurrentLang] || FILTER_NAMES.en;
    return table[key] || FILTER_NAMES.en[key];
  }

  global._vlFilterNames = FILTER_NAMES;

  function openFilenameDialog(filterType, allowMultiple, callback) {
    var multiple = !!allowMultiple;
    var done = typeof callback === 'function' ? callback : noop;
    var picked;
    if (filterType === 'images') {
      picked = invoke('pick_image_files', { multiple: multiple }).then(function (paths) {
        if (!Array.isArray(paths) || !paths.length) return;
        done(multiple ? paths : paths[0]);
      });
    } else {
      var entry = PICK_FILTERS[filterType] || ['allFiles', ['*']];
      var filters = [{ name: filterName(entry[0]), extensions: entry[1] }, { name: filterName('allFiles'), extensions: ['*'] }];
      picked = dialogs.open({ multiple: multiple, filters: filters }).then(function (chosen) {
        if (chosen === null || chosen === undefined || (Array.isArray(chosen) && !chosen.length)) return;
        done(chosen);
      });
    }
    picked.catch(function (error) {
      vlLog('[VL] OpenFilenameDialog error: ' + errorText(error));
    });
  }

  function downloadFiles(urls, otherParams, callback) {
    var done = typeof callback === 'function' ? callback : noop;
    var list = Array.isArray(urls) ? urls : [];
    var map = {};
    if (!list.length) {
      done(map);
      return;
    }
    var i = 0;
    function next() {
      if (i >= list.length) {
        done(map);
        return;
      }
      var address = list[i++];
      try {
        var answer = schemeGet('download-to-media/' + encodeURIComponent(address));
        if (answer.status === 200 && answer.text) map[address] = answer.text;
        else vlLog('[VL] DownloadFiles failed for ' + address + ': status ' + answer.status);
      } catch (error) {
        vlLog('[VL] DownloadFiles error for ' + address + ': ' + errorText(error));
      }
      next();
    }
    next();
  }

  function convertFile(filePath, targetFormat, callback) {
    var done = typeof callback === 'function' ? callback : noop;
    invoke('convert_for_insert', { path: String(filePath) }).then(function (converted) {
      var bytes = fromBase64(converted.data);
      var images = converted.images || {};
      var file = {
        get: function () { return bytes; },
        getImages: function () { return images; },
        close: function () { bytes = null; images = null; },
      };
      done(file);
    }, function (error) {
      vlLog('[VL] convertFile error: ' + errorText(error));
      done(null);
    });
  }

  function compareOrMerge(member, frameFunction) {
    return function (file, options) {
      invoke('convert_for_insert', { path: String(file) }).then(function (converted) {
        var frame = getEditor().frame;
        if (frame && typeof frame[frameFunction] === 'function') {
          frame[frameFunction]('', converted.data, converted.data.length, converted.images || {}, options);
        }
      }).catch(function (error) {
        vlLog('[VL] ' + member + ' error: ' + errorText(error));
      });
    };
  }

  // ---- Clipboard and paste bridge ----------------------------------------------------------

  // Every menu paste waits on the HTML read; a clipboard the backend cannot see only times out.
  var VL_CLIPBOARD_HTML_WAIT_MS = 850;
  var CLIPBOARD_TEXT_WAIT_MS = 1200;
  // A Linux Ctrl+V's paste event normally lands 25 to 60 ms after the key-down.
  var VERDICT_WAIT_MS = 400;
  var COPY_MODE_LOG_DELAY_MS = 3000;
  // No TIFF: the web view cannot decode it.
  var IMAGE_EXTENSIONS = ['.png', '.jpg', '.jpeg', '.gif', '.bmp', '.svg', '.webp', '.ico'];
  var EDITOR_COPY_TAGS = ['docData;', 'xslData;', 'pptData;', 'pdfData;'];
  var INTERNAL_FLAVOUR = 'asc_internalData2;';
  var US_KEYS = {
    Semicolon: [186, ';'], Equal: [187, '='], Comma: [188, ','], Minus: [189, '-'], Period: [190, '.'], Slash: [191, '/'],
    Backquote: [192, '`'], BracketLeft: [219, '['], Backslash: [220, '\\'], BracketRight: [221, ']'], Quote: [222, "'"],
  };

  function endsWithImageExtension(text) {
    var lower = String(text).toLowerCase();
    return IMAGE_EXTENSIONS.some(function (extension) { return lower.slice(-extension.length) === extension; });
  }

  function isLocalFilePath(text) {
    return /^(?:\/|[A-Za-z]:[\\/])/.test(String(text));
  }

  // The path or address of a picture named by a paste event's URI list, or null.
  function imageUriOf(clipboardData) {
    var first = clipboardFlavour(clipboardData, 'text/uri-list').trim().split(/\r?\n/)[0].trim();
    if (!first || !endsWithImageExtension(first)) return null;
    if (first.indexOf('file://') !== 0) return first;
    try {
      return decodeURIComponent(first.slice(7));
    } catch (error) {
      return null;
    }
  }

  // A file manager's copy of one picture file arrives as its path in the plain text.
  function looksLikeImageFilePath(text) {
    if (typeof text !== 'string' || /[\r\n]/.test(text)) return false;
    var value = text.trim();
    if (!value) return false;
    if (value.indexOf('file://') === 0) {
      try {
        value = decodeURIComponent(value.slice(7));
      } catch (error) {
        return false;
      }
    }
    return isLocalFilePath(value) && endsWithImageExtension(value);
  }

  // The shape of a browser's Copy Image: picture tags and nothing else to read.
  function htmlIsOnlyPicture(html) {
    var text = String(html);
    if (!/<img[\s>]/i.test(text)) return false;
    var rest = text.replace(/<!--[\s\S]*?-->/g, '').replace(/<\/?(?:html|head|body|meta|img)(?=[\s/>])[^>]*>/gi, '');
    return rest.trim() === '';
  }

  function hasEditorCopyTag(classText) {
    var value = String(classText || '');
    return EDITOR_COPY_TAGS.some(function (tag) { return value.indexOf(tag) >= 0; });
  }

  // Without a document tree: some class attribute, quoted or bare, names an editor copy tag.
  function htmlIsEditorCopy(html) {
    var pattern = /(?:^|[\s"'/])class\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'>]+))/gi;
    var match;
    while ((match = pattern.exec(String(html)))) {
      if (hasEditorCopyTag(match[1] || match[2] || match[3])) return true;
    }
    return false;
  }

  // The editor suite's own test: down the first element child of each level below the body.
  function isEditorCopy(custom, html) {
    if (typeof custom === 'string' && custom.indexOf(INTERNAL_FLAVOUR) === 0) return true;
    if (!html) return false;
    try {
      var node = new global.DOMParser().parseFromString(String(html), 'text/html').body;
      while (node && (node = node.firstElementChild)) {
        if (hasEditorCopyTag(node.getAttribute('class'))) return true;
      }
      return false;
    } catch (error) {
      return false;
    }
  }

  function clipboardFlavour(data, type) {
    try {
      return (data && data.getData(type)) || '';
    } catch (error) {
      return '';
    }
  }

  function textFormat(editor) {
    return editor.frame.AscCommon.c_oAscClipboardDataFormat.Text;
  }

  // The media address of the open document: the same editor with another address is another document.
  function documentAddress(editor) {
    try {
      return editor.frame.AscCommon.g_oDocumentUrls.documentUrl;
    } catch (error) {
      return undefined;
    }
  }

  function sameDocument(editor, address, now) {
    return !!now.api && now.api === editor.api && documentAddress(now) === address;
  }

  // The command's answer, or null once the limit passes; a hung read never holds a paste back.
  function boundedRead(cmd, limit) {
    return new Promise(function (resolve) {
      var timer = global.setTimeout(function () { resolve(null); }, limit);
      invoke(cmd).then(function (value) {
        global.clearTimeout(timer);
        resolve(value);
      }, function (error) {
        global.clearTimeout(timer);
        vlLog('[VL] Clipboard ' + cmd + ' failed: ' + errorText(error));
        resolve(null);
      });
    });
  }

  // The plain text raced against its limit: { timedOut, text }; a failed read rejects.
  function raceClipboardText() {
    return new Promise(function (resolve, reject) {
      var settled = false;
      var timer = global.setTimeout(function () {
        settled = true;
        resolve({ timedOut: true, text: null });
      }, CLIPBOARD_TEXT_WAIT_MS);
      invoke('read_clipboard_text').then(function (text) {
        if (settled) return;
        global.clearTimeout(timer);
        resolve({ timedOut: false, text: text });
      }, function (error) {
        if (settled) return;
        global.clearTimeout(timer);
        reject(error);
      });
    });
  }

  // A table another program copied (a web page, a spreadsheet) keeps its cells and looks in the
  // cell editor, which reads the HTML itself.
  function tableForCells(html) {
    var frame = getEditor().frame;
    var base = frame && frame.AscCommon && frame.AscCommon.g_clipboardBase;
    return !!(base && base.Api && typeof base.Api.pasteHtml === 'function' && /<table[\s>]/i.test(html));
  }

  // When the clipboard's HTML is an editor copy, its text and picture belong to that same copy:
  // the editor pastes the HTML itself (as it does a table in the cell editor). Answers a result
  // text, or null for the caller to go on.
  function pasteEditorCopyFirst() {
    return boundedRead('read_clipboard_html', VL_CLIPBOARD_HTML_WAIT_MS).then(function (html) {
      var own = !!html && htmlIsEditorCopy(html);
      if (!html || !(own || tableForCells(html))) return null;
      return boundedRead('read_clipboard_text', CLIPBOARD_TEXT_WAIT_MS).then(function (text) {
        var frame = getEditor().frame;
        var base = frame && frame.AscCommon && frame.AscCommon.g_clipboardBase;
        var api = base && base.Api;
        if (!api || typeof base.CommonIframe_PasteStart !== 'function' || typeof api.incrementCounterLongAction !== 'function') {
          vlLog('[VL] internal html paste unavailable, falling back');
          return null;
        }
        if (typeof api.isLongAction === 'function' && api.isLongAction()) return 'internal-html-busy';
        var end = html.indexOf('</html>');
        var whole = end >= 0 ? html.slice(0, end + 7) : html;
        try {
          base.PasteFlag = true;
          api.incrementCounterLongAction();
          base.pastedFrom = null;
          base.CommonIframe_PasteStart(whole, text || '');
        } catch (error) {
          // Without Paste_End the editor would stay locked in its long action.
          if (base.PasteFlag && typeof base.Paste_End === 'function') {
            try {
              base.Paste_End();
            } catch (ignored) { /* the error below is the one to report */ }
          }
          vlLog('[VL] internal html paste error: ' + errorText(error));
          return 'internal-html-error';
        }
        return own ? 'internal-html' : 'html-table';
      });
    });
  }

  // What the editor does itself when the system clipboard cannot be reached.
  function replayLastCopy(editor) {
    var common = editor.frame && editor.frame.AscCommon;
    var copies = common && common.g_clipboardBase && common.g_clipboardBase.LastCopyBinary;
    if (!copies || !copies.length) return false;
    var formats = common.c_oAscClipboardDataFormat;
    var internal = null;
    var text = null;
    copies.forEach(function (entry) {
      if (!entry) return;
      if (!internal && entry.format === formats.Internal) internal = entry;
      if (!text && entry.format === formats.Text) text = entry;
    });
    var chosen = internal || copies[0];
    editor.api.asc_PasteData(internal ? formats.Internal : chosen.format, chosen.data, undefined, text ? text.data : undefined);
    return true;
  }

  // A local file named only by a URI list becomes a picture only when the backend finds it on
  // the clipboard; otherwise the paste is the text the editor would have pasted.
  function pasteImageUri(editor, path, text) {
    if (!isLocalFilePath(path)) {
      editor.api.AddImageUrl([path]);
      return Promise.resolve();
    }
    var address = documentAddress(editor);
    return invoke('grant_pasted_image', { path: path }).catch(function () { return false; }).then(function (granted) {
      var now = getEditor();
      if (!sameDocument(editor, address, now)) {
        vlLog('[VL] paste: dropped, the document changed while waiting');
        return;
      }
      if (granted === true) now.api.AddImageUrl([path]);
      else if (text) now.api.asc_PasteData(textFormat(now), text);
    });
  }

  function copyOrCut(action) {
    var editor = getEditor();
    var frame = editor.frame;
    if (!frame) {
      vlLog('[VL] WARN: ' + action + ' - editor context not available');
      return;
    }
    var base = frame.AscCommon && frame.AscCommon.g_clipboardBase;
    if (base) {
      var area = base.inputContext && base.inputContext.HtmlArea;
      if (area && typeof area.focus === 'function') area.focus();
      if (typeof base.CommonDiv_Execute_CopyCut === 'function') base.CommonDiv_Execute_CopyCut();
    }
    var command = action === 'Cut' ? 'cut' : 'copy';
    var done = false;
    try {
      done = frame.document.execCommand(command);
    } catch (error) {
      vlLog('[VL] ' + action + ': execCommand=error ' + errorText(error));
    }
    if (command === 'cut' && !done) cutByCopying(frame, editor.api);
  }

  // WebKit can refuse "cut" on the editor's collapsed selection: copy, then let the editor delete.
  function cutByCopying(frame, api) {
    try {
      frame.document.execCommand('copy');
    } catch (ignored) { /* the editor's cut below still runs */ }
    if (api && typeof api.asc_SelectionCut === 'function') api.asc_SelectionCut();
  }

  function imageProbe(found) {
    return invoke('read_clipboard_image').then(function (name) {
      found.image = name || null;
    }, function (error) {
      vlLog('[VL] Clipboard image read failed: ' + errorText(error));
    }).catch(function (error) {
      vlLog('[VL] Paste: image probe -> error ' + errorText(error));
    });
  }

  function textProbe(found) {
    return raceClipboardText().then(function (read) {
      found.timedOut = read.timedOut;
      found.text = read.text || '';
    }, function (error) {
      vlLog('[VL] Paste: text probe -> error ' + errorText(error));
    });
  }

  function pasteBranch(name, work) {
    try {
      work();
    } catch (error) {
      vlLog('[VL] Paste: branch=' + name + ' -> error ' + errorText(error));
    }
  }

  function menuPaste() {
    vlLog('[CLIPBOARD] paste platform=' + (IS_WINDOWS ? 'win' : IS_MAC ? 'mac' : 'linux') + ' order=' + (IS_MAC ? 'image-first' : 'text-first'));
    return pasteEditorCopyFirst().then(function (result) {
      if (result) {
        vlLog('[CLIPBOARD] paste result=' + result);
        return undefined;
      }
      var found = { image: null, text: '', timedOut: false };
      var probes = IS_MAC
        ? imageProbe(found).then(function () { return found.image ? undefined : textProbe(found); })
        : textProbe(found).then(function () {
          if (!found.timedOut && (!found.text || looksLikeImageFilePath(found.text))) return imageProbe(found);
          return undefined;
        });
      return probes.then(function () {
        var editor = getEditor();
        if (found.timedOut) {
          // The program's own web view owns the clipboard: its last copy is the content.
          pasteBranch('internal', function () {
            vlLog('[CLIPBOARD] paste result=' + (replayLastCopy(editor) ? 'internal' : 'timeout-no-internal'));
          });
        } else if (found.image && (!found.text || IS_MAC || looksLikeImageFilePath(found.text))) {
          pasteBranch('image', function () {
            editor.api.AddImageUrl([found.image]);
            vlLog('[CLIPBOARD] paste result=image');
          });
        } else if (found.text) {
          pasteBranch('text', function () {
            editor.api.asc_PasteData(textFormat(editor), found.text);
            vlLog('[CLIPBOARD] paste result=text');
          });
        } else {
          vlLog('[CLIPBOARD] paste result=empty');
        }
      });
    });
  }

  // ---- Linux paste guard: a Ctrl+V keystroke and the paste event it causes ----

  var pendingKeystrokes = [];

  function beginKeystroke() {
    var keystroke = { verdict: null, settled: false };
    keystroke.promise = new Promise(function (resolve) {
      keystroke.settle = function (verdict) {
        if (keystroke.settled) return;
        keystroke.settled = true;
        keystroke.verdict = verdict;
        resolve(verdict);
      };
    });
    pendingKeystrokes.push(keystroke);
    global.setTimeout(function () {
      var index = pendingKeystrokes.indexOf(keystroke);
      if (index >= 0) pendingKeystrokes.splice(index, 1);
      keystroke.settle(null);
    }, VERDICT_WAIT_MS);
    return keystroke;
  }

  // Judges a paste event for the oldest waiting keystroke; true when the editor's own paste must
  // not run because the keystroke's native read inserts the picture.
  function judgePasteEvent(event) {
    var keystroke = pendingKeystrokes.shift();
    if (!keystroke) return false;
    var data = event.clipboardData;
    var text = clipboardFlavour(data, 'text/plain');
    var html = clipboardFlavour(data, 'text/html');
    var verdict = isEditorCopy(clipboardFlavour(data, 'text/x-custom'), html) ? 'internal' : 'external';
    keystroke.settle(verdict);
    return verdict === 'external' && !text && (!html || htmlIsOnlyPicture(html));
  }

  function keyOfCode(code) {
    if (Object.prototype.hasOwnProperty.call(US_KEYS, code)) return US_KEYS[code];
    var letter = /^Key([A-Z])$/.exec(code);
    if (letter) return [letter[1].charCodeAt(0), letter[1].toLowerCase()];
    var digit = /^Digit([0-9])$/.exec(code);
    if (digit) return [48 + Number(digit[1]), digit[1]];
    return null;
  }

  // With a non-Latin layout the web view reports the layout's character, so shortcuts stop
  // matching: such events get the US key of their physical key.
  function normalizeKeyLayout(event) {
    if (!(event.ctrlKey || event.metaKey || event.altKey)) return;
    if ((event.ctrlKey || event.metaKey) && event.altKey) return;
    if (typeof event.getModifierState === 'function' && event.getModifierState('AltGraph')) return;
    var mapped = keyOfCode(event.code);
    if (!mapped) return;
    var key = event.key;
    if (typeof key !== 'string' || key.length !== 1 || key.charCodeAt(0) < 128) return;
    var character = event.shiftKey && /[a-z]/.test(mapped[1]) ? mapped[1].toUpperCase() : mapped[1];
    try {
      Object.defineProperty(event, 'key', { value: character, configurable: true });
      Object.defineProperty(event, 'keyCode', { value: mapped[0], configurable: true });
      Object.defineProperty(event, 'which', { value: mapped[0], configurable: true });
      event.__vlLayoutNormalized = true;
    } catch (error) {
      vlLog('[VL] KeyShim: defineProperty failed: ' + errorText(error));
    }
  }

  // Ctrl+V with a non-Latin layout: the web view runs no native paste, so the page pastes.
  function pasteNormalizedKey() {
    beginKeystroke();
    return pasteEditorCopyFirst().then(function (result) {
      if (result) {
        vlLog('[VL] KeyShim v: result=' + result);
        return undefined;
      }
      return raceClipboardText().then(function (read) {
        var editor = getEditor();
        if (!editor.api) return undefined;
        if (read.timedOut) {
          vlLog('[VL] KeyShim v: result=' + (replayLastCopy(editor) ? 'internal' : 'timeout-no-internal'));
          return undefined;
        }
        if (read.text) {
          editor.api.asc_PasteData(textFormat(editor), read.text);
          vlLog('[VL] KeyShim v: result=text');
          return undefined;
        }
        return invoke('read_clipboard_image').then(function (name) {
          if (name) {
            editor.api.AddImageUrl([name]);
            vlLog('[VL] KeyShim v: result=image');
          } else {
            vlLog('[VL] KeyShim v: result=empty');
          }
        });
      });
    }).catch(function (error) {
      vlLog('[VL] KeyShim v: error ' + errorText(error));
    });
  }

  // The ordinary Linux Ctrl+V: pictures never reach the page, so the backend reads them while
  // the paste event tells whether the editor is pasting its own copy.
  function pasteNativeImage() {
    var keystroke = beginKeystroke();
    var editor = getEditor();
    var address = documentAddress(editor);
    return invoke('read_clipboard_image').catch(function () { return null; }).then(function (name) {
      if (!name) {
        if (keystroke.verdict !== 'internal') vlLog('[VL] Ctrl+V: no image reached the app (native read empty, paste event without image)');
        return undefined;
      }
      var readAt = Date.now();
      return keystroke.promise.then(function (verdict) {
        if (verdict === 'internal') {
          vlLog('[VL] Ctrl+V: native image skipped, the editor pasted its own copy');
          return;
        }
        var now = getEditor();
        if (!sameDocument(editor, address, now)) {
          vlLog('[VL] Ctrl+V: native image dropped, the document changed while waiting');
          return;
        }
        now.api.AddImageUrl([name]);
        vlLog('[VL] Ctrl+V: clipboard image inserted ' + name + ' (paste verdict ' + verdict + ', waited ' + (Date.now() - readAt) + ' ms)');
      });
    });
  }

  function interceptKey(event, frameDoc) {
    if (!(event.ctrlKey || event.metaKey) || event.shiftKey) return;
    var key = String(event.key || '').toLowerCase();
    if (event.__vlLayoutNormalized && (key === 'c' || key === 'x')) {
      var done = false;
      try {
        done = frameDoc.execCommand(key === 'c' ? 'copy' : 'cut');
      } catch (error) {
        vlLog('[VL] KeyShim ' + key + ': execCommand=error ' + errorText(error));
      }
      if (key === 'x' && !done) cutByCopying({ document: frameDoc }, getEditor().api);
    } else if (event.__vlLayoutNormalized && key === 'v') {
      pasteNormalizedKey();
    } else if (key === 'v') {
      pasteNativeImage();
    }
  }

  function onPaste(event) {
    if (IS_LINUX && judgePasteEvent(event)) {
      vlLog('[VL] paste: SDK paste suppressed (image payload, native read in flight)');
      event.preventDefault();
      event.stopPropagation();
      return;
    }
    var data = event.clipboardData;
    if (!data) return;
    var uri = imageUriOf(data);
    if (uri) {
      event.preventDefault();
      event.stopPropagation();
      // The event's data cannot be read once this listener returns.
      var text = clipboardFlavour(data, 'text/plain');
      var editor = getEditor();
      if (editor.api) pasteImageUri(editor, uri, text);
      return;
    }
    var files = IS_MAC && data.files ? Array.prototype.slice.call(data.files) : [];
    if (files.some(function (file) { return String(file.type || '').indexOf('image/') === 0; })) {
      // Finder copies of picture files arrive as files; the editor would insert their icon too.
      event.preventDefault();
      event.stopPropagation();
      invoke('read_clipboard_image').then(function (name) {
        var now = getEditor();
        if (name && now.api) now.api.AddImageUrl([name]);
      }).catch(function (error) {
        vlLog('[VL] Clipboard image read failed: ' + errorText(error));
      });
    }
  }

  // A spreadsheet copy draws the selection into a canvas, which a foreign picture makes
  // unreadable; the copy then goes on without its picture flavour.
  function guardSpreadsheetCopy(frame) {
    var excel = frame.AscCommonExcel && frame.AscCommonExcel.g_clipboardExcel;
    if (!excel || typeof excel.drawSelectedArea !== 'function') {
      if (host._currentDocType === 'cell') vlLog('[VL] WARN: drawSelectedArea taint guard NOT installed');
      return;
    }
    if (excel.__vlTaintGuardInstalled) return;
    excel.__vlTaintGuardInstalled = true;
    var draw = excel.drawSelectedArea;
    excel.drawSelectedArea = function () {
      try {
        return draw.apply(this, arguments);
      } catch (error) {
        if (!error || error.name !== 'SecurityError') throw error;
        vlLog('[VL] Copy: skipped image flavor (tainted canvas)');
        return null;
      }
    };
  }

  function installClipboard(frame) {
    if (!frame) return;
    guardSpreadsheetCopy(frame);
    var frameDoc = frame.document;
    if (!frameDoc || frameDoc.__vlClipboardInstalled) return;
    frameDoc.__vlClipboardInstalled = true;
    if (IS_LINUX) {
      // Registered before the key interceptor: same phase, same document, and the interceptor
      // tests the normalised key.
      if (!frameDoc.__vlKeyLayoutShimInstalled) {
        frameDoc.__vlKeyLayoutShimInstalled = true;
        frameDoc.addEventListener('keydown', normalizeKeyLayout, true);
      }
      if (!global._vlNewCopyLogged) {
        global._vlNewCopyLogged = true;
        global.setTimeout(function () {
          var answer = 'unavailable';
          try {
            var base = frame.AscCommon.g_clipboardBase;
            if (typeof base.isUseNewCopy === 'function') answer = String(base.isUseNewCopy());
          } catch (error) {
            answer = 'unavailable';
          }
          vlLog('[VL] clipboard: sdkjs isUseNewCopy=' + answer);
        }, COPY_MODE_LOG_DELAY_MS);
      }
      frameDoc.addEventListener('keydown', function (event) { interceptKey(event, frameDoc); }, true);
    }
    frameDoc.addEventListener('paste', onPaste, true);
  }

  global._vlIsEditorCopy = isEditorCopy;
  global._vlInstallClipboard = installClipboard;

  // ---- Spell-check bridge ------------------------------------------------------------------

  // The worker marks a language without a dictionary ready with no data and fails every lookup,
  // so words of such languages are answered here as correct and never reach it.
  var SPELL_USER_WORDS_KEY = 'vl-spell-userdict-v1';
  var SPELL_DICTIONARIES_BASE = ASC_PROTO_BASE + 'dictionaries';
  var SPELL_WORKER_SCRIPT = 'sdkjs/common/spell/spell/spell.js';
  var SPANISH_PRIMARY_LANGUAGE = 0x0a;

  var spell = {
    manifest: null, // dictionary folders shipped with the program, once fetched
    userFolders: null, // usable folders of the user's dictionary folder, once answered
    languageMap: null,
    userWords: null,
    tasks: Object.create(null),
    nextTask: 1,
    worker: null,
    waitLogged: false,
  };

  function spellLog(text) {
    vlLog('[SPELL] ' + text);
  }

  // Both lists are asked for at page load, well before the first document is ready.
  var spellManifestReady = Promise.resolve().then(function () {
    return global.fetch('dictionaries/manifest.json');
  }).then(function (response) {
    if (!response.ok) throw new Error('HTTP ' + response.status);
    return response.json();
  }).then(function (names) {
    spell.manifest = Array.isArray(names) ? names.filter(function (name) { return typeof name === 'string'; }) : [];
    spellLog('manifest loaded: ' + spell.manifest.join(', '));
  }, function (error) {
    spell.manifest = [];
    spellLog('manifest unavailable, spellcheck disabled: ' + errorText(error));
  });

  var spellUserFoldersReady = invoke('list_user_dictionaries').then(function (answer) {
    spell.userFolders = answer.valid.slice();
    spellLog(spell.userFolders.length ? 'user dictionaries: ' + spell.userFolders.join(', ') : 'no user dictionaries installed');
    if (answer.skipped && answer.skipped.length) {
      spellLog('user dictionary folders ignored, each needs <folder>.aff and <folder>.dic named after the folder: ' + answer.skipped.join(', '));
    }
  }).catch(function (error) {
    spell.userFolders = [];
    spellLog('the user dictionary folder could not be read, using the bundled dictionaries only: ' + errorText(error));
  });

  var spellListsReady = Promise.all([spellManifestReady, spellUserFoldersReady]);

  function addUnique(list, value) {
    if (list.indexOf(value) < 0) list.push(value);
  }

  // LCID (as text) to dictionary folder; computed once both lists and the editor frame are there.
  function spellLanguageMap(frame) {
    if (spell.languageMap) return spell.languageMap;
    if (!spell.manifest || !spell.userFolders) return null;
    var table;
    try {
      table = frame.AscCommon.spellcheckGetLanguages();
    } catch (error) {
      return null;
    }
    if (!table || typeof table !== 'object') return null;
    var map = {};
    var notes = [];
    var shared = [];
    var matched = [];
    Object.keys(table).forEach(function (lcid) {
      var folder = table[lcid] && table[lcid].name;
      if (!folder) return;
      var builtIn = spell.manifest.indexOf(folder) >= 0;
      var user = spell.userFolders.indexOf(folder) >= 0;
      if (!builtIn && !user) return;
      map[String(lcid)] = folder;
      notes.push(lcid + '=' + folder + (builtIn ? '' : ' (user)'));
      if (builtIn && user) addUnique(shared, folder);
      if (user) addUnique(matched, folder);
    });
    // Every Spanish-speaking country shares one norm, and the engine's table names one Spanish
    // LCID. English variants are not aliased: they spell ordinary words differently.
    if (spell.manifest.indexOf('es_ES') >= 0) {
      try {
        var languages = frame.Common.util.LanguageInfo.getLanguages();
        var added = 0;
        Object.keys(languages).forEach(function (lcid) {
          if ((Number(lcid) & 0x3ff) !== SPANISH_PRIMARY_LANGUAGE || Object.prototype.hasOwnProperty.call(map, String(lcid))) return;
          map[String(lcid)] = 'es_ES';
          added += 1;
        });
        if (added) notes.push(added + ' more Spanish variants=es_ES');
      } catch (error) {
        spellLog('the language table was unreadable, Spanish variants not aliased: ' + errorText(error));
      }
    }
    spell.languageMap = map;
    spellLog('packaged languages: ' + (notes.length ? notes.join(', ') : 'none'));
    if (shared.length) {
      spellLog('these languages ship with the app and were also found in the user folder, whose files are read first: ' + shared.join(', '));
    }
    var unmatched = spell.userFolders.filter(function (folder) { return matched.indexOf(folder) < 0; });
    if (unmatched.length) {
      spellLog('user dictionary folders this build has no language id for, the folder needs the name the dictionaries repo uses: ' + unmatched.join(', '));
    }
    return map;
  }

  function spellUserWords() {
    if (spell.userWords) return spell.userWords;
    var words = Object.create(null);
    try {
      var store = storage();
      var stored = store ? store.getItem(SPELL_USER_WORDS_KEY) : null;
      var list = stored ? JSON.parse(stored) : [];
      if (!Array.isArray(list)) throw new Error('not a list of words');
      list.forEach(function (word) { if (typeof word === 'string' && word) words[word] = true; });
    } catch (error) {
      words = Object.create(null);
      spellLog('user dictionary unreadable, starting empty: ' + errorText(error));
    }
    spell.userWords = words;
    return words;
  }

  function isUserWord(word) {
    var words = spellUserWords();
    return typeof word === 'string' && (words[word] === true || words[word.toLowerCase()] === true);
  }

  function addUserWords(list) {
    var words = spellUserWords();
    var added = false;
    (Array.isArray(list) ? list : []).forEach(function (word) {
      if (typeof word !== 'string' || !word || words[word] === true) return;
      words[word] = true;
      added = true;
    });
    if (!added) return;
    try {
      storage().setItem(SPELL_USER_WORDS_KEY, JSON.stringify(Object.keys(words)));
    } catch (error) {
      spellLog('user dictionary not saved: ' + errorText(error));
    }
  }

  // Which positions the page answers itself and which go to the worker; no side effects.
  function splitSpellRequest(request, languageMap, userWord) {
    var words = Array.isArray(request.usrWords) ? request.usrWords : [];
    var languages = Array.isArray(request.usrLang) ? request.usrLang : [];
    var length = Math.min(words.length, languages.length);
    var carried = request.usrPos !== undefined && request.usrPosEnd !== undefined;
    var split = { request: request, sent: [], correct: [], suggest: [], task: null };
    var task = { type: request.type, usrWords: [], usrLang: [], ParagraphId: request.ParagraphId, RecalcId: request.RecalcId };
    if (carried) {
      task.usrPos = [];
      task.usrPosEnd = [];
    }
    for (var i = 0; i < length; i++) {
      split.correct.push(true);
      split.suggest.push([]);
      var known = Object.prototype.hasOwnProperty.call(languageMap, String(languages[i]));
      if (!known || (request.type === 'spell' && userWord(words[i]))) continue;
      split.sent.push(i);
      task.usrWords.push(words[i]);
      task.usrLang.push(languages[i]);
      if (carried) {
        task.usrPos.push(request.usrPos[i]);
        task.usrPosEnd.push(request.usrPosEnd[i]);
      }
    }
    if (split.sent.length) split.task = task;
    return split;
  }

  // The editor's request with only its result replaced; no side effects.
  function mergeSpellAnswer(split, answer) {
    var merged = {};
    Object.keys(split.request).forEach(function (key) { merged[key] = split.request[key]; });
    if (split.request.type === 'suggest') {
      var lists = split.suggest.slice();
      split.sent.forEach(function (index, k) {
        var found = answer && Array.isArray(answer.usrSuggest) ? answer.usrSuggest[k] : null;
        lists[index] = Array.isArray(found) ? found : [];
      });
      merged.usrSuggest = lists;
      delete merged.usrCorrect;
    } else {
      var flags = split.correct.slice();
      split.sent.forEach(function (index, k) {
        flags[index] = !!(answer && Array.isArray(answer.usrCorrect) && answer.usrCorrect[k]);
      });
      merged.usrCorrect = flags;
    }
    return merged;
  }

  function answerSpellRequest(answer) {
    var frame = getEditor().frame;
    if (!frame || typeof frame.asc_nativeOnSpellCheck !== 'function') {
      spellLog('answer dropped: editor frame not listening');
      return;
    }
    try {
      frame.asc_nativeOnSpellCheck(answer);
    } catch (error) {
      // A late answer for paragraphs that a reopen or replay has rebuilt.
      spellLog('stale spellcheck response dropped: ' + errorText(error));
    }
  }

  // The worker lives in the top window: it outlives editor frames, and each dictionary is
  // downloaded and parsed once per page life.
  function spellWorker() {
    if (spell.worker) return spell.worker;
    if (!spell.userFolders) {
      // The worker takes its language map once: starting now would lock the user's languages out.
      if (!spell.waitLogged) {
        spell.waitLogged = true;
        spellLog('waiting for the user dictionary list before starting the worker');
      }
      return null;
    }
    var languageMap = spellLanguageMap(getEditor().frame);
    if (!languageMap) return null;
    var worker;
    try {
      worker = new global.Worker(SPELL_WORKER_SCRIPT);
    } catch (error) {
      spellLog('worker could not be created: ' + errorText(error));
      return null;
    }
    worker.onerror = function (event) {
      spellLog('worker error: ' + ((event && event.message) || 'unknown') + ' at ' + ((event && event.filename) || '?') + ':' + ((event && event.lineno) || 0));
    };
    worker.onmessage = function (event) { onSpellWorkerAnswer(event.data); };
    worker.postMessage({ type: 'init', dictionaries_path: SPELL_DICTIONARIES_BASE, languages: languageMap });
    spell.worker = worker;
    return worker;
  }

  function onSpellWorkerAnswer(answer) {
    var id = answer && answer.__vlTask;
    var split = id !== undefined ? spell.tasks[id] : undefined;
    if (!split) {
      spellLog('worker answer without a pending task, dropped');
      return;
    }
    delete spell.tasks[id];
    answerSpellRequest(mergeSpellAnswer(split, answer));
  }

  function spellCheck(json) {
    try {
      if (json === 'clear') {
        if (spell.worker) {
          try {
            spell.worker.terminate();
          } catch (ignored) { /* a worker that is gone needs no ending */ }
        }
        spell.worker = null;
        spell.tasks = Object.create(null);
        answerSpellRequest('clear');
        return;
      }
      var request = typeof json === 'string' ? JSON.parse(json) : json;
      if (!request || typeof request !== 'object') return;
      if (request.type === 'add') {
        addUserWords(request.usrWords);
        return;
      }
      if (request.type !== 'spell' && request.type !== 'suggest') return;
      var split = splitSpellRequest(request, spellLanguageMap(getEditor().frame) || {}, isUserWord);
      if (!split.task) {
        answerSpellRequest(mergeSpellAnswer(split, null));
        return;
      }
      var worker = spellWorker();
      if (!worker) {
        // Nothing to check against, and a paragraph must never wait for ever.
        var fine = split.sent.map(function () { return true; });
        answerSpellRequest(mergeSpellAnswer(split, { usrCorrect: fine, usrSuggest: split.sent.map(function () { return []; }) }));
        return;
      }
      var id = spell.nextTask++;
      spell.tasks[id] = split;
      split.task.__vlTask = id;
      worker.postMessage(split.task);
    } catch (error) {
      spellLog('request failed: ' + errorText(error));
    }
  }

  function offerSpellLanguages(api, list) {
    try {
      api.sendEvent('asc_onSpellCheckInit', list);
    } catch (error) {
      spellLog('the editor UI threw while taking the language list: ' + errorText(error));
    }
    spellLog('languages offered to the editor: ' + (list.length ? list.join(', ') : 'none'));
  }

  // The spreadsheet builds its spell-check panel after the document is ready and says so.
  function watchSpellPanel(api, list) {
    if (api.__vlSpellPanelWatched) return;
    api.__vlSpellPanelWatched = true;
    try {
      var frame = getEditor().frame;
      var centre = frame && frame.Common && frame.Common.NotificationCenter;
      if (!centre) return;
      centre.on('script:loaded:spellcheck', function () {
        if (api.__vlSpellPanelInit) return;
        api.__vlSpellPanelInit = true;
        spellLog('spellcheck panel built, sending the language list again');
        offerSpellLanguages(api, list);
      });
    } catch (error) {
      spellLog('could not watch for the spellcheck panel: ' + errorText(error));
    }
  }

  // An announcement sent before the user interface listens would be lost, so it waits for the
  // document to be ready.
  function announceSpellLanguages(api) {
    return spellListsReady.then(function () {
      var list = Object.keys(spellLanguageMap(getEditor().frame) || {});
      watchSpellPanel(api, list);
      offerSpellLanguages(api, list);
    });
  }

  function attachSpellCheck(api) {
    try {
      if (!api || api.__vlSpellWired) return;
      if (typeof api._coSpellCheckInit !== 'function') {
        spellLog('this build has no _coSpellCheckInit, spellcheck not wired');
        return;
      }
      api.__vlSpellWired = true;
      // A new API means a new editor frame; answers in flight belong to one that is gone.
      spell.tasks = Object.create(null);
      api._coSpellCheckInit();
      if (api.SpellCheckApi) {
        api.SpellCheckApi.checkDictionary = function (lang) {
          var languageMap = spellLanguageMap(getEditor().frame);
          return !!languageMap && Object.prototype.hasOwnProperty.call(languageMap, String(lang));
        };
      }
      api.asc_registerCallback('asc_onDocumentContentReady', function () { announceSpellLanguages(api); });
      spellLog('bridge attached to the editor API');
    } catch (error) {
      spellLog('attach failed: ' + errorText(error));
    }
  }

  // ---- Recent files for the editors' File menu ---------------------------------------------

  function localFileRecents() {
    invoke('recent_files_state').then(function (state) {
      var files = state && state.enabled ? state.files || [] : [];
      var list = files.map(function (file, i) { return { id: i, path: file.path, type: file.fileType }; });
      var frame = getEditor().frame;
      if (frame && typeof frame.onupdaterecents === 'function') {
        frame.onupdaterecents(list);
        vlLog('[RECENT] editor list sent: entries=' + list.length);
      } else {
        vlLog('[RECENT] editor list skipped: onupdaterecents unavailable');
      }
    }).catch(function (error) {
      vlLog('[VL] LocalFileRecents error: ' + errorText(error));
    });
  }

  // ---- The host object -----------------------------------------------------------------------

  function constant(value) { return function () { return value; }; }

  function setFullscreen(on) {
    windowControl.setFullscreen(!!on).catch(noop);
    windowControl.setAlwaysOnTop(!!on).catch(noop);
  }

  // Hooks of the later scripts (clipboard, spelling, fonts); absent ones do nothing.
  function hook(name) {
    return function () {
      var fn = global[name];
      return typeof fn === 'function' ? fn.apply(null, arguments) : undefined;
    };
  }

  var members = {
    IsLocalFile: constant(true),
    GetEditorId: constant('velora-lite'),
    CheckNeedWheel: constant(true),
    getFontsSprite: function (suffix) { return '../../../../sdkjs/common/Images/fonts_thumbnail' + (suffix || '') + '.png'; },
    isSupportBinaryFontsSprite: false,
    _editorWindow: null,
    _currentDocType: null,
    _isModified: false,
    _isPrinting: false,
    _pendingPrinter: null,
    CreateEditorApi: function (api) {
      var found = null;
      if (doc) {
        var frames = doc.querySelectorAll('iframe');
        for (var i = 0; i < frames.length && !found; i++) {
          try {
            if (frames[i].contentWindow && frames[i].contentWindow.Asc) found = frames[i].contentWindow;
          } catch (error) { /* a frame that cannot be read is skipped */ }
        }
      }
      if (found) host._editorWindow = found;
      else if (!host._editorWindow) host._editorWindow = searchEditorFrame(global) === global ? null : searchEditorFrame(global);
      attachSpellCheck(api);
    },
    LocalStartOpen: localStartOpen,
    CheckUserId: constant('local-user'),
    OpenFilenameDialog: openFilenameDialog,
    LocalFileOpen: localFileOpen,
    LocalFileSave: localFileSave,
    LocalFileCreate: function (type) { return invoke('create_new', { docType: type }); },
    DownloadFiles: downloadFiles,
    convertFile: convertFile,
    CompareDocumentFile: compareOrMerge('CompareDocumentFile', 'onDocumentCompare'),
    CompareDocumentUrl: compareOrMerge('CompareDocumentUrl', 'onDocumentCompare'),
    MergeDocumentFile: compareOrMerge('MergeDocumentFile', 'onDocumentMerge'),
    MergeDocumentUrl: compareOrMerge('MergeDocumentUrl', 'onDocumentMerge'),
    LocalFileGetSourcePath: constant(''),
    LocalFileGetSaved: constant(false),
    LocalFileGetImageUrl: localFileGetImageUrl,
    LocalFileGetModified: function () { return host._isModified; },
    LocalFileSetModified: function (modified) { setModified(modified); },
    GetOpenedFile: constant(null),
    Copy: function () { copyOrCut('Copy'); },
    Paste: function () { menuPaste(); },
    Cut: function () { copyOrCut('Cut'); },
    Print: print,
    IsSupportNativePrint: constant(true),
    onDocumentModifiedChanged: function (modified) { setModified(modified); },
    getViewportSettings: function () { return { widgetType: 'window' }; },
    SetDocumentName: function (name) {
      if (typeof name === 'string' && name.trim()) invoke('set_window_title', { name: name }).catch(noop);
    },
    execCommand: execCommand,
    LoadFontBase64: hook('_vlLoadFontBase64'),
    LocalFileSaveChanges: function (changes, deleteIndex, count) {
      var list = splitChanges(changes);
      var index = deleteIndex === undefined || deleteIndex === null ? null : Number(deleteIndex);
      // The channel refuses a non-integer count, which would lose the batch with it.
      var counted = Number.isInteger(count) ? count : list.length;
      inRecoveryOrder('save_changes', { changes: list, deleteIndex: index, count: counted }).catch(noop);
    },
    OnSave: noop,
    GetInstallPlugins: function () { return JSON.stringify([{ url: '', pluginsData: [] }, { url: '', pluginsData: [] }]); },
    IsSignaturesSupport: constant(false),
    IsProtectionSupport: constant(false),
    isBlockchainSupport: constant(false),
    SpellCheck: spellCheck,
    SetFullscreen: setFullscreen,
    endReporter: function () { setFullscreen(false); },
    sendToReporter: noop,
    ConsoleLog: function (message) {
      if (global.console) global.console.log('[VL]', message);
    },
    NativeViewerOpen: noop,
    SetAdvancedOptions: noop,
    LocalFileRecoverFolder: constant(''),
    GetRecoverFolder: constant(''),
    LocalFileRemoveRecoverFolder: noop,
    InitRecoverFolder: noop,
    LocalFileRecover: noop,
    LocalFileRecents: localFileRecents,
    LocalFileGetOpenChangesCount: function () { return openChangesCount; },
    LocalFileGetOpenChanges: constant(''),
    LocalFileSetOpenChangesCount: function (count) { openChangesCount = Number(count) | 0; },
    CanShare: constant(false),
    IsViewer: constant(false),
  };
  Object.keys(members).forEach(function (name) { host[name] = members[name]; });
  global.AscDesktopEditor = host;

  // ---- Frame injection ---------------------------------------------------------------------

  function frameLabel(win) {
    try {
      var element = win.frameElement;
      if (!element) return '';
      return ' id=' + (element.id || element.name || '(anonymous)');
    } catch (error) {
      return '';
    }
  }

  function installFrameDiagnostics(win) {
    if (win._vlDiagnosticsInstalled) return;
    try {
      win._vlDiagnosticsInstalled = true;
      win.addEventListener('error', function (event) { logError('[IFRAME-ERROR]', event); }, true);
      win.addEventListener('unhandledrejection', function (event) { vlLog('[IFRAME-REJECT]', rejectionReason(event)); });
      var address = '';
      try {
        address = safeSource(win.location.href);
      } catch (error) {
        address = '';
      }
      vlLog('[VL] iframe diagnostics installed: source=' + address + frameLabel(win));
    } catch (error) {
      vlLog('[VL] iframe diagnostics install failed: ' + errorText(error));
    }
  }

  function injectWindow(win) {
    if (!win) return;
    try {
      hook('_vlInstallPinchGuard')(win);
      installFrameDiagnostics(win);
      if (win.AscDesktopEditor) return;
      try {
        win.NATIVE_EDITOR_ENJINE = undefined;
        win.IS_NATIVE_EDITOR = undefined;
        delete win.native;
      } catch (error) { /* the frame keeps them */ }
      var copy = {};
      Object.keys(host).forEach(function (name) { copy[name] = host[name]; });
      win.AscDesktopEditor = copy;
      win.RendererProcessVariable = rendererVariable;
      win._vlLog = vlLog;
      win.alert = nativeAlert;
      for (var i = 0; i < framePatches.length; i++) framePatches[i](win);
    } catch (error) {
      vlLog('[INJECT] ERROR:', errorText(error));
    }
  }

  function watchNestedFrames(frame) {
    try {
      var frameDoc = frame.contentDocument;
      if (!frameDoc || frameDoc._vlNestedWatch || typeof global.MutationObserver !== 'function') return;
      frameDoc._vlNestedWatch = true;
      new global.MutationObserver(function (records) {
        records.forEach(function (record) {
          Array.prototype.forEach.call(record.addedNodes, function (node) {
            if (node.tagName === 'IFRAME') watchFrame(node);
          });
        });
      }).observe(frameDoc, { childList: true, subtree: true });
    } catch (error) { /* a frame that cannot be read has no frames of ours */ }
  }

  function watchFrame(frame) {
    if (frame._vlWatched) return;
    frame._vlWatched = true;
    frame.addEventListener('load', function () {
      injectWindow(frame.contentWindow);
      watchNestedFrames(frame);
    });
    var started = Date.now();
    var timer = global.setInterval(function () {
      var stop = Date.now() - started > 30000;
      try {
        if (frame.contentWindow) injectWindow(frame.contentWindow);
        var frameDoc = frame.contentDocument;
        // The first document of a new frame is an empty one that is complete at once; the
        // polling is for the page that replaces it.
        if (frameDoc && frameDoc.readyState === 'complete' && frameDoc.URL !== 'about:blank') stop = true;
      } catch (error) {
        stop = true;
      }
      if (stop) global.clearInterval(timer);
    }, 10);
  }

  if (doc && typeof doc.createElement === 'function') {
    var createElement = doc.createElement;
    doc.createElement = function (tagName) {
      var element = createElement.apply(this, arguments);
      if (String(tagName).toLowerCase() === 'iframe') watchFrame(element);
      return element;
    };
  }

  global._vlInjectWindow = injectWindow;

  invoke('js_log', { msg: '[VL] page script started' }).catch(noop);
})(typeof window !== 'undefined' ? window : globalThis);
