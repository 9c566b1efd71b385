// The colours of the time views: a dark-to-light scale for magnitudes
// (0..127) and dB, blue through white to red for signed levels (-127..127),
// and the bar that shows them.
#pragma once

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "programs/common/common.h"
#include "programs/dodudov-plot/svg.h"

namespace dodudov::plot {

struct Rgb {
  int r, g, b;
};

// t in [0, 1] along the stops, evenly spaced.
std::string colour_at(const std::vector<Rgb>& stops, double t);

// Where a value falls on the colour bar, 0 at its bottom and 1 at its top:
// a magnitude level, a signed level, or dB from a floor up to 0 dB.
class Scale {
 public:
  static Scale levels(bool signed_levels) {
    return {signed_levels ? Kind::kSigned : Kind::kMagnitude, 0};
  }
  static Scale decibels(double floor_db) { return {Kind::kDb, floor_db}; }

  bool db() const { return kind_ == Kind::kDb; }
  double floor_db() const { return floor_db_; }
  const std::vector<Rgb>& stops() const;
  // A row's place on the bar, and how strong it is among rows in one cell.
  double place(const PartialRow& row) const {
    return db() ? of_db(row.magnitude_db) : of_level(row.level);
  }
  double strength(const PartialRow& row) const {
    return db() ? row.magnitude_db : std::abs(row.level);
  }
  // Beyond the ends (below the floor, above 0 dB, -inf) colour_at clamps.
  double of_db(double db) const { return (db - floor_db_) / -floor_db_; }
  double of_level(int level) const {
    return kind_ == Kind::kSigned ? (level + 127) / 254.0 : level / 127.0;
  }
  // The empty cells' colour: no entry, or the signed scale's 0.
  double empty() const { return kind_ == Kind::kSigned ? 0.5 : 0.0; }

  // The bar's ticks: both ends and round values between.
  std::vector<std::pair<double, std::string>> ticks() const;
  const char* title() const;

 private:
  enum class Kind { kMagnitude, kSigned, kDb };
  Scale(Kind kind, double floor_db) : kind_(kind), floor_db_(floor_db) {}
  Kind kind_;
  double floor_db_;
};

// The bar's floor when --min-db is not given: the data's weakest finite dB,
// down to a multiple of 10 dB, and at least 10 dB below 0.
double default_floor_db(double weakest);

// The weakest finite dB among the rows, or +inf.
double weakest_db(const tools::PartialTable& table);

// The colour bar at the right of the plot area, with its ticks and name.
void colour_bar(Svg& svg, const Scale& scale);

}  // namespace dodudov::plot
