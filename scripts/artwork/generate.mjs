#!/usr/bin/env node
// Draws the interface's artwork and the application icons as SVG and rasterises them with
// rsvg-convert (Debian: librsvg2-bin). The output is deterministic: the same script and the
// same rsvg-convert give the same bytes.
//
//   node scripts/artwork/generate.mjs [OUT_DIR]
//
// Without OUT_DIR it writes into the source tree: the interface's pictures to
// ui/src/lib/artwork/png/, the page icon to ui/static/favicon.png and the application icons to
// app/shell/icons/hicolor/. With OUT_DIR everything goes below that folder instead (the tests
// use it to check that the committed files are this script's output).
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const outRoot = process.argv[2] ? path.resolve(process.argv[2]) : root;

// ---- palette: warm paper, ink, a muted teal and a few quiet companions ------------------
const C = {
  paper: '#f6f1e7',
  paper2: '#ece3d3',
  paper3: '#e0d4bf',
  ink: '#2a2520',
  inkSoft: '#4a4239',
  cream: '#fbf8f2',
  teal: '#2f6a68',
  tealLight: '#7cc0b8',
  tealPale: '#cfe3df',
  terracotta: '#c0694f',
  terracottaPale: '#efc9b8',
  ochre: '#c99a45',
  ochrePale: '#f0dcae',
  slate: '#5b6f8a',
  slatePale: '#cdd6e2',
  sage: '#7d9a72',
  sagePale: '#d7e3cf',
  plum: '#8a6a8f',
  plumPale: '#e3d5e4',
  forest: '#3f5f4f',
  skin: ['#f1d3bb', '#e0b595', '#c98f6b', '#a0694a', '#7a4d35'],
  hair: ['#3a2b22', '#6b4a33', '#a8783f', '#2b2a33', '#8c8378', '#c8b8a0'],
};

// ---- small helpers ----------------------------------------------------------------------
const f = (n) => Number(n.toFixed(2));

function svg(width, height, body, defs = '') {
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}" viewBox="0 0 ${width} ${height}">${defs ? `<defs>${defs}</defs>` : ''}${body}</svg>`;
}

// A seeded generator, so scattered details land in the same place on every run.
function rng(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 4294967296;
  };
}

function linear(id, stops, x2 = 0, y2 = 1) {
  const st = stops.map(([o, c, a = 1]) => `<stop offset="${o}" stop-color="${c}" stop-opacity="${a}"/>`).join('');
  return `<linearGradient id="${id}" x1="0" y1="0" x2="${x2}" y2="${y2}">${st}</linearGradient>`;
}

function radial(id, stops, cx = 0.5, cy = 0.5, r = 0.6) {
  const st = stops.map(([o, c, a = 1]) => `<stop offset="${o}" stop-color="${c}" stop-opacity="${a}"/>`).join('');
  return `<radialGradient id="${id}" cx="${cx}" cy="${cy}" r="${r}">${st}</radialGradient>`;
}

// ---- wordmark: "vozododer" drawn as monoline strokes, no font involved -------------------
function wordmarkPaths(x0, baseline, H, stroke, color) {
  const r = H / 2;
  const gap = H * 0.3;
  const asc = H * 0.78;
  const parts = [];
  let x = x0;
  const top = baseline - H;
  const cy = baseline - r;
  const line = (d) => parts.push(`<path d="${d}"/>`);
  const letters = {
    v() {
      const w = H * 0.86;
      line(`M${f(x)} ${f(top)} L${f(x + w / 2)} ${f(baseline)} L${f(x + w)} ${f(top)}`);
      x += w;
    },
    o() {
      parts.push(`<circle cx="${f(x + r)}" cy="${f(cy)}" r="${f(r)}"/>`);
      x += 2 * r;
    },
    z() {
      const w = H * 0.78;
      line(`M${f(x)} ${f(top)} H${f(x + w)} L${f(x)} ${f(baseline)} H${f(x + w)}`);
      x += w;
    },
    d() {
      parts.push(`<circle cx="${f(x + r)}" cy="${f(cy)}" r="${f(r)}"/>`);
      line(`M${f(x + 2 * r)} ${f(top - asc)} V${f(baseline)}`);
      x += 2 * r;
    },
    e() {
      const a = (40 * Math.PI) / 180;
      line(
        `M${f(x)} ${f(cy)} H${f(x + 2 * r)} A${f(r)} ${f(r)} 0 1 0 ${f(x + r + r * Math.cos(a))} ${f(cy + r * Math.sin(a))}`,
      );
      x += 2 * r;
    },
    r() {
      line(`M${f(x)} ${f(baseline)} V${f(top)}`);
      line(`M${f(x)} ${f(top + H * 0.52)} C${f(x)} ${f(top + H * 0.1)} ${f(x + H * 0.22)} ${f(top)} ${f(x + H * 0.6)} ${f(top + H * 0.02)}`);
      x += H * 0.6;
    },
  };
  const word = 'vozododer';
  for (let i = 0; i < word.length; i++) {
    letters[word[i]]();
    if (i < word.length - 1) x += gap;
  }
  return {
    width: x - x0,
    markup: `<g fill="none" stroke="${color}" stroke-width="${stroke}" stroke-linecap="round" stroke-linejoin="round">${parts.join('')}</g>`,
  };
}

