"""Bad input, layouts, threads, memory, the module's symbols and its manners as a guest."""
import ctypes
import ctypes.util
import os
import pathlib
import shutil
import subprocess
import sys
import threading

import numpy as np
import pytest

from conftest import EXAMPLE, UTM16N, has_raster_plugin, random_dem

GT = (500000.0, 30.0, 0.0, 4000000.0, 0.0, -30.0)
# The process's memory is the sanitizers' as much as the module's under them.
MEASURES_MEMORY = pytest.mark.skipif(bool(os.environ.get("CT_SANITIZED")), reason="the sanitizers' memory swamps it")
Z = random_dem(7, 30, 40, holes=False)


def bad_cases(ct):
    ok = Z
    return [
        # call, exception, message (the whole line)
        (lambda: ct.fill(ok.astype(np.complex64), GT), TypeError,
         "channeltools: the DEM has cells of type complex64, not real numbers"),
        (lambda: ct.fill(ok.astype(bool), GT), TypeError, "channeltools: the DEM has cells of type bool, not real numbers"),
        (lambda: ct.fill(ok.tolist(), GT), TypeError, "channeltools: the DEM is not a numpy array"),
        (lambda: ct.fill(ok[0], GT), ValueError, "channeltools: the DEM has 1 dimensions, not 2 (rows, columns)"),
        (lambda: ct.fill(ok[None], GT), ValueError, "channeltools: the DEM has 3 dimensions, not 2 (rows, columns)"),
        (lambda: ct.fill(np.zeros((0, 5), np.float32), GT), ValueError, "channeltools: the DEM has no cells"),
        (lambda: ct.fill(ok, GT[:5]), ValueError, "channeltools: a geotransform is six numbers, not 5"),
        (lambda: ct.fill(ok, "abc"), TypeError, "channeltools: the geotransform is not a sequence of six numbers"),
        (lambda: ct.fill(ok, (0, 30, 1, 0, 0, -30)), ValueError, "channeltools: the geotransform's cells are rotated"),
        (lambda: ct.fill(ok, (0, 30, 0, 0, 0, 30)), ValueError,
         "channeltools: the geotransform's rows do not run from north to south"),
        (lambda: ct.fill(ok, (0, 30, 0, 0, 0, -20)), ValueError, "channeltools: the geotransform's cells are not square"),
        (lambda: ct.fill(ok, GT, method="breach"), ValueError,
         "channeltools: the fill 'breach' is neither 'level' nor 'epsilon'"),
        (lambda: ct.fill(ok, GT, crs=5), TypeError,
         "channeltools: the crs is neither WKT text nor an object with to_wkt()"),
        (lambda: ct.flow_accumulation(ok), TypeError, "channeltools: the directions has cells of type float32, not integers"),
        (lambda: ct.flow_accumulation(np.full((3, 3), 9, np.int16)), ValueError,
         "channeltools: the D8 direction at row 0, column 0 is 9, not a code from -1 (no data) to 8"),
        (lambda: ct.flow_accumulation(np.full((3, 3), 70000, np.int64)), ValueError,
         "channeltools: the D8 direction at row 0, column 0 is 70000, not a code from -1 (no data) to 8"),
        (lambda: ct.extract_network(ok, GT), ValueError, "channeltools: give one of threshold_cells and area"),
        (lambda: ct.extract_network(ok, GT, threshold_cells=5, area=5), ValueError,
         "channeltools: give one of threshold_cells and area"),
        (lambda: ct.extract_network(ok, GT, threshold_cells=-5), ValueError,
         "demnet: the channel threshold '-5' is not a positive number of cells"),
        (lambda: ct.extract_network(ok, GT, area=0), ValueError,
         "demnet: the channel area '0' is not a positive number of map units squared"),
        (lambda: ct.extract_network(ok, GT, threshold_cells=5, snap=-1), ValueError,
         "demnet: the snap radius '-1' is not a number of cells of 0 or more"),
        (lambda: ct.extract_network(ok, GT, threshold_cells=5, outlet=(1, 2)), ValueError,
         "demnet: the outlet (1, 2) lies outside the DEM '<array>'"),
        (lambda: ct.extract_network(ok, GT, threshold_cells=5, outlet=(1, 2, 3)), ValueError,
         "channeltools: the outlet is two numbers, x and y in map units"),
        (lambda: ct.extract_network(np.full((9, 9), np.nan, np.float32), GT, threshold_cells=5), ValueError,
         "demnet: the DEM '<array>' has no cell with data"),
        (lambda: ct.extract_network(ok, GT, threshold_cells=1e9), ValueError,
         "demnet: no basin of '<array>' reaches the channel threshold of 1e+09 cells (the largest drains "),
        (lambda: ct.read_grid("/nonexistent/dem.asc"), ValueError, "ERROR: Cannot open input file (/nonexistent/dem.asc)."),
        (lambda: ct.read_network("/nonexistent/x"), ValueError, None),
    ]


