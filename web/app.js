// The page: takes a file, has the worker quantise and analyse it, shows the
// spectrum, the spectrogram, the list and the partial tracks, plays, and
// downloads what the command line would write.

import {bytesToSamples, decodeAt, decodedChannels, Player, synthesise,
        wideToSamples} from './audio.js';
import {analysisRate, headerInfo, HIGHEST_RATE, isAnalyserWav, isPlainWav,
        isRawName, LOWEST_RATE, MAX_CHANNELS, MAX_FILE_BYTES, MAX_SECONDS,
        parseWav, SAMPLE_RATE, TOO_MANY_CHANNELS, wavChannels,
        wideWav} from './formats.js';
import {F_HIGH, F_LOW, Spectrogram, Spectrum, topFrequency,
        TrackView} from './spectrum.js';

const $ = (id) => document.getElementById(id);

// The partial list table stays quick to draw with this many rows.
const MAX_ROWS = 2000;
// Resynthesis of fractional frequencies is computed sample by sample.
const MAX_SYNTH_SECONDS = 5;

// dodudov-partials' limits and defaults, and its words when an option is
// outside them. --top and --max-tracks take up to the classic analysis's
// entry count at any rate.
const ENTRY_COUNT = F_HIGH - F_LOW + 1;
const DEFAULT_MIN_DB = -60;
const LONGEST_MAGNITUDE_FRAME_MS = 1000;
const LONGEST_FRAME_MS = 86400000;
const LONG_MAGNITUDE_FRAMES = 'frames of the magnitude mode are at most ' +
    '1000 ms (its bins are a hertz apart); --mode sine takes longer ones';
const EMPTY_PART = '--to must be later than --from';

// ---- The worker ----

const worker = new Worker('worker.js');
let nextId = 1;
const pending = new Map();
worker.onmessage = ({data}) => {
  if (data.op === 'progress') {
    $('progress').value = data.value;
    return;
  }
  const {resolve, reject} = pending.get(data.id);
  pending.delete(data.id);
  if (data.ok) resolve(data); else reject(new Error(data.error));
};
worker.onerror = (event) => {
  showMessage(`The analysis engine could not start: ${event.message}`);
};
function request(op, data = {}, transfer = []) {
  const id = nextId++;
  return new Promise((resolve, reject) => {
    pending.set(id, {resolve, reject});
    worker.postMessage({id, op, ...data}, transfer);
  });
}

// ---- State ----

const state = {
  file: null,     // {name, base, source}
  samples: null,  // analyser bytes (the sine mode's), at 22050/s
  wide: null,     // the magnitude mode's 16-bit samples, at rate
  rate: SAMPLE_RATE,  // the magnitude mode's and the tracks' analysis rate
  clipped: null,  // {sine, magnitude}: samples clipped by each conversion
  result: null,   // {mode, peaks, frames: [{time, values, entries}], framed,
                  //  maximum}
  tracks: null,   // [{times, frequencies, decibels, harmonic}] of the samples
  frame: 0,
  muted: new Set(),
  solo: null,
};

function setBusy(busy, text = '') {
  const failed = !$('message').hidden;
  document.body.dataset.state =
      busy ? 'busy' : (failed ? 'error' : (state.result ? 'ready' : 'idle'));
  $('status').textContent = failed && !busy ? '' : text;
  for (const id of ['analyse', 'file-input']) $(id).disabled = busy;
  $('find-tracks').disabled = busy || !state.samples;
}

// A message about the file hides what was shown of the one before; one
// about the analysis leaves the file's details.
function showMessage(text, aboutFile = true) {
  const m = $('message');
  m.textContent = text;
  m.hidden = !text;
  if (text) {
    document.body.dataset.state = 'error';
    if (aboutFile) $('file-info').hidden = true;
  }
}

// ---- Loading ----

function baseName(name) {
  return name.replace(/\.[^./]*$/, '') || 'sound';
}

function tooLong(seconds) {
  return `This sound is ${seconds.toFixed(1)} s long; the page analyses at ` +
      `most ${MAX_SECONDS} s. Cut it first, or use dodudov-partials with ` +
      '--from and --to.';
}

function perSecond(rate) {
  return `${rate.toLocaleString('en')}/s`;
}

// How a rate outside the rates analysed is taken, as dodudov-partials says
// it.
function heldToBound(rate) {
  return `at ${perSecond(rate)}, outside the rates analysed ` +
      `(${LOWEST_RATE}..${HIGHEST_RATE}): resampled to ` +
      `${perSecond(analysisRate(rate))} by the browser`;
}