// The mark beside the wordmark: an open book whose pages rise like a quiet flame of ink.
function bookMark(cx, cy, s, { page = C.cream, spine = C.teal, ribbon = C.terracotta, outline = null } = {}) {
  const w = s * 0.9;
  const h = s * 0.62;
  const left = `M${f(cx)} ${f(cy - h * 0.35)} C${f(cx - w * 0.18)} ${f(cy - h * 0.55)} ${f(cx - w * 0.38)} ${f(cy - h * 0.56)} ${f(cx - w / 2)} ${f(cy - h * 0.42)} L${f(cx - w / 2)} ${f(cy + h * 0.45)} C${f(cx - w * 0.36)} ${f(cy + h * 0.32)} ${f(cx - w * 0.16)} ${f(cy + h * 0.33)} ${f(cx)} ${f(cy + h * 0.5)} Z`;
  const right = `M${f(cx)} ${f(cy - h * 0.35)} C${f(cx + w * 0.18)} ${f(cy - h * 0.55)} ${f(cx + w * 0.38)} ${f(cy - h * 0.56)} ${f(cx + w / 2)} ${f(cy - h * 0.42)} L${f(cx + w / 2)} ${f(cy + h * 0.45)} C${f(cx + w * 0.36)} ${f(cy + h * 0.32)} ${f(cx + w * 0.16)} ${f(cy + h * 0.33)} ${f(cx)} ${f(cy + h * 0.5)} Z`;
  const stroke = outline ? ` stroke="${outline}" stroke-width="${f(s * 0.03)}" stroke-linejoin="round"` : '';
  const lines = [0.05, 0.18, 0.31]
    .map((t) => {
      const y = cy - h * 0.18 + t * h;
      return `<path d="M${f(cx - w * 0.4)} ${f(y)} Q${f(cx - w * 0.22)} ${f(y - h * 0.06)} ${f(cx - w * 0.07)} ${f(y + h * 0.02)}" /><path d="M${f(cx + w * 0.07)} ${f(y + h * 0.02)} Q${f(cx + w * 0.22)} ${f(y - h * 0.06)} ${f(cx + w * 0.4)} ${f(y)}" />`;
    })
    .join('');
  return (
    `<path d="${left}" fill="${page}"${stroke}/><path d="${right}" fill="${page}"${stroke}/>` +
    `<g fill="none" stroke="${spine}" stroke-opacity="0.35" stroke-width="${f(s * 0.025)}" stroke-linecap="round">${lines}</g>` +
    `<path d="M${f(cx)} ${f(cy - h * 0.35)} V${f(cy + h * 0.5)}" stroke="${spine}" stroke-width="${f(s * 0.035)}" stroke-linecap="round"/>` +
    `<path d="M${f(cx + w * 0.22)} ${f(cy - h * 0.5)} V${f(cy + h * 0.08)} L${f(cx + w * 0.27)} ${f(cy)} L${f(cx + w * 0.32)} ${f(cy + h * 0.08)} V${f(cy - h * 0.52)} Z" fill="${ribbon}"/>`
  );
}

function wordmark({ ink, accent, height }) {
  const H = height * 0.34;
  const stroke = H * 0.19;
  const markSize = height * 0.78;
  const mark = bookMark(markSize / 2 + height * 0.06, height / 2 + height * 0.02, markSize, {
    page: accent.page,
    spine: accent.spine,
    ribbon: accent.ribbon,
    outline: accent.outline,
  });
  const x0 = markSize + height * 0.3;
  const wm = wordmarkPaths(x0, height * 0.72, H, stroke, ink);
  return svg(Math.ceil(x0 + wm.width + stroke + height * 0.06), height, mark + wm.markup);
}

// ---- application icon --------------------------------------------------------------------
function appIcon(size) {
  const s = size;
  const defs =
    linear('bg', [
      [0, '#3b7d7a'],
      [1, '#24504f'],
    ]) +
    radial('glow', [
      [0, '#ffffff', 0.22],
      [1, '#ffffff', 0],
    ], 0.3, 0.2, 0.8);
  const pad = s * 0.06;
  const rr = s * 0.22;
  return svg(
    s,
    s,
    `<rect x="${f(pad)}" y="${f(pad)}" width="${f(s - 2 * pad)}" height="${f(s - 2 * pad)}" rx="${f(rr)}" fill="url(#bg)"/>` +
      `<rect x="${f(pad)}" y="${f(pad)}" width="${f(s - 2 * pad)}" height="${f(s - 2 * pad)}" rx="${f(rr)}" fill="url(#glow)"/>` +
      bookMark(s / 2, s * 0.52, s * 0.74, { page: C.cream, spine: '#1d4442', ribbon: '#e08a6a' }),
    defs,
  );
}

// ---- persona portraits -------------------------------------------------------------------
function portrait(o) {
  const W = 384;
  const cx = W / 2;
  const headR = o.child ? 74 : o.teen ? 68 : 64;
  const headY = o.child ? 176 : 170;
  const shoulderW = o.child ? 230 : o.teen ? 260 : 290;
  const shoulderY = o.child ? 300 : 292;
  const defs =
    linear('bg', [
      [0, o.bgTop],
      [1, o.bgBottom],
    ]) +
    radial('light', [
      [0, '#ffffff', 0.35],
      [1, '#ffffff', 0],
    ], 0.5, 0.3, 0.6);
  const parts = [];
  parts.push(`<rect width="${W}" height="${W}" fill="url(#bg)"/>`);
  parts.push(`<circle cx="${cx}" cy="150" r="150" fill="url(#light)"/>`);
  // hair behind the head
  if (o.hairBack) parts.push(o.hairBack({ cx, headY, headR, color: o.hair }));
  // shoulders and neck
  parts.push(
    `<path d="M${cx - shoulderW / 2} ${W} C${cx - shoulderW / 2} ${shoulderY - 20} ${cx - shoulderW * 0.3} ${shoulderY - 52} ${cx} ${shoulderY - 56} C${cx + shoulderW * 0.3} ${shoulderY - 52} ${cx + shoulderW / 2} ${shoulderY - 20} ${cx + shoulderW / 2} ${W} Z" fill="${o.clothes}"/>`,
  );
  parts.push(`<rect x="${cx - headR * 0.34}" y="${headY + headR * 0.6}" width="${headR * 0.68}" height="${shoulderY - 56 - headY - headR * 0.45}" rx="${headR * 0.2}" fill="${o.skin}"/>`);
  if (o.collar) parts.push(o.collar({ cx, shoulderY, color: o.collarColor ?? C.cream }));
  // head
  parts.push(`<ellipse cx="${cx}" cy="${headY}" rx="${headR * 0.92}" ry="${headR}" fill="${o.skin}"/>`);
  // a quiet face: eyes and a soft smile
  const eyeY = headY + headR * 0.08;
  const eyeDX = headR * 0.34;
  parts.push(
    `<g fill="${C.ink}" fill-opacity="0.78"><ellipse cx="${cx - eyeDX}" cy="${eyeY}" rx="${headR * 0.07}" ry="${headR * 0.09}"/><ellipse cx="${cx + eyeDX}" cy="${eyeY}" rx="${headR * 0.07}" ry="${headR * 0.09}"/></g>`,
  );
  parts.push(
    `<path d="M${cx - headR * 0.2} ${headY + headR * 0.42} Q${cx} ${headY + headR * 0.56} ${cx + headR * 0.2} ${headY + headR * 0.42}" fill="none" stroke="${C.ink}" stroke-opacity="0.55" stroke-width="${headR * 0.06}" stroke-linecap="round"/>`,
  );
  parts.push(
    `<g fill="${C.terracotta}" fill-opacity="0.18"><circle cx="${cx - headR * 0.52}" cy="${headY + headR * 0.34}" r="${headR * 0.14}"/><circle cx="${cx + headR * 0.52}" cy="${headY + headR * 0.34}" r="${headR * 0.14}"/></g>`,
  );
  if (o.beard) parts.push(o.beard({ cx, headY, headR, color: o.hair }));
  if (o.hairFront) parts.push(o.hairFront({ cx, headY, headR, color: o.hair }));
  if (o.extra) parts.push(o.extra({ cx, headY, headR, eyeY, eyeDX, shoulderY, W }));
  return svg(W, W, parts.join(''), defs);
}

