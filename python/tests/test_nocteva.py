"""The nocteva module against the nocteva program, on the bundled catalogue."""
import json
import os
import re
import subprocess
import time
import warnings

import numpy as np
import pytest

import nocteva

PROGRAM = os.environ["NOCTEVA_PROGRAM"]
CATALOG = os.environ["NOCTEVA_CATALOG"]


@pytest.fixture(scope="module")
def db(tmp_path_factory):
    if not os.path.exists(CATALOG):
        pytest.fail("no bundled catalogue: run scripts/fetch-catalog")
    path = str(tmp_path_factory.mktemp("db") / "hipparcos.nsd")
    counts = nocteva.import_catalog(CATALOG, path)
    assert counts["stars"] > 1000 and counts["version"] == 1
    return path


def exr_header(data):
    """The header's attributes by name, as raw bytes, and where the header ends:
    name, type, size and value in turn, up to an empty name."""
    pos, attrs = 8, {}
    while data[pos] != 0:
        name_end = data.index(b"\0", pos)
        type_end = data.index(b"\0", name_end + 1)
        size = int.from_bytes(data[type_end + 1:type_end + 5], "little")
        attrs[data[pos:name_end].decode()] = data[type_end + 5:type_end + 5 + size]
        pos = type_end + 5 + size
    return attrs, pos


def read_exr(path):
    """An uncompressed RGBA scanline EXR as float32 (height, width, 4), read by
    the file format: header attributes up to an empty name, the offset table,
    then per scanline its y, its size and the A, B, G, R samples in turn."""
    data = open(path, "rb").read()
    assert data[:4] == b"\x76\x2f\x31\x01"
    attrs, pos = exr_header(data)
    assert attrs["compression"] == b"\0"
    x0, y0, x1, y1 = np.frombuffer(attrs["dataWindow"], "<i4")
    w, h = x1 - x0 + 1, y1 - y0 + 1
    sample = {1: "<f2", 2: "<f4"}[int.from_bytes(attrs["channels"][2:6], "little")]
    offsets = np.frombuffer(data, "<u8", h, pos + 1)
    out = np.empty((h, w, 4), np.float32)
    for y, offset in enumerate(offsets):
        line = np.frombuffer(data, sample, 4 * w, int(offset) + 8).reshape(4, w)
        out[y] = line[::-1].T  # A, B, G, R to R, G, B, A
    return out


CASES = [
    ({}, []),
    (dict(colorspace="acescg", alpha="zero"), ["--colorspace", "acescg", "--alpha", "zero"]),
]


@pytest.mark.parametrize("py_args,flags", CASES)
def test_frame_is_bit_identical_to_the_commands_exr(db, tmp_path, py_args, flags):
    args = dict(db=db, frame=3, format="320x180", look_at=np.array([83.8, -1]), focal=35,
                knobs={"blur_segs": 2, "brightness": 6, "tint_color": (1, 0.9, 0.8)})
    image = nocteva.render(**args, **py_args)
    assert image.dtype == np.float32 and image.shape == (180, 320, 4)
    assert image[..., :3].sum() > 0
    out = str(tmp_path / "f.exr")
    subprocess.run([PROGRAM, "render", "--quiet", "--db", db, "--frames", "3", "--format", "320x180",
                    "--look-at", "83.8,-1", "--focal", "35", "--set", "blur_segs=2",
                    "--set", "brightness=6", "--set", "tint_color=1,0.9,0.8",
                    "--pixel-type", "float", "--compression", "none", "-o", out] + flags, check=True)
    exr = read_exr(out)
    assert np.array_equal(image.view(np.uint32), exr.view(np.uint32))
    # The half file of the same render holds the same frame rounded to half.
    subprocess.run([PROGRAM, "render", "--quiet", "--db", db, "--frames", "3", "--format", "320x180",
                    "--look-at", "83.8,-1", "--focal", "35", "--set", "blur_segs=2",
                    "--set", "brightness=6", "--set", "tint_color=1,0.9,0.8", "--compression", "none",
                    "-o", out] + flags,
                   check=True)
    assert np.array_equal(image.astype(np.float16).astype(np.float32), read_exr(out))


def test_knobs_as_python_holds_them_are_their_text(db):
    """Booleans, numbers and sequences reach the node as such, and render what
    their script text renders."""
    args = dict(db=db, format="96x54", look_at=(83.8, -1), focal=35)
    typed = nocteva.render(**args, knobs={"faint_light": True, "projection": 1, "blur_segs": 2,
                                          "lum_threshold": 0.5, "tint_color": (1, 0.9, 0.8),
                                          "format": (96, 54, 2)})
    text = nocteva.render(**args, knobs={"faint_light": "on", "projection": "Hemispherical",
                                         "blur_segs": "2", "lum_threshold": "0.5",
                                         "tint_color": "1 0.9 0.8", "format": "96x54 2"})
    assert typed[..., :3].sum() > 0
    assert np.array_equal(typed.view(np.uint32), text.view(np.uint32))


def test_database_is_a_view_of_the_mapping(db, tmp_path):
    stars = nocteva.open_database(db)
    raw = np.fromfile(db, dtype=np.uint8)
    assert len(stars) == len(raw) // 32 - 1
    assert stars.dtype.itemsize == 32 and not stars.flags.writeable and not stars.flags.owndata
    first = raw[32:64].view(np.float64)
    assert stars["longitude"][0] == first[0] and stars["latitude"][0] == first[1]
    assert stars["luminance"][0] == raw[48:52].view(np.float32)[0]
    assert list(stars["color"][0]) == list(raw[52:55])
    with pytest.raises(ValueError):
        stars["luminance"][0] = 1

    # Shared memory: a change written to the file shows through the array.
    copy = tmp_path / "copy.nsd"
    copy.write_bytes(raw.tobytes())
    view = nocteva.open_database(str(copy))
    with open(copy, "r+b") as f:
        f.seek(32 + 16)
        f.write(np.float32(1234.5).tobytes())
    assert view["luminance"][0] == np.float32(1234.5)
    del stars, view  # the mappings go with the arrays


