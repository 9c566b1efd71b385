#include "formats/byte_sink.h"

#include <new>

namespace dodudov {

bool StringSink::write(std::string_view bytes) {
  try {
    out_.append(bytes);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool FileSink::write(std::string_view bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), out_) == bytes.size() &&
         !std::ferror(out_);
}

}  // namespace dodudov