// Decodes at rate, or says why the browser cannot; null then.
async function decodeOrSay(buffer, rate, name) {
  try {
    return await decodeAt(buffer, rate);
  } catch (error) {
    showMessage(`The browser cannot decode "${name}" as sound ` +
        `(${error.message || error}). Try WAV, FLAC, Ogg or MP3, or a ` +
        `.raw file of unsigned 8-bit samples at 22050/s.`);
    return null;
  }
}

// dodudov-partials' refusal, in its words: "cannot open FILE: REASON".
function tooManyChannels(name, channels) {
  return `cannot open ${name}: ${TOO_MANY_CHANNELS}. The file has ` +
      `${channels.toLocaleString('en')} channels; dodudov-partials (through ` +
      `libsndfile) opens at most ${MAX_CHANNELS}.`;
}

async function loadFile(file) {
  player.stop();
  showMessage('');
  state.file = null;
  state.samples = null;
  state.result = null;
  clearView();
  if (file.size === 0) {
    showMessage(`"${file.name}" is empty: there is no sound to analyse.`);
    return;
  }
  if (file.size > MAX_FILE_BYTES) {
    showMessage(`"${file.name}" is ${(file.size / 2 ** 20).toFixed(0)} MiB; ` +
        `the page takes files up to ${MAX_FILE_BYTES / 2 ** 20} MiB and at ` +
        `most ${MAX_SECONDS} s of sound.`);
    return;
  }
  setBusy(true, 'Reading the file…');
  try {
    const buffer = await file.arrayBuffer();
    const raw = isRawName(file.name);
    const header = raw ? null : headerInfo(buffer);
    const wav = raw ? null : parseWav(buffer);
    // What the header tells is refused before the sound is held: a long
    // file's channels as doubles would take eight bytes a sample each.
    if (header && header.channels > MAX_CHANNELS) {
      showMessage(tooManyChannels(file.name, header.channels));
      return;
    }
    if (header && header.frames !== null && header.rate > 0 &&
        header.frames > MAX_SECONDS * header.rate) {
      showMessage(tooLong(header.frames / header.rate));
      return;
    }
    let source;
    if (raw) {
      source = {kind: 'raw', bytes: new Uint8Array(buffer), rate: SAMPLE_RATE,
                fileRate: SAMPLE_RATE, channels: 1,
                route: 'raw analyser samples (unsigned 8-bit, mono, ' +
                    '22050/s), analysed as they are'};
    } else {
      // The magnitude mode analyses at the file's rate, held to the rates
      // analysed; a rate the header does not tell is the browser's own.
      const fileRate = header ? header.rate : null;
      const rate = analysisRate(fileRate || player.outputRate());
      let channels;
      let route;
      if (isPlainWav(wav) && wav.rate === rate) {
        channels = wavChannels(buffer, wav);
        route = isAnalyserWav(wav) ?
            'unsigned 8-bit 22050/s mono WAV: its samples, not decoded or ' +
            'resampled by the browser' :
            `WAV at ${perSecond(rate)}: its samples read as ` +
            'dodudov-partials reads them, not decoded or resampled by the ' +
            'browser';
      } else {
        setBusy(true, 'Decoding…');
        const decoded = await decodeOrSay(buffer, rate, file.name);
        if (!decoded) return;
        // Checked before the copy into doubles, which would double it.
        if (decoded.numberOfChannels > MAX_CHANNELS) {
          showMessage(tooManyChannels(file.name, decoded.numberOfChannels));
          return;
        }
        if (decoded.length > MAX_SECONDS * rate) {
          showMessage(tooLong(decoded.length / rate));
          return;
        }
        channels = decodedChannels(decoded);
        route = (fileRate === null ?
            'the header does not say its rate: decoded and resampled to ' +
                `${perSecond(rate)}, the browser's own rate, by the browser` :
            fileRate !== rate ? heldToBound(fileRate) :
                `decoded at its own rate, ${perSecond(rate)}, by the ` +
                'browser') +
            ', then mixed and quantised as dodudov-partials does';
      }
      // The sine mode's classic samples at 22050/s, as the browser
      // resamples them.
      let classic = null;
      if (rate !== SAMPLE_RATE && channels.length > 0) {
        setBusy(true, 'Decoding…');
        const decoded = await decodeOrSay(buffer, SAMPLE_RATE, file.name);
        if (!decoded) return;
        classic = decodedChannels(decoded);
        route += '; resampled to 22050/s by the browser for the sine mode';
      }
      source = {kind: 'pcm', channels, classic, rate, fileRate,
                channelCount: channels.length, route};
    }
    const length = source.kind === 'raw' ? source.bytes.length :
        (source.channels.length ? source.channels[0].length : 0);
    if (length === 0) {
      showMessage(`"${file.name}" holds no samples: there is no sound to ` +
          'analyse.');
      return;
    }
    if (length > MAX_SECONDS * source.rate) {
      showMessage(tooLong(length / source.rate));
      return;
    }
    state.file = {name: file.name, base: baseName(file.name), source};
    state.muted.clear();
    state.solo = null;
    if (await quantise()) await analyse();
  } catch (error) {
    showMessage(`Something went wrong with "${file.name}": ` +
        `${error.message || error}`);
  } finally {
    setBusy(false, $('status').textContent);
  }
}

