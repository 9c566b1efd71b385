// Python bindings of libdodudov. Samples come in through the buffer
// protocol, without a copy; results go out as numpy arrays; the work runs
// without the GIL; Errors become Python exceptions.
#include <dodudov/dodudov.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace py = pybind11;
namespace api = dodudov::api;

namespace {

// A file name as open() takes it: os.fspath() of the argument, a str encoded
// as the file system encodes (so that surrogate escapes give back the bytes
// they stand for) or bytes as they are.
struct FilePath {
  std::string bytes;  // for the system
  py::object name;    // os.fspath(argument): OSError's filename, as open()'s
};

}  // namespace

namespace pybind11::detail {

template <>
struct type_caster<FilePath> {
  PYBIND11_TYPE_CASTER(FilePath, const_name("os.PathLike"));

  bool load(handle source, bool /*convert*/) {
    PyObject* name = PyOS_FSPath(source.ptr());
    if (name == nullptr) {  // not a path: the next overload, or TypeError
      PyErr_Clear();
      return false;
    }
    value.name = reinterpret_steal<object>(name);
    PyObject* encoded = nullptr;
    // Refuses an embedded NUL with open()'s ValueError.
    if (PyUnicode_FSConverter(name, &encoded) == 0) throw error_already_set();
    const auto owner = reinterpret_steal<object>(encoded);
    value.bytes.assign(PyBytes_AS_STRING(encoded),
                       static_cast<std::size_t>(PyBytes_GET_SIZE(encoded)));
    return true;
  }
};

}  // namespace pybind11::detail

namespace {

// What a computation takes: the sine mode bytes only, the magnitude mode
// its own 16-bit samples as well.
enum class Accepts { kBytes, kBytesOrWide };

// A contiguous one-dimensional buffer of samples, uint8 or (where accepted)
// native int16, held (and so kept alive and unresized) for as long as the
// view lives.
class SampleView {
 public:
  explicit SampleView(const py::buffer& samples, const char* what = "samples",
                      Accepts accepts = Accepts::kBytes)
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
      throw py::value_error(std::string(what) +
                            " must be one-dimensional, got " +
                            std::to_string(info_.ndim) + " dimensions");
    }
    if (info_.strides[0] != info_.itemsize) {
      throw py::value_error(std::string(what) +
                            " must be contiguous; numpy.ascontiguousarray() "
                            "makes a contiguous copy");
    }
  }

  // Any one-byte unsigned item: numpy's and array's 'B', bytes' 'c', and
  // the same with a byte order first, as ctypes gives them ('<B').
  static bool is_uint8(const py::buffer_info& info) {
    const std::string item = item_code(info.format);
    return info.itemsize == 1 && (item == "B" || item == "c");
  }

  // A two-byte signed item in this machine's byte order: a byte-swapped
  // array ('>h' here) would read as other numbers.
  static bool is_int16(const py::buffer_info& info) {
    if (info.itemsize != 2 || item_code(info.format) != "h") return false;
    const char order = info.format.size() > 1 ? info.format[0] : '@';
    constexpr bool kLittle = std::endian::native == std::endian::little;
    return order == '@' || order == '=' || order == (kLittle ? '<' : '>') ||
           (!kLittle && order == '!');
  }

  // A struct-module format's item without its byte order or alignment
  // ('@', '=', '<', '>', '!'), which says nothing of the item's type.
  static std::string item_code(const std::string& format) {
    if (!format.empty() &&
        std::string_view("@=<>!").find(format[0]) != std::string_view::npos) {
      return format.substr(1);
    }
    return format;
  }

  bool wide() const { return wide_; }

  std::span<const std::uint8_t> span() const {
    return {static_cast<const std::uint8_t*>(info_.ptr),
            static_cast<std::size_t>(info_.shape[0])};
  }

  std::span<const std::int16_t> wide_span() const {
    return {static_cast<const std::int16_t*>(info_.ptr),
            static_cast<std::size_t>(info_.shape[0])};
  }

  static py::buffer_info request(const py::buffer& samples) {
    // Strided, so that a non-contiguous array gets the clear error below
    // rather than the exporter's own.
    return samples.request();
  }

  // Sound as numpy holds it is float: load() converts it. The sine mode
  // takes the bytes that load(..., bits=8) gives.
  static std::string hint(const py::buffer_info& info, Accepts accepts) {
    const std::string format = item_code(info.format);
    if (format == "f" || format == "d") {
      return "; load(samples, sample_rate=RATE) converts float samples";
    }
    if (format != "h" || info.itemsize != 2) return "";
    if (accepts == Accepts::kBytes) {
      return "; the sine mode's samples are bytes, as load(..., bits=8) "
             "gives them";
    }
    if (!is_int16(info)) {
      return " in the other byte order; astype(numpy.int16) converts it";
    }
    return "";
  }

  static std::string describe(const py::buffer_info& info) {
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
      return std::string(is_unsigned ? "uint" : "int") +
             std::to_string(8 * size);
    }
    return "'" + format + "' (" + std::to_string(size) + " bytes)";
  }

 private:
  py::buffer_info info_;
  bool wide_ = false;
};

// A message of the library's, whose file names are the system's bytes,
// decoded as os.fsdecode() decodes them.
py::str decoded(const std::string& message) {
  return py::reinterpret_steal<py::str>(PyUnicode_DecodeFSDefaultAndSize(
      message.data(), static_cast<py::ssize_t>(message.size())));
}

[[noreturn]] void raise_value_error(const std::string& message) {
  PyErr_SetObject(PyExc_ValueError, decoded(message).ptr());
  throw py::error_already_set();
}

[[noreturn]] void raise(const api::Error& e,
                        const py::object& filename = py::none()) {
  switch (e.code) {
    case api::ErrorCode::kInvalidArgument:
    case api::ErrorCode::kBadFormat:
      raise_value_error(e.message);
    case api::ErrorCode::kOutOfMemory:
      throw std::bad_alloc();
    case api::ErrorCode::kCancelled:
      // Only a signal's exception cancels, and that is raised instead.
      throw std::runtime_error(e.message);
    case api::ErrorCode::kCannotOpen:
    case api::ErrorCode::kCannotRead:
    case api::ErrorCode::kCannotWrite:
      break;
  }
  // OSError(errno, strerror, filename) is raised as its subclass, such as
  // FileNotFoundError or PermissionError, as Python's own open() does.
  const py::object error =
      py::module_::import("builtins")
          .attr("OSError")(e.system_error,
                           decoded(std::strerror(e.system_error)), filename);
  PyErr_SetObject(error.get_type().ptr(), error.ptr());
  throw py::error_already_set();
}

template <class T>
T take(api::Result<T>&& result, const py::object& filename = py::none()) {
  if (!result) raise(result.error(), filename);
  return std::move(result).value();
}

template <class T>
py::array_t<T> to_array(const std::vector<T>& values) {
  py::array_t<T> array(static_cast<py::ssize_t>(values.size()));
  std::copy(values.begin(), values.end(), array.mutable_data());
  return array;
}

api::Options options(int threads, const std::optional<std::string>& target) {
  return api::Options().set_threads(threads).set_target(target.value_or(""));
}

// How often a waiting call lets Python run its signal handlers: the work
// stops within a few milliseconds of its cancel flag, so the wait between
// two looks is most of the time a Ctrl-C takes.
constexpr std::chrono::milliseconds kSignalPoll{10};

// Runs compute(options) without the GIL, on a thread of its own, while the
// calling thread (which holds the GIL) runs Python's signal handlers every
// kSignalPoll: when one raises, such as KeyboardInterrupt for Ctrl-C, the
// work is cancelled, waited for, and the handler's exception raised. Only
// the main thread runs handlers, so calls from other threads run to their
// end, as Python's own blocking calls do. Whatever the work throws is
// raised here, on the calling thread, as if it had run there: an exception
// must not leave a thread's function, which would end the interpreter.
template <class Compute>
auto interruptible(const api::Options& options, Compute compute)
    -> decltype(compute(options)) {
  using R = decltype(compute(options));
  std::atomic<bool> cancel{false};
  const api::Options o = api::Options(options).set_cancel(&cancel);
  std::optional<R> result;
  std::exception_ptr thrown;
  std::mutex m;
  std::condition_variable finished_cv;
  bool finished = false;
  std::thread worker;
  {
    py::gil_scoped_release unlocked;
    try {
      worker = std::thread([&] {
        std::optional<R> r;
        std::exception_ptr e;
        try {
          r.emplace(compute(o));
        } catch (...) {
          e = std::current_exception();
        }
        const std::lock_guard<std::mutex> lock(m);
        result = std::move(r);
        thrown = e;
        finished = true;
        finished_cv.notify_one();
      });
    } catch (const std::system_error&) {
      // No thread to spare: the work runs here, to its end.
      return compute(options);
    }
  }
  bool interrupted = false;
  for (;;) {
    {
      py::gil_scoped_release unlocked;
      std::unique_lock<std::mutex> lock(m);
      if (finished_cv.wait_for(lock, kSignalPoll, [&] { return finished; })) {
        break;
      }
    }
    if (PyErr_CheckSignals() != 0) {
      cancel = true;
      interrupted = true;
      break;
    }
  }
  {
    py::gil_scoped_release unlocked;
    worker.join();
  }
  // The handler's exception, still set.
  if (interrupted) throw py::error_already_set();
  if (thrown) std::rethrow_exception(thrown);
  return std::move(*result);
}

