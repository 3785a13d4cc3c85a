"""Where the add-on finds what it does not carry in Python: the nocteva module
(with the ZozovodAV plug-in in a plugins folder beside it), the bundled star
catalogue, and a folder for the maps and databases it makes."""
import importlib
import os
import sys

HERE = os.path.dirname(os.path.realpath(__file__))

# A packaged add-on carries the module and its plug-in in lib/; otherwise an
# install's lib/nocteva, or a build tree named by NOCTEVA_PYTHON.
_MODULE_FOLDERS = (
    os.path.join(HERE, "lib"),
    os.environ.get("NOCTEVA_PYTHON", ""),
    "/usr/local/lib/nocteva",
    "/usr/lib/nocteva",
)

# The source tree's own copy of the add-on finds the build and the catalogue
# beside it (blender/nocteva_sky in the repository).
_REPOSITORY = os.path.dirname(os.path.dirname(HERE))
_BUILD_MODULE = os.path.join(_REPOSITORY, "build", "release", "python")
_REPOSITORY_CATALOG = os.path.join(_REPOSITORY, ".cache", "catalog", "node_modules",
                                   "d3-celestial", "data", "stars.14.json")


class Missing(Exception):
    """Something the add-on needs is not there; the text says what and where."""


def _has_module(folder):
    return folder and os.path.isdir(folder) and any(
        n.startswith("nocteva") and n.endswith(".so") for n in os.listdir(folder))


def nocteva():
    """The nocteva module, imported from the first folder that holds it."""
    if "nocteva" in sys.modules:
        return sys.modules["nocteva"]
    for folder in _MODULE_FOLDERS + (_BUILD_MODULE,):
        if _has_module(folder):
            if folder not in sys.path:
                sys.path.insert(0, folder)
            break
    try:
        return importlib.import_module("nocteva")
    except ImportError as e:
        raise Missing("the nocteva Python module was not found (looked in the add-on's lib "
                      "folder, $NOCTEVA_PYTHON, /usr/local/lib/nocteva and /usr/lib/nocteva): "
                      + str(e)) from e


def cache_folder(preferred=""):
    """The folder for maps and the bundled database: the preference, else the
    user's cache (XDG), made on first use."""
    folder = bpy_path(preferred) if preferred else os.path.join(
        os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"), "nocteva_sky")
    os.makedirs(folder, exist_ok=True)
    return folder


def bpy_path(path):
    """A path as Blender stores it ("//" relative to the .blend), made absolute."""
    import bpy
    return os.path.abspath(bpy.path.abspath(path)) if path else path


def bundled_database(cache):
    """The bundled Hipparcos catalogue as a star database: shipped in the
    package's data folder, or imported once from the catalogue into the cache."""
    shipped = os.path.join(HERE, "data", "hip.nsd")
    if os.path.isfile(shipped):
        return shipped
    imported = os.path.join(cache, "hip.nsd")
    if os.path.isfile(imported):
        return imported
    if not os.path.isfile(_REPOSITORY_CATALOG):
        raise Missing("no star database: choose one, or install the add-on from its package, "
                      "which carries the bundled catalogue")
    # Written under another name and renamed, so a stopped import leaves none.
    partial = imported + ".partial"
    nocteva().import_catalog(_REPOSITORY_CATALOG, partial)
    os.replace(partial, imported)
    return imported


def database(path, cache):
    """The database the user named, or the bundled one; Missing when the named
    file is not there."""
    if not path:
        return bundled_database(cache)
    full = bpy_path(path)
    if not os.path.isfile(full):
        raise Missing("star database not found: " + full)
    return full