// Has the worker turn the source into analyser bytes.
// The part to analyse, as --from and --to take it: {from, to} in seconds
// (to null for the end), or {error} in dodudov-partials' words.
function parseSeconds(word) {
  // Digits with at most one point, up to twenty characters.
  if (!/^[0-9]*\.?[0-9]*$/.test(word) || word === '.' || word.length > 20) {
    return null;
  }
  return Number(word);
}

function part() {
  const fromText = $('from').value.trim();
  const toText = $('to').value.trim();
  const bad = (word) => ({error: `bad time '${word}' (seconds, such as 1.5)`});
  const from = fromText === '' ? 0 : parseSeconds(fromText);
  if (from === null) return bad(fromText);
  const to = toText === '' ? null : parseSeconds(toText);
  if (to === null && toText !== '') return bad(toText);
  if (to !== null && to <= from) return {error: EMPTY_PART};
  return {from, to};
}

// Has the worker turn the source into analyser samples, both ways. False
// when there is nothing to analyse (said on the page), or when another file
// came in meanwhile (its own conversion follows in the worker).
async function quantise() {
  const {file} = state;
  const {source} = file;
  state.samples = null;
  state.wide = null;
  const range = part();
  if (range.error) {
    showMessage(range.error, false);
    return false;
  }
  let reply;
  if (source.kind === 'raw') {
    reply = await request('bytes', {bytes: source.bytes.slice().buffer,
                                    name: state.file.name, ...range});
  } else {
    reply = await request('convert', {channels: source.channels,
                                      rate: source.rate,
                                      classic: source.classic,
                                      normalise: $('normalise').checked,
                                      name: state.file.name, ...range});
  }
  if (state.file !== file) return false;
  state.clipped = {sine: reply.clipped, magnitude: reply.clippedWide};
  state.rate = reply.rate;
  showInfo(reply.countWide, reply.count);
  if (reply.fromProblem) {
    showMessage(reply.fromProblem, false);
    return false;
  }
  const samples = await request('samples');
  if (state.file !== file) return false;
  state.samples = new Uint8Array(samples.bytes);
  state.wide = new Int16Array(samples.wide);
  return true;
}

function showClipped() {
  if (!state.clipped) return;
  const mode = state.result ? state.result.mode : $('mode').value;
  // Each mode's own conversion: 16-bit samples clip where bytes may not.
  $('info-clipped').textContent = String(state.clipped[mode]);
  $('info-clipped').dataset.mode = mode;
}

// The magnitude mode's count of samples at the analysis rate, and the sine
// mode's at 22050/s.
function showInfo(count, classicCount) {
  const {file} = state;
  const {source} = file;
  const {rate} = state;
  $('file-info').hidden = false;
  $('info-name').textContent = file.name;
  $('info-duration').textContent =
      `${(count / rate).toFixed(3)} s (${count.toLocaleString('en')} ` +
      `samples at ${perSecond(rate)}` + (rate === SAMPLE_RATE ? ')' :
          `; ${classicCount.toLocaleString('en')} at 22,050/s for the sine ` +
          'mode)');
  $('info-rate').textContent = source.fileRate ?
      perSecond(source.fileRate) :
      `not in the header; decoded at ${perSecond(rate)}, the browser's rate`;
  $('info-analysis-rate').textContent = rate === SAMPLE_RATE ?
      `${perSecond(rate)}: 20..${topFrequency(rate)} Hz` :
      `${perSecond(rate)}: 20..${topFrequency(rate).toLocaleString('en')} ` +
      'Hz (the sine mode and the partial list at 22,050/s: 20..11,025 Hz)';
  $('info-channels').textContent = String(source.kind === 'raw' ? 1 :
      source.channelCount);
  showClipped();
  $('info-route').textContent = source.route;
  $('normalise').disabled = source.kind === 'raw';
}

// ---- Analysis ----

// The N of --top: 0 for every entry, or null when it is not one.
function topCount() {
  const word = $('top').value.trim();
  if (word === '') return 0;
  if (!/^-?[0-9]+$/.test(word) || word.length > 12) return null;
  const n = Number(word);
  return n >= 1 && n <= ENTRY_COUNT ? n : null;
}

