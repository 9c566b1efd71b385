// The page's module under node against the programs of the native build:
// its tracks CSV byte for byte against dodudov-partials --tracks on the same
// samples, and its resynthesis of them, quantised as libsndfile quantises,
// against dodudov-synth's raw output of that CSV, at several rates and
// widths; a WAV at 48000/s analysed at its rate, as dodudov-partials
// analyses it; and the work and memory it takes on at each rate.
//
// Configured by the environment (ctest sets it): DODUDOV_WEB_DIST (the built
// module), DODUDOV_HOST_BUILD (the native build holding the programs) and
// DODUDOV_EXAMPLES. Without the programs it is skipped, except under CI=true,
// where it fails.
'use strict';

const assert = require('node:assert/strict');
const {execFileSync} = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const DIST = process.env.DODUDOV_WEB_DIST || '';
const HOST = process.env.DODUDOV_HOST_BUILD || '';
const EXAMPLES = process.env.DODUDOV_EXAMPLES || '';
const PARTIALS = path.join(HOST, 'bin', 'dodudov-partials');
const SYNTH = path.join(HOST, 'bin', 'dodudov-synth');

const missing = [PARTIALS, SYNTH, path.join(DIST, 'dodudov.js'),
                 path.join(EXAMPLES, 'chord.raw')]
    .filter((p) => !fs.existsSync(p));
if (missing.length > 0) {
  if (process.env.CI === 'true') {
    console.error(`missing: ${missing.join(', ')}`);
    process.exit(1);
  }
  console.log(`skipped 'needs ${missing.join(', ')}' (fails instead under CI)`);
  process.exit(0);
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'dodudov-tracks-'));

// Unsigned bytes at 22050/s of a sum of sines, each {hz: t => Hz, amp}.
function rawSound(name, seconds, partials) {
  const n = Math.round(22050 * seconds);
  const bytes = new Uint8Array(n);
  const phases = partials.map(() => 0);
  for (let j = 0; j < n; ++j) {
    let s = 0;
    partials.forEach((p, i) => {
      phases[i] += 2 * Math.PI * p.hz(j / 22050) / 22050;
      s += p.amp * Math.sin(phases[i]);
    });
    bytes[j] = Math.max(0, Math.min(255, Math.round(128 + 127 * s)));
  }
  const file = path.join(work, name);
  fs.writeFileSync(file, bytes);
  return file;
}

const chord = path.join(EXAMPLES, 'chord.raw');
// A glide from 300 to 1500 Hz across a steady 700 Hz: tracks that cross.
const glide = rawSound('glide.raw', 0.8, [
  {hz: (t) => 300 + 1500 * t, amp: 0.5},
  {hz: () => 700, amp: 0.3},
]);

// A square wave at full scale, 441 Hz: a dozen tracks, the fundamental's
// magnitude 4/pi, so that their sum is louder than full scale.
const square = path.join(work, 'square.raw');
fs.writeFileSync(square, Buffer.from(
    Array.from({length: 11000}, (_, j) => (j % 50 < 25 ? 1 : 255))));

const WINDOWS = {'hann': 0, 'blackman-harris': 1, 'rect': 2};

// (sound, the module's options, dodudov-partials' arguments for them)
const cases = [
  [chord, {}, []],
  [chord, {fundamental: 1, maxTracks: 3}, ['--fundamental', 'auto',
                                           '--max-tracks', '3']],
  [chord, {fundamental: 2, fundamentalHz: 130.8}, ['--fundamental', '130.8']],
  [chord, {window: 'rect', minDb: -Infinity, minTrackMs: 0},
   ['-w', 'rect', '--min-db', '-inf', '--min-track', '0']],
  [glide, {window: 'blackman-harris', minDb: -40, minTrackMs: 60},
   ['-w', 'blackman-harris', '--min-db', '-40', '--min-track', '60']],
  [glide, {fundamental: 1}, ['--fundamental', 'auto']],
  [square, {}, []],
];

// libsndfile's conversion of a double to a sample of this many bits with
// clipping on, as dodudov-synth sets it: scaled by 2^31, clipped, rounded to
// nearest with ties to even (lrint), then the top bits kept (an arithmetic
// shift: 16 and 24 bits round down from the 32-bit value); little-endian
// bytes.
function quantise(samples, bits) {
  const width = bits / 8;
  const out = Buffer.alloc(samples.length * width);
  samples.forEach((x, j) => {
    const v = x * 2 ** 31;
    let q;
    if (v >= 2 ** 31 - 1) {
      q = 2 ** 31 - 1;
    } else if (v <= -(2 ** 31)) {
      q = -(2 ** 31);
    } else {
      q = Math.round(v);
      if (q - v === 0.5 && q % 2 !== 0) q -= 1;
    }
    out.writeIntLE(Math.floor(q / 2 ** (32 - bits)), width * j, width);
  });
  return out;
}

