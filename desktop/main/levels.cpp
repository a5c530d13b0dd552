/*
 * Coarsens levels to 3 dB steps: 4.4 gives 3, 4.6 gives 6.
 */
#include "desktop/main/levels.h"

#include <cmath>

namespace dovrin::desktop {

float round_db(float db) {
  if (std::isnan(db) || db < -80.0f) return -100.0f;
  return 3.0f * std::round(db / 3.0f);
}

}  // namespace dovrin::desktop
