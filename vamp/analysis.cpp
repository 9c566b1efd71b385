#include "vamp/analysis.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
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

namespace {

// The bytes at the library's default rate, 22050/s, the classic
// analysis's only one; the 16 bits at the host's own rate (0), which the
// library holds to the analysis' rates by resampling to the nearer bound,
// just as analysis_rate() says.
api::Result<api::Sound> converted(std::span<const float> interleaved,
                                  int channels, int rate, bool wide) {
  const std::string wav = float_wav(interleaved, channels, rate);
  api::LoadOptions options;
  options.set_wide(wide);
  if (wide) options.set_sample_rate(0);
  return api::convert(
      {reinterpret_cast<const std::uint8_t*>(wav.data()), wav.size()}, options);
}

}  // namespace

int analysis_rate(int rate) {
  return std::clamp(rate, api::kLowestAnalysisRate, api::kHighestAnalysisRate);
}

std::vector<std::uint8_t> analyser_samples(std::span<const float> interleaved,
                                           int channels, int rate) {
  api::Result<api::Sound> sound = converted(interleaved, channels, rate, false);
  if (!sound) return {};
  return std::move(sound->samples);
}

std::vector<std::int16_t> wide_samples(std::span<const float> interleaved,
                                       int channels, int rate) {
  api::Result<api::Sound> sound = converted(interleaved, channels, rate, true);
  if (!sound) return {};
  return std::move(sound->wide_samples);
}

std::optional<FrameAnalysis> analyse_frame(
    std::span<const std::int16_t> samples, int sample_rate,
    const FrameSettings& settings) {
  // Every bin, on the scale of the strongest: the floor only holds them.
  const api::Result<api::Spectrum> bins = api::spectrum(
      samples, api::SpectrumOptions()
                   .set_window(settings.window)
                   .set_min_db(-std::numeric_limits<double>::infinity())
                   .set_sample_rate(sample_rate));
  if (!bins || bins->frames.size() != 1) return std::nullopt;
  const api::Result<api::Spectrum> peaks =
      api::spectrum(samples, api::SpectrumOptions()
                                 .set_peaks(true)
                                 .set_window(settings.window)
                                 .set_min_db(settings.min_db)
                                 .set_top(settings.top)
                                 .set_sample_rate(sample_rate));
  if (!peaks || peaks->frames.size() != 1) return std::nullopt;
  FrameAnalysis a;
  a.spectrum_db.assign(static_cast<std::size_t>(api::entry_count(sample_rate)),
                       static_cast<float>(settings.min_db));
  for (const api::Entry& e : bins->frames.front().entries) {
    // A zero magnitude, or a silent frame, is -inf dB: held too.
    a.spectrum_db[static_cast<std::size_t>(e.bin - api::kLowestFrequency)] =
        static_cast<float>(std::max(e.magnitude_db, settings.min_db));
  }
  for (const api::Entry& e : peaks->frames.front().entries) {
    a.peaks.push_back({e.frequency_hz, e.magnitude_db});
  }
  return a;
}

std::optional<api::Tracks> analyse_tracks(std::span<const std::int16_t> samples,
                                          int sample_rate,
                                          const TrackSettings& settings) {
  api::Result<api::Tracks> t =
      api::tracks(samples, api::TrackOptions()
                               .set_window(settings.window)
                               .set_min_db(settings.min_db)
                               .set_frame_ms(settings.frame_ms)
                               .set_hop_ms(settings.hop_ms)
                               .set_max_jump_cents(settings.max_jump_cents)
                               .set_min_track_ms(settings.min_track_ms)
                               .set_max_tracks(settings.max_tracks)
                               .set_max_gap_ms(settings.max_gap_ms)
                               .set_sample_rate(sample_rate));
  if (!t) return std::nullopt;
  return std::move(*t);
}

std::span<const float> without_padding(std::span<const float> interleaved,
                                       std::size_t channels) {
  std::size_t end = interleaved.size() / channels * channels;
  while (end > 0 && std::all_of(interleaved.begin() + (end - channels),
                                interleaved.begin() + end,
                                [](float x) { return x == 0; })) {
    end -= channels;
  }
  return interleaved.first(end);
}

float midi_velocity(double db) {
  const double v = std::round(127 * std::pow(10.0, db / 40));
  return static_cast<float>(std::clamp(v, 1.0, 127.0));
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
