/*
 * Walks a chain of links downstream and hands its points to a callback as views into the caller's
 * tables, one per link. forEachLinePiece follows downstreamLink while linkPoints checks each range
 * and forms the view. A Fatal further down the chain comes after earlier pieces were already
 * delivered.
 */
#include "network/lines.h"

#include <string>

#include "common/fatal.h"

namespace ct {
namespace {

std::string linkFileOf(const NetworkTables& t) { return "Link file '" + std::string(t.linkFileName()) + "': "; }

std::string lastRow(int64_t rows) { return " (0 to " + std::to_string(rows - 1) + ")"; }

std::span<const PointRecord> linkPoints(const NetworkTables& t, int32_t link, int64_t first, int64_t last) {
  return t.pointRun(first, last, [&] {
    return linkFileOf(t) + "link " + std::to_string(link) + " has points " + std::to_string(first) + " to " +
           std::to_string(last) + ", outside the point table" + lastRow(t.pointRows());
  });
}

}  // namespace

void forEachLinePiece(const NetworkTables& t, int32_t upperLink, int32_t firstPoint, int32_t lowerLink,
                      const std::function<void(std::span<const PointRecord>)>& piece) {
  const auto given = [&](int32_t link) -> const LinkRecord& {
    return t.link(link, [&] {
      return linkFileOf(t) + "link " + std::to_string(link) + " lies outside the link table" + lastRow(t.linkRows());
    });
  };
  const LinkRecord& upper = given(upperLink);
  // Called for its check alone, so that a lower link outside the table stops before a piece is
  // delivered.
  given(lowerLink);
  piece(linkPoints(t, upperLink, firstPoint, upper.endPoint));
  int32_t link = upperLink;
  // A chain through more links than the table holds has met a link twice:
  // the downstream links form a loop that misses the lower link.
  for (int64_t steps = 0; link != lowerLink; ++steps) {
    // In a table of 3 rows a chain without a repeat makes at most 2 moves, so one still going
    // after 3 is a loop.
    if (steps == t.linkRows())
      throw Fatal(linkFileOf(t) + "the downstream links from link " + std::to_string(upperLink) +
                  " do not lead to link " + std::to_string(lowerLink));
    const int32_t next = t.links()[static_cast<size_t>(link)].downstreamLink;
    const LinkRecord& rec = t.link(next, [&] {
      return linkFileOf(t) + "link " + std::to_string(link) + " flows into link " + std::to_string(next) +
             ", outside the link table" + lastRow(t.linkRows());
    });
    link = next;
    // The sum is made in 64 bits and cannot overflow. A link with equal start and end points still
    // delivers a piece, an empty one.
    piece(linkPoints(t, link, int64_t{rec.startPoint} + 1, rec.endPoint));
  }
}

}  // namespace ct