async function analyse() {
  if (!state.samples) return;
  const mode = $('mode').value;
  const magnitude = mode === 'magnitude';
  const peaks = $('peaks').checked && magnitude;
  const windowName = magnitude ? $('window').value : 'hann';
  const framed = $('frames').checked;
  const frameMs = framed ? Number($('frame-ms').value) : 0;
  const hopMs = framed ? Number($('hop-ms').value) : 0;
  const top = magnitude ? topCount() : 0;
  if (top === null) {
    showMessage(`bad count '${$('top').value.trim()}' (1..${ENTRY_COUNT})`,
                false);
    return;
  }
  if (framed && !(Number.isInteger(frameMs) && frameMs >= 1 &&
                  frameMs <= LONGEST_FRAME_MS && Number.isInteger(hopMs) &&
                  hopMs >= 1 && hopMs <= LONGEST_FRAME_MS)) {
    showMessage('The frame length and hop are whole milliseconds, ' +
        `1..${LONGEST_FRAME_MS}.`, false);
    return;
  }
  if (magnitude && frameMs > LONGEST_MAGNITUDE_FRAME_MS) {
    showMessage(LONG_MAGNITUDE_FRAMES, false);
    return;
  }
  if (framed) {
    const {problem} = await request('framesProblem', {mode, frameMs});
    if (problem) {
      showMessage(problem, false);
      return;
    }
  }
  showMessage('');
  setBusy(true, 'Analysing…');
  // Indeterminate until the engine's first report.
  $('progress').removeAttribute('value');
  try {
    const reply = await request('analyse', {mode, peaks, frameMs, hopMs,
                                            window: windowName, top});
    const frames = reply.frames.map((f) => frameOf(f, magnitude));
    if (frames.length === 0) {
      throw new Error('no frame fits wholly inside the sound');
    }
    state.result = {mode, peaks, framed, frames, frameMs,
                    maximum: reply.maximum};
    state.frame = 0;
    showClipped();
    $('progress').value = 1000;
    setBusy(false, `Analysed ${frames.length} frame${frames.length > 1 ? 's' : ''} ` +
        `in ${mode} mode${peaks ? ', peaks only' : ''}.`);
    showResult();
  } catch (error) {
    showMessage(`The analysis failed: ${error.message || error}`, false);
    setBusy(false, '');
  }
}

// A frame as the worker sends it (typed arrays), with a value per whole
// frequency for the spectrogram: in magnitude mode the dB, whole and from
// -128 up (a byte each, as thousands of frames may be held), in sine mode
// the level's magnitude. Its entry objects are made when shown.
function frameOf(f, magnitude) {
  const top = magnitude ? topFrequency(state.rate) : F_HIGH;
  const values = new Int8Array(top - F_LOW + 1).fill(magnitude ? -128 : 0);
  for (let k = 0; k < f.bins.length; ++k) {
    values[f.bins[k] - F_LOW] = magnitude ?
        Math.max(-128, Math.round(f.decibels[k])) : Math.abs(f.levels[k]);
  }
  return {time: f.time, packed: f, values, entries: null};
}

function entriesOf(frame) {
  if (!frame.entries) {
    const f = frame.packed;
    frame.entries = [];
    for (let k = 0; k < f.bins.length; ++k) {
      frame.entries.push({key: f.bins[k], frequency: f.frequencies[k],
                          level: f.levels[k], phase: f.phases[k],
                          db: f.decibels[k]});
    }
  }
  return frame.entries;
}

// ---- View ----

const spectrum = new Spectrum($('spectrum'), $('readout'), {
  onToggleMute: (key) => {
    if (state.muted.has(key)) state.muted.delete(key); else state.muted.add(key);
    state.solo = null;
    refresh();
    replay();
  },
  onSolo: (key) => {
    state.solo = state.solo === key ? null : key;
    refresh();
    replay();
  },
});
spectrum.muted = state.muted;
spectrum.passes = (e) => passes(e);

const spectrogram = new Spectrogram($('spectrogram'), $('frame-readout'), (i) => {
  state.frame = i;
  showFrame();
});

function clearView() {
  spectrum.set({entries: [], signed: false, decibels: false});
  state.tracks = null;
  $('tracks-box').hidden = true;
  $('track-count').textContent = '';
  delete document.body.dataset.tracks;
  $('spectrogram-box').hidden = true;
  $('partial-table').tBodies[0].replaceChildren();
  $('count').textContent = '';
  delete document.body.dataset.count;
  $('table-note').textContent = '';
  for (const id of ['download-list', 'download-csv', 'download-json',
                    'download-samples', 'play-original', 'play-synth',
                    'clear-solo', 'find-tracks', 'play-tracks',
                    ...TRACK_DOWNLOADS]) {
    $(id).disabled = true;
  }
}

