// The tracker on a real analysis: today's dodudov-partials --peaks --frames
// of a glide, its CSV's rows taken as the frames' peaks.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "formats/partials_csv_reader.h"
#include "tests/test_support.h"
#include "tracks/tracker.h"

namespace dodudov::testing {
namespace {

// 0.5 sin(2 pi (440 t + 220 t^2)): 440 Hz rising to 880 Hz in one second.
void write_glide(const std::string& path) {
  SF_INFO info{};
  info.samplerate = 22050;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  std::vector<double> x(22050);
  for (std::size_t j = 0; j < x.size(); ++j) {
    const double t = static_cast<double>(j) / 22050;
    x[j] = 0.5 * std::sin(2 * M_PI * (440 * t + 220 * t * t));
  }
  sf_write_double(f, x.data(), static_cast<sf_count_t>(x.size()));
  sf_close(f);
}

// The CSV's rows as frames of peaks, magnitudes relative to the largest.
std::vector<tracks::PeakFrame> frames_of(const PartialsCsvReadResult& csv) {
  double largest = 0;
  for (const PartialRow& r : csv.rows) largest = std::max(largest, r.magnitude);
  std::vector<tracks::PeakFrame> frames;
  for (const PartialRow& r : csv.rows) {
    if (frames.empty() || frames.back().time_s != r.time_s) {
      frames.push_back({r.time_s, {}});
    }
    const double m = r.magnitude / largest;
    frames.back().peaks.push_back(
        {r.frequency_hz, m, 20 * std::log10(m), r.phase_deg});
  }
  return frames;
}

TEST(TracksOfAnalysis, GlideIsOneTrackFromStartToEnd) {
  TempDir dir;
  write_glide(dir.file("glide.wav"));
  const ProgramResult r =
      run_program(DODUDOV_PARTIALS,
                  {"-q", "-p", "--frames", "40", "--hop", "10", "-t", "20",
                   "-f", "csv", dir.file("glide.wav"), dir.file("glide.csv")});
  ASSERT_EQ(r.status, 0) << r.err;
  const PartialsCsvReadResult csv =
      parse_partials_csv(read_file(dir.file("glide.csv")));
  ASSERT_TRUE(csv.ok()) << csv.line << ": " << csv.reason;
  const std::vector<tracks::PeakFrame> frames = frames_of(csv);
  ASSERT_GT(frames.size(), 90U);
  const tracks::TrackSet set = tracks::track_peaks(frames);
  // The glide's own track: the one with the loudest points. Side lobes may
  // make weaker tracks beside it.
  const tracks::Track* glide = nullptr;
  double loudest = 0;
  for (const tracks::Track& t : set.tracks) {
    double sum = 0;
    for (const tracks::TrackPoint& p : t.points) sum += p.magnitude;
    if (sum > loudest) {
      loudest = sum;
      glide = &t;
    }
  }
  ASSERT_NE(glide, nullptr);
  // From the first frame to the last, with no frame missed.
  EXPECT_EQ(glide->points.front().frame, 0U);
  EXPECT_EQ(glide->points.back().frame, frames.size() - 1);
  EXPECT_EQ(glide->points.size(), frames.size());
  // At the frame's middle (its time is its start), the glide's frequency.
  for (const tracks::TrackPoint& p : glide->points) {
    const double t = p.time_s + 0.02;
    EXPECT_NEAR(p.frequency_hz, 440 + 440 * t, 0.01 * (440 + 440 * t))
        << p.time_s;
    EXPECT_GT(p.magnitude_db, -3) << p.time_s;
  }
}

}  // namespace
}  // namespace dodudov::testing