def test_bad_arguments_name_themselves(db, tmp_path):
    cases = [
        (dict(colorspace="srgb"), ValueError, "bad colorspace 'srgb'"),
        (dict(alpha="one"), ValueError, "bad alpha 'one'"),
        (dict(look_at=(1,)), ValueError, "look_at: expected 2 or 3 numbers"),
        (dict(translate="0,0,0"), TypeError, "translate: expected 3 numbers"),
        (dict(focal="35"), TypeError, "focal: expected a number"),
        (dict(knobs=[("brightness", 1)]), TypeError, "knobs: expected a dict"),
        (dict(knobs={"bogus": 1}), nocteva.Error, "unknown knob 'bogus'"),
        (dict(knobs={"blur_segs": 2.5}), nocteva.Error,
         "knobs['blur_segs']: knob \"blur_segs\": expected an integer, got \"2.5\""),
        (dict(knobs={"brightness": True}), nocteva.Error,
         "knob \"brightness\": expected a number, got \"true\""),
        (dict(knobs={"faint_light": 2}), nocteva.Error,
         "knob \"faint_light\": expected true or false, got \"2\""),
        (dict(knobs={"projection": 7}), nocteva.Error, "knob \"projection\": no entry 7;"),
        (dict(frame="1"), TypeError, "frame"),
        (dict(db=str(tmp_path / "missing.nsd")), nocteva.Error, "is missing or invalid"),
    ]
    for args, error, message in cases:
        with pytest.raises(error, match=re.escape(message)):
            nocteva.render(**{"db": db, "format": "64x36", **args})
    with pytest.raises(ValueError, match="is not a star database"):
        bad = tmp_path / "bad.nsd"
        bad.write_bytes(b"x" * 64)
        nocteva.open_database(str(bad))
    with pytest.raises(ValueError, match="cannot open star database"):
        nocteva.open_database(str(tmp_path / "missing.nsd"))
    with pytest.raises(nocteva.Error):
        nocteva.import_catalog(str(tmp_path / "missing.json"), str(tmp_path / "out.nsd"))
    assert sorted(os.listdir(tmp_path)) == ["bad.nsd"]


def test_warnings_reach_pythons_warnings(db):
    with pytest.warns(nocteva.Warning, match="no star database"):
        nocteva.render(format="16x9")
    with pytest.warns(nocteva.Warning, match="the film back 24.576 x 24 mm"):
        nocteva.render(db=db, format="64x36", vaperture=24)
    assert issubclass(nocteva.Warning, UserWarning)
    # Filtered as any warning: made an error, the render raises it.
    with warnings.catch_warnings():
        warnings.simplefilter("error", nocteva.Warning)
        with pytest.raises(nocteva.Warning, match="no star database"):
            nocteva.render(format="16x9")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", nocteva.Warning)
        assert nocteva.render(format="16x9").shape == (9, 16, 4)


def test_bad_values_raise_before_the_render(db):
    """Typed values are checked as values: a ValueError naming the setting,
    before the plug-in is loaded or a file is read."""
    cases = [
        (dict(focal=-1), "bad --focal '-1': must be above 0"),
        (dict(haperture=float("nan")), "bad --haperture 'nan': must be above 0"),
        (dict(format="0x5"), "bad format '0x5'"),
        (dict(look_at=(10, 95)), "declination must be within -90..90"),
        (dict(translate=(0, float("inf"), 0)), "bad --translate: not a finite number"),
        (dict(look_at=(10, 5), rotate=(0, 0, 0)), "--look-at sets the rotation"),
        (dict(threads=70000), "bad threads 70000: expected 0 \\(one per core\\) to 256"),
        (dict(threads=-1), "bad threads -1"),
        # Sizes beyond 32 bits once wrapped round to small ones.
        (dict(format="4294969216x1080"), "bad format '4294969216x1080'"),
        (dict(format="1920x-4294966216"), "bad format '1920x-4294966216'"),
        (dict(format="4294967297x1"), "bad format '4294967297x1'"),
        (dict(format="64x36:1e308"), "bad format '64x36:1e308'"),
        (dict(camera="no.chan", translate=(0, 0, 1)), "--camera takes the whole camera"),
    ]
    for args, message in cases:
        with pytest.raises(ValueError, match=message):
            nocteva.render(**{"db": db, "format": "64x36", **args})


SKY = dict(site=(-24.6272, -70.4048, 2635), time="2026-12-13T04:30:00Z", time_frame=2, fps=0.5,
           aim=(90, 40, 5), north=10, dut1=0.25)
SKY_FLAGS = ["--site", "-24.6272,-70.4048,2635", "--time", "2026-12-13T04:30:00Z",
             "--time-frame", "2", "--fps", "0.5", "--aim", "90,40,5", "--north", "10",
             "--dut1", "0.25"]


def test_sky_render_is_bit_identical_to_the_commands_exr(db, tmp_path):
    image = nocteva.render(db=db, frame=5, format="320x180", focal=35, knobs={"blur_segs": 2},
                           **SKY)
    assert image[..., :3].sum() > 0
    out = str(tmp_path / "f.exr")
    subprocess.run([PROGRAM, "render", "--quiet", "--db", db, "--frames", "5", "--format",
                    "320x180", "--focal", "35", "--set", "blur_segs=2", "--pixel-type", "float",
                    "--compression", "none", "-o", out] + SKY_FLAGS, check=True)
    assert np.array_equal(image.view(np.uint32), read_exr(out).view(np.uint32))
    # The same instant through an aware datetime.
    import datetime
    when = datetime.datetime(2026, 12, 13, 5, 30, tzinfo=datetime.timezone(datetime.timedelta(hours=1)))
    again = nocteva.render(db=db, frame=5, format="320x180", focal=35, knobs={"blur_segs": 2},
                           **{**SKY, "time": when})
    assert np.array_equal(image.view(np.uint32), again.view(np.uint32))