// Gives the module a sound's bytes, as the page gives a .raw file.
function setBytes(m, bytes, base) {
  const p = m._malloc(bytes.length);
  m.HEAPU8.set(bytes, p);
  const name = m._malloc(64);
  m.stringToUTF8(base, name, 64);
  assert.equal(m._dd_set_bytes(p, bytes.length, name, 0, -1), bytes.length);
  // Both ways: the sine mode's bytes, and the same samples widened.
  assert.equal(m._dd_sample_count(0), bytes.length);
  assert.equal(m._dd_sample_count(1), bytes.length);
  assert.equal(m._dd_rate(), 22050);
  m._free(p);
  m._free(name);
}

// The tracks as the page draws them (dd_pack_track) against the CSV's rows,
// to the CSV's decimals.
function checkPacked(m, count, csv, label) {
  const rows = csv.toString().trim().split('\n').slice(1)
      .map((line) => line.split(',').map(Number));
  let row = 0;
  for (let i = 0; i < count; ++i) {
    const n = m._dd_pack_track(i);
    const at = m._dd_packed() / 8;
    const packed = m.HEAPF64.slice(at, at + 6 * n);
    for (let k = 0; k < n; ++k, ++row) {
      const [track, time, hz, , db] = rows[row];
      const where = `${label}: track ${i}, point ${k}`;
      assert.equal(track, i, where);
      assert.ok(Math.abs(packed[6 * k] - time) <= 5e-7, where);
      assert.ok(Math.abs(packed[6 * k + 1] - hz) <= 5e-5, where);
      assert.ok(Math.abs(packed[6 * k + 3] - db) <= 5e-4, where);
      assert.equal(packed[6 * k + 5], rows[row][6] || 0, where);
    }
  }
  assert.equal(row, rows.length, label);
}

