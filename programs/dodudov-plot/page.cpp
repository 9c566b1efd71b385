#include "programs/dodudov-plot/page.h"

namespace dodudov::plot {

void begin(Svg& svg, const std::string& input, const std::string& note) {
  svg.add(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%g\" "
      "height=\"%g\" viewBox=\"0 0 %g %g\" "
      "font-family=\"sans-serif\" font-size=\"%g\">\n"
      "<title>%s</title>\n"
      "<style>\n"
      ".grid{stroke:#ddd;stroke-width:1}\n"
      ".axis{stroke:#444;stroke-width:1}\n"
      ".stem{stroke-width:1.2}\n"
      ".up{stroke:#1f5fa8}\n"
      ".down{stroke:#b8402a}\n"
      ".leader{stroke:#999;stroke-width:0.6}\n"
      ".label{fill:#222}\n"
      ".tick{fill:#555}\n"
      ".name{fill:#000}\n"
      "</style>\n"
      "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n",
      kWidth, kHeight, kWidth, kHeight, kFontSize, xml_text(input).c_str());
  svg.text(kWidth / 2, 28, Anchor::kMiddle, input, "name", 16);
  svg.text(kRight, 28, Anchor::kEnd, note);
}

}  // namespace dodudov::plot