// hair shapes (drawn around a head centred at cx, headY with radius headR)
const hair = {
  short: ({ cx, headY, headR, color }) =>
    `<path d="M${cx - headR * 0.95} ${headY - headR * 0.05} C${cx - headR * 1.05} ${headY - headR * 1.42} ${cx + headR * 1.05} ${headY - headR * 1.5} ${cx + headR * 0.95} ${headY - headR * 0.05} C${cx + headR * 0.7} ${headY - headR * 0.55} ${cx - headR * 0.2} ${headY - headR * 0.62} ${cx - headR * 0.95} ${headY - headR * 0.05} Z" fill="${color}"/>`,
  sidePart: ({ cx, headY, headR, color }) =>
    `<path d="M${cx - headR * 0.98} ${headY + headR * 0.1} C${cx - headR * 1.12} ${headY - headR * 1.42} ${cx + headR * 1.08} ${headY - headR * 1.52} ${cx + headR * 0.98} ${headY + headR * 0.05} C${cx + headR * 0.85} ${headY - headR * 0.35} ${cx + headR * 0.2} ${headY - headR * 0.72} ${cx - headR * 0.35} ${headY - headR * 0.5} C${cx - headR * 0.65} ${headY - headR * 0.3} ${cx - headR * 0.85} ${headY - headR * 0.1} ${cx - headR * 0.98} ${headY + headR * 0.1} Z" fill="${color}"/>`,
  curly: ({ cx, headY, headR, color }) => {
    const r = rng(7);
    let out = '';
    for (let i = 0; i < 15; i++) {
      const a = Math.PI * (1.02 + (i / 14) * 0.96);
      const rad = headR * (0.92 + r() * 0.08);
      out += `<circle cx="${f(cx + Math.cos(a) * rad)}" cy="${f(headY + Math.sin(a) * rad)}" r="${f(headR * (0.26 + r() * 0.06))}"/>`;
    }
    return `<g fill="${color}">${out}<ellipse cx="${cx}" cy="${headY - headR * 0.62}" rx="${headR * 0.8}" ry="${headR * 0.38}"/></g>`;
  },
  longBack: ({ cx, headY, headR, color }) =>
    `<path d="M${cx - headR * 1.05} ${headY} C${cx - headR * 1.2} ${headY + headR * 1.2} ${cx - headR * 1.1} ${headY + headR * 1.9} ${cx - headR * 0.85} ${headY + headR * 2.1} L${cx + headR * 0.85} ${headY + headR * 2.1} C${cx + headR * 1.1} ${headY + headR * 1.9} ${cx + headR * 1.2} ${headY + headR * 1.2} ${cx + headR * 1.05} ${headY} Z" fill="${color}"/>`,
  longFront: ({ cx, headY, headR, color }) =>
    `<path d="M${cx - headR * 1.02} ${headY + headR * 0.55} C${cx - headR * 1.18} ${headY - headR * 1.5} ${cx + headR * 1.18} ${headY - headR * 1.5} ${cx + headR * 1.02} ${headY + headR * 0.55} C${cx + headR * 0.9} ${headY - headR * 0.2} ${cx + headR * 0.5} ${headY - headR * 0.62} ${cx} ${headY - headR * 0.6} C${cx - headR * 0.5} ${headY - headR * 0.62} ${cx - headR * 0.9} ${headY - headR * 0.2} ${cx - headR * 1.02} ${headY + headR * 0.55} Z" fill="${color}"/>`,
  bun: ({ cx, headY, headR, color }) =>
    `<g fill="${color}"><circle cx="${cx}" cy="${headY - headR * 1.05}" r="${headR * 0.38}"/>${hair.longFront({ cx, headY, headR, color }).replace(/^<path/, '<path')}</g>`,
  ponytail: ({ cx, headY, headR, color }) =>
    `<path d="M${cx + headR * 0.7} ${headY - headR * 0.6} C${cx + headR * 1.6} ${headY - headR * 0.5} ${cx + headR * 1.5} ${headY + headR * 0.9} ${cx + headR * 1.15} ${headY + headR * 1.3} C${cx + headR * 1.2} ${headY + headR * 0.6} ${cx + headR * 1.05} ${headY - headR * 0.1} ${cx + headR * 0.7} ${headY - headR * 0.2} Z" fill="${color}"/>`,
  pigtails: ({ cx, headY, headR, color }) =>
    `<g fill="${color}"><ellipse cx="${cx - headR * 1.12}" cy="${headY + headR * 0.25}" rx="${headR * 0.3}" ry="${headR * 0.5}"/><ellipse cx="${cx + headR * 1.12}" cy="${headY + headR * 0.25}" rx="${headR * 0.3}" ry="${headR * 0.5}"/></g>`,
  fringe: ({ cx, headY, headR, color }) =>
    `<path d="M${cx - headR * 0.96} ${headY + headR * 0.05} C${cx - headR * 1.08} ${headY - headR * 1.48} ${cx + headR * 1.08} ${headY - headR * 1.48} ${cx + headR * 0.96} ${headY + headR * 0.05} C${cx + headR * 0.8} ${headY - headR * 0.3} ${cx + headR * 0.4} ${headY - headR * 0.35} ${cx} ${headY - headR * 0.3} C${cx - headR * 0.4} ${headY - headR * 0.35} ${cx - headR * 0.8} ${headY - headR * 0.3} ${cx - headR * 0.96} ${headY + headR * 0.05} Z" fill="${color}"/>`,
  cap: ({ cx, headY, headR, color }) =>
    `<path d="M${cx - headR * 0.96} ${headY - headR * 0.1} C${cx - headR} ${headY - headR * 1.45} ${cx + headR} ${headY - headR * 1.45} ${cx + headR * 0.96} ${headY - headR * 0.1} Z" fill="${color}"/>`,
};

