/*
 * Holds the built-in OpenColorIO config as text, which color_space.cpp parses with
 * CreateFromStream when no studio config is named.
 */
#include "lib/plate/builtin_color_config.h"

// Linear Rec. 709 is the reference space, so lin_rec709 needs no transform. acescg is reached by
// running the built-in AP1-to-Rec. 709 Bradford transform in inverse, and aces2065_1 chains that
// inverse with ACEScg to ACES2065-1. The aces_interchange role is what lets a conversion pass
// between this config and a studio one.
const char* const BUILTIN_COLOR_CONFIG = R"(ocio_profile_version: 2.1

name: nocteva
description: The colour spaces nocteva writes plates in without a studio config.

# ACES2065-1 is there for OpenColorIO's exchange between configs, not as a
# choice of output of its own.
inactive_colorspaces: [aces2065_1]

roles:
  default: lin_rec709
  scene_linear: lin_rec709
  aces_interchange: aces2065_1

file_rules:
  - !<Rule> {name: Default, colorspace: default}

displays:
  none:
    - !<View> {name: Raw, colorspace: lin_rec709}

colorspaces:
  - !<ColorSpace>
    name: lin_rec709
    family: scene-linear
    encoding: scene-linear
    description: Linear Rec. 709 primaries with the D65 white, the node's own light

  - !<ColorSpace>
    name: acescg
    family: scene-linear
    encoding: scene-linear
    description: ACEScg, AP1 primaries with the ACES white, Bradford-adapted from D65
    from_scene_reference: !<BuiltinTransform> {style: UTILITY - ACES-AP1_to_LINEAR-REC709_BFD, direction: inverse}

  - !<ColorSpace>
    name: aces2065_1
    family: scene-linear
    encoding: scene-linear
    description: ACES2065-1, AP0 primaries with the ACES white, for exchange with other configs
    from_scene_reference: !<GroupTransform>
      children:
        - !<BuiltinTransform> {style: UTILITY - ACES-AP1_to_LINEAR-REC709_BFD, direction: inverse}
        - !<BuiltinTransform> {style: ACEScg_to_ACES2065-1}
)";
