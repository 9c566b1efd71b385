// The interactive spectrum (stems or a line over 20 Hz to half the analysis
// rate, linear or log axis, hover readout, drag to zoom, click to mute or
// solo), the spectrogram of frames, and the partial tracks drawn over it.

export const F_LOW = 20;
// The top of the classic analysis at 22050/s; each view's top is that of
// the analysis it shows.
export const F_HIGH = 11025;

// The highest whole frequency of an analysis at rate.
export function topFrequency(rate) {
  return Math.floor(rate / 2);
}

const MARGIN = {left: 46, right: 14, top: 12, bottom: 34};

// Device pixels for a canvas drawn at its CSS size.
function fitCanvas(canvas) {
  const ratio = window.devicePixelRatio || 1;
  const width = canvas.clientWidth || canvas.width;
  const height = Math.round(width * canvas.height / canvas.width) ||
      canvas.height;
  if (canvas.dataset.css !== `${width}x${height}x${ratio}`) {
    canvas.dataset.css = `${width}x${height}x${ratio}`;
    canvas.dataset.w = width;
    canvas.dataset.h = height;
    canvas.width = Math.round(width * ratio);
    canvas.height = Math.round(height * ratio);
  }
  const ctx = canvas.getContext('2d');
  ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
  return {ctx, width: Number(canvas.dataset.w), height: Number(canvas.dataset.h)};
}

function niceTicks(lo, hi, log) {
  if (log) {
    const ticks = [];
    for (let decade = 10; decade <= 100000; decade *= 10) {
      for (const m of [1, 2, 5]) {
        const f = decade * m;
        if (f >= lo && f <= hi) ticks.push(f);
      }
    }
    return ticks;
  }
  const span = hi - lo;
  const raw = span / 8;
  const power = Math.pow(10, Math.floor(Math.log10(raw)));
  const step = [1, 2, 5, 10].map((m) => m * power).find((s) => s >= raw);
  const ticks = [];
  for (let f = Math.ceil(lo / step) * step; f <= hi; f += step) ticks.push(f);
  return ticks;
}

function formatHz(f) {
  return f >= 1000 ? `${+(f / 1000).toFixed(2)} k` : `${+f.toFixed(2)}`;
}

export class Spectrum {
  constructor(canvas, readout, {onToggleMute, onSolo}) {
    this.canvas = canvas;
    this.readout = readout;
    this.onToggleMute = onToggleMute;
    this.onSolo = onSolo;
    this.entries = [];  // {frequency, level, db, key}
    this.signed = false;
    // Magnitude mode: the height is the dB, from bottom to 0, and the
    // floor is drawn.
    this.decibels = false;
    this.bottom = -80;
    this.floor = -Infinity;
    this.threshold = 0;
    this.passes = null;  // whether an entry is listed; else by threshold
    this.muted = new Set();
    this.solo = null;
    this.log = true;
    this.line = false;
    this.top = F_HIGH;
    this.lo = F_LOW;
    this.hi = F_HIGH;
    this.cursor = -1;  // index into entries, for the keyboard
    this.drag = null;
    this.hover = null;
    this.bind();
  }

  set({entries, signed, decibels = false}) {
    this.entries = entries;
    this.signed = signed;
    this.decibels = decibels;
    this.cursor = -1;
    this.draw();
  }

  listed(e) {
    return this.passes ? this.passes(e) : Math.abs(e.level) > this.threshold;
  }

  // What the height shows: the level, or the dB limited to the plot.
  value(e) {
    return this.decibels ? Math.max(this.bottom, e.db) : e.level;
  }

  plot() {
    const {width, height} = fitCanvas(this.canvas);
    return {
      width, height,
      x0: MARGIN.left, x1: width - MARGIN.right,
      y0: MARGIN.top, y1: height - MARGIN.bottom,
    };
  }

  xOf(f, p) {
    const t = this.log ?
        (Math.log(f) - Math.log(this.lo)) / (Math.log(this.hi) - Math.log(this.lo)) :
        (f - this.lo) / (this.hi - this.lo);
    return p.x0 + t * (p.x1 - p.x0);
  }