const accessories = {
  roundGlasses: ({ cx, eyeY, eyeDX, headR }) =>
    `<g fill="none" stroke="${C.ink}" stroke-width="${headR * 0.06}"><circle cx="${cx - eyeDX}" cy="${eyeY}" r="${headR * 0.22}"/><circle cx="${cx + eyeDX}" cy="${eyeY}" r="${headR * 0.22}"/><path d="M${cx - eyeDX + headR * 0.22} ${eyeY} Q${cx} ${eyeY - headR * 0.1} ${cx + eyeDX - headR * 0.22} ${eyeY}"/></g>`,
  squareGlasses: ({ cx, eyeY, eyeDX, headR }) =>
    `<g fill="none" stroke="${C.ink}" stroke-width="${headR * 0.06}"><rect x="${cx - eyeDX - headR * 0.24}" y="${eyeY - headR * 0.16}" width="${headR * 0.48}" height="${headR * 0.32}" rx="${headR * 0.06}"/><rect x="${cx + eyeDX - headR * 0.24}" y="${eyeY - headR * 0.16}" width="${headR * 0.48}" height="${headR * 0.32}" rx="${headR * 0.06}"/><path d="M${cx - eyeDX + headR * 0.24} ${eyeY} H${cx + eyeDX - headR * 0.24}"/></g>`,
  scarf: ({ cx, shoulderY }) =>
    `<path d="M${cx - 62} ${shoulderY - 50} Q${cx} ${shoulderY - 20} ${cx + 62} ${shoulderY - 50} L${cx + 58} ${shoulderY - 30} Q${cx} ${shoulderY} ${cx - 58} ${shoulderY - 30} Z" fill="${C.terracotta}"/><path d="M${cx + 20} ${shoulderY - 28} L${cx + 40} ${shoulderY + 40} L${cx + 10} ${shoulderY + 44} Z" fill="${C.terracotta}"/>`,
  book: ({ cx, W }) =>
    `<g transform="translate(${cx + 58} ${W - 92}) rotate(-8)"><rect width="86" height="66" rx="6" fill="${C.cream}" stroke="${C.inkSoft}" stroke-opacity="0.25" stroke-width="2"/><rect x="0" y="0" width="12" height="66" rx="4" fill="${C.terracotta}"/><path d="M24 20 H72 M24 33 H72 M24 46 H60" stroke="${C.inkSoft}" stroke-opacity="0.35" stroke-width="3" stroke-linecap="round"/></g>`,
  pencil: ({ cx, headY, headR }) =>
    `<g transform="translate(${cx + headR * 1.12} ${headY - headR * 0.2}) rotate(18)"><rect width="${headR * 0.16}" height="${headR * 0.9}" rx="${headR * 0.04}" fill="${C.ochre}"/><path d="M0 ${headR * 0.9} L${headR * 0.08} ${headR * 1.1} L${headR * 0.16} ${headR * 0.9} Z" fill="${C.cream}"/></g>`,
  compassPin: ({ cx, shoulderY }) =>
    `<g transform="translate(${cx - 70} ${shoulderY + 20})"><circle r="15" fill="${C.ochre}"/><circle r="10" fill="${C.cream}"/><path d="M0 -8 L3 0 L0 8 L-3 0 Z" fill="${C.terracotta}"/></g>`,
  notebookBadge: ({ cx, shoulderY }) =>
    `<g transform="translate(${cx + 54} ${shoulderY + 12})"><rect width="24" height="30" rx="3" fill="${C.cream}"/><path d="M5 9 H19 M5 15 H19 M5 21 H14" stroke="${C.slate}" stroke-width="2" stroke-linecap="round"/></g>`,
  heartPin: ({ cx, shoulderY }) =>
    `<g transform="translate(${cx - 66} ${shoulderY + 16})"><path d="M0 6 C-10 -4 -4 -12 0 -5 C4 -12 10 -4 0 6 Z" fill="${C.terracotta}"/></g>`,
};

const collar = ({ cx, shoulderY, color }) =>
  `<path d="M${cx - 34} ${shoulderY - 54} L${cx} ${shoulderY - 14} L${cx + 34} ${shoulderY - 54} L${cx + 18} ${shoulderY - 58} L${cx} ${shoulderY - 36} L${cx - 18} ${shoulderY - 58} Z" fill="${color}"/>`;

const beard = ({ cx, headY, headR, color }) =>
  `<path d="M${cx - headR * 0.82} ${headY + headR * 0.2} C${cx - headR * 0.8} ${headY + headR * 1.15} ${cx + headR * 0.8} ${headY + headR * 1.15} ${cx + headR * 0.82} ${headY + headR * 0.2} C${cx + headR * 0.5} ${headY + headR * 0.7} ${cx - headR * 0.5} ${headY + headR * 0.7} ${cx - headR * 0.82} ${headY + headR * 0.2} Z" fill="${color}" fill-opacity="0.92"/><path d="M${cx - headR * 0.2} ${headY + headR * 0.5} Q${cx} ${headY + headR * 0.62} ${cx + headR * 0.2} ${headY + headR * 0.5}" fill="none" stroke="${C.cream}" stroke-opacity="0.6" stroke-width="${headR * 0.05}" stroke-linecap="round"/>`;

const reader = (over) => ({
  bgTop: C.sagePale,
  bgBottom: '#b9cdb0',
  clothes: C.sage,
  skin: C.skin[1],
  hair: C.hair[1],
  extra: accessories.book,
  ...over,
});

