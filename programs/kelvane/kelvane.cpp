/*
 * Turns a channel network's link and coordinate files into a line coverage with one attribute
 * record per link. The shared front end supplies the settings, calls the analysis routine, and
 * then does the import and delete steps. The analysis measures each link once while it writes the
 * arcs and keeps the results, because the table can only follow when the arcs are finished.
 * Measures, orders and magnitudes are all looked up by link number, counted from 1.
 */
#include "programs/kelvane/kelvane.h"

#include <memory>
#include <ostream>
#include <vector>

#include "e00/e00.h"
#include "network/measures.h"
#include "network/network.h"
#include "network/walk.h"
#include "platform/platform.h"

namespace ct {

// Built once, on the first call. The eleven columns follow the four leading zeros written by the
// analysis, which makes 15 items. A column added, dropped or moved here needs the same change in
// the calls on the record in kelvaneAnalysis, or values land under the wrong heading.
const E00Table& kelvaneTable() {
  using T = E00ItemType;
  static const E00Table table{"generic.AAT",
                              arcAttributeItems({{"link.Length(m)", T::Float, 2},
                                                 {"generic#", T::Integer},
                                                 {"generic-ID", T::Integer},
                                                 {"LINKS", T::Integer},
                                                 {"LINKE", T::Integer},
                                                 {"Drop(m)", T::Float, 2},
                                                 {"Geom.Length(m)", T::Float, 2},
                                                 {"ORDER", T::Integer},
                                                 {"Magnitude", T::Integer},
                                                 {"Area(m**2)", T::Float, 0},
                                                 {"Slope", T::Float, 5}}),
                              true};
  return table;
}

namespace {

const cli::Table kHelp{
    .tool = "kelvane",
    .purpose = "the links of a channel network or subnetwork as an E00 line coverage, "
               "optionally imported into a GeoPackage.",
    .positionals = {kProgramPrefix},
    .options = {kImportOption, kDeleteOption, kLinkNoOption, kMinAreaOption},
    .examplePrefix = "dem.asc",
    .reads = {kNetworkReads},
    .writes = {{"demli.e00", "the link coverage (export file)"},
               {"demli.gpkg", "the GeoPackage import71 makes (with -i)"}},
    .example = "kelvane dem.asc -i",
    .readme = "Programs"};

}  // namespace

// With the prefix "dem.asc" the suffixes give the export file "demli.e00" and the cover name
// "demli". The object is static, and it points to a help table that also lasts for the whole run.
const NetworkProgramInfo& kelvaneInfo() {
  static const NetworkProgramInfo info{
      "kelvane", "li.e00", "li",
      {{"-i", NetworkOption::Import},
       {"-d", NetworkOption::Delete},
       {"-l", NetworkOption::LinkNo},
       {"-am", NetworkOption::MinArea}},
      {"\nTo avoid manual input this program may\n", "be used with the following command\n",
       "\nkelvane <filename_prefix> [-i (to call import)] \n",
       "  [-d (to delete intermediate .e00 file) -l link_no (for subnetwork)\n",
       "   -am min_area (for subnetwork)]\n\n"},
      "Input file name for Arcview import (ends with .e00)\n",
      &kHelp};
  return info;
}

NetworkSettings parseKelvane(const std::vector<std::string>& args, std::istream& in, std::ostream& out) {
  return parseNetworkProgram(kelvaneInfo(), args, in, out);
}

int runKelvane(const NetworkSettings& settings, std::ostream& console) {
  return runNetworkProgram(kelvaneInfo(), settings, kelvaneAnalysis, console, systemPlatform());
}

void kelvaneAnalysis(const NetworkSettings& settings, std::ostream& console) {
  auto net = std::make_unique<ChannelNetwork>();
  loadNetwork(settings.linkFile, settings.coordFile, *net, linesTo(console));
  // Created only once both inputs have been read, so a bad input leaves no file.
  E00Writer writer;
  writer.open(settings.outputFile);

  const Subnetwork sub = walkNetwork(*net, settings.link_no, settings.min_area, WalkLimits::Exports);
  std::vector<int32_t> order, magnitude;
  // Both results are needed, since the table has a column for the order and one for the magnitude.
  strahlerOrders(sub, order, &magnitude);

  writer.begin("kelvane");
  // One element more than there are links lets link k sit at index k. With three links the vector
  // has four elements, and element 0 stays unused.
  std::vector<LinkMeasures> measures(static_cast<size_t>(sub.IT) + 1);
  for (int32_t k = 1; k <= sub.IT; ++k) {
    LinkMeasures& m = measures[static_cast<size_t>(k)];
    m = measureLink(sub, *net, k, settings.min_area);
    // The line is cut at the top point just measured, so the measuring has to come first. A link
    // with a single vertex still gets an arc here, unlike a stream in dorvish.
    writer.addLine(*net, k, sub[k].upLink, m.top, sub[k].downLink, SingleVertexLine::Arc);
  }
  writer.endArcs();

  // The lambda reads the vectors above by reference, so they must stay unchanged until the table
  // is written. The link number k picks the values; the arc number is only written out.
  writer.attributeTable(kelvaneTable(), [&](int32_t arc, int32_t k, E00Record& r) {
    const LinkMeasures& m = measures[static_cast<size_t>(k)];
    for (int i = 0; i < 4; ++i) r.integer(0);  // FNODE#, TNODE#, LPOLY#, RPOLY#
    r.real(m.length);
    r.integer(arc);
    r.integer(k);
    r.integer(sub[k].upLink);
    r.integer(sub[k].downLink);
    r.real(m.drop);
    r.real(m.straightLength);
    r.integer(order[static_cast<size_t>(k)]);
    r.integer(magnitude[static_cast<size_t>(k)]);
    r.real(m.area);
    r.real(m.slope);
  });
  // The file is closed before the final line is printed, so that line appears only once close()
  // has returned.
  writer.close();
  console << " FINAL MAGNITUDE = " << sub.N << '\n';
}

}  // namespace ct
