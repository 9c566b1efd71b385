// The Vamp plugin "partials": dodudov's magnitude spectrum and its peaks
// frame by frame, and the classic levels and the partial tracks of the
// whole input, for Sonic Visualiser, Audacity and any other Vamp host.
#pragma once

#include <vamp-sdk/Plugin.h>

#include <cstddef>
#include <string>
#include <vector>

#include "vamp/analysis.h"

namespace dodudov::vamp {

class PartialsPlugin : public ::Vamp::Plugin {
 public:
  explicit PartialsPlugin(float input_sample_rate);

  std::string getIdentifier() const override;
  std::string getName() const override;
  std::string getDescription() const override;
  std::string getMaker() const override;
  int getPluginVersion() const override;
  std::string getCopyright() const override;

  InputDomain getInputDomain() const override { return TimeDomain; }
  std::size_t getPreferredBlockSize() const override;
  std::size_t getPreferredStepSize() const override;
  std::size_t getMinChannelCount() const override { return 1; }
  std::size_t getMaxChannelCount() const override;

  ParameterList getParameterDescriptors() const override;
  float getParameter(std::string identifier) const override;
  void setParameter(std::string identifier, float value) override;

  OutputList getOutputDescriptors() const override;

  bool initialise(std::size_t channels, std::size_t step_size,
                  std::size_t block_size) override;
  void reset() override;
  FeatureSet process(const float* const* input_buffers,
                     ::Vamp::RealTime timestamp) override;
  FeatureSet getRemainingFeatures() override;

  // The outputs in the host's numbering; a new one goes at the end, so
  // that hosts' saved sessions keep pointing at the same ones.
  enum Output {
    kSpectrum = 0,
    kPeaks = 1,
    kLevels = 2,
    kTracks = 3,
    kTrackNotes = 4
  };
  // The window parameter's values, in its order.
  enum Window { kHann = 0, kBlackmanHarris = 1, kRect = 2 };

 private:
  // Milliseconds at the host's rate, at least one sample.
  std::size_t host_samples(float ms) const;
  // The host's rate in whole samples a second, as its timestamps and the
  // WAV of its blocks count it.
  int host_rate() const;

  // Parameters.
  float window_ = kHann;
  float frame_ms_ = 100;
  float hop_ms_ = 0;  // 0: the frame length
  // The analysis' defaults, which are dodudov-partials'.
  float min_db_ = static_cast<float>(FrameSettings{}.min_db);
  float top_ = static_cast<float>(FrameSettings{}.top);
  // The tracks' own frames and tracker, dodudov-partials --tracks'.
  float track_frame_ms_ = static_cast<float>(TrackSettings{}.frame_ms);
  float track_hop_ms_ = static_cast<float>(TrackSettings{}.hop_ms);
  float max_jump_cents_ = static_cast<float>(TrackSettings{}.max_jump_cents);
  float min_track_ms_ = static_cast<float>(TrackSettings{}.min_track_ms);
  float max_tracks_ = static_cast<float>(TrackSettings{}.max_tracks);
  float max_gap_ms_ = static_cast<float>(TrackSettings{}.max_gap_ms);

  // Set by initialise.
  std::size_t channels_ = 0;
  std::size_t block_size_ = 0;
  std::size_t step_size_ = 0;
  // The whole input seen so far, channels interleaved, for the levels and
  // the tracks.
  std::vector<float> input_;
  std::vector<float> block_;  // one block, interleaved
};

}  // namespace dodudov::vamp