function currentEntries() {
  return entriesOf(state.result.frames[state.frame]);
}

// The threshold given, or null for none (the command line's default).
function threshold() {
  return $('use-threshold').checked ? Number($('threshold').value) : null;
}

// The --min-db floor: a number, -Infinity, or null when it is not one.
function minDb() {
  const word = $('min-db').value.trim();
  if (word === '-inf') return -Infinity;
  if (!/^[0-9.-]{1,24}$/.test(word)) return null;
  const db = Number(word);
  return db >= -1000 && db <= 0 ? db : null;
}

// The floor in force: the last valid one.
let floor = DEFAULT_MIN_DB;

// Whether the command line lists an entry: its level's magnitude above the
// threshold (none given: 0 in sine mode, no test in magnitude mode) and, in
// magnitude mode, its dB at or above the floor.
function passes(e) {
  const magnitude = state.result && state.result.mode === 'magnitude';
  const t = threshold() ?? (magnitude ? -1 : 0);
  return Math.abs(e.level) > t && (!magnitude || e.db >= floor);
}

function listed() {
  return currentEntries().filter(passes);
}

// Whether some frame lists an entry; the command line says so when none
// does.
function anyListed() {
  return state.result.frames.some((frame) => {
    const f = frame.packed;
    for (let k = 0; k < f.bins.length; ++k) {
      if (passes({level: f.levels[k], db: f.decibels[k]})) return true;
    }
    return false;
  });
}

// dB as the writers print them: three decimals, never "-0.000".
function formatDb(db) {
  if (!Number.isFinite(db)) return db < 0 ? '-inf' : String(db);
  const text = db.toFixed(3);
  return text === '-0.000' ? '0.000' : text;
}

// The lowest dB the plots show: some way below the floor.
function plotFloor() {
  return Number.isFinite(floor) ? Math.floor((floor - 20) / 20) * 20 : -140;
}

// The top of the analysis of a mode: half its rate.
function modeTop(mode) {
  return mode === 'magnitude' ? topFrequency(state.rate) : F_HIGH;
}

function showResult() {
  const {result} = state;
  const top = modeTop(result.mode);
  if (spectrum.top !== top) {
    spectrum.top = top;
    spectrum.zoom(F_LOW, top);
  }
  spectrogram.top = top;
  spectrum.signed = result.mode === 'sine';
  $('spectrogram-box').hidden = !result.framed;
  const wavSamples = result.mode === 'magnitude' &&
      state.file.source.kind !== 'raw';
  $('download-samples').textContent =
      wavSamples ? 'Samples (.wav, 16-bit)' : 'Samples (.raw)';
  if (result.framed) {
    spectrogram.log = $('axis').value === 'log';
    spectrogram.decibels = result.mode === 'magnitude';
    spectrogram.bottom = plotFloor();
    spectrogram.set(result.frames, result.frameMs / 1000);
    spectrogram.select(0);
  } else {
    showFrame();
  }
  // dodudov-partials analyses the partial list at 22050/s, resampling with
  // libsoxr, which the browser's resampler cannot match.
  const listRate = result.mode === 'magnitude' && state.rate !== SAMPLE_RATE;
  $('download-list').disabled = result.framed || listRate;
  $('download-note').textContent = result.framed ?
      'The partial list holds one analysis of the whole sound; with ' +
      'frames, take the CSV or the JSON.' : listRate ?
      'A partial list holds 20..11025 Hz, the bins at 22050/s: at ' +
      `${perSecond(state.rate)}, take the CSV or the JSON, or the sine ` +
      'mode\'s list.' : '';
  for (const id of ['download-csv', 'download-json', 'download-samples',
                    'play-original', 'play-synth', 'find-tracks']) {
    $(id).disabled = false;
  }
  showTracks();
}

function showFrame() {
  // Only the frame shown keeps its entry objects.
  state.result.frames.forEach((f, i) => {
    if (i !== state.frame) f.entries = null;
  });
  spectrum.set({entries: currentEntries(),
                signed: state.result.mode === 'sine',
                decibels: state.result.mode === 'magnitude'});
  refresh();
}

function audible(e) {
  return state.solo !== null ? e.key === state.solo : !state.muted.has(e.key);
}