const PERSONAS = {
  'character-psychologist': {
    bgTop: C.tealPale,
    bgBottom: '#a9cdc7',
    clothes: C.teal,
    skin: C.skin[0],
    hair: C.hair[2],
    hairFront: hair.bun,
    collar,
    extra: (p) => accessories.roundGlasses(p) + accessories.heartPin(p),
  },
  'continuity-editor': {
    bgTop: C.slatePale,
    bgBottom: '#a9b7cb',
    clothes: C.slate,
    skin: C.skin[2],
    hair: C.hair[3],
    hairFront: hair.short,
    collar,
    extra: (p) => accessories.squareGlasses(p) + accessories.notebookBadge(p),
  },
  'developmental-editor': {
    bgTop: C.ochrePale,
    bgBottom: '#e3c27f',
    clothes: '#5d5347',
    skin: C.skin[1],
    hair: C.hair[0],
    hairFront: hair.sidePart,
    extra: accessories.scarf,
  },
  'first-time-reader': reader({ hairFront: hair.fringe }),
  'first-time-reader-female-adult': reader({
    skin: C.skin[3],
    hair: C.hair[0],
    hairBack: hair.longBack,
    hairFront: hair.longFront,
    clothes: C.plum,
    bgTop: C.plumPale,
    bgBottom: '#cdb8cf',
  }),
  'first-time-reader-female-young-adult': reader({
    skin: C.skin[0],
    hair: C.hair[2],
    hairBack: hair.longBack,
    hairFront: hair.longFront,
    clothes: C.teal,
  }),
  'first-time-reader-female-teen': reader({
    teen: true,
    skin: C.skin[2],
    hair: C.hair[1],
    hairBack: hair.ponytail,
    hairFront: hair.fringe,
    clothes: C.terracotta,
    bgTop: C.terracottaPale,
    bgBottom: '#e2ad96',
  }),
  'first-time-reader-female-child': reader({
    child: true,
    skin: C.skin[1],
    hair: C.hair[0],
    hairBack: hair.pigtails,
    hairFront: hair.fringe,
    clothes: C.ochre,
    bgTop: C.ochrePale,
    bgBottom: '#e6c98c',
  }),
  'first-time-reader-male-young-adult': reader({
    skin: C.skin[3],
    hair: C.hair[3],
    hairFront: hair.curly,
    clothes: C.slate,
    bgTop: C.slatePale,
    bgBottom: '#b3c0d2',
  }),
  'first-time-reader-male-teen': reader({
    teen: true,
    skin: C.skin[0],
    hair: C.hair[2],
    hairFront: hair.sidePart,
    clothes: C.forest,
  }),
  'first-time-reader-male-child': reader({
    child: true,
    skin: C.skin[2],
    hair: C.hair[0],
    hairFront: hair.short,
    clothes: C.terracotta,
    bgTop: C.terracottaPale,
    bgBottom: '#e6b5a1',
  }),
  'worldbuilding-auditor': {
    bgTop: '#cfdccf',
    bgBottom: '#9fb7a5',
    clothes: C.forest,
    skin: C.skin[1],
    hair: C.hair[4],
    hairFront: hair.short,
    beard,
    extra: accessories.compassPin,
  },
  'writing-coach': {
    bgTop: C.terracottaPale,
    bgBottom: '#e3a88f',
    clothes: '#6a4f45',
    skin: C.skin[4],
    hair: C.hair[3],
    hairFront: hair.curly,
    collar,
    collarColor: C.ochrePale,
    extra: accessories.pencil,
  },
};

// ---- codex atlas: one map-like plate per codex section ----------------------------------
function atlasPlate(emblem, { tint, seed }) {
  const W = 480;
  const H = 300;
  const r = rng(seed);
  let contours = '';
  for (let i = 0; i < 6; i++) {
    const y = 40 + i * 46 + r() * 12;
    contours += `<path d="M-10 ${f(y)} C${f(120 + r() * 40)} ${f(y - 30 + r() * 20)} ${f(300 + r() * 40)} ${f(y + 30 - r() * 20)} ${W + 10} ${f(y - 6 + r() * 12)}" />`;
  }
  const defs =
    linear('paper', [
      [0, C.paper],
      [1, C.paper2],
    ]) +
    radial('vignette', [
      [0.6, '#000000', 0],
      [1, '#3a2a10', 0.14],
    ], 0.5, 0.5, 0.75);
  const grid = Array.from({ length: 9 }, (_, i) => `<path d="M${i * 60} 0 V${H}"/>`).join('') +
    Array.from({ length: 6 }, (_, i) => `<path d="M0 ${i * 60} H${W}"/>`).join('');
  return svg(
    W,
    H,
    `<rect width="${W}" height="${H}" fill="url(#paper)"/>` +
      `<g fill="none" stroke="${C.inkSoft}" stroke-opacity="0.06" stroke-width="1">${grid}</g>` +
      `<g fill="none" stroke="${tint}" stroke-opacity="0.22" stroke-width="1.5">${contours}</g>` +
      `<circle cx="${W / 2}" cy="${H / 2}" r="104" fill="${tint}" fill-opacity="0.12"/>` +
      `<circle cx="${W / 2}" cy="${H / 2}" r="104" fill="none" stroke="${tint}" stroke-opacity="0.35" stroke-width="1.5" stroke-dasharray="3 6"/>` +
      emblem(W / 2, H / 2) +
      compassRose(W - 46, H - 46, 22, tint) +
      `<rect width="${W}" height="${H}" fill="url(#vignette)"/>`,
    defs,
  );
}

function compassRose(x, y, s, tint) {
  return `<g transform="translate(${x} ${y})" opacity="0.55"><circle r="${s}" fill="none" stroke="${tint}" stroke-width="1.5"/><path d="M0 ${-s * 1.15} L${s * 0.22} 0 L0 ${s * 1.15} L${-s * 0.22} 0 Z" fill="${tint}"/><path d="M${-s * 1.15} 0 L0 ${s * 0.22} L${s * 1.15} 0 L0 ${-s * 0.22} Z" fill="${tint}" fill-opacity="0.5"/></g>`;
}