py::array_t<std::int64_t> coefficients(
    const py::buffer& samples, int threads,
    const std::optional<std::string>& target) {
  const SampleView view(samples);
  api::Result<std::vector<std::int64_t>> result = api::Error{};
  result = interruptible(options(threads, target), [&](const api::Options& o) {
    return api::coefficients(view.span(), o);
  });
  return to_array(take(std::move(result)));
}

// Levels of samples (uint8) or of 11006 coefficients (int64).
py::array_t<std::int8_t> levels(const py::buffer& data, int threads,
                                const std::optional<std::string>& target) {
  const py::buffer_info info = data.request();
  const std::string item = SampleView::item_code(info.format);
  if (info.itemsize == 8 && (item == "l" || item == "q")) {
    const auto c = py::array_t<std::int64_t, py::array::c_style>::ensure(data);
    if (!c || c.ndim() != 1) {
      throw py::value_error("coefficients must be one-dimensional");
    }
    return to_array(take(api::levels(std::span<const std::int64_t>(
        c.data(), static_cast<std::size_t>(c.size())))));
  }
  if (!SampleView::is_uint8(info)) {
    throw py::type_error(
        "data must be uint8 samples or int64 coefficients, got items of "
        "type " +
        SampleView::describe(info));
  }
  const SampleView view(data);
  api::Result<std::vector<std::int8_t>> result = api::Error{};
  result = interruptible(options(threads, target), [&](const api::Options& o) {
    return api::levels(view.span(), o);
  });
  return to_array(take(std::move(result)));
}

// Integer levels in -127..127 (what a partial list holds), any integer
// dtype, kEntryCount of them.
std::vector<std::int8_t> level_values(const py::array& levels) {
  const py::dtype kind = levels.dtype();
  if (kind.kind() != 'i' && kind.kind() != 'u') {
    throw py::type_error("levels must be integers, got dtype " +
                         py::str(py::object(kind)).cast<std::string>());
  }
  const py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>
      wide(levels);
  if (wide.ndim() != 1 || wide.size() != api::kEntryCount) {
    throw py::value_error("levels must be " + std::to_string(api::kEntryCount) +
                          " values, one per frequency, got shape " +
                          std::string(py::str(levels.attr("shape"))));
  }
  std::vector<std::int8_t> values(api::kEntryCount);
  for (int k = 0; k < api::kEntryCount; ++k) {
    const std::int64_t v = wide.data()[k];
    if (v < -127 || v > 127) {
      throw py::value_error("level " + std::to_string(v) + " of " +
                            std::to_string(api::kLowestFrequency + k) +
                            " Hz is not in -127..127");
    }
    values[static_cast<std::size_t>(k)] = static_cast<std::int8_t>(v);
  }
  return values;
}

void write_partial_list(const FilePath& path, const py::array& levels,
                        int threshold) {
  const std::vector<std::int8_t> values = level_values(levels);
  api::Result<void> result;
  {
    py::gil_scoped_release unlocked;
    result = api::write_partial_list(path.bytes, values, threshold);
  }
  if (!result) raise(result.error(), path.name);
}

py::bytes format_partial_list(const py::array& levels, int threshold) {
  return py::bytes(
      take(api::format_partial_list(level_values(levels), threshold)));
}

py::tuple partials_to_arrays(const std::vector<api::Partial>& partials) {
  py::array_t<std::int32_t> frequencies(
      static_cast<py::ssize_t>(partials.size()));
  py::array_t<std::int8_t> levels(static_cast<py::ssize_t>(partials.size()));
  for (std::size_t i = 0; i < partials.size(); ++i) {
    frequencies.mutable_data()[i] = partials[i].frequency;
    levels.mutable_data()[i] = static_cast<std::int8_t>(partials[i].level);
  }
  return py::make_tuple(frequencies, levels);
}

py::tuple read_partial_list(const FilePath& path) {
  api::Result<std::vector<api::Partial>> result = api::Error{};
  {
    py::gil_scoped_release unlocked;
    result = api::read_partial_list(path.bytes);
  }
  return partials_to_arrays(take(std::move(result), path.name));
}

py::tuple parse_partial_list(const py::buffer& data) {
  const SampleView view(data, "data");
  const std::span<const std::uint8_t> bytes = view.span();
  return partials_to_arrays(take(api::parse_partial_list(
      {reinterpret_cast<const char*>(bytes.data()), bytes.size()})));
}

// Result types, made once at import and never freed, as the module lives as
// long as Python: named tuples, so that they unpack and print plainly, and
// the dtype of listed entries.
py::handle magnitude_type;
py::handle frame_type;
py::handle entry_dtype;
py::handle recarray_type;

py::handle named_tuple(const char* name, const char* fields, const char* doc) {
  py::object type =
      py::module_::import("collections").attr("namedtuple")(name, fields);
  type.attr("__doc__") = doc;
  type.attr("__module__") = "dodudov";
  return type.release();
}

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
  py::object dtype = py::module_::import("numpy").attr("dtype")(fields);
  const py::dict by_name = dtype.attr("fields");
  for (int c = 0; c < kColumns; ++c) {
    column_offsets[c] =
        by_name[kColumnNames[c]].cast<py::tuple>()[1].cast<py::ssize_t>();
  }
  return dtype.release();
}

// A packed row's fields need not be aligned: copied in as bytes.
template <class T>
void put(char* row, int column, T value) {
  std::memcpy(row + column_offsets[column], &value, sizeof value);
}

// The entries of frames, one row each in frame order, as the CSV lists
// them: a record array, so that fields read as attributes too.
py::object to_rows(const std::vector<const api::Frame*>& frames) {
  std::size_t count = 0;
  for (const api::Frame* f : frames) count += f->entries.size();
  py::array rows(py::reinterpret_borrow<py::dtype>(entry_dtype),
                 std::vector<py::ssize_t>{static_cast<py::ssize_t>(count)});
  char* row = static_cast<char*>(rows.mutable_data());
  const py::ssize_t size = rows.itemsize();
  for (const api::Frame* f : frames) {
    for (const api::Entry& e : f->entries) {
      put(row, 0, f->time_s);
      put(row, 1, e.frequency_hz);
      put(row, 2, static_cast<std::int8_t>(e.level));
      put(row, 3, e.magnitude);
      put(row, 4, e.phase_deg);
      put(row, 5, e.sine);
      put(row, 6, e.quadrature);
      put(row, 7, e.magnitude_db);
      put(row, 8, static_cast<std::uint8_t>(e.refined));  // numpy's bool
      row += size;
    }
  }
  return rows.attr("view")(recarray_type);
}

py::object to_rows(const api::Frame& frame) { return to_rows({&frame}); }

