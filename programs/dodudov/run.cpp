#include "programs/dodudov/run.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <new>
#include <vector>

#include "engine/classic.h"
#include "engine/constants.h"
#include "engine/progress.h"
#include "formats/partial_list.h"
#include "programs/common/environment.h"
#include "programs/dodudov/messages.h"
#include "programs/dodudov/threshold.h"
#include "sound/raw_input.h"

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
      case Progress::kLoading:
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

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens (or creates) the output without emptying it: it is emptied only when
// the list is ready to be written, so a run that fails before that leaves it
// as it was. An output naming the sample file itself (same path, hard link,
// symlink) is refused. The sample file is also looked up again by its path:
// on overlayfs, opening the output for writing copies a lower-layer file up,
// and the descriptor read so far may show another device number than the
// copy that both paths now name.
std::FILE* open_output(const char* path, const char* sample_path,
                       std::FILE* sample_file) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  struct stat in {};
  struct stat in_by_path {};
  struct stat out {};
  const bool same =
      ::fstat(fd, &out) == 0 &&
      ((::fstat(fileno(sample_file), &in) == 0 && same_file(in, out)) ||
       (::stat(sample_path, &in_by_path) == 0 && same_file(in_by_path, out)));
  std::FILE* file = same ? nullptr : ::fdopen(fd, "wb");
  if (file == nullptr) ::close(fd);
  return file;
}

// Takes the output for this run alone and empties it (its offset is still
// 0: nothing was written yet). The exclusive lock
// makes concurrent runs into one file take turns, each writing a whole list;
// it is held until the file is closed. A file system without locks still
// gets its list. Only regular files can be emptied; devices such as
// /dev/full cannot.
bool begin_output(std::FILE* output_file) {
  const int fd = fileno(output_file);
  ::flock(fd, LOCK_EX);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  return !S_ISREG(st.st_mode) || ::ftruncate(fd, 0) == 0;
}

// Cuts the file at what this run wrote, so no tail of a longer list written
// by someone else without the lock can follow it.
bool end_output(std::FILE* output_file) {
  if (std::fflush(output_file) != 0) return false;
  const int fd = fileno(output_file);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) return true;
  return ::ftruncate(fd, ::lseek(fd, 0, SEEK_CUR)) == 0;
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
  const std::vector<std::uint8_t>& samples = loaded.samples;
  std::vector<std::int64_t> coefficients(kEntryCount);
  std::vector<std::int8_t> levels(kEntryCount);
  std::fprintf(out, messages::kAllocated,
               static_cast<long long>(samples.size()));
  std::fputs(messages::kComputing, out);

  ConsoleSink sink(out);
  compute_coefficients(programs::target_from_environment(),
                       programs::threads_from_environment(), samples.data(),
                       static_cast<std::int64_t>(samples.size()),
                       coefficients.data(), sink);
  std::fputs(messages::kComputed, out);
  std::fputs(messages::kNormalizing, out);
  normalise_coefficients(coefficients.data(), levels.data(), sink);
  std::fputs(messages::kNormalized, out);
  std::fputs(messages::kCreatingOutput, out);
  if (!begin_output(output_file)) {
    return fail(err, messages::kErrorWriting, output_path);
  }
  FileSink file(output_file);
  const bool written = write_partial_list(file, levels.data(), threshold, sink);
  if (!written || !end_output(output_file)) {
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
  std::FILE* output_file = open_output(output_path, sample_path, sample_file);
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