const ATLAS = {
  Characters: atlasPlate(
    (x, y) => {
      const bust = (dx, dy, s, fill, skin) =>
        `<g transform="translate(${x + dx} ${y + dy}) scale(${s})"><path d="M-46 60 C-46 20 -26 4 0 2 C26 4 46 20 46 60 Z" fill="${fill}"/><circle cy="-22" r="26" fill="${skin}"/></g>`;
      return bust(-58, 18, 0.85, C.slate, C.skin[2]) + bust(58, 18, 0.85, C.sage, C.skin[0]) + bust(0, 6, 1.05, C.teal, C.skin[1]);
    },
    { tint: C.teal, seed: 11 },
  ),
  Concepts: atlasPlate(
    (x, y) =>
      `<g fill-opacity="0.55"><circle cx="${x - 30}" cy="${y - 14}" r="48" fill="${C.tealLight}"/><circle cx="${x + 30}" cy="${y - 14}" r="48" fill="${C.ochre}"/><circle cx="${x}" cy="${y + 34}" r="48" fill="${C.plum}"/></g>` +
      `<path d="M${x} ${y - 22} L${x + 6} ${y - 6} L${x + 22} ${y} L${x + 6} ${y + 6} L${x} ${y + 22} L${x - 6} ${y + 6} L${x - 22} ${y} L${x - 6} ${y - 6} Z" fill="${C.cream}"/>`,
    { tint: C.plum, seed: 12 },
  ),
  Events: atlasPlate(
    (x, y) => {
      let nodes = '';
      [-120, -60, 0, 60, 120].forEach((dx, i) => {
        nodes += `<circle cx="${x + dx}" cy="${y + 10}" r="${i === 2 ? 13 : 9}" fill="${i === 2 ? C.terracotta : C.cream}" stroke="${C.ink}" stroke-opacity="0.6" stroke-width="3"/>`;
      });
      return (
        `<path d="M${x - 150} ${y + 10} H${x + 150}" stroke="${C.ink}" stroke-opacity="0.6" stroke-width="4" stroke-linecap="round"/>` +
        `<path d="M${x} ${y - 3} V${y - 66}" stroke="${C.ink}" stroke-opacity="0.6" stroke-width="3"/>` +
        `<path d="M${x} ${y - 66} H${x + 46} L${x + 36} ${y - 54} L${x + 46} ${y - 42} H${x} Z" fill="${C.terracotta}"/>` +
        nodes
      );
    },
    { tint: C.terracotta, seed: 13 },
  ),
  Items: atlasPlate(
    (x, y) =>
      `<g transform="translate(${x - 10} ${y}) rotate(-30)"><circle cx="-50" cy="0" r="30" fill="none" stroke="${C.ochre}" stroke-width="12"/><rect x="-22" y="-7" width="100" height="14" rx="6" fill="${C.ochre}"/><rect x="52" y="0" width="12" height="26" rx="3" fill="${C.ochre}"/><rect x="34" y="0" width="10" height="20" rx="3" fill="${C.ochre}"/></g>` +
      `<g transform="translate(${x + 62} ${y + 36})"><path d="M0 -28 L22 -8 L0 28 L-22 -8 Z" fill="${C.tealLight}"/><path d="M-22 -8 H22 M0 -28 L-8 -8 L0 28 L8 -8 Z" fill="none" stroke="${C.cream}" stroke-opacity="0.8" stroke-width="2"/></g>`,
    { tint: C.ochre, seed: 14 },
  ),
  Locations: atlasPlate(
    (x, y) =>
      `<path d="M${x - 120} ${y + 50} L${x - 50} ${y - 40} L${x - 10} ${y + 10} L${x + 30} ${y - 60} L${x + 120} ${y + 50} Z" fill="${C.sage}"/>` +
      `<path d="M${x + 30} ${y - 60} L${x + 48} ${y - 36} L${x + 34} ${y - 40} L${x + 22} ${y - 30} L${x + 16} ${y - 42} Z" fill="${C.cream}"/>` +
      `<path d="M${x - 140} ${y + 70} C${x - 60} ${y + 40} ${x + 20} ${y + 90} ${x + 140} ${y + 60}" fill="none" stroke="${C.tealLight}" stroke-width="8" stroke-linecap="round"/>` +
      `<g transform="translate(${x - 50} ${y - 64})"><path d="M0 40 C-22 12 -22 -10 0 -10 C22 -10 22 12 0 40 Z" fill="${C.terracotta}"/><circle cy="2" r="8" fill="${C.cream}"/></g>`,
    { tint: C.sage, seed: 15 },
  ),
  Organizations: atlasPlate(
    (x, y) =>
      `<path d="M${x - 90} ${y - 30} L${x} ${y - 80} L${x + 90} ${y - 30} Z" fill="${C.slate}"/>` +
      [-64, -32, 0, 32, 64].map((dx) => `<rect x="${x + dx - 9}" y="${y - 24}" width="18" height="80" rx="3" fill="${C.cream}" stroke="${C.slate}" stroke-opacity="0.4" stroke-width="2"/>`).join('') +
      `<rect x="${x - 100}" y="${y + 56}" width="200" height="14" rx="3" fill="${C.slate}"/>` +
      `<path d="M${x} ${y - 80} V${y - 118}" stroke="${C.ink}" stroke-opacity="0.6" stroke-width="3"/><path d="M${x} ${y - 118} H${x + 34} L${x + 26} ${y - 108} L${x + 34} ${y - 98} H${x} Z" fill="${C.terracotta}"/>`,
    { tint: C.slate, seed: 16 },
  ),
  Style: atlasPlate(
    (x, y) =>
      `<path d="M${x - 140} ${y + 60} C${x - 80} ${y + 20} ${x - 40} ${y + 90} ${x + 10} ${y + 50} S${x + 90} ${y + 30} ${x + 130} ${y + 60}" fill="none" stroke="${C.ink}" stroke-opacity="0.55" stroke-width="5" stroke-linecap="round"/>` +
      `<g transform="translate(${x + 10} ${y - 10}) rotate(35)"><path d="M0 -80 C26 -50 30 -10 18 30 L0 56 L-18 30 C-30 -10 -26 -50 0 -80 Z" fill="${C.teal}"/><path d="M0 56 V0" stroke="${C.cream}" stroke-width="3"/><circle cy="-4" r="7" fill="${C.cream}"/></g>`,
    { tint: C.teal, seed: 17 },
  ),
};

