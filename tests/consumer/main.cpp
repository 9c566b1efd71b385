// consumer RECORDING THRESHOLD: prints the partial list of a raw recording
// to standard output, as dodudov would write it, and the number of its peaks
// above the threshold, through libdodudov.
#include <dodudov/dodudov.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace api = dodudov::api;

template <class T>
T checked(api::Result<T>&& result) {
  if (!result) {
    std::cerr << "consumer: " << result.error().message << "\n";
    std::exit(1);
  }
  return std::move(result).value();
}

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: consumer RECORDING THRESHOLD\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                        std::istreambuf_iterator<char>()};
  // Through the sound file conversion, which takes raw bytes unchanged.
  const api::Sound sound =
      checked(api::convert(bytes, api::LoadOptions().set_raw(true), argv[1]));
  const int threshold = std::atoi(argv[2]);
  const std::vector<std::int8_t> levels =
      checked(api::levels(sound.samples, api::Options().set_threads(2)));
  std::cout << checked(api::format_partial_list(levels, threshold));
  const std::vector<api::Entry> peaks =
      checked(api::peaks(sound.samples, threshold));
  std::cerr << "libdodudov " << api::version() << " (headers "
            << DODUDOV_VERSION << "), " << peaks.size() << " peaks\n";
  return 0;
}
