"""Type stubs of the nocteva module: frames of the ZozovodAV star-field node,
star databases as NumPy views, catalogue import and the sky over a site."""
import datetime
import os
from typing import Any, Dict, Mapping, Optional, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt

Number = Union[int, float]
Path = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
KnobValue = Union[Number, bool, str, Sequence[Number]]
Instant = Union[str, datetime.datetime]

class Error(RuntimeError):
    """A render, a database or an import failed; the text is the program's message."""

class Warning(UserWarning):
    """What a render reports but does not stop for."""

def render(
    *,
    db: Optional[Path] = None,
    frame: int = 1,
    format: Optional[str] = None,
    knobs: Optional[Mapping[str, KnobValue]] = None,
    knob_files: Sequence[Path] = (),
    camera: Optional[Path] = None,
    translate: Optional[Sequence[Number]] = None,
    rotate: Optional[Sequence[Number]] = None,
    look_at: Optional[Sequence[Number]] = None,
    focal: Optional[Number] = None,
    haperture: Optional[Number] = None,
    vaperture: Optional[Number] = None,
    colorspace: str = "lin_rec709",
    alpha: str = "coverage",
    plugin_path: str = "",
    threads: int = 0,
    site: Optional[Sequence[Number]] = None,
    time: Optional[Instant] = None,
    time_frame: Optional[int] = None,
    fps: Optional[Number] = None,
    north: Optional[Number] = None,
    dut1: Optional[Number] = None,
    aim: Optional[Sequence[Number]] = None,
    ocio_config: Optional[Path] = None,
    ocio_linear: Optional[str] = None,
    bodies: Optional[str] = None,
    atmosphere: Union[None, bool, Mapping[str, Number]] = None,
) -> npt.NDArray[np.float32]: ...
def sky(
    *,
    site: Sequence[Number],
    time: Instant,
    north: float = 0.0,
    dut1: float = 0.0,
    aim: Optional[Tuple[Number, Number]] = None,
    look_at: Optional[Tuple[Number, Number]] = None,
    field: float = 60.0,
    atmosphere: Union[None, bool, Mapping[str, Number]] = None,
    star: Optional[str] = None,
    catalog: Optional[Path] = None,
) -> Dict[str, Any]: ...
def envmap(
    *,
    db: Path,
    output: Path,
    layout: str = "latlong",
    size: int = 8192,
    frame: Optional[str] = None,
    up: str = "y",
    spot: Optional[float] = None,
    site: Optional[Sequence[Number]] = None,
    time: Optional[Instant] = None,
    north: Optional[float] = None,
    dut1: Optional[float] = None,
    brightness: float = 5.0,
    saturation: float = 0.4,
    tint_strength: float = 0.0,
    tint_color: Optional[Sequence[Number]] = None,
    lum_threshold: float = 0.0001,
    lum_max: Optional[float] = None,
    bias: float = 1.0,
    faint_light: bool = False,
    pixel_type: str = "half",
    mipmaps: bool = True,
    threads: int = 0,
) -> Dict[str, Any]: ...
def open_database(path: Path) -> np.ndarray: ...
def import_catalog(
    source: Path,
    output: Path,
    *,
    preset: str = "",
    format: str = "auto",
    ra: str = "",
    dec: str = "",
    mag: str = "",
    color: str = "",
    distance: str = "",
    distances: bool = False,
    skip_invalid: bool = False,
) -> Dict[str, int]: ...
def synth_database(
    output: Path,
    *,
    stars: Optional[int] = None,
    seed: int = 1,
    brightest: Optional[float] = None,
    faintest: Optional[float] = None,
    zero_point: float = 0.0,
    distances: bool = False,
    nearest: Optional[float] = None,
    farthest: Optional[float] = None,
    galaxy: bool = False,
    fainter_than: Optional[float] = None,
    brighter_than: Optional[float] = None,
    zones: bool = False,
    zone_level: Optional[int] = None,
) -> Dict[str, Any]: ...
def merge_databases(
    inputs: Sequence[Path], output: Path, *, zone_level: Optional[int] = None
) -> Dict[str, Any]: ...
