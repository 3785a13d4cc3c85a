"""The add-on's panels: the sky and its world map in the World properties, the
star plate in the camera's."""
import bpy

from . import sky


def _draw_sky(layout, scene):
    s = scene.nocteva_sky
    layout.prop(s, "database")
    layout.prop(s, "frame")
    if s.frame == "OBSERVED":
        sun = sky.sun_position_on(scene)
        if sun:
            layout.prop(s, "use_sun_position")
        if sun and s.use_sun_position:
            layout.label(text="Site, time and north from Sun Position", icon="LIGHT_SUN")
        else:
            col = layout.column(align=True)
            col.prop(s, "latitude")
            col.prop(s, "longitude")
            col.prop(s, "height")
            layout.prop(s, "time")
            layout.prop(s, "north")
        layout.prop(s, "dut1")
    col = layout.column(align=True)
    col.label(text="Look")
    for name in ("brightness", "bias", "saturation", "tint_strength", "tint_color",
                 "lum_threshold", "faint_light"):
        col.prop(s, name)


class NOCTEVA_PT_world(bpy.types.Panel):
    bl_label = "Nocteva Sky"
    bl_space_type = "PROPERTIES"
    bl_region_type = "WINDOW"
    bl_context = "world"

    def draw(self, context):
        layout, scene = self.layout, context.scene
        layout.use_property_split = True
        _draw_sky(layout, scene)
        w = scene.nocteva_world
        col = layout.column(align=True)
        col.label(text="Map")
        col.prop(w, "size")
        col.prop(w, "spot")
        col.prop(w, "use_lum_max")
        if w.use_lum_max:
            col.prop(w, "lum_max")
        col.prop(w, "pixel_type")
        col.prop(w, "strength")
        col.prop(w, "cache_folder")
        layout.operator("nocteva.build_world", icon="WORLD")
        if w.map_path:
            layout.label(text=w.map_path)


class NOCTEVA_PT_camera(bpy.types.Panel):
    bl_label = "Nocteva Star Plate"
    bl_space_type = "PROPERTIES"
    bl_region_type = "WINDOW"
    bl_context = "data"

    @classmethod
    def poll(cls, context):
        return context.camera is not None

    def draw(self, context):
        layout, scene = self.layout, context.scene
        layout.use_property_split = True
        p = scene.nocteva_plate
        layout.prop(p, "output")
        for name in ("star_size", "star_aspect", "lum_max", "use_motion_blur", "blur_segs",
                     "load_into"):
            layout.prop(p, name)
        layout.label(text="The sky, its site, time and look: World > Nocteva Sky")
        if scene.camera is None:
            layout.label(text="The scene has no camera", icon="ERROR")
        layout.operator("nocteva.render_plate", icon="RENDER_ANIMATION")


_classes = (NOCTEVA_PT_world, NOCTEVA_PT_camera)


def register():
    for cls in _classes:
        bpy.utils.register_class(cls)


def unregister():
    for cls in reversed(_classes):
        bpy.utils.unregister_class(cls)