py::object magnitude(const py::buffer& samples, int threads,
                     const std::optional<std::string>& target) {
  const SampleView view(samples, "samples", Accepts::kBytesOrWide);
  api::Result<api::Magnitude> result = api::Error{};
  result = interruptible(options(threads, target), [&](const api::Options& o) {
    return view.wide() ? api::magnitude(view.wide_span(), o)
                       : api::magnitude(view.span(), o);
  });
  const api::Magnitude m = take(std::move(result));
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

// The window names of dodudov-partials --window.
api::Window window_of(const std::string& window) {
  if (window == "hann") return api::Window::kHann;
  if (window == "blackman-harris") return api::Window::kBlackmanHarris;
  if (window == "rect") return api::Window::kRect;
  throw py::value_error(
      "window must be 'hann', 'blackman-harris' or 'rect', got '" + window +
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

api::Spectrum run_spectrum(const py::buffer& samples,
                           const api::SpectrumOptions& o, int threads,
                           const std::optional<std::string>& target) {
  const SampleView view(samples, "samples", Accepts::kBytesOrWide);
  api::Result<api::Spectrum> result = api::Error{};
  result =
      interruptible(options(threads, target), [&](const api::Options& run) {
        return view.wide() ? api::spectrum(view.wide_span(), o, run)
                           : api::spectrum(view.span(), o, run);
      });
  return take(std::move(result));
}

py::object spectrum(const py::buffer& samples, const std::string& mode,
                    bool with_peaks, int frame_ms, int hop_ms,
                    const Listing& listing, int threads,
                    const std::optional<std::string>& target) {
  api::SpectrumOptions o = api::SpectrumOptions()
                               .set_mode(mode_of(mode))
                               .set_peaks(with_peaks)
                               .set_frame_ms(frame_ms)
                               .set_hop_ms(hop_ms);
  listing.apply(o);
  const api::Spectrum s = run_spectrum(samples, o, threads, target);
  std::vector<const api::Frame*> frames;
  for (const api::Frame& f : s.frames) frames.push_back(&f);
  return to_rows(frames);
}

py::object peaks(const py::buffer& samples, const Listing& listing, int threads,
                 const std::optional<std::string>& target) {
  api::SpectrumOptions o = api::SpectrumOptions().set_peaks(true);
  listing.apply(o);
  const api::Spectrum s = run_spectrum(samples, o, threads, target);
  return to_rows(s.frames.front());
}

py::list frames(const py::buffer& samples, int frame_ms, int hop_ms,
                const std::string& mode, bool with_peaks,
                const Listing& listing, int threads,
                const std::optional<std::string>& target) {
  if (frame_ms <= 0) {
    throw py::value_error("frame_ms must be at least 1, got " +
                          std::to_string(frame_ms));
  }
  api::SpectrumOptions o = api::SpectrumOptions()
                               .set_mode(mode_of(mode))
                               .set_peaks(with_peaks)
                               .set_frame_ms(frame_ms)
                               .set_hop_ms(hop_ms);
  listing.apply(o);
  const api::Spectrum s = run_spectrum(samples, o, threads, target);
  py::list result;
  for (const api::Frame& f : s.frames) {
    result.append(frame_type(f.time_s, f.start, to_rows(f)));
  }
  return result;
}

// ---- load(): a sound file or samples held in a numpy array ----------------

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

// Samples as numpy holds them: float32 or float64, (frames,) mono or
// (frames, channels), as interleaved doubles (float32 widens exactly).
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

py::object load(const py::object& source, bool normalize, bool raw,
                double from_s, std::optional<double> to_s,
                std::optional<int> sample_rate, int bits, bool return_info) {
  if (bits != 8 && bits != 16) {
    throw py::value_error(
        "bits must be 16 (the magnitude mode's samples) or "
        "8 (the sine mode's bytes), got " +
        std::to_string(bits));
  }
  const api::LoadOptions o = api::LoadOptions()
                                 .set_normalize(normalize)
                                 .set_raw(raw)
                                 .set_from_s(from_s)
                                 .set_to_s(to_s)
                                 .set_wide(bits == 16);
  py::detail::make_caster<FilePath> path;
  api::Result<api::Sound> result = api::Error{};
  py::object filename = py::none();
  if (path.load(source, true)) {
    if (sample_rate) {
      throw py::type_error(
          "sample_rate is for samples in an array; a file has its own");
    }
    const FilePath& p = path;
    filename = p.name;
    py::gil_scoped_release unlocked;
    result = api::load(p.bytes, o);
  } else if (py::isinstance<py::array>(source)) {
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
  const py::array samples = bits == 16 ? py::array(to_array(sound.wide_samples))
                                       : py::array(to_array(sound.samples));
  if (!return_info) return samples;
  const api::SoundInfo& i = sound.info;
  return sound_type(samples, sound_info_type(i.rate, i.channels, i.frames_read,
                                             i.duration_s, i.clipped));
}

// ---- tracks() and synthesize(): partial tracks and their playing ---------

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
  return py::module_::import("numpy").attr("dtype")(fields).release();
}

// One row per point, tracks numbered from 0 in their order: the CSV's rows.
py::object track_rows(const api::Tracks& t) {
  std::size_t count = 0;
  for (const api::Track& track : t.tracks) count += track.points.size();
  const py::dtype dtype = py::reinterpret_borrow<py::dtype>(
      t.harmonic ? harmonic_track_dtype : track_dtype);
  py::array rows(dtype,
                 std::vector<py::ssize_t>{static_cast<py::ssize_t>(count)});
  const py::dict fields = dtype.attr("fields");
  const auto offset = [&](const char* name) {
    return fields[name].cast<py::tuple>()[1].cast<py::ssize_t>();
  };
  const py::ssize_t at_track = offset("track");
  const py::ssize_t at[5] = {offset("time_s"), offset("frequency_hz"),
                             offset("magnitude"), offset("magnitude_db"),
                             offset("phase_deg")};
  const py::ssize_t at_harmonic = t.harmonic ? offset("harmonic") : 0;
  char* row = static_cast<char*>(rows.mutable_data());
  const py::ssize_t size = rows.itemsize();
  for (std::size_t k = 0; k < t.tracks.size(); ++k) {
    const api::Track& track = t.tracks[k];
    const auto number = static_cast<std::int32_t>(k);
    for (const api::TrackPoint& p : track.points) {
      std::memcpy(row + at_track, &number, sizeof number);
      const double values[5] = {p.time_s, p.frequency_hz, p.magnitude,
                                p.magnitude_db, p.phase_deg};
      for (int c = 0; c < 5; ++c) {
        std::memcpy(row + at[c], &values[c], sizeof(double));
      }
      if (t.harmonic) {
        const auto h = static_cast<std::int32_t>(track.harmonic);
        std::memcpy(row + at_harmonic, &h, sizeof h);
      }
      row += size;
    }
  }
  return rows.attr("view")(recarray_type);
}

// The analysis frames of tracks: each frame's middle, and in harmonic mode
// its fundamental (0 for none), as the tracks JSON's frames.
py::object frame_rows(const api::Tracks& t) {
  py::list fields;
  fields.append(py::make_tuple("time_s", "f8"));
  if (t.harmonic) fields.append(py::make_tuple("f0_hz", "f8"));
  const py::dtype dtype =
      py::module_::import("numpy").attr("dtype")(fields).cast<py::dtype>();
  const std::size_t count = t.frame_time_s.size();
  py::array rows(dtype,
                 std::vector<py::ssize_t>{static_cast<py::ssize_t>(count)});
  char* row = static_cast<char*>(rows.mutable_data());
  const py::ssize_t size = rows.itemsize();
  for (std::size_t i = 0; i < count; ++i) {
    std::memcpy(row, &t.frame_time_s[i], sizeof(double));
    if (t.harmonic) {
      const double f0 = i < t.f0_hz.size() ? t.f0_hz[i] : 0.0;
      std::memcpy(row + sizeof(double), &f0, sizeof(double));
    }
    row += size;
  }
  return rows.attr("view")(recarray_type);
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

py::object tracks(const py::object& samples, std::optional<int> sample_rate,
                  const std::string& window, int frame_ms, int hop_ms,
                  double min_db, double max_jump_cents, double min_track_ms,
                  int max_tracks, double max_gap_ms,
                  const py::object& fundamental, bool return_frames,
                  int threads, const std::optional<std::string>& target) {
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
  if (is_float) {
    if (!sample_rate) {
      throw py::type_error(
          "float samples need their sample_rate, such as "
          "tracks(samples, sample_rate=44100)");
    }
    converted =
        take(convert_array(py::reinterpret_borrow<py::array>(samples),
                           *sample_rate, api::LoadOptions().set_wide(true)))
            .wide_samples;
  } else {
    if (sample_rate && *sample_rate != api::kSampleRate) {
      throw py::value_error(
          "int16 and uint8 samples are the analyser's, 22050 per second: "
          "load() converts other rates, got sample_rate=" +
          std::to_string(*sample_rate));
    }
    if (PyObject_CheckBuffer(samples.ptr()) == 0) {
      throw py::type_error(
          "samples must be int16 or uint8 samples, or a numpy array of float "
          "samples with their sample_rate, got " +
          std::string(py::str(samples.get_type().attr("__name__"))));
    }
    view.emplace(py::reinterpret_borrow<py::buffer>(samples), "samples",
                 Accepts::kBytesOrWide);
  }
  api::Result<api::Tracks> result = api::Error{};
  result =
      interruptible(options(threads, target), [&](const api::Options& run) {
        if (is_float) {
          return api::tracks(std::span<const std::int16_t>(converted), o, run);
        }
        return view->wide() ? api::tracks(view->wide_span(), o, run)
                            : api::tracks(view->span(), o, run);
      });
  const api::Tracks t = take(std::move(result));
  // No frame fits in the input: refused, as dodudov-partials --tracks
  // refuses it, rather than an empty table that looks like silence.
  if (t.frame_time_s.empty()) {
    const std::size_t n = is_float       ? converted.size()
                          : view->wide() ? view->wide_span().size()
                                         : view->span().size();
    throw py::value_error("frames of " + std::to_string(frame_ms) +
                          " ms are longer than the input (" +
                          std::to_string(n) + " samples at 22050/s)");
  }
  if (return_frames) return py::make_tuple(track_rows(t), frame_rows(t));
  return track_rows(t);
}

// One field of the rows, of numbers only (a string that numpy would parse
// is refused all the same).
py::array field_of(const py::array& rows, const char* name) {
  const py::object names = rows.dtype().attr("names");
  if (names.is_none() || !py::bool_(names.attr("__contains__")(name))) {
    throw py::value_error(
        std::string("tracks must have the fields of tracks()' rows: no '") +
        name + "'");
  }
  const py::array field = rows[py::str(name)];
  const std::string refused =
      std::string("tracks' field '") + name + "' must hold numbers, got ";
  const char kind = field.dtype().kind();
  if (kind != 'i' && kind != 'u' && kind != 'f' && kind != 'O') {
    throw py::type_error(refused + "dtype " +
                         std::string(py::str(py::object(field.dtype()))));
  }
  // Objects (a DataFrame's column of strings, or of pandas' nullable
  // integers): numbers each, which numpy then converts.
  if (kind == 'O') {
    py::ssize_t row = 0;
    for (const py::handle item : field) {
      if (py::isinstance<py::str>(item) || py::isinstance<py::bytes>(item)) {
        throw py::type_error(
            refused + "the " +
            std::string(py::str(item.get_type().attr("__name__"))) + " " +
            std::string(py::repr(item)) + " in row " + std::to_string(row));
      }
      ++row;
    }
  }
  return field;
}

using Reals = py::array_t<double, py::array::c_style | py::array::forcecast>;

// A field's values as float64; numpy raises its own error for an object
// that is no number.
Reals reals_of(const py::array& rows, const char* name) {
  return Reals(field_of(rows, name));
}

// The track numbers: integers as they are, and reals (genfromtxt reads the
// CSV's so) where they are whole.
std::vector<std::int64_t> track_numbers(const py::array& rows) {
  const py::array field = field_of(rows, "track");
  const char kind = field.dtype().kind();
  std::vector<std::int64_t> numbers(static_cast<std::size_t>(field.size()));
  if (kind == 'i' || kind == 'u') {
    const py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>
        whole(field);
    std::copy(whole.data(), whole.data() + whole.size(), numbers.begin());
    return numbers;
  }
  const Reals real(field);
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const double k = real.data()[i];
    // Within int64, whose ends are powers of two.
    if (!(k == std::floor(k) && k >= -0x1p63 && k < 0x1p63)) {
      throw py::value_error("row " + std::to_string(i) + ": track " +
                            std::string(py::str(py::float_(k))) +
                            " is not a whole number");
    }
    numbers[i] = static_cast<std::int64_t>(k);
  }
  return numbers;
}

// The rows of tracks() (or a pandas.DataFrame of them) back into tracks:
// grouped by their track number in ascending order, each track's rows in
// ascending time_s, equal times in the order given (which the library then
// refuses: a track has one point per time).
api::Tracks tracks_of_rows(const py::object& given) {
  py::object rows = given;
  if (py::hasattr(rows, "to_records")) {  // a pandas.DataFrame
    rows = rows.attr("to_records")(py::arg("index") = false);
  }
  const py::array array = py::module_::import("numpy").attr("asarray")(rows);
  if (array.ndim() != 1) {
    throw py::value_error("tracks must be one-dimensional rows");
  }
  const std::vector<std::int64_t> number = track_numbers(array);
  const Reals time = reals_of(array, "time_s");
  const Reals frequency = reals_of(array, "frequency_hz");
  const Reals magnitude = reals_of(array, "magnitude");
  const Reals phase = reals_of(array, "phase_deg");
  const auto n = static_cast<std::size_t>(array.size());
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  // A NaN time sorts last, as a number, so that the order stays strict; the
  // library then refuses it.
  const auto key = [&](std::size_t i) {
    const double t = time.data()[i];
    return std::tuple(number[i], std::isnan(t), std::isnan(t) ? 0 : t);
  };
  std::stable_sort(
      order.begin(), order.end(),
      [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
  api::Tracks t;
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t i = order[k];
    if (k == 0 || number[i] != number[order[k - 1]]) {
      t.tracks.emplace_back();
    }
    api::TrackPoint p;
    p.time_s = time.data()[i];
    p.frequency_hz = frequency.data()[i];
    p.magnitude = magnitude.data()[i];
    p.phase_deg = phase.data()[i];
    t.tracks.back().points.push_back(p);
  }
  return t;
}

py::array synthesize(const py::object& rows, int rate, double time_scale,
                     double pitch_scale, const std::string& dtype) {
  if (dtype != "float32" && dtype != "int16") {
    throw py::value_error("dtype must be 'float32' or 'int16', got '" + dtype +
                          "'");
  }
  const api::Tracks t = tracks_of_rows(rows);
  const api::SynthOptions o = api::SynthOptions()
                                  .set_rate(rate)
                                  .set_time_scale(time_scale)
                                  .set_pitch_scale(pitch_scale);
  if (dtype == "int16") {
    api::Result<std::vector<std::int16_t>> pcm = api::Error{};
    pcm = interruptible(api::Options(), [&](const api::Options& run) {
      return api::synthesize_pcm16(t, o, run);
    });
    return to_array(take(std::move(pcm)));
  }
  api::Result<std::vector<double>> full = api::Error{};
  full = interruptible(api::Options(), [&](const api::Options& run) {
    return api::synthesize(t, o, run);
  });
  const std::vector<double> samples = take(std::move(full));
  py::array_t<float> out(static_cast<py::ssize_t>(samples.size()));
  std::transform(samples.begin(), samples.end(), out.mutable_data(),
                 [](double x) { return static_cast<float>(x); });
  return out;
}

py::array_t<std::int32_t> frequencies() {
  py::array_t<std::int32_t> f(api::kEntryCount);
  for (int k = 0; k < api::kEntryCount; ++k) {
    f.mutable_data()[k] = api::kLowestFrequency + k;
  }
  // A constant: numpy refuses writes into it.
  f.attr("flags").attr("writeable") = false;
  return f;
}

constexpr const char* kModuleDoc =
    R"(The exact sine partial analysis of dodudov.

Samples are mono, 22050 per second. The classic analysis (coefficients(),
levels(), the sine mode) takes the analyser's own bytes: raw unsigned 8-bit,
128 the zero line. The magnitude mode (magnitude(), spectrum(), peaks(),
frames()) takes 16-bit samples (int16), as load() gives them by default, or
the same bytes. Any object with the buffer protocol holding them
one-dimensional and contiguous is taken without a copy: bytes, bytearray,
memoryview, array.array('B'), a numpy.uint8 or numpy.int16 array, a ctypes
array of c_ubyte or c_char. Results are numpy arrays, with one entry per
whole frequency from 20 Hz to 11025 Hz (11006 entries, see `frequencies`),
or record arrays of entry_dtype whose fields are the columns of
dodudov-partials' CSV; they are bit-identical to what the dodudov programs
compute on every machine, target and thread count. Phases are in degrees.
tracks() joins the peaks of successive frames into partial tracks, as
dodudov-partials --tracks does, and synthesize() plays them back, as
dodudov-synth does.

The computations release the GIL, so threads can analyse side by side, and
on the main thread a signal (Ctrl-C's KeyboardInterrupt) stops them within
a tenth of a second.
Wrong types raise TypeError, wrong shapes and values ValueError, file
faults OSError (FileNotFoundError, PermissionError, ...).

The examples of each function take numpy as np and this module as dodudov,
as the numpy documentation does:

>>> import numpy as np
>>> import dodudov
>>> dodudov.sample_rate, len(dodudov.frequencies)
(22050, 11006))";

constexpr const char* kTargetsDoc =
    R"(The engine targets this build can run on this CPU, best last.

Returns
-------
list of str
    The names that the target parameter of the computations accepts.

Examples
--------
>>> 'scalar' in dodudov.targets()
True
>>> c = dodudov.coefficients(b"\x80\xff\x00" * 100, target="scalar")
>>> bool((c == dodudov.coefficients(b"\x80\xff\x00" * 100)).all())
True)";

// Shared by the computations: the samples, their first parameter...
#define DODUDOV_SAMPLES_DOC     \
  "Parameters\n"                \
  "----------\n"                \
  "samples : buffer of uint8\n" \
  "    The recording: unsigned 8-bit, mono, 22050 per second.\n"

// ...and the two parameters that never change a result.
#define DODUDOV_THREADS_AND_TARGET_DOC                                    \
  "threads : int, keyword-only, default 0\n"                              \
  "    Worker threads, 0 for every core this process may run on.\n"       \
  "target : str or None, keyword-only, default None\n"                    \
  "    An engine target from targets(), None for the best one. Neither\n" \
  "    changes the result; neither is read from the environment."

constexpr const char* kCoefficientsDoc =
    R"(The classic coefficient of every frequency from 20 to 11025 Hz.

As the dodudov program computes it. With x_j = byte_j - 128 and the
quantised sine T[r] = trunc(128 sin(2 pi r / 22050)), the sum starts at 0
and for every sample j becomes trunc(sum + T[(j f) mod 22050] * x_j * c),
c the double nearest 1/(2 pi), in 64-bit integers.

)" DODUDOV_SAMPLES_DOC DODUDOV_THREADS_AND_TARGET_DOC R"(

Returns
-------
numpy.ndarray of int64
    The 11006 coefficients, frequency f at index f - 20.

Examples
--------
>>> samples = dodudov.load(np.sin(2 * np.pi * 440 * np.arange(2205) / 22050),
...                        sample_rate=22050, bits=8)
>>> c = dodudov.coefficients(samples)
>>> c.shape, c.dtype.name
((11006,), 'int64')
>>> int(dodudov.frequencies[np.argmax(c)]), int(c[440 - 20])
(440, 2836530))";

constexpr const char* kLevelsDoc =
    R"(The levels of the partial list, -127..127.

trunc(127 * S / max |S|) for the classic coefficient S of each frequency,
so that the strongest is 127 or -127; all 0 when every coefficient is 0
(silence, a single sample). A level's sign is the phase of the correlation
with a sine in sine phase: a partial in cosine phase shows as a pair of
opposite levels beside its frequency.

Parameters
----------
data : buffer of uint8, or numpy.ndarray of int64
    Samples, as for coefficients(), or the 11006 coefficients themselves.
)" DODUDOV_THREADS_AND_TARGET_DOC R"(

Returns
-------
numpy.ndarray of int8
    The 11006 levels, frequency f at index f - 20.

Examples
--------
>>> samples = dodudov.load(np.sin(2 * np.pi * 440 * np.arange(2205) / 22050),
...                        sample_rate=22050, bits=8)
>>> levels = dodudov.levels(samples)
>>> levels[438 - 20:443 - 20].tolist()       # 438 to 442 Hz
[96, 118, 127, 118, 95]
>>> bool((dodudov.levels(dodudov.coefficients(samples)) == levels).all())
True)";

constexpr const char* kWriteDoc =
    R"(Writes the partial list file of 11006 levels, replacing it.

Every frequency whose level's magnitude is strictly greater than threshold
is listed. Text lines ending in CR LF: the comment line "; Fichier cr\x82\x82
par DODUDOV r\x82alis\x82 par la Dedoviv.", "#header N" with N the number of
data lines, "#data", one line "FREQ LEVEL s" per listed frequency in
ascending order, an empty line and "#eof"; byte for byte what dodudov
writes.

Parameters
----------
path : str, bytes or os.PathLike
    The file to write.
levels : numpy.ndarray of integers
    The 11006 levels, each in -127..127.
threshold : int, default 0
    -128..127; -1 lists all frequencies, 127 none.

Returns
-------
None

Examples
--------
>>> import os, tempfile
>>> samples = dodudov.load(np.sin(2 * np.pi * 440 * np.arange(2205) / 22050),
...                        sample_rate=22050, bits=8)
>>> with tempfile.TemporaryDirectory() as folder:
...     path = os.path.join(folder, "tone.txt")
...     dodudov.write_partial_list(path, dodudov.levels(samples), 100)
...     with open(path, "rb") as f:
...         print(f.read().decode("cp437").splitlines()[1:])
['#header 3', '#data', '439 118 s', '440 127 s', '441 118 s', '', '#eof'])";

