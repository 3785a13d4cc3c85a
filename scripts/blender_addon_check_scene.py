"""Run by scripts/blender-addon-check inside Blender (blender -b, the add-on's
folder as BLENDER_USER_SCRIPTS' addons): enables the Nocteva Sky add-on and
checks, in one session,
- the world: a float lat-long image with nocteva.envmap's pixels, reused while
  its settings stay, remade when they change; the site, time and north read
  from the Sun Position add-on;
- errors as reports: a missing database, no camera;
- the node's film for a table of Blender cameras (sensor fits, portrait,
  percentage, pixel aspects, shifts) against Blender's own view frame;
- the plate of a moving camera (100 mm, shifted, 2:1 pixels, shutter 0.5
  centred on the frame): its camera file follows Blender's camera at every
  shutter sample, and each frame equals nocteva.render's for the node's
  equivalent camera bit for bit, in the catalogue's frame and over a site;
- a still frame of it against Cycles lit by the add-on's world: the brightest
  isolated stars' centroids within 0.25 px of the plate's, which lie where
  Blender's own camera frame puts them.
Prints a line per check and a last line with the figures; exits non-zero
when one misses.

Arguments after "--": a work folder."""
import datetime
import math
import os
import sys
import time

import addon_utils
import bpy
import numpy as np
from mathutils import Euler, Matrix, Vector

work = sys.argv[sys.argv.index("--") + 1]
started = time.monotonic()
failures, figures = [], []


def check(ok, what):
    print(("ok: " if ok else "FAIL: ") + what + f" [{time.monotonic() - started:.0f} s]",
          flush=True)
    if not ok:
        failures.append(what)


def image_pixels(path_or_image):
    img = bpy.data.images.load(path_or_image) if isinstance(path_or_image, str) else path_or_image
    w, h = img.size
    px = np.empty(w * h * 4, np.float32)
    img.pixels.foreach_get(px)
    if isinstance(path_or_image, str):
        bpy.data.images.remove(img)
    return px.reshape(h, w, 4)[::-1]  # top row first


def operator_error(op):
    """The report of an operator that fails, or None when it succeeds."""
    try:
        op()
    except RuntimeError as e:
        return str(e)
    return None


# --- The add-on enables from the user scripts folder.
addon_utils.enable("nocteva_sky", default_set=True, handle_error=None)
check("nocteva_sky" in bpy.context.preferences.addons and hasattr(bpy.types.Scene, "nocteva_sky"),
      "the add-on enables")
from nocteva_sky import library, sky  # noqa: E402  (importable once enabled)

nocteva = library.nocteva()
scene = bpy.context.scene
cache = os.path.join(work, "cache")
scene.nocteva_world.cache_folder = cache
scene.nocteva_sky.frame = "ICRS"

# --- The panels draw every setting they name (drawn into a stand-in layout:
# there is no window), and their buttons run operators that exist.
from nocteva_sky import panels  # noqa: E402


class Layout:
    use_property_split = False

    def __init__(self):
        self.missing, self.operators = [], []

    def column(self, **kw):
        return self

    def label(self, **kw):
        pass

    def prop(self, owner, name, **kw):
        if name not in owner.bl_rna.properties:
            self.missing.append(name)

    def operator(self, idname, **kw):
        self.operators.append(idname)


drawn = []
for panel in (panels.NOCTEVA_PT_world, panels.NOCTEVA_PT_camera):
    for frame in ("OBSERVED", "ICRS"):
        scene.nocteva_sky.frame = frame
        stand_in = type("Panel", (), {"layout": Layout()})()
        panel.draw(stand_in, bpy.context)
        drawn.append(stand_in.layout)
check(all(not d.missing for d in drawn) and
      all(hasattr(bpy.ops.nocteva, op.split(".")[1]) for d in drawn for op in d.operators),
      f"the panels draw: missing settings {[d.missing for d in drawn]}")
scene.nocteva_sky.frame = "ICRS"

