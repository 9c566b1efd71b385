// What the page can tell about a file before the browser decodes it: the
// analyser's own formats, which skip the decoder, and the rate and channels
// that headers hold, which decoding hides (the browser resamples to the
// rate it decodes at).

// The classic analysis's rate: the sine mode's, raw input's and the partial
// list's.
export const SAMPLE_RATE = 22050;
// Longer recordings would keep the engine busy for minutes.
export const MAX_SECONDS = 60;
// Compressed files can hold far more than MAX_SECONDS; anything this big is
// refused before decoding.
export const MAX_FILE_BYTES = 256 * 1024 * 1024;
// libsndfile's limit (SF_MAX_CHANNELS), at which dodudov-partials refuses a
// file as it opens it, with libsndfile's words: the page refuses the same
// files, since its downloads promise the command line's bytes.
export const MAX_CHANNELS = 1024;
export const TOO_MANY_CHANNELS = 'Too many channels specified';

function ascii(view, offset, length) {
  let s = '';
  for (let i = 0; i < length && offset + i < view.byteLength; ++i) {
    s += String.fromCharCode(view.getUint8(offset + i));
  }
  return s;
}

// The fmt and data chunks of a RIFF WAVE file, or null if it is not one.
export function parseWav(buffer) {
  const view = new DataView(buffer);
  if (view.byteLength < 12 || ascii(view, 0, 4) !== 'RIFF' ||
      ascii(view, 8, 4) !== 'WAVE') {
    return null;
  }
  const wav = {format: 0, channels: 0, rate: 0, bits: 0, dataOffset: -1,
               dataLength: 0};
  let offset = 12;
  while (offset + 8 <= view.byteLength) {
    const id = ascii(view, offset, 4);
    const size = view.getUint32(offset + 4, true);
    const body = offset + 8;
    if (id === 'fmt ' && size >= 16 && body + 16 <= view.byteLength) {
      wav.format = view.getUint16(body, true);
      wav.channels = view.getUint16(body + 2, true);
      wav.rate = view.getUint32(body + 4, true);
      wav.bits = view.getUint16(body + 14, true);
      // WAVE_FORMAT_EXTENSIBLE carries the real format in its sub-format.
      if (wav.format === 0xfffe && size >= 26 &&
          body + 26 <= view.byteLength) {
        wav.format = view.getUint16(body + 24, true);
      }
    } else if (id === 'data') {
      wav.dataOffset = body;
      wav.dataLength = Math.min(size, view.byteLength - body);
      break;
    }
    offset = body + size + (size & 1);
  }
  return wav.dataOffset >= 0 && wav.channels > 0 ? wav : null;
}

// Unsigned 8-bit PCM, mono, 22050/s: the analyser's samples in a WAV.
export function isAnalyserWav(wav) {
  return wav !== null && wav.format === 1 && wav.bits === 8 &&
      wav.channels === 1 && wav.rate === SAMPLE_RATE;
}

// Integer PCM of 8 to 32 bits or float of 32 or 64, which wavChannels reads.
export function isPlainWav(wav) {
  return wav !== null && wav.channels > 0 &&
      ((wav.format === 1 && [8, 16, 24, 32].includes(wav.bits)) ||
       (wav.format === 3 && [32, 64].includes(wav.bits)));
}

// The channels of a plain WAV in full scale, as libsndfile reads them for
// dodudov-partials: unsigned 8-bit (u - 128) / 128, signed integers over
// 2^(bits - 1), floats unchanged. (The browser's decoder scales positive
// 16-bit samples by 1/32767 instead, so it cannot give the same samples.)
export function wavChannels(buffer, wav) {
  const view = new DataView(buffer, wav.dataOffset, wav.dataLength);
  const width = wav.bits / 8;
  const frames = Math.floor(wav.dataLength / (width * wav.channels));
  const channels = [];
  for (let c = 0; c < wav.channels; ++c) channels.push(new Float64Array(frames));
  const read = {
    '1,8': (o) => (view.getUint8(o) - 128) / 128,
    '1,16': (o) => view.getInt16(o, true) / 32768,
    '1,24': (o) => ((view.getUint8(o) | (view.getUint8(o + 1) << 8) |
                     (view.getInt8(o + 2) << 16))) / 8388608,
    '1,32': (o) => view.getInt32(o, true) / 2147483648,
    '3,32': (o) => view.getFloat32(o, true),
    '3,64': (o) => view.getFloat64(o, true),
  }[`${wav.format},${wav.bits}`];
  let o = 0;
  for (let j = 0; j < frames; ++j) {
    for (let c = 0; c < wav.channels; ++c, o += width) channels[c][j] = read(o);
  }
  return channels;
}

// The rates the magnitude analysis takes; a sound at another rate is
// resampled to the nearest of them, as dodudov-partials does.
export const LOWEST_RATE = 8000;
export const HIGHEST_RATE = 192000;

export function analysisRate(rate) {
  return Math.min(HIGHEST_RATE, Math.max(LOWEST_RATE, rate));
}

// An 80-bit IEEE extended float, big-endian, as AIFF's COMM holds its rate;
// 0 for anything that is not a positive finite number.
function extended(view, offset) {
  const exponent = view.getUint16(offset) & 0x7fff;
  if ((view.getUint8(offset) & 0x80) !== 0 || exponent === 0x7fff) return 0;
  const mantissa = view.getUint32(offset + 2) * 2 ** 32 +
      view.getUint32(offset + 6);
  return mantissa * 2 ** (exponent - 16383 - 63);
}

