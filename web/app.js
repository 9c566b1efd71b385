// The page: takes a file, has the worker quantise and analyse it, shows the
// spectrum, the spectrogram and the list, plays, and downloads what the
// command line would write.

import {bytesToSamples, decodeAtAnalyserRate, decodedChannels, Player,
        synthesise} from './audio.js';
import {headerInfo, isAnalyserWav, isPlainWav, isRawName, MAX_CHANNELS,
        MAX_FILE_BYTES, MAX_SAMPLES, MAX_SECONDS, parseWav, SAMPLE_RATE,
        TOO_MANY_CHANNELS, wavChannels} from './formats.js';
import {F_HIGH, F_LOW, Spectrogram, Spectrum} from './spectrum.js';

const $ = (id) => document.getElementById(id);

// The partial list table stays quick to draw with this many rows.
const MAX_ROWS = 2000;
// Resynthesis of fractional frequencies is computed sample by sample.
const MAX_SYNTH_SECONDS = 5;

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
  file: null,     // {name, base, route, rate, channels, source}
  samples: null,  // analyser bytes
  result: null,   // {mode, peaks, frames: [{time, levels, entries}], framed}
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
      `most ${MAX_SECONDS} s (${MAX_SAMPLES.toLocaleString('en')} samples at ` +
      `22050/s). Cut it first, or use dodudov-partials with --from and --to.`;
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
                channels: 1,
                route: 'raw analyser samples (unsigned 8-bit, mono, ' +
                    '22050/s), analysed as they are'};
    } else if (isPlainWav(wav) && wav.rate === SAMPLE_RATE) {
      const channels = wavChannels(buffer, wav);
      source = {kind: 'pcm', channels, rate: SAMPLE_RATE,
                channelCount: channels.length,
                route: isAnalyserWav(wav) ?
                    'unsigned 8-bit 22050/s mono WAV: its samples, not ' +
                    'decoded or resampled by the browser' :
                    'WAV at 22050/s: its samples read as dodudov-partials ' +
                    'reads them, not decoded or resampled by the browser'};
    } else {
      setBusy(true, 'Decoding…');
      let decoded;
      try {
        decoded = await decodeAtAnalyserRate(buffer);
      } catch (error) {
        showMessage(`The browser cannot decode "${file.name}" as sound ` +
            `(${error.message || error}). Try WAV, FLAC, Ogg or MP3, or a ` +
            `.raw file of unsigned 8-bit samples at 22050/s.`);
        return;
      }
      // Checked before the copy into doubles, which would double it.
      if (decoded.numberOfChannels > MAX_CHANNELS) {
        showMessage(tooManyChannels(file.name, decoded.numberOfChannels));
        return;
      }
      if (decoded.length > MAX_SAMPLES) {
        showMessage(tooLong(decoded.length / SAMPLE_RATE));
        return;
      }
      const channels = decodedChannels(decoded);
      source = {kind: 'pcm', channels,
                rate: header ? header.rate : null,
                channelCount: channels.length,
                route: 'decoded and resampled to 22050/s by the browser, ' +
                    'then mixed and quantised as dodudov-partials does'};
    }
    const length = source.kind === 'raw' ? source.bytes.length :
        (source.channels.length ? source.channels[0].length : 0);
    if (length === 0) {
      showMessage(`"${file.name}" holds no samples: there is no sound to ` +
          'analyse.');
      return;
    }
    if (length > MAX_SAMPLES) {
      showMessage(tooLong(length / SAMPLE_RATE));
      return;
    }
    state.file = {name: file.name, base: baseName(file.name), source};
    state.muted.clear();
    state.solo = null;
    await quantise();
    await analyse();
  } catch (error) {
    showMessage(`Something went wrong with "${file.name}": ` +
        `${error.message || error}`);
  } finally {
    setBusy(false, $('status').textContent);
  }
}

// Has the worker turn the source into analyser bytes.
async function quantise() {
  const {source} = state.file;
  let reply;
  if (source.kind === 'raw') {
    reply = await request('bytes', {bytes: source.bytes.slice().buffer,
                                    name: state.file.name});
  } else {
    reply = await request('convert', {channels: source.channels,
                                      normalise: $('normalise').checked,
                                      name: state.file.name});
  }
  const samples = await request('samples');
  state.samples = new Uint8Array(samples.bytes);
  showInfo(reply.count, reply.clipped);
}

