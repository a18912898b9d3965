/* Numbers, dates and writing direction of the interface language, through the web view's Intl. */
(function (root) {
  "use strict";

  // Interface codes whose Intl locale is not the code itself: the plain Serbian choice is the
  // Latin script (Intl's "sr" is Cyrillic), and "no" is written Bokmål.
  var LOCALES = { sr: "sr-Latn", "sr-cyrl": "sr-Cyrl", no: "nb", pt: "pt-BR", "pt-pt": "pt-PT", zh: "zh-CN", "zh-tw": "zh-TW" };
  var RIGHT_TO_LEFT = { ar: true, he: true, ur: true };

  function code(lang) { return String(lang || "en").toLowerCase(); }
  function locale(lang) { return LOCALES[code(lang)] || code(lang); }
  function isRtl(lang) { return RIGHT_TO_LEFT[code(lang)] === true || RIGHT_TO_LEFT[code(lang).split("-")[0]] === true; }

  var formats = {};
  function numberFormat(lang, fractionDigits, scientific, grouping) {
    var key = [locale(lang), fractionDigits, scientific, grouping].join("/");
    if (!formats[key]) {
      var options = { maximumFractionDigits: fractionDigits, useGrouping: grouping };
      if (scientific) options.notation = "scientific";
      try { formats[key] = new Intl.NumberFormat(locale(lang), options); } catch (e) { formats[key] = new Intl.NumberFormat("en", options); }
    }
    return formats[key];
  }

  // A figure as the language writes it: its own digits, grouping and decimal sign. About fifteen
  // significant digits are shown, so sums of decimals do not show binary noise; very large and
  // very small magnitudes are written in scientific notation. Without grouping (options.grouping
  // false) a figure reads like the spreadsheet's General format, only with the language's signs.
  function number(lang, value, options) {
    var grouping = !(options && options.grouping === false);
    if (typeof value !== "number" || !isFinite(value)) return String(value);
    var size = Math.abs(value);
    if (size !== 0 && (size >= 1e15 || size < 1e-9)) return numberFormat(lang, 9, true, grouping).format(value);
    var integerDigits = size < 1 ? 1 : Math.floor(Math.log10(size)) + 1;
    return numberFormat(lang, Math.max(0, Math.min(10, 15 - integerDigits)), false, grouping).format(value);
  }

  // A whole percentage (100 for 100 %), with the language's sign and its place.
  function percent(lang, value) {
    var key = locale(lang) + "/%";
    if (!formats[key]) {
      try { formats[key] = new Intl.NumberFormat(locale(lang), { style: "percent", maximumFractionDigits: 0 }); } catch (e) { formats[key] = new Intl.NumberFormat("en", { style: "percent", maximumFractionDigits: 0 }); }
    }
    return formats[key].format(Math.round(value) / 100);
  }

  // A moment (milliseconds since the epoch) with the given Intl date options.
  function date(lang, ms, options) {
    var moment = new Date(ms);
    if (isNaN(moment.getTime())) return "";
    try { return moment.toLocaleString(locale(lang), options); } catch (e) { return moment.toLocaleString("en", options); }
  }

  root.VZ_INTL = { locale: locale, number: number, percent: percent, date: date, isRtl: isRtl };
})(typeof window !== "undefined" ? window : globalThis);