def test_bodies_are_the_commands(db, tmp_path):
    """Jupiter in a 35 mm field over Paranal: bodies= draws what --bodies draws."""
    site, when = (-24.6272, -70.4048, 2635), "2026-12-13T07:30:00Z"
    jupiter = next(b for b in nocteva.sky(site=site, time=when)["bodies"]
                   if b["name"] == "jupiter")
    assert jupiter["alt"] > 20
    aim = (jupiter["az"], jupiter["alt"])
    args = dict(db=db, format="320x180", focal=35, knobs={"blur_segs": 0, "lum_max": 100},
                site=site, time=when, aim=aim)
    flags = ["--site", "-24.6272,-70.4048,2635", "--time", when, "--aim", "%r,%r" % aim]
    frames = {}
    for bodies in ["none", "planets"]:
        frames[bodies] = nocteva.render(bodies=bodies, **args)
        out = str(tmp_path / (bodies + ".exr"))
        subprocess.run([PROGRAM, "render", "--quiet", "--db", db, "--format", "320x180",
                        "--focal", "35", "--set", "blur_segs=0", "--set", "lum_max=100",
                        "--pixel-type", "float", "--compression", "none", "--bodies", bodies,
                        "-o", out] + flags, check=True)
        assert np.array_equal(frames[bodies].view(np.uint32), read_exr(out).view(np.uint32))
    assert np.array_equal(nocteva.render(**args).view(np.uint32),
                          frames["planets"].view(np.uint32))
    # The planet is the brightest light of the frame, near its middle.
    lum = frames["planets"][..., :3].sum(axis=2)
    y, x = np.unravel_index(np.argmax(lum), lum.shape)
    assert abs(x - 160) <= 1 and abs(y - 90) <= 1
    assert lum.max() > frames["none"][..., :3].sum(axis=2).max()


def test_sky_is_what_the_command_prints(tmp_path):
    for pointing, flags in [({}, []), (dict(aim=(180, 30)), ["--aim", "180,30"]),
                            (dict(look_at=(83.8, -5.4)), ["--look-at", "83.8,-5.4"])]:
        printed = subprocess.run([PROGRAM, "sky", "--json", "--site", "51.4779,-0.0015,46",
                                  "--time", "2026-12-13T02:30:00Z", "--north", "5", "--field", "40"]
                                 + flags, check=True, capture_output=True, text=True).stdout
        assert nocteva.sky(site=(51.4779, -0.0015, 46), time="2026-12-13T02:30:00Z", north=5,
                           field=40, **pointing) == json.loads(printed)
    with pytest.raises(ValueError, match="bad --field"):
        nocteva.sky(site=(51, 0), time="2026-12-13T02:30:00Z", field=0)
    with pytest.raises(ValueError, match="bad time"):
        nocteva.sky(site=(51, 0), time="13/12/2026")


def test_sky_lists_the_moon_the_planets_and_the_sun():
    sky = nocteva.sky(site=(51.4779, -0.0015, 46), time="2022-09-26T23:00:00Z")
    names = [b["name"] for b in sky["bodies"]]
    assert names == ["moon", "mercury", "venus", "mars", "jupiter", "saturn", "uranus",
                     "neptune", "sun"]
    assert all(list(b) == ["name", "ra", "dec", "az", "alt", "distance_au", "magnitude", "phase",
                           "diameter_arcsec"] for b in sky["bodies"])
    jupiter = sky["bodies"][4]
    # At opposition: opposite the Sun, full, and due south near midnight.
    assert jupiter["magnitude"] == pytest.approx(-2.94, abs=0.02)
    assert jupiter["phase"] > 0.9999 and 49.5 < jupiter["diameter_arcsec"] < 50.2
    assert abs(jupiter["az"] - 180) < 20 and 0 < jupiter["alt"] < 40
    sun = sky["bodies"][8]
    assert abs((jupiter["ra"] - sun["ra"]) % 360 - 180) < 2 and sun["alt"] < -30


def test_sky_arguments_name_themselves(db):
    cases = [
        (dict(site=(91, 0), time="2026-12-13T02:30:00Z"), ValueError, "latitude"),
        (dict(site=(51, 0)), ValueError, "give both --site"),
        (dict(aim=(0, 30)), ValueError, "--aim places the sky"),
        (dict(site="51,0", time="2026-12-13T02:30:00Z"), TypeError, "site: expected 2 or 3"),
        (dict(site=(51, 0), time=5), TypeError, "time: expected a text"),
        (dict(site=(51, 0), time="2026-12-13T02:30:00Z", time_frame=1.5), TypeError,
         "time_frame"),
        (dict(site=(51, 0), time="2026-12-13T02:30:00Z", fps=0), ValueError, "bad --fps '0'"),
        (dict(site=(51, 0), time="2026-12-13T02:30:00Z", aim=(0, 95)), ValueError, "altitude"),
        (dict(site=(51, 0), time="2026-12-13T02:30:00Z", bodies="sun"), ValueError,
         "bad bodies 'sun': expected none, moon, planets or all"),
        (dict(site=(51, 0), time="2026-12-13T02:30:00Z", bodies=1), TypeError, "bodies"),
        (dict(bodies="all"), ValueError, "--bodies places the sky"),
    ]
    for args, error, message in cases:
        with pytest.raises(error, match=message):
            nocteva.render(db=db, format="64x36", **args)


def test_atmosphere_is_the_commands(db, tmp_path):
    weather = {"pressure": 744, "temperature": 8, "humidity": 0.2, "extinction": 0.15}
    sky = dict(site=(-24.6272, -70.4048, 2635), time="2026-12-13T01:30:00Z", aim=(90, 12))
    image = nocteva.render(db=db, format="320x180", focal=24, atmosphere=weather, **sky)
    out = str(tmp_path / "f.exr")
    subprocess.run([PROGRAM, "render", "--quiet", "--db", db, "--format", "320x180", "--focal",
                    "24", "--pixel-type", "float", "--compression", "none", "-o", out,
                    "--site", "-24.6272,-70.4048,2635", "--time", "2026-12-13T01:30:00Z",
                    "--aim", "90,12", "--atmosphere", "--pressure", "744", "--temperature", "8",
                    "--humidity", "0.2", "--extinction", "0.15"], check=True)
    assert np.array_equal(image.view(np.uint32), read_exr(out).view(np.uint32))
    airless = nocteva.render(db=db, format="320x180", focal=24, **sky)
    assert 0 < image[..., :3].sum() < airless[..., :3].sum()
    assert np.array_equal(nocteva.render(db=db, format="320x180", focal=24, atmosphere=False,
                                         **sky).view(np.uint32), airless.view(np.uint32))
    cases = [
        (dict(atmosphere=True), ValueError, "--atmosphere needs --site and --time"),
        (dict(atmosphere={"pressure": 0}, **sky), ValueError, "--pressure 0 is out of range"),
        (dict(atmosphere={"fog": 1}, **sky), TypeError, "unknown setting 'fog'"),
        (dict(atmosphere={"humidity": "wet"}, **sky), TypeError, "atmosphere\\['humidity'\\]"),
        (dict(atmosphere="yes", **sky), TypeError, "atmosphere: expected True"),
    ]
    for args, error, message in cases:
        with pytest.raises(error, match=message):
            nocteva.render(db=db, format="64x36", **args)


