"""read_grid and extract_network (and with a prefix, write) as bench/python/run times them.
    python3 extract.py [--figures] <dem> <threshold_cells> [prefix]
--figures prints the call's own memory, bytes a cell beyond the DEM's array: extract_network's peak,
what the network keeps (its release measured), and the peak of write."""
import gc
import resource
import sys

import channeltools as ct


def peak():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024


def now():
    return int(open("/proc/self/statm").read().split()[1]) * 4096


figures = sys.argv[1] == "--figures"
args = sys.argv[2:] if figures else sys.argv[1:]
dem, gt, crs = ct.read_grid(args[0])


def extract():
    return ct.extract_network(dem, gt, crs=crs, threshold_cells=float(args[1]))


if not figures:
    net = extract()
    if len(args) > 2:
        net.write(args[2])
    sys.exit(0)
base = peak()
net = extract()
extract_peak, with_network = peak(), now()
links = len(net.links["link_no"])
del net
gc.collect()
kept = with_network - now()
net = extract()
net.write(args[2])
cells = dem.size
print(f"links {links}; bytes a cell beyond the DEM: extract_network's peak {(extract_peak - base) / cells:.2f}, "
      f"the network keeps {kept / cells:.2f}, write's peak {(peak() - base) / cells:.2f}")