  fOf(x, p) {
    const t = Math.min(1, Math.max(0, (x - p.x0) / (p.x1 - p.x0)));
    return this.log ?
        Math.exp(Math.log(this.lo) + t * (Math.log(this.hi) - Math.log(this.lo))) :
        this.lo + t * (this.hi - this.lo);
  }

  yOf(value, p) {
    const lo = this.decibels ? this.bottom : (this.signed ? -127 : 0);
    const hi = this.decibels ? 0 : 127;
    return p.y1 - (value - lo) / (hi - lo) * (p.y1 - p.y0);
  }

  // The heights of the grid lines.
  ticks() {
    if (this.decibels) {
      const step = this.bottom < -200 ? 100 : 20;
      const ticks = [];
      for (let db = 0; db >= this.bottom; db -= step) ticks.push(db);
      return ticks;
    }
    return this.signed ? [-127, -64, 0, 64, 127] : [0, 32, 64, 96, 127];
  }

  // The dashed lines: the threshold's levels (in dB, where a level above t
  // begins) and the dB floor.
  limits() {
    if (!this.decibels) {
      return this.signed ? [this.threshold, -this.threshold] : [this.threshold];
    }
    const lines = [];
    if (this.threshold >= 0 && this.threshold < 127) {
      lines.push(20 * Math.log10((this.threshold + 0.5) / 127));
    }
    if (Number.isFinite(this.floor)) lines.push(this.floor);
    return lines;
  }

  audible(e) {
    return this.solo !== null ? e.key === this.solo : !this.muted.has(e.key);
  }

  draw() {
    const p = this.plot();
    const ctx = this.canvas.getContext('2d');
    ctx.clearRect(0, 0, p.width, p.height);
    ctx.font = '11px system-ui, sans-serif';
    // Axes and grid.
    ctx.strokeStyle = '#e3e7ee';
    ctx.fillStyle = '#5b6472';
    ctx.lineWidth = 1;
    ctx.textAlign = 'center';
    for (const f of niceTicks(this.lo, this.hi, this.log)) {
      const x = Math.round(this.xOf(f, p)) + 0.5;
      ctx.beginPath();
      ctx.moveTo(x, p.y0);
      ctx.lineTo(x, p.y1);
      ctx.stroke();
      ctx.fillText(formatHz(f), x, p.y1 + 14);
    }
    ctx.fillText('frequency (Hz)', (p.x0 + p.x1) / 2, p.y1 + 29);
    ctx.textAlign = 'right';
    for (const tick of this.ticks()) {
      const y = Math.round(this.yOf(tick, p)) + 0.5;
      ctx.beginPath();
      ctx.moveTo(p.x0, y);
      ctx.lineTo(p.x1, y);
      ctx.stroke();
      ctx.fillText(String(tick), p.x0 - 6, y + 4);
    }
    ctx.save();
    ctx.translate(12, (p.y0 + p.y1) / 2);
    ctx.rotate(-Math.PI / 2);
    ctx.textAlign = 'center';
    ctx.fillText(this.decibels ? 'dB' : 'level', 0, 0);
    ctx.restore();
    // Threshold.
    ctx.strokeStyle = '#e0a030';
    ctx.setLineDash([4, 3]);
    const lowest = this.decibels ? this.bottom : (this.signed ? -127 : 0);
    for (const t of this.limits()) {
      if (t < lowest || t > (this.decibels ? 0 : 127)) continue;
      const y = Math.round(this.yOf(t, p)) + 0.5;
      ctx.beginPath();
      ctx.moveTo(p.x0, y);
      ctx.lineTo(p.x1, y);
      ctx.stroke();
    }
    ctx.setLineDash([]);
    // Data.
    ctx.save();
    ctx.beginPath();
    ctx.rect(p.x0, p.y0 - 2, p.x1 - p.x0, p.y1 - p.y0 + 4);
    ctx.clip();
    const base = this.yOf(lowest, p);
    if (this.line) {
      ctx.strokeStyle = '#1f6feb';
      ctx.beginPath();
      let started = false;
      for (const e of this.entries) {
        if (e.frequency < this.lo || e.frequency > this.hi) continue;
        const x = this.xOf(e.frequency, p);
        const y = this.yOf(this.value(e), p);
        if (started) ctx.lineTo(x, y); else ctx.moveTo(x, y);
        started = true;
      }
      ctx.stroke();
    }
    for (const e of this.entries) {
      if (e.frequency < this.lo || e.frequency > this.hi) continue;
      const listed = this.listed(e);
      if (this.line && !listed) continue;
      const x = Math.round(this.xOf(e.frequency, p)) + 0.5;
      const y = this.yOf(this.value(e), p);
      ctx.strokeStyle = !listed ? '#c7ccd4' :
          (this.audible(e) ? '#1f6feb' : '#b0b6c0');
      if (this.line) {
        ctx.fillStyle = ctx.strokeStyle;
        ctx.fillRect(x - 1.5, y - 1.5, 3, 3);
      } else {
        ctx.beginPath();
        ctx.moveTo(x, base);
        ctx.lineTo(x, y);
        ctx.stroke();
      }
    }
    const focus = this.cursor >= 0 ? this.entries[this.cursor] : this.hover;
    if (focus) {
      const x = this.xOf(focus.frequency, p);
      ctx.strokeStyle = '#d1242f';
      ctx.beginPath();
      ctx.arc(x, this.yOf(this.value(focus), p), 4, 0, 2 * Math.PI);
      ctx.stroke();
    }
    ctx.restore();
    if (this.drag && Math.abs(this.drag.x1 - this.drag.x0) > 3) {
      ctx.fillStyle = 'rgba(31, 111, 235, 0.15)';
      ctx.fillRect(Math.min(this.drag.x0, this.drag.x1), p.y0,
                   Math.abs(this.drag.x1 - this.drag.x0), p.y1 - p.y0);
    }
  }

