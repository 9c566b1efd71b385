// The analysis worker: holds the WebAssembly module (engine and writers) and
// one session, so the page stays responsive while the engine runs.
'use strict';

importScripts('dodudov.js');

const FORMATS = {list: 0, csv: 1, json: 2};
const MODES = {sine: 0, magnitude: 1};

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

function samples(m) {
  const n = m._dd_sample_count();
  const p = m._dd_samples();
  // The analyser's bytes, as the engine holds them: a copy out of the heap.
  return m.HEAPU8.slice(p, p + n);
}

const ops = {
  // The analyser's own bytes, as they are (dodudov-partials --raw).
  bytes(m, {bytes, name}) {
    const p = copyIn(m, new Uint8Array(bytes));
    const count = withString(m, name, (s) => m._dd_set_bytes(p, bytes.byteLength, s));
    m._free(p);
    if (count < 0) throw new Error('the samples could not be taken');
    return {count, clipped: 0};
  },

  // Decoded channels at 22050/s, mixed and quantised by dodudov-partials'
  // own conversion.
  convert(m, {channels, normalise, name}) {
    const frames = channels[0].length;
    const planar = new Float64Array(frames * channels.length);
    channels.forEach((c, i) => planar.set(c, i * frames));
    const p = copyIn(m, planar);
    const count = withString(m, name, (s) =>
      m._dd_convert(p, channels.length, frames, normalise ? 1 : 0, s));
    m._free(p);
    if (count < 0) throw new Error('the samples could not be converted');
    return {count, clipped: m._dd_clipped()};
  },

  samples(m) {
    return {bytes: samples(m).buffer};
  },

  analyse(m, {mode, peaks, frameMs, hopMs}) {
    const count = m._dd_analyse(MODES[mode], peaks ? 1 : 0, frameMs, hopMs);
    if (count === -1) {
      throw new Error(`that gives more than ${m._dd_max_frames()} frames, ` +
                      'more than the page holds: choose a longer hop, or ' +
                      'peaks only');
    }
    if (count === -2) {
      throw new Error('those frames together go through more than ' +
                      `${m._dd_max_work_seconds()} s of samples, more than ` +
                      'the page takes on: choose a longer hop or shorter ' +
                      'frames');
    }
    if (count < 0) throw new Error('the analysis failed');
    const frames = [];
    for (let i = 0; i < count; ++i) {
      const n = m._dd_pack_frame(i);
      const at = m._dd_packed() / 8;
      const packed = m.HEAPF64.subarray(at, at + 5 * n);
      const frame = {
        time: m._dd_frame_time(i),
        bins: new Int16Array(n),
        frequencies: new Float64Array(n),
        levels: new Int8Array(n),
        phases: new Float32Array(n),
      };
      for (let k = 0; k < n; ++k) {
        frame.bins[k] = packed[5 * k];
        frame.frequencies[k] = packed[5 * k + 1];
        frame.levels[k] = packed[5 * k + 2];
        frame.phases[k] = packed[5 * k + 4];
      }
      frames.push(frame);
    }
    const transfer = frames.flatMap((f) => [f.bins.buffer, f.frequencies.buffer,
                                            f.levels.buffer, f.phases.buffer]);
    return {frames, transfer};
  },

  write(m, {format, threshold}) {
    const size = m._dd_write(FORMATS[format], threshold);
    if (size < 0) throw new Error(`the ${format} could not be written`);
    const p = m._dd_output();
    return {bytes: m.HEAPU8.slice(p, p + size).buffer};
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
