// Helpers of the libdodudov tests.
#pragma once

#include <dodudov/dodudov.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/test_support.h"
#include "tests/wav_fixture.h"

namespace dodudov::testing {

namespace api = dodudov::api;

inline const std::string kSource = DODUDOV_SOURCE_DIR;

// The option objects from their settings in order.
inline api::Options run_options(int threads, std::string target) {
  return api::Options().set_threads(threads).set_target(std::move(target));
}
inline api::SpectrumOptions spectrum_options(api::Mode mode, bool peaks,
                                             int frame_ms, int hop_ms,
                                             int threshold) {
  return api::SpectrumOptions()
      .set_mode(mode)
      .set_peaks(peaks)
      .set_frame_ms(frame_ms)
      .set_hop_ms(hop_ms)
      .set_threshold(threshold);
}

inline std::vector<std::uint8_t> bytes_of(const std::string& s) {
  return {s.begin(), s.end()};
}

inline std::vector<std::uint8_t> chord() {
  return bytes_of(read_file(kSource + "/examples/chord.raw"));
}

inline void expect_error(const api::Error& e, api::ErrorCode code,
                         const std::string& message, int system_error = 0) {
  EXPECT_EQ(e.code, code);
  EXPECT_EQ(e.message, message);
  EXPECT_EQ(e.system_error, system_error);
}

inline api::Spectrum spectrum_of(const std::vector<std::uint8_t>& samples,
                                 const api::SpectrumOptions& o) {
  api::Result<api::Spectrum> s = api::spectrum(samples, o);
  EXPECT_TRUE(s.ok()) << s.error().message;
  return s.ok() ? *s : api::Spectrum{};
}

inline std::string formatted(const api::Spectrum& s, api::Format format) {
  const api::Result<std::string> bytes = api::format_spectrum(s, format);
  EXPECT_TRUE(bytes.ok()) << bytes.error().message;
  return bytes.ok() ? *bytes : "";
}

// A PCM WAV file of these interleaved frames.
inline std::string wav(int channels, int rate, int bits,
                       const std::string& data) {
  return wav(1, bits, channels, rate, data);
}

// 0.2 s of 16-bit stereo frames for 44.1 kHz: a sawtooth on each channel,
// apart by a constant.
inline std::string stereo_pcm16() {
  std::string pcm;
  for (int j = 0; j < 8820; ++j) {
    for (int ch = 0; ch < 2; ++ch) {
      const int v = (j * 37 + ch * 1000) % 20000 - 10000;
      pcm.push_back(static_cast<char>(v & 0xff));
      pcm.push_back(static_cast<char>((v >> 8) & 0xff));
    }
  }
  return pcm;
}

}  // namespace dodudov::testing
