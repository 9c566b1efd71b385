#include "programs/dodudov-partials/run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "formats/spectrum_writers.h"
#include "formats/track_writers.h"
#include "programs/common/common.h"
#include "programs/common/environment.h"
#include "programs/common/output_file.h"
#include "programs/common/same_file.h"
#include "programs/dodudov-partials/options.h"
#include "programs/dodudov-partials/progress_bar.h"
#include "sound/decode.h"
#include "spectrum/magnitude.h"
#include "tracks/analysis.h"

#ifndef DODUDOV_VERSION
#define DODUDOV_VERSION "unknown"
#endif

namespace dodudov::partials {
namespace {

constexpr const char* kProgram = "dodudov-partials";

// A failure already reported: the run ends with its status.
struct Failed {
  int status;
};

[[noreturn]] void fail(const std::string& message,
                       int status = tools::kStatusFailure) {
  tools::complain(kProgram, message);
  throw Failed{status};
}

std::string reason() { return std::strerror(errno != 0 ? errno : EIO); }

bool is_standard(const std::string& path) { return path == "-"; }

std::string closed_output() {
  return std::string("cannot write standard output: ") + std::strerror(EBADF);
}

std::string shown(const std::string& path, const char* standard) {
  return is_standard(path) ? standard : path;
}

// The input's descriptor; standard input for "-".
class Input {
 public:
  Input(const std::string& path, bool standard_closed) : path_(path) {
    if (is_standard(path)) {
      // The held descriptor reads as empty, which is no reason to give.
      if (standard_closed) {
        fail("cannot read standard input: " +
             std::string(std::strerror(EBADF)));
      }
      fd_ = STDIN_FILENO;
      return;
    }
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) fail("cannot open " + path + ": " + reason());
  }
  ~Input() {
    if (fd_ > STDIN_FILENO) ::close(fd_);
  }
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;
  int fd() const { return fd_; }
  std::string name() const { return shown(path_, "standard input"); }

  // Whether path (or standard output, for "-") is this very file, through
  // whatever name or link; writing it would destroy the recording.
  bool is(const std::string& path) const {
    return tools::writes_over_input(fd_, path_, path,
                                    tools::Dash::kStandardStream);
  }

 private:
  std::string path_;
  int fd_ = -1;
};

// The output stream: a whole-or-nothing file, or standard output.
class Output {
 public:
  Output(const std::string& path, bool standard_closed) : path_(path) {
    if (is_standard(path)) {
      // The held descriptor would swallow the result and report success.
      if (standard_closed) fail(closed_output());
      return;
    }
    if (!file_.open(path)) fail("cannot create " + path + ": " + reason());
  }
  std::FILE* stream() const {
    return is_standard(path_) ? stdout : file_.stream();
  }
  // A failed write leaves the stream's error flag, and errno, for here.
  void commit(bool written) {
    const bool ok = is_standard(path_)
                        ? std::fflush(stdout) == 0 && !std::ferror(stdout)
                        : file_.commit();
    if (!ok || !written) {
      fail("cannot write " + shown(path_, "standard output") + ": " + reason());
    }
  }

 private:
  std::string path_;
  tools::OutputFile file_;
};

Sound load(const Input& input, const Options& o, ProgressBar& bar) {
  // The magnitude mode keeps 16 bits of each sample; the sine mode the
  // classic bytes.
  ConversionOptions conversion = o.conversion;
  conversion.wide = o.spectrum.mode == SpectrumMode::kMagnitude;
  conversion.rate = conversion_rate(o);
  SoundResult r = read_sound(input.fd(), o.input, conversion, &bar);
  bar.finish();  // before any message
  switch (r.status) {
    case SoundStatus::kOk:
      break;
    case SoundStatus::kReadError:
      fail("cannot read " + input.name() + ": " + r.reason);
    case SoundStatus::kNotASound:
      fail("cannot open " + input.name() + ": " + r.reason);
    case SoundStatus::kResampling:
      fail("cannot resample " + input.name() + ": " + r.reason);
    case SoundStatus::kOutOfMemory:
      throw std::bad_alloc();
  }
  if (conversion.rate == 0 && r.sound.rate != r.sound.info.rate) {
    tools::complain(kProgram, "note: " + input.name() + " is at " +
                                  std::to_string(r.sound.info.rate) +
                                  "/s, outside the rates analysed (" +
                                  std::to_string(kLowestAnalysisRate) + ".." +
                                  std::to_string(kHighestAnalysisRate) +
                                  "): resampled to " +
                                  std::to_string(r.sound.rate) + "/s");
  }
  if (r.sound.info.clipped > 0) {
    tools::complain(
        kProgram, "warning: " + std::to_string(r.sound.info.clipped) + " of " +
                      std::to_string(r.sound.info.samples) +
                      " samples clipped");
  }
  return std::move(r.sound);
}

// Hands the frames on to a writer, counting what is listed.
class Counted final : public FrameConsumer {
 public:
  explicit Counted(FrameConsumer& writer) : writer_(writer) {}
  void begin(const Spectrum& header) override {
    silent_ = header.maximum == 0;
    writer_.begin(header);
  }
  void frame(const SpectrumFrame& frame) override {
    listed_ += static_cast<std::int64_t>(frame.entries.size());
    writer_.frame(frame);
  }
  void end() override { writer_.end(); }
  std::int64_t listed() const { return listed_; }
  bool silent() const { return silent_; }

