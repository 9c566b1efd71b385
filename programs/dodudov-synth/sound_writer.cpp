#include "programs/dodudov-synth/sound_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "programs/common/common.h"
#include "programs/common/output_file.h"
#include "programs/dodudov-synth/program.h"

namespace dodudov::synth {
namespace {

using tools::complain;
using tools::kStatusFailure;
using tools::kStatusOk;
using tools::OutputFile;

// The file type that the output's extension names, in any case; 0 for none.
int format_of_name(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  const std::size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    return 0;
  }
  std::string extension = path.substr(dot + 1);
  for (char& c : extension) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (extension == "wav") return SF_FORMAT_WAV;
  if (extension == "flac") return SF_FORMAT_FLAC;
  if (extension == "raw") return SF_FORMAT_RAW;
  return 0;
}

int subtype_of(int type, int bits) {
  switch (bits) {
    case 8:
      return type == SF_FORMAT_FLAC ? SF_FORMAT_PCM_S8 : SF_FORMAT_PCM_U8;
    case 16:
      return SF_FORMAT_PCM_16;
    case 24:
      return SF_FORMAT_PCM_24;
    default:
      return SF_FORMAT_PCM_32;
  }
}

// libsndfile writes through these to a stream that can be sought on (its
// WAV header is completed by seeking back): the output file itself, or, for
// a pipe, a temporary file copied to it once complete. Nothing of the
// length of the sound is held in memory.
struct StreamFile {
  std::FILE* stream;
  sf_count_t length = 0;  // the end of what was written
  int error = 0;          // errno of the first failed write or seek
};

sf_count_t stream_length(void* user) {
  return static_cast<StreamFile*>(user)->length;
}
sf_count_t stream_seek(sf_count_t offset, int whence, void* user) {
  auto* f = static_cast<StreamFile*>(user);
  if (::fseeko(f->stream, offset, whence) != 0) {
    if (f->error == 0) f->error = errno;
    return -1;
  }
  return ::ftello(f->stream);
}
// Nothing is read back while a file is written.
sf_count_t stream_read(void*, sf_count_t, void*) { return 0; }
sf_count_t stream_write(const void* from, sf_count_t count, void* user) {
  auto* f = static_cast<StreamFile*>(user);
  const auto n = static_cast<sf_count_t>(
      std::fwrite(from, 1, static_cast<std::size_t>(count), f->stream));
  if (n < count && f->error == 0) f->error = errno != 0 ? errno : EIO;
  f->length = std::max<sf_count_t>(f->length, ::ftello(f->stream));
  return n;
}
sf_count_t stream_tell(void* user) {
  return ::ftello(static_cast<StreamFile*>(user)->stream);
}

// Copies from, from its start, to the end of to: 0, or the errno of the
// failure.
int copy_stream(std::FILE* from, std::FILE* to) {
  std::rewind(from);
  char buffer[65536];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, from)) > 0) {
    if (std::fwrite(buffer, 1, n, to) != n) return errno != 0 ? errno : EIO;
  }
  return std::ferror(from) ? (errno != 0 ? errno : EIO) : 0;
}

// The WAV's sizes are 32-bit: its RIFF chunk, the 36 bytes of the chunks
// before the samples and the samples themselves, padded to an even length.
constexpr std::uint64_t kLargestRiffChunk = 0xFFFFFFFF;

}  // namespace

std::optional<SF_INFO> sound_format(const std::string& output, int rate,
                                    int bits) {
  const int type = format_of_name(output);
  if (type == 0) {
    complain(kProgram, "cannot tell the format of " + output +
                           " from its name: .wav, .flac or .raw");
    return std::nullopt;
  }
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = type | subtype_of(type, bits) |
                (type == SF_FORMAT_RAW ? SF_ENDIAN_LITTLE : 0);
  if (sf_format_check(&info) == 0) {
    complain(kProgram, "cannot write " + output + " with " +
                           std::to_string(bits) + " bits at " +
                           std::to_string(rate) + " Hz");
    return std::nullopt;
  }
  return info;
}

bool sound_fits(const std::string& output, const SF_INFO& info, int bits,
                std::int64_t samples) {
  if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV) {
    const auto data = static_cast<std::uint64_t>(samples) *
                      static_cast<std::uint64_t>(bits / 8);
    if (36 + data + data % 2 > kLargestRiffChunk) {
      complain(kProgram,
               "cannot write " + output + ": its " + std::to_string(data) +
                   " bytes of samples do not fit in a WAV, which holds 4 GiB;"
                   " .flac and .raw hold any length, or fewer --bits or a"
                   " lower --rate take less");
      return false;
    }
  }
  return true;
}

int write_sound(const std::string& output, SF_INFO info,
                const std::function<bool(SNDFILE*)>& write_samples) {
  OutputFile out;
  if (!out.open(output)) {
    complain(kProgram, "cannot create " + output + ": " + std::strerror(errno));
    return kStatusFailure;
  }
  // A pipe cannot be sought on: the sound goes to a temporary file first.
  std::FILE* spool = nullptr;
  if (::lseek(fileno(out.stream()), 0, SEEK_CUR) < 0) {
    spool = std::tmpfile();
    if (spool == nullptr) {
      complain(kProgram, "cannot create a temporary file for " + output + ": " +
                             std::strerror(errno));
      return kStatusFailure;
    }
  }
  StreamFile target{spool != nullptr ? spool : out.stream()};
  SF_VIRTUAL_IO io{stream_length, stream_seek, stream_read, stream_write,
                   stream_tell};
  SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &target);
  if (file == nullptr) {
    if (spool != nullptr) std::fclose(spool);
    complain(kProgram, "cannot create " + output + ": " +
                           (target.error != 0 ? std::strerror(target.error)
                                              : sf_strerror(nullptr)));
    return kStatusFailure;
  }
  // With clipping on, libsndfile scales by 2^(bits-1) as its readers (and
  // sox's) divide, so that a sample reads back as it was written; without,
  // by 2^(bits-1) - 1, a part in 32767 too soft.
  sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  const bool rendered = write_samples(file);
  const std::string encode_error = sf_strerror(file);
  sf_close(file);
  int write_error = target.error;
  if (rendered && write_error == 0 && spool != nullptr) {
    write_error = copy_stream(spool, out.stream());
  }
  if (spool != nullptr) std::fclose(spool);
  if (!rendered && write_error == 0) {
    complain(kProgram, "cannot encode " + output + ": " + encode_error);
    return kStatusFailure;
  }
  if (write_error == 0 && !out.commit()) write_error = errno;
  if (write_error != 0) {
    complain(kProgram,
             "cannot write " + output + ": " + std::strerror(write_error));
    return kStatusFailure;
  }
  return kStatusOk;
}

}  // namespace dodudov::synth
