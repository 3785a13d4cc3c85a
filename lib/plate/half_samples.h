#pragma once
// Float samples to half floats for half EXR files.
#include <cstddef>
#include <cstdint>

// The largest finite half float; half files hold samples beyond it as this.
const float HALF_LIMIT = 65504.0f;

// Converts n samples, rounding to the nearest half (ties to even) as OpenEXR
// does; samples beyond ±HALF_LIMIT become ±HALF_LIMIT rather than infinities.
// Returns how many were clamped. Uses the processor's F16C conversion where it
// has one, which rounds the same way.
size_t floats_to_halves(const float* in, uint16_t* out, size_t n);