function showInfo(count, clipped) {
  const {file} = state;
  const {source} = file;
  $('file-info').hidden = false;
  $('info-name').textContent = file.name;
  $('info-duration').textContent =
      `${(count / SAMPLE_RATE).toFixed(3)} s (${count.toLocaleString('en')} ` +
      'samples at 22050/s)';
  $('info-rate').textContent = source.rate ?
      `${source.rate.toLocaleString('en')}/s` :
      'not in the header; decoded at 22050/s';
  $('info-channels').textContent = String(source.kind === 'raw' ? 1 :
      source.channelCount);
  $('info-clipped').textContent = String(clipped);
  $('info-route').textContent = source.route;
  $('normalise').disabled = source.kind === 'raw';
}

// ---- Analysis ----

async function analyse() {
  if (!state.samples) return;
  const mode = $('mode').value;
  const peaks = $('peaks').checked && mode === 'magnitude';
  const framed = $('frames').checked;
  const frameMs = framed ? Number($('frame-ms').value) : 0;
  const hopMs = framed ? Number($('hop-ms').value) : 0;
  if (framed && !(Number.isInteger(frameMs) && frameMs >= 1 &&
                  Number.isInteger(hopMs) && hopMs >= 1)) {
    showMessage('The frame length and hop are whole milliseconds, at least 1.',
                false);
    return;
  }
  if (framed && Math.round(frameMs * SAMPLE_RATE / 1000) > state.samples.length) {
    showMessage(`A frame of ${frameMs} ms is longer than the sound: choose ` +
        'a shorter frame, or no frames.', false);
    return;
  }
  showMessage('');
  setBusy(true, 'Analysing…');
  // Indeterminate until the engine's first report.
  $('progress').removeAttribute('value');
  try {
    const reply = await request('analyse', {mode, peaks, frameMs, hopMs});
    const frames = reply.frames.map((f) => frameOf(f));
    if (frames.length === 0) {
      throw new Error('no frame fits wholly inside the sound');
    }
    state.result = {mode, peaks, framed, frames, frameMs};
    state.frame = 0;
    $('progress').value = 1000;
    setBusy(false, `Analysed ${frames.length} frame${frames.length > 1 ? 's' : ''} ` +
        `in ${mode} mode${peaks ? ', peaks only' : ''}.`);
    showResult();
  } catch (error) {
    showMessage(`The analysis failed: ${error.message || error}`, false);
    setBusy(false, '');
  }
}

// A frame as the worker sends it (typed arrays), with a level per whole
// frequency for the spectrogram; its entry objects are made when shown.
function frameOf(f) {
  const levels = new Int8Array(F_HIGH - F_LOW + 1);
  for (let k = 0; k < f.bins.length; ++k) levels[f.bins[k] - F_LOW] = f.levels[k];
  return {time: f.time, packed: f, levels, entries: null};
}