def test_bad_input_raises_the_programs_line(ct):
    for i, (call, kind, message) in enumerate(bad_cases(ct)):
        with pytest.raises(kind) as e:
            call()
        text = str(e.value).strip()
        assert "\n" not in text, (i, text)
        if message is not None:
            assert text.startswith(message), (i, text)
            if not message.endswith(" "):
                assert text == message, (i, text)


def test_bad_tables_and_statistics(ct, tmp_path):
    net = ct.extract_network(Z, GT, threshold_cells=5)
    with pytest.raises(ValueError, match="^netstats: -binwidth '-1' is out of range"):
        ct.statistics(net, binwidth=-1)
    with pytest.raises(ValueError, match="^channeltools: -pairs reads files"):
        ct.statistics(net, pairs=True)
    with pytest.raises(ValueError):
        ct.link_table(net, link_no=len(net.links["link_no"]) + 5)
    with pytest.raises(ValueError, match="not of the network's grid size"):
        ct.subbasins(net, np.zeros((3, 3), np.int16), 1)
    with pytest.raises(ValueError, match="negative"):
        ct.subbasins(net, net.grids["p"], -1)
    with pytest.raises(ValueError, match="holds no grids"):
        net.write(str(tmp_path / "x.asc"))
        ct.read_network(str(tmp_path / "x.asc")).write(str(tmp_path / "y.asc"))


def test_layouts_give_the_same_results(ct):
    z = random_dem(11, 37, 29)
    expect = ct.extract_network(z, GT, threshold_cells=8)
    padded = np.full((37 * 2, 29 * 3), 5.0)
    padded[::2, ::3] = z
    for layout in (np.asfortranarray(z), padded[::2, ::3], z.astype(np.float64), np.asfortranarray(z.astype(np.float64))):
        got = ct.extract_network(layout, GT, threshold_cells=8)
        for k in expect.links:
            assert np.array_equal(got.links[k], expect.links[k])
        for k in expect.grids:
            assert np.array_equal(got.grids[k], expect.grids[k])
    # A no-data value as NaN.
    marked = np.where(np.isnan(z), -9999, z).astype(np.float32)
    got = ct.extract_network(marked, GT, threshold_cells=8, nodata=-9999)
    assert np.array_equal(got.grids["p"], expect.grids["p"])
    filled = ct.fill(marked, GT, nodata=-9999)
    assert np.array_equal(np.isnan(filled), np.isnan(z))
    # Results are Fortran-ordered (nrows, ncols).
    assert expect.grids["p"].shape == z.shape and expect.grids["p"].flags.f_contiguous


def test_threads_do_not_change_results(ct):
    z = random_dem(5, 700, 520)  # past the size at which steps take threads
    try:
        ct.set_threads(1)
        assert ct.threads() == 1
        one = ct.extract_network(z, GT, threshold_cells=50)
        one_grids = dict(one.grids)  # made on request, so under this setting
        ct.set_threads(6)
        six = ct.extract_network(z, GT, threshold_cells=50)
        six_grids = dict(six.grids)
    finally:
        ct.set_threads(0)
    for k in one_grids:
        assert np.array_equal(one_grids[k], six_grids[k]), k
    for k in one.points:
        assert np.array_equal(one.points[k], six.points[k]), k


