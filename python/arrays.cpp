#include "arrays.h"

#include <bit>
#include <string_view>

namespace dodudov::python {
namespace {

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
