/* Built-in font list of the editors: the embedded Liberation and Carlito files and their family aliases. */
window["__fonts_files"] = [
  "LiberationSans-Regular.ttf", "LiberationSans-Italic.ttf", "LiberationSans-Bold.ttf", "LiberationSans-BoldItalic.ttf",
  "LiberationSerif-Regular.ttf", "LiberationSerif-Italic.ttf", "LiberationSerif-Bold.ttf", "LiberationSerif-BoldItalic.ttf",
  "LiberationMono-Regular.ttf", "LiberationMono-Italic.ttf", "LiberationMono-Bold.ttf", "LiberationMono-BoldItalic.ttf",
  "Carlito-Regular.ttf", "Carlito-Italic.ttf", "Carlito-Bold.ttf", "Carlito-BoldItalic.ttf"
];
window["__fonts_infos"] = [
  ["Liberation Sans", 0, 0, 1, 0, 2, 0, 3, 0],
  ["Liberation Serif", 4, 0, 5, 0, 6, 0, 7, 0],
  ["Liberation Mono", 8, 0, 9, 0, 10, 0, 11, 0],
  ["Carlito", 12, 0, 13, 0, 14, 0, 15, 0],
  ["Arial", 0, 0, 1, 0, 2, 0, 3, 0],
  ["Helvetica", 0, 0, 1, 0, 2, 0, 3, 0],
  ["Times New Roman", 4, 0, 5, 0, 6, 0, 7, 0],
  ["Cambria", 4, 0, 5, 0, 6, 0, 7, 0],
  ["Courier New", 8, 0, 9, 0, 10, 0, 11, 0],
  ["Calibri", 12, 0, 13, 0, 14, 0, 15, 0]
];
window["g_fonts_selection_bin"] = "";
