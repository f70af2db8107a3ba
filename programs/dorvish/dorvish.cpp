/*
 * Turns a channel network's link and coordinate files into a line coverage that holds its Strahler
 * streams. The shared front end supplies the settings, calls the analysis routine, and then does
 * the import and delete steps. The analysis loads the links, then the points, walks the chosen
 * subnetwork, orders its links and joins them into streams. It writes the arcs first and the
 * attribute table after them. The stream number, counted from 1, ties an arc to its table row.
 */
#include "programs/dorvish/dorvish.h"

#include <memory>
#include <ostream>
#include <vector>

#include "e00/e00.h"
#include "network/network.h"
#include "network/streams.h"
#include "network/walk.h"
#include "platform/platform.h"

namespace ct {

// The table is built on the first call and lives until the program ends, so the reference stays
// valid. These four columns follow the four leading zeros that dorvishAnalysis writes. Their order
// here must match the order of its calls on the record, since the values carry no column name.
const E00Table& dorvishTable() {
  using T = E00ItemType;
  static const E00Table table{
      "SM1.AAT",
      arcAttributeItems(
          {{"SLENGTH", T::Float, 3}, {"SM1#", T::Integer}, {"SM1-ID", T::Integer}, {"ORDER", T::Integer}}),
      false};
  return table;
}

namespace {

const cli::Table kHelp{
    .tool = "dorvish",
    .purpose = "the Strahler streams of a channel network or subnetwork as an E00 line "
               "coverage, optionally imported into a GeoPackage.",
    .positionals = {kProgramPrefix},
    .options = {kImportOption, kDeleteOption, kLinkNoOption, kMinAreaOption},
    .examplePrefix = "dem.asc",
    .reads = {kNetworkReads},
    .writes = {{"demst.e00", "the stream coverage (export file)"},
               {"demst.gpkg", "the GeoPackage import71 makes (with -i)"}},
    .example = "dorvish dem.asc -i -d",
    .readme = "Programs"};

}  // namespace

// The "-i" entry is also what makes exportProgram() true, so removing it would switch off the
// import and delete steps as well. The usage pieces are joined without separators and carry their
// own line ends.
const NetworkProgramInfo& dorvishInfo() {
  static const NetworkProgramInfo info{
      "dorvish", "st.e00", "st",
      {{"-i", NetworkOption::Import},
       {"-d", NetworkOption::Delete},
       {"-l", NetworkOption::LinkNo},
       {"-am", NetworkOption::MinArea}},
      {"\nTo avoid manual input this program may\n", "be used with the following command\n",
       "\ndorvish <filename_prefix> [-i (to call import)] \n",
       "  [-d (to delete intermediate .e00 file) -l link_no (for subnetwork)\n",
       "   -am min_area (for subnetwork)]\n\n"},
      "Input file name for Arcview import (ends with .e00)\n",
      &kHelp};
  return info;
}

NetworkSettings parseDorvish(const std::vector<std::string>& args, std::istream& in, std::ostream& out) {
  return parseNetworkProgram(dorvishInfo(), args, in, out);
}

int runDorvish(const NetworkSettings& settings, std::ostream& console) {
  return runNetworkProgram(dorvishInfo(), settings, dorvishAnalysis, console, systemPlatform());
}

void dorvishAnalysis(const NetworkSettings& settings, std::ostream& console) {
  auto net = std::make_unique<ChannelNetwork>();
  E00Writer writer;
  {
    // The export file is created once the link file is open, before reading.
    NetworkInput links(settings.linkFile, "link file");
    writer.open(settings.outputFile);
    loadLinks(links, *net, linesTo(console));
  }
  {
    NetworkInput points(settings.coordFile, "coordinate file");
    loadPoints(points, *net, linesTo(console));
  }

  const Subnetwork sub = walkNetwork(*net, settings.link_no, settings.min_area, WalkLimits::Exports);
  std::vector<int32_t> linkOrder;
  // The null pointer leaves out the magnitudes, which no column of this table needs.
  strahlerOrders(sub, linkOrder, nullptr);

  writer.begin("dorvish");
  const std::vector<Stream> streams = formStreams(sub, linkOrder);
  // Indexed by stream number (from 1); a stream of one vertex keeps its
  // number without an arc.
  std::vector<int32_t> order(streams.size() + 1, 0);
  std::vector<float> length(streams.size() + 1, 0);
  for (size_t i = 0; i < streams.size(); ++i) {
    const StreamMeasures m = measureStream(sub, *net, streams[i], settings.min_area);
    // The message only reports the mismatch; the stream is still written and keeps its number.
    if (!m.topOnFirstLink) console << " LOGIC ERROR\n";
    const int32_t s = static_cast<int32_t>(i) + 1;
    writer.addLine(*net, s, m.firstLink, m.top, m.lastLink, SingleVertexLine::NoArc);
    order[i + 1] = streams[i].order;
    length[i + 1] = m.length;
  }
  writer.endArcs();

  // The row takes its values by stream number, not by arc number. The two can differ, because a
  // stream of one vertex uses up a number without producing an arc.
  writer.attributeTable(dorvishTable(), [&](int32_t arc, int32_t s, E00Record& r) {
    for (int i = 0; i < 4; ++i) r.integer(0);  // FNODE#, TNODE#, LPOLY#, RPOLY#
    r.real(length[static_cast<size_t>(s)]);
    r.integer(arc);
    r.integer(s);
    r.integer(order[static_cast<size_t>(s)]);
  });
  writer.close();
}

}  // namespace ct
