"""The add-on's settings, kept on the scene: the sky (database, frame, site and
time, the look shared by the world and the plate), the world map and the plate."""
import bpy
from bpy.props import (BoolProperty, EnumProperty, FloatProperty, FloatVectorProperty,
                       IntProperty, PointerProperty, StringProperty)


class NoctevaSkySettings(bpy.types.PropertyGroup):
    """The sky both the world and the plate show, and the node's look."""
    database: StringProperty(
        name="Database", subtype="FILE_PATH",
        description="Star database made by nocteva db (empty: the bundled Hipparcos catalogue)")
    frame: EnumProperty(
        name="Frame", default="OBSERVED",
        items=(("OBSERVED", "Site and Time", "The sky over a site at a time: +Z the zenith, "
                "+Y north, +X east (with North 0)"),
               ("ICRS", "ICRS", "The celestial sphere: +Z the celestial pole"),
               ("GALACTIC", "Galactic", "Galactic coordinates: +Z the galactic pole")))
    use_sun_position: BoolProperty(
        name="From Sun Position", default=True,
        description="Read the site, time and north from the Sun Position add-on when it is "
                    "enabled, so that the sun and the stars agree")
    latitude: FloatProperty(name="Latitude", min=-90, max=90, default=51.4779, precision=4,
                            description="Site latitude in degrees, north positive")
    longitude: FloatProperty(name="Longitude", min=-180, max=180, default=-0.0015, precision=4,
                             description="Site longitude in degrees, east positive")
    height: FloatProperty(name="Height", default=46.0, min=-1000, max=10000,
                          description="Site height above the ellipsoid in metres")
    time: StringProperty(name="Time (UTC)", default="2026-12-13T02:30:00Z",
                         description="The instant of the current frame, ISO 8601 UTC")
    north: FloatProperty(name="North", default=0.0, min=-360, max=360,
                         description="Azimuth in degrees the scene's +Y axis points at")
    dut1: FloatProperty(name="DUT1", default=0.0, min=-0.9, max=0.9,
                        description="UT1 - UTC in seconds (IERS Bulletin A)")
    # The node's look, with its defaults.
    brightness: FloatProperty(name="Brightness", default=5.0, soft_min=0, soft_max=20)
    bias: FloatProperty(name="Bias", default=1.0, soft_min=0, soft_max=5)
    saturation: FloatProperty(name="Saturation", default=0.4, soft_min=0, soft_max=1)
    tint_strength: FloatProperty(name="Tint Strength", default=0.0, soft_min=0, soft_max=1)
    tint_color: FloatVectorProperty(name="Tint Color", subtype="COLOR", size=3,
                                    default=(0.0, 0.0, 0.0))
    lum_threshold: FloatProperty(name="Luminance Threshold", default=0.0001, min=0,
                                 soft_max=0.1, precision=5)
    faint_light: BoolProperty(name="Faint Light", default=False,
                              description="Keep the light of the stars too faint to draw, "
                                          "as a smooth background")


class NoctevaWorldSettings(bpy.types.PropertyGroup):
    size: IntProperty(name="Size", default=8192, min=64, max=65536,
                      description="Width of the lat-long map in pixels (height: half)")
    spot: FloatProperty(name="Spot", default=0.0, min=0, soft_max=600,
                        description="Star spot FWHM in arcseconds (0: 1.5 map pixels)")
    use_lum_max: BoolProperty(name="Ceiling", default=False,
                              description="Hold stars at a maximum luminance")
    lum_max: FloatProperty(name="Maximum Luminance", default=0.5, min=0)
    pixel_type: EnumProperty(name="Pixels", default="half",
                             items=(("half", "Half", "Half float samples"),
                                    ("float", "Float", "32-bit float samples")))
    strength: FloatProperty(
        name="Strength", default=1.0, min=0,
        description="Background strength: 1 keeps the map's unit, luminance per square "
                    "arcminute (a star's light over the sky is its luminance x brightness)")
    cache_folder: StringProperty(name="Cache", subtype="DIR_PATH",
                                 description="Folder for maps (empty: ~/.cache/nocteva_sky)")
    map_path: StringProperty(name="Map", subtype="FILE_PATH",
                             description="The map the world shows")


class NoctevaPlateSettings(bpy.types.PropertyGroup):
    output: StringProperty(name="Output", subtype="FILE_PATH", default="//nocteva_plate/",
                           description="Folder for the plate's EXR files")
    lum_max: FloatProperty(name="Maximum Luminance", default=0.5, min=0)
    star_size: FloatProperty(name="Star Size", default=2.5, min=0, soft_max=10)
    star_aspect: FloatProperty(name="Star Aspect", default=1.0, min=0.001, soft_max=4)
    blur_segs: IntProperty(name="Blur Segments", default=4, min=0, max=1000,
                           description="Straight segments a star's streak follows over the "
                                       "shutter (Blender's motion blur shutter and position)")
    use_motion_blur: BoolProperty(name="Follow Render Motion Blur", default=True,
                                  description="Streak over Blender's shutter when the "
                                              "render's motion blur is on")
    load_into: EnumProperty(
        name="Load Into", default="COMPOSITOR",
        items=(("COMPOSITOR", "Compositor", "An Image node behind the render (the film made "
                "transparent, the world still lighting the scene)"),
               ("BACKGROUND", "Camera Background", "The camera's background image"),
               ("NONE", "Nothing", "Write the files only")))


def register():
    for cls in (NoctevaSkySettings, NoctevaWorldSettings, NoctevaPlateSettings):
        bpy.utils.register_class(cls)
    bpy.types.Scene.nocteva_sky = PointerProperty(type=NoctevaSkySettings)
    bpy.types.Scene.nocteva_world = PointerProperty(type=NoctevaWorldSettings)
    bpy.types.Scene.nocteva_plate = PointerProperty(type=NoctevaPlateSettings)


def unregister():
    del bpy.types.Scene.nocteva_plate
    del bpy.types.Scene.nocteva_world
    del bpy.types.Scene.nocteva_sky
    for cls in (NoctevaPlateSettings, NoctevaWorldSettings, NoctevaSkySettings):
        bpy.utils.unregister_class(cls)
