"""The Moon's and the planets' places from `nocteva sky --json` against JPL's
DE405 ephemeris, as casacore reads it.

casacore's measures take the planets from the JPL table named by the
`measures.jpl.ephemeris` setting (DE200 unless told otherwise, and Debian
ships no DE200: it reports the table as corrupted): a settings file chosen
through CASARCFILES names DE405 and the folder Debian installs it in. Its
apparent place (APP: light time, deflection by the Sun for a source at the
body's distance, aberration, the true equator and equinox of date) is
geocentric even with a site in the frame; only its TOPO and HADEC places add
the site, and those need a UTC it cannot make without a leap-second table. Without a leap-second table
casacore cannot turn UTC into its time scales, so the instants are handed to it
in TDB (taken as TT; they differ by under 2 ms) from ERFA's own time scales,
through ctypes.

Topocentric places are not taken from casacore: they are built here from the
geocentric apparent place, the body's distance, the site's place on the
WGS84 ellipsoid turned by the Greenwich apparent sidereal time (ERFA, UT1 =
UTC), and the site's velocity (diurnal aberration); then hour angle and
declination become azimuth and altitude with the geodetic latitude.

Run: solar_system_de405_test.py NOCTEVA_PROGRAM. Exits 77 (skipped) without
casacore or its DE405 table.
"""
import ctypes
import json
import math
import os
import subprocess
import sys
import tempfile

DE405 = "/usr/share/casacore/data/ephemerides/DE405"
SKIP = 77

# Instants spread over 1960-2059, the span DE405 holds here.
INSTANTS = [
    "1960-03-01T00:00:00Z", "1964-11-17T05:43:00Z", "1969-07-20T20:17:40Z",
    "1973-05-08T13:00:00Z", "1977-09-30T23:59:00Z", "1982-02-14T08:20:00Z",
    "1986-06-22T17:05:00Z", "1990-10-04T02:40:00Z", "1995-01-29T11:11:11Z",
    "1999-08-11T11:03:00Z", "2003-08-27T09:51:00Z", "2007-12-24T19:30:00Z",
    "2012-06-06T01:29:00Z", "2016-05-09T14:57:00Z", "2020-12-21T18:22:00Z",
    "2024-04-08T18:17:00Z", "2028-07-31T06:00:00Z", "2033-03-20T10:10:00Z",
    "2037-11-02T21:45:00Z", "2042-04-19T04:30:00Z", "2046-09-09T15:15:00Z",
    "2051-01-25T07:07:00Z", "2055-06-30T12:00:00Z", "2059-12-20T23:00:00Z",
]
SITES = [(51.4779, -0.0015, 46.0), (-24.6272, -70.4042, 2635.0)]
TOLERANCE = {"neptune": 3.5}  # arcseconds; 2 for every other body
ARCSEC = math.pi / 648000


def load_erfa():
    erfa = ctypes.CDLL("liberfa.so.1")
    d = ctypes.c_double
    erfa.eraDtf2d.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                              ctypes.c_int, ctypes.c_int, d, ctypes.POINTER(d), ctypes.POINTER(d)]
    erfa.eraUtctai.argtypes = [d, d, ctypes.POINTER(d), ctypes.POINTER(d)]
    erfa.eraTaitt.argtypes = [d, d, ctypes.POINTER(d), ctypes.POINTER(d)]
    erfa.eraGst06a.argtypes = [d, d, d, d]
    erfa.eraGst06a.restype = d
    erfa.eraGd2gc.argtypes = [ctypes.c_int, d, d, d, ctypes.POINTER(d)]
    return erfa


def julian_dates(erfa, text):
    """UTC and TT of an ISO instant ending in Z, as two-part Julian dates."""
    date, clock = text.rstrip("Z").split("T")
    y, mo, dd = (int(v) for v in date.split("-"))
    h, mi, s = clock.split(":")
    u1, u2, a1, a2, t1, t2 = (ctypes.c_double() for _ in range(6))
    assert erfa.eraDtf2d(b"UTC", y, mo, dd, int(h), int(mi), float(s), u1, u2) >= 0
    assert erfa.eraUtctai(u1, u2, a1, a2) >= 0
    erfa.eraTaitt(a1, a2, t1, t2)
    return (u1.value, u2.value), (t1.value, t2.value)


def unit(ra, dec):
    return [math.cos(dec) * math.cos(ra), math.cos(dec) * math.sin(ra), math.sin(dec)]


