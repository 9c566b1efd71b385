// The analysis worker: holds the WebAssembly module (engine and writers) and
// one session, so the page stays responsive while the engine runs.
'use strict';

importScripts('dodudov.js');

const FORMATS = {list: 0, csv: 1, json: 2};
const TRACK_FORMATS = {csv: 0, json: 1, sdif: 2, spear: 3};
const FUNDAMENTALS = {none: 0, auto: 1};
const MODES = {sine: 0, magnitude: 1};
const WINDOWS = {'hann': 0, 'blackman-harris': 1, 'rect': 2};

const ready = createDodudov({
  onProgress: (perMille) => postMessage({op: 'progress', value: perMille}),
});

function copyIn(m, typed) {
  const bytes = new Uint8Array(typed.buffer, typed.byteOffset,
                               typed.byteLength);
  const p = m._malloc(Math.max(1, bytes.length));
  if (p === 0) throw new Error('out of memory');
  m.HEAPU8.set(bytes, p);
  return p;
}

function withString(m, text, fn) {
  const size = m.lengthBytesUTF8(text) + 1;
  const p = m._malloc(size);
  m.stringToUTF8(text, p, size);
  try {
    return fn(p);
  } finally {
    m._free(p);
  }
}

// The converted samples, as the engine holds them: copies out of the heap.
function samples(m) {
  const n = m._dd_sample_count(0);
  const w = m._dd_sample_count(1);
  const bytes = m._dd_samples(0);
  const wide = m._dd_samples(1) / 2;
  return {bytes: m.HEAPU8.slice(bytes, bytes + n),
          wide: m.HEAP16.slice(wide, wide + w)};
}

function output(m, size) {
  const p = m._dd_output();
  return m.HEAPU8.slice(p, p + size);
}

function text(m, size) {
  return size > 0 ? m.UTF8ToString(m._dd_output(), size) : '';
}

// What the conversion tells: the counts, both clipping counts, the rate of
// the magnitude mode's samples and, when the part kept is empty,
// dodudov-partials' words for it (of the magnitude mode's samples first).
function converted(m) {
  return {count: m._dd_sample_count(0), countWide: m._dd_sample_count(1),
          rate: m._dd_rate(), clipped: m._dd_clipped(0),
          clippedWide: m._dd_clipped(1),
          fromProblem: text(m, m._dd_from_problem(1)) ||
              text(m, m._dd_from_problem(0))};
}

// Channels at rate, planar, into one way of the conversion (wide: the
// magnitude mode's 16-bit samples).
function convertOne(m, channels, rate, wide, normalise, name, from, to) {
  const frames = channels[0].length;
  const planar = new Float64Array(frames * channels.length);
  channels.forEach((c, i) => planar.set(c, i * frames));
  const p = copyIn(m, planar);
  const count = withString(m, name, (s) =>
    m._dd_convert(p, channels.length, frames, rate, wide ? 1 : 0,
                  normalise ? 1 : 0, s, from, until(to)));
  m._free(p);
  if (count < 0) throw new Error('the samples could not be converted');
}

// The end of the part as the module takes it: negative for none.
function until(to) {
  return to === null ? -1 : to;
}

// Why the engine's work is refused: a sample's work grows with the rate
// (the entries computed), a frame's with its square.
function workRefused(m, rate, what, choice) {
  const seconds = +m._dd_max_work_seconds(rate).toFixed(1);
  return `${what} would take the engine more work than the page takes on, ` +
      `more than that of ${seconds} s of samples at ${rate}/s (120 s at ` +
      `22050/s; the work of each sample grows with the rate): ${choice}`;
}