function entriesOf(frame) {
  if (!frame.entries) {
    const f = frame.packed;
    frame.entries = [];
    for (let k = 0; k < f.bins.length; ++k) {
      frame.entries.push({key: f.bins[k], frequency: f.frequencies[k],
                          level: f.levels[k], phase: f.phases[k]});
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

const spectrogram = new Spectrogram($('spectrogram'), $('frame-readout'), (i) => {
  state.frame = i;
  showFrame();
});

function clearView() {
  spectrum.set({entries: [], signed: false});
  $('spectrogram-box').hidden = true;
  $('partial-table').tBodies[0].replaceChildren();
  $('count').textContent = '';
  delete document.body.dataset.count;
  $('table-note').textContent = '';
  for (const id of ['download-list', 'download-csv', 'download-json',
                    'download-samples', 'play-original', 'play-synth',
                    'clear-solo']) {
    $(id).disabled = true;
  }
}

function currentEntries() {
  return entriesOf(state.result.frames[state.frame]);
}

function threshold() {
  return Number($('threshold').value);
}

function listed() {
  const t = threshold();
  return currentEntries().filter((e) => Math.abs(e.level) > t);
}

function showResult() {
  const {result} = state;
  spectrum.signed = result.mode === 'sine';
  $('spectrogram-box').hidden = !result.framed;
  if (result.framed) {
    spectrogram.log = $('axis').value === 'log';
    spectrogram.set(result.frames, result.frameMs / 1000);
    spectrogram.select(0);
  } else {
    showFrame();
  }
  $('download-list').disabled = result.framed;
  $('download-note').textContent = result.framed ?
      'The partial list holds one analysis of the whole sound; with ' +
      'frames, take the CSV or the JSON.' : '';
  for (const id of ['download-csv', 'download-json', 'download-samples',
                    'play-original', 'play-synth']) {
    $(id).disabled = false;
  }
}

function showFrame() {
  // Only the frame shown keeps its entry objects.
  state.result.frames.forEach((f, i) => {
    if (i !== state.frame) f.entries = null;
  });
  spectrum.set({entries: currentEntries(),
                signed: state.result.mode === 'sine'});
  refresh();
}

function audible(e) {
  return state.solo !== null ? e.key === state.solo : !state.muted.has(e.key);
}

function refresh() {
  if (!state.result) return;
  spectrum.threshold = threshold();
  spectrum.solo = state.solo;
  spectrum.draw();
  const list = listed();
  $('count').textContent = `${list.length} listed above level ${threshold()}`;
  document.body.dataset.count = String(list.length);
  $('clear-solo').disabled = state.muted.size === 0 && state.solo === null;
  const body = $('partial-table').tBodies[0];
  const rows = [];
  for (const e of list.slice(0, MAX_ROWS)) {
    const tr = document.createElement('tr');
    if (!audible(e)) tr.className = 'muted';
    const f = document.createElement('td');
    f.textContent = Number.isInteger(e.frequency) ? String(e.frequency) :
        e.frequency.toFixed(3);
    const l = document.createElement('td');
    l.textContent = String(e.level);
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
    tr.append(f, l, actions);
    rows.push(tr);
  }
  body.replaceChildren(...rows);
  $('table-note').textContent = list.length > MAX_ROWS ?
      `The first ${MAX_ROWS} of ${list.length} are shown; the downloads hold ` +
      'them all.' : '';
}

// ---- Listening ----

const player = new Player((playing) => {
  $('stop').disabled = !playing;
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
  player.play(synthesise(partials, seconds));
  player.playingSynth = true;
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
    const reply = await request('write', {format, threshold: threshold()});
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
$('normalise').addEventListener('change', async () => {
  if (!state.file || state.file.source.kind === 'raw') return;
  setBusy(true, 'Quantising…');
  try {
    await quantise();
    await analyse();
  } finally {
    setBusy(false, $('status').textContent);
  }
});
$('analysis-form').addEventListener('submit', (event) => {
  event.preventDefault();
  analyse();
});
$('mode').addEventListener('change', () => {
  $('peaks').disabled = $('mode').value !== 'magnitude';
});
$('threshold').addEventListener('input', () => {
  $('threshold-value').textContent = $('threshold').value;
  refresh();
});
$('axis').addEventListener('change', () => {
  spectrum.log = $('axis').value === 'log';
  spectrogram.log = spectrum.log;
  spectrum.draw();
  spectrogram.draw();
});
$('draw').addEventListener('change', () => {
  spectrum.line = $('draw').value === 'line';
  spectrum.draw();
});
$('reset-zoom').addEventListener('click', () => spectrum.zoom(20, 11025));
$('play-original').addEventListener('click', () => {
  player.play(bytesToSamples(state.samples));
  player.playingSynth = false;
});
$('play-synth').addEventListener('click', playSynth);
$('stop').addEventListener('click', () => player.stop());
$('clear-solo').addEventListener('click', () => {
  state.muted.clear();
  state.solo = null;
  refresh();
  replay();
});
$('download-list').addEventListener('click', () => download('list'));
$('download-csv').addEventListener('click', () => download('csv'));
$('download-json').addEventListener('click', () => download('json'));
$('download-samples').addEventListener('click',
    () => save(state.samples, `${state.file.base}-samples.raw`,
               'application/octet-stream'));
spectrum.log = $('axis').value === 'log';
spectrum.zoom(F_LOW, F_HIGH);
document.body.dataset.state = 'idle';
