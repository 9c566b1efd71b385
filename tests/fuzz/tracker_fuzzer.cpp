// The tracker on any peaks: frames and peaks decoded from the bytes. Whatever
// they are, every track runs forward in time, no frame holds more tracks than
// it has peaks or than allowed, every jump is within the allowance and every
// gap within the wait, and the same peaks give the same tracks.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "tests/fuzz/fuzz_check.h"
#include "tracks/tracker.h"

namespace {

using dodudov::tracks::PeakFrame;
using dodudov::tracks::Track;
using dodudov::tracks::TrackOptions;
using dodudov::tracks::TrackSet;

// Bytes taken in order; zeros once they run out.
class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size)
      : data_(data), size_(size) {}
  unsigned next() { return at_ < size_ ? data_[at_++] : 0; }
  bool done() const { return at_ >= size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  Bytes in(data, size);
  TrackOptions options;
  options.max_tracks = 1 + in.next() % 8;
  options.max_gap_ms = in.next() % 40;
  options.min_duration_ms = in.next() % 30;
  std::vector<PeakFrame> frames;
  double time = 0;
  while (!in.done() && frames.size() < 200) {
    PeakFrame frame;
    time += 0.005 * (1 + in.next() % 4);
    frame.time_s = time;
    const unsigned count = in.next() % 12;
    for (unsigned i = 0; i < count; ++i) {
      // Frequencies on a coarse grid, so that equal ones and ties happen.
      const double f = 20 + 5.0 * in.next();
      const double m = (in.next() % 16) / 8.0;
      frame.peaks.push_back({f, m, 0, 0});
    }
    frames.push_back(frame);
  }
  const TrackSet set = dodudov::tracks::track_peaks(frames, options);
  std::map<std::size_t, std::size_t> per_frame;
  for (const Track& t : set.tracks) {
    DODUDOV_FUZZ_CHECK(!t.points.empty(), "an empty track");
    DODUDOV_FUZZ_CHECK(
        t.points.back().time_s - t.points.front().time_s + 1e-9 >=
            options.min_duration_ms / 1000,
        "a track too short");
    for (std::size_t i = 0; i < t.points.size(); ++i) {
      const auto& p = t.points[i];
      ++per_frame[p.frame];
      DODUDOV_FUZZ_CHECK(p.time_s == frames[p.frame].time_s, "a wrong time");
      if (i == 0) continue;
      const auto& q = t.points[i - 1];
      DODUDOV_FUZZ_CHECK(p.frame > q.frame, "a track runs back");
      if (p.frame > q.frame + 1) {
        DODUDOV_FUZZ_CHECK(p.time_s - frames[q.frame + 1].time_s <=
                               options.max_gap_ms / 1000 + 1e-9,
                           "a gap too long");
      }
      const double steps = static_cast<double>(p.frame - q.frame);
      const double cents =
          options.max_jump_cents *
          std::sqrt(q.frequency_hz / options.jump_reference_hz) * steps;
      DODUDOV_FUZZ_CHECK(
          std::fabs(p.frequency_hz - q.frequency_hz) <=
                  options.min_jump_hz * steps ||
              std::fabs(1200 * std::log2(p.frequency_hz / q.frequency_hz)) <=
                  cents + 1e-9,
          "a jump too far");
    }
  }
  for (const auto& [frame, n] : per_frame) {
    DODUDOV_FUZZ_CHECK(n <= options.max_tracks, "frame %zu holds %zu tracks",
                       frame, n);
    DODUDOV_FUZZ_CHECK(n <= frames[frame].peaks.size(),
                       "frame %zu holds more tracks than peaks", frame);
  }
  const TrackSet again = dodudov::tracks::track_peaks(frames, options);
  DODUDOV_FUZZ_CHECK(again.tracks.size() == set.tracks.size(),
                     "a second run differs");
  for (std::size_t t = 0; t < set.tracks.size(); ++t) {
    const auto& a = set.tracks[t].points;
    const auto& b = again.tracks[t].points;
    DODUDOV_FUZZ_CHECK(
        a.size() == b.size() &&
            std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0,
        "a second run differs in track %zu", t);
  }
  return 0;
}
