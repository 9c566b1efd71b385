// Canonical WAV files built byte by byte, independent of any library.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace dodudov::testing {

inline void put_le(std::string& s, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    s += static_cast<char>((v >> (8 * i)) & 0xFF);
  }
}

// Format tag 1 (PCM) or 3 (IEEE float); data is the interleaved frames.
inline std::string wav(int tag, int bits, int channels, int rate,
                       const std::string& data) {
  std::string fmt;
  put_le(fmt, static_cast<std::uint32_t>(tag), 2);
  put_le(fmt, static_cast<std::uint32_t>(channels), 2);
  put_le(fmt, static_cast<std::uint32_t>(rate), 4);
  put_le(fmt, static_cast<std::uint32_t>(rate * channels * bits / 8), 4);
  put_le(fmt, static_cast<std::uint32_t>(channels * bits / 8), 2);
  put_le(fmt, static_cast<std::uint32_t>(bits), 2);
  std::string s = "RIFF";
  put_le(s, static_cast<std::uint32_t>(4 + 8 + fmt.size() + 8 + data.size()),
         4);
  s += "WAVEfmt ";
  put_le(s, static_cast<std::uint32_t>(fmt.size()), 4);
  s += fmt + "data";
  put_le(s, static_cast<std::uint32_t>(data.size()), 4);
  return s + data;
}

inline std::string pcm16(const std::vector<int>& values) {
  std::string s;
  for (const int v : values) put_le(s, static_cast<std::uint32_t>(v), 2);
  return s;
}

inline std::string pcm24(const std::vector<int>& values) {
  std::string s;
  for (const int v : values) put_le(s, static_cast<std::uint32_t>(v), 3);
  return s;
}

inline std::string float32(const std::vector<float>& values) {
  std::string s(values.size() * 4, '\0');
  std::memcpy(s.data(), values.data(), s.size());
  return s;
}

// tests/data/chord-2205.flac holds the first 2205 bytes of
// examples/chord.raw as 16-bit samples (byte - 128) * 256, so that it decodes
// to those very bytes. This is that file with the 36-bit total-samples field
// of its STREAMINFO (always the first block, right after "fLaC" and the
// block's 4-byte header) set to claim (0 means "unknown").
inline std::string flac_claiming(std::string flac, std::uint64_t claim) {
  constexpr std::size_t kTotal = 4 + 4 + 13;  // the field's first byte
  flac[kTotal] = static_cast<char>((flac[kTotal] & 0xF0) | (claim >> 32));
  for (int i = 0; i < 4; ++i) {
    flac[kTotal + 1 + i] = static_cast<char>((claim >> (24 - 8 * i)) & 0xFF);
  }
  return flac;
}

}  // namespace dodudov::testing
