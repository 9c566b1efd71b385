// Sound in and out: the browser's decoder and resampler for files that are
// not the analyser's own, and playback of the recording, of the sum of the
// listed partials and of the resynthesised tracks.

import {SAMPLE_RATE} from './formats.js';

// Decodes any file the browser knows at rate: decoding in a context at that
// rate resamples each channel to it (and, at the file's own rate, leaves it
// as it is). Mixing to mono is left to the same code as the command line's.
export async function decodeAt(buffer, rate) {
  const context = new OfflineAudioContext(1, 1, rate);
  return context.decodeAudioData(buffer.slice(0));
}

// The channels of a decoded AudioBuffer, as the conversion takes them.
export function decodedChannels(decoded) {
  const channels = [];
  for (let c = 0; c < decoded.numberOfChannels; ++c) {
    channels.push(Float64Array.from(decoded.getChannelData(c)));
  }
  return channels;
}

// The sum of sines at rate, the way dodudov-synth sums a partial list:
// amplitude proportional to the level, here with each partial's own phase,
// scaled so the loudest sample reaches 0.8. Partials above rate / 2, which
// would alias, are left out.
export function synthesise(partials, seconds, rate) {
  const n = Math.max(1, Math.round(seconds * rate));
  const sum = new Float32Array(n);
  for (const {frequency, level, phase} of partials) {
    if (frequency > rate / 2) continue;
    const w = 2 * Math.PI * frequency / rate;
    const ph = (phase || 0) * Math.PI / 180;
    for (let j = 0; j < n; ++j) sum[j] += level * Math.sin(w * j + ph);
  }
  let peak = 0;
  for (const s of sum) peak = Math.max(peak, Math.abs(s));
  const scale = peak > 0 ? 0.8 / peak : 0;
  for (let j = 0; j < n; ++j) sum[j] *= scale;
  // Short fades (10 ms) so the start and end do not click.
  const fade = Math.min(n >> 1, Math.round(rate / 100));
  for (let j = 0; j < fade; ++j) {
    sum[j] *= j / fade;
    sum[n - 1 - j] *= j / fade;
  }
  return sum;
}

export class Player {
  constructor(onState) {
    this.context = null;
    this.source = null;
    this.onState = onState;
  }

  // The output's samples per second, at which the partials and the tracks
  // are resynthesised so that the browser need not resample them.
  outputRate() {
    this.context ??= new AudioContext();
    return this.context.sampleRate;
  }

  play(samples, rate = SAMPLE_RATE) {
    this.stop();
    this.context ??= new AudioContext();
    const buffer = this.context.createBuffer(1, samples.length, rate);
    buffer.copyToChannel(samples, 0);
    const source = this.context.createBufferSource();
    source.buffer = buffer;
    source.connect(this.context.destination);
    source.onended = () => {
      if (this.source === source) {
        this.source = null;
        this.onState(false);
      }
    };
    this.source = source;
    this.context.resume();
    source.start();
    this.onState(true);
  }

  stop() {
    if (this.source) {
      const s = this.source;
      this.source = null;
      s.stop();
      this.onState(false);
    }
  }
}

// Analyser bytes to playable samples.
export function bytesToSamples(bytes) {
  const out = new Float32Array(bytes.length);
  for (let j = 0; j < bytes.length; ++j) out[j] = (bytes[j] - 128) / 128;
  return out;
}

// The magnitude mode's 16-bit samples to playable samples.
export function wideToSamples(wide) {
  const out = new Float32Array(wide.length);
  for (let j = 0; j < wide.length; ++j) out[j] = wide[j] / 32768;
  return out;
}
