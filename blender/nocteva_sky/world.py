"""The world from the catalogue: a Z-up lat-long map of the sky from
nocteva.envmap, cached by its settings, shown by an Environment Texture."""
import hashlib
import json
import os

import bpy

from . import library, sky
from .sky import decimal

WORLD_NAME = "Nocteva Sky"


def map_arguments(scene):
    """nocteva.envmap's arguments for the scene's settings (all but the output).
    The map is Z-up: the file holds Blender's direction (z, x, y) at OpenEXR's
    (x, y, z), so Blender's equirectangular lookup reads it unturned."""
    w = scene.nocteva_world
    args = dict(layout="latlong", size=w.size, up="z", pixel_type=w.pixel_type,
                mipmaps=False, spot=decimal(w.spot) if w.spot > 0 else None,
                lum_max=decimal(w.lum_max) if w.use_lum_max else None)
    args.update(sky.look_knobs(scene))
    observed = sky.site_time(scene)
    if observed:
        site, time, north = observed
        args.update(site=tuple(site), time=_time_text(time), north=north,
                    dut1=decimal(scene.nocteva_sky.dut1))
    else:
        args["frame"] = scene.nocteva_sky.frame.lower()
    return args


def _time_text(time):
    return time if isinstance(time, str) else time.strftime("%Y-%m-%dT%H:%M:%S.%fZ")


def cached_map_path(args, db, cache):
    """Where the map of these settings lives: a name from a digest of the
    arguments and the database file's identity, so a rewritten database or a
    changed knob makes a new map and unchanged settings reuse the old one."""
    st = os.stat(db)
    key = dict(args, db=os.path.abspath(db), db_size=st.st_size, db_mtime=st.st_mtime_ns)
    digest = hashlib.sha256(json.dumps(key, sort_keys=True, default=str).encode()).hexdigest()
    return os.path.join(cache, f"sky-{args['size']}-{digest[:16]}.exr")


def prepare(scene):
    """Everything the map needs from Blender, read on the main thread: the
    envmap arguments with the database and output; and whether it is cached."""
    library.nocteva()  # imported here, not first on a worker thread
    cache = library.cache_folder(scene.nocteva_world.cache_folder)
    args = map_arguments(scene)
    db = library.database(scene.nocteva_sky.database, cache)
    path = cached_map_path(args, db, cache)
    return dict(args, db=db, output=path), os.path.isfile(path)


def make_map(job):
    """Renders the map (no Blender data touched: safe on a worker thread). The
    file is written under another name and renamed, so a cached name is always
    a whole map."""
    final = job["output"]
    partial = final[:-len(".exr")] + ".partial.exr"
    library.nocteva().envmap(**dict(job, output=partial))
    os.replace(partial, final)
    return final


def build_world(scene, path):
    """Points the scene's world at the map: Environment Texture (linear, the
    map's own values) → Background (the strength) → World Output."""
    world = bpy.data.worlds.get(WORLD_NAME) or bpy.data.worlds.new(WORLD_NAME)
    world.use_nodes = True
    nodes, links = world.node_tree.nodes, world.node_tree.links
    nodes.clear()
    out = nodes.new("ShaderNodeOutputWorld")
    out.location = (300, 0)
    bg = nodes.new("ShaderNodeBackground")
    bg.location = (100, 0)
    env = nodes.new("ShaderNodeTexEnvironment")
    env.location = (-250, 0)
    env.name = env.label = "Nocteva Sky Map"
    env.projection = "EQUIRECTANGULAR"
    # Linear: Cubic would ring around the stars' spots.
    env.interpolation = "Linear"
    image = bpy.data.images.load(path, check_existing=True)
    image.reload()
    # Radiance, not a picture: the pixels are read as they are.
    image.colorspace_settings.name = "Linear"
    env.image = image
    bg.inputs["Strength"].default_value = scene.nocteva_world.strength
    links.new(env.outputs["Color"], bg.inputs["Color"])
    links.new(bg.outputs["Background"], out.inputs["Surface"])
    scene.world = world
    scene.nocteva_world.map_path = path
    return world
