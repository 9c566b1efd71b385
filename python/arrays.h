// Arrays in and out: samples taken through the buffer protocol without a
// copy, checked for their type, shape and layout; results copied out into
// numpy arrays.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace dodudov::python {

namespace py = pybind11;

// What a computation takes: the sine mode bytes only, the magnitude mode
// its own 16-bit samples as well.
enum class Accepts { kBytes, kBytesOrWide };

// A contiguous one-dimensional buffer of samples, uint8 or (where accepted)
// native int16, held (and so kept alive and unresized) for as long as the
// view lives.
class SampleView {
 public:
  explicit SampleView(const py::buffer& samples, const char* what = "samples",
                      Accepts accepts = Accepts::kBytes);

  // Any one-byte unsigned item: numpy's and array's 'B', bytes' 'c', and
  // the same with a byte order first, as ctypes gives them ('<B').
  static bool is_uint8(const py::buffer_info& info);

  // A two-byte signed item in this machine's byte order: a byte-swapped
  // array ('>h' here) would read as other numbers.
  static bool is_int16(const py::buffer_info& info);

  // A struct-module format's item without its byte order or alignment
  // ('@', '=', '<', '>', '!'), which says nothing of the item's type.
  static std::string item_code(const std::string& format);

  // The item's type as numpy names it, such as float32.
  static std::string describe(const py::buffer_info& info);

  bool wide() const { return wide_; }

  std::span<const std::uint8_t> span() const {
    return {static_cast<const std::uint8_t*>(info_.ptr),
            static_cast<std::size_t>(info_.shape[0])};
  }

  std::span<const std::int16_t> wide_span() const {
    return {static_cast<const std::int16_t*>(info_.ptr),
            static_cast<std::size_t>(info_.shape[0])};
  }

 private:
  py::buffer_info info_;
  bool wide_ = false;
};

// numpy.ndarray's subclass dodudov.Samples, made once at import: samples
// that carry their rate, so that an analysis of load()'s samples is at
// their rate without being told it.
void bind_samples(py::module_& m);

// array as a Samples of sample_rate per second, sharing its data.
py::object with_rate(const py::array& array, int sample_rate);

// The rate of samples: the one given, else the one a Samples carries (a
// Samples made without one carries none). A given rate other than the
// carried one is refused: one of the two is wrong.
std::optional<int> given_or_carried(const py::handle& samples,
                                    std::optional<int> given);

// Refuses a rate the magnitude analysis does not take, naming the range;
// name is the parameter's.
void check_analysis_rate(const char* name, int rate);

// The rate of samples to analyse: given_or_carried(), else the classic
// 22050. Bytes (not wide) are the classic analyser's, at 22050 alone.
int rate_of(const py::handle& samples, std::optional<int> given, bool wide);

template <class T>
py::array_t<T> to_array(const std::vector<T>& values) {
  py::array_t<T> array(static_cast<py::ssize_t>(values.size()));
  std::copy(values.begin(), values.end(), array.mutable_data());
  return array;
}

}  // namespace dodudov::python
