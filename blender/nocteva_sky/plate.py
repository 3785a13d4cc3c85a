"""The scene camera's star plate: the node's equivalent of Blender's camera
(lens, sensor fit, shift, resolution and pixel aspect), its motion baked per
shutter sample into a .chan file, frames rendered with nocteva.render and
written as EXR files."""
import math
import os

import bpy
from mathutils import Euler, Matrix

from . import exr, library, sky
from .sky import decimal

# Blender's Z-up world holds the node's +Y-up scene's direction (x, y, z) at
# (x, -z, y): the map's --up z turn, so that the plate and the world agree.
Y_UP_TO_Z_UP = Matrix(((1, 0, 0), (0, 0, -1), (0, 1, 0)))
Z_UP_TO_Y_UP = Y_UP_TO_Z_UP.transposed()

# A shift that crop cannot meet to this many pixels is reported.
SHIFT_TOLERANCE_PX = 0.01


class PlateError(Exception):
    """The plate cannot be rendered; the text says why."""


def film(scene, camera):
    """The node's camera for Blender's, as Cycles frames it: a dict of the
    node's format (a frame a little larger than Blender's, centred on the
    lens axis, since the node's axis is its frame's centre pixel), film back
    in mm, focal length, the crop back to Blender's frame, and how far the
    shift was rounded (a crop moves the picture by half pixels: the larger
    frame's centre falls on a pixel's centre or between two)."""
    cam = camera.data
    if cam.type != "PERSP":
        raise PlateError(f"camera '{camera.name}' is not a perspective camera")
    r = scene.render
    width = r.resolution_x * r.resolution_percentage // 100
    height = r.resolution_y * r.resolution_percentage // 100
    aspx, aspy = decimal(r.pixel_aspect_x), decimal(r.pixel_aspect_y)
    # Blender's view plane: the sensor spans the width (or the height, when the
    # frame shown at its pixel aspect is taller, or asked for) in horizontal
    # pixels; a pixel is ycor times as tall as wide on the sensor.
    fit = cam.sensor_fit
    if fit == "AUTO":
        sensor = decimal(cam.sensor_width)
        fit = "HORIZONTAL" if aspx * width >= aspy * height else "VERTICAL"
    else:
        sensor = decimal(cam.sensor_width if fit == "HORIZONTAL" else cam.sensor_height)
    ycor = aspy / aspx
    viewfac = width if fit == "HORIZONTAL" else ycor * height
    pixel_h = sensor / viewfac  # a pixel's width on the sensor, mm
    pixel_v = pixel_h * ycor    # its height
    # The shift moves the view plane by shift × viewfac, in horizontal pixels
    # across and ycor-tall pixels down. Blender's axis then stands at pixel
    # (width/2 − 0.5 − dx, height/2 − 0.5 + dy), counting pixel centres from 0
    # and y down; the node's axis is the centre of pixel (W'/2, H'/2) of its
    # frame, half a pixel down and right of Blender's frame centre. A W' × H'
    # frame centred on Blender's axis, cropped at (ox, oy), meets it, to half
    # a pixel: W' − 2·ox = width − 1 − 2·dx.
    dx = decimal(cam.shift_x) * viewfac
    dy = decimal(cam.shift_y) * viewfac / ycor
    a, b = round(2 * dx) + 1, 1 - round(2 * dy)
    rounding = max(abs(2 * dx - round(2 * dx)), abs(2 * dy - round(2 * dy))) / 2
    ox, oy = max(0, a), max(0, b)
    big_w, big_h = width - a + 2 * ox, height - b + 2 * oy
    # The node spreads the vertical aperture over the height and the horizontal
    # aperture times the pixel aspect over the width.
    return dict(width=width, height=height, pixel_aspect=aspx / aspy,
                node_width=big_w, node_height=big_h, crop=(ox, oy),
                focal=decimal(cam.lens), haperture=big_w * pixel_v, vaperture=big_h * pixel_v,
                shift_rounding=rounding)


def node_format(f):
    return f"{f['node_width']}x{f['node_height']}:{f['pixel_aspect']!r}"