// 16-bit samples of a mono WAV at rate, as the page hands the module a WAV
// that it reads itself (v / 32768, as libsndfile reads them); the WAV too.
function convertWav(m, name, rate, values, from = 0) {
  const data = Buffer.alloc(2 * values.length);
  values.forEach((v, j) => data.writeInt16LE(v, 2 * j));
  const header = Buffer.alloc(44);
  header.write('RIFF', 0);
  header.writeUInt32LE(36 + data.length, 4);
  header.write('WAVEfmt ', 8);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(1, 22);
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(2 * rate, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write('data', 36);
  header.writeUInt32LE(data.length, 40);
  fs.writeFileSync(path.join(work, name), Buffer.concat([header, data]));
  const p = m._malloc(8 * values.length);
  m.HEAPF64.set(values.map((v) => v / 32768), p / 8);
  const text = m._malloc(64);
  m.stringToUTF8(name, text, 64);
  const count = m._dd_convert(p, 1, values.length, rate, 1, 1, text, from,
                              -1);
  m._free(p);
  m._free(text);
  return count;
}

function output(m, size) {
  return Buffer.from(m.HEAPU8.slice(m._dd_output(), m._dd_output() + size));
}

// What dodudov-partials says first on standard error, without its name.
function refusal(args, cwd) {
  try {
    execFileSync(PARTIALS, ['-q', ...args, '-'], {cwd, stdio: 'pipe'});
  } catch (error) {
    return error.stderr.toString().split('\n')[0]
        .replace(/^dodudov-partials: /, '');
  }
  return '';
}

// A sound at 48000/s with a tone at 23 kHz, above the classic 11025 Hz:
// the magnitude mode's CSV and JSON and the tracks CSV as dodudov-partials
// writes them at the file's rate; the partial list, which holds
// 20..11025 Hz, refused.
function checkHighRate(m) {
  const rate = 48000;
  const values = Array.from({length: rate / 4}, (_, j) => Math.round(
      9000 * Math.sin(2 * Math.PI * 23000 * j / rate) +
      5000 * Math.sin(2 * Math.PI * 440 * j / rate)));
  const bytes = m._dd_sample_count(0);
  assert.equal(convertWav(m, 'high.wav', rate, values), values.length);
  assert.equal(m._dd_rate(), rate);
  // Only the magnitude mode's samples changed.
  assert.equal(m._dd_sample_count(1), values.length);
  assert.equal(m._dd_sample_count(0), bytes);
  const cli = (args) => execFileSync(PARTIALS, ['-q', ...args, 'high.wav',
                                                '-'], {cwd: work});
  for (const [peaks, frameMs, hopMs, args] of [
    [0, 0, 0, []], [1, 0, 0, ['-p']],
    [1, 100, 40, ['-p', '--frames', '100', '--hop', '40']]]) {
    assert.ok(m._dd_analyse(1, peaks, frameMs, hopMs, 0, 0) > 0);
    for (const [format, name] of [[1, 'csv'], [2, 'json']]) {
      const got = output(m, m._dd_write(format, 0, 0, -60));
      assert.ok(got.equals(cli(['-f', name, ...args])),
                `high.wav ${name} ${args.join(' ')} differs`);
    }
    if (peaks && frameMs === 0) {
      const rows = output(m, m._dd_write(1, 0, 0, -60)).toString()
          .trim().split('\n').slice(1).map((l) => Number(l.split(',')[1]));
      assert.ok(rows.some((f) => Math.abs(f - 23000) < 1), `peaks ${rows}`);
    }
  }
  assert.equal(m._dd_write(0, 0, 0, -60), -1, 'a list at 48000/s');
  // Frames longer than the magnitude mode's samples at 48000/s, in the
  // command line's words.
  const frames = m._dd_frames_problem(1, 1000);
  assert.ok(frames > 0);
  assert.equal(m.UTF8ToString(m._dd_output(), frames),
               refusal(['-f', 'csv', '--frames', '1000', 'high.wav'], work));
  assert.ok(m._dd_tracks(0, -60, 100, 25, 0, 0) > 0);
  const csv = Buffer.from(m.HEAPU8.slice(
      m._dd_tracks_csv_text(),
      m._dd_tracks_csv_text() + m._dd_tracks_csv_size()));
  assert.ok(csv.equals(cli(['--tracks'])), 'high.wav tracks differ');
  ['csv', 'json', 'sdif', 'spear'].forEach((format, i) => {
    assert.ok(output(m, m._dd_tracks_write(i)).equals(
        cli(['--tracks', '-f', format])), `high.wav tracks ${format} differ`);
  });
  assert.equal(m._dd_tracks_write(4), -1);
  // Played at 44100/s, the 23 kHz track is silent.
  m._dd_synth(44100);
  assert.equal(m._dd_synth_silenced(), 1);
  m._dd_synth(48000);
  assert.equal(m._dd_synth_silenced(), 0);
  // A --from inside the samples, of which nothing is said, and one past
  // their end, in the command line's words.
  assert.equal(convertWav(m, 'high.wav', rate, values, 0.2), rate / 20);
  assert.equal(m._dd_from_problem(1), 0);
  assert.equal(convertWav(m, 'high.wav', rate, values, 0.3), 0);
  const from = m._dd_from_problem(1);
  assert.ok(from > 0);
  assert.equal(m.UTF8ToString(m._dd_output(), from),
               refusal(['-f', 'csv', '--from', '0.3', 'high.wav'], work));
}

// The entries held and the engine's work, at several rates: 200 frames and
// 120 s of samples at 22050/s, a frame at rate holding rate / 2 - 19
// entries and each of its samples costing as many.
function checkLimits(m) {
  const entries = (rate) => Math.floor(rate / 2) - 19;
  for (const rate of [8000, 22050, 44100, 48000, 96000, 192000]) {
    assert.equal(m._dd_max_frames(rate),
                 Math.floor(200 * entries(22050) / entries(rate)), `${rate}`);
    const samples = Math.floor(120 * 22050 * entries(22050) / entries(rate));
    assert.equal(m._dd_max_work_seconds(rate), samples / rate, `${rate}`);
  }
  assert.equal(m._dd_max_frames(22050), 200);
  assert.equal(m._dd_max_work_seconds(22050), 120);
  // Refused before any work: tracks of 3 s at 48000/s (a quarter of what
  // 22050/s allows), frames beyond those held or the work, the whole of
  // 20 s at 48000/s.
  assert.equal(convertWav(m, 'long.wav', 48000,
                          new Array(48000 * 3).fill(1000)), 48000 * 3);
  assert.equal(m._dd_tracks(0, -60, 100, 25, 0, 0), -2);
  assert.equal(m._dd_analyse(1, 0, 10, 1, 0, 0), -1);
  // Peaks hold few entries, but frames of 4800 samples every 480 take more
  // work than 25 s of samples at 48000/s (at 22050/s they would not).
  assert.equal(m._dd_analyse(1, 1, 100, 10, 0, 0), -2);
  assert.equal(convertWav(m, 'long.wav', 48000,
                          new Array(48000 * 20).fill(1000)), 48000 * 20);
  assert.equal(m._dd_analyse(1, 0, 0, 0, 0, 0), -2);
  // Rates the conversion does not take: outside the analysis's for the
  // magnitude mode, any but 22050/s for the sine mode's bytes.
  const p = m._malloc(8 * 100);
  m.HEAPF64.fill(0, p / 8, p / 8 + 100);
  const name = m._malloc(8);
  m.stringToUTF8('x', name, 8);
  for (const [rate, wide] of [[7999, 1], [192001, 1], [48000, 0]]) {
    assert.equal(m._dd_convert(p, 1, 100, rate, wide, 1, name, 0, -1), -1,
                 `${rate}/s, wide ${wide}`);
  }
  assert.equal(m._dd_convert(p, 1, 100, 8000, 1, 1, name, 0, -1), 100);
  assert.equal(m._dd_convert(p, 1, 100, 22050, 0, 1, name, 0, -1), 100);
  m._free(p);
  m._free(name);
}

async function main() {
  const createDodudov = require(path.join(DIST, 'dodudov.js'));
  const m = await createDodudov();
  // Frames of the tracks longer than the sound, in dodudov-partials' words;
  // a sound whose frames go through more samples than the page takes on.
  const short = path.join(work, 'short.raw');
  fs.writeFileSync(short, Buffer.alloc(2000, 140));
  setBytes(m, fs.readFileSync(short), 'short.raw');
  assert.equal(m._dd_tracks(0, -60, 100, 25, 0, 0), -3);
  const size = m._dd_tracks_problem();
  const said = m.UTF8ToString(m._dd_output(), size);
  let refusal = '';
  try {
    execFileSync(PARTIALS, ['-q', '--raw', '--tracks', short, '-'],
                 {stdio: 'pipe'});
  } catch (error) {
    refusal = error.stderr.toString().split('\n')[0];
  }
  assert.equal(`dodudov-partials: ${said}`, refusal);
  setBytes(m, Buffer.alloc(22050 * 14, 140), 'long.raw');
  assert.equal(m._dd_tracks(0, -60, 100, 25, 0, 0), -2);
  checkLimits(m);
  checkHighRate(m);

  let checked = 0;
  for (const [sound, o, args] of cases) {
    const label = `${path.basename(sound)} ${args.join(' ')}`;
    setBytes(m, fs.readFileSync(sound), path.basename(sound));
    const count = m._dd_tracks(WINDOWS[o.window || 'hann'], o.minDb ?? -60,
                               o.maxTracks || 100, o.minTrackMs ?? 25,
                               o.fundamental || 0, o.fundamentalHz || 0);
    assert.ok(count > 0, label);
    const csv = Buffer.from(m.HEAPU8.slice(
        m._dd_tracks_csv_text(),
        m._dd_tracks_csv_text() + m._dd_tracks_csv_size()));
    const want = execFileSync(PARTIALS, ['-q', '--raw', '--tracks', ...args,
                                         sound, '-']);
    assert.ok(csv.equals(want), `${label}: the tracks CSV differs`);
    const lines = want.toString().trim().split('\n');
    assert.equal(Number(lines[lines.length - 1].split(',')[0]) + 1, count,
                 label);
    checkPacked(m, count, want, label);
    const csvFile = path.join(work, 'tracks.csv');
    fs.writeFileSync(csvFile, want);
    for (const rate of [44100, 48000, 8000]) {
      const n = m._dd_synth(rate);
      const at = m._dd_synth_samples() / 8;
      const samples = m.HEAPF64.slice(at, at + n);
      for (const bits of [16, 24, 32]) {
        const out = path.join(work, 'synth.raw');
        execFileSync(SYNTH, ['--rate', String(rate), '--bits', String(bits),
                             csvFile, out]);
        const got = quantise(samples, bits);
        assert.ok(got.equals(fs.readFileSync(out)),
                  `${label}: the resynthesis at ${rate}/s, ${bits} bits, ` +
                  'differs from dodudov-synth');
        ++checked;
      }
    }
  }
  console.log(`${cases.length} sounds, ${checked} resyntheses: all equal`);
}

main().then(() => fs.rmSync(work, {recursive: true, force: true}), (error) => {
  fs.rmSync(work, {recursive: true, force: true});
  console.error(error);
  process.exit(1);
});
