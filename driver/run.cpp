#include "driver/run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <new>
#include <vector>

#include "analysis/analysis.h"
#include "driver/messages.h"
#include "driver/threshold.h"
#include "output/partial_list.h"

namespace dodudov {
namespace {

// Turns the phases' progress points into their console messages.
class ConsoleSink final : public ProgressSink {
 public:
  explicit ConsoleSink(std::FILE* out) : out_(out) {}
  void report(Progress event, std::int64_t value) override {
    switch (event) {
      case Progress::kCoefficientsInitialised:
        std::fputs(messages::kInitialised, out_);
        break;
      case Progress::kComputing:
        break;  // the console's texts have no progress of their own
      case Progress::kMaximumFound:
        std::fprintf(out_, messages::kGotMaximum,
                     static_cast<long long>(value));
        break;
      case Progress::kWritingData:
        std::fputs(messages::kWritingData, out_);
        break;
      case Progress::kWriteDone:
        std::fputs(messages::kDone, out_);
        break;
    }
  }

 private:
  std::FILE* out_;
};

int fail(std::FILE* err, const char* format, const char* path) {
  std::fprintf(err, format, path);
  return kStatusFailure;
}

// Opens the output without emptying it first, so that an output naming the
// sample file itself (same path, hard link, symlink) is refused before the
// recording is destroyed. Returns null on failure or on such a clash.
std::FILE* open_output(const char* path, std::FILE* sample_file) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  struct stat in {};
  struct stat out {};
  const bool same = fstat(fileno(sample_file), &in) == 0 &&
                    fstat(fd, &out) == 0 && in.st_dev == out.st_dev &&
                    in.st_ino == out.st_ino;
  // Only regular files can be emptied; devices such as /dev/full cannot.
  if (same || (S_ISREG(out.st_mode) && ::ftruncate(fd, 0) != 0)) {
    ::close(fd);
    return nullptr;
  }
  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) ::close(fd);
  return file;
}

int analyse(std::FILE* sample_file, std::FILE* output_file,
            const char* sample_path, const char* output_path,
            std::int8_t threshold, std::FILE* out, std::FILE* err) {
  LoadResult loaded = load_samples(sample_file);
  if (loaded.status == LoadStatus::kReadError) {
    return fail(err, messages::kErrorReading, sample_path);
  }
  if (loaded.status == LoadStatus::kOutOfMemory) {
    std::fputs(messages::kNotEnoughMemory, err);
    return kStatusFailure;
  }
  const std::vector<std::int8_t>& samples = loaded.samples;
  std::vector<std::int64_t> coefficients(kEntryCount);
  std::vector<std::int8_t> levels(kEntryCount);
  std::fprintf(out, messages::kAllocated,
               static_cast<long long>(samples.size()));
  std::fputs(messages::kComputing, out);

  ConsoleSink sink(out);
  compute_coefficients(samples.data(),
                       static_cast<std::int64_t>(samples.size()),
                       coefficients.data(), sink);
  std::fputs(messages::kComputed, out);
  std::fputs(messages::kNormalizing, out);
  normalise_coefficients(coefficients.data(), levels.data(), sink);
  std::fputs(messages::kNormalized, out);
  std::fputs(messages::kCreatingOutput, out);
  const bool written =
      write_partial_list(output_file, levels.data(), threshold, sink);
  if (!written || std::fflush(output_file) != 0) {
    return fail(err, messages::kErrorWriting, output_path);
  }
  return kStatusOk;
}

}  // namespace

int run(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  for (const char* line : messages::kBanner) std::fputs(line, out);
  if (argc < 3 || argc > 4) {
    std::fputs(messages::kBadArgumentCount, err);
    return kStatusFailure;
  }
  const std::int8_t threshold =
      argc == 4 ? parse_threshold(argv[3]) : std::int8_t{0};
  const char* sample_path = argv[1];
  const char* output_path = argv[2];

  std::FILE* sample_file = std::fopen(sample_path, "rb");
  if (sample_file == nullptr) {
    return fail(err, messages::kErrorOpening, sample_path);
  }
  std::FILE* output_file = open_output(output_path, sample_file);
  if (output_file == nullptr) {
    std::fclose(sample_file);
    return fail(err, messages::kErrorOpening, output_path);
  }
  std::fputs(messages::kFilesOpened, out);

  int status = kStatusFailure;
  try {
    status = analyse(sample_file, output_file, sample_path, output_path,
                     threshold, out, err);
  } catch (const std::bad_alloc&) {
    std::fputs(messages::kNotEnoughMemory, err);
  }
  // The close can be the write that fails (data still buffered, NFS).
  if (std::fclose(output_file) != 0 && status == kStatusOk) {
    status = fail(err, messages::kErrorWriting, output_path);
  }
  if (status != kStatusOk) return status;
  std::fputs(messages::kEverythingOk, out);
  std::fputs(messages::kThankYou, out);
  return kStatusOk;
}

}  // namespace dodudov
