#pragma once
// The renderer settings the benchmarks draw with: what a node with default
// knobs makes (libimgops/test_settings.h builds it from the knob defaults) for
// a given screen window, with a white tint colour where the node's is black.
// At the default tint strength, 0, the tint colour changes no bit; the
// benchmarks have always drawn with white.
#include "libimgops/stars.h"
#include "libimgops/test_settings.h"

inline StarRendererData bench_default_settings(double left, double right, double bottom,
                                               double top) {
    StarRendererData d = node_default_settings(left, right, bottom, top);
    d.tint_color = {{1, 1, 1}};
    return d;
}