# --- World: the map's pixels, cached by its settings.
scene.nocteva_world.size = 1024
scene.nocteva_world.pixel_type = "float"
bpy.ops.nocteva.build_world()
db = os.path.join(cache, "hip.nsd")  # the bundled catalogue, imported on first use
env = scene.world.node_tree.nodes["Nocteva Sky Map"]
img = env.image
own = os.path.join(work, "own.exr")
nocteva.envmap(db=db, output=own, size=1024, up="z", frame="icrs", pixel_type="float",
               mipmaps=False)
check(img.is_float and tuple(img.size) == (1024, 512) and
      img.colorspace_settings.name == "Linear" and
      np.array_equal(image_pixels(img), image_pixels(own)),
      "the world shows a float 1024 x 512 lat-long image with nocteva.envmap's pixels")
bg = scene.world.node_tree.nodes["Background"]
check(bg.inputs["Strength"].default_value == 1.0 and bg.inputs["Color"].links[0].from_node == env,
      "Environment Texture -> Background, strength 1 (the map's unit)")
first, stamp = scene.nocteva_world.map_path, os.stat(scene.nocteva_world.map_path).st_mtime_ns
bpy.ops.nocteva.build_world()
reused = scene.nocteva_world.map_path == first and os.stat(first).st_mtime_ns == stamp
scene.nocteva_sky.brightness = 2.0
bpy.ops.nocteva.build_world()
check(reused and scene.nocteva_world.map_path != first,
      "the same settings reuse the map; a changed knob makes a new one")
scene.nocteva_sky.brightness = 5.0

# --- Site and time from Sun Position: clock time in its zone, daylight saving,
# the north offset turning the scene.
addon_utils.enable("sun_position", default_set=True, handle_error=None)
sp = scene.sun_pos_properties
sp.latitude, sp.longitude, sp.year, sp.month, sp.day = -24.6272, -70.4048, 2026, 12, 31
sp.time, sp.UTC_zone, sp.use_daylight_savings = 23.5, -3.0, True
sp.north_offset = math.radians(30)
scene.nocteva_sky.frame = "OBSERVED"
site, instant, north = sky.site_time(scene)
want = datetime.datetime(2027, 1, 1, 1, 30, tzinfo=datetime.timezone.utc)  # UTC-2 in summer
check(site[:2] == (-24.6272, -70.4048) and abs((instant - want).total_seconds()) < 1e-3
      and abs(north + 30) < 1e-4,
      f"Sun Position's site, 23:30 at UTC-3 with daylight saving is {instant}, north {north:.4f}")
scene.nocteva_world.size = 256
bpy.ops.nocteva.build_world()
nocteva.envmap(db=db, output=own, size=256, up="z", site=site, time=want, north=-30.0,
               pixel_type="float", mipmaps=False)
check(np.array_equal(image_pixels(scene.world.node_tree.nodes["Nocteva Sky Map"].image),
                     image_pixels(own)), "the observed sky of Sun Position's site and time")
addon_utils.disable("sun_position", default_set=True)

# --- Errors come back as reports.
scene.nocteva_sky.database = os.path.join(work, "missing.nsd")
missing = operator_error(bpy.ops.nocteva.build_world)
scene.nocteva_sky.database = ""
camera = scene.camera
scene.camera = None
no_camera = operator_error(bpy.ops.nocteva.render_plate)
scene.camera = camera
check(missing is not None and "star database not found" in missing and
      no_camera is not None and "the scene has no camera" in no_camera,
      f"errors reported: {missing!r}, {no_camera!r}")

# --- The node's film for Blender's cameras: each case's directions, through
# the node's frame (the vertical aperture over the height, the horizontal
# aperture times the pixel aspect over the width, the axis on the centre
# pixel) and its crop, land where Blender's own view frame puts them; a shift
# off the half-pixel grid to within the rounding the add-on reports.
from nocteva_sky import plate as plate_film  # noqa: E402

