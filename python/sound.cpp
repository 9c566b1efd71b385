// load(): a sound file or samples held in a numpy array, as the analyser's
// samples.
#include "sound.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "arrays.h"
#include "bindings.h"
#include "docstrings/sound.h"
#include "errors.h"
#include "paths.h"
#include "records.h"

namespace dodudov::python {
namespace {

py::handle sound_type;
py::handle sound_info_type;

// The channels of samples of shape (frames, channels), refused where the
// shape reads more plainly as channels-first (channels, frames): more
// channels than any sound file holds, or more channels than frames. An
// array held the other way round would otherwise give a few frames of many
// channels, mixed into a few silent-looking samples.
int channels_of(const py::array& samples) {
  const py::ssize_t frames = samples.shape(0);
  const py::ssize_t channels = samples.shape(1);
  const std::string shape =
      "(" + std::to_string(frames) + ", " + std::to_string(channels) + ")";
  const std::string transpose =
      "if it holds " + std::to_string(frames) +
      (frames == 1 ? " channel" : " channels") + " of " +
      std::to_string(channels) +
      " frames, transpose it (samples.T) to (frames, channels)";
  if (channels > api::kMaxChannels) {
    throw py::value_error(
        "samples of shape " + shape + " would have " +
        std::to_string(channels) + " channels, more than the " +
        std::to_string(api::kMaxChannels) + " a sound file may have" +
        (frames >= 1 && frames <= api::kMaxChannels ? "; " + transpose : ""));
  }
  if (frames >= 1 && frames < channels) {
    throw py::value_error("samples of shape " + shape +
                          " would have fewer frames than channels; " +
                          transpose);
  }
  return static_cast<int>(channels);
}

// The rate load() makes samples at: the one asked for, else the sound's
// own (held to the rates analysed) for the magnitude mode's 16 bits, 22050
// for the classic bytes, which only the classic analysis takes, and for raw
// bytes, which are at 22050 already. 0 asks the library for the sound's own.
int requested_rate(std::optional<int> rate, bool raw, int bits) {
  if (!rate) return bits == 16 && !raw ? 0 : api::kSampleRate;
  check_analysis_rate("rate", *rate);
  if (*rate != api::kSampleRate && bits == 8) {
    throw py::value_error(
        "bits=8 gives the classic analysis's bytes, at 22050/s: rate takes "
        "no other, got " +
        std::to_string(*rate));
  }
  if (*rate != api::kSampleRate && raw) {
    throw py::value_error(
        "raw bytes are at 22050/s: rate takes no other, got " +
        std::to_string(*rate));
  }
  return *rate;
}

py::object load(const py::object& source, bool normalize, bool raw,
                double from_s, std::optional<double> to_s,
                std::optional<int> sample_rate, std::optional<int> rate,
                int bits, bool return_info) {
  if (bits != 8 && bits != 16) {
    throw py::value_error(
        "bits must be 16 (the magnitude mode's samples) or "
        "8 (the sine mode's bytes), got " +
        std::to_string(bits));
  }
  const int requested = requested_rate(rate, raw, bits);
  const api::LoadOptions o = api::LoadOptions()
                                 .set_normalize(normalize)
                                 .set_raw(raw)
                                 .set_from_s(from_s)
                                 .set_to_s(to_s)
                                 .set_wide(bits == 16)
                                 .set_sample_rate(requested);
  py::detail::make_caster<FilePath> path;
  api::Result<api::Sound> result = api::Error{};
  py::object filename = py::none();
  if (path.load(source, true)) {
    if (sample_rate) {
      throw py::type_error(
          "sample_rate is for samples in an array; a file has its own "
          "(rate resamples it)");
    }
    const FilePath& p = path;
    filename = p.name;
    py::gil_scoped_release unlocked;
    result = api::load(p.bytes, o);
  } else if (py::isinstance<py::array>(source)) {
    sample_rate = given_or_carried(source, sample_rate);
    if (!sample_rate) {
      throw py::type_error(
          "samples in an array need their sample_rate, such as "
          "load(samples, sample_rate=44100)");
    }
    if (raw) {
      throw py::value_error("raw is for files, not for samples in an array");
    }
    result = convert_array(source, *sample_rate, o);
  } else {
    throw py::type_error(
        "source must be a path (str, bytes or os.PathLike) or a numpy array "
        "of float samples, got " +
        std::string(py::str(source.get_type().attr("__name__"))));
  }
  api::Sound sound = take(std::move(result), filename);
  const api::SoundInfo& i = sound.info;
  const int made_at = requested != 0
                          ? requested
                          : std::clamp(i.rate, api::kLowestAnalysisRate,
                                       api::kHighestAnalysisRate);
  const py::object samples =
      with_rate(bits == 16 ? py::array(to_array(sound.wide_samples))
                           : py::array(to_array(sound.samples)),
                made_at);
  if (!return_info) return samples;
  return sound_type(samples, sound_info_type(i.rate, i.channels, i.frames_read,
                                             i.duration_s, i.clipped));
}

}  // namespace

api::Result<api::Sound> convert_array(const py::array& samples, int rate,
                                      const api::LoadOptions& o) {
  const py::dtype kind = samples.dtype();
  if (kind.kind() != 'f' || (kind.itemsize() != 4 && kind.itemsize() != 8)) {
    throw py::type_error(
        "samples must be float32 or float64 in full scale [-1, 1], got "
        "dtype " +
        py::str(py::object(kind)).cast<std::string>() +
        " (integers: divide by their full scale first, such as 32768 for "
        "int16)");
  }
  if (samples.ndim() != 1 && samples.ndim() != 2) {
    throw py::value_error(
        "samples must be (frames,) or (frames, channels), got " +
        std::to_string(samples.ndim()) + " dimensions");
  }
  const int channels = samples.ndim() == 1 ? 1 : channels_of(samples);
  // Raises numpy's own error where it cannot convert (out of memory).
  const py::array_t<double, py::array::c_style | py::array::forcecast> values(
      samples);
  const std::span<const double> interleaved(
      values.data(), static_cast<std::size_t>(values.size()));
  py::gil_scoped_release unlocked;
  return api::convert_samples(interleaved, channels, rate, o);
}

void bind_sound(py::module_& m) {
  sound_info_type =
      named_tuple("SoundInfo", "rate channels frames duration clipped",
                  "What load() read: see load().");
  sound_type = named_tuple("Sound", "samples info",
                           "The samples and the SoundInfo of load(..., "
                           "return_info=True).");
  m.attr("SoundInfo") = sound_info_type;
  m.attr("Sound") = sound_type;
  m.def("load", &load, py::arg("source"), py::arg("normalize") = true,
        py::kw_only(), py::arg("raw") = false, py::arg("from_s") = 0.0,
        py::arg("to_s") = py::none(), py::arg("sample_rate") = py::none(),
        py::arg("rate") = py::none(), py::arg("bits") = 16,
        py::arg("return_info") = false, kLoadDoc);
}

}  // namespace dodudov::python
