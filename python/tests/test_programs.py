"""The module's results against the programs' own files, byte for byte."""
import json
import pathlib
import shutil

import numpy as np
import pytest

from conftest import (EXAMPLE, UTM16N, WGS84, assert_same_files, has_raster_plugin, random_dem, run)

GT_UTM = (500000.0, 30.0, 0.0, 4000000.0, 0.0, -30.0)
GT_GEO = (10.0, 0.001, 0.0, 46.0, 0.0, -0.001)


def demnet_and_module(ct, tmp_path, dem_file, array, gt, crs, args, kwargs, ext=".asc"):
    """demnet's files and Network.write's for the same DEM, in two folders."""
    (tmp_path / "d").mkdir()
    (tmp_path / "m").mkdir()
    run("demnet", dem_file, *args, tmp_path / "d" / ("x" + ext))
    net = ct.extract_network(array, gt, crs=crs, **kwargs)
    net.write(str(tmp_path / "m" / ("x" + ext)))
    return net


CASES = [
    # demnet's arguments, extract_network's
    (["100"], {"threshold_cells": 100}),
    (["-area", "2e6"], {"area": 2e6}),
    (["40", "-fill", "epsilon"], {"threshold_cells": 40, "fill": "epsilon"}),
    (["60", "-outlet", "734590", "4054460.5", "-snap", "5"], {"threshold_cells": 60, "outlet": (734590, 4054460.5), "snap": 5}),
]


@pytest.mark.parametrize("args,kwargs", CASES)
def test_example_writes_demnet_files(ct, tmp_path, args, kwargs):
    a, gt, crs = ct.read_grid(str(EXAMPLE))
    demnet_and_module(ct, tmp_path, EXAMPLE, a, gt, crs, args, kwargs)
    assert_same_files(tmp_path / "d", tmp_path / "m")


@pytest.mark.parametrize("seed", range(6))
def test_random_dems_write_demnet_files(ct, tmp_path, seed):
    geographic = seed % 3 == 2
    gt, crs = (GT_GEO, WGS84) if geographic else (GT_UTM, UTM16N)
    z = random_dem(seed, 50 + 7 * seed, 61 - 3 * seed)
    dem = tmp_path / "dem.asc"
    ct.write_grid(str(dem), z, gt, crs)
    # The C-ordered array itself (copied through its strides) and the grid read back.
    layout = z if seed % 2 else z[::-1][::-1]
    try:
        # On a grid in latitude and longitude -area is square metres on the ellipsoid.
        args, kwargs = (["-area", "1e5"], {"area": 1e5}) if geographic else (["12"], {"threshold_cells": 12})
        demnet_and_module(ct, tmp_path, dem, layout, gt, crs, args, kwargs)
    except ValueError as e:
        pytest.fail(f"seed {seed}: {e}")
    assert_same_files(tmp_path / "d", tmp_path / "m")
    back, gt2, crs2 = ct.read_grid(str(dem))
    assert gt2 == gt and crs2 == crs
    np.testing.assert_array_equal(back, z)


# Grids of several tiles of the D8 area (256 cells a side): by cells, by area in
# latitude and longitude, and to an outlet snapped near the lowest corner.
MANY_TILES = [
    (False, ["80"], {"threshold_cells": 80}),
    (True, ["-area", "3e6"], {"area": 3e6}),
    (False, ["80", "-outlet", "500615", "3999385", "-snap", "5"],
     {"threshold_cells": 80, "outlet": (500615, 3999385), "snap": 5}),
]


@pytest.mark.parametrize("geographic,args,kwargs", MANY_TILES)
def test_dems_of_many_tiles_write_demnet_files(ct, tmp_path, geographic, args, kwargs):
    gt, crs = (GT_GEO, WGS84) if geographic else (GT_UTM, UTM16N)
    z = random_dem(11, 520, 600)
    dem = tmp_path / "dem.asc"
    ct.write_grid(str(dem), z, gt, crs)
    demnet_and_module(ct, tmp_path, dem, z, gt, crs, args, kwargs)
    assert_same_files(tmp_path / "d", tmp_path / "m")


@pytest.mark.skipif(not has_raster_plugin(), reason="no raster plug-in in this build")
def test_geotiff_round_trip_matches_demnet(ct, tmp_path):
    a, gt, crs = ct.read_grid(str(EXAMPLE))
    tif = tmp_path / "dem.tif"
    ct.write_grid(str(tif), a, gt, crs)
    b, gt2, crs2 = ct.read_grid(str(tif))
    np.testing.assert_array_equal(a, b)
    assert gt2 == gt and crs2
    demnet_and_module(ct, tmp_path, tif, b, gt2, crs2, ["100"], {"threshold_cells": 100}, ext=".tif")
    assert_same_files(tmp_path / "d", tmp_path / "m")


GRIDS = ["p", "ad8", "sd8", "sca", "slp"]


