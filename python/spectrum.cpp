// The magnitude mode's view of the whole input, and the spectrum
// dodudov-partials lists: its rows, its peaks, its frames.
#include "docstrings/spectrum.h"

#include <dodudov/dodudov.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "arrays.h"
#include "bindings.h"
#include "errors.h"
#include "interrupt.h"
#include "options.h"
#include "records.h"

namespace dodudov::python {
namespace {

py::handle magnitude_type;
py::handle frame_type;
py::handle entry_dtype;

// The columns of dodudov-partials' CSV, in its order, with their numpy
// types. frequency and phase are titles of frequency_hz and phase_deg: the
// names of the earlier results, still read as attributes and keys, and left
// out of dtype.names (so of a DataFrame's columns).
constexpr int kColumns = 9;
constexpr const char* kColumnNames[kColumns] = {
    "time_s", "frequency_hz", "level",        "magnitude", "phase_deg",
    "sine",   "quadrature",   "magnitude_db", "refined"};
constexpr const char* kColumnTitles[kColumns] = {nullptr, "frequency", nullptr,
                                                 nullptr, "phase",     nullptr,
                                                 nullptr, nullptr,     nullptr};
constexpr const char* kColumnTypes[kColumns] = {"f8", "f8", "i1", "f8", "f8",
                                                "i8", "i8", "f8", "?"};

// Where each column lies in a row of entry_dtype, as numpy packed it.
py::ssize_t column_offsets[kColumns];

py::handle make_entry_dtype() {
  py::list fields;
  for (int c = 0; c < kColumns; ++c) {
    const py::object name =
        kColumnTitles[c] == nullptr
            ? py::object(py::str(kColumnNames[c]))
            : py::object(py::make_tuple(kColumnTitles[c], kColumnNames[c]));
    fields.append(py::make_tuple(name, kColumnTypes[c]));
  }
  py::dtype dtype = make_dtype(fields);
  for (int c = 0; c < kColumns; ++c) {
    column_offsets[c] = field_offset(dtype, kColumnNames[c]);
  }
  return dtype.release();
}

// The entries of frames, one row each in frame order, as the CSV lists
// them.
py::object to_rows(const std::vector<const api::Frame*>& frames) {
  std::size_t count = 0;
  for (const api::Frame* f : frames) count += f->entries.size();
  py::array rows =
      empty_rows(py::reinterpret_borrow<py::dtype>(entry_dtype), count);
  char* row = static_cast<char*>(rows.mutable_data());
  const py::ssize_t size = rows.itemsize();
  const py::ssize_t* at = column_offsets;
  for (const api::Frame* f : frames) {
    for (const api::Entry& e : f->entries) {
      put(row, at[0], f->time_s);
      put(row, at[1], e.frequency_hz);
      put(row, at[2], static_cast<std::int8_t>(e.level));
      put(row, at[3], e.magnitude);
      put(row, at[4], e.phase_deg);
      put(row, at[5], e.sine);
      put(row, at[6], e.quadrature);
      put(row, at[7], e.magnitude_db);
      put(row, at[8], static_cast<std::uint8_t>(e.refined));  // numpy's bool
      row += size;
    }
  }
  return as_records(rows);
}

py::object to_rows(const api::Frame& frame) { return to_rows({&frame}); }

py::object magnitude(const py::buffer& samples, std::optional<int> sample_rate,
                     int threads, const std::optional<std::string>& target) {
  const SampleView view(samples, "samples", Accepts::kBytesOrWide);
  const int rate = rate_of(samples, sample_rate, view.wide());
  const api::Magnitude m =
      take(interruptible(options(threads, target), [&](const api::Options& o) {
        return view.wide() ? api::magnitude(view.wide_span(), rate, o)
                           : api::magnitude(view.span(), o);
      }));
  return magnitude_type(to_array(m.sine), to_array(m.quadrature),
                        to_array(m.magnitude), to_array(m.phase_deg),
                        to_array(m.levels), m.maximum,
                        to_array(m.magnitude_db));
}

api::Mode mode_of(const std::string& mode) {
  if (mode == "magnitude") return api::Mode::kMagnitude;
  if (mode == "sine") return api::Mode::kSine;
  throw py::value_error("mode must be 'magnitude' or 'sine', got '" + mode +
                        "'");
}

// What is listed, each option the library's default until given: the
// threshold's default depends on the mode, and the magnitude mode's own
// options are refused in the sine mode, as dodudov-partials refuses them,
// rather than silently ignored.
struct Listing {
  std::optional<int> threshold;
  std::optional<std::string> window;
  std::optional<double> min_db;
  std::optional<int> top;