  // The entry nearest to x (CSS pixels) within 8 pixels, listed ones first.
  nearest(x) {
    const p = this.plot();
    let best = null;
    let bestDistance = 8;
    for (const pass of [true, false]) {
      for (const e of this.entries) {
        if (pass && !this.listed(e)) continue;
        if (e.frequency < this.lo || e.frequency > this.hi) continue;
        const d = Math.abs(this.xOf(e.frequency, p) - x);
        if (d < bestDistance) {
          bestDistance = d;
          best = e;
        }
      }
      if (best) break;
    }
    return best;
  }

  describe(e) {
    if (!e) return '\u00a0';
    const state = !this.listed(e) ? 'below the threshold' :
        (this.audible(e) ? 'listed' : 'listed, muted');
    const db = !this.decibels ? '' : Number.isFinite(e.db) ?
        `, ${e.db.toFixed(3)} dB` : ', -inf dB';
    return `${+e.frequency.toFixed(3)} Hz, level ${e.level}${db} (${state})`;
  }

  show(e, x) {
    this.hover = e;
    const p = this.plot();
    const where = x === undefined ? '' :
        `pointer at ${this.fOf(x, p).toFixed(1)} Hz; `;
    this.readout.textContent = e ? where + this.describe(e) : where || '\u00a0';
    this.draw();
  }

  zoom(lo, hi) {
    this.lo = Math.max(F_LOW, Math.min(lo, hi));
    this.hi = Math.min(this.top, Math.max(lo, hi));
    if (this.hi - this.lo < 2) {
      const mid = (this.lo + this.hi) / 2;
      this.lo = Math.max(F_LOW, mid - 1);
      this.hi = Math.min(this.top, mid + 1);
    }
    // The range shown, for assistive tools and tests.
    this.canvas.dataset.range = `${this.lo.toFixed(1)}-${this.hi.toFixed(1)}`;
    this.draw();
  }

  zoomBy(factor) {
    const focus = this.cursor >= 0 ? this.entries[this.cursor].frequency :
        (this.log ? Math.sqrt(this.lo * this.hi) : (this.lo + this.hi) / 2);
    if (this.log) {
      const a = Math.log(focus);
      this.zoom(Math.exp(a - (a - Math.log(this.lo)) * factor),
                Math.exp(a + (Math.log(this.hi) - a) * factor));
    } else {
      this.zoom(focus - (focus - this.lo) * factor,
                focus + (this.hi - focus) * factor);
    }
  }

