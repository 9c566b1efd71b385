// The comment line of every partial list, spelled out byte by byte here
// rather than taken from the writer, for every test that builds or checks a
// list.
#pragma once

#include <string>

namespace dodudov::testing {

// "; Fichier créé par DODUDOV réalisé par la Dedoviv." in code page 437
// (é is 0x82), and its CR LF.
inline const std::string kCommentLine = [] {
  const unsigned char bytes[] = {
      ';',  ' ', 'F',  'i', 'c', 'h', 'i', 'e',  'r', ' ', 'c', 'r',  0x82,
      0x82, ' ', 'p',  'a', 'r', ' ', 'D', 'O',  'D', 'U', 'D', 'O',  'V',
      ' ',  'r', 0x82, 'a', 'l', 'i', 's', 0x82, ' ', 'p', 'a', 'r',  ' ',
      'l',  'a', ' ',  'D', 'e', 'd', 'o', 'v',  'i', 'v', '.', 0x0D, 0x0A};
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}();

}  // namespace dodudov::testing
