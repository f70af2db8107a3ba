"""Shared fixtures: the programs' folder, the example DEM and seeded random DEMs."""
import os
import pathlib
import subprocess

import numpy as np
import pytest

SOURCE = pathlib.Path(os.environ.get("CT_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
BIN = pathlib.Path(os.environ.get("CT_BIN_DIR", SOURCE / "build" / "bin"))
EXAMPLE = SOURCE / "examples" / "jacksboro" / "jacksboro_utm16n_75m.asc"

UTM16N = open(SOURCE / "examples" / "jacksboro" / "jacksboro_utm16n_75m.prj").read()
WGS84 = ('GEOGCS["WGS 84",DATUM["WGS_1984",SPHEROID["WGS 84",6378137,298.257223563]],'
         'PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433]]')


def run(program, *args, cwd=None):
    """Runs one of the programs; returns its standard output, failing the test on a non-zero status."""
    done = subprocess.run([str(BIN / program), *map(str, args)], cwd=cwd, capture_output=True, text=True)
    assert done.returncode == 0, f"{program} {' '.join(map(str, args))}: {done.stdout}{done.stderr}"
    return done.stdout


def has_raster_plugin():
    return (BIN / "libct_gridio_gdal.so").exists()


def random_dem(seed, nrows, ncols, holes=True):
    """A rough surface with valleys, plateaus (flats) and, with holes, cells without data (NaN)."""
    rng = np.random.default_rng(seed)
    r, c = np.mgrid[0:nrows, 0:ncols]
    z = 100 + 0.3 * r + 0.1 * c + 5 * np.sin(c / 7.0) * np.cos(r / 5.0) + rng.normal(0, 1.5, (nrows, ncols))
    # Whole metres make flats and ties that the rules must settle.
    z = np.round(z).astype(np.float32)
    if holes:
        for _ in range(3):
            i, j = rng.integers(1, nrows - 3), rng.integers(1, ncols - 3)
            z[i:i + 2, j:j + 3] = np.nan
    return z


def files_of(folder):
    return sorted(p.name for p in pathlib.Path(folder).iterdir() if not p.name.endswith("demnet.json"))


def assert_same_files(expected, got):
    """Every file demnet wrote (but its run record) has the same bytes in got."""
    names = files_of(expected)
    assert names == files_of(got)
    for name in names:
        a = (pathlib.Path(expected) / name).read_bytes()
        b = (pathlib.Path(got) / name).read_bytes()
        assert a == b, f"{name} differs"


@pytest.fixture(scope="session")
def ct():
    import channeltools
    return channeltools
