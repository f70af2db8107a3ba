// pellor: load the network, walk the subnetwork, write one row of measures
// per SubnetworkLink.
#include "programs/pellor/pellor.h"

#include <memory>
#include <ostream>
#include <vector>

#include "common/fields.h"
#include "common/output.h"
#include "network/measures.h"
#include "network/walk.h"
#include "platform/platform.h"

namespace ct {

// The widths add up to the 45 characters: 1 from putX, 5 for the zero, 12 for the threshold, 21
// for the text and 6 for the link number. Changing one of them shifts the fields after it.
std::string linkTableHeader(float min_area, int32_t link_no) {
  std::string line;
  putX(line);
  putI(line, 0, 5);
  putE(line, min_area, 12, 4);
  line += "  LINK DATA FROM LINK";
  putI(line, link_no, 6);
  return line;
}

// Writes the rows in link number order, from 1 to sub.IT. Orders, magnitudes and generations are
// worked out for the whole subnetwork beforehand, while the measures of a link are computed just
// before its row and not kept.
void writeLinkTable(const Subnetwork& sub, const ChannelNetwork& net, float min_area, int32_t link_no,
                    OutputFile& out) {
  std::vector<int32_t> order, magnitude;
  strahlerOrders(sub, order, &magnitude);
  const std::vector<int32_t> generation = generations(sub);

  out.line(linkTableHeader(min_area, link_no));
  // The number of headings that follow, which is also the number of fields in a row. A new column
  // needs this count, the heading list and the row code changed together.
  out.line(" 10");
  for (const char* heading : {"LINK NO", "GENERATION", "LINK DROP", "LENGTH", "G. LENGTH", "ELEVATION",
                              "STRAHLER ORDER", "MAGNITUDE", "AREA", "SLOPE"})
    out.line(std::string(" ") + heading);

  std::string row;
  for (int32_t k = 1; k <= sub.IT; ++k) {
    const size_t i = static_cast<size_t>(k);
    // No message when the threshold lies beyond the top link (see topPoint).
    const LinkMeasures m = measureLink(sub, net, k, min_area);
    // The same string serves for all rows, so it must be emptied first or each line would begin
    // with the rows before it.
    row.clear();
    putX(row);
    // One field identifies the link by its upper and lower link numbers together, which is why ten
    // headings are enough. With fields that fit their widths, a row is 91 characters long.
    putF(row, linkLabel(sub[k].upLink, sub[k].downLink), 12, 5);
    putI(row, generation[i], 6);
    putF(row, m.drop, 9, 2);
    putF(row, m.length, 9, 2);
    putF(row, m.straightLength, 9, 2);
    putF(row, m.elevation, 9, 2);
    putI(row, order[i], 6);
    putI(row, magnitude[i], 6);
    putE(row, m.area, 12, 5);
    putE(row, m.slope, 12, 5);
    out.line(row);
  }
}

namespace {

const cli::Table kHelp{
    .tool = "pellor",
    .purpose = "the link analysis table of a channel network or subnetwork: one row per link "
               "(order, magnitude, length, area, drop, slope, ...).",
    .positionals = {kProgramPrefix},
    .options = {kLinkNoOption, kMinAreaOption},
    .examplePrefix = "dem.asc",
    .reads = {kNetworkReads},
    .writes = {{"demli.dat", "the link analysis table (an existing file is not replaced)"}},
    .example = "pellor dem.asc -l 0 -am 0",
    .readme = "Programs"};

}  // namespace

// There is no "-i" entry, so exportProgram() is false: the cover suffix stays empty, and the run
// ends after the analysis without import or removal.
const NetworkProgramInfo& pellorInfo() {
  static const NetworkProgramInfo info{
      "pellor", "li.dat", "",
      {{"-l", NetworkOption::LinkNo}, {"-am", NetworkOption::MinArea}},
      {"\nTo avoid manual input this program may\n", "be used with the following command\n",
       "\npellor <filename_prefix>", "  [-l link_no (for subnetwork)\n", "   -am min_area (for subnetwork)]\n\n"},
      "Input file name for Link Analysis output (ends with li.dat)\n",
      &kHelp};
  return info;
}

NetworkSettings parsePellor(const std::vector<std::string>& args, std::istream& in, std::ostream& out) {
  return parseNetworkProgram(pellorInfo(), args, in, out);
}

int runPellor(const NetworkSettings& settings, std::ostream& console) {
  return runNetworkProgram(pellorInfo(), settings, pellorAnalysis, console, systemPlatform());
}

void pellorAnalysis(const NetworkSettings& settings, std::ostream& console) {
  auto net = std::make_unique<ChannelNetwork>();
  // Loading comes before the table is created. An input that stops the run here leaves no table
  // behind, and a leftover one would block the next run, because CreateNew does not replace it.
  loadNetwork(settings.linkFile, settings.coordFile, *net, linesTo(console));
  // An existing table is never replaced.
  OutputFile out(settings.outputFile, OutputFile::Mode::CreateNew);
  // The walk uses the limits for tables, as quonder's does; the two export programs pass
  // WalkLimits::Exports.
  const Subnetwork sub = walkNetwork(*net, settings.link_no, settings.min_area, WalkLimits::Tables);
  writeLinkTable(sub, *net, settings.min_area, settings.link_no, out);
  // Closed explicitly so that the magnitude is reported only after the table is finished.
  out.close();
  console << " FINAL MAGNITUDE = " << sub.N << "\n";
}

}  // namespace ct