def test_sky_star_through_the_air_is_what_the_command_prints():
    catalog = CATALOG
    printed = subprocess.run([PROGRAM, "sky", "--json", "--site", "-24.6272,-70.4048,2635",
                              "--time", "2026-12-13T01:30:00Z", "--star", "Betelgeuse",
                              "--catalog", catalog, "--atmosphere", "--extinction", "0.15"],
                             check=True, capture_output=True, text=True).stdout
    got = nocteva.sky(site=(-24.6272, -70.4048, 2635), time="2026-12-13T01:30:00Z",
                      star="Betelgeuse", catalog=catalog, atmosphere={"extinction": 0.15})
    assert got == json.loads(printed)
    star = got["star"]
    assert star["hip"] == 27989 and 60 < star["refraction"] < 120 and star["airmass"] > 2
    assert star["extinction_rgb"][0] < star["extinction_rgb"][1] < star["extinction_rgb"][2]
    with pytest.raises(ValueError, match="--star needs --catalog"):
        nocteva.sky(site=(51, 0), time="2026-12-13T02:30:00Z", star="Vega")


def test_threads_render_side_by_side(db):
    """Renders release the interpreter lock: two Python threads render at
    once, and each gets the frame it would get alone."""
    import threading
    args = [dict(db=db, format="320x180", look_at=(83.8, -1), focal=35, knobs={"blur_segs": 8}),
            dict(db=db, format="320x180", frame=3, focal=50, knobs={"blur_segs": 8}, **SKY)]
    alone = [nocteva.render(**a) for a in args]
    results, spans = [None, None], [None, None]

    def work(i):
        start = time.monotonic()
        results[i] = nocteva.render(**args[i])
        spans[i] = (start, time.monotonic())

    threads = [threading.Thread(target=work, args=(i,)) for i in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for got, expected in zip(results, alone):
        assert np.array_equal(got.view(np.uint32), expected.view(np.uint32))
    # Each render began before the other ended: they ran at the same time.
    assert spans[0][0] < spans[1][1] and spans[1][0] < spans[0][1]


def test_ctrl_c_stops_a_render_with_keyboard_interrupt(tmp_path):
    """Ctrl-C during a long frame (well over a minute on two cores) raises
    KeyboardInterrupt within moments, and the next render is whole."""
    import signal
    import sys
    db = str(tmp_path / "sky.nsd")
    subprocess.run([PROGRAM, "db", "synth", "--stars", "200000", "--seed", "3", db], check=True)
    script = f"""
import sys, nocteva
print("rendering", flush=True)
try:
    nocteva.render(db={db!r}, format="640x360",
                   knobs={{"projection": 2, "lum_threshold": 0, "blur_segs": 1000, "star_size": 100}})
except KeyboardInterrupt:
    small = nocteva.render(db={db!r}, format="32x18")
    sys.exit(42 if small.shape == (18, 32, 4) else 1)
sys.exit(0)
"""
    p = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE)
    assert p.stdout.readline() == b"rendering\n"
    time.sleep(2)
    signalled = time.monotonic()
    p.send_signal(signal.SIGINT)
    try:
        assert p.wait(timeout=120) == 42
    finally:
        p.kill()
    assert time.monotonic() - signalled < 10


@pytest.mark.parametrize("call", [
    "nocteva.synth_database({out!r}, stars=50_000_000)",
    "nocteva.merge_databases([{a!r}, {b!r}], {out!r})",
    "nocteva.import_catalog({csv!r}, {out!r}, ra='ra', dec='dec', mag='mag')",
    "nocteva.envmap(db={a!r}, output={map!r}, size=1024, lum_threshold=0, site=(51, 0),"
    " time='2026-12-13T02:30:00Z')",
])
def test_ctrl_c_stops_writing_within_a_second(tmp_path, call):
    """Ctrl-C while a database is synthesised, merged or imported, or while a
    map gathers the stars of a large database, raises KeyboardInterrupt within
    a second, and nothing is written."""
    import signal
    import sys
    a, b = str(tmp_path / "a.nsd"), str(tmp_path / "b.nsd")
    csv, out, map = str(tmp_path / "big.csv"), str(tmp_path / "out.nsd"), str(tmp_path / "m.exr")
    if "envmap" in call:
        subprocess.run([PROGRAM, "db", "synth", "--quiet", "--stars", "5000000", a], check=True)
    if "merge" in call:
        for seed, path in (("1", a), ("2", b)):
            subprocess.run([PROGRAM, "db", "synth", "--stars", "4000000", "--seed", seed, path],
                           check=True)
    if "import" in call:
        with open(csv, "w") as f:
            f.write("ra,dec,mag\n")
            f.write("".join(f"{i % 360}.5,{i % 90}.25,{i % 15}.5\n" for i in range(4_000_000)))
    before = sorted(os.listdir(tmp_path))
    script = f"""
import sys, nocteva
print("writing", flush=True)
try:
    {call.format(a=a, b=b, csv=csv, out=out, map=map)}
except KeyboardInterrupt:
    print("stopped", flush=True)
    sys.exit(42)
sys.exit(0)
"""
    p = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE)
    try:
        assert p.stdout.readline() == b"writing\n"
        time.sleep(0.5)
        signalled = time.monotonic()
        p.send_signal(signal.SIGINT)
        assert p.stdout.readline() == b"stopped\n"
        assert time.monotonic() - signalled < 1.5
        assert p.wait(timeout=60) == 42
    finally:
        p.kill()
    assert sorted(os.listdir(tmp_path)) == before