const ops = {
  // The analyser's own bytes, as they are (dodudov-partials --raw).
  bytes(m, {bytes, name, from, to}) {
    const p = copyIn(m, new Uint8Array(bytes));
    const count = withString(m, name, (s) =>
      m._dd_set_bytes(p, bytes.byteLength, s, from, until(to)));
    m._free(p);
    if (count < 0) throw new Error('the samples could not be taken');
    return converted(m);
  },

  // Decoded channels, mixed and quantised by dodudov-partials' own
  // conversion: channels at rate (an analysis rate) for the magnitude mode,
  // and classic ones at 22050/s for the sine mode (none: channels are at
  // 22050/s already).
  convert(m, {channels, rate, classic, normalise, name, from, to}) {
    convertOne(m, classic || channels, 22050, false, normalise, name, from,
               to);
    convertOne(m, channels, rate, true, normalise, name, from, to);
    return converted(m);
  },

  samples(m) {
    const {bytes, wide} = samples(m);
    return {bytes: bytes.buffer, wide: wide.buffer,
            transfer: [bytes.buffer, wide.buffer]};
  },

  framesProblem(m, {mode, frameMs}) {
    return {problem: text(m, m._dd_frames_problem(MODES[mode], frameMs))};
  },

  analyse(m, {mode, peaks, frameMs, hopMs, window, top}) {
    const count = m._dd_analyse(MODES[mode], peaks ? 1 : 0, frameMs, hopMs,
                                WINDOWS[window], top);
    const rate = mode === 'magnitude' ? m._dd_rate() : 22050;
    if (count === -1) {
      throw new Error(`that gives more than ${m._dd_max_frames(rate)} ` +
                      `frames at ${rate}/s, more than the page holds (every ` +
                      'entry of every frame is held, and a frame holds ' +
                      'more the higher the rate): choose a longer hop, or ' +
                      'peaks only');
    }
    if (count === -2) {
      throw new Error(workRefused(m, rate, frameMs > 0 ?
          'those frames together' : 'the whole sound',
          frameMs > 0 ? 'choose a longer hop or shorter frames' :
              'choose a shorter part with From and to, or frames'));
    }
    if (count < 0) throw new Error('the analysis failed');
    const frames = [];
    for (let i = 0; i < count; ++i) {
      const n = m._dd_pack_frame(i);
      const at = m._dd_packed() / 8;
      const packed = m.HEAPF64.subarray(at, at + 6 * n);
      const frame = {
        time: m._dd_frame_time(i),
        bins: new Int32Array(n),
        frequencies: new Float64Array(n),
        levels: new Int8Array(n),
        phases: new Float32Array(n),
        // Doubles, as the writers compare them with the floor.
        decibels: new Float64Array(n),
      };
      for (let k = 0; k < n; ++k) {
        frame.bins[k] = packed[6 * k];
        frame.frequencies[k] = packed[6 * k + 1];
        frame.levels[k] = packed[6 * k + 2];
        frame.phases[k] = packed[6 * k + 4];
        frame.decibels[k] = packed[6 * k + 5];
      }
      frames.push(frame);
    }
    const transfer = frames.flatMap((f) => [f.bins.buffer, f.frequencies.buffer,
                                            f.levels.buffer, f.phases.buffer,
                                            f.decibels.buffer]);
    return {frames, maximum: m._dd_maximum(), transfer};
  },

  // The partial tracks of the magnitude mode's samples, as
  // dodudov-partials --tracks finds them: each track's points as arrays.
  tracks(m, {window, minDb, maxTracks, minTrackMs, fundamental}) {
    const count = m._dd_tracks(WINDOWS[window], minDb, maxTracks, minTrackMs,
                               FUNDAMENTALS[fundamental], 0);
    if (count === -2) {
      throw new Error(workRefused(m, m._dd_rate(), 'the frames of the tracks',
                                  'choose a shorter part with From and to'));
    }
    if (count === -3) throw new Error(text(m, m._dd_tracks_problem()));
    if (count < 0) throw new Error('the tracks could not be found');
    const tracks = [];
    for (let i = 0; i < count; ++i) {
      const n = m._dd_pack_track(i);
      const at = m._dd_packed() / 8;
      const packed = m.HEAPF64.subarray(at, at + 6 * n);
      const track = {times: new Float64Array(n),
                     frequencies: new Float64Array(n),
                     decibels: new Float64Array(n),
                     harmonic: n > 0 ? packed[5] : 0};
      for (let k = 0; k < n; ++k) {
        track.times[k] = packed[6 * k];
        track.frequencies[k] = packed[6 * k + 1];
        track.decibels[k] = packed[6 * k + 3];
      }
      tracks.push(track);
    }
    const transfer = tracks.flatMap((t) => [t.times.buffer,
                                            t.frequencies.buffer,
                                            t.decibels.buffer]);
    return {tracks, maximum: m._dd_tracks_maximum(), transfer};
  },

  // The latest tracks in a format, as dodudov-partials --tracks writes
  // them.
  tracksFile(m, {format}) {
    const size = m._dd_tracks_write(TRACK_FORMATS[format]);
    if (size < 0) throw new Error(`the tracks ${format} could not be written`);
    return {bytes: output(m, size).buffer};
  },

  // The latest tracks played as dodudov-synth plays their CSV, at rate
  // samples per second; silenced tracks reach rate / 2, and are silent
  // there.
  synth(m, {rate}) {
    const n = m._dd_synth(rate);
    const at = m._dd_synth_samples() / 8;
    const samples = Float32Array.from(m.HEAPF64.subarray(at, at + n));
    return {samples: samples.buffer, silenced: m._dd_synth_silenced(),
            transfer: [samples.buffer]};
  },

  // threshold null: none given; minDb -Infinity lists every entry.
  write(m, {format, threshold, minDb}) {
    const size = m._dd_write(FORMATS[format], threshold === null ? 0 : 1,
                             threshold === null ? 0 : threshold, minDb);
    if (size < 0) throw new Error(`the ${format} could not be written`);
    return {bytes: output(m, size).buffer};
  },
};

onmessage = async (event) => {
  const {id, op} = event.data;
  try {
    const m = await ready;
    const {transfer, ...result} = ops[op](m, event.data);
    postMessage({id, ok: true, ...result},
                transfer || (result.bytes ? [result.bytes] : []));
  } catch (error) {
    postMessage({id, ok: false, error: String(error.message || error)});
  }
};