 private:
  FrameConsumer& writer_;
  std::int64_t listed_ = 0;
  bool silent_ = true;
};

TrackFormat track_format(Format format) {
  switch (format) {
    case Format::kJson:
      return TrackFormat::kJson;
    case Format::kSdif:
      return TrackFormat::kSdif;
    case Format::kSpear:
      return TrackFormat::kSpear;
    default:
      return TrackFormat::kCsv;
  }
}

// The tracks, written whole once the last frame is tracked: every writer
// takes them all. CSV, JSON and SPEAR list them by birth, numbered among
// the kept ones, and a track born early may last to the end (SPEAR counts
// them first, JSON's frames come first); SDIF gathers all their points by
// time.
bool track_into(std::FILE* stream, const Options& o, const Sound& sound,
                const SpectrumOptions& how, ProgressBar& bar) {
  tracks::TrackRequest request = o.track;
  request.rate = how.rate;
  request.threads = how.threads;
  request.target = how.target;
  const tracks::SoundTracks found =
      tracks::analyse_tracks(sound.wide_samples.data(), sound.info.samples,
                             tracks::track_analysis(request), bar);
  bar.finish();
  if (found.set.tracks.empty()) {
    tools::complain(kProgram, found.maximum == 0
                                  ? "no tracks: the analysed part is silent"
                                  : "no tracks: no peak lasts --min-track");
  }
  FileSink out(stream);
  return write_tracks(out, track_format(o.format), found.set);
}

// Why nothing is listed: no samples at all (an empty or damaged file), none
// in the part kept, silence, or the threshold.
std::string nothing_listed(const Sound& sound, const std::string& input_name,
                           bool silent) {
  if (sound.info.samples == 0) {
    return sound.info.frames_read == 0 ? input_name + " holds no samples"
                                       : "the analysed part holds no samples";
  }
  return silent ? "the analysed part is silent"
                : "no entry passes the threshold";
}

// Analyses and writes frame by frame, so that memory does not follow the
// number of frames. Says so when nothing is listed: an empty result is
// easy to take for a fault of the pipeline otherwise.
bool analyse_into(std::FILE* stream, const Options& o, const Sound& sound,
                  const std::string& input_name, const SpectrumOptions& how,
                  ProgressBar& bar) {
  FileSink out(stream);
  const auto run = [&](auto&& writer) {
    Counted counted(writer);
    if (how.mode == SpectrumMode::kMagnitude) {
      stream_spectrum(sound.wide_samples.data(), sound.info.samples, how, bar,
                      counted);
    } else {
      stream_spectrum(sound.samples.data(), sound.info.samples, how, bar,
                      counted);
    }
    bar.finish();
    if (counted.listed() == 0) {
      tools::complain(kProgram,
                      "nothing to list: " +
                          nothing_listed(sound, input_name, counted.silent()));
    }
    return writer.ok();
  };
  switch (o.format) {
    case Format::kList:
      return run(ListWriter(out));
    case Format::kCsv:
      return run(CsvWriter(out));
    case Format::kJson:
      return run(JsonWriter(out, sound.info, o.conversion, how));
    case Format::kSdif:
    case Format::kSpear:
      break;  // tracks only: refused with the options
  }
  return false;
}

// Read, convert, analyse, write: the whole run once the options are known.
void analyse(const Options& o, const StandardDescriptors& started_without) {
  const Input input(o.input, started_without.input_closed);
  if (input.is(o.output)) {
    fail(tools::input_file_refusal(shown(o.output, "standard output")));
  }
  Output output(o.output, started_without.output_closed);
  ProgressBar bar(stderr, wants_progress_bar(o.quiet, STDERR_FILENO));
  const Sound sound = load(input, o, bar);
  if (sound.info.samples == 0 && o.conversion.from_s > 0) {
    tools::complain(kProgram,
                    "--from " + fixed_decimal(o.conversion.from_s, 3) +
                        " s is at or past the end of " + input.name() + " (" +
                        fixed_decimal(sound.info.duration_s, 3) + " s)");
    throw Failed{tools::kStatusUsage};
  }
  SpectrumOptions how = o.spectrum;
  if (how.mode == SpectrumMode::kMagnitude) how.rate = sound.rate;
  const std::string problem = frames_problem(sound.info.samples, how);
  if (!problem.empty()) fail(problem);
  how.threads = programs::threads_from_environment();
  how.target = programs::target_from_environment();
  output.commit(o.tracks ? track_into(output.stream(), o, sound, how, bar)
                         : analyse_into(output.stream(), o, sound, input.name(),
                                        how, bar));
}

}  // namespace

int run(const std::vector<std::string>& args,
        const StandardDescriptors& started_without) {
  const ParsedCommandLine parsed = parse_command_line(args);
  if (!parsed.error.empty()) {
    tools::complain(kProgram, parsed.error);
    std::fputs(kUsage, stderr);
    std::fputs("Try 'dodudov-partials --help' for more.\n", stderr);
    return tools::kStatusUsage;
  }
  const Options& o = parsed.options;
  if (o.help || o.version) {
    if (started_without.output_closed) {
      tools::complain(kProgram, closed_output());
      return tools::kStatusFailure;
    }
    if (o.help) {
      std::fputs(kUsage, stdout);
      std::fputs(kHelp, stdout);
    } else {
      std::puts("dodudov-partials (dodudov) " DODUDOV_VERSION);
    }
    return tools::flush_standard_output(kProgram);
  }
  try {
    analyse(o, started_without);
  } catch (const Failed& f) {
    return f.status;
  } catch (const std::bad_alloc&) {
    tools::complain(kProgram, "not enough memory");
    return tools::kStatusFailure;
  }
  return tools::kStatusOk;
}

}  // namespace dodudov::partials
