"""Run by scripts/blender-check inside Blender (blender --background --python):
lights an empty scene only by a Z-up map of nocteva envmap, renders it with
Cycles through a 50 mm and a 200 mm camera, renders the same cameras with the
node (the nocteva module), and compares the brightest stars' centroids and
light. Prints one line of figures per view, then a last line with them all;
exits non-zero when one misses.

Arguments after "--": the star database, the map, its width, a work folder."""
import math
import sys

import bpy
import numpy as np
from mathutils import Matrix

import nocteva

db, sky_map, map_width, work = sys.argv[sys.argv.index("--") + 1:]
map_width = int(map_width)
WIDTH, HEIGHT, SENSOR = 960, 540, 36.0  # a full-frame film back, 36 mm wide
LOOK_AT = (100.0, 5.0)  # Monoceros: over 100 bright isolated stars at 200 mm
ARCMIN2_PER_SR = (180 * 60 / math.pi) ** 2
STARS = 100


def camera_rotation(ra, dec):
    """The node's camera aimed by --look-at: rx = dec, ry = ra - 90, applied Z,
    X then Y (column vectors: Ry Rx), in the compositor's Y-up world."""
    rx, ry = math.radians(dec), math.radians(ra - 90)
    Rx = np.array([[1, 0, 0], [0, math.cos(rx), -math.sin(rx)], [0, math.sin(rx), math.cos(rx)]])
    Ry = np.array([[math.cos(ry), 0, math.sin(ry)], [0, 1, 0], [-math.sin(ry), 0, math.cos(ry)]])
    return Ry @ Rx


def srgb_byte_to_linear(b):
    c = b / 255.0
    return np.where(c <= 0.03928, c / 12.92, ((c + 0.055) / 1.055) ** 2.4)


def predicted(stars, R, focal):
    """Stars' pixel positions (the node's convention: pixel centres at integers,
    the axis at width/2, height/2) and whether they face the camera."""
    a, d = np.radians(stars["longitude"]), np.radians(stars["latitude"])
    world = np.stack([np.cos(d) * np.cos(a), np.sin(d), -np.cos(d) * np.sin(a)], axis=1)
    cam = world @ R  # R^T applied to each row vector
    scale = focal / (SENSOR / WIDTH)
    ahead = cam[:, 2] < 0
    with np.errstate(divide="ignore", invalid="ignore"):
        x = WIDTH / 2 + scale * cam[:, 0] / -cam[:, 2]
        y = HEIGHT / 2 - scale * cam[:, 1] / -cam[:, 2]
    return x, y, ahead


def solid_angle_arcmin2(focal):
    """Each pixel's solid angle in square arcminutes: (p / f)^2 / (1 + r^2/f^2)^1.5."""
    p = SENSOR / WIDTH
    xs = (np.arange(WIDTH) + 0.5 - WIDTH / 2) * p
    ys = (np.arange(HEIGHT) + 0.5 - HEIGHT / 2) * p
    r2 = xs[None, :] ** 2 + ys[:, None] ** 2
    return (p / focal) ** 2 / (1 + r2 / focal ** 2) ** 1.5 * ARCMIN2_PER_SR


def window_centroid(img, x, y, radius):
    x0, x1 = int(round(x)) - radius, int(round(x)) + radius + 1
    y0, y1 = int(round(y)) - radius, int(round(y)) + radius + 1
    win = img[y0:y1, x0:x1]
    total = win.sum()
    yy, xx = np.mgrid[y0:y1, x0:x1]
    return (xx * win).sum() / total, (yy * win).sum() / total, (y0, y1, x0, x1)


def cycles_render(focal, R, path):
    scene = bpy.context.scene
    cam = scene.camera
    cam.data.lens = focal
    C = np.array([[1, 0, 0], [0, 0, -1], [0, 1, 0]])  # Y-up world to Blender's Z-up
    M = np.identity(4)
    M[:3, :3] = C @ R
    cam.matrix_world = Matrix(M.tolist())
    scene.render.filepath = path
    bpy.ops.render.render(write_still=True)
    img = bpy.data.images.load(path)
    px = np.empty(WIDTH * HEIGHT * 4, np.float32)
    img.pixels.foreach_get(px)
    bpy.data.images.remove(img)
    return px.reshape(HEIGHT, WIDTH, 4)[::-1, :, 1]  # green, top row first


