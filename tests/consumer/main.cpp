// consumer RECORDING THRESHOLD: prints the partial list of a raw recording
// to standard output, as dodudov would write it, through libdodudov.
#include <dodudov/dodudov.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: consumer RECORDING THRESHOLD\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "consumer: cannot open " << argv[1] << "\n";
    return 1;
  }
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                        std::istreambuf_iterator<char>()};
  namespace api = dodudov::api;
  const api::Result<std::vector<std::int8_t>> levels = api::levels(bytes);
  if (!levels) {
    std::cerr << "consumer: " << levels.error().message << "\n";
    return 1;
  }
  const api::Result<std::string> list =
      api::format_partial_list(*levels, std::atoi(argv[2]));
  if (!list) {
    std::cerr << "consumer: " << list.error().message << "\n";
    return 1;
  }
  std::cout << *list;
  std::cerr << "libdodudov " << api::version() << " (headers "
            << DODUDOV_VERSION << ")\n";
  return 0;
}
