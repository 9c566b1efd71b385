// The page's reading of file headers under node: the rate, channels and
// frames that headerInfo finds in hand-made headers of each format it
// knows, its refusal of headers that do not hold together, the rates held
// to 8000..192000, and, when sox is there, the rates of files sox writes.
//
// Configured by the environment (ctest sets it): DODUDOV_WEB_DIST (the built
// page). Without sox its files are skipped, except under CI=true, where
// that fails.
'use strict';

const assert = require('node:assert/strict');
const {execFileSync} = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const DIST = process.env.DODUDOV_WEB_DIST || '';

// The page's module, which node takes as a script by its name: imported
// from its text instead.
async function pageModule(name) {
  const text = fs.readFileSync(path.join(DIST, name), 'utf8');
  return import('data:text/javascript,' + encodeURIComponent(text));
}

function bytes(...parts) {
  const out = [];
  for (const p of parts) {
    if (typeof p === 'string') {
      for (const c of p) out.push(c.charCodeAt(0));
    } else {
      out.push(...p);
    }
  }
  return new Uint8Array(out).buffer;
}
const u16le = (v) => [v & 255, v >> 8];
const u32le = (v) => [v & 255, (v >> 8) & 255, (v >> 16) & 255, v >>> 24];
const u16be = (v) => [v >> 8, v & 255];
const u32be = (v) => [v >>> 24, (v >> 16) & 255, (v >> 8) & 255, v & 255];

function wav(rate, channels, bits, dataBytes, format = 1) {
  const fmt = [...u16le(format), ...u16le(channels), ...u32le(rate),
               ...u32le(rate * channels * bits / 8),
               ...u16le(channels * bits / 8), ...u16le(bits)];
  return bytes('RIFF', u32le(20 + fmt.length + dataBytes), 'WAVE', 'fmt ',
               u32le(fmt.length), fmt, 'data', u32le(dataBytes),
               new Array(dataBytes).fill(0));
}

// AIFF's 80-bit float of a whole rate: exponent 16383 + e, the rate's bits
// from the top of the 64-bit mantissa.
function extended(rate) {
  const e = Math.floor(Math.log2(rate));
  const mantissa = BigInt(rate) << BigInt(63 - e);
  const out = u16be(16383 + e);
  for (let i = 7; i >= 0; --i) out.push(Number((mantissa >> BigInt(8 * i)) & 255n));
  return out;
}

function aiff(form, rate, channels, frames) {
  const comm = [...u16be(channels), ...u32be(frames), ...u16be(16),
                ...extended(rate)];
  return bytes('FORM', u32be(4 + 8 + 4 + 8 + comm.length), form,
               'FVER', u32be(4), u32be(0), 'COMM', u32be(comm.length), comm);
}

function flac(rate, channels, total) {
  // STREAMINFO: block sizes, frame sizes, then 20 bits of rate, 3 of
  // channels - 1, 5 of bits - 1 (15) and 36 of total samples.
  const head = [0x10, 0x00, 0x10, 0x00, 0, 0, 0, 0, 0, 0];
  const packed = (BigInt(rate) << 44n) | (BigInt(channels - 1) << 41n) |
      (15n << 36n) | BigInt(total);
  const tail = [];
  for (let i = 7; i >= 0; --i) tail.push(Number((packed >> BigInt(8 * i)) & 255n));
  return bytes('fLaC', [0x80, 0, 0, 34], head, tail, new Array(16).fill(0));
}

// An Ogg page of one segment holding packet.
function ogg(packet) {
  return bytes('OggS', [0, 2], new Array(8 + 4 + 4 + 4).fill(0),
               [1, packet.length], packet);
}
const vorbis = (rate, channels) => [1, ...Buffer.from('vorbis'),
  ...u32le(0), channels, ...u32le(rate), ...new Array(13).fill(0)];
const opus = (inputRate, channels) => [...Buffer.from('OpusHead'), 1,
  channels, ...u16le(312), ...u32le(inputRate), 0, 0, 0];

// An ID3v2 tag of size body bytes (syncsafe), with a footer of ten more
// (flag 0x10) when told, then an MPEG audio frame header: version bits (3:
// 1, 2: 2, 0: 2.5), layer III, bitrate index 9, rate index, channel mode.
function mp3(version, rateIndex, mode, tag = 0, footer = false) {
  const id3 = tag > 0 ? ['ID3', [4, 0, footer ? 0x10 : 0, 0, 0,
                                 (tag >> 7) & 127, tag & 127],
                         new Array(tag).fill(0),
                         ...(footer ? ['3DI', new Array(7).fill(1)] : [])] :
      [];
  return bytes(...id3, [0xff, 0xe0 | (version << 3) | (1 << 1) | 1,
                        (9 << 4) | (rateIndex << 2), mode << 6],
               new Array(400).fill(0x55));
}

