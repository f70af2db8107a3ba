// netexport's command line and its rows: the walk without capacity, the
// link table's measures per SubnetworkLink, the stream rule, and the nodes.
#include "tools/netexport/netexport.h"

#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>

#include "common/fatal.h"
#include "grid/grid.h"
#include "network/lines.h"
#include "network/measures.h"
#include "network/options.h"
#include "network/streams.h"
#include "network/walk.h"
#include "tools/netstats/netstats.h"

namespace ct::netexport {
namespace {

// Parsing and the help answer both work from this table. The flags must stay the same strings that
// parseArguments looks up, and the default names described here must agree with the ones it
// builds.
const cli::Table kTable{
    .tool = "netexport",
    .purpose = "the subnetwork as vector layers (links, streams, nodes, subbasins) in any format GDAL writes.",
    .positionals = {kNetworkPrefix},
    .options = {kLinkNoOption,
                kMinAreaOption,
                {.flag = "-o",
                 .rule = {.kind = cli::Kind::Name},
                 .values = "output",
                 .meaning = "the vector file written, its format chosen by its extension (.gpkg, .geojson, .fgb, "
                            ".shp, .csv, ...)",
                 .fallback = "<stem>net.gpkg"},
                kOrderThresholdOption,
                {.flag = "-dem",
                 .rule = {.kind = cli::Kind::Name},
                 .values = "dem_grid",
                 .meaning = "the DEM for the subbasins' mean elevation",
                 .fallback = "none",
                 .needs = "-basins"}},
    .examplePrefix = "dem.asc",
    .reads = {{"demtree.dat, demcoord.dat", "the network"},
              {"dem.prj (or demp.prj, demad8.prj, ...)", "the coordinate system, the first that exists"},
              {"demp.asc", "the D8 directions (with -basins)"}},
    .writes = {{"demnet.gpkg", "the layers (or -o's name; <base>_<layer><ext> for one-layer formats)"},
               {"dembasins.csv", "the subbasins' table (with -basins)"}},
    .example = "netexport dem.asc -basins 3 -o dem.geojson",
    .readme = "Tools"};

// The grids beside a prefix whose .prj may carry the coordinate system.
const char* const kCrsEndings[] = {".prj", "p.prj", "ad8.prj", "sd8.prj", "sca.prj", "slp.prj"};

// Appends one line to a vertex list shared by the whole layer and records its slice in shape. The
// slice is an offset and a count, not a pointer, because the list may reallocate as later lines
// are added. With 10 vertices present and 4 added, first is 10 and count is 4.
void appendLine(const NetworkTables& t, int32_t upperLink, int32_t firstPoint, int32_t lowerLink,
                std::vector<Vertex>& vertices, Shape& shape) {
  shape.first = vertices.size();
  forEachLinePiece(t, upperLink, firstPoint, lowerLink, [&](std::span<const PointRecord> run) {
    for (const PointRecord& p : run) vertices.push_back({p.x, p.y});
  });
  shape.count = vertices.size() - shape.first;
}

// The chi and steepness netstats gives each run, so that a map of ksn needs
// no join: a run's nodes run downstream first, its bottom the junction point
// below it (the node its lowest drains into), or its own lowest at the outlet.
void addChi(const ChannelNetwork& net, const Subnetwork& sub, float min_area, double thetaRef,
            std::vector<LinkRow>& rows) {
  // rows must already hold one entry per link, since link k is written to rows[k - 1] while the
  // channel's arrays are indexed by k itself.
  const analysis::Channel ch = analysis::buildChannel(net, sub, min_area);
  const std::vector<double> chi = analysis::chiValues(ch, thetaRef);
  const analysis::ChiSteepness steep = analysis::chiSteepness(ch, chi);
  for (int32_t k = 1; k <= sub.IT; ++k) {
    const size_t ki = static_cast<size_t>(k);
    LinkRow& row = rows[ki - 1];
    const analysis::LineFit& f = steep.links[ki];
    // Without a valid fit the row keeps its initial ksn and R2; the chi values below are set
    // regardless.
    if (f.valid) {
      row.ksn = f.slope;
      row.ksnR2 = f.r2;
    }
    // The run is the half-open range [first, last). With first 4 and last 9, the top is node 8 and
    // the bottom is whatever node 4 drains into, or node 4 itself when that is negative.
    const int32_t first = ch.begin[ki], last = ch.end[ki];
    if (first >= last) continue;
    const int32_t below = ch.nodes[static_cast<size_t>(first)].down;
    row.chiTop = chi[static_cast<size_t>(last - 1)];
    row.chiBottom = chi[static_cast<size_t>(below >= 0 ? below : first)];
  }
}

}  // namespace

const char* kindName(NodeKind kind) {
  // There is no default case, so that a compiler can warn when a new kind is not handled here.
  switch (kind) {
    case NodeKind::Source:
      return "source";
    case NodeKind::Junction:
      return "junction";
    case NodeKind::Outlet:
      return "outlet";
  }
  return "";
}

const cli::Table& argumentTable() { return kTable; }

Settings parseArguments(const std::vector<std::string>& args) {
  Settings s;
  const cli::Parsed p = cli::parse(kTable, args);
  s.request = p.request;
  // A request other than a run may come without a prefix, so nothing below may be touched for it.
  if (s.request != Request::Run) return s;
  const std::string& prefix = p.positional(0);
  p.take("-l", s.link_no);
  p.take("-am", s.min_area);
  p.take("-o", s.outputFile);
  s.basins = p.has("-basins");
  p.take("-basins", s.orderthresh);
  p.take("-dem", s.demFile);
  int stem = 0;
  // Called only for the stem it stores; the returned name is dropped. The names below put their
  // endings on that stem, as dem.asc gives demtree.dat.
  nameAdd(prefix, "", &stem);
  s.linkFile = stemName(prefix, stem, "tree.dat");
  s.coordFile = stemName(prefix, stem, "coord.dat");
  if (s.outputFile.empty()) s.outputFile = stemName(prefix, stem, "net.gpkg");
  if (s.basins) {
    // Built with nameAdd and not stemName because this is a grid that keeps the prefix's
    // extension: dem.asc gives demp.asc.
    s.flowFile = nameAdd(prefix, "p");
    s.basinTable = stemName(prefix, stem, "basins.csv");
  }
  // The order is the priority, as findCrs stops at the first file with text. The DEM's own .prj
  // goes last, so it counts only when none of the prefix's files serves.
  for (const char* ending : kCrsEndings) s.crsFiles.push_back(stemName(prefix, stem, ending));
  if (!s.demFile.empty()) s.crsFiles.push_back(std::filesystem::path(s.demFile).replace_extension(".prj").string());
  return s;
}

int answerRequest(Request request, std::ostream& console) { return cli::answer(request, kTable, console); }

// Links are numbered from 1 at the outlet, and 0 means no link. Per-link arrays such as order are
// indexed by that number, but the rows start at 0, so link k is row k - 1.
Layers buildLayers(const ChannelNetwork& net, int32_t link_no, float min_area, double thetaRef) {
  const Subnetwork sub = walkNetwork(net, link_no, min_area, WalkLimits::Whole);
  std::vector<int32_t> order, magnitude;
  strahlerOrders(sub, order, &magnitude);
  const std::vector<int32_t> generation = generations(sub);
  const NetworkTables t(net);
  const auto at = [&](int32_t point) {
    const PointRecord& p = net.points[static_cast<size_t>(point)];
    return Vertex{p.x, p.y};
  };
  // Turns a number within the subnetwork into the network's own link number. The absent link 0
  // becomes -1, because 0 could be read as a link number.
  const auto idOf = [&](int32_t k) { return k == 0 ? -1 : sub[k].downLink; };

  Layers out;
  out.magnitude = sub.N;
  out.links.resize(static_cast<size_t>(sub.IT));
  // Each link adds the node at its top, and the outlet adds one more.
  out.nodes.reserve(static_cast<size_t>(sub.IT) + 1);
  for (int32_t k = 1; k <= sub.IT; ++k) {
    const size_t i = static_cast<size_t>(k);
    const SubnetworkLink& s = sub[k];
    const LinkMeasures m = measureLink(sub, net, k, min_area);
    LinkRow& row = out.links[i - 1];
    row.linkId = s.downLink;
    row.topLink = s.upLink;
    row.downstreamLink = idOf(s.parent);
    row.upstreamLink1 = idOf(s.child1);
    row.upstreamLink2 = idOf(s.child2);
    row.strahler = order[i];
    row.magnitude = magnitude[i];
    row.generation = generation[i];
    row.length = m.length;
    row.straightLength = m.straightLength;
    row.drop = m.drop;
    row.elevation = m.elevation;
    row.area = m.area;
    row.slope = m.slope;
    // The line the measures span, as kelvane draws it.
    appendLine(t, s.upLink, m.top, s.downLink, out.linkVertices, row.shape);
    // The outlet goes in first with id 0. The ids after it are taken from the size of the list, so
    // the top node of link k has id k: link 1 pushes ids 0 and 1, link 2 pushes id 2.
    if (k == 1) out.nodes.push_back({0, NodeKind::Outlet, s.downLink, at(m.bottom)});
    out.nodes.push_back({static_cast<int32_t>(out.nodes.size()), s.child1 == 0 ? NodeKind::Source : NodeKind::Junction,
                         s.downLink, at(m.top)});
  }
  // Has to follow the loop, as it fills further fields of the rows made there.
  addChi(net, sub, min_area, thetaRef, out.links);

  const std::vector<Stream> streams = formStreams(sub, order);
  // Maps a link number to its stream's id; -1 means not assigned yet.
  std::vector<int32_t> streamOf(static_cast<size_t>(sub.IT) + 1, -1);
  out.streams.resize(streams.size());
  for (size_t n = 0; n < streams.size(); ++n) {
    const Stream& st = streams[n];
    StreamRow& row = out.streams[n];
    row.streamId = static_cast<int32_t>(n + 1);
    row.strahler = st.order;
    // Walks downstream from the stream's top link to its bottom one. The end test comes after the
    // work, so a stream of a single link, where top equals bottom, still counts one. The bottom
    // must lie on the path down from the top, or the walk would run past the outlet to link 0.
    for (int32_t c = st.top;; c = sub[c].parent) {
      streamOf[static_cast<size_t>(c)] = row.streamId;
      out.links[static_cast<size_t>(c) - 1].streamId = row.streamId;
      ++row.linkCount;
      if (c == st.bottom) break;
    }
    // A parent has a smaller number than its child, so its stream came first.
    if (st.bottom != 1) row.downstreamStream = streamOf[static_cast<size_t>(sub[st.bottom].parent)];
    const StreamMeasures m = measureStream(sub, net, st, min_area);
    row.length = m.length;
    row.straightLength = m.straightLength;
    row.drop = m.drop;
    row.area = m.area;
    row.slope = slopeOf(m.drop, m.length);
    // Streams have their own vertex list, so this slice indexes streamVertices and not
    // linkVertices.
    appendLine(t, m.firstLink, m.top, m.lastLink, out.streamVertices, row.shape);
  }
  return out;
}

// Tries the files in the order given and returns the first one's name with its text. When none
// yields text, the result is an empty Crs, not an error.
Crs findCrs(const std::vector<std::string>& files) {
  for (const std::string& name : files)
    if (std::optional<std::string> text = readCrsText(name)) return {name, std::move(*text)};
  return {};
}

}  // namespace ct::netexport