constexpr const char* kFormatDoc =
    R"(The bytes write_partial_list() would write.

Parameters
----------
levels : numpy.ndarray of integers
    The 11006 levels, each in -127..127.
threshold : int, default 0
    -128..127; -1 lists all frequencies, 127 none.

Returns
-------
bytes
    The whole partial list file.

Examples
--------
>>> samples = dodudov.load(np.sin(2 * np.pi * 440 * np.arange(2205) / 22050),
...                        sample_rate=22050, bits=8)
>>> text = dodudov.format_partial_list(dodudov.levels(samples), 100)
>>> text.splitlines()[-5:]
[b'439 118 s', b'440 127 s', b'441 118 s', b'', b'#eof'])";

constexpr const char* kReadDoc =
    R"(The entries of a partial list file.

The file must be as write_partial_list() writes it (a bare LF ends a line
too); anything else raises ValueError naming the line: "PATH:LINE: not a
partial list: WHAT".

Parameters
----------
path : str, bytes or os.PathLike
    The file to read.

Returns
-------
(frequencies, levels) : tuple of numpy.ndarray
    Two arrays of the same length: the frequencies (int32, Hz, ascending)
    and their levels (int8, -127..127).

Examples
--------
>>> import os, tempfile
>>> samples = dodudov.load(np.sin(2 * np.pi * 440 * np.arange(2205) / 22050),
...                        sample_rate=22050, bits=8)
>>> with tempfile.TemporaryDirectory() as folder:
...     path = os.path.join(folder, "tone.txt")
...     dodudov.write_partial_list(path, dodudov.levels(samples), 100)
...     frequencies, levels = dodudov.read_partial_list(path)
>>> frequencies.tolist(), levels.tolist()
([439, 440, 441], [118, 127, 118]))";