@pytest.mark.parametrize("seed,held", [
    # the grids asked for and held before write(), which then writes them as they are
    (0, []),
    (1, GRIDS),
    (2, ["sca"]),
    (3, ["slp", "ad8"]),
])
def test_grids_made_on_request_are_demnet_bytes(ct, tmp_path, seed, held):
    geographic = seed == 2
    gt, crs = (GT_GEO, WGS84) if geographic else (GT_UTM, UTM16N)
    z = random_dem(200 + seed, 48, 55)
    dem = tmp_path / "dem.asc"
    ct.write_grid(str(dem), z, gt, crs)
    args, kwargs = (["-area", "1e5"], {"area": 1e5}) if geographic else (["12"], {"threshold_cells": 12})
    (tmp_path / "d").mkdir()
    (tmp_path / "m").mkdir()
    (tmp_path / "g").mkdir()
    run("demnet", dem, *args, tmp_path / "d" / "x.asc")
    net = ct.extract_network(z, gt, crs=crs, **kwargs)
    hold = {name: net.grids[name] for name in held}
    net.write(str(tmp_path / "m" / "x.asc"))
    assert_same_files(tmp_path / "d", tmp_path / "m")
    assert list(net.grids) == GRIDS
    for name in GRIDS:
        grid = net.grids[name]
        assert not grid.flags.writeable, name
        if name in hold:
            assert grid is hold[name], name
        # Written as a plain grid, each has the bytes of demnet's own file.
        ct.write_grid(str(tmp_path / "g" / f"x{name}.asc"), grid, gt, crs)
        assert (tmp_path / "g" / f"x{name}.asc").read_bytes() == (tmp_path / "d" / f"x{name}.asc").read_bytes(), name


@pytest.mark.parametrize("seed", [0, 1, 2, 3])
def test_grid_functions_write_demnet_grids(ct, tmp_path, seed):
    z = random_dem(100 + seed, 45, 52)
    gt, crs = (GT_GEO, WGS84) if seed == 3 else (GT_UTM, UTM16N)
    method = "epsilon" if seed == 1 else "level"
    dem = tmp_path / "dem.asc"
    ct.write_grid(str(dem), z, gt, crs)
    (tmp_path / "d").mkdir()
    (tmp_path / "m").mkdir()
    run("demnet", dem, "10", "-fill", method, tmp_path / "d" / "x.asc")
    filled = ct.fill(z, gt, crs=crs, method=method)
    assert filled.dtype == np.float32 and filled.shape == z.shape
    assert np.array_equal(np.isnan(filled), np.isnan(z))
    assert np.all((filled >= z) | np.isnan(z))
    p = ct.flow_directions(filled, gt, crs=crs)
    ad8 = ct.flow_accumulation(p)
    sca, slp = ct.dinf(filled, gt, crs=crs)
    assert (p.dtype, ad8.dtype, sca.dtype, slp.dtype) == (np.int16, np.int32, np.float32, np.float32)
    for name, grid in (("p", p), ("ad8", ad8), ("sca", sca), ("slp", slp)):
        ct.write_grid(str(tmp_path / "m" / f"x{name}.asc"), grid, gt, crs)
        assert (tmp_path / "m" / f"x{name}.asc").read_bytes() == (tmp_path / "d" / f"x{name}.asc").read_bytes(), name
    # A C-ordered copy of the filled surface gives the same (read through its strides).
    assert np.array_equal(ct.flow_directions(np.ascontiguousarray(filled), gt, crs=crs), p)
    assert np.array_equal(ct.flow_accumulation(np.ascontiguousarray(p).astype(np.int64)), ad8)


class Made:
    """demnet's network in folder (prefix folder/x.asc), from dem at threshold cells."""

    def __init__(self, folder, dem, threshold):
        self.folder, self.dem, self.threshold = folder, dem, threshold


@pytest.fixture(scope="module", params=["example", "random"])
def example_network(request, tmp_path_factory):
    """demnet's network of the example, and of a seeded random DEM."""
    import channeltools as ct
    folder = tmp_path_factory.mktemp("net")
    if request.param == "example":
        made = Made(folder, EXAMPLE, 100)
    else:
        dem = tmp_path_factory.mktemp("dem") / "dem.asc"
        ct.write_grid(str(dem), random_dem(42, 120, 110), GT_UTM, UTM16N)
        made = Made(folder, dem, 15)
    run("demnet", made.dem, made.threshold, folder / "x.asc")
    return made