  moveCursor(step) {
    const listed = [];
    this.entries.forEach((e, i) => {
      if (this.listed(e)) listed.push(i);
    });
    if (listed.length === 0) return;
    let at = listed.indexOf(this.cursor);
    at = at < 0 ? (step > 0 ? 0 : listed.length - 1) :
        Math.min(listed.length - 1, Math.max(0, at + step));
    this.cursor = listed[at];
    const f = this.entries[this.cursor].frequency;
    if (f < this.lo || f > this.hi) this.zoom(F_LOW, this.top);
    this.show(this.entries[this.cursor]);
  }

  bind() {
    const c = this.canvas;
    const local = (event) => event.clientX - c.getBoundingClientRect().left;
    c.addEventListener('mousedown', (event) => {
      this.drag = {x0: local(event), x1: local(event)};
    });
    c.addEventListener('mousemove', (event) => {
      const x = local(event);
      if (this.drag) {
        this.drag.x1 = x;
        this.draw();
        return;
      }
      this.cursor = -1;
      this.show(this.nearest(x), x);
    });
    c.addEventListener('mouseleave', () => {
      if (!this.drag) this.show(null);
    });
    window.addEventListener('mouseup', (event) => {
      if (!this.drag) return;
      const {x0} = this.drag;
      const x1 = local(event);
      this.drag = null;
      if (Math.abs(x1 - x0) > 3) {
        const p = this.plot();
        this.zoom(this.fOf(Math.min(x0, x1), p), this.fOf(Math.max(x0, x1), p));
      } else if (event.target === c) {
        const e = this.nearest(x1);
        if (e && this.listed(e)) {
          if (event.shiftKey) this.onSolo(e.key); else this.onToggleMute(e.key);
        }
        this.show(e, x1);
      }
    });
    c.addEventListener('dblclick', () => this.zoom(F_LOW, this.top));
    c.addEventListener('keydown', (event) => {
      const e = this.cursor >= 0 ? this.entries[this.cursor] : null;
      switch (event.key) {
        case 'ArrowRight': this.moveCursor(1); break;
        case 'ArrowLeft': this.moveCursor(-1); break;
        case 'Home': this.cursor = -1; this.moveCursor(1); break;
        case 'End': this.cursor = -1; this.moveCursor(-1); break;
        case '+': case '=': this.zoomBy(0.5); break;
        case '-': this.zoomBy(2); break;
        case '0': this.zoom(F_LOW, this.top); break;
        case 'm': case 'M': case 'Enter': case ' ':
          if (e) this.onToggleMute(e.key);
          break;
        case 's': case 'S':
          if (e) this.onSolo(e.key);
          break;
        default: return;
      }
      event.preventDefault();
      if (e && this.cursor >= 0) this.show(this.entries[this.cursor]);
    });
    window.addEventListener('resize', () => this.draw());
  }
}

// Shade 0..127 to a dark-to-bright colour.
function colour(level) {
  const t = Math.max(0, Math.min(1, level / 127));
  const stops = [[13, 8, 135], [126, 3, 168], [204, 71, 120], [248, 149, 64],
                 [240, 249, 33]];
  const at = t * (stops.length - 1);
  const i = Math.min(stops.length - 2, Math.floor(at));
  const u = at - i;
  return stops[i].map((v, k) => Math.round(v + (stops[i + 1][k] - v) * u));
}

// The image of frames, w by h pixels: column col shows frameOf(col), each
// pixel row the strongest entry of its band of frequencies (fOfRow from 0 at
// the bottom to 1 at the top). A frame's values reach its own analysis's
// top, which may lie below the image's: above it, nothing is shown.
function frameImage(ctx, w, h, frameOf, shade, fOfRow) {
  const image = ctx.createImageData(w, h);
  const bands = [];
  for (let row = 0; row < h; ++row) {
    const top = fOfRow(1 - row / h);
    const bottom = fOfRow(1 - (row + 1) / h);
    const a = Math.max(0, Math.floor(bottom) - F_LOW);
    const b = Math.max(a, Math.ceil(top) - F_LOW);
    bands.push([a, b]);
  }
  for (let col = 0; col < w; ++col) {
    const frame = frameOf(col);
    const last = frame.values.length - 1;
    for (let row = 0; row < h; ++row) {
      const [a, b] = bands[row];
      let value = -Infinity;
      for (let k = a; k <= Math.min(b, last); ++k) {
        value = Math.max(value, frame.values[k]);
      }
      const [r, g, bl] = colour(shade(value));
      const o = (row * w + col) * 4;
      image.data[o] = r;
      image.data[o + 1] = g;
      image.data[o + 2] = bl;
      image.data[o + 3] = 255;
    }
  }
  return image;
}