// ---- empty states ------------------------------------------------------------------------
function atelier() {
  const W = 960;
  const H = 720;
  const defs =
    linear('wall', [
      [0, '#efe6d6'],
      [1, '#e4d7c1'],
    ]) +
    linear('sky', [
      [0, '#bfd9d6'],
      [1, '#f3e2c7'],
    ]) +
    linear('desk', [
      [0, '#a7784f'],
      [1, '#8a603d'],
    ]) +
    radial('lamp', [
      [0, '#fff4d6', 0.75],
      [1, '#fff4d6', 0],
    ], 0.5, 0.5, 0.5);
  const r = rng(3);
  let hills = '';
  hills += `<path d="M440 430 C520 380 600 400 680 370 C760 340 820 380 880 360 V470 H440 Z" fill="#9fbfb0"/>`;
  hills += `<path d="M440 450 C540 420 640 440 720 410 C800 385 850 420 880 410 V470 H440 Z" fill="#7fa394"/>`;
  let birds = '';
  for (let i = 0; i < 3; i++) {
    const bx = 560 + r() * 220;
    const by = 170 + r() * 80;
    birds += `<path d="M${f(bx)} ${f(by)} q8 -8 16 0 q8 -8 16 0" fill="none" stroke="${C.inkSoft}" stroke-opacity="0.5" stroke-width="2.5" stroke-linecap="round"/>`;
  }
  const books = [
    [96, 78, C.teal],
    [134, 64, C.terracotta],
    [166, 84, C.ochre],
    [210, 70, C.slate],
    [244, 58, C.sage],
  ]
    .map(([x, h, c]) => `<rect x="${x}" y="${560 - h * 2.2}" width="${x === 166 ? 40 : 30}" height="${h * 2.2}" rx="4" fill="${c}"/>`)
    .join('');
  return svg(
    W,
    H,
    `<rect width="${W}" height="${H}" fill="url(#wall)"/>` +
      // window
      `<rect x="430" y="110" width="460" height="370" rx="14" fill="#cbb79a"/>` +
      `<rect x="440" y="120" width="440" height="350" rx="8" fill="url(#sky)"/>` +
      `<circle cx="770" cy="230" r="42" fill="#fbe9c0"/>` +
      hills +
      birds +
      `<path d="M660 120 V470 M440 295 H880" stroke="#cbb79a" stroke-width="10"/>` +
      // shelf with books
      `<rect x="80" y="560" width="240" height="12" rx="3" fill="#8a603d"/>` +
      books +
      `<rect x="280" y="500" width="26" height="60" rx="5" fill="${C.plum}" transform="rotate(-12 293 530)"/>` +
      // plant
      `<g transform="translate(120 210)"><path d="M40 120 C10 80 0 40 30 0 C40 50 50 80 40 120 Z" fill="${C.sage}"/><path d="M44 120 C70 90 90 60 84 20 C66 50 54 80 44 120 Z" fill="#91ad86"/><path d="M42 120 C30 90 -10 80 -20 60 C10 60 32 80 42 120 Z" fill="#6d8b63"/><path d="M10 120 H74 L66 180 H18 Z" fill="${C.terracotta}"/></g>` +
      // lamp glow and lamp
      `<circle cx="330" cy="470" r="230" fill="url(#lamp)"/>` +
      `<path d="M250 640 H330 M290 640 L270 470 L330 400" fill="none" stroke="${C.inkSoft}" stroke-width="9" stroke-linecap="round" stroke-linejoin="round"/>` +
      `<path d="M300 380 L380 360 L392 420 L318 440 Z" fill="${C.teal}"/>` +
      // desk
      `<rect x="0" y="640" width="${W}" height="80" fill="url(#desk)"/>` +
      `<rect x="0" y="636" width="${W}" height="10" fill="#b88a5e"/>` +
      // open notebook on the desk
      `<g transform="translate(470 578)"><path d="M0 58 L20 0 H190 L170 58 Z" fill="${C.cream}"/><path d="M170 58 L190 0 H360 L340 58 Z" fill="#fffdf8"/><path d="M40 16 H170 M36 28 H160 M32 40 H150 M210 16 H340 M206 28 H330 M202 40 H300" stroke="${C.slate}" stroke-opacity="0.35" stroke-width="3" stroke-linecap="round"/><path d="M170 58 L190 0" stroke="${C.inkSoft}" stroke-opacity="0.25" stroke-width="2"/></g>` +
      // pen and cup
      `<g transform="translate(860 612) rotate(-18)"><rect width="80" height="9" rx="4" fill="${C.ink}"/><path d="M80 0 L94 4.5 L80 9 Z" fill="${C.ochre}"/></g>` +
      `<g transform="translate(380 586)"><rect width="52" height="56" rx="10" fill="${C.cream}"/><path d="M52 16 C72 16 72 42 52 42" fill="none" stroke="${C.cream}" stroke-width="8"/><path d="M14 -10 C6 -24 22 -30 14 -44 M32 -10 C24 -24 40 -30 32 -44" fill="none" stroke="${C.inkSoft}" stroke-opacity="0.25" stroke-width="3" stroke-linecap="round"/></g>`,
    defs,
  );
}