def shutter(scene):
    """(blur_segs, shutter, shutter_offset) for the node from Blender's motion
    blur: Blender's shutter is in frames, centred on the frame, starting or
    ending on it; the node's opens at frame + offset."""
    p, r = scene.nocteva_plate, scene.render
    if not (p.use_motion_blur and r.use_motion_blur) or p.blur_segs == 0:
        return 0, 0.0, 0.0
    s = decimal(r.motion_blur_shutter)
    offset = {"START": 0.0, "CENTER": -s / 2, "END": -s}[shutter_position(scene)]
    return p.blur_segs, s, offset


def shutter_position(scene):
    """Where the shutter stands about the frame: "START", "CENTER" or "END", as
    the render engine keeps it (Cycles and EEVEE each their own), else
    Blender's default, centred on the frame."""
    engine = {"CYCLES": "cycles", "BLENDER_EEVEE": "eevee"}.get(scene.render.engine)
    for owner in (scene.render, getattr(scene, engine, None) if engine else None):
        position = getattr(owner, "motion_blur_position", None)
        if position:
            return position
    return "CENTER"


def sample_times(frame, blur_segs, shutter_frames, offset):
    """The frames at which the node reads its camera for a frame: the frame
    itself and, with motion blur, each sample k/blur_segs of the way through
    the shutter, computed as the node computes them so a key falls on each."""
    times = {float(frame)}
    if blur_segs >= 1:
        times.update(((k * shutter_frames) / blur_segs + frame) + offset
                     for k in range(blur_segs + 1))
    return sorted(times)


def node_pose(matrix_world, previous=None):
    """The node's translate and rotate (degrees about X, Y, Z, applied Z, X
    then Y) for a Blender camera's world matrix; Euler angles kept continuous
    with the previous pose's so that the curve between keys does not spin."""
    # The rotation without the object's scale; the position as it stands.
    r = Z_UP_TO_Y_UP @ matrix_world.to_3x3().normalized()
    t = Z_UP_TO_Y_UP @ matrix_world.to_translation()
    if previous is None:
        e = r.to_euler("ZXY")
    else:
        e = r.to_euler("ZXY", Euler([math.radians(a) for a in previous], "ZXY"))
    return tuple(t), tuple(math.degrees(a) for a in e)


def bake_chan(scene, camera, frames, blur_segs, shutter_frames, offset, path):
    """Writes the camera's pose at every sample time of every frame as a .chan
    file (frame tx ty tz rx ry rz), each key at the exact frame the node will
    ask for, so the node's curve passes through Blender's camera there."""
    times = sorted({t for f in frames for t in sample_times(f, blur_segs, shutter_frames, offset)})
    current, sub = scene.frame_current, scene.frame_subframe
    rows, previous = [], None
    try:
        for t in times:
            whole = math.floor(t)
            scene.frame_set(int(whole), subframe=t - whole)
            translate, rotate = node_pose(camera.matrix_world, previous)
            previous = rotate
            rows.append(" ".join(repr(float(v)) for v in (t,) + translate + rotate))
    finally:
        scene.frame_set(current, subframe=sub)
    with open(path, "w") as f:
        f.write("# frame tx ty tz rx ry rz: the Blender camera '%s' in the node's Y-up scene\n"
                % camera.name)
        f.write("\n".join(rows) + "\n")
    return path


def frame_path(folder, frame):
    return os.path.join(folder, "plate.%04d.exr" % frame)


