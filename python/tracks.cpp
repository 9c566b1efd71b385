// tracks(): the partial tracks of a recording, as rows of the tracks CSV.
#include "docstrings/tracks.h"

#include <dodudov/dodudov.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "arrays.h"
#include "bindings.h"
#include "errors.h"
#include "interrupt.h"
#include "options.h"
#include "records.h"
#include "sound.h"

namespace dodudov::python {
namespace {

// The tracks CSV's columns, with harmonic last in harmonic mode.
py::handle track_dtype;
py::handle harmonic_track_dtype;

py::handle make_track_dtype(bool harmonic) {
  py::list fields;
  fields.append(py::make_tuple("track", "i4"));
  for (const char* name :
       {"time_s", "frequency_hz", "magnitude", "magnitude_db", "phase_deg"}) {
    fields.append(py::make_tuple(name, "f8"));
  }
  if (harmonic) fields.append(py::make_tuple("harmonic", "i4"));
  return make_dtype(fields).release();
}

// One row per point, tracks numbered from 0 in their order: the CSV's rows.
py::object track_rows(const api::Tracks& t) {
  std::size_t count = 0;
  for (const api::Track& track : t.tracks) count += track.points.size();
  const py::dtype dtype = py::reinterpret_borrow<py::dtype>(
      t.harmonic ? harmonic_track_dtype : track_dtype);
  py::array rows = empty_rows(dtype, count);
  const py::ssize_t at_track = field_offset(dtype, "track");
  const py::ssize_t at[5] = {
      field_offset(dtype, "time_s"), field_offset(dtype, "frequency_hz"),
      field_offset(dtype, "magnitude"), field_offset(dtype, "magnitude_db"),
      field_offset(dtype, "phase_deg")};
  const py::ssize_t at_harmonic =
      t.harmonic ? field_offset(dtype, "harmonic") : 0;
  char* row = static_cast<char*>(rows.mutable_data());
  const py::ssize_t size = rows.itemsize();
  for (std::size_t k = 0; k < t.tracks.size(); ++k) {
    const api::Track& track = t.tracks[k];
    const auto number = static_cast<std::int32_t>(k);
    for (const api::TrackPoint& p : track.points) {
      put(row, at_track, number);
      const double values[5] = {p.time_s, p.frequency_hz, p.magnitude,
                                p.magnitude_db, p.phase_deg};
      for (int c = 0; c < 5; ++c) put(row, at[c], values[c]);
      if (t.harmonic) {
        put(row, at_harmonic, static_cast<std::int32_t>(track.harmonic));
      }
      row += size;
    }
  }
  return as_records(rows);
}

// The analysis frames of tracks: each frame's middle, and in harmonic mode
// its fundamental (0 for none), as the tracks JSON's frames.
py::object frame_rows(const api::Tracks& t) {
  py::list fields;
  fields.append(py::make_tuple("time_s", "f8"));
  if (t.harmonic) fields.append(py::make_tuple("f0_hz", "f8"));
  const py::dtype dtype = make_dtype(fields);
  const std::size_t count = t.frame_time_s.size();
  py::array rows = empty_rows(dtype, count);
  const py::ssize_t at_time = field_offset(dtype, "time_s");
  const py::ssize_t at_f0 = t.harmonic ? field_offset(dtype, "f0_hz") : 0;
  char* row = static_cast<char*>(rows.mutable_data());
  const py::ssize_t size = rows.itemsize();
  for (std::size_t i = 0; i < count; ++i) {
    put(row, at_time, t.frame_time_s[i]);
    if (t.harmonic) put(row, at_f0, i < t.f0_hz.size() ? t.f0_hz[i] : 0.0);
    row += size;
  }
  return as_records(rows);
}

// fundamental: None, "auto" or a number of Hz.
void set_fundamental(api::TrackOptions& o, const py::object& fundamental) {
  if (fundamental.is_none()) return;
  if (py::isinstance<py::str>(fundamental)) {
    if (fundamental.cast<std::string>() != "auto") {
      throw py::value_error("fundamental must be None, 'auto' or Hz, got '" +
                            fundamental.cast<std::string>() + "'");
    }
    o.set_fundamental(api::TrackOptions::Fundamental::kAuto);
    return;
  }
  // Any number: int, float, numpy's scalars; not a bool, which is an int.
  if (py::isinstance<py::bool_>(fundamental) ||
      !(py::isinstance<py::int_>(fundamental) ||
        py::hasattr(fundamental, "__float__"))) {
    throw py::type_error(
        "fundamental must be None, 'auto' or Hz, got " +
        std::string(py::str(fundamental.get_type().attr("__name__"))));
  }
  o.set_fundamental_hz(fundamental.cast<double>());
}

// The rate float samples are analysed at: the one asked for, else their
// own held to the rates analysed, as load() makes them.
int float_rate(int sample_rate, std::optional<int> rate) {
  if (rate) {
    check_analysis_rate("rate", *rate);
    return *rate;
  }
  return std::clamp(sample_rate, api::kLowestAnalysisRate,
                    api::kHighestAnalysisRate);
}

py::object tracks(const py::object& samples, std::optional<int> sample_rate,
                  std::optional<int> rate, const std::string& window,
                  int frame_ms, int hop_ms, double min_db,
                  double max_jump_cents, double min_track_ms, int max_tracks,
                  double max_gap_ms, const py::object& fundamental,
                  bool return_frames, int threads,
                  const std::optional<std::string>& target) {
  api::TrackOptions o = api::TrackOptions()
                            .set_window(window_of(window))
                            .set_frame_ms(frame_ms)
                            .set_hop_ms(hop_ms)
                            .set_min_db(min_db)
                            .set_max_jump_cents(max_jump_cents)
                            .set_min_track_ms(min_track_ms)
                            .set_max_tracks(max_tracks)
                            .set_max_gap_ms(max_gap_ms);
  set_fundamental(o, fundamental);
  // Float samples are sound as numpy holds it: converted as load() does.
  std::vector<std::int16_t> converted;
  std::optional<SampleView> view;
  const bool is_float =
      py::isinstance<py::array>(samples) &&
      py::reinterpret_borrow<py::array>(samples).dtype().kind() == 'f';
  int analysed_at = api::kSampleRate;
  if (is_float) {
    sample_rate = given_or_carried(samples, sample_rate);
    if (!sample_rate) {
      throw py::type_error(
          "float samples need their sample_rate, such as "
          "tracks(samples, sample_rate=44100)");
    }
    analysed_at = float_rate(*sample_rate, rate);
    converted =
        take(convert_array(py::reinterpret_borrow<py::array>(samples),
                           *sample_rate,
                           api::LoadOptions().set_wide(true).set_sample_rate(
                               rate.value_or(0))))
            .wide_samples;
  } else {
    if (rate) {
      throw py::value_error(
          "rate resamples float samples; int16 and uint8 samples are "
          "analysed at their sample_rate (load(..., rate=" +
          std::to_string(*rate) + ") resamples a sound)");
    }
    if (PyObject_CheckBuffer(samples.ptr()) == 0) {
      throw py::type_error(
          "samples must be int16 or uint8 samples, or a numpy array of float "
          "samples with their sample_rate, got " +
          std::string(py::str(samples.get_type().attr("__name__"))));
    }
    view.emplace(py::reinterpret_borrow<py::buffer>(samples), "samples",
                 Accepts::kBytesOrWide);
    analysed_at = rate_of(samples, sample_rate, view->wide());
  }
  o.set_sample_rate(analysed_at);
  const api::Tracks t = take(
      interruptible(options(threads, target), [&](const api::Options& run) {
        if (is_float) {
          return api::tracks(std::span<const std::int16_t>(converted), o, run);
        }
        return view->wide() ? api::tracks(view->wide_span(), o, run)
                            : api::tracks(view->span(), o, run);
      }));
  // No frame fits in the input: refused, as dodudov-partials --tracks
  // refuses it, rather than an empty table that looks like silence.
  if (t.frame_time_s.empty()) {
    const std::size_t n = is_float       ? converted.size()
                          : view->wide() ? view->wide_span().size()
                                         : view->span().size();
    throw py::value_error("frames of " + std::to_string(frame_ms) +
                          " ms are longer than the input (" +
                          std::to_string(n) + " samples at " +
                          std::to_string(analysed_at) + "/s)");
  }
  if (return_frames) return py::make_tuple(track_rows(t), frame_rows(t));
  return track_rows(t);
}

}  // namespace

void bind_tracks(py::module_& m) {
  track_dtype = make_track_dtype(false);
  harmonic_track_dtype = make_track_dtype(true);
  m.def("tracks", &tracks, py::arg("samples"), py::kw_only(),
        py::arg("sample_rate") = py::none(), py::arg("rate") = py::none(),
        py::arg("window") = "hann", py::arg("frame_ms") = 93,
        py::arg("hop_ms") = 10, py::arg("min_db") = -60.0,
        py::arg("max_jump_cents") = 50.0, py::arg("min_track_ms") = 25.0,
        py::arg("max_tracks") = 100, py::arg("max_gap_ms") = 25.0,
        py::arg("fundamental") = py::none(), py::arg("return_frames") = false,
        py::arg("threads") = 0, py::arg("target") = py::none(), kTracksDoc);
}

}  // namespace dodudov::python