constexpr const char* kParseDoc =
    R"(read_partial_list() on the bytes of a file held in memory.

Parameters
----------
data : buffer of uint8
    The bytes of a partial list file.

Returns
-------
(frequencies, levels) : tuple of numpy.ndarray
    As read_partial_list() returns them.

Examples
--------
>>> text = b"; any comment\r\n#header 1\r\n#data\r\n440 -97 s\r\n\r\n#eof\r\n"
>>> frequencies, levels = dodudov.parse_partial_list(text)
>>> frequencies.tolist(), levels.tolist()
([440], [-97]))";

// The magnitude mode's samples...
#define DODUDOV_WIDE_SAMPLES_DOC                                         \
  "Parameters\n"                                                         \
  "----------\n"                                                         \
  "samples : buffer of int16 or uint8\n"                                 \
  "    The recording, mono, 22050 per second: the 16-bit samples that\n" \
  "    load() gives, or unsigned 8-bit bytes b, which enter as\n"        \
  "    (b - 128) * 256 (8 bits of precision).\n"

// ...what is listed of them, as dodudov-partials' options choose...
#define DODUDOV_LISTING_DOC(THRESHOLD_KIND)                                 \
  "threshold : int or None, " THRESHOLD_KIND                                \
  "default None\n"                                                          \
  "    -128..127: only the entries whose level's magnitude is strictly\n"   \
  "    above it. None: every level in the magnitude mode, 0 in the sine\n"  \
  "    mode (dodudov-partials -t).\n"                                       \
  "window : {'hann', 'blackman-harris', 'rect'} or None, keyword-only, "    \
  "default None\n"                                                          \
  "    Magnitude mode: the window of each frame (-w); None for 'hann'.\n"   \
  "min_db : float or None, keyword-only, default None\n"                    \
  "    Magnitude mode: only the entries whose magnitude_db is at least\n"   \
  "    min_db, -1000..0, or -math.inf for every one (--min-db); None for\n" \
  "    -60.\n"                                                              \
  "top : int or None, keyword-only, default None\n"                         \
  "    Magnitude mode: only the top strongest entries of each frame,\n"     \
  "    0..11006, listed in frequency order (--top); None or 0 for all.\n"