def test_link_table_matches_pellor(ct, tmp_path, example_network):
    shutil.copytree(example_network.folder, tmp_path / "n")
    prefix = tmp_path / "n" / "x.asc"
    run("pellor", prefix, "-l", "1", "-am", "2e5")
    words = (tmp_path / "n" / "xli.dat").read_text().split()
    rows = words[words.index("SLOPE") + 1:]
    t = ct.link_table(ct.read_network(str(prefix)), link_no=1, min_area=2e5)
    n = len(t["link_id"])
    assert len(rows) == 10 * n
    for i in range(n):
        r = rows[10 * i:10 * i + 10]
        assert int(r[1]) == t["generation"][i]
        assert r[2:6] == [f"{t[k][i]:.2f}" for k in ("drop_m", "length_m", "straight_length_m", "elevation_m")]
        assert [int(r[6]), int(r[7])] == [t["strahler"][i], t["magnitude"][i]]
        assert float(r[8]) == float(f"{t['area_m2'][i]:.4E}") and float(r[9]) == float(f"{t['slope'][i]:.4E}")
    assert all(len(g) >= 1 and g.shape[1] == 2 for g in t["geometry"])


def test_stream_table_matches_quonder(ct, tmp_path, example_network):
    shutil.copytree(example_network.folder, tmp_path / "n")
    prefix = tmp_path / "n" / "x.asc"
    run("quonder", prefix)
    words = (tmp_path / "n" / "xst.dat").read_text().split()
    rows = words[words.index("AREA") + 1:]
    t = ct.stream_table(ct.read_network(str(prefix)))
    n = len(t["stream_id"])
    assert len(rows) == 7 * n
    for i in range(n):
        r = rows[7 * i:7 * i + 7]
        assert int(r[2]) == t["strahler"][i]
        for word, key in zip(r[3:7], ("length_m", "drop_m", "straight_length_m", "area_m2")):
            assert float(word) == float(f"{t[key][i]:.4E}"), (i, key)


@pytest.mark.parametrize("options,flags", [
    ({}, []),
    ({"link_no": 3, "min_area": 5e5, "binwidth": 0.2, "thetaref": 0.5, "nohighest": True},
     ["-l", "3", "-am", "500000", "-binwidth", "0.2", "-thetaref", "0.5", "-nohighest"]),
    ({"drop": 5, "thetascan": (0.2, 0.8, 0.05), "resamples": 200, "seed": 7},
     ["-drop", "5", "-thetascan", "0.2", "0.8", "0.05", "-resamples", "200", "-seed", "7"]),
])
def test_statistics_match_netstats(ct, tmp_path, example_network, options, flags):
    shutil.copytree(example_network.folder, tmp_path / "n")
    prefix = tmp_path / "n" / "x.asc"
    run("netstats", prefix, *flags)
    expected = json.loads((tmp_path / "n" / "xstats.json").read_text())
    got = ct.statistics(ct.read_network(str(prefix)), **options)
    # The file names aside, which netstats gives as typed.
    for key in expected:
        if key == "network":
            for k in expected[key]:
                if k not in ("link_file", "coord_file"):
                    assert got[key][k] == expected[key][k], k
        else:
            assert got[key] == expected[key], key
    sa = ct.slope_area(ct.read_network(str(prefix)), **options)
    assert sa["fit"] == expected["slope_area"]
    assert len(sa["area"]) == len(sa["slope"]) > 0


def test_extracted_network_is_demnet_records(ct, example_network):
    a, gt, crs = ct.read_grid(str(example_network.dem))
    net = ct.extract_network(a, gt, crs=crs, threshold_cells=example_network.threshold)
    read = ct.read_network(str(example_network.folder / "x.asc"))
    for table in ("links", "points"):
        mine, theirs = getattr(net, table), getattr(read, table)
        assert list(mine) == list(theirs)
        for k in mine:
            assert np.array_equal(mine[k], theirs[k]), k
    assert list(net.points) == ["x", "y", "distance", "elevation", "area"]
    back, _, _ = ct.read_grid(str(example_network.folder / "xp.asc"))
    assert np.array_equal(net.grids["p"], np.where(np.isnan(back), -1, back).astype(np.int16))
    assert not net.grids["p"].flags.writeable


def test_subbasins_match_netexport(ct, tmp_path, example_network):
    from conftest import BIN
    if not (BIN / "netexport").exists():
        pytest.skip("no netexport in a build without GDAL")
    shutil.copytree(example_network.folder, tmp_path / "n")
    prefix = tmp_path / "n" / "x.asc"
    run("netexport", prefix, "-basins", "2", "-o", tmp_path / "n" / "x.gpkg")
    csv = (tmp_path / "n" / "xbasins.csv").read_text().splitlines()
    p, _, _ = ct.read_grid(str(tmp_path / "n" / "xp.asc"))
    p = np.where(np.isnan(p), -1, p).astype(np.int16)
    a, gt, crs = ct.read_grid(str(example_network.dem))
    net = ct.extract_network(a, gt, crs=crs, threshold_cells=example_network.threshold)
    labels, table = ct.subbasins(net, p, 2)
    header = csv[0].split(",")
    rows = [line.split(",") for line in csv[1:]]
    assert len(rows) == len(table["basin_id"])
    for key in ("basin_id", "strahler", "outlet_link", "downstream_basin", "cells"):
        if key in header:
            k = header.index(key)
            assert [int(r[k]) for r in rows] == list(table[key]), key
    assert labels.dtype == np.int32 and labels.max() == len(rows)
