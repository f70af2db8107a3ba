/*
 * Turns a channel network's link and coordinate files into a text table with one row per Strahler
 * stream. The shared front end supplies the settings and calls the analysis routine, which loads
 * the links, then the points, and walks the chosen subnetwork. The links are then ordered, joined
 * into streams and measured one stream at a time. Table text goes to the output file, while
 * progress and complaints go to the console.
 */
#include "programs/quonder/quonder.h"

#include <memory>
#include <optional>
#include <ostream>

#include "common/fields.h"
#include "common/output.h"
#include "network/walk.h"
#include "platform/platform.h"

namespace ct {

// Returns nine complete lines: the title, the count 7 and the seven headings. The line ends are
// already in the text, so the caller uses write() and not line(). The count must match both the
// headings and the fields of streamTableRow.
std::string streamTableHeader(float min_area) {
  std::string h;
  putX(h);
  h += "Streams with amin = ";
  putE(h, min_area, 12, 5);
  h += "\n 7\n";
  for (const char* heading : {"first link", "last link", "order", "length", "drop", "g. length", "AREA"}) {
    h += ' ';
    h += heading;
    h += '\n';
  }
  return h;
}

// Fields follow the order of the headings. With values that fit, a row is 71 characters long: 1
// from putX, three fields of 6 and four of 13. The line end is left to the caller.
std::string streamTableRow(const StreamMeasures& m, int32_t order) {
  std::string r;
  putX(r);
  putI(r, m.firstLink, 6);
  putI(r, m.lastLink, 6);
  putI(r, order, 6);
  putE(r, m.length, 13, 5);
  putE(r, m.drop, 13, 5);
  putE(r, m.straightLength, 13, 5);
  putE(r, m.area, 13, 5);
  return r;
}

void writeStreamTable(const Subnetwork& sub, const ChannelNetwork& net, float min_area, OutputFile& out,
                      std::ostream& console) {
  out.write(streamTableHeader(min_area));
  std::vector<int32_t> order;
  // Streams are formed from these orders, so they have to be ready first. Magnitudes are not
  // wanted, hence the null pointer.
  strahlerOrders(sub, order, nullptr);
  for (const Stream& s : formStreams(sub, order)) {
    const StreamMeasures m = measureStream(sub, net, s, min_area);
    // Only a console message; the row is still written, so the table keeps one row per stream.
    if (!m.topOnFirstLink) console << " LOGIC ERROR\n";
    out.line(streamTableRow(m, s.order));
  }
}

namespace {

const cli::Table kHelp{
    .tool = "quonder",
    .purpose = "the stream analysis table of a channel network or subnetwork: one row per Strahler stream.",
    .positionals = {kProgramPrefix},
    .options = {kLinkNoOption, kMinAreaOption},
    .examplePrefix = "dem.asc",
    .reads = {kNetworkReads},
    .writes = {{"demst.dat", "the stream analysis table"}},
    .example = "quonder dem.asc",
    .readme = "Programs"};

}  // namespace

// Without an "-i" entry the program is no export program, so runNetworkProgram returns right after
// the analysis.
const NetworkProgramInfo& quonderInfo() {
  static const NetworkProgramInfo info{
      "quonder", "st.dat", "",
      {{"-l", NetworkOption::LinkNo}, {"-am", NetworkOption::MinArea}},
      {"\nTo avoid manual input this program may\n", "be used with the following command\n",
       "\nquonder <filename_prefix>", "  [-l link_no (for subnetwork)\n", "   -am min_area (for subnetwork)]\n\n"},
      "Input file name for Stream Analysis output (ends with st.dat)\n",
      &kHelp};
  return info;
}

NetworkSettings parseQuonder(const std::vector<std::string>& args, std::istream& in, std::ostream& out) {
  return parseNetworkProgram(quonderInfo(), args, in, out);
}

int runQuonder(const NetworkSettings& settings, std::ostream& console) {
  return runNetworkProgram(quonderInfo(), settings, quonderAnalysis, console, systemPlatform());
}

void quonderAnalysis(const NetworkSettings& settings, std::ostream& console) {
  auto net = std::make_unique<ChannelNetwork>();
  // The table is created once the link file is open and before a record is
  // read, so that a table that cannot be created stops the run first; it
  // replaces an earlier one only when whole.
  std::optional<OutputFile> out;
  {
    NetworkInput links(settings.linkFile, "link file");
    // The file object is constructed only now but is declared outside the block, because it must
    // outlive the link input and take the table after both inputs are read.
    out.emplace(settings.outputFile, OutputFile::Mode::Replace);
    loadLinks(links, *net, linesTo(console));
  }
  {
    NetworkInput points(settings.coordFile, "coordinate file");
    loadPoints(points, *net, linesTo(console));
  }
  const Subnetwork sub = walkNetwork(*net, settings.link_no, settings.min_area, WalkLimits::Tables);
  writeStreamTable(sub, *net, settings.min_area, *out, console);
  out->close();
  console << " FINAL MAGNITUDE = " << sub.N << '\n';
}

}  // namespace ct
