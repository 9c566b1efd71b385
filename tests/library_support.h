// Helpers of the libdodudov tests.
#pragma once

#include <dodudov/dodudov.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace dodudov::testing {

namespace api = dodudov::api;

inline const std::string kSource = DODUDOV_SOURCE_DIR;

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

// A canonical WAV header and data of PCM frames.
inline std::string wav(int channels, int rate, int bits,
                       const std::string& data) {
  std::string h = "RIFF";
  const auto put = [&h](std::uint32_t v, int size) {
    for (int i = 0; i < size; ++i) h.push_back(static_cast<char>(v >> (8 * i)));
  };
  put(static_cast<std::uint32_t>(36 + data.size()), 4);
  h += "WAVEfmt ";
  put(16, 4);
  put(1, 2);
  put(static_cast<std::uint32_t>(channels), 2);
  put(static_cast<std::uint32_t>(rate), 4);
  put(static_cast<std::uint32_t>(rate * channels * bits / 8), 4);
  put(static_cast<std::uint32_t>(channels * bits / 8), 2);
  put(static_cast<std::uint32_t>(bits), 2);
  h += "data";
  put(static_cast<std::uint32_t>(data.size()), 4);
  return h + data;
}

}  // namespace dodudov::testing