FILM_CASES = [  # width, height, percentage, pixel aspect x, y, fit, sensor w, h, shift x, y
    (1920, 1080, 100, 1, 1, "AUTO", 36, 24, 0, 0),
    (1080, 1920, 100, 1, 1, "AUTO", 36, 24, 0.1, -0.05),
    (1000, 800, 50, 1, 1, "VERTICAL", 36, 20, 0.1, 0.2),
    (640, 480, 100, 1, 2, "HORIZONTAL", 30, 24, -0.03, 0.5),
    (333, 201, 100, 2, 1, "AUTO", 24.892, 18.669, 0.00075, 0.0),
]
film_errors = []
for w, h, pct, ax, ay, fit, sw, sh, shx, shy in FILM_CASES:
    r = scene.render
    r.resolution_x, r.resolution_y, r.resolution_percentage = w, h, pct
    r.pixel_aspect_x, r.pixel_aspect_y = ax, ay
    c = scene.camera.data
    c.type, c.lens, c.sensor_fit, c.sensor_width, c.sensor_height = "PERSP", 35, fit, sw, sh
    c.shift_x, c.shift_y = shx, shy
    f = plate_film.film(scene, scene.camera)
    corners = [v / -v.z for v in c.view_frame(scene=scene)]
    fx0, fx1 = min(v.x for v in corners), max(v.x for v in corners)
    fy0, fy1 = min(v.y for v in corners), max(v.y for v in corners)
    pw, ph = w * pct // 100, h * pct // 100
    worst = 0.0
    for u, v in ((0.5, 0.5), (0.1, 0.9), (0.93, 0.07), (0.3, 0.6)):
        x, y = fx0 + u * (fx1 - fx0), fy1 - v * (fy1 - fy0)  # a direction (x, y, -1)
        bx, by = u * pw - 0.5, v * ph - 0.5  # Blender's pixel, centres at integers
        per_px_x = f["haperture"] * f["pixel_aspect"] / f["node_width"] / f["focal"]
        per_px_y = f["vaperture"] / f["node_height"] / f["focal"]
        nx = f["node_width"] / 2 + x / per_px_x - f["crop"][0]
        ny = f["node_height"] / 2 - y / per_px_y - f["crop"][1]
        worst = max(worst, abs(nx - bx), abs(ny - by))
    film_errors.append((worst, f["shift_rounding"], (f["width"], f["height"]) == (pw, ph)))
check(all(same_size and err <= rounding + 1e-3 for err, rounding, same_size in film_errors)
      and film_errors[-1][1] > 0.2,
      "the node's film meets Blender's view frame: " +
      ", ".join(f"{e:.4f} px (rounding {r:.3f})" for e, r, _ in film_errors))

# --- The plate of a known camera: 100 mm, shifted, 2:1 pixels, panning.
LOOK_AT = (100.0, 5.0)  # Monoceros: many bright isolated stars
W, H = 240, 270         # 2:1 pixels: shown as 480 x 270
C = Matrix(((1, 0, 0), (0, 0, -1), (0, 1, 0)))  # the node's Y-up scene into Blender's Z-up


def node_aim(ra, dec):
    """The node's camera aimed by --look-at: rx = dec, ry = ra - 90, applied Z, X then Y."""
    return Euler((math.radians(dec), math.radians(ra - 90), 0), "ZXY").to_matrix()


scene.nocteva_sky.frame = "ICRS"
scene.render.resolution_x, scene.render.resolution_y = W, H
scene.render.resolution_percentage = 100
scene.render.pixel_aspect_x, scene.render.pixel_aspect_y = 2.0, 1.0
scene.render.fps, scene.render.fps_base = 24, 1.0
cam = camera.data
cam.type, cam.lens, cam.sensor_fit, cam.sensor_width = "PERSP", 100.0, "AUTO", 36.0
cam.shift_x, cam.shift_y = 0.05, -0.1
camera.parent = None
camera.location = (0.0, 0.0, 0.0)
camera.rotation_mode = "XYZ"
# A pan of 3 degrees a frame about the zenith of the catalogue's world (+Z).
base = (C @ node_aim(*LOOK_AT)).to_euler("XYZ")
PAN = math.radians(3.0)
camera.animation_data_clear()
for f in (0, 4):
    camera.rotation_euler = (base.x, base.y, base.z + PAN * (f - 2))
    camera.keyframe_insert("rotation_euler", frame=f)
for fc in camera.animation_data.action.fcurves:
    for k in fc.keyframe_points:
        k.interpolation = "LINEAR"


def blender_rotation(t):
    return Euler((base.x, base.y, base.z + PAN * (t - 2)), "XYZ").to_matrix()


