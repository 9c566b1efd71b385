#include "programs/dodudov-plot/svg.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "formats/utf8.h"

namespace dodudov::plot {
namespace {

const char* anchor_name(Anchor anchor) {
  return anchor == Anchor::kStart    ? "start"
         : anchor == Anchor::kMiddle ? "middle"
                                     : "end";
}

}  // namespace

std::string xml_text(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '&':
          out += "&amp;";
          break;
        case '<':
          out += "&lt;";
          break;
        case '>':
          out += "&gt;";
          break;
        case '"':
          out += "&quot;";
          break;
        case '\'':
          out += "&apos;";
          break;
        default:
          if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            out += "\xEF\xBF\xBD";
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    // Well-formed, and not U+FFFE or U+FFFF, which XML 1.0 does not allow.
    const Utf8Sequence sequence = utf8_sequence(text, i);
    const std::size_t length = sequence.length;
    const bool valid = length > 0 && sequence.code_point != 0xFFFE &&
                       sequence.code_point != 0xFFFF;
    if (valid) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

Box text_box(double x, double y, std::size_t chars, double size,
             Anchor anchor) {
  const double width =
      kCharWidth * size / kFontSize * static_cast<double>(chars);
  const double x0 = anchor == Anchor::kStart    ? x
                    : anchor == Anchor::kMiddle ? x - width / 2
                                                : x - width;
  return {x0, y - kAscent * size / kFontSize, x0 + width,
          y + kDescent * size / kFontSize};
}

void Svg::add(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  const std::size_t at = text_.size();
  text_.resize(at + static_cast<std::size_t>(n) + 1);
  std::vsnprintf(text_.data() + at, static_cast<std::size_t>(n) + 1, format,
                 again);
  va_end(again);
  text_.pop_back();
}

void Svg::text(double x, double y, Anchor anchor, const std::string& content,
               const char* cls, double size) {
  add(R"(<text class="%s" x="%.2f" y="%.2f" text-anchor="%s")", cls, x, y,
      anchor_name(anchor));
  if (size != kFontSize) add(" font-size=\"%g\"", size);
  add(">%s</text>\n", xml_text(content).c_str());
  taken_.push_back(text_box(x, y, content.size(), size, anchor));
}

bool Svg::free(const Box& box) const {
  return std::none_of(taken_.begin(), taken_.end(),
                      [&](const Box& b) { return b.overlaps(box); });
}

}  // namespace dodudov::plot
