#include "app/WindowScale.h"

#include <algorithm>
#include <cmath>

namespace {

// The largest scale at which the layout's window, and its content with the frame
// around it, both fit `area` along one axis.
double LargestFittingScale(int window, int content, int frame, int area) {
  if (window <= 0 || content <= 0) return 0;
  return std::min(static_cast<double>(area) / window, static_cast<double>(area - frame) / content);
}

}  // namespace

double FittingLayoutScale(const LayoutOnScreen& s) {
  const double fits = std::min(
      LargestFittingScale(s.window.width, s.content.width, s.frame.width, s.workArea.width),
      LargestFittingScale(s.window.height, s.content.height, s.frame.height, s.workArea.height));
  // Rounded down to a thousandth, so that the scaled pixels, rounded, still fit.
  return std::min(s.displayScale, std::max(std::floor(fits * 1000) / 1000, s.smallestScale));
}
