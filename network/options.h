// The network's prefix and the options that choose a subnetwork and its
// subbasins, one row each for every tool that walks a network, so that -l,
// -am and -basins read and refuse alike everywhere.
#pragma once

#include "common/options.h"

namespace ct {

inline const cli::Positional kNetworkPrefix{
    .name = "<prefix>",
    .meaning = "the network's prefix: the grid name its files were made from (dem.asc), or that name's stem"};

inline const cli::Option kLinkNoOption{
    .flag = "-l",
    .rule = {.kind = cli::Kind::Whole, .whole = cli::wholeFrom(0)},
    .values = "link_no",
    .meaning = "the subnetwork above this link of the link file",
    .fallback = "0 (the outlet's link)"};

inline const cli::Option kMinAreaOption{
    .flag = "-am",
    .rule = {.kind = cli::Kind::Real, .real = cli::atLeast(0), .single = true},
    .values = "min_area",
    .meaning = "channels from the point where they reach this contributing area",
    .unit = "map units squared",
    .fallback = "0"};

inline const cli::Option kOrderThresholdOption{
    .flag = "-basins",
    .rule = {.kind = cli::Kind::Whole, .whole = cli::wholeFrom(0)},
    .values = "orderthresh",
    .meaning = "subbasins of the reaches of this Strahler order and above, as wenlode paints them",
    .fallback = "none"};

}  // namespace ct
