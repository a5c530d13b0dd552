#pragma once
// Rounding of audio levels before they are published: small fluctuations must not ring the doorbell.

namespace dovrin::desktop {

// A level in dB as published: -100 for NaN or anything below -80, else 3 × round(x / 3) with halves
// rounded away from zero (so -80 becomes -81). +inf stays +inf (written as null).
float round_db(float db);

}  // namespace dovrin::desktop