def test_two_python_threads_at_once(ct):
    dems = [random_dem(20 + i, 600, 480) for i in range(2)]
    alone = [ct.extract_network(z, GT, threshold_cells=40) for z in dems]
    together = [None, None]
    start = threading.Barrier(2)

    def work(i):
        start.wait()
        net = ct.extract_network(dems[i], GT, threshold_cells=40)
        # Both networks' grids made at once too, and one network's by both threads.
        together[i] = (net, dict(net.grids), dict(alone[0].grids))

    threads = [threading.Thread(target=work, args=(i,)) for i in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for a, (b, grids, first) in zip(alone, together):
        for k in a.grids:
            assert np.array_equal(a.grids[k], grids[k]), k
            assert np.array_equal(alone[0].grids[k], first[k]), k
        for k in a.links:
            assert np.array_equal(a.links[k], b.links[k]), k


def test_gil_released_during_computation(ct):
    z = random_dem(3, 900, 900)
    ticks = []
    done = threading.Event()

    def count():
        while not done.is_set():
            ticks.append(1)

    t = threading.Thread(target=count)
    t.start()
    try:
        ct.extract_network(z, GT, threshold_cells=100)
    finally:
        done.set()
        t.join()
    assert len(ticks) > 100


MEMORY_SCRIPT = r"""
import gc, resource, sys, tempfile
import numpy as np
import channeltools as ct
def peak():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
def now():
    return int(open("/proc/self/statm").read().split()[1]) * 4096
n = 4000
# Made a band of rows at a time, so that the peak before the call is the array's.
z = np.empty((n, n), np.float32, order="F")
c = np.arange(n, dtype=np.float32)[None, :]
for top in range(0, n, 50):
    r = np.arange(top, top + 50, dtype=np.float32)[:, None]
    z[top:top + 50] = 100 + 0.01 * r + 0.02 * c + 3 * np.sin(c / 50.0) * np.cos(r / 40.0)
gt = (0.0, 10.0, 0.0, 40000.0, 0.0, -10.0)
base = peak()
net = ct.extract_network(z, gt, threshold_cells=1000)
extract = peak()
links = len(net.links["link_no"])
with_network = now()
del net
gc.collect()
held = with_network - now()
net = ct.extract_network(z, gt, threshold_cells=1000)
with tempfile.TemporaryDirectory() as folder:
    net.write(folder + "/x" + sys.argv[1])
written = peak()
print((extract - base) / z.size, held / z.size, (written - base) / z.size, links)
"""


@MEASURES_MEMORY
def test_large_extract_network_peak_memory(ct):
    """4000 x 4000, bytes a cell beyond the caller's array. extract_network: the DEM copied once into
    the surface (4), the D8 codes (2) and the flats' mask (4) with the work lists of the fill and the
    flats, about 10.5 at the peak; the D8 area is worked by tiles, so a whole-grid area held beside
    the codes (11 with its counts) or a second copy of the DEM would pass 11.5. The
    network then holds the surface and the codes, 6 (the D8 area kept would make it 10). write()
    makes, writes and frees one grid at a time: its peak is the D-infinity area's (the flow 6 and the
    area in double precision 8 besides the network's 6); the five grids held at once would pass 28."""
    ext = ".tif" if has_raster_plugin() else ".asc"
    done = subprocess.run([sys.executable, "-c", MEMORY_SCRIPT, ext], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    extract, held, written, links = done.stdout.split()
    assert int(links) > 0
    assert float(extract) < 11.5, extract
    # The surface and the codes are given back on release (the bound below: at least the surface).
    assert 3.5 < float(held) < 7.5, held
    assert float(written) < 28, written


@MEASURES_MEMORY
def test_fortran_array_is_read_in_place(ct):
    script = r"""
import resource, numpy as np, channeltools as ct
n = 3000
z = np.asfortranarray(np.add.outer(np.arange(n, dtype=np.float32), np.arange(n, dtype=np.float32)))
base = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
p = ct.flow_directions(z, (0.0, 1.0, 0.0, float(n), 0.0, -1.0))
print((resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024 - base) / (n * n))
"""
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    # The codes (2 bytes) and the flats' work, with no copy of the surface (4).
    per_cell = float(done.stdout)
    assert per_cell < 3, per_cell


def copy_cases(ct, folder):
    f32 = np.asfortranarray(Z)
    holes = f32.copy(order="F")
    holes[3, 4] = np.nan
    codes = ct.flow_directions(f32, GT)  # Fortran-ordered int16
    area = ct.flow_accumulation(codes)   # Fortran-ordered int32
    network = ct.extract_network(f32, GT, threshold_cells=20)
    return [
        # call, input arrays it copies (a step that changes its surface copies it once)
        (lambda: ct.flow_directions(f32, GT), 0),
        (lambda: ct.flow_directions(np.ascontiguousarray(f32), GT), 1),
        (lambda: ct.flow_directions(f32.astype(np.float64, order="F"), GT), 1),
        (lambda: ct.dinf(f32, GT), 0),
        (lambda: ct.flow_accumulation(codes), 0),
        (lambda: ct.flow_accumulation(np.ascontiguousarray(codes)), 1),
        (lambda: ct.flow_accumulation(codes.astype(np.int32, order="F")), 1),
        (lambda: ct.fill(f32, GT), 1),
        (lambda: ct.extract_network(f32, GT, threshold_cells=20), 1),
        (lambda: ct.extract_network(Z[::-1][::-1], GT, threshold_cells=20), 1),
        (lambda: ct.write_grid(str(folder / "a.asc"), f32, GT), 0),
        (lambda: ct.write_grid(str(folder / "b.asc"), holes, GT), 1),  # NaN written as -1
        (lambda: ct.write_grid(str(folder / "c.asc"), codes, GT), 0),
        (lambda: ct.write_grid(str(folder / "d.asc"), area, GT), 0),
        (lambda: ct.write_grid(str(folder / "e.asc"), np.ascontiguousarray(area), GT), 1),
        (lambda: ct.subbasins(network, codes, 1), 1),  # into the labelling's own grid
    ]


def test_inputs_in_the_library_layout_are_not_copied(ct, tmp_path):
    for i, (call, copies) in enumerate(copy_cases(ct, tmp_path)):
        before = ct._input_copies()
        call()
        assert ct._input_copies() - before == copies, f"case {i}"


def test_view_reads_the_callers_memory(ct):
    # Read in place, the caller's later change to the array shows in the next call.
    z = np.asfortranarray(Z)
    p = ct.flow_directions(z, GT)
    z[:, :] = z[:, ::-1]
    assert np.array_equal(ct.flow_directions(z, GT), ct.flow_directions(np.ascontiguousarray(z), GT))
    assert not np.array_equal(ct.flow_directions(z, GT), p)
    assert np.array_equal(ct.flow_directions(np.asfortranarray(Z), GT), p)


def test_grids_made_on_request(ct):
    net = ct.extract_network(Z, GT, threshold_cells=20)
    assert list(net.grids) == ["p", "ad8", "sd8", "sca", "slp"] and len(net.grids) == 5
    with pytest.raises(KeyError):
        net.grids["filled"]
    for name in net.grids:
        a = net.grids[name]
        # Held by the caller: the same array again, read-only as every caller shares it.
        assert net.grids[name] is a, name
        assert not a.flags.writeable and a.flags.f_contiguous, name
        kept = a.copy()
        del a
        # Dropped: made again, the same cells.
        assert np.array_equal(net.grids[name], kept), name
    assert np.shares_memory(net.grids["p"], net.grids["p"])
    # A Network keeps its memory alive after the name is gone.
    p = net.grids["p"]
    expected = p.copy()
    del net
    assert np.array_equal(p, expected)


@pytest.mark.parametrize("method", ["level", "epsilon"])
def test_network_surface_is_fill(ct, method):
    z = random_dem(11, 40, 35)  # with holes: NaN stays NaN
    net = ct.extract_network(z, GT, threshold_cells=10, fill=method)
    filled = ct.fill(z, GT, method=method)
    assert np.array_equal(net.filled, filled, equal_nan=True)
    assert not net.filled.flags.writeable


def test_read_network_has_no_grids(ct, tmp_path):
    net = ct.extract_network(Z, GT, threshold_cells=20)
    net.write(str(tmp_path / "x.asc"))
    read = ct.read_network(str(tmp_path / "x.asc"))
    assert dict(read.grids) == {} and read.filled is None
    with pytest.raises(KeyError):
        read.grids["p"]
    with pytest.raises(ValueError, match="holds no grids"):
        read.write(str(tmp_path / "y.asc"))


def test_docstrings_on_everything(ct):
    public = [n for n in dir(ct) if not n.startswith("_")]
    for name in public:
        assert getattr(ct, name).__doc__, name
    for name in ("links", "points", "grids", "write", "to_pandas", "to_geopandas", "crs", "geotransform"):
        assert getattr(ct.Network, name).__doc__, name
    text = ct.__doc__ + "".join(getattr(ct, n).__doc__ for n in public)
    for word in ("geotransform", "NaN", "float32", "int16", "int32"):
        assert word in text


def test_exports_only_the_entry_point(ct):
    nm = shutil.which("nm")
    if not nm:
        pytest.skip("no nm")
    out = subprocess.run([nm, "-D", "--defined-only", ct.__file__], capture_output=True, text=True).stdout
    names = {line.split()[-1] for line in out.splitlines() if line.strip()}
    assert "PyInit_channeltools" in names
    for c_function in ("gridread", "gridwrite", "matalloc", "nameadd", "readline", "eol"):
        assert c_function not in names
    assert not [n for n in names if "ct" in n and n.startswith("_ZN2ct")]


@pytest.mark.skipif(not has_raster_plugin(), reason="no raster plug-in in this build")
def test_gdal_error_handler_and_options_stay_the_hosts(ct, tmp_path):
    lib = ctypes.util.find_library("gdal")
    if not lib:
        pytest.skip("no libgdal")
    gdal = ctypes.CDLL(lib)
    Handler = ctypes.CFUNCTYPE(None, ctypes.c_int, ctypes.c_int, ctypes.c_char_p)
    gdal.CPLSetErrorHandler.restype = ctypes.c_void_p
    gdal.CPLSetErrorHandler.argtypes = [ctypes.c_void_p]
    gdal.CPLGetConfigOption.restype = ctypes.c_char_p
    gdal.CPLGetConfigOption.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
    gdal.CPLSetConfigOption.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
    mine = Handler(lambda cls, no, msg: None)
    mine_ptr = ctypes.cast(mine, ctypes.c_void_p).value
    before = gdal.CPLSetErrorHandler(mine_ptr)
    gdal.CPLSetConfigOption(b"GDAL_VRT_ENABLE_PYTHON", b"TRUSTED_MODULES")
    try:
        a, gt, crs = ct.read_grid(str(EXAMPLE))
        ct.write_grid(str(tmp_path / "x.tif"), a, gt, crs)
        ct.read_grid(str(tmp_path / "x.tif"))
        with pytest.raises(ValueError):
            ct.read_grid(str(tmp_path / "missing.tif"))
        assert gdal.CPLGetConfigOption(b"GDAL_VRT_ENABLE_PYTHON", None) == b"TRUSTED_MODULES"
        assert gdal.CPLGetConfigOption(b"GDAL_VRT_ENABLE_RAWRASTERBAND", None) is None
    finally:
        now = gdal.CPLSetErrorHandler(before)
        gdal.CPLSetConfigOption(b"GDAL_VRT_ENABLE_PYTHON", None)
    assert now == mine_ptr


def test_plugin_found_beside_an_installed_module(ct, tmp_path):
    """An installed tree: the module in lib/pythonX.Y/site-packages, the plug-in in lib/."""
    if not has_raster_plugin():
        pytest.skip("no raster plug-in in this build")
    from conftest import BIN
    site = tmp_path / "lib" / "python3" / "site-packages"
    site.mkdir(parents=True)
    shutil.copy(ct.__file__, site)
    shutil.copy(BIN / "libct_gridio_gdal.so", tmp_path / "lib")
    script = ("import channeltools as ct, numpy as np; a, gt, crs = ct.read_grid(%r); "
              "ct.write_grid(%r, a, gt, crs); print(ct.__file__)") % (str(EXAMPLE), str(tmp_path / "x.tif"))
    env = dict(os.environ, PYTHONPATH=str(site))
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, env=env, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip().startswith(str(site))
    assert (tmp_path / "x.tif").read_bytes()[:2] in (b"II", b"MM")


def test_pandas_frames(ct):
    pandas = pytest.importorskip("pandas")
    net = ct.extract_network(Z, GT, crs=UTM16N, threshold_cells=5)
    links, points = net.to_pandas()
    assert isinstance(links, pandas.DataFrame) and list(links.columns) == list(net.links)
    assert len(points) == len(net.points["x"])


def test_geopandas_frame(ct):
    pytest.importorskip("geopandas")
    net = ct.extract_network(Z, GT, crs=UTM16N, threshold_cells=5)
    frame = net.to_geopandas()
    table = ct.link_table(net)
    assert len(frame) == len(table["link_id"])
    for line, xy in zip(frame.geometry, table["geometry"]):
        assert np.array_equal(np.asarray(line.coords)[: len(xy)], xy)
    assert frame.crs is not None