scene.render.engine = "CYCLES"
scene.render.use_motion_blur = True
scene.render.motion_blur_shutter = 0.5
scene.cycles.motion_blur_position = "CENTER"
scene.nocteva_plate.blur_segs = 4
scene.frame_start, scene.frame_end = 1, 3
plates = os.path.join(work, "plate")
scene.nocteva_plate.output = plates
scene.nocteva_plate.load_into = "COMPOSITOR"


class WindowManager:
    """Stands in for the interface's window manager: records the progress."""
    def __init__(self):
        self.progress, self.ended = [], False

    def event_timer_add(self, step, window=None):
        return "timer"

    def event_timer_remove(self, timer):
        pass

    def progress_begin(self, low, high):
        self.high = high

    def progress_update(self, value):
        self.progress.append(value)

    def progress_end(self):
        self.ended = True

    def modal_handler_add(self, op):
        pass


class Context:
    window = workspace = None
    scene = scene
    window_manager = WindowManager()


class Timer:
    type = "TIMER"


from nocteva_sky import operators  # noqa: E402


class Interactive(operators._ModalJob):
    """The plate operator as the interface runs it (its invoke's steps on a
    worker thread, polled by its modal handler), without a window."""
    label = operators.NOCTEVA_OT_render_plate.label
    _prepare = operators.NOCTEVA_OT_render_plate._prepare
    background_steps = operators.NOCTEVA_OT_render_plate.background_steps
    finish = operators.NOCTEVA_OT_render_plate.finish

    def __init__(self):
        self.reports = []

    def report(self, kind, text):
        self.reports.append((kind, text))


op, context = Interactive(), Context()
state = op.start(context, op.background_steps(context))
deadline = time.monotonic() + 120
while state == {"RUNNING_MODAL"} and time.monotonic() < deadline:
    time.sleep(0.05)
    state = op.modal(context, Timer())
wm = context.window_manager
check(state == {"FINISHED"} and wm.ended and wm.high == 3 and wm.progress[-1] == 3 and
      wm.progress == sorted(wm.progress),
      f"the plate renders on a worker thread with its progress: {wm.progress[0]} .. "
      f"{wm.progress[-1]} of {wm.high}; {state}, {op.reports}")

# The camera file: a key at every shutter sample (the node's frame +
# k x 0.5 / 4 - 0.25), each Blender's camera there.
chan = os.path.join(plates, "camera.chan")
keys = np.loadtxt(chan, comments="#")
want_times = sorted({f + k * 0.125 - 0.25 for f in (1, 2, 3) for k in range(5)} | {1.0, 2.0, 3.0})
worst = 0.0
for row in keys:
    node = Euler([math.radians(a) for a in row[4:7]], "ZXY").to_matrix()
    d = C @ node - blender_rotation(row[0])
    worst = max(worst, max(abs(v) for r in d for v in r))
check(list(keys[:, 0]) == want_times and worst < 1e-5,
      f"camera.chan: {len(keys)} keys at the shutter samples, rotation within {worst:.1e}")

# The node's equivalent camera, worked out by hand: the sensor's 36 mm span
# 240 pixels 0.15 mm wide and 0.075 mm tall (2:1). Blender's axis, with pixel
# centres counted from 0, stands at x = 120 - 0.5 - 0.05 x 240 = 107.5 and
# y = 135 - 0.5 - 0.1 x 240 / 0.5 = 86.5 (the shift moves it left and up);
# the node's axis is the centre pixel (W/2, H/2) of its frame. So the node
# renders a 265 x 367 frame (centre 132.5, 183.5) and the plate is its crop
# from (25, 97).
PIXEL_V = 36 / 240 * 0.5
NW, NH, OX, OY = 265, 367, 25, 97
LOOK = {"brightness": 5.0, "bias": 1.0, "saturation": 0.4, "tint_strength": 0.0,
        "tint_color": (0.0, 0.0, 0.0), "lum_threshold": 0.0001, "faint_light": False,
        "lum_max": 0.5, "star_aspect": 1.0}


