#include "tools/common.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "output/partial_list_reader.h"

namespace dodudov::tools {

void complain(const char* program, const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", program, message.c_str());
}

std::optional<std::vector<Partial>> load_partial_list(const char* program,
                                                      const std::string& path) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) {
    complain(program, "cannot open " + path + ": " + std::strerror(errno));
    return std::nullopt;
  }
  PartialListReadResult result = read_partial_list(in);
  std::fclose(in);
  switch (result.status) {
    case ReadStatus::kOk:
      return std::move(result.partials);
    case ReadStatus::kReadError:
      complain(program, "cannot read " + path + ": " +
                            std::strerror(result.error_number));
      break;
    case ReadStatus::kSyntaxError:
      complain(program, path + ":" + std::to_string(result.line) +
                            ": not a partial list: " + result.reason);
      break;
  }
  return std::nullopt;
}

}  // namespace dodudov::tools