export class Spectrogram {
  constructor(canvas, readout, onSelect) {
    this.canvas = canvas;
    this.readout = readout;
    this.onSelect = onSelect;
    this.frames = [];  // {time, values}: per whole frequency
    this.selected = 0;
    // Values are dB (from bottom to 0) in magnitude mode, else level
    // magnitudes 0..127.
    this.decibels = false;
    this.bottom = -80;
    this.log = true;
    this.top = F_HIGH;
    this.frameSeconds = 0;
    canvas.addEventListener('click', (event) => {
      const p = this.plot();
      const x = event.clientX - canvas.getBoundingClientRect().left;
      const i = Math.floor((x - p.x0) / (p.x1 - p.x0) * this.frames.length);
      if (i >= 0 && i < this.frames.length) this.select(i);
    });
    canvas.addEventListener('keydown', (event) => {
      const step = {ArrowRight: 1, ArrowLeft: -1}[event.key];
      if (!step) return;
      event.preventDefault();
      this.select(Math.min(this.frames.length - 1,
                           Math.max(0, this.selected + step)));
    });
  }

  set(frames, frameSeconds) {
    this.frames = frames;
    this.frameSeconds = frameSeconds;
    this.selected = 0;
    this.draw();
  }

  select(i) {
    this.selected = i;
    const f = this.frames[i];
    this.readout.textContent =
        `frame ${i + 1} of ${this.frames.length}, from ${f.time.toFixed(3)} s`;
    this.draw();
    this.onSelect(i);
  }

  plot() {
    const {width, height} = fitCanvas(this.canvas);
    return {width, height, x0: MARGIN.left, x1: width - 70,
            y0: MARGIN.top, y1: height - MARGIN.bottom};
  }

  // A value as a shade 0..127.
  shade(v) {
    return this.decibels ? 127 * Math.max(0, 1 - v / this.bottom) : v;
  }

  fOfRow(t) {
    return this.log ? F_LOW * Math.pow(this.top / F_LOW, t) :
        F_LOW + t * (this.top - F_LOW);
  }

