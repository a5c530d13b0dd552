#pragma once
// How each level meter moves and looks, as the page draws it on its canvases: the smoother, the rings'
// and the microphone's styles, the bars' scales, the halo's pulse and fades, and their pictures drawn
// with cairo. The numbers are the page's (people/Avatar.tsx, people/SpeakingBars.tsx,
// controls/CallControls.tsx, rail/SpeakingPulse.tsx), so that a meter looks the same whoever draws it;
// frontend/src/test/meter-formulas.json holds the values the page's tests and this side's both check.
//
//   Smoother s;  double v = s.step(level_of_db(-30), 0.033);
//   draw(cr, place, Picture{RingPicture{v}});   // cr's unit: one CSS pixel

#include <array>
#include <variant>
#include <vector>

#include "desktop/meters/hole_mask.h"
#include "desktop/meters/records/place.h"

typedef struct _cairo cairo_t;

namespace dovrin::desktop::meters {

// At most about 32 passes a second, and the longest step one pass is given after a pause.
inline constexpr double kPassSeconds = 0.094 / 3;
inline constexpr double kMaxStepSeconds = 0.1;

// A level in dB on the meters' 0..1 scale: -60 dB and below is 0, 0 dB is 1.
double level_of_db(double db);

// A shown value that rises fast and falls slowly towards its target.
class Smoother {
 public:
  // Moves the shown value `dt` seconds towards `target`; returns it.
  double step(double target, double dt);
  double shown() const { return shown_; }
  // Whether the shown value has not reached the target of the last step.
  bool moving() const { return moving_; }

 private:
  double shown_ = 0;
  bool moving_ = false;
};

// CSS's cubic-bezier(x1, y1, x2, y2) at progress `p` (0..1).
double cubic_bezier(double x1, double y1, double x2, double y2, double p);

struct ScaleOpacity {
  double scale = 1;
  double opacity = 0;
};
// The level rings around an avatar at smoothed level `v`: the inner ring, then the wider halo.
struct RingStyles {
  ScaleOpacity ring;
  ScaleOpacity halo;
};
RingStyles ring_styles(double v);

// The vertical scale of speaking bar `i` at level `v`, `phase` seconds into moving.
double bar_scale(double v, double phase, int i);
inline constexpr double kBarRest = 0.18;

// The halo's opacity `phase` seconds into pulsing: 1, easing to 0.5 at a second and back at two.
double pulse_opacity(double phase);
// The halo's fade-out when nobody speaks any more: the share of its opacity left `t` seconds after.
double halo_fade(double t);

// The microphone's picture: its ring, its arc's level and how far the arc's colour has turned live.
struct MicPicture {
  double ring_scale = 1;
  double ring_opacity = 0;
  double arc = 0;
  double live = 0;
  bool operator==(const MicPicture&) const = default;
};

struct RingPicture {
  double v = 0;
  bool operator==(const RingPicture&) const = default;
};
struct BarsPicture {
  std::vector<double> scales;
  bool operator==(const BarsPicture&) const = default;
};
struct HaloPicture {
  double opacity = 0;
  bool operator==(const HaloPicture&) const = default;
};
using Picture = std::variant<RingPicture, BarsPicture, MicPicture, HaloPicture>;

// Draws `picture` of the meter at `place` on `cr`, whose unit is one CSS pixel, cut to the place's clip
// and left out under its covers. `hole`, when given, is the mask of the place's hole, made once for the
// place; without it a mask is made for this picture alone.
void draw(cairo_t* cr, const Place& place, const Picture& picture, const HoleMask* hole = nullptr);

}  // namespace dovrin::desktop::meters