def test_stubs_match_the_module():
    import ast
    stub = ast.parse(open(os.path.join(os.path.dirname(nocteva.__file__), "nocteva.pyi")).read())
    defs = {f.name: f for f in stub.body if isinstance(f, ast.FunctionDef)}
    public = {n for n in dir(nocteva) if not n.startswith("_") and callable(getattr(nocteva, n))
              and not isinstance(getattr(nocteva, n), type)}
    assert set(defs) == public
    for name, f in defs.items():
        stubbed = [a.arg for a in f.args.args + f.args.kwonlyargs]
        signature = getattr(nocteva, name).__doc__.splitlines()[0]
        assert [p.split(":")[0].strip(" *") for p in
                signature[signature.index("(") + 1:signature.index(")")].split(", ")
                if p.strip() != "*"] == stubbed, name


# A studio's config in miniature: ACES2065-1 as its reference, the
# aces_interchange role, a linear space and a display-referred one.
STUDIO_CONFIG = """ocio_profile_version: 2.1
roles:
  default: ACES2065-1
  scene_linear: ACEScg
  aces_interchange: ACES2065-1
file_rules:
  - !<Rule> {name: Default, colorspace: default}
displays:
  sRGB:
    - !<View> {name: Raw, colorspace: ACES2065-1}
colorspaces:
  - !<ColorSpace> {name: ACES2065-1}
  - !<ColorSpace>
    name: ACEScg
    to_scene_reference: !<BuiltinTransform> {style: ACEScg_to_ACES2065-1}
  - !<ColorSpace>
    name: Linear Rec.709 (sRGB)
    to_scene_reference: !<GroupTransform>
      children:
        - !<BuiltinTransform> {style: UTILITY - ACES-AP1_to_LINEAR-REC709_BFD, direction: inverse}
        - !<BuiltinTransform> {style: ACEScg_to_ACES2065-1}
  - !<ColorSpace>
    name: sRGB - Texture
    from_scene_reference: !<GroupTransform>
      children:
        - !<BuiltinTransform> {style: ACEScg_to_ACES2065-1, direction: inverse}
        - !<BuiltinTransform> {style: UTILITY - ACES-AP1_to_LINEAR-REC709_BFD}
        - !<ExponentWithLinearTransform> {gamma: 2.4, offset: 0.055, direction: inverse}
"""


def exr_attributes(path):
    return exr_header(open(path, "rb").read())[0]


def test_studio_colour_spaces_through_opencolorio(db, tmp_path):
    import PyOpenColorIO as OCIO
    config = tmp_path / "studio.ocio"
    config.write_text(STUDIO_CONFIG)
    args = dict(db=db, format="160x90", look_at=(83.8, -1), focal=35, alpha="zero")
    plate = nocteva.render(**args)
    studio = OCIO.Config.CreateFromFile(str(config))
    for space in ["ACEScg", "sRGB - Texture"]:
        image = nocteva.render(**args, colorspace=space, ocio_config=str(config))
        # The same pixels through OpenColorIO's own bindings, from the studio
        # config's linear Rec. 709.
        cpu = studio.getProcessor("Linear Rec.709 (sRGB)", space).getDefaultCPUProcessor()
        expected = plate.copy()
        cpu.applyRGBA(expected)
        assert np.allclose(image[..., :3], expected[..., :3], rtol=1e-5, atol=1e-7), space
        # The program writes the same pixels and names the space in the header.
        out = str(tmp_path / "s.exr")
        subprocess.run([PROGRAM, "render", "--quiet", "--db", db, "--format", "160x90",
                        "--look-at", "83.8,-1", "--focal", "35", "--alpha", "zero",
                        "--colorspace", space, "--pixel-type", "float", "--compression", "none",
                        "-o", out], check=True, env={**os.environ, "OCIO": str(config)})
        assert np.array_equal(image.view(np.uint32), read_exr(out).view(np.uint32)), space
        attrs = exr_attributes(out)
        assert attrs["nocteva/colorspace"] == space.encode()
        assert "chromaticities" not in attrs  # the config does not state them
    # The program's own spaces stay at hand beside a studio config's.
    own = nocteva.render(**args, colorspace="acescg", ocio_config=str(config))
    assert np.array_equal(own, nocteva.render(**args, colorspace="acescg"))
    listed = subprocess.run([PROGRAM, "render", "--list-colorspaces", "--ocio-config", str(config)],
                            check=True, capture_output=True, text=True).stdout.split("\n")[:-1]
    assert listed == ["ACES2065-1", "ACEScg", "Linear Rec.709 (sRGB)", "sRGB - Texture"]
    with pytest.raises(ValueError, match="bad colorspace 'Rec.2020': OpenColorIO config '.*studio.ocio' has no such colour space; its spaces are: ACES2065-1"):
        nocteva.render(**args, colorspace="Rec.2020", ocio_config=str(config))
    with pytest.raises(ValueError, match="cannot use OpenColorIO config '.*missing.ocio'"):
        nocteva.render(**args, colorspace="ACEScg", ocio_config=str(tmp_path / "missing.ocio"))


def test_envmap_writes_the_commands_map(db, tmp_path):
    out, cmd_out = str(tmp_path / "py.exr"), str(tmp_path / "cmd.exr")
    r = nocteva.envmap(db=db, output=out, size=256, up="z", brightness=2, tint_color=(1, 0.5, 0))
    assert r["width"] == 256 and r["height"] == 128 and r["stars"] > 1000 and r["clamped"] == 0
    subprocess.run([PROGRAM, "envmap", "--db", db, "-o", cmd_out, "--size", "256", "--up", "z",
                    "--brightness", "2", "--tint-color", "1,0.5,0"], check=True,
                   stdout=subprocess.DEVNULL)
    data = open(out, "rb").read()
    assert data == open(cmd_out, "rb").read()
    attrs, _ = exr_header(data)
    assert attrs["envmap"] == b"\0"  # lat-long
    assert b"per square arcminute" in attrs["nocteva/radiance_unit"]


