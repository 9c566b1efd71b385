#include "arrays.h"

#include <dodudov/dodudov.h>
#include <pybind11/eval.h>

#include <bit>
#include <string_view>

#include "docstrings/sound.h"

namespace dodudov::python {
namespace {

namespace api = dodudov::api;

py::handle samples_type;

// The class in Python: numpy hands a subclass's attributes on through
// __array_finalize__ (slices, arithmetic, astype keep the rate), gives a
// reduction to a scalar through __array_wrap__ (a plain number, not a
// zero-dimensional Samples), and pickles the array alone unless told of the
// rate.
constexpr const char* kSamplesClass = R"py(
class Samples(numpy.ndarray):
    def __array_finalize__(self, obj):
        self.sample_rate = getattr(obj, "sample_rate", None)

    def __array_wrap__(self, obj, context=None, return_scalar=False):
        if obj.shape == ():
            return obj[()]
        return super().__array_wrap__(obj, context)

    def __reduce__(self):
        rebuild, args, state = super().__reduce__()
        return rebuild, args, (state, self.sample_rate)

    def __setstate__(self, state):
        array_state, self.sample_rate = state
        super().__setstate__(array_state)

    def __repr__(self):
        text = super().__repr__()
        return f"{text[:-1]}, sample_rate={self.sample_rate!r})"
)py";

py::buffer_info request(const py::buffer& samples) {
  // Strided, so that a non-contiguous array gets the clear error below
  // rather than the exporter's own.
  return samples.request();
}

// Sound as numpy holds it is float: load() converts it. The sine mode
// takes the bytes that load(..., bits=8) gives.
std::string hint(const py::buffer_info& info, Accepts accepts) {
  const std::string format = SampleView::item_code(info.format);
  if (format == "f" || format == "d") {
    return "; load(samples, sample_rate=RATE) converts float samples";
  }
  if (format != "h" || info.itemsize != 2) return "";
  if (accepts == Accepts::kBytes) {
    return "; the sine mode's samples are bytes, as load(..., bits=8) "
           "gives them";
  }
  if (!SampleView::is_int16(info)) {
    return " in the other byte order; astype(numpy.int16) converts it";
  }
  return "";
}

}  // namespace

void bind_samples(py::module_& m) {
  py::dict scope;
  scope["numpy"] = py::module_::import("numpy");
  scope["__name__"] = "dodudov";
  py::exec(kSamplesClass, scope);
  py::object type = scope["Samples"];
  type.attr("__doc__") = kSamplesDoc;
  m.attr("Samples") = type;
  samples_type = type.release();
}

py::object with_rate(const py::array& array, int sample_rate) {
  py::object samples = array.attr("view")(samples_type);
  samples.attr("sample_rate") = sample_rate;
  return samples;
}

namespace {

std::optional<int> carried_rate(const py::handle& samples) {
  if (!py::isinstance(samples, samples_type)) return std::nullopt;
  const py::object rate = samples.attr("sample_rate");
  if (rate.is_none()) return std::nullopt;
  // An int or numpy's integers; not a bool, nor a float that would round.
  if (py::isinstance<py::bool_>(rate) || !py::hasattr(rate, "__index__")) {
    throw py::type_error(
        "samples.sample_rate must be an integer or None, got " +
        std::string(py::str(rate.get_type().attr("__name__"))));
  }
  return rate.cast<int>();
}

}  // namespace

std::optional<int> given_or_carried(const py::handle& samples,
                                    std::optional<int> given) {
  const std::optional<int> carried = carried_rate(samples);
  if (given && carried && *given != *carried) {
    throw py::value_error("samples at " + std::to_string(*carried) +
                          "/s (their sample_rate) were given sample_rate=" +
                          std::to_string(*given));
  }
  return given ? given : carried;
}

void check_analysis_rate(const char* name, int rate) {
  if (rate < api::kLowestAnalysisRate || rate > api::kHighestAnalysisRate) {
    throw py::value_error(std::string(name) + " must be " +
                          std::to_string(api::kLowestAnalysisRate) + ".." +
                          std::to_string(api::kHighestAnalysisRate) +
                          " (the rates the magnitude analysis takes), got " +
                          std::to_string(rate));
  }
}

int rate_of(const py::handle& samples, std::optional<int> given, bool wide) {
  const int rate = given_or_carried(samples, given).value_or(api::kSampleRate);
  check_analysis_rate("sample_rate", rate);
  if (!wide && rate != api::kSampleRate) {
    throw py::value_error(
        "bytes are the classic analyser's samples, at "
        "22050/s, not " +
        std::to_string(rate) + " (load() gives 16-bit samples at other rates)");
  }
  return rate;
}

SampleView::SampleView(const py::buffer& samples, const char* what,
                       Accepts accepts)
    : info_(request(samples)) {
  wide_ = accepts == Accepts::kBytesOrWide && is_int16(info_);
  if (!is_uint8(info_) && !wide_) {
    throw py::type_error(
        std::string(what) + " must be " +
        (accepts == Accepts::kBytes
             ? "unsigned 8-bit (bytes, bytearray or a uint8 array)"
             : "int16 (as load() gives them) or unsigned 8-bit (bytes, "
               "bytearray or a uint8 array)") +
        ", got items of type " + describe(info_) + hint(info_, accepts));
  }
  if (info_.ndim != 1) {
    throw py::value_error(std::string(what) + " must be one-dimensional, got " +
                          std::to_string(info_.ndim) + " dimensions");
  }
  if (info_.strides[0] != info_.itemsize) {
    throw py::value_error(std::string(what) +
                          " must be contiguous; numpy.ascontiguousarray() "
                          "makes a contiguous copy");
  }
}

bool SampleView::is_uint8(const py::buffer_info& info) {
  const std::string item = item_code(info.format);
  return info.itemsize == 1 && (item == "B" || item == "c");
}

bool SampleView::is_int16(const py::buffer_info& info) {
  if (info.itemsize != 2 || item_code(info.format) != "h") return false;
  const char order = info.format.size() > 1 ? info.format[0] : '@';
  constexpr bool kLittle = std::endian::native == std::endian::little;
  return order == '@' || order == '=' || order == (kLittle ? '<' : '>') ||
         (!kLittle && order == '!');
}

std::string SampleView::item_code(const std::string& format) {
  if (!format.empty() &&
      std::string_view("@=<>!").find(format[0]) != std::string_view::npos) {
    return format.substr(1);
  }
  return format;
}

std::string SampleView::describe(const py::buffer_info& info) {
  const std::string format = item_code(info.format);
  const py::ssize_t size = info.itemsize;
  if (format == "b") return "int8";
  if (format == "?") return "bool";
  if (format == "e") return "float16";
  if (format == "f") return "float32";
  if (format == "d") return "float64";
  const bool is_signed =
      format == "h" || format == "i" || format == "l" || format == "q";
  const bool is_unsigned =
      format == "H" || format == "I" || format == "L" || format == "Q";
  if (is_signed || is_unsigned) {
    return std::string(is_unsigned ? "uint" : "int") + std::to_string(8 * size);
  }
  return "'" + format + "' (" + std::to_string(size) + " bytes)";
}

}  // namespace dodudov::python