// AIFF or AIFF-C: the COMM chunk's rate, channels and sample frames.
function aiffInfo(view) {
  const form = ascii(view, 8, 4);
  if (ascii(view, 0, 4) !== 'FORM' || (form !== 'AIFF' && form !== 'AIFC')) {
    return null;
  }
  for (let offset = 12; offset + 8 <= view.byteLength;) {
    const size = view.getUint32(offset + 4);
    const body = offset + 8;
    if (ascii(view, offset, 4) === 'COMM') {
      if (size < 18 || body + 18 > view.byteLength) return null;
      const rate = Math.round(extended(view, body + 8));
      const channels = view.getUint16(body);
      if (rate <= 0 || channels === 0) return null;
      return {rate, channels, frames: view.getUint32(body + 2)};
    }
    offset = body + size + (size & 1);
  }
  return null;
}

// The first packet of an Ogg stream: a Vorbis identification header (its
// rate and channels), or an Opus one (whose decoder always gives 48000/s).
function oggInfo(view) {
  if (view.byteLength < 28 || ascii(view, 0, 4) !== 'OggS') return null;
  const packet = 27 + view.getUint8(26);
  if (view.byteLength >= packet + 16 &&
      ascii(view, packet, 7) === '\x01vorbis') {
    const rate = view.getUint32(packet + 12, true);
    const channels = view.getUint8(packet + 11);
    return rate > 0 && channels > 0 ? {rate, channels, frames: null} : null;
  }
  if (view.byteLength >= packet + 10 && ascii(view, packet, 8) === 'OpusHead') {
    const channels = view.getUint8(packet + 9);
    return channels > 0 ? {rate: 48000, channels, frames: null} : null;
  }
  return null;
}

// The first MPEG audio frame header of an MP3, after any ID3v2 tag (and the
// zero bytes that pad one): its rate and channels.
function mp3Info(view) {
  let offset = 0;
  if (view.byteLength >= 10 && ascii(view, 0, 3) === 'ID3') {
    // A syncsafe size: seven bits a byte; a footer adds ten more bytes.
    const b = (i) => view.getUint8(i) & 0x7f;
    offset = 10 + ((b(6) << 21) | (b(7) << 14) | (b(8) << 7) | b(9)) +
        ((view.getUint8(5) & 0x10) !== 0 ? 10 : 0);
  }
  while (offset < view.byteLength && view.getUint8(offset) === 0) ++offset;
  if (offset + 4 > view.byteLength) return null;
  const b1 = view.getUint8(offset + 1);
  const b2 = view.getUint8(offset + 2);
  const version = (b1 >> 3) & 3;  // 0: 2.5, 1: reserved, 2: 2, 3: 1
  const layer = (b1 >> 1) & 3;    // 0: reserved
  const bitrate = b2 >> 4;        // 15: not allowed
  const index = (b2 >> 2) & 3;    // 3: reserved
  if (view.getUint8(offset) !== 0xff || (b1 & 0xe0) !== 0xe0 ||
      version === 1 || layer === 0 || bitrate === 15 || index === 3) {
    return null;
  }
  const rate = [44100, 48000, 32000][index] / {0: 4, 2: 2, 3: 1}[version];
  const channels = (view.getUint8(offset + 3) >> 6) === 3 ? 1 : 2;
  return {rate, channels, frames: null};
}

// Rate, channels and frames (per channel, at the file's rate) from the
// header of a WAV, AIFF, FLAC, Ogg Vorbis or Opus, or MP3 file; frames is
// null where the header does not tell them (a WAV the page does not read
// itself, a FLAC without its total, Ogg and MP3). Null for other formats,
// and for headers that do not hold together.
export function headerInfo(buffer) {
  const wav = parseWav(buffer);
  if (wav) {
    const frames = isPlainWav(wav) ?
        Math.floor(wav.dataLength / (wav.bits / 8 * wav.channels)) : null;
    return {rate: wav.rate, channels: wav.channels, frames};
  }
  const view = new DataView(buffer);
  if (view.byteLength >= 26 && ascii(view, 0, 4) === 'fLaC') {
    // STREAMINFO follows the 4-byte block header: from byte 18 of the file
    // on, 20 bits of rate, 3 of channels - 1, 5 of bits per sample - 1 and
    // 36 of frames (0: not known).
    const b = (i) => view.getUint8(i);
    const rate = (b(18) << 12) | (b(19) << 4) | (b(20) >> 4);
    const channels = ((b(20) >> 1) & 7) + 1;
    const total = (b(21) & 0x0f) * 2 ** 32 +
        ((b(22) << 24) >>> 0) + ((b(23) << 16) | (b(24) << 8) | b(25));
    return rate > 0 ? {rate, channels, frames: total > 0 ? total : null} :
        null;
  }
  if (view.byteLength < 12) return null;
  return aiffInfo(view) || oggInfo(view) || mp3Info(view);
}

export function isRawName(name) {
  return /\.raw$/i.test(name);
}

// 16-bit samples as a mono WAV at rate: libsndfile reads each back as
// v / 32768, which dodudov-partials --no-normalize quantises to v again.
export function wideWav(wide, rate) {
  const data = wide.length * 2;
  const view = new DataView(new ArrayBuffer(44 + data));
  const text = (offset, s) => {
    for (let i = 0; i < s.length; ++i) {
      view.setUint8(offset + i, s.charCodeAt(i));
    }
  };
  text(0, 'RIFF');
  view.setUint32(4, 36 + data, true);
  text(8, 'WAVE');
  text(12, 'fmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);  // integer PCM
  view.setUint16(22, 1, true);  // mono
  view.setUint32(24, rate, true);
  view.setUint32(28, rate * 2, true);
  view.setUint16(32, 2, true);
  view.setUint16(34, 16, true);
  text(36, 'data');
  view.setUint32(40, data, true);
  for (let j = 0; j < wide.length; ++j) {
    view.setInt16(44 + 2 * j, wide[j], true);
  }
  return view.buffer;
}