// ...and the rows they give.
#define DODUDOV_ROWS_DOC                                                      \
  "numpy.recarray of entry_dtype\n"                                           \
  "    One row per listed entry, frame after frame, each frame in\n"          \
  "    ascending frequency, named and ordered as dodudov-partials' CSV\n"     \
  "    columns and holding its values unrounded: time_s (float64, the\n"      \
  "    frame's start in seconds), frequency_hz (float64, the whole\n"         \
  "    frequency, or the refined one of a peak), level (int8), magnitude\n"   \
  "    (float64, a sine's amplitude in full scale), phase_deg (float64, in\n" \
  "    degrees), sine and quadrature (int64, the integer sums; 0 for an\n"    \
  "    average, which the CSV leaves empty), magnitude_db (float64) and\n"    \
  "    refined (bool, whether a peak's refinement was used). The sine\n"      \
  "    mode has no magnitude columns: magnitude, phase_deg, quadrature\n"     \
  "    and magnitude_db are 0 (empty in the CSV). Fields read as\n"           \
  "    attributes (rows.level) or keys (rows['level']); frequency and\n"      \
  "    phase are other names of frequency_hz and phase_deg. len(rows) is\n"   \
  "    the number of entries, and pandas.DataFrame(rows) has the CSV's\n"     \
  "    nine columns."

constexpr const char* kMagnitudeDoc =
    R"(The magnitude mode's view of every frequency of the whole input.

As dodudov-partials computes it by default, nothing left out (--min-db
-inf). The samples weighted by a Hann window, each whole frequency f has the
exact 64-bit integer sums S against round(32767 sin(2 pi f j / 22050)) and C
against the cosine. An input of at most 22050 samples (a second) is one
frame; a longer one averages the power P = S^2 + C^2 (in double) of frames
of a second starting every half second, and one more ending at the last
sample: its sine and quadrature are 0 and its phases the first frame's.
Then, in IEEE double, the same on every platform:
  magnitude M = sqrt(P) * 2 / (32768 * 32767 * W), W the sum of the
  weights: the amplitude in full scale of a sine at f (peak 0.5 reads 0.5),
  phase = atan2(C, S) in degrees at the first sample (a tone
  A sin(2 pi f t + phi) has phase phi),
  magnitude_db = 20 log10(M / max M), 0 for the strongest, -inf for 0,
  level = floor(127 M / max M + 0.5), 0..127 (all 0 when max M is 0).

)" DODUDOV_WIDE_SAMPLES_DOC DODUDOV_THREADS_AND_TARGET_DOC R"(

Returns
-------
Magnitude
    The named tuple (sine: int64, quadrature: int64, magnitude: float64,
    phase: float64 in degrees, levels: uint8, maximum: float,
    magnitude_db: float64): arrays of 11006, frequency f at index f - 20,
    and max M.

Examples
--------
>>> t = np.arange(22050) / 22050                  # 440 Hz at half scale
>>> samples = dodudov.load(0.5 * np.sin(2 * np.pi * 440 * t), False,
...                        sample_rate=22050)
>>> m = dodudov.magnitude(samples)
>>> round(float(m.magnitude[440 - 20]), 4), round(float(m.phase[440 - 20]), 3)
(0.5, 0.0)
>>> m.levels[438 - 20:443 - 20].tolist()        # the Hann window's main lobe
[0, 64, 127, 63, 0]
>>> m.magnitude_db[439 - 20:442 - 20].round(2).tolist()
[-6.02, 0.0, -6.02])";

constexpr const char* kSpectrumDoc =
    R"(The spectrum dodudov-partials lists, as rows of a table.

Given the same samples and options, the rows are dodudov-partials -f csv
value for value. The magnitude mode (the default) has the integer sums of
magnitude() in frames weighted by the window, the whole input averaging
frames of a second when it is longer than that; with peaks, only the whole
frequencies whose magnitude exceeds the lower neighbours' and is at least
the upper ones', each refined on the window's shape (frequency, magnitude
and phase: refined), less those a stronger peak explains (within its main
lobe, under ten times its side lobes, or within 8 Hz of it). The sine mode
has the classic levels of levels(), per frame. Levels and dB share one
maximum over all frames, so that frames compare.

)" DODUDOV_WIDE_SAMPLES_DOC
    R"(mode : {'magnitude', 'sine'}, keyword-only, default 'magnitude'
    'magnitude' or 'sine' (-m; samples of bytes only, the classic levels
    -127..127).
peaks : bool, keyword-only, default False
    Only the peaks (-p), magnitude mode only.
frame_ms : int or None, keyword-only, default None
    Frames of frame_ms milliseconds (round(ms * 22050 / 1000) samples),
    each wholly inside the samples (--frames), at most 1000 in the
    magnitude mode; None or 0 for the whole input.
hop_ms : int or None, keyword-only, default None
    A frame every hop_ms milliseconds, frame i starting at sample
    round(22050 i hop_ms / 1000) (--hop); None or 0 for the frame length.
)" DODUDOV_LISTING_DOC("keyword-only, ") DODUDOV_THREADS_AND_TARGET_DOC R"(

Returns
-------
)" DODUDOV_ROWS_DOC R"(

Examples
--------
>>> t = np.arange(22050) / 22050                  # a tone in cosine phase
>>> x = 0.5 * np.sin(2 * np.pi * 261.63 * t) + 0.25 * np.cos(2 * np.pi * 392 * t)
>>> samples = dodudov.load(x, False, sample_rate=22050)
>>> rows = dodudov.spectrum(samples, frame_ms=500, peaks=True, top=1)
>>> rows.time_s.tolist(), rows.frequency_hz.round(2).tolist()
([0.0, 0.5], [261.63, 261.63])
>>> len(dodudov.spectrum(samples, window="blackman-harris", min_db=-np.inf))
11006)";

constexpr const char* kPeaksDoc =
    R"(The peaks of the whole input, as dodudov-partials -p lists them.

spectrum(samples, peaks=True, ...): in the magnitude mode, the whole
frequencies whose magnitude exceeds the lower neighbours' and is at least
the upper ones' (the two neighbours at a second and beyond half a second,
more in shorter inputs), each refined on the window's shape: the frequency
k + d whose window transform gives the observed ratio of the neighbours'
magnitudes, the magnitude M(k) / |W(d T)| (the tone's amplitude), the phase
moved to the first sample; refined is False where the ratio admits no
such d. A peak is left out when a stronger one explains it: within its main
lobe, no stronger than ten times its side lobes there, or within 8 Hz of it.

)" DODUDOV_WIDE_SAMPLES_DOC DODUDOV_LISTING_DOC("")
        DODUDOV_THREADS_AND_TARGET_DOC R"(

Returns
-------
)" DODUDOV_ROWS_DOC R"(

Examples
--------
>>> t = np.arange(22050) / 22050                  # a tone in cosine phase
>>> x = 0.5 * np.sin(2 * np.pi * 261.63 * t) + 0.25 * np.cos(2 * np.pi * 392 * t)
>>> p = dodudov.peaks(dodudov.load(x, False, sample_rate=22050))
>>> len(p), p.frequency_hz.round(4).tolist(), p.magnitude.round(4).tolist()
(2, [261.63, 392.0], [0.5, 0.25])
>>> p.phase_deg.round(1).tolist(), p.level.tolist(), p.refined.tolist()
([0.0, 90.0], [127, 64], [True, True])
>>> list(p.dtype.names)                  # pandas.DataFrame(p)'s columns
['time_s', 'frequency_hz', 'level', 'magnitude', 'phase_deg', 'sine', 'quadrature', 'magnitude_db', 'refined'])";

constexpr const char* kFramesDoc =
    R"(Successive frames, each analysed on its own.

spectrum(samples, frame_ms=frame_ms, hop_ms=hop_ms, ...) frame by frame,
as dodudov-partials --frames lists them: frames of frame_ms milliseconds
(round(ms * 22050 / 1000) samples), frame i starting at sample
round(22050 i hop_ms / 1000), each wholly inside the samples (a recording
shorter than a frame has none). Levels and dB share one maximum over all
frames, so frames compare.

)" DODUDOV_WIDE_SAMPLES_DOC R"(frame_ms : int
    The length of a frame in milliseconds, 1..1000 in the magnitude mode.
hop_ms : int, default 0
    A frame every hop_ms milliseconds; 0 for the frame length.
mode : {'magnitude', 'sine'}, keyword-only, default 'magnitude'
    'magnitude' or 'sine' (samples of bytes only, the classic levels
    -127..127).
peaks : bool, keyword-only, default False
    Only the peaks, as peaks() finds them (magnitude mode only).
)" DODUDOV_LISTING_DOC("keyword-only, ") DODUDOV_THREADS_AND_TARGET_DOC R"(

Returns
-------
list of Frame
    Each Frame is (time, start, entries): the start in seconds and in
    samples, and the frame's rows as spectrum() gives them.

Examples
--------
>>> t = np.arange(22050) / 22050                  # 440 Hz, then 660 Hz
>>> x = np.where(t < 0.5, np.sin(2 * np.pi * 440 * t), np.sin(2 * np.pi * 660 * t))
>>> samples = dodudov.load(x, sample_rate=22050)
>>> for f in dodudov.frames(samples, 250, peaks=True, min_db=-20):
...     print(round(f.time, 3), f.start, f.entries.frequency_hz.round(1).tolist())
0.0 0 [440.0]
0.25 5513 [440.0]
0.5 11025 [660.0])";