def separation(a, b):
    """Angle between two unit vectors, arcseconds."""
    cross = [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]
    dot = sum(x * y for x, y in zip(a, b))
    return math.atan2(math.sqrt(sum(c * c for c in cross)), dot) / ARCSEC


def topocentric_azalt(erfa, utc, tt, site, ra, dec, distance_au):
    """Azimuth and altitude (radians) of a body whose geocentric apparent place
    (true equator and equinox of date) is ra, dec at distance_au."""
    lat, lon, height = site
    xyz = (ctypes.c_double * 3)()
    assert erfa.eraGd2gc(1, math.radians(lon), math.radians(lat), height, xyz) == 0
    last = erfa.eraGst06a(utc[0], utc[1], tt[0], tt[1])  # UT1 = UTC
    c, s = math.cos(last), math.sin(last)
    au = 149597870700.0
    # The site in the true equator of date, au; its velocity as a fraction of c.
    r = [(c * xyz[0] - s * xyz[1]) / au, (s * xyz[0] + c * xyz[1]) / au, xyz[2] / au]
    omega = 7.292115e-5
    v = [-omega * r[1] * au / 299792458.0, omega * r[0] * au / 299792458.0, 0.0]
    g = unit(ra, dec)
    p = [distance_au * gi - ri for gi, ri in zip(g, r)]
    n = math.sqrt(sum(x * x for x in p))
    p = [x / n + vi for x, vi in zip(p, v)]  # first-order diurnal aberration
    n = math.sqrt(sum(x * x for x in p))
    p = [x / n for x in p]
    # Hour angle and declination, then the local horizon.
    tra, tdec = math.atan2(p[1], p[0]), math.asin(p[2])
    ha = last + math.radians(lon) - tra
    phi = math.radians(lat)
    east = -math.cos(tdec) * math.sin(ha)
    north = math.sin(tdec) * math.cos(phi) - math.cos(tdec) * math.cos(ha) * math.sin(phi)
    up = math.sin(tdec) * math.sin(phi) + math.cos(tdec) * math.cos(ha) * math.cos(phi)
    return math.atan2(east, north), math.asin(up)


def main():
    program = sys.argv[1]
    if not os.path.isdir(DE405):
        print("skipped: no DE405 table for casacore")
        return SKIP
    with tempfile.NamedTemporaryFile("w", suffix=".casarc", delete=False) as rc:
        rc.write("measures.jpl.ephemeris: DE405\n")
        rc.write("measures.directory: " + os.path.dirname(os.path.dirname(DE405)) + "\n")
    os.environ["CASARCFILES"] = rc.name
    try:
        from casacore.measures import measures
    except ImportError:
        print("skipped: no python3-casacore")
        return SKIP
    erfa = load_erfa()
    dm = measures()
    worst, failures = {}, []
    for when in INSTANTS:
        utc, tt = julian_dates(erfa, when)
        dm.do_frame(dm.epoch("tdb", "%.12fd" % (tt[0] - 2400000.5 + tt[1])))
        for si, site in enumerate(SITES):
            out = subprocess.run([program, "sky", "--json", "--site", "%g,%g,%g" % site, "--time",
                                  when], capture_output=True, text=True, check=True).stdout
            bodies = {b["name"]: b for b in json.loads(out)["bodies"]}
            for name, b in bodies.items():
                ref = dm.measure(dm.direction(name.upper()), "APP")
                ra, dec = ref["m0"]["value"], ref["m1"]["value"]
                ours = unit(math.radians(b["ra"]), math.radians(b["dec"]))
                off = separation(ours, unit(ra, dec))
                worst[name] = max(worst.get(name, 0), off)
                if si == 0 and off > TOLERANCE.get(name, 2.0):
                    failures.append('%s %s geocentric: %.2f"' % (when, name, off))
                if name == "moon":
                    az, alt = topocentric_azalt(erfa, utc, tt, site, ra, dec, b["distance_au"])
                    got = unit(math.radians(b["az"]), math.radians(b["alt"]))
                    off = separation(got, unit(az, alt))
                    worst["moon topocentric"] = max(worst.get("moon topocentric", 0), off)
                    if off > 2.0:
                        failures.append('%s moon topocentric at %s: %.2f"' % (when, site, off))
    for name, off in worst.items():
        print('%-18s worst %.3f"' % (name, off))
    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