def test_envmap_faint_light_is_the_commands(db, tmp_path):
    out, cmd_out, plain = (str(tmp_path / n) for n in ("py.exr", "cmd.exr", "plain.exr"))
    r = nocteva.envmap(db=db, output=out, size=256, lum_threshold=0.01, faint_light=True)
    assert r["faint"] > 1000 and r["stars"] > 0
    subprocess.run([PROGRAM, "envmap", "--db", db, "-o", cmd_out, "--size", "256",
                    "--lum-threshold", "0.01", "--faint-light"], check=True,
                   stdout=subprocess.DEVNULL)
    data = open(out, "rb").read()
    assert data == open(cmd_out, "rb").read()
    assert np.frombuffer(exr_header(data)[0]["nocteva/faint_light"], "<f4")[0] == 1.0
    # Off by default: no background and no attribute.
    r = nocteva.envmap(db=db, output=plain, size=256, lum_threshold=0.01)
    assert r["faint"] == 0
    plain_data = open(plain, "rb").read()
    assert plain_data != data and "nocteva/faint_light" not in exr_header(plain_data)[0]


@pytest.mark.parametrize("args,error,message", [
    (dict(size=255), ValueError, "bad size 255"),
    (dict(layout="sphere"), ValueError, "bad layout 'sphere'"),
    (dict(frame="ecliptic"), ValueError, "bad frame 'ecliptic'"),
    (dict(up="x"), ValueError, "bad up 'x'"),
    (dict(spot=0), ValueError, "bad spot"),
    (dict(spot="wide"), TypeError, "spot"),
    (dict(site=(51, 0)), ValueError, "site: it needs time"),
    (dict(frame="observed"), ValueError, "bad frame: the observed frame needs site and time"),
    (dict(tint_color=(1, 2)), ValueError, "tint_color"),
    (dict(pixel_type="int"), ValueError, "bad pixel_type"),
    # The observed sky's settings, held to the command's one check.
    (dict(site=(51, 0), time="2026-12-13T02:30:00Z", north=float("nan")), ValueError,
     "bad north: not a finite number"),
    (dict(site=(51, 0), time="2026-12-13T02:30:00Z", dut1=5), ValueError,
     r"bad dut1 '5': UT1 - UTC is within -0.9..0.9 s"),
    (dict(site=(51, 0), time="2026-12-13T02:30:00Z", dut1=1e300), ValueError, "bad dut1"),
    (dict(site=(51, 0), time="2026-12-13T02:30:00Z", dut1="0"), TypeError, "dut1"),
    (dict(north=10), ValueError, "bad north: it needs site and time"),
    (dict(dut1=0.1), ValueError, "bad dut1: it needs site and time"),
    # Look values the node refuses, and threads as render bounds them.
    (dict(brightness=1e308), ValueError,
     r"bad brightness 1e\+308: out of range: the render takes values from -1e\+06 to 1e\+06"),
    (dict(saturation=-1e300), ValueError, r"bad saturation -1e\+300: out of range"),
    (dict(tint_strength=float("inf")), ValueError, "bad tint_strength inf: out of range"),
    (dict(tint_color=(0, 1e300, 0)), ValueError, r"bad tint_color 1e\+300: out of range"),
    (dict(lum_max=float("nan")), ValueError, "bad lum_max nan: out of range"),
    (dict(bias=1e-30), ValueError, r"bad bias 1e-30: 0 \(an exponent of 100\) or from 0.01 up"),
    (dict(threads=100000), ValueError, r"bad threads 100000: expected 0 \(one per core\) to 256"),
    (dict(threads=-1), ValueError, "bad threads -1"),
])
def test_envmap_refuses_bad_arguments_before_writing(db, tmp_path, args, error, message):
    out = tmp_path / "map.exr"
    with pytest.raises(error, match=message):
        nocteva.envmap(db=db, output=str(out), **{"size": 64, **args})
    assert os.listdir(tmp_path) == []


def test_synth_and_merge_write_the_commands_files(tmp_path):
    """synth_database and merge_databases write the files `nocteva db synth` and
    `nocteva db merge` write, byte for byte, and refuse mixed settings."""
    fill = dict(galaxy=True, fainter_than=6, brighter_than=7, distances=True, seed=5)
    counts = nocteva.synth_database(str(tmp_path / "fill.nsd"), **fill)
    subprocess.run([PROGRAM, "db", "synth", "--quiet", "--galaxy", "--fainter-than", "6",
                    "--brighter-than", "7", "--distances", "--seed", "5", str(tmp_path / "cli.nsd")],
                   check=True)
    assert (tmp_path / "fill.nsd").read_bytes() == (tmp_path / "cli.nsd").read_bytes()
    assert counts["version"] == 2 and 3000 < counts["stars"] < 20000
    uniform = nocteva.synth_database(str(tmp_path / "uniform.nsd"), stars=500, distances=True,
                                     zone_level=1)
    assert uniform["stars"] == 500 and uniform["zones"]["level"] == 1
    merged = nocteva.merge_databases([str(tmp_path / "fill.nsd"), str(tmp_path / "uniform.nsd")],
                                     str(tmp_path / "sky.nsd"))
    subprocess.run([PROGRAM, "db", "merge", "--quiet", str(tmp_path / "fill.nsd"),
                    str(tmp_path / "uniform.nsd"), str(tmp_path / "cli-sky.nsd")], check=True)
    assert merged["stars"] == counts["stars"] + 500
    assert (tmp_path / "sky.nsd").read_bytes() == (tmp_path / "cli-sky.nsd").read_bytes()
    assert nocteva.open_database(str(tmp_path / "sky.nsd")).shape == (merged["stars"],)
    for kwargs, error in [(dict(galaxy=True, stars=5), "stars cannot be given with galaxy=True"),
                          (dict(fainter_than=5), "fainter_than needs galaxy=True"),
                          (dict(stars=-1), "bad stars -1"),
                          (dict(zone_level=11), "bad zone_level 11")]:
        with pytest.raises(ValueError, match=error):
            nocteva.synth_database(str(tmp_path / "bad.nsd"), **kwargs)
    nocteva.synth_database(str(tmp_path / "v1.nsd"), stars=3)
    with pytest.raises(nocteva.Error, match="different versions"):
        nocteva.merge_databases([str(tmp_path / "fill.nsd"), str(tmp_path / "v1.nsd")],
                                str(tmp_path / "mixed.nsd"))
    assert not (tmp_path / "bad.nsd").exists() and not (tmp_path / "mixed.nsd").exists()


