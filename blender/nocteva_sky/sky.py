"""The sky both the world and the plate show: the frame, the site and time
(from the Sun Position add-on when it is on), and the node's look."""
import datetime
import math

import bpy


def sun_position_on(scene):
    return "sun_position" in bpy.context.preferences.addons and \
        hasattr(scene, "sun_pos_properties")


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
    return (p.latitude, p.longitude, 0.0), instant, -math.degrees(p.north_offset)


def site_time(scene):
    """(site, time, north) of the observed sky, or None in the icrs and galactic
    frames; time is the instant of the scene's current frame."""
    s = scene.nocteva_sky
    if s.frame != "OBSERVED":
        return None
    if s.use_sun_position and sun_position_on(scene):
        return _sun_position_site_time(scene)
    return (s.latitude, s.longitude, s.height), s.time, s.north


def look_knobs(scene):
    """The node's look knobs both the map and the plate take."""
    s = scene.nocteva_sky
    return {
        "brightness": s.brightness,
        "bias": s.bias,
        "saturation": s.saturation,
        "tint_strength": s.tint_strength,
        "tint_color": tuple(s.tint_color),
        "lum_threshold": s.lum_threshold,
        "faint_light": s.faint_light,
    }