function refresh() {
  if (!state.result) return;
  const magnitude = state.result.mode === 'magnitude';
  const t = threshold();
  spectrum.threshold = t ?? (magnitude ? -1 : 0);
  spectrum.floor = floor;
  spectrum.bottom = plotFloor();
  spectrum.solo = state.solo;
  spectrum.draw();
  if (state.result.framed && spectrogram.bottom !== plotFloor()) {
    spectrogram.bottom = plotFloor();
    spectrogram.draw();
  }
  const list = listed();
  const rules = [];
  if (t !== null || !magnitude) rules.push(`above level ${t ?? 0}`);
  if (magnitude) rules.push(`at or above ${formatDb(floor)} dB`);
  $('count').textContent = `${list.length} listed ${rules.join(', ')}`;
  document.body.dataset.count = String(list.length);
  $('clear-solo').disabled = state.muted.size === 0 && state.solo === null;
  const body = $('partial-table').tBodies[0];
  const rows = [];
  for (const e of list.slice(0, MAX_ROWS)) {
    const tr = document.createElement('tr');
    if (!audible(e)) tr.className = 'muted';
    const f = document.createElement('td');
    // Refined peaks as the CSV has them; whole frequencies as they are.
    f.textContent = state.result.peaks ? e.frequency.toFixed(4) :
        String(e.frequency);
    const l = document.createElement('td');
    l.textContent = String(e.level);
    const db = document.createElement('td');
    db.textContent = magnitude ? formatDb(e.db) : '';
    const actions = document.createElement('td');
    const solo = document.createElement('button');
    solo.type = 'button';
    solo.textContent = 'Solo';
    solo.setAttribute('aria-pressed', String(state.solo === e.key));
    solo.setAttribute('aria-label', `Solo ${f.textContent} Hz`);
    solo.onclick = () => {
      state.solo = state.solo === e.key ? null : e.key;
      refresh();
      replay();
    };
    const mute = document.createElement('button');
    mute.type = 'button';
    mute.textContent = 'Mute';
    mute.setAttribute('aria-pressed', String(state.muted.has(e.key)));
    mute.setAttribute('aria-label', `Mute ${f.textContent} Hz`);
    mute.onclick = () => {
      if (state.muted.has(e.key)) state.muted.delete(e.key);
      else state.muted.add(e.key);
      refresh();
      replay();
    };
    actions.append(solo, ' ', mute);
    tr.append(f, l, db, actions);
    rows.push(tr);
  }
  body.replaceChildren(...rows);
  // As dodudov-partials says it when a run lists nothing.
  const nothing = list.length > 0 || anyListed() ? '' :
      (state.result.maximum === 0 ?
          'nothing to list: the analysed part is silent' :
          'nothing to list: no entry passes the threshold');
  document.body.dataset.nothing = nothing;
  $('table-note').textContent = nothing || (list.length > MAX_ROWS ?
      `The first ${MAX_ROWS} of ${list.length} are shown; the downloads hold ` +
      'them all.' : '');
}

// ---- Tracks ----

const trackView = new TrackView($('tracks'), $('track-readout'));

// A whole number from lo to hi in a field, or null when it is not one.
function wholeIn(id, lo, hi) {
  const word = $(id).value.trim();
  if (!/^-?[0-9]+$/.test(word) || word.length > 12) return null;
  const n = Number(word);
  return n >= lo && n <= hi ? n : null;
}

// The tracks over the spectrogram of the analysis, when it has frames.
function showTracks() {
  if (!state.tracks) return;
  const {result} = state;
  $('tracks-box').hidden = false;
  trackView.log = $('axis').value === 'log';
  trackView.bottom = plotFloor();
  trackView.top = topFrequency(state.rate);
  trackView.set({tracks: state.tracks,
                 duration: state.wide.length / state.rate,
                 ground: result && result.framed ?
                     {frames: result.frames, frameSeconds: result.frameMs / 1000,
                      decibels: result.mode === 'magnitude'} : null});
}