constexpr const char* kLoadDoc =
    R"(A sound file, or samples in a numpy array, as the analyser's samples.

A file is any that libsndfile reads (WAV, AIFF, FLAC, Ogg, MP3, ...); an
array holds float32 or float64 samples in full scale ([-1, 1]), mono
(frames,) or with the channels in the last axis (frames, channels), at
sample_rate per second. Both are converted as dodudov-partials converts a
file: channels averaged to mono; resampled to 22050/s with libsoxr (high
quality) when the rate differs; trimmed (after resampling); unless
normalize is False, the kept samples are scaled so that the largest
magnitude is 127/128 of full scale; finally, in 16 bits (the default, the
magnitude mode's samples) v = clamp(round(32768 x), -32768, 32767), or in 8
bits (the sine mode's bytes) u = clamp(round(128 x) + 128, 0, 255), rounding
half away from zero. So an array and a file holding the same values give the
same samples, and an unsigned 8-bit mono 22050/s WAV with normalize=False
gives exactly its data bytes in 8 bits. File faults raise OSError; a file
libsndfile does not read, or an empty part, ValueError, as does a stream (a
pipe, a device) that shows no format in its first 16 MiB, as soon as it
has shown none (dodudov-partials refuses it so).

Parameters
----------
source : str, bytes, os.PathLike or numpy.ndarray
    The sound file, or the samples (float32 or float64, (frames,) or
    (frames, channels)). An array of more than 1024 channels (what a sound
    file holds at most) or of fewer frames than channels raises ValueError:
    it is most likely channels-first, (channels, frames), which .T turns
    into (frames, channels).
normalize : bool, default True
    Scale the kept samples so that the largest magnitude is 127/128 of full
    scale.
raw : bool, keyword-only, default False
    Take the file's bytes as they are: already unsigned 8-bit, mono, 22050
    per second; in 16 bits each byte b is (b - 128) * 256. Files only.
from_s : float, keyword-only, default 0.0
    Keep the samples from round(22050 from_s) on.
to_s : float or None, keyword-only, default None
    Keep the samples up to round(22050 to_s), excluded; later than from_s.
    None for the end.
sample_rate : int or None, keyword-only, default None
    The frames per second of an array; needed for one, refused for a file,
    which has its own.
bits : {16, 8}, keyword-only, default 16
    16: int16 samples, for magnitude(), spectrum(), peaks() and frames() in
    the magnitude mode, which dodudov-partials analyses by default. 8:
    uint8 bytes, for coefficients(), levels() and the sine mode.
return_info : bool, keyword-only, default False
    Return the sound's information with the samples.

Returns
-------
samples : numpy.ndarray of int16 (bits=16) or uint8 (bits=8)
    The analyser's samples, when return_info is False.
Sound
    When return_info is True, the named tuple (samples, info), info the
    named tuple SoundInfo (rate: int, channels: int, frames: int, duration:
    float, clipped: int): the source's rate, channels and frames, its
    duration in seconds, and how many samples the clamp changed.

Examples
--------
>>> t = np.arange(44100) / 44100                  # one second at 44.1 kHz
>>> stereo = np.stack([np.sin(2 * np.pi * 440 * t), np.zeros_like(t)], axis=1)
>>> samples, info = dodudov.load(stereo, sample_rate=44100, return_info=True)
>>> samples.dtype.name, len(samples), int(abs(samples).max())
('int16', 22050, 32512)
>>> info
SoundInfo(rate=44100, channels=2, frames=44100, duration=1.0, clipped=0)
>>> dodudov.load(stereo, sample_rate=44100, bits=8)[:4].tolist()
[129, 144, 160, 175]
>>> samples = dodudov.load("voice.wav", from_s=0.5)  # doctest: +SKIP)";

constexpr const char* kTracksDoc =
    R"(The partial tracks of a recording, as dodudov-partials --tracks finds them.

The peaks of frames of frame_ms milliseconds every hop_ms (as spectrum()
finds them with peaks=True, the strongest max_tracks of each frame), each
placed at its frame's middle, are joined from frame to frame to the peak
nearest in frequency within the allowed jump; a track may bridge a gap of
up to max_gap_ms, and tracks shorter than min_track_ms are dropped. The
rows are the tracks CSV's value for value, unrounded.

Parameters
----------
samples : buffer of int16 or uint8, or numpy.ndarray of float32 or float64
    The recording, mono: the 16-bit samples that load() gives, or unsigned
    8-bit bytes b, which enter as (b - 128) * 256, 22050 per second; or
    float samples in full scale at sample_rate, (frames,) or (frames,
    channels), converted as load(samples, sample_rate=sample_rate) converts
    them (mixed, resampled, normalised; channels-first arrays are refused
    as there). Samples shorter than one frame raise ValueError, as
    dodudov-partials --tracks refuses them.
sample_rate : int or None, keyword-only, default None
    The frames per second of float samples; needed for them, and for the
    others None or 22050.
window : {'hann', 'blackman-harris', 'rect'}, keyword-only, default 'hann'
    The window of each frame (-w).
frame_ms : int, keyword-only, default 93
    The length of a frame, 1..1000 ms (--frames).
hop_ms : int, keyword-only, default 10
    A frame every hop_ms milliseconds (--hop); 0 for the frame length.
min_db : float, keyword-only, default -60.0
    Only the peaks at most -min_db dB below the strongest, -1000..0 or
    -math.inf (--min-db).
max_jump_cents : float, keyword-only, default 50.0
    The largest jump from frame to frame at 1 kHz, growing as the square
    root of the frequency, 6 Hz at least; 1..2400 (--max-jump).
min_track_ms : float, keyword-only, default 25.0
    The shortest track kept, 0..60000 (--min-track).
max_tracks : int, keyword-only, default 100
    The most tracks at once, the strongest peaks, 1..11006 (--max-tracks).
max_gap_ms : float, keyword-only, default 25.0
    The longest gap a track bridges, 0..60000 (--max-gap).
fundamental : None, 'auto' or float, keyword-only, default None
    Label each track as a harmonic of a fundamental estimated in every
    frame ('auto') or given in Hz, 20..11025 (--fundamental).
return_frames : bool, keyword-only, default False
    Also return the analysis frames, with each frame's fundamental.
)" DODUDOV_THREADS_AND_TARGET_DOC R"(

Returns
-------
rows : numpy.recarray
    One row per track point, the tracks numbered from 0 by birth time, then
    frequency, each track's points in time order: track (int32), time_s
    (float64, the frame's middle in seconds), frequency_hz, magnitude (a
    sine's amplitude in full scale), magnitude_db (relative to the
    strongest peak of the analysis), phase_deg (of a sine at time_s), all
    float64, and with a fundamental harmonic (int32, 1 the fundamental, 0
    for none): the columns of the tracks CSV, named as there. len(rows) is
    the number of points, and pandas.DataFrame(rows) has the CSV's columns.
frames : numpy.recarray
    Only with return_frames: one row per analysis frame, time_s (float64,
    its middle) and with a fundamental f0_hz (float64, the frame's
    fundamental, 0 where it has none), as the tracks JSON's frames.

Examples
--------
>>> t = np.arange(11025) / 22050                  # half a second of 440 Hz
>>> rows = dodudov.tracks(0.5 * np.sin(2 * np.pi * 440 * t), sample_rate=22050)
>>> list(rows.dtype.names)
['track', 'time_s', 'frequency_hz', 'magnitude', 'magnitude_db', 'phase_deg']
>>> len(rows), sorted(set(rows.track.tolist()))
(41, [0])
>>> rows.time_s[:2].round(4).tolist(), rows.frequency_hz[:2].round(2).tolist()
([0.0465, 0.0565], [440.0, 440.0])
>>> h = dodudov.tracks(0.5 * np.sin(2 * np.pi * 440 * t), sample_rate=22050,
...                    fundamental=220)
>>> sorted(set(h.harmonic.tolist()))
[2]
>>> h, frames = dodudov.tracks(0.5 * np.sin(2 * np.pi * 440 * t),
...                            sample_rate=22050, fundamental="auto",
...                            return_frames=True)
>>> len(frames), sorted(set(frames.f0_hz.round(2).tolist()))
(41, [440.0]))";

constexpr const char* kSynthesizeDoc =
    R"(Plays partial tracks back, as dodudov-synth plays a tracks CSV.

An oscillator per track: its amplitude interpolated linearly between the
points, its phase a cubic that meets each point's frequency and phase
(McAulay and Quatieri), or with a time or pitch scale the integral of the
interpolated frequency from the track's first phase; each faded in over
5 ms before its first point and out after its last. The sum runs from time
0 to the end of the last fade, scaled down to just fit when louder than
full scale.

Parameters
----------
tracks : numpy structured array or pandas.DataFrame
    Rows with the fields track, time_s, frequency_hz, magnitude and
    phase_deg, of numbers (a string field raises TypeError), as tracks()
    gives them (others are ignored), in any order: the rows of a track
    number make one track, in ascending time_s, the tracks summed in
    ascending number. Track numbers are whole; within a track no two rows
    share a time; times are from 0, frequencies above 0, magnitudes from
    0, all finite (ValueError otherwise, naming the track by its place
    among the numbers, from 0, and the point by its place in time).
rate : int, keyword-only, default 44100
    Samples per second, 1000..768000 (--rate).
time_scale : float, keyword-only, default 1.0
    Play time_scale times as long, 0.01..100 (--time-scale).
pitch_scale : float, keyword-only, default 1.0
    Multiply every frequency by pitch_scale, 0.01..100 (--pitch-scale; a
    shift of c cents is 2 ** (c / 1200)).
dtype : {'float32', 'int16'}, keyword-only, default 'float32'
    'float32': the samples in full scale, as dodudov-synth has them before
    it encodes them, rounded to float32. 'int16': exactly the samples of
    dodudov-synth --bits 16.

Returns
-------
numpy.ndarray of float32 or int16
    The samples, mono, at rate per second.

Examples
--------
>>> t = np.arange(11025) / 22050                  # half a second of 440 Hz
>>> rows = dodudov.tracks(0.5 * np.sin(2 * np.pi * 440 * t), sample_rate=22050)
>>> round(float(rows.time_s[-1]), 4)               # the last frame's middle
0.4465
>>> x = dodudov.synthesize(rows, rate=8000)
>>> x.dtype.name, len(x), round(float(abs(x).max()), 2)   # 5 ms of fade out
('float32', 3613, 0.99)
>>> dodudov.synthesize(rows, rate=8000, dtype="int16").dtype.name
'int16'
>>> len(dodudov.synthesize(rows, rate=8000, time_scale=2))
7185)";

