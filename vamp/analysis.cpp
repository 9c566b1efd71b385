#include "vamp/analysis.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

namespace dodudov::vamp {

namespace {

void put_le(std::string& s, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    s += static_cast<char>((v >> (8 * i)) & 0xFF);
  }
}

}  // namespace

std::string float_wav(std::span<const float> interleaved, int channels,
                      int rate) {
  const auto data_bytes = static_cast<std::uint32_t>(interleaved.size() * 4);
  const auto channel_count = static_cast<std::uint32_t>(channels);
  std::string s = "RIFF";
  s.reserve(44 + data_bytes);
  put_le(s, 36 + data_bytes, 4);
  s += "WAVEfmt ";
  put_le(s, 16, 4);
  put_le(s, 3, 2);  // IEEE float
  put_le(s, channel_count, 2);
  put_le(s, static_cast<std::uint32_t>(rate), 4);
  put_le(s, static_cast<std::uint32_t>(rate) * channel_count * 4, 4);
  put_le(s, channel_count * 4, 2);
  put_le(s, 32, 2);
  s += "data";
  put_le(s, data_bytes, 4);
  for (const float x : interleaved)
    put_le(s, std::bit_cast<std::uint32_t>(x), 4);
  return s;
}

std::vector<std::uint8_t> analyser_samples(std::span<const float> interleaved,
                                           int channels, int rate) {
  const std::string wav = float_wav(interleaved, channels, rate);
  api::Result<api::Sound> sound = api::convert(
      {reinterpret_cast<const std::uint8_t*>(wav.data()), wav.size()});
  if (!sound) return {};
  return std::move(sound->samples);
}

double decibels(double m, double maximum, double min_db) {
  if (!(maximum > 0)) return min_db;
  // A zero magnitude is -inf dB, held at min_db with the rest.
  return std::max(20 * std::log10(m / maximum), min_db);
}

std::vector<Peak> select_peaks(const std::vector<api::Entry>& peaks,
                               double maximum, const FrameSettings& settings) {
  std::vector<Peak> kept;
  if (!(maximum > 0)) return kept;  // a silent frame
  for (const api::Entry& e : peaks) {
    // A zero magnitude is -inf dB, below any threshold.
    const double db = 20 * std::log10(e.magnitude / maximum);
    if (db >= settings.min_db) kept.push_back({e.frequency_hz, db});
  }
  if (settings.top > 0 &&
      kept.size() > static_cast<std::size_t>(settings.top)) {
    // Stable, so that of equal peaks the lower frequency stays.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Peak& a, const Peak& b) { return a.db > b.db; });
    kept.resize(static_cast<std::size_t>(settings.top));
    std::sort(kept.begin(), kept.end(), [](const Peak& a, const Peak& b) {
      return a.frequency_hz < b.frequency_hz;
    });
  }
  return kept;
}

std::optional<FrameAnalysis> analyse_frame(
    std::span<const std::uint8_t> samples, const FrameSettings& settings) {
  const api::Result<api::Magnitude> m = api::magnitude(samples);
  if (!m) return std::nullopt;
  // Every entry, level 0 included: the dB threshold decides.
  const api::Result<std::vector<api::Entry>> peaks = api::peaks(samples, -1);
  if (!peaks) return std::nullopt;
  FrameAnalysis a;
  a.spectrum_db.resize(api::kEntryCount);
  for (int k = 0; k < api::kEntryCount; ++k) {
    a.spectrum_db[k] = static_cast<float>(
        decibels(m->magnitude[k], m->maximum, settings.min_db));
  }
  a.peaks = select_peaks(*peaks, m->maximum, settings);
  return a;
}

std::vector<api::Partial> classic_levels(
    std::span<const std::uint8_t> samples) {
  std::vector<api::Partial> listed;
  const api::Result<std::vector<std::int8_t>> levels = api::levels(samples);
  if (!levels) return listed;
  for (int k = 0; k < api::kEntryCount; ++k) {
    if ((*levels)[k] != 0) {
      listed.push_back({api::kLowestFrequency + k, (*levels)[k]});
    }
  }
  return listed;
}

}  // namespace dodudov::vamp