def test_envmap_sky_settings_are_refused_as_the_command_refuses_them(db, tmp_path):
    site = ["--site", "51,0", "--time", "2026-12-13T02:30:00Z"]
    for flags in [site + ["--dut1", "5"], site + ["--dut1", "1e300"], ["--north", "10"],
                  ["--dut1", "0.1"]]:
        r = subprocess.run([PROGRAM, "envmap", "--db", db, "--size", "64", "-o",
                            str(tmp_path / "map.exr")] + flags, capture_output=True, text=True)
        assert r.returncode != 0, flags
        flag = "--dut1" if "--dut1" in flags else "--north"
        assert f"bad {flag}" in r.stderr, r.stderr
    assert os.listdir(tmp_path) == []


def test_paths_are_texts_or_path_likes(db, tmp_path):
    import pathlib
    out = tmp_path / "map.exr"
    # os.PathLike and bytes in the file system's encoding are paths too.
    nocteva.envmap(db=pathlib.Path(db), output=os.fsencode(str(out)), size=64)
    assert out.exists()
    assert len(nocteva.open_database(os.fsencode(db))) == len(nocteva.open_database(pathlib.Path(db)))
    frame = nocteva.render(db=pathlib.Path(db), format="64x36", look_at=(83.8, -1), focal=35)
    assert np.array_equal(frame, nocteva.render(db=db, format="64x36", look_at=(83.8, -1), focal=35))
    out.unlink()
    # Anything else is refused before a file is named after its text; None
    # too, where it does not mean "none".
    calls = [
        ("output", False, lambda v: nocteva.envmap(db=db, output=v, size=64)),
        ("db", False, lambda v: nocteva.envmap(db=v, output=str(out), size=64)),
        ("db", True, lambda v: nocteva.render(db=v, format="64x36")),
        ("camera", True, lambda v: nocteva.render(db=db, format="64x36", camera=v)),
        ("ocio_config", True, lambda v: nocteva.render(db=db, format="64x36", ocio_config=v)),
        ("knob_files", False, lambda v: nocteva.render(db=db, format="64x36", knob_files=[v])),
        ("path", False, lambda v: nocteva.open_database(v)),
        ("source", False, lambda v: nocteva.import_catalog(v, str(tmp_path / "o.nsd"))),
        ("output", False, lambda v: nocteva.import_catalog(CATALOG, v)),
        ("output", False, lambda v: nocteva.synth_database(v, stars=10)),
        ("inputs", False, lambda v: nocteva.merge_databases([v], str(tmp_path / "m.nsd"))),
        ("output", False, lambda v: nocteva.merge_databases([db], v)),
    ]
    for name, optional, call in calls:
        for value in ([] if optional else [None]) + [123, 1.5, ["x.exr"], object()]:
            with pytest.raises(TypeError, match=f"{name}: expected str, bytes or os.PathLike"):
                call(value)
        with pytest.raises(ValueError, match=f"{name}: embedded null byte"):
            call("x\0y")
    with pytest.raises(TypeError, match="inputs: expected a sequence of paths"):
        nocteva.merge_databases(db, str(tmp_path / "m.nsd"))
    with pytest.raises(TypeError, match="knob_files: expected a sequence of paths"):
        nocteva.render(db=db, format="64x36", knob_files="knobs.txt")
    assert os.listdir(tmp_path) == []


# A studio config of an older kind: no aces_interchange role; its reference,
# "linear", is linear Rec. 709 and its scene_linear role by convention.
LEGACY_CONFIG = """ocio_profile_version: 2.1
roles:
  default: linear
  scene_linear: linear
file_rules:
  - !<Rule> {name: Default, colorspace: default}
displays:
  sRGB:
    - !<View> {name: Raw, colorspace: linear}
colorspaces:
  - !<ColorSpace> {name: linear}
  - !<ColorSpace>
    name: scaled
    from_scene_reference: !<MatrixTransform> {matrix: [%(k)s, 0, 0, 0, 0, %(k)s, 0, 0, 0, 0, %(k)s, 0, 0, 0, 0, 1]}
  - !<ColorSpace>
    name: half linear
    to_scene_reference: !<MatrixTransform> {matrix: [2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1]}
  - !<ColorSpace>
    name: broken
    from_scene_reference: !<MatrixTransform> {matrix: [.nan, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]}
"""

FRAME = dict(format="160x90", look_at=(83.8, -1), focal=35, alpha="zero")
FRAME_FLAGS = ["--format", "160x90", "--look-at", "83.8,-1", "--focal", "35", "--alpha", "zero",
               "--pixel-type", "float", "--compression", "none"]