def prepare(scene):
    """Reads from Blender everything the plate's frames need (main thread):
    a list of per-frame render jobs a worker can run without touching bpy."""
    camera = scene.camera
    if camera is None:
        raise PlateError("the scene has no camera")
    p = scene.nocteva_plate
    library.nocteva()  # imported here, not first on a worker thread
    cache = library.cache_folder(scene.nocteva_world.cache_folder)
    db = library.database(scene.nocteva_sky.database, cache)
    folder = library.bpy_path(p.output) or os.path.join(cache, "plate")
    os.makedirs(folder, exist_ok=True)
    frames = list(range(scene.frame_start, scene.frame_end + 1, scene.frame_step))
    blur_segs, shutter_frames, offset = shutter(scene)
    chan = bake_chan(scene, camera, frames, blur_segs, shutter_frames, offset,
                     os.path.join(folder, "camera.chan"))
    knobs = sky.look_knobs(scene)
    knobs.update(lum_max=decimal(p.lum_max), star_aspect=decimal(p.star_aspect),
                 blur_segs=blur_segs, shutter=shutter_frames, shutter_offset=offset)
    fps = scene.render.fps / decimal(scene.render.fps_base)
    observed = sky.site_time(scene)
    current = scene.frame_current
    jobs, warnings = [], []
    try:
        for frame in frames:
            # The lens and its shift may be animated: each frame gets its own film.
            scene.frame_set(frame)
            f = film(scene, camera)
            if f["shift_rounding"] > SHIFT_TOLERANCE_PX and not warnings:
                warnings.append("lens shift rounded by %.3f px to the half-pixel grid the "
                                "plate is cropped on" % f["shift_rounding"])
            args = dict(db=db, frame=frame, format=node_format(f), camera=chan,
                        focal=f["focal"], haperture=f["haperture"], vaperture=f["vaperture"],
                        # The spots keep their size in pixels on the larger frame.
                        knobs=dict(knobs, star_size=decimal(p.star_size) * f["width"] /
                                       f["node_width"]))
            if observed:
                site, time, north = observed
                args.update(site=tuple(site), time=time, time_frame=current, fps=fps,
                            north=north, dut1=decimal(scene.nocteva_sky.dut1))
            jobs.append(dict(render=args, film=f, path=frame_path(folder, frame)))
    finally:
        scene.frame_set(current)
    return jobs, warnings


def render_frame(job):
    """Renders and writes one frame (no Blender data touched: safe on a worker
    thread); returns its path."""
    image = library.nocteva().render(**job["render"])
    f = job["film"]
    ox, oy = f["crop"]
    plate = image[oy:oy + f["height"], ox:ox + f["width"]]
    exr.write_rgba(job["path"], plate, f["pixel_aspect"],
                   {"nocteva/colorspace": "lin_rec709", "nocteva/pixel_centres":
                    "pixel (x, y) covers x..x+1, y..y+1 as Blender's"})
    return job["path"]


def load(scene, first_path, how):
    """Shows the plate: behind the render in the compositor, or as the
    camera's background image."""
    if how == "NONE":
        return
    image = bpy.data.images.load(first_path, check_existing=True)
    image.source = "SEQUENCE"
    image.colorspace_settings.name = "Linear"
    image.reload()
    if how == "BACKGROUND":
        cam = scene.camera.data
        cam.show_background_images = True
        bg = next((b for b in cam.background_images if b.image == image), None) \
            or cam.background_images.new()
        bg.image = image
        bg.image_user.frame_start = scene.frame_start
        bg.image_user.frame_offset = scene.frame_start - 1
        bg.image_user.frame_duration = scene.frame_end - scene.frame_start + 1
        bg.image_user.use_auto_refresh = True
        return
    scene.use_nodes = True
    # The world still lights the scene; the film is transparent so the sharp
    # plate stands behind whatever the render holds.
    scene.render.film_transparent = True
    tree = scene.node_tree
    nodes, links = tree.nodes, tree.links
    layers = next((n for n in nodes if n.type == "R_LAYERS"), None) or nodes.new(
        "CompositorNodeRLayers")
    composite = next((n for n in nodes if n.type == "COMPOSITE"), None) or nodes.new(
        "CompositorNodeComposite")
    plate = nodes.get("Nocteva Star Plate") or nodes.new("CompositorNodeImage")
    plate.name = plate.label = "Nocteva Star Plate"
    plate.image = image
    plate.frame_start = scene.frame_start
    plate.frame_offset = scene.frame_start - 1
    plate.frame_duration = scene.frame_end - scene.frame_start + 1
    plate.use_auto_refresh = True
    over = nodes.get("Nocteva Over") or nodes.new("CompositorNodeAlphaOver")
    over.name = over.label = "Nocteva Over"
    plate.location = (layers.location.x, layers.location.y - 350)
    over.location = (layers.location.x + 300, layers.location.y - 100)
    links.new(plate.outputs["Image"], over.inputs[1])
    links.new(layers.outputs["Image"], over.inputs[2])
    links.new(over.outputs["Image"], composite.inputs["Image"])
