// The points of a run's line: from a point of its upper link down through
// downstreamLink to its lower link, shared by the E00 writer and netexport.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "network/network.h"

namespace ct {

// Calls piece once per link of the chain, upper link first, with the points
// that link adds to the line: firstPoint .. endPoint of upperLink, then
// startPoint + 1 .. endPoint of each following link (its start point repeats
// the junction). Every link and point number is checked first; one outside
// the tables, or a chain that does not reach lowerLink, stops with a Fatal
// naming the link file.
void forEachLinePiece(const NetworkTables& t, int32_t upperLink, int32_t firstPoint, int32_t lowerLink,
                      const std::function<void(std::span<const PointRecord>)>& piece);

}  // namespace ct