def test_configs_without_the_aces_interchange_role(db, tmp_path):
    config = tmp_path / "legacy.ocio"
    config.write_text(LEGACY_CONFIG % {"k": 3})
    plate = nocteva.render(db=db, **FRAME)
    cases = [
        # (ocio_linear, the space assumed, the plate's factor, warned)
        (None, "linear", 3, True),
        ("linear", "linear", 3, False),
        ("half linear", "half linear", 6, False),
    ]
    for linear, assumed, factor, warned in cases:
        with warnings.catch_warnings(record=True) as seen:
            warnings.simplefilter("always")
            image = nocteva.render(db=db, **FRAME, colorspace="scaled", ocio_config=str(config),
                                   ocio_linear=linear)
        assert np.allclose(image[..., :3], plate[..., :3] * factor, rtol=1e-6), linear
        texts = [str(w.message) for w in seen if w.category is nocteva.Warning]
        expected = (f"OpenColorIO config '{config}' has no aces_interchange role: its "
                    "scene_linear space 'linear' is taken as the plate's linear Rec. 709 "
                    "(ocio_linear names another)")
        assert texts == ([expected] if warned else []), linear
        # The command: the same pixels, the same warning, and the space assumed
        # in the header.
        out = str(tmp_path / "legacy.exr")
        r = subprocess.run([PROGRAM, "render", "--quiet", "--db", db, *FRAME_FLAGS,
                            "--colorspace", "scaled", "-o", out] +
                           (["--ocio-linear", linear] if linear else []),
                           capture_output=True, text=True, env={**os.environ, "OCIO": str(config)})
        assert r.returncode == 0, r.stderr
        assert ("has no aces_interchange role: its scene_linear space 'linear'" in r.stderr) == warned
        assert np.array_equal(image.view(np.uint32), read_exr(out).view(np.uint32)), linear
        attrs = exr_attributes(out)
        assert attrs["nocteva/ocio_linear"] == assumed.encode(), attrs["nocteva/ocio_linear"]
    # A config with the role keeps its header as it was.
    studio = tmp_path / "studio.ocio"
    studio.write_text(STUDIO_CONFIG)
    out = str(tmp_path / "studio.exr")
    subprocess.run([PROGRAM, "render", "--quiet", "--db", db, *FRAME_FLAGS, "--colorspace",
                    "ACEScg", "--ocio-config", str(studio), "-o", out], check=True)
    assert "nocteva/ocio_linear" not in exr_attributes(out)

    bare = tmp_path / "bare.ocio"
    bare.write_text(LEGACY_CONFIG.replace("  scene_linear: linear\n", "") % {"k": 3})
    for args, message in [
        (dict(ocio_config=str(config), ocio_linear="nope"),
         f"bad ocio_linear 'nope': OpenColorIO config '{config}' has no such colour space"),
        (dict(ocio_config=str(bare)),
         "has neither an aces_interchange nor a scene_linear role [(]ocio_linear names"),
        (dict(ocio_linear="linear"), "bad ocio_linear 'linear': it names a space of a studio"),
    ]:
        with pytest.raises(ValueError, match=message):
            nocteva.render(db=db, **FRAME, colorspace="scaled" if "ocio_config" in args
                           else "acescg", **args)


def test_a_config_is_read_again_once_it_changes(db, tmp_path, monkeypatch):
    plate = nocteva.render(db=db, **FRAME)

    def scaled(path):
        return nocteva.render(db=db, **FRAME, colorspace="scaled", ocio_config=path,
                              ocio_linear="linear")
    config = tmp_path / "c.ocio"
    # Edited in place, then another file put in its place.
    for k in [2, 3]:
        config.write_text(LEGACY_CONFIG % {"k": k})
        assert np.allclose(scaled(str(config))[..., :3], plate[..., :3] * k, rtol=1e-6), k
    (tmp_path / "next.ocio").write_text(LEGACY_CONFIG % {"k": 5})
    os.replace(tmp_path / "next.ocio", config)
    assert np.allclose(scaled(str(config))[..., :3], plate[..., :3] * 5, rtol=1e-6)
    # A relative path, from two folders.
    for k in [4, 7]:
        folder = tmp_path / f"shot{k}"
        folder.mkdir()
        (folder / "c.ocio").write_text(LEGACY_CONFIG % {"k": k})
        monkeypatch.chdir(folder)
        assert np.allclose(scaled("c.ocio")[..., :3], plate[..., :3] * k, rtol=1e-6), k
    # Deleted: refused, not remembered.
    config.unlink()
    with pytest.raises(ValueError, match="cannot use OpenColorIO config"):
        scaled(str(config))


def test_a_conversion_to_nan_is_refused(db, tmp_path):
    config = tmp_path / "nan.ocio"
    config.write_text(LEGACY_CONFIG % {"k": 2})
    message = (f"cannot convert to colour space 'broken' of OpenColorIO config '{config}': its "
               "transform gives NaN for 14400 pixels of the frame")
    with pytest.raises(nocteva.Error, match=message.replace("(", "[(]")):
        nocteva.render(db=db, **FRAME, colorspace="broken", ocio_config=str(config),
                       ocio_linear="linear")
    out = tmp_path / "nan.exr"
    # Through both EXR writers.
    for kind in [["--pixel-type", "float", "--compression", "none"],
                 ["--pixel-type", "half", "--compression", "piz"]]:
        r = subprocess.run([PROGRAM, "render", "--quiet", "--db", db, *FRAME_FLAGS[:-4], *kind,
                            "--colorspace", "broken", "--ocio-config", str(config),
                            "--ocio-linear", "linear", "-o", str(out)],
                           capture_output=True, text=True)
        assert r.returncode != 0 and message in r.stderr, r.stderr
        assert sorted(os.listdir(tmp_path)) == ["nan.ocio"]


def test_configs_are_regular_files(db, tmp_path, monkeypatch):
    fifo = tmp_path / "fifo.ocio"
    os.mkfifo(fifo)
    (tmp_path / "folder.ocio").mkdir()
    big = tmp_path / "big.ocio"
    with open(big, "wb") as f:
        f.truncate((64 << 20) + 1)
    cases = [
        (fifo, "it is a FIFO, not a regular file"),
        (tmp_path / "folder.ocio", "it is a directory"),
        (big, "it is larger than 67108864 bytes"),
    ]
    for path, why in cases:
        message = f"cannot use OpenColorIO config '{path}': {why}"
        # As the argument, and as $OCIO even for the program's own space.
        with pytest.raises(ValueError, match=message):
            nocteva.render(db=db, format="64x36", colorspace="ACEScg", ocio_config=str(path))
        monkeypatch.setenv("OCIO", str(path))
        with pytest.raises(ValueError, match=message):
            nocteva.render(db=db, format="64x36")
        monkeypatch.delenv("OCIO")
        for flags, env in [(["--ocio-config", str(path)], {}), ([], {"OCIO": str(path)})]:
            r = subprocess.run([PROGRAM, "render", "--quiet", "--db", db, "--format", "64x36",
                                "-o", str(tmp_path / "x.exr")] + flags,
                               capture_output=True, text=True, timeout=60,
                               env={**os.environ, **env})
            assert r.returncode != 0 and message in r.stderr, r.stderr