#undef DODUDOV_THREADS_AND_TARGET_DOC
#undef DODUDOV_WIDE_SAMPLES_DOC
#undef DODUDOV_LISTING_DOC
#undef DODUDOV_ROWS_DOC

}  // namespace

PYBIND11_MODULE(dodudov, m) {
  m.doc() = kModuleDoc;
  m.attr("__version__") = api::version();
  m.attr("sample_rate") = api::kSampleRate;
  m.attr("frequencies") = frequencies();
  m.def("targets", &api::targets, kTargetsDoc);
  m.def("coefficients", &coefficients, py::arg("samples"), py::kw_only(),
        py::arg("threads") = 0, py::arg("target") = py::none(),
        kCoefficientsDoc);
  m.def("levels", &levels, py::arg("data"), py::kw_only(),
        py::arg("threads") = 0, py::arg("target") = py::none(), kLevelsDoc);
  m.def("write_partial_list", &write_partial_list, py::arg("path"),
        py::arg("levels"), py::arg("threshold") = 0, kWriteDoc);
  m.def("format_partial_list", &format_partial_list, py::arg("levels"),
        py::arg("threshold") = 0, kFormatDoc);
  m.def("read_partial_list", &read_partial_list, py::arg("path"), kReadDoc);
  m.def("parse_partial_list", &parse_partial_list, py::arg("data"), kParseDoc);
  magnitude_type =
      named_tuple("Magnitude",
                  "sine quadrature magnitude phase levels maximum magnitude_db",
                  "The magnitude view of every frequency: see magnitude().");
  frame_type = named_tuple("Frame", "time start entries",
                           "One frame: its start in seconds and in samples, "
                           "and its entries (see peaks()).");
  entry_dtype = make_entry_dtype();
  recarray_type =
      py::object(py::module_::import("numpy").attr("recarray")).release();
  m.attr("Magnitude") = magnitude_type;
  m.attr("Frame") = frame_type;
  m.attr("entry_dtype") = entry_dtype;
  m.def("magnitude", &magnitude, py::arg("samples"), py::kw_only(),
        py::arg("threads") = 0, py::arg("target") = py::none(), kMagnitudeDoc);
  m.def(
      "spectrum",
      [](const py::buffer& samples, const std::string& mode, bool with_peaks,
         std::optional<int> frame_ms, std::optional<int> hop_ms,
         std::optional<int> threshold, std::optional<std::string> window,
         std::optional<double> min_db, std::optional<int> top, int threads,
         const std::optional<std::string>& target) {
        return spectrum(samples, mode, with_peaks, frame_ms.value_or(0),
                        hop_ms.value_or(0),
                        Listing{threshold, std::move(window), min_db, top},
                        threads, target);
      },
      py::arg("samples"), py::kw_only(), py::arg("mode") = "magnitude",
      py::arg("peaks") = false, py::arg("frame_ms") = py::none(),
      py::arg("hop_ms") = py::none(), py::arg("threshold") = py::none(),
      py::arg("window") = py::none(), py::arg("min_db") = py::none(),
      py::arg("top") = py::none(), py::arg("threads") = 0,
      py::arg("target") = py::none(), kSpectrumDoc);
  m.def(
      "peaks",
      [](const py::buffer& samples, std::optional<int> threshold,
         std::optional<std::string> window, std::optional<double> min_db,
         std::optional<int> top, int threads,
         const std::optional<std::string>& target) {
        return peaks(samples,
                     Listing{threshold, std::move(window), min_db, top},
                     threads, target);
      },
      py::arg("samples"), py::arg("threshold") = py::none(), py::kw_only(),
      py::arg("window") = py::none(), py::arg("min_db") = py::none(),
      py::arg("top") = py::none(), py::arg("threads") = 0,
      py::arg("target") = py::none(), kPeaksDoc);
  m.def(
      "frames",
      [](const py::buffer& samples, int frame_ms, int hop_ms,
         const std::string& mode, bool with_peaks, std::optional<int> threshold,
         std::optional<std::string> window, std::optional<double> min_db,
         std::optional<int> top, int threads,
         const std::optional<std::string>& target) {
        return frames(samples, frame_ms, hop_ms, mode, with_peaks,
                      Listing{threshold, std::move(window), min_db, top},
                      threads, target);
      },
      py::arg("samples"), py::arg("frame_ms"), py::arg("hop_ms") = 0,
      py::kw_only(), py::arg("mode") = "magnitude", py::arg("peaks") = false,
      py::arg("threshold") = py::none(), py::arg("window") = py::none(),
      py::arg("min_db") = py::none(), py::arg("top") = py::none(),
      py::arg("threads") = 0, py::arg("target") = py::none(), kFramesDoc);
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
        py::arg("bits") = 16, py::arg("return_info") = false, kLoadDoc);
  track_dtype = make_track_dtype(false);
  harmonic_track_dtype = make_track_dtype(true);
  m.def("tracks", &tracks, py::arg("samples"), py::kw_only(),
        py::arg("sample_rate") = py::none(), py::arg("window") = "hann",
        py::arg("frame_ms") = 93, py::arg("hop_ms") = 10,
        py::arg("min_db") = -60.0, py::arg("max_jump_cents") = 50.0,
        py::arg("min_track_ms") = 25.0, py::arg("max_tracks") = 100,
        py::arg("max_gap_ms") = 25.0, py::arg("fundamental") = py::none(),
        py::arg("return_frames") = false, py::arg("threads") = 0,
        py::arg("target") = py::none(), kTracksDoc);
  m.def("synthesize", &synthesize, py::arg("tracks"), py::kw_only(),
        py::arg("rate") = 44100, py::arg("time_scale") = 1.0,
        py::arg("pitch_scale") = 1.0, py::arg("dtype") = "float32",
        kSynthesizeDoc);
}