async function findTracks() {
  if (!state.samples) return;
  const maxTracks = wholeIn('max-tracks', 1, ENTRY_COUNT);
  const minTrackMs = wholeIn('min-track', 0, 60000);
  // In dodudov-partials' words.
  if (maxTracks === null) {
    showMessage(`bad track count '${$('max-tracks').value.trim()}' ` +
                `(1..${ENTRY_COUNT})`, false);
    return;
  }
  if (minTrackMs === null) {
    showMessage(`bad min-track '${$('min-track').value.trim()}' ` +
                '(0..60000 ms)', false);
    return;
  }
  showMessage('', false);
  player.stop();
  state.tracks = null;
  for (const id of ['play-tracks', ...TRACK_DOWNLOADS]) $(id).disabled = true;
  setBusy(true, 'Finding tracks…');
  $('progress').removeAttribute('value');
  try {
    const reply = await request('tracks', {
      window: $('window').value, minDb: floor, maxTracks, minTrackMs,
      fundamental: $('fundamental').value});
    state.tracks = reply.tracks;
    $('progress').value = 1000;
    const n = reply.tracks.length;
    // As dodudov-partials says it when it finds none.
    const none = reply.maximum === 0 ?
        'no tracks: the analysed part is silent' :
        'no tracks: no peak lasts --min-track';
    $('track-count').textContent = n > 0 ?
        `${n} track${n > 1 ? 's' : ''}` : none;
    document.body.dataset.tracks = String(n);
    showTracks();
    $('play-tracks').disabled = n === 0;
    for (const id of TRACK_DOWNLOADS) $(id).disabled = false;
    setBusy(false, `Found ${n} track${n === 1 ? '' : 's'}.`);
  } catch (error) {
    showMessage(error.message || String(error), false);
    setBusy(false, '');
  }
}

async function playTracks() {
  try {
    const rate = player.outputRate();
    const reply = await request('synth', {rate});
    player.play(new Float32Array(reply.samples), rate);
    player.playingSynth = false;
    document.body.dataset.playing = 'tracks';
    document.body.dataset.playedRate = String(rate);
    document.body.dataset.silenced = String(reply.silenced);
    // The output cannot play what lies at half its rate or above.
    const n = reply.silenced;
    $('status').textContent = n === 0 ? '' :
        `${n} track${n > 1 ? 's reach' : ' reaches'} ` +
        `${(rate / 2).toLocaleString('en')} Hz, half the output's ` +
        `${perSecond(rate)}: silent there, as dodudov-synth plays ` +
        (n > 1 ? 'them.' : 'it.');
  } catch (error) {
    showMessage(`The tracks could not be played: ${error.message || error}`,
                false);
  }
}

// The tracks in one of dodudov-partials --tracks' formats (--format).
const TRACK_FILES = {
  'download-tracks': {format: 'csv', ext: 'csv', type: 'text/csv'},
  'download-tracks-json': {format: 'json', ext: 'json',
                           type: 'application/json'},
  'download-tracks-sdif': {format: 'sdif', ext: 'sdif',
                           type: 'application/octet-stream'},
  'download-tracks-spear': {format: 'spear', ext: 'txt', type: 'text/plain'},
};
const TRACK_DOWNLOADS = Object.keys(TRACK_FILES);

async function downloadTracks(id) {
  const {format, ext, type} = TRACK_FILES[id];
  try {
    const reply = await request('tracksFile', {format});
    save(reply.bytes, `${state.file.base}-tracks.${ext}`, type);
  } catch (error) {
    showMessage(`The tracks ${format} could not be written: ` +
                `${error.message || error}`, false);
  }
}

// ---- Listening ----

// What plays is told in the body's data-playing: recording, partials or
// tracks.
const player = new Player((playing) => {
  $('stop').disabled = !playing;
  if (!playing) delete document.body.dataset.playing;
});

// Playing the partials again after the set changed.
function replay() {
  if (player.source && player.playingSynth) playSynth();
}

function playSynth() {
  const partials = listed().filter(audible).map((e) => ({
    frequency: e.frequency,
    level: e.level,
    phase: e.phase,
  }));
  const seconds = Math.min(MAX_SYNTH_SECONDS,
      Math.max(1, state.samples.length / SAMPLE_RATE));
  // At the output's rate, which leaves out what it cannot play.
  const rate = player.outputRate();
  player.play(synthesise(partials, seconds, rate), rate);
  player.playingSynth = true;
  document.body.dataset.playing = 'partials';
}

// ---- Downloads ----

function save(bytes, name, type) {
  const url = URL.createObjectURL(new Blob([bytes], {type}));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}

async function download(format) {
  try {
    const reply = await request('write', {format, threshold: threshold(),
                                          minDb: floor});
    const {ext, type} = {list: {ext: 'txt', type: 'text/plain'},
                         csv: {ext: 'csv', type: 'text/csv'},
                         json: {ext: 'json', type: 'application/json'}}[format];
    save(reply.bytes, `${state.file.base}.${ext}`, type);
  } catch (error) {
    showMessage(`The ${format} could not be written: ${error.message || error}`);
  }
}

// ---- Wiring ----