def set_up_scene():
    bpy.ops.wm.read_factory_settings(use_empty=True)
    scene = bpy.context.scene
    scene.render.engine = "CYCLES"
    scene.cycles.device = "CPU"
    scene.cycles.samples = 256
    scene.cycles.use_adaptive_sampling = False
    scene.cycles.use_denoising = False
    scene.cycles.pixel_filter_type = "BOX"
    scene.cycles.filter_width = 1.0
    scene.cycles.seed = 0
    scene.render.resolution_x, scene.render.resolution_y = WIDTH, HEIGHT
    scene.render.resolution_percentage = 100
    scene.render.image_settings.file_format = "OPEN_EXR"
    scene.render.image_settings.color_depth = "32"
    scene.view_settings.view_transform = "Standard"
    cam_data = bpy.data.cameras.new("camera")
    cam_data.sensor_fit = "HORIZONTAL"
    cam_data.sensor_width = SENSOR
    cam = bpy.data.objects.new("camera", cam_data)
    scene.collection.objects.link(cam)
    scene.camera = cam
    world = bpy.data.worlds.new("sky")
    world.use_nodes = True
    nodes = world.node_tree.nodes
    env = nodes.new("ShaderNodeTexEnvironment")
    env.image = bpy.data.images.load(sky_map)
    env.image.colorspace_settings.name = "Linear"
    env.interpolation = "Linear"
    world.node_tree.links.new(env.outputs["Color"], nodes["Background"].inputs["Color"])
    nodes["Background"].inputs["Strength"].default_value = 1.0
    scene.world = world


def main():
    set_up_scene()
    stars = nocteva.open_database(db)
    light = stars["luminance"] * srgb_byte_to_linear(stars["color"][:, 1])  # green, brightness 1
    ok = True
    figures = []
    for name, focal, radius, spread, limit, unit in [
            ("50mm", 50.0, 4, 1.0, 0.25, 1.0),
            ("200mm", 200.0, 10, 2.5, 0.1, None)]:
        R = camera_rotation(*LOOK_AT)
        x, y, ahead = predicted(stars, R, focal)
        inside = ahead & (x > 2 * radius) & (x < WIDTH - 2 * radius) & \
            (y > 2 * radius) & (y < HEIGHT - 2 * radius) & (stars["luminance"] >= 1e-4)
        idx = np.flatnonzero(inside)
        # Isolated stars: their neighbours' spots put under 0.2% of their light
        # into their window (a spot of `spread` pixels' sigma, at most).
        keep = []
        visible = np.flatnonzero(ahead & (stars["luminance"] >= 1e-4) & (x > -50) & (x < WIDTH + 50)
                                 & (y > -50) & (y < HEIGHT + 50))
        for i in idx[np.argsort(-light[idx])]:
            d = np.hypot(x[visible] - x[i], y[visible] - y[i])
            others = visible != i
            beyond = np.maximum(0.0, d[others] - radius * math.sqrt(2))
            spill = (light[visible][others] * np.exp(-beyond ** 2 / (2 * spread ** 2))).sum()
            if light[i] > 0 and spill < 0.002 * light[i]:
                keep.append(i)
            if len(keep) == STARS:
                break
        node = nocteva.render(db=db, frame=1, format=f"{WIDTH}x{HEIGHT}", look_at=LOOK_AT,
                              focal=focal, haperture=SENSOR, alpha="zero",
                              knobs={"brightness": 1, "saturation": 1, "lum_max": 1e6})[..., 1]
        cyc = cycles_render(focal, R, f"{work}/cycles_{name}.exr")
        omega = solid_angle_arcmin2(focal)
        # A map pixel, in camera pixels at the view's centre.
        map_pixel = (2 * math.pi / map_width) * focal / (SENSOR / WIDTH)
        dpos, dlight, dpred = [], [], []
        for i in keep:
            nx, ny, _ = window_centroid(node, x[i], y[i], radius)
            cx, cy, (y0, y1, x0, x1) = window_centroid(cyc, x[i] - 0.5, y[i] - 0.5, radius)
            # Blender's pixel centres lie at +0.5: the node's coordinates are its + 0.5.
            dpos.append(math.hypot(cx + 0.5 - nx, cy + 0.5 - ny))
            dpred.append(math.hypot(nx - x[i], ny - y[i]))
            measured = (cyc[y0:y1, x0:x1] * omega[y0:y1, x0:x1]).sum()
            dlight.append(measured / light[i] - 1)
        dpos, dlight = np.array(dpos), np.array(dlight)
        scale = 1.0 if unit else map_pixel
        rms, worst = math.sqrt((dpos ** 2).mean()) / scale, dpos.max() / scale
        lrms, lmax = math.sqrt((dlight ** 2).mean()), np.abs(dlight).max()
        units = "px" if unit else "map px"
        line = (f"{name}: {len(keep)} stars, centroid vs node RMS {rms:.3f} max {worst:.3f} "
                f"{units} (limit {limit}), light vs map RMS {100 * lrms:.2f}% max "
                f"{100 * lmax:.2f}% (limits 2%, 5%); node vs its camera max {max(dpred):.3f} px")
        print(line, flush=True)
        figures.append(f"{name} centroid RMS {rms:.3f} max {worst:.3f} {units}, light RMS "
                       f"{100 * lrms:.2f}% max {100 * lmax:.2f}%")
        if len(keep) < STARS or worst > limit or lrms > 0.02 or lmax > 0.05 or max(dpred) > 0.5:
            ok = False
    print(("blender-check: pass: " if ok else "blender-check: FAIL: ") + "; ".join(figures),
          flush=True)
    sys.exit(0 if ok else 1)


main()
