#pragma once
// A sunlit body drawn as its disk: a sphere seen from afar (orthographic),
// lit from the side its bright limb faces, at its phase angle. The sunlit
// part follows the Lommel–Seeliger law, μ0 / (μ0 + μ) (μ0 and μ the cosines
// of the Sun's and the observer's angles from the surface normal), which
// fits the Moon and the rocky planets; the night side may glow with
// earthshine. Each pixel gets the light that falls on it: pixels cut by the
// limb or the terminator are sampled 8 × 8 (16 × 16 on a disk under 4 pixels
// in radius). A disk wholly in the frame adds exactly its light.
//
// Pixel (i, j) covers [i, i + 1) × [j, j + 1), row 0 at the top; x grows to
// the right and y downwards.
#include "libimgops/star_framebuffer.h"

enum class BodyDiskLaw {
    lommel_seeliger,
    flat,  // the same brightness over the whole sunlit part
};

struct BodyDisk {
    double x = 0, y = 0;       // the disk's centre, pixels
    double radius = 0;         // pixels
    double phase_angle = 0;    // Sun–body–observer, radians, 0..π
    double limb_x = 0;         // unit vector in the picture from the centre
    double limb_y = -1;        //   towards the bright limb (the Sun's side)
    double light = 0;          // the sunlit part's light, summed over the picture
    double earthshine = 0;     // the night side's brightness over the full disk's mean
    float rgb[3] = {1, 1, 1};  // weights of `light` in red, green and blue
    BodyDiskLaw law = BodyDiskLaw::lommel_seeliger;
};

// The sunlit light of a disk at `phase_angle` (radians) over its light at
// full phase, for `law`: (1 + cos α) / 2 for a flat disk, and for
// Lommel–Seeliger 1 − sin(α/2) tan(α/2) ln(cot(α/4)).
double body_disk_phase_law(BodyDiskLaw law, double phase_angle);

// Adds the disk's light into fb's red, green and blue; alpha is left alone.
// Pixels outside the framebuffer are skipped (their light is lost, as a
// star's is). Returns the light added (before `rgb`), the earthshine included.
double draw_body_disk(const BodyDisk& disk, const StarFramebuffer& fb);
