"""Nocteva Sky: lights a Blender scene with the real sky of a star database and
renders the scene camera's star plate with the ZozovodAV node's renderer."""

bl_info = {
    "name": "Nocteva Sky",
    "author": "Nocteva",
    "version": (1, 0, 0),
    "blender": (3, 4, 0),
    "location": "Properties > World > Nocteva Sky; Properties > Camera > Nocteva Star Plate",
    "description": "A world lit by a star catalogue's sky, and the camera's star plate",
    "category": "Lighting",
}

if "bpy" in locals():
    # Reloading scripts (F8): pick up edited modules.
    import importlib

    for _m in (library, exr, sky, properties, world, plate, operators, panels):  # noqa: F821
        importlib.reload(_m)
else:
    from . import library, exr, sky, properties, world, plate, operators, panels

# Marks the package as loaded, for the reload above.
import bpy  # noqa: E402,F401

_modules = (properties, operators, panels)


def register():
    for m in _modules:
        m.register()


def unregister():
    for m in reversed(_modules):
        m.unregister()
