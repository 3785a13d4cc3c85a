"""The sky both the world and the plate show: the frame, the site and time
(from the Sun Position add-on when it is on), and the node's look."""
import datetime
import math

import bpy
import numpy as np


def decimal(value):
    """A Blender float property (single precision) as the decimal the user
    typed: 0.4 is stored as 0.4000000059604645, which the node would take as
    it stands; the shortest text that gives the same single is the intent."""
    return float(repr(np.float32(value)))


def sun_position_on(scene):
    return "sun_position" in bpy.context.preferences.addons and \
        hasattr(scene, "sun_pos_properties")


def decimal_degrees(radians):
    """A single-precision angle property (kept in radians, shown in degrees)
    as the fewest decimals of a degree that give the same single: 30° is
    stored as 0.5235988, which is 30.0000011° as it stands."""
    stored = np.float32(radians)
    for places in range(10):
        degrees = round(math.degrees(stored), places)
        if np.float32(math.radians(degrees)) == stored:
            return degrees
    return math.degrees(stored)


def _sun_position_site_time(scene):
    """Sun Position's site, its UTC instant and north. Its local time is clock
    time in its zone (one hour more under daylight saving); its north offset
    turns the scene so that true azimuth A lies at A + offset from +Y, which is
    azimuth −offset along +Y."""
    p = scene.sun_pos_properties
    if p.use_day_of_year:
        date = datetime.date(p.year, 1, 1) + datetime.timedelta(days=p.day_of_year - 1)
    else:
        date = datetime.date(p.year, p.month, p.day)
    utc_hours = p.time - p.UTC_zone - (1 if p.use_daylight_savings else 0)
    midnight = datetime.datetime(date.year, date.month, date.day, tzinfo=datetime.timezone.utc)
    instant = midnight + datetime.timedelta(hours=utc_hours)
    return (decimal(p.latitude), decimal(p.longitude), 0.0), instant, \
        -decimal_degrees(p.north_offset)


def site_time(scene):
    """(site, time, north) of the observed sky, or None in the icrs and galactic
    frames; time is the instant of the scene's current frame."""
    s = scene.nocteva_sky
    if s.frame != "OBSERVED":
        return None
    if s.use_sun_position and sun_position_on(scene):
        return _sun_position_site_time(scene)
    return (decimal(s.latitude), decimal(s.longitude), decimal(s.height)), s.time, \
        decimal(s.north)


def look_knobs(scene):
    """The node's look knobs both the map and the plate take."""
    s = scene.nocteva_sky
    return {
        "brightness": decimal(s.brightness),
        "bias": decimal(s.bias),
        "saturation": decimal(s.saturation),
        "tint_strength": decimal(s.tint_strength),
        "tint_color": tuple(decimal(c) for c in s.tint_color),
        "lum_threshold": decimal(s.lum_threshold),
        "faint_light": s.faint_light,
    }
