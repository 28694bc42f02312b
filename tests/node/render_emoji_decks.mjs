// An emoji-heavy text set for the slide pictures compared with LibreOffice
// (render_decks.mjs writes it like the geometry sets): rows of colour emoji
// at 48 and 24 points on a white slide, joined sequences (families, a
// rainbow flag), national flags, skin tones and single pictographs, mixed
// with Latin words, all drawn from the colour emoji font by the fallback.
//
// - "text-emoji": one slide of the rows below (16:9).
const ROWS = [
  { size: 48, text: '\u{1F468}\u200D\u{1F469}\u200D\u{1F467} \u{1F1EB}\u{1F1F7} \u{1F44D}\u{1F3FD} \u{1F600}' },
  { size: 48, text: '\u{1F3F3}\uFE0F\u200D\u{1F308} \u{1F1EF}\u{1F1F5} \u{1F1E9}\u{1F1EA} \u{1F44B}\u{1F3FF} \u{1F680}' },
  { size: 24, text: 'Launch \u{1F680} on time \u2705, budget \u{1F4B0}, team \u{1F469}\u200D\u{1F4BB}\u{1F468}\u200D\u{1F52C}' },
  { size: 24, text: '\u{1F34E}\u{1F34A}\u{1F34B}\u{1F349}\u{1F347}\u{1F353}\u{1F352}\u{1F351}\u{1F34D}\u{1F965}\u{1F95D}\u{1F345}' },
  { size: 24, text: '\u{1F436}\u{1F431}\u{1F42D}\u{1F439}\u{1F430}\u{1F98A}\u{1F43B}\u{1F43C}\u{1F428}\u{1F42F}\u{1F981}\u{1F42E}' },
];

function addRows(pptx, slide, size) {
  ROWS.forEach((row, i) => {
    slide.addText(row.text, {
      x: 0.05 * size.width,
      y: (0.04 + 0.19 * i) * size.height,
      w: 0.9 * size.width,
      h: 0.18 * size.height,
      fontFace: 'Liberation Sans',
      fontSize: row.size,
      color: '000000',
      valign: 'top',
    });
  });
}

export const emojiSets = [
  {
    set: 'text-emoji',
    sizes: ['16x9'],
    slides: [{ title: 'colour emoji', background: 'FFFFFF', add: addRows }],
  },
];