$('limit-seconds').textContent = String(MAX_SECONDS);
$('file-input').addEventListener('change', (event) => {
  const [file] = event.target.files;
  if (file) loadFile(file);
});
const zone = $('drop-zone');
zone.addEventListener('dragover', (event) => {
  event.preventDefault();
  zone.classList.add('over');
});
zone.addEventListener('dragleave', () => zone.classList.remove('over'));
zone.addEventListener('drop', (event) => {
  event.preventDefault();
  zone.classList.remove('over');
  const [file] = event.dataTransfer.files;
  if (file) loadFile(file);
});
// A new conversion: the scale or the part kept changed.
async function convertAgain() {
  if (!state.file) return;
  player.stop();
  state.result = null;
  clearView();
  showMessage('', false);
  setBusy(true, 'Quantising…');
  try {
    if (await quantise()) await analyse();
  } finally {
    setBusy(false, $('status').textContent);
  }
}
$('normalise').addEventListener('change', () => {
  if (state.file && state.file.source.kind !== 'raw') convertAgain();
});
for (const id of ['from', 'to']) $(id).addEventListener('change', convertAgain);
$('analysis-form').addEventListener('submit', (event) => {
  event.preventDefault();
  analyse();
});
// The options of the magnitude mode only, as on the command line.
function followMode() {
  const magnitude = $('mode').value === 'magnitude';
  for (const id of ['peaks', 'window', 'top']) $(id).disabled = !magnitude;
  $('frame-ms').max = String(magnitude ? LONGEST_MAGNITUDE_FRAME_MS :
                                         LONGEST_FRAME_MS);
}
$('mode').addEventListener('change', followMode);
function showThreshold() {
  $('threshold-value').textContent = $('use-threshold').checked ?
      $('threshold').value : 'none';
}
// Moving the slider gives a threshold.
$('threshold').addEventListener('input', () => {
  $('use-threshold').checked = true;
  showThreshold();
  refresh();
});
$('use-threshold').addEventListener('change', () => {
  showThreshold();
  refresh();
});
$('min-db').addEventListener('input', () => {
  const db = minDb();
  $('min-db').setAttribute('aria-invalid', String(db === null));
  if (db === null) return;
  floor = db;
  refresh();
});
$('min-db').addEventListener('change', () => {
  if (minDb() !== null) return;
  // Back to the floor in force, after saying why.
  showMessage(`bad dB floor '${$('min-db').value.trim()}' (-1000..0, or -inf)`,
              false);
  $('min-db').value = Number.isFinite(floor) ? String(floor) : '-inf';
  $('min-db').setAttribute('aria-invalid', 'false');
});
$('axis').addEventListener('change', () => {
  spectrum.log = $('axis').value === 'log';
  spectrogram.log = spectrum.log;
  trackView.log = spectrum.log;
  spectrum.draw();
  spectrogram.draw();
  trackView.draw();
});
$('draw').addEventListener('change', () => {
  spectrum.line = $('draw').value === 'line';
  spectrum.draw();
});
$('reset-zoom').addEventListener('click',
                                () => spectrum.zoom(F_LOW, spectrum.top));
$('play-original').addEventListener('click', () => {
  const magnitude = state.result && state.result.mode === 'magnitude';
  player.play(magnitude ? wideToSamples(state.wide) :
      bytesToSamples(state.samples), magnitude ? state.rate : SAMPLE_RATE);
  player.playingSynth = false;
  document.body.dataset.playing = 'recording';
});
$('play-synth').addEventListener('click', playSynth);
$('stop').addEventListener('click', () => player.stop());
$('clear-solo').addEventListener('click', () => {
  state.muted.clear();
  state.solo = null;
  refresh();
  replay();
});
$('tracks-form').addEventListener('submit', (event) => {
  event.preventDefault();
  findTracks();
});
$('play-tracks').addEventListener('click', playTracks);
for (const id of TRACK_DOWNLOADS) {
  $(id).addEventListener('click', () => downloadTracks(id));
}
$('download-list').addEventListener('click', () => download('list'));
$('download-csv').addEventListener('click', () => download('csv'));
$('download-json').addEventListener('click', () => download('json'));
// What the latest analysis analysed: the bytes, which --raw takes as they
// are, or the 16-bit samples as a WAV, which --no-normalize reads as they
// are (a .raw file's magnitude mode widens its bytes, as --raw does).
$('download-samples').addEventListener('click', () => {
  if (state.result.mode === 'magnitude' && state.file.source.kind !== 'raw') {
    save(wideWav(state.wide, state.rate), `${state.file.base}-samples.wav`,
         'audio/wav');
  } else {
    save(state.samples, `${state.file.base}-samples.raw`,
         'application/octet-stream');
  }
});
spectrum.log = $('axis').value === 'log';
spectrum.zoom(F_LOW, F_HIGH);
followMode();
showThreshold();
document.body.dataset.state = 'idle';
