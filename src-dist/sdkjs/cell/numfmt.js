/*
 * Cell editor number formats: a cell's format code (its own "format", else
 * the code of its style in the file's "formats", else General) turns its
 * value into the text the grid shows, through SheetJS ssf. Typed text that
 * reads as a percentage, a currency amount, a date or a time becomes a
 * number with the matching format. DOM-free.
 */
(function (root) {
  "use strict";

  var AscCell = root.AscCell = root.AscCell || {};
  var GENERAL = "General";

  // The choices of the format menu: [key, code]; a number's decimals are
  // part of its code.
  var PRESETS = [
    ["fmtGeneral", GENERAL], ["fmtNumber", "#,##0.00"], ["fmtPercent", "0.00%"], ["fmtCurrency", "\"$\"#,##0.00"],
    ["fmtDate", "yyyy-mm-dd"], ["fmtTime", "h:mm:ss"], ["fmtScientific", "0.00E+00"], ["fmtText", "@"]
  ];

  function ssf() { return root.SSF; }

  function isGeneral(code) { return !code || /^general$/i.test(code); }

  // The format code of a model cell in a workbook model.
  function formatOf(model, cell) {
    if (!cell) return GENERAL;
    if (typeof cell.format === "string" && cell.format) return cell.format;
    var formats = model && model.formats, style = cell.style;
    if (Array.isArray(formats) && typeof style === "number" && typeof formats[style] === "string" && formats[style]) return formats[style];
    return GENERAL;
  }

  // The text of a value ({value, type} as the model writes values) in a format.
  function formatValue(res, code, date1904) {
    if (!res) return "";
    var S = ssf();
    if (res.type === "n" && S) {
      var v = Number(res.value);
      if (!isFinite(v)) return String(res.value);
      if (isGeneral(code)) return generalNumber(v);
      try { return S.format(code, v, { date1904: !!date1904 }); } catch (e) { return generalNumber(v); }
    }
    if (res.type === "s" && S && !isGeneral(code) && /@/.test(code)) {
      try { return S.format(code, String(res.value)); } catch (e) { return String(res.value); }
    }
    return String(res.value);
  }

  // General shows up to 11 significant characters as other programs do.
  function generalNumber(v) {
    // Most numbers are short enough to show as they are.
    var plain = String(v);
    if (plain.length <= 11 && plain.indexOf("e") < 0) return plain;
    var S = ssf();
    if (S) { try { return S.format(GENERAL, v); } catch (e) { /* plain text below */ } }
    return String(parseFloat(v.toPrecision(15)));
  }

  // ---------------------------------------------------------------- typed input

  var DAY_MS = 86400000;
  // Days from the epoch of each date system to 1970-01-01.
  function serialOf(y, m, d, date1904) {
    var t = Date.UTC(y, m - 1, d);
    var check = new Date(t);
    if (check.getUTCFullYear() !== y || check.getUTCMonth() !== m - 1 || check.getUTCDate() !== d) return null;
    var epoch = date1904 ? Date.UTC(1904, 0, 1) : Date.UTC(1899, 11, 30);
    var serial = Math.round((t - epoch) / DAY_MS);
    return serial >= (date1904 ? 0 : 1) ? serial : null;
  }

  var MONTHS = ["jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"];
  var NUM = "([+-]?(?:\\d{1,3}(?:,\\d{3})+|\\d+)(?:\\.\\d*)?|[+-]?\\.\\d+)";
  var CURRENCIES = { "$": "\"$\"#,##0.00", "€": "#,##0.00 \"€\"", "£": "\"£\"#,##0.00", "¥": "\"¥\"#,##0" };

  function numberOf(text) { return parseFloat(text.replace(/,/g, "")); }
  function decimalsOf(text) { var m = /\.(\d+)/.exec(text); return m ? m[1].length : 0; }
  function zeros(n) { return n > 0 ? "." + new Array(n + 1).join("0") : ""; }

  // What a typed text means as a number with a format: {value, format} or
  // null when it is not one of the recognised forms.
  function recognise(text, date1904) {
    var t = String(text).trim(), m;
    if ((m = new RegExp("^" + NUM + "\\s*%$").exec(t))) {
      return { value: numberOf(m[1]) / 100, format: "0" + zeros(Math.min(decimalsOf(m[1]), 10)) + "%" };
    }
    if ((m = new RegExp("^(-?)\\s*([$€£¥])\\s*" + NUM + "$").exec(t)) || (m = new RegExp("^(-?)" + NUM + "\\s*([$€£¥])$").exec(t))) {
      var symbol = /[$€£¥]/.test(m[2]) ? m[2] : m[3], amount = /[$€£¥]/.test(m[2]) ? m[3] : m[2];
      var v = numberOf(amount) * (m[1] === "-" ? -1 : 1);
      return { value: v, format: CURRENCIES[symbol] };
    }
    if (/^[+-]?\d{1,3}(,\d{3})+(\.\d+)?$/.test(t)) {
      return { value: numberOf(t), format: "#,##0" + zeros(Math.min(decimalsOf(t), 10)) };
    }
    var y, mo, d, fmt;
    if ((m = /^(\d{4})-(\d{1,2})-(\d{1,2})$/.exec(t))) { y = +m[1]; mo = +m[2]; d = +m[3]; fmt = "yyyy-mm-dd"; }
    else if ((m = /^(\d{1,2})\/(\d{1,2})\/(\d{4})$/.exec(t))) { y = +m[3]; mo = +m[1]; d = +m[2]; fmt = "m/d/yyyy"; }
    else if ((m = /^(\d{1,2})[- ]([A-Za-z]{3})[A-Za-z]*[- ](\d{4})$/.exec(t)) && MONTHS.indexOf(m[2].toLowerCase()) >= 0) {
      y = +m[3]; mo = MONTHS.indexOf(m[2].toLowerCase()) + 1; d = +m[1]; fmt = "d-mmm-yyyy";
    }
    if (fmt) {
      var serial = serialOf(y, mo, d, date1904);
      return serial === null ? null : { value: serial, format: fmt };
    }
    if ((m = /^(\d{1,2}):(\d{2})(?::(\d{2}))?$/.exec(t)) && +m[1] < 24 && +m[2] < 60 && (!m[3] || +m[3] < 60)) {
      return { value: (+m[1] * 3600 + +m[2] * 60 + (m[3] ? +m[3] : 0)) / 86400, format: m[3] ? "h:mm:ss" : "h:mm" };
    }
    return null;
  }

  // A code as the format menu writes it: the number of decimals, a
  // thousands separator for numbers.
  function numberCode(decimals, thousands) {
    decimals = Math.max(0, Math.min(10, Math.round(Number(decimals) || 0)));
    return (thousands ? "#,##0" : "0") + zeros(decimals);
  }

  // Whether a code can be shown (ssf reads it).
  function validCode(code) {
    var S = ssf();
    if (typeof code !== "string" || !code.trim() || code.length > 255) return false;
    if (!S) return true;
    try { S.format(code, 1.5); return true; } catch (e) { return false; }
  }

  AscCell.NumFmt = {
    GENERAL: GENERAL,
    PRESETS: PRESETS,
    isGeneral: isGeneral,
    formatOf: formatOf,
    formatValue: formatValue,
    recognise: recognise,
    serialOf: serialOf,
    numberCode: numberCode,
    validCode: validCode
  };
})(typeof window !== "undefined" ? window : globalThis);
