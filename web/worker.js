// The analysis worker: holds the WebAssembly module (engine and writers) and
// one session, so the page stays responsive while the engine runs.
'use strict';

importScripts('dodudov.js');

const ENTRY_COUNT = 11006;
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
  const n = m._dd_byte_count();
  return m.HEAPU8.slice(m._dd_bytes(), m._dd_bytes() + n);
}

const ops = {
  // The analyser's own bytes, as they are.
  bytes(m, {bytes}) {
    const p = copyIn(m, new Uint8Array(bytes));
    m._dd_set_bytes(p, bytes.byteLength);
    m._free(p);
    return {count: m._dd_byte_count(), clipped: 0};
  },

  // Decoded channels at 22050/s, mixed and quantised by the same code as
  // the command line's conversion.
  convert(m, {channels, normalise}) {
    const frames = channels[0].length;
    const planar = new Float32Array(frames * channels.length);
    channels.forEach((c, i) => planar.set(c, i * frames));
    const p = copyIn(m, planar);
    const status = m._dd_convert(p, channels.length, frames, normalise ? 1 : 0);
    m._free(p);
    if (status < 0) throw new Error('the samples could not be converted');
    return {count: m._dd_byte_count(), clipped: m._dd_clipped()};
  },

  analyse(m, {mode, peaks, frameLength, hop}) {
    const count = m._dd_analyse(MODES[mode], peaks ? 1 : 0, frameLength, hop);
    if (count < 0) throw new Error('the analysis failed');
    const frames = [];
    for (let i = 0; i < count; ++i) {
      const p = m._dd_levels(i);
      frames.push({
        start: m._dd_frame_start(i),
        levels: new Int8Array(m.HEAP8.slice(p, p + ENTRY_COUNT)),
      });
    }
    return {frames};
  },

  write(m, {format, threshold, name}) {
    const size = withString(
        m, name, (p) => m._dd_write(FORMATS[format], threshold, p));
    if (size < 0) throw new Error(`the ${format} could not be written`);
    const p = m._dd_output();
    return {bytes: m.HEAPU8.slice(p, p + size).buffer};
  },

  samples(m) {
    return {bytes: samples(m).buffer};
  },
};

onmessage = async (event) => {
  const {id, op} = event.data;
  try {
    const m = await ready;
    const result = ops[op](m, event.data);
    postMessage({id, ok: true, ...result},
                result.bytes ? [result.bytes] : []);
  } catch (error) {
    postMessage({id, ok: false, error: String(error.message || error)});
  }
};
