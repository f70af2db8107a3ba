"""A call's threads, its progress callable, Ctrl-C, and the programs' warnings."""
import shutil
import signal
import threading
import warnings

import numpy as np
import pytest

from conftest import random_dem, run

GT = (500000.0, 30.0, 0.0, 4000000.0, 0.0, -30.0)

# demnet's progress lines, in order, for the steps extract_network takes (the
# slopes and the D-infinity grids are the Network's, made on request).
NETWORK_STAGES = ["filling depressions", "D8 flow directions", "D8 area", "channel network"]


def recorder():
    seen = []
    return seen, lambda stage, fraction: seen.append((stage, fraction))


@pytest.mark.parametrize("call, stages", [
    (lambda ct, z, p: ct.extract_network(z, GT, threshold_cells=20, progress=p),
     [(s, k / 4) for k, s in enumerate(NETWORK_STAGES)]),
    (lambda ct, z, p: ct.fill(z, GT, progress=p), [("filling depressions", 0.0)]),
    (lambda ct, z, p: ct.flow_directions(ct.fill(z, GT), GT, progress=p), [("D8 flow directions", 0.0)]),
    (lambda ct, z, p: ct.dinf(ct.fill(z, GT), GT, progress=p),
     [("D8 flow directions", 0.0), ("D-infinity flow, area and slope", 0.5)]),
    # a grid made on request takes the context of the call that asks for it
    (lambda ct, z, p: ct.extract_network(z, GT, threshold_cells=20)._grid("sca", progress=p),
     [("D-infinity flow, area and slope", 0.0)]),
])
def test_progress_is_called_with_the_stages_in_order(ct, call, stages):
    seen, progress = recorder()
    call(ct, random_dem(3, 40, 50), progress)
    assert seen == stages


def test_progress_must_be_callable(ct):
    with pytest.raises(TypeError, match="channeltools: progress is not callable"):
        ct.fill(random_dem(3, 10, 10), GT, progress=5)


@pytest.mark.parametrize("raised", [KeyboardInterrupt, ValueError("stopped by the caller")])
def test_an_exception_from_progress_stops_the_call_with_it(ct, raised):
    seen = []

    def progress(stage, fraction):
        seen.append(stage)
        if stage == "D8 area":
            raise raised

    expected = raised if isinstance(raised, type) else type(raised)
    with pytest.raises(expected) as caught:
        ct.extract_network(random_dem(4, 60, 60), GT, threshold_cells=20, progress=progress)
    assert seen == NETWORK_STAGES[:3]
    if not isinstance(raised, type):
        assert caught.value is raised


def test_ctrl_c_stops_a_long_call_with_keyboard_interrupt(ct):
    # The signal comes from another thread once the call is under way, as a
    # terminal's Ctrl-C would, while the call runs without the GIL.
    z = random_dem(5, 2000, 2000)
    seen = []
    sender = []

    def progress(stage, fraction):
        seen.append(stage)
        if not sender:
            sender.append(threading.Thread(target=signal.raise_signal, args=(signal.SIGINT,)))
            sender[0].start()

    with pytest.raises(KeyboardInterrupt):
        ct.extract_network(z, GT, threshold_cells=100, progress=progress)
    sender[0].join()
    assert seen[0] == "filling depressions"
    assert seen[-1] != NETWORK_STAGES[-1]


def test_threads_keyword_is_the_calls_own(ct):
    z = random_dem(6, 700, 520)  # past the size at which steps take threads
    before = ct.threads()
    one = ct.extract_network(z, GT, threshold_cells=50, threads=1)
    six = ct.extract_network(z, GT, threshold_cells=50, threads=6)
    assert ct.threads() == before
    for k in one.grids:
        # made on request, with the threads of the call that makes them
        assert np.array_equal(one._grid(k, threads=1), six._grid(k, threads=6)), k
    for k in one.links:
        assert np.array_equal(one.links[k], six.links[k]), k
    assert np.array_equal(ct.fill(z, GT, threads=1), ct.fill(z, GT, threads=3), equal_nan=True)
    with pytest.raises(ValueError, match="channeltools: threads=-1 is negative"):
        ct.fill(z, GT, threads=-1)


def test_labelling_messages_become_warnings(ct, tmp_path):
    z = random_dem(8, 60, 70, holes=False)
    net = ct.extract_network(z, GT, threshold_cells=15)
    net.write(str(tmp_path / "x.asc"))
    back = ct.read_network(str(tmp_path / "x.asc"))
    p = net.grids["p"]
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        labels, _ = ct.subbasins(back, p, 1, geotransform=GT)
    # The directions moved half their width east: the points in the west
    # half lie outside them, and wenlode says so for each subbasin it loses.
    moved = (GT[0] + 35 * GT[1],) + GT[1:]
    shutil.copy(tmp_path / "xp.asc", tmp_path / "yp.asc")
    for name in ("tree.dat", "coord.dat"):
        shutil.copy(tmp_path / f"x{name}", tmp_path / f"y{name}")
    ct.write_grid(str(tmp_path / "yp.asc"), p, moved)
    printed = run("wenlode", tmp_path / "y.asc", 1)
    expected = [line for line in printed.splitlines() if "outside grid" in line]
    assert expected, printed
    with pytest.warns(UserWarning) as caught:
        ct.subbasins(back, p, 1, geotransform=moved)
    assert [str(w.message) for w in caught] == expected