  void apply(api::SpectrumOptions& o) const {
    if (o.mode() == api::Mode::kSine) {
      for (const auto& [name, given] : {std::pair{"window", window.has_value()},
                                        std::pair{"min_db", min_db.has_value()},
                                        std::pair{"top", top.has_value()}}) {
        if (given) {
          throw py::value_error(std::string(name) +
                                " needs the magnitude mode");
        }
      }
    }
    if (threshold) o.set_threshold(*threshold);
    if (window) o.set_window(window_of(*window));
    if (min_db) o.set_min_db(*min_db);
    if (top) o.set_top(*top);
  }
};

// The spectrum of samples at sample_rate (or their own): the magnitude
// mode takes any rate it analyses.
api::Spectrum run_spectrum(const py::buffer& samples,
                           std::optional<int> sample_rate,
                           api::SpectrumOptions o, int threads,
                           const std::optional<std::string>& target) {
  const SampleView view(samples, "samples", Accepts::kBytesOrWide);
  const int rate = rate_of(samples, sample_rate, view.wide());
  // The sine mode takes bytes alone, which rate_of() holds to 22050; the
  // library refuses 16-bit samples there with its own reason.
  if (o.mode() == api::Mode::kMagnitude) o.set_sample_rate(rate);
  return take(
      interruptible(options(threads, target), [&](const api::Options& run) {
        return view.wide() ? api::spectrum(view.wide_span(), o, run)
                           : api::spectrum(view.span(), o, run);
      }));
}

// The options of a spectrum in frames: spectrum()'s and frames()'.
api::SpectrumOptions framed(const std::string& mode, bool with_peaks,
                            int frame_ms, int hop_ms, const Listing& listing) {
  api::SpectrumOptions o = api::SpectrumOptions()
                               .set_mode(mode_of(mode))
                               .set_peaks(with_peaks)
                               .set_frame_ms(frame_ms)
                               .set_hop_ms(hop_ms);
  listing.apply(o);
  return o;
}

py::object spectrum(const py::buffer& samples, std::optional<int> sample_rate,
                    const std::string& mode, bool with_peaks, int frame_ms,
                    int hop_ms, const Listing& listing, int threads,
                    const std::optional<std::string>& target) {
  const api::Spectrum s = run_spectrum(
      samples, sample_rate, framed(mode, with_peaks, frame_ms, hop_ms, listing),
      threads, target);
  std::vector<const api::Frame*> frames;
  for (const api::Frame& f : s.frames) frames.push_back(&f);
  return to_rows(frames);
}

py::object peaks(const py::buffer& samples, std::optional<int> sample_rate,
                 const Listing& listing, int threads,
                 const std::optional<std::string>& target) {
  api::SpectrumOptions o = api::SpectrumOptions().set_peaks(true);
  listing.apply(o);
  const api::Spectrum s =
      run_spectrum(samples, sample_rate, o, threads, target);
  return to_rows(s.frames.front());
}

py::list frames(const py::buffer& samples, int frame_ms, int hop_ms,
                std::optional<int> sample_rate, const std::string& mode,
                bool with_peaks, const Listing& listing, int threads,
                const std::optional<std::string>& target) {
  if (frame_ms <= 0) {
    throw py::value_error("frame_ms must be at least 1, got " +
                          std::to_string(frame_ms));
  }
  const api::Spectrum s = run_spectrum(
      samples, sample_rate, framed(mode, with_peaks, frame_ms, hop_ms, listing),
      threads, target);
  py::list result;
  for (const api::Frame& f : s.frames) {
    result.append(frame_type(f.time_s, f.start, to_rows(f)));
  }
  return result;
}

}  // namespace

void bind_spectrum(py::module_& m) {
  magnitude_type =
      named_tuple("Magnitude",
                  "sine quadrature magnitude phase levels maximum magnitude_db",
                  "The magnitude view of every frequency: see magnitude().");
  frame_type = named_tuple("Frame", "time start entries",
                           "One frame: its start in seconds and in samples, "
                           "and its entries (see peaks()).");
  entry_dtype = make_entry_dtype();
  m.attr("Magnitude") = magnitude_type;
  m.attr("Frame") = frame_type;
  m.attr("entry_dtype") = entry_dtype;
  m.def("magnitude", &magnitude, py::arg("samples"), py::kw_only(),
        py::arg("sample_rate") = py::none(), py::arg("threads") = 0,
        py::arg("target") = py::none(), kMagnitudeDoc);
  m.def(
      "spectrum",
      [](const py::buffer& samples, std::optional<int> sample_rate,
         const std::string& mode, bool with_peaks, std::optional<int> frame_ms,
         std::optional<int> hop_ms, std::optional<int> threshold,
         std::optional<std::string> window, std::optional<double> min_db,
         std::optional<int> top, int threads,
         const std::optional<std::string>& target) {
        return spectrum(samples, sample_rate, mode, with_peaks,
                        frame_ms.value_or(0), hop_ms.value_or(0),
                        Listing{threshold, std::move(window), min_db, top},
                        threads, target);
      },
      py::arg("samples"), py::kw_only(), py::arg("sample_rate") = py::none(),
      py::arg("mode") = "magnitude", py::arg("peaks") = false,
      py::arg("frame_ms") = py::none(), py::arg("hop_ms") = py::none(),
      py::arg("threshold") = py::none(), py::arg("window") = py::none(),
      py::arg("min_db") = py::none(), py::arg("top") = py::none(),
      py::arg("threads") = 0, py::arg("target") = py::none(), kSpectrumDoc);
  m.def(
      "peaks",
      [](const py::buffer& samples, std::optional<int> threshold,
         std::optional<int> sample_rate, std::optional<std::string> window,
         std::optional<double> min_db, std::optional<int> top, int threads,
         const std::optional<std::string>& target) {
        return peaks(samples, sample_rate,
                     Listing{threshold, std::move(window), min_db, top},
                     threads, target);
      },
      py::arg("samples"), py::arg("threshold") = py::none(), py::kw_only(),
      py::arg("sample_rate") = py::none(), py::arg("window") = py::none(),
      py::arg("min_db") = py::none(), py::arg("top") = py::none(),
      py::arg("threads") = 0, py::arg("target") = py::none(), kPeaksDoc);
  m.def(
      "frames",
      [](const py::buffer& samples, int frame_ms, int hop_ms,
         std::optional<int> sample_rate, const std::string& mode,
         bool with_peaks, std::optional<int> threshold,
         std::optional<std::string> window, std::optional<double> min_db,
         std::optional<int> top, int threads,
         const std::optional<std::string>& target) {
        return frames(samples, frame_ms, hop_ms, sample_rate, mode, with_peaks,
                      Listing{threshold, std::move(window), min_db, top},
                      threads, target);
      },
      py::arg("samples"), py::arg("frame_ms"), py::arg("hop_ms") = 0,
      py::kw_only(), py::arg("sample_rate") = py::none(),
      py::arg("mode") = "magnitude", py::arg("peaks") = false,
      py::arg("threshold") = py::none(), py::arg("window") = py::none(),
      py::arg("min_db") = py::none(), py::arg("top") = py::none(),
      py::arg("threads") = 0, py::arg("target") = py::none(), kFramesDoc);
}

}  // namespace dodudov::python