def node_plate(frame, blur, chan, star_size=2.5, **extra):
    # The spots keep their size in pixels on the larger frame.
    image = nocteva.render(db=db, frame=frame, format=f"{NW}x{NH}:2.0", camera=chan, focal=100.0,
                           haperture=NW * PIXEL_V, vaperture=NH * PIXEL_V,
                           knobs=dict(LOOK, star_size=star_size * W / NW, **blur), **extra)
    return image[OY:OY + H, OX:OX + W]


MOVING = {"blur_segs": 4, "shutter": 0.5, "shutter_offset": -0.25}
same = [np.array_equal(image_pixels(os.path.join(plates, "plate.%04d.exr" % f)),
                       node_plate(f, MOVING, chan)) for f in (1, 2, 3)]
lit = image_pixels(os.path.join(plates, "plate.0002.exr"))[..., :3].max()
check(all(same) and lit > 0, f"the plate's frames 1-3 equal nocteva.render's bit for bit: {same}")
tree = scene.node_tree
check(scene.use_nodes and tree.nodes["Nocteva Over"].inputs[1].links[0].from_node ==
      tree.nodes["Nocteva Star Plate"] and scene.render.film_transparent,
      "the plate stands behind the render in the compositor")

# Over a site: the same camera in the local sky, time advancing with the frames.
scene.nocteva_sky.frame = "OBSERVED"
scene.nocteva_sky.latitude, scene.nocteva_sky.longitude, scene.nocteva_sky.height = 51.5, -0.5, 20
scene.nocteva_sky.time, scene.nocteva_sky.north = "2026-12-13T02:30:00Z", 10.0
scene.frame_set(2)
scene.frame_start = scene.frame_end = 3
bpy.ops.nocteva.render_plate()
check(np.array_equal(image_pixels(os.path.join(plates, "plate.0003.exr")),
                     node_plate(3, MOVING, chan, site=(51.5, -0.5, 20.0),
                                time="2026-12-13T02:30:00Z", time_frame=2, fps=24.0,
                                north=10.0)),
      "over a site, frame 3 (the time of frame 2 given) equals nocteva.render's bit for bit")

# --- A still frame against Cycles lit by the add-on's world.
scene.nocteva_sky.frame = "ICRS"
scene.render.use_motion_blur = False
scene.frame_start = scene.frame_end = 2
scene.frame_set(2)
scene.nocteva_plate.output = os.path.join(work, "still")
# A centroid needs a spot about as wide as a pixel: a sharp star all inside
# one pixel has its centroid at the pixel's centre. Spots of 0.72 px sigma on
# the plate (star size 6 on 240 px), and of 540 arcseconds' FWHM in the map,
# 0.74 px sigma across and 1.5 down in Cycles' 2:1 pixels.
scene.nocteva_plate.star_size = 6.0
bpy.ops.nocteva.render_plate()
still = image_pixels(os.path.join(work, "still", "plate.0002.exr"))[..., 1]
still_blur = {"blur_segs": 0, "shutter": 0.0, "shutter_offset": 0.0}
check(np.array_equal(still, node_plate(2, still_blur, os.path.join(work, "still", "camera.chan"),
                                       star_size=6.0)[..., 1]),
      "the still frame equals nocteva.render's bit for bit")
scene.nocteva_world.size = 4096
scene.nocteva_world.spot = 540.0
scene.nocteva_sky.brightness, scene.nocteva_sky.saturation = 1.0, 1.0
bpy.ops.nocteva.build_world()

scene.cycles.device = "CPU"
scene.cycles.samples = int(os.environ.get("NOCTEVA_ADDON_CHECK_SAMPLES", "128"))
scene.cycles.use_adaptive_sampling = False
scene.cycles.use_denoising = False
scene.cycles.pixel_filter_type = "BOX"
scene.cycles.filter_width = 1.0
scene.cycles.seed = 0
scene.render.film_transparent = False
scene.use_nodes = False
scene.render.image_settings.file_format = "OPEN_EXR"
scene.render.image_settings.color_depth = "32"
scene.view_settings.view_transform = "Standard"
for o in list(scene.objects):
    if o != camera:
        bpy.data.objects.remove(o)
scene.render.filepath = os.path.join(work, "cycles.exr")
t0 = time.monotonic()
bpy.ops.render.render(write_still=True)
cycles_seconds = time.monotonic() - t0
cyc = image_pixels(scene.render.filepath)[..., 1]

