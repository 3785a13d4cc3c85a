"""Run by scripts/blender-addon-check inside Blender with a fresh user folder:
installs the add-on's zip with Blender's own installer, enables it, and has it
build a small world and a small plate with the module, plug-in and database
the zip carries; then disables it. Arguments after "--": the zip, the fresh user folder."""
import os
import sys

import addon_utils
import bpy

zip_path, fresh = sys.argv[sys.argv.index("--") + 1:]
failures = []


def check(ok, what):
    print(("ok: " if ok else "FAIL: ") + what, flush=True)
    if not ok:
        failures.append(what)


bpy.ops.preferences.addon_install(filepath=zip_path)
addon_utils.enable("nocteva_sky", default_set=True, handle_error=None)
import nocteva_sky  # noqa: E402

where = os.path.realpath(nocteva_sky.__file__)
check("nocteva_sky" in bpy.context.preferences.addons and
      where.startswith(os.path.realpath(fresh)), f"the zip installs and enables: {where}")
scene = bpy.context.scene
scene.nocteva_world.cache_folder = os.path.join(fresh, "cache")
scene.nocteva_world.size = 256
bpy.ops.nocteva.build_world()
import nocteva  # noqa: E402  (the add-on's own copy, imported by it)

check(os.path.realpath(nocteva.__file__).startswith(os.path.realpath(fresh)) and
      scene.world.node_tree.nodes["Nocteva Sky Map"].image.size[0] == 256,
      f"the world from the bundled database, with the module it carries: {nocteva.__file__}")
scene.render.resolution_x, scene.render.resolution_y = 64, 36
scene.frame_start = scene.frame_end = 1
scene.nocteva_plate.output = os.path.join(fresh, "plate")
bpy.ops.nocteva.render_plate()
check(os.path.isfile(os.path.join(fresh, "plate", "plate.0001.exr")),
      "a plate frame through the plug-in it carries")
registered = hasattr(bpy.types, "NOCTEVA_OT_render_plate")
addon_utils.disable("nocteva_sky", default_set=True)
check(registered and not hasattr(bpy.types.Scene, "nocteva_sky") and
      not hasattr(bpy.types, "NOCTEVA_OT_render_plate"),
      "it disables, leaving no settings or operators behind")
print(("blender-addon-check: package: pass" if not failures else
       "blender-addon-check: package: FAIL: " + "; ".join(failures)), flush=True)
sys.exit(1 if failures else 0)