  draw() {
    if (this.frames.length === 0) return;
    // The frequency shown at the top, for assistive tools and tests.
    this.canvas.dataset.top = String(this.top);
    const p = this.plot();
    const ctx = this.canvas.getContext('2d');
    ctx.clearRect(0, 0, p.width, p.height);
    const ratio = window.devicePixelRatio || 1;
    const w = Math.max(1, Math.round((p.x1 - p.x0) * ratio));
    const h = Math.max(1, Math.round((p.y1 - p.y0) * ratio));
    const image = frameImage(ctx, w, h, (col) => this.frames[Math.min(
        this.frames.length - 1, Math.floor(col / w * this.frames.length))],
                             (v) => this.shade(v), (t) => this.fOfRow(t));
    ctx.putImageData(image, Math.round(p.x0 * ratio), Math.round(p.y0 * ratio));
    ctx.font = '11px system-ui, sans-serif';
    ctx.fillStyle = '#5b6472';
    ctx.strokeStyle = '#5b6472';
    // Frequency axis.
    ctx.textAlign = 'right';
    for (const f of niceTicks(F_LOW, this.top, this.log)) {
      const t = this.log ? Math.log(f / F_LOW) / Math.log(this.top / F_LOW) :
          (f - F_LOW) / (this.top - F_LOW);
      const y = p.y1 - t * (p.y1 - p.y0);
      ctx.fillText(formatHz(f), p.x0 - 6, y + 4);
    }
    // Time axis.
    ctx.textAlign = 'center';
    const n = this.frames.length;
    const every = Math.max(1, Math.ceil(n / 8));
    for (let i = 0; i < n; i += every) {
      const x = p.x0 + (i + 0.5) / n * (p.x1 - p.x0);
      ctx.fillText(`${this.frames[i].time.toFixed(2)}`, x, p.y1 + 14);
    }
    ctx.fillText('time (s)', (p.x0 + p.x1) / 2, p.y1 + 29);
    // The frame shown in the spectrum.
    const sx = p.x0 + this.selected / n * (p.x1 - p.x0);
    ctx.strokeStyle = '#ffffff';
    ctx.lineWidth = 2;
    ctx.strokeRect(sx, p.y0, (p.x1 - p.x0) / n, p.y1 - p.y0);
    ctx.lineWidth = 1;
    // Colour bar.
    const bx = p.x1 + 16;
    for (let y = p.y0; y < p.y1; ++y) {
      const [r, g, b] = colour(127 * (p.y1 - y) / (p.y1 - p.y0));
      ctx.fillStyle = `rgb(${r},${g},${b})`;
      ctx.fillRect(bx, y, 12, 1);
    }
    ctx.fillStyle = '#5b6472';
    ctx.textAlign = 'left';
    ctx.fillText(this.decibels ? '0 dB' : '127', bx + 16, p.y0 + 8);
    ctx.fillText(this.decibels ? String(this.bottom) : '0', bx + 16, p.y1);
    ctx.fillText(this.decibels ? 'dB' : 'level', bx - 4, p.y1 + 14);
  }
}

// The partial tracks, frequency against time over the whole sound, on the
// spectrogram of the analysis when it has frames (each frame shown about its
// middle, as a track point is placed) or on a dark ground; each segment
// brighter and wider the louder its ends. Hover reads out the nearest point.
export class TrackView {
  constructor(canvas, readout) {
    this.canvas = canvas;
    this.readout = readout;
    this.tracks = [];  // {times, frequencies, decibels, harmonic}
    this.duration = 0;  // seconds
    this.bottom = -80;  // the dB drawn faintest and thinnest
    this.log = true;
    this.top = F_HIGH;
    this.ground = null;  // {frames, frameSeconds, decibels}, or null
    canvas.addEventListener('mousemove', (event) => {
      const r = canvas.getBoundingClientRect();
      this.point(event.clientX - r.left, event.clientY - r.top);
    });
    window.addEventListener('resize', () => this.draw());
  }

  set({tracks, duration, ground}) {
    this.tracks = tracks;
    this.duration = duration;
    this.ground = ground;
    this.canvas.dataset.tracks = String(tracks.length);
    this.draw();
  }

  plot() {
    const {width, height} = fitCanvas(this.canvas);
    return {width, height, x0: MARGIN.left, x1: width - 70,
            y0: MARGIN.top, y1: height - MARGIN.bottom};
  }

  // The share of the height of a frequency, 0 at F_LOW and 1 at the top.
  rise(f) {
    return this.log ? Math.log(f / F_LOW) / Math.log(this.top / F_LOW) :
        (f - F_LOW) / (this.top - F_LOW);
  }

  xOf(t, p) {
    return p.x0 + t / this.duration * (p.x1 - p.x0);
  }

  yOf(f, p) {
    return p.y1 - Math.max(0, Math.min(1, this.rise(f))) * (p.y1 - p.y0);
  }

  // 0 for the bottom dB or below, 1 for 0 dB.
  loudness(db) {
    return Math.max(0, Math.min(1, 1 - db / this.bottom));
  }