function newManuscriptArt() {
  const W = 320;
  const defs = linear('bg', [
    [0, C.tealPale],
    [1, '#a9cdc7'],
  ]);
  return svg(
    W,
    W,
    `<rect width="${W}" height="${W}" fill="url(#bg)"/>` +
      `<circle cx="250" cy="70" r="90" fill="#ffffff" fill-opacity="0.25"/>` +
      `<g transform="translate(70 58) rotate(-6)"><rect width="170" height="214" rx="12" fill="${C.teal}"/><rect x="12" y="8" width="156" height="200" rx="8" fill="${C.cream}"/>` +
      [40, 64, 88, 112, 136, 160].map((y) => `<path d="M34 ${y} H${y === 160 ? 110 : 148}" stroke="${C.slate}" stroke-opacity="0.3" stroke-width="4" stroke-linecap="round"/>`).join('') +
      `<path d="M34 20 H90" stroke="${C.terracotta}" stroke-width="6" stroke-linecap="round"/></g>` +
      `<g transform="translate(196 160) rotate(38)"><rect width="20" height="120" rx="6" fill="${C.ochre}"/><rect y="0" width="20" height="20" rx="6" fill="${C.terracotta}"/><path d="M0 120 L10 146 L20 120 Z" fill="${C.cream}"/><path d="M7 138 L10 146 L13 138 Z" fill="${C.ink}"/></g>` +
      `<g fill="${C.cream}"><path d="M52 64 l4 10 l10 4 l-10 4 l-4 10 l-4 -10 l-10 -4 l10 -4 Z"/><path d="M262 238 l3 7 l7 3 l-7 3 l-3 7 l-3 -7 l-7 -3 l7 -3 Z"/></g>`,
    defs,
  );
}

function newSeriesArt() {
  const W = 320;
  const defs = linear('bg', [
    [0, C.ochrePale],
    [1, '#e6c98c'],
  ]);
  const spines = [
    [52, 150, C.teal],
    [88, 170, C.terracotta],
    [128, 140, C.slate],
    [164, 176, C.sage],
    [204, 156, C.plum],
  ]
    .map(
      ([x, h, c]) =>
        `<rect x="${x}" y="${250 - h}" width="34" height="${h}" rx="5" fill="${c}"/><rect x="${x + 6}" y="${262 - h}" width="22" height="6" rx="3" fill="${C.cream}" fill-opacity="0.7"/><rect x="${x + 6}" y="${226}" width="22" height="4" rx="2" fill="${C.cream}" fill-opacity="0.5"/>`,
    )
    .join('');
  return svg(
    W,
    W,
    `<rect width="${W}" height="${W}" fill="url(#bg)"/>` +
      `<circle cx="70" cy="70" r="80" fill="#ffffff" fill-opacity="0.25"/>` +
      spines +
      `<rect x="238" y="96" width="34" height="160" rx="5" fill="${C.ochre}" transform="rotate(14 255 250)"/>` +
      `<rect x="36" y="250" width="248" height="14" rx="4" fill="#8a603d"/>`,
    defs,
  );
}

function noteCard() {
  const W = 600;
  const H = 400;
  const defs = linear('card', [
    [0, '#fffaf0'],
    [1, '#f5ecd9'],
  ]);
  const lines = Array.from({ length: 9 }, (_, i) => `<path d="M40 ${100 + i * 30} H560"/>`).join('');
  return svg(
    W,
    H,
    `<rect width="${W}" height="${H}" rx="18" fill="url(#card)"/>` +
      `<rect x="0" y="0" width="${W}" height="64" rx="18" fill="${C.tealPale}"/><rect x="0" y="46" width="${W}" height="18" fill="${C.tealPale}"/>` +
      `<g stroke="${C.slate}" stroke-opacity="0.16" stroke-width="2">${lines}</g>` +
      `<path d="M76 64 V${H}" stroke="${C.terracotta}" stroke-opacity="0.35" stroke-width="2"/>` +
      `<path d="M${W - 70} ${H} L${W} ${H - 70} V${H - 18} Q${W} ${H} ${W - 18} ${H} Z" fill="${C.paper3}"/>` +
      `<path d="M${W - 70} ${H} L${W} ${H - 70} L${W - 62} ${H - 62} Z" fill="#d4c4a8"/>` +
      `<circle cx="${W / 2}" cy="30" r="12" fill="${C.terracotta}"/><circle cx="${W / 2 - 4}" cy="26" r="4" fill="#ffffff" fill-opacity="0.5"/>`,
    defs,
  );
}

// ---- writing ---------------------------------------------------------------------------
function rasterise(svgText, file, width) {
  mkdirSync(path.dirname(file), { recursive: true });
  const args = ['--format', 'png'];
  if (width) args.push('--width', String(width), '--keep-aspect-ratio');
  const png = execFileSync('rsvg-convert', args, { input: svgText, maxBuffer: 64 * 1024 * 1024 });
  writeFileSync(file, png);
}

const uiArt = path.join(outRoot, 'ui/src/lib/artwork/png');
const jobs = [];
jobs.push([
  wordmark({ ink: C.ink, accent: { page: C.cream, spine: C.teal, ribbon: C.terracotta, outline: C.teal }, height: 128 }),
  path.join(uiArt, 'wordmark-hero.png'),
]);
jobs.push([
  wordmark({ ink: '#ece6db', accent: { page: '#2b3a39', spine: C.tealLight, ribbon: '#e08a6a', outline: C.tealLight }, height: 128 }),
  path.join(uiArt, 'wordmark-dark.png'),
]);
for (const [name, art] of Object.entries(ATLAS)) jobs.push([art, path.join(uiArt, `codex-${name.toLowerCase()}.png`)]);
for (const [name, options] of Object.entries(PERSONAS)) jobs.push([portrait(options), path.join(uiArt, `persona-${name}.png`)]);
jobs.push([atelier(), path.join(uiArt, 'empty-atelier-main.png')]);
jobs.push([newManuscriptArt(), path.join(uiArt, 'empty-new-manuscript.png')]);
jobs.push([newSeriesArt(), path.join(uiArt, 'empty-new-series.png')]);
jobs.push([noteCard(), path.join(uiArt, 'note-card-standard.png')]);
jobs.push([appIcon(64), path.join(outRoot, 'ui/static/favicon.png')]);

const iconRoot = path.join(outRoot, 'app/shell/icons/hicolor');
for (const size of [16, 24, 32, 48, 64, 128, 256, 512])
  jobs.push([appIcon(size), path.join(iconRoot, `${size}x${size}/apps/com.tovrel.vozododer.png`)]);

for (const [text, file] of jobs) rasterise(text, file);
const scalable = path.join(iconRoot, 'scalable/apps/com.tovrel.vozododer.svg');
mkdirSync(path.dirname(scalable), { recursive: true });
writeFileSync(scalable, `${appIcon(256)}\n`);
console.log(`wrote ${jobs.length + 1} files below ${outRoot}`);