# Where Blender's camera frames each star: its view frame (the shift and the
# pixel aspect included) at depth 1, the star's direction in the camera.
stars = nocteva.open_database(db)
a, d = np.radians(stars["longitude"]), np.radians(stars["latitude"])
node_world = np.stack([np.cos(d) * np.cos(a), np.sin(d), -np.cos(d) * np.sin(a)], axis=1)
to_camera = np.array(camera.matrix_world.to_3x3().transposed() @ C)
in_cam = node_world @ to_camera.T
corners = [v / -v.z for v in cam.view_frame(scene=scene)]
x0, x1 = min(v.x for v in corners), max(v.x for v in corners)
y0, y1 = min(v.y for v in corners), max(v.y for v in corners)
ahead = in_cam[:, 2] < 0
with np.errstate(divide="ignore", invalid="ignore"):
    # Pixel centres at integers (the node's and the plate's convention).
    px = (in_cam[:, 0] / -in_cam[:, 2] - x0) / (x1 - x0) * W - 0.5
    py = (y1 - in_cam[:, 1] / -in_cam[:, 2]) / (y1 - y0) * H - 0.5


def srgb_byte_to_linear(b):
    c = b / 255.0
    return np.where(c <= 0.03928, c / 12.92, ((c + 0.055) / 1.055) ** 2.4)


def window_centroid(img, x, y, rx, ry):
    xa, xb = int(round(x)) - rx, int(round(x)) + rx + 1
    ya, yb = int(round(y)) - ry, int(round(y)) + ry + 1
    win = img[ya:yb, xa:xb]
    yy, xx = np.mgrid[ya:yb, xa:xb]
    return (xx * win).sum() / win.sum(), (yy * win).sum() / win.sum()


# The brightest isolated stars: their neighbours put under 0.2% of their light
# into their window (a pixel is twice as wide as tall: distances on the sky).
RX, RY, SPREAD = 2, 4, 1.5
light = stars["luminance"] * srgb_byte_to_linear(stars["color"][:, 1])
bright = stars["luminance"] >= 1e-4
inside = np.flatnonzero(ahead & bright & (px > 2 * RX) & (px < W - 2 * RX) & (py > 2 * RY) &
                        (py < H - 2 * RY))
near = np.flatnonzero(ahead & bright & (px > -30) & (px < W + 30) & (py > -50) & (py < H + 50))
keep = []
for i in inside[np.argsort(-light[inside])]:
    dist = np.hypot(2 * (px[near] - px[i]), py[near] - py[i])
    others = near != i
    beyond = np.maximum(0.0, dist[others] - RY)
    if light[i] > 0 and (light[near][others] * np.exp(-beyond ** 2 / (2 * SPREAD ** 2))).sum() \
            < 0.002 * light[i]:
        keep.append(i)
    if len(keep) == 60:
        break
dpos, dpred = [], []
for i in keep:
    nx, ny = window_centroid(still, px[i], py[i], RX, RY)
    cx, cy = window_centroid(cyc, px[i], py[i], RX, RY)
    dpos.append(math.hypot(cx - nx, cy - ny))  # both with centres at integers
    dpred.append(math.hypot(nx - px[i], ny - py[i]))
# NaN (a window without light) fails the check.
rms = math.sqrt(np.mean(np.square(dpos)))
worst, pred = float(np.max(dpos)), float(np.max(dpred))
check(len(keep) >= 40 and rms <= 0.25 and worst <= 0.25 and pred <= 0.1,
      f"Cycles lit by the world vs the plate: {len(keep)} stars, centroid RMS {rms:.3f} max "
      f"{worst:.3f} px (limit 0.25); plate vs Blender's camera max {pred:.3f} px (limit 0.1); "
      f"Cycles {cycles_seconds:.0f} s")
figures.append(f"{len(keep)} stars, Cycles vs plate RMS {rms:.3f} max {worst:.3f} px, plate vs "
               f"camera max {pred:.3f} px, {time.monotonic() - started:.0f} s in Blender")

print(("blender-addon-check: pass: " if not failures else "blender-addon-check: FAIL: ")
      + "; ".join(figures + failures), flush=True)
sys.exit(1 if failures else 0)