  // The frame whose middle is nearest to time t.
  frameAt(t) {
    const {frames, frameSeconds} = this.ground;
    let lo = 0;
    let hi = frames.length - 1;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      const a = frames[mid].time + frameSeconds / 2;
      const b = frames[mid + 1].time + frameSeconds / 2;
      if (t - a > b - t) lo = mid + 1; else hi = mid;
    }
    return frames[lo];
  }

  draw() {
    if (this.duration <= 0) return;
    const p = this.plot();
    this.canvas.dataset.plot = [p.x0, p.y0, p.x1, p.y1].join(',');
    this.canvas.dataset.top = String(this.top);
    const ctx = this.canvas.getContext('2d');
    ctx.clearRect(0, 0, p.width, p.height);
    const ratio = window.devicePixelRatio || 1;
    if (this.ground && this.ground.frames.length > 0) {
      const w = Math.max(1, Math.round((p.x1 - p.x0) * ratio));
      const h = Math.max(1, Math.round((p.y1 - p.y0) * ratio));
      const {decibels} = this.ground;
      const shade = (v) => decibels ? 127 * Math.max(0, 1 - v / this.bottom) :
          v;
      const fOfRow = (t) => this.log ? F_LOW * Math.pow(this.top / F_LOW, t) :
          F_LOW + t * (this.top - F_LOW);
      const image = frameImage(ctx, w, h,
          (col) => this.frameAt((col + 0.5) / w * this.duration), shade,
          fOfRow);
      ctx.putImageData(image, Math.round(p.x0 * ratio),
                       Math.round(p.y0 * ratio));
    } else {
      ctx.fillStyle = '#0d0887';
      ctx.fillRect(p.x0, p.y0, p.x1 - p.x0, p.y1 - p.y0);
    }
    ctx.save();
    ctx.beginPath();
    ctx.rect(p.x0, p.y0, p.x1 - p.x0, p.y1 - p.y0);
    ctx.clip();
    ctx.lineCap = 'round';
    // A dark edge first, so that a track stands out from the bright band of
    // the spectrogram that it follows.
    for (const edge of [true, false]) {
      for (const track of this.tracks) {
        const n = track.times.length;
        for (let k = 0; k < n; ++k) {
          const j = Math.min(n - 1, k + 1);
          if (n > 1 && j === k) break;
          const s = (this.loudness(track.decibels[k]) +
                     this.loudness(track.decibels[j])) / 2;
          ctx.strokeStyle = edge ? 'rgba(0, 0, 0, 0.5)' :
              `rgba(255, 255, 255, ${0.35 + 0.65 * s})`;
          ctx.lineWidth = 0.75 + 2.25 * s + (edge ? 2 : 0);
          ctx.beginPath();
          ctx.moveTo(this.xOf(track.times[k], p),
                     this.yOf(track.frequencies[k], p));
          ctx.lineTo(this.xOf(track.times[j], p),
                     this.yOf(track.frequencies[j], p));
          ctx.stroke();
        }
      }
    }
    ctx.restore();
    ctx.font = '11px system-ui, sans-serif';
    ctx.fillStyle = '#5b6472';
    ctx.textAlign = 'right';
    for (const f of niceTicks(F_LOW, this.top, this.log)) {
      ctx.fillText(formatHz(f), p.x0 - 6, this.yOf(f, p) + 4);
    }
    ctx.textAlign = 'center';
    const step = niceTicks(0, this.duration, false);
    for (const t of step) {
      ctx.fillText(`${+t.toFixed(3)}`, this.xOf(t, p), p.y1 + 14);
    }
    ctx.fillText('time (s)', (p.x0 + p.x1) / 2, p.y1 + 29);
  }

  // Reads out the point nearest to (x, y), within a few pixels.
  point(x, y) {
    const p = this.plot();
    let best = null;
    let bestDistance = 64;
    this.tracks.forEach((track, i) => {
      for (let k = 0; k < track.times.length; ++k) {
        const dx = this.xOf(track.times[k], p) - x;
        const dy = this.yOf(track.frequencies[k], p) - y;
        if (dx * dx + dy * dy < bestDistance) {
          bestDistance = dx * dx + dy * dy;
          best = {i, track, k};
        }
      }
    });
    if (!best) {
      this.readout.textContent = '\u00a0';
      return;
    }
    const {i, track, k} = best;
    const db = track.decibels[k].toFixed(3);
    this.readout.textContent =
        `track ${i}: ${track.frequencies[k].toFixed(4)} Hz at ` +
        `${track.times[k].toFixed(6)} s, ${db === '-0.000' ? '0.000' : db} dB` +
        (track.harmonic > 0 ? `, harmonic ${track.harmonic}` : '');
  }
}