async function main() {
  const formats = await pageModule('formats.js');
  const info = (buffer) => formats.headerInfo(buffer);
  const cases = [
    ['WAV at 48000/s', wav(48000, 2, 16, 400), {rate: 48000, channels: 2,
                                                frames: 100}],
    ['WAV at 192000/s, 24-bit', wav(192000, 1, 24, 300),
     {rate: 192000, channels: 1, frames: 100}],
    ['mu-law WAV', wav(8000, 1, 8, 50, 7), {rate: 8000, channels: 1,
                                            frames: null}],
    ['AIFF at 44100/s', aiff('AIFF', 44100, 2, 1234),
     {rate: 44100, channels: 2, frames: 1234}],
    ['AIFF-C at 96000/s', aiff('AIFC', 96000, 1, 5), {rate: 96000,
                                                      channels: 1, frames: 5}],
    ['AIFF at 4000/s', aiff('AIFF', 4000, 1, 7), {rate: 4000, channels: 1,
                                                  frames: 7}],
    ['FLAC at 96000/s', flac(96000, 2, 480000), {rate: 96000, channels: 2,
                                                 frames: 480000}],
    ['FLAC, length not told', flac(32000, 1, 0), {rate: 32000, channels: 1,
                                                  frames: null}],
    ['Ogg Vorbis at 32000/s', ogg(vorbis(32000, 2)),
     {rate: 32000, channels: 2, frames: null}],
    ['Opus from 44100/s', ogg(opus(44100, 1)), {rate: 48000, channels: 1,
                                                frames: null}],
    ['MPEG 1 at 44100/s', mp3(3, 0, 0), {rate: 44100, channels: 2,
                                         frames: null}],
    ['MPEG 1 at 32000/s, mono', mp3(3, 2, 3), {rate: 32000, channels: 1,
                                               frames: null}],
    ['MPEG 2 at 24000/s after a tag', mp3(2, 1, 1, 300),
     {rate: 24000, channels: 2, frames: null}],
    ['MPEG 2.5 at 8000/s', mp3(0, 2, 3), {rate: 8000, channels: 1,
                                          frames: null}],
    ['MPEG 1 at 48000/s after a tag with a footer', mp3(3, 1, 0, 200, true),
     {rate: 48000, channels: 2, frames: null}],
    // What does not hold together tells nothing.
    ['MPEG, reserved rate', mp3(3, 3, 0), null],
    ['MPEG, reserved version', mp3(1, 0, 0), null],
    ['Ogg of another codec', ogg([...Buffer.from('Speex   '), 0, 0, 0, 0]),
     null],
    ['AIFF without COMM', bytes('FORM', u32be(4), 'AIFF'), null],
    ['AIFF cut in its COMM', aiff('AIFF', 44100, 2, 1).slice(0, 40), null],
    ['FLAC of rate 0', flac(0, 1, 0), null],
    ['Ogg cut in its header', ogg(vorbis(32000, 2)).slice(0, 40), null],
    ['text', bytes('hello, this is not sound'), null],
    ['nothing', new ArrayBuffer(0), null],
  ];
  for (const [label, buffer, want] of cases) {
    assert.deepEqual(info(buffer), want, label);
  }
  // The rates the analysis takes, as dodudov-partials holds the others.
  for (const [rate, want] of [[1, 8000], [7999, 8000], [8000, 8000],
                              [44100, 44100], [192000, 192000],
                              [192001, 192000], [384000, 192000]]) {
    assert.equal(formats.analysisRate(rate), want, `rate ${rate}`);
  }
  let files = 0;
  const sox = ['/usr/bin/sox', '/usr/local/bin/sox'].find(fs.existsSync);
  if (sox) {
    const work = fs.mkdtempSync(path.join(os.tmpdir(), 'dodudov-formats-'));
    try {
      for (const [ext, rate] of [['aiff', 96000], ['flac', 44100],
                                 ['ogg', 32000], ['mp3', 22050],
                                 ['mp3', 48000], ['wav', 11025]]) {
        const file = path.join(work, `tone-${rate}.${ext}`);
        execFileSync(sox, ['-n', '-r', String(rate), '-c', '2', file, 'synth',
                           '0.2', 'sine', '440']);
        const data = fs.readFileSync(file);
        const got = info(data.buffer.slice(data.byteOffset,
                                           data.byteOffset + data.length));
        assert.ok(got, `${ext} at ${rate}/s`);
        assert.equal(got.rate, rate, `${ext} at ${rate}/s`);
        assert.equal(got.channels, 2, `${ext} at ${rate}/s`);
        ++files;
      }
    } finally {
      fs.rmSync(work, {recursive: true, force: true});
    }
  } else if (process.env.CI === 'true') {
    throw new Error('sox is missing');
  }
  console.log(`${cases.length} headers, ${files} files from sox: as told`);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
