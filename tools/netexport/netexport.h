// netexport: the subnetwork that the network programs select, as vector
// layers of links, Strahler streams and nodes in any format GDAL writes.
// The rows are built here without GDAL; ogr_writer.cpp writes them.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "common/about.h"
#include "common/context.h"
#include "common/options.h"
#include "grid/grid.h"
#include "network/network.h"
#include "tools/ogr/vector_output.h"

namespace ct::netexport {

struct Settings {
  Request request = Request::Run;
  std::string linkFile;
  std::string coordFile;
  std::string outputFile;  // <stem>net.gpkg unless -o names one
  std::vector<std::string> crsFiles;  // the .prj files looked for, in order
  int32_t link_no = 0;
  float min_area = 0;
  // -basins: wenlode's subbasins of the reaches of orderthresh and above.
  bool basins = false;
  int32_t orderthresh = 0;
  std::string flowFile;    // nameadd(prefix, "p")
  std::string demFile;     // -dem: for the mean elevation; empty without
  std::string basinTable;  // <stem>basins.csv
  std::vector<std::string> commandLine;  // for the run record; set in main
  bool operator==(const Settings&) const = default;
};

// By argumentTable(): "--help", "-h" or "--version" as a request, or
// <prefix> [-l link_no] [-am min_area] [-o output] [-basins orderthresh
// [-dem grid]]; a refusal is a Fatal of status 2, its one line followed by
// the usage.
Settings parseArguments(const std::vector<std::string>& args);
const cli::Table& argumentTable();
int answerRequest(Request request, std::ostream& console);

// A line or point in the coordinate file's own values (float, exact).
struct Vertex {
  float x;
  float y;
};

// Vertices of a feature: [first, first + count) of a layer's vertex list.
struct Shape {
  size_t first = 0;
  size_t count = 0;
};

// One feature per SubnetworkLink (the link table's row): link_id is its
// downstream network link, top_link its upstream one; the neighbours are
// named by their link_id, -1 where there is none.
struct LinkRow {
  int32_t linkId = 0;
  int32_t topLink = 0;
  int32_t downstreamLink = -1;
  int32_t upstreamLink1 = -1;
  int32_t upstreamLink2 = -1;
  int32_t strahler = 0;
  int32_t magnitude = 0;
  int32_t generation = 0;
  float length = 0;
  float straightLength = 0;
  float drop = 0;
  float elevation = 0;
  float area = 0;
  float slope = 0;
  int32_t streamId = 0;  // the Strahler stream the row belongs to
  // netstats' per-run steepness (elevation against chi at its reference
  // concavity) and chi at the row's top and bottom points; NaN where none.
  double ksn = NAN;
  double ksnR2 = NAN;
  double chiTop = NAN;
  double chiBottom = NAN;
  Shape shape;
};

// One feature per Strahler stream, numbered from 1 in the order formed;
// downstream_stream is -1 for the outlet's stream.
struct StreamRow {
  int32_t streamId = 0;
  int32_t strahler = 0;
  int32_t downstreamStream = -1;
  int32_t linkCount = 0;  // SubnetworkLinks in the stream
  float length = 0;
  float straightLength = 0;
  float drop = 0;
  float area = 0;
  float slope = 0;
  Shape shape;
};

enum class NodeKind { Source, Junction, Outlet };
const char* kindName(NodeKind kind);

// A source or a junction at the top point of the link it starts; the outlet
// at the bottom point of the first link.
struct NodeRow {
  int32_t nodeId = 0;  // from 0 in the layer's order
  NodeKind kind = NodeKind::Source;
  int32_t linkId = 0;
  Vertex at{};
};

struct Layers {
  std::vector<LinkRow> links;
  std::vector<Vertex> linkVertices;
  std::vector<StreamRow> streams;
  std::vector<Vertex> streamVertices;
  std::vector<NodeRow> nodes;
  int32_t magnitude = 0;
};

// The subnetwork from link_no with min_area, walked without capacity; chi
// and ksn at netstats' reference concavity thetaRef.
Layers buildLayers(const ChannelNetwork& net, int32_t link_no, float min_area, double thetaRef = 0.45);

// One subbasin of wenlode's numbering. Values that do not exist (no start
// point, no DEM cell) are NaN.
struct BasinRow {
  int32_t basinId = 0;
  int64_t reachId = 0;    // the reach number wenlode's walk gives the reach
  int32_t strahler = 0;   // the link file's order of the reach's outlet link
  int32_t outletLink = 0;  // the reach's downstream link
  double outletX = 0;     // the point the subbasin is painted from
  double outletY = 0;
  int32_t downstreamBasin = 0;  // 0: drains out of the network
  int64_t cells = 0;
  double areaKm2 = 0;
  bool complete = true;  // no cell on the grid's edge, beside a cell without data or fed from the ring
  double meanElevation = 0;
};

struct Basins {
  std::vector<BasinRow> rows;
  Grid<int32_t> grid;  // the subbasin numbers wenlode paints, 0 elsewhere
  bool withElevation = false;
};

// Reaches from link 0 by orderthresh, labelled and painted on flow by
// wenlode's code; dem (may be null) of flow's size gives the mean elevation.
// wenlode's messages about points outside the grid go to the context's sink.
Basins buildBasins(const ChannelNetwork& net, const Grid<int16_t>& flow, int32_t orderthresh, const Grid<float>* dem,
                   const std::string& demFile, const Context& ctx);
// The table as CSV, one row per subbasin; an empty field where a value is NaN.
void writeBasinTable(const Basins& basins, const std::string& path);

using ogr::Crs;
// The first of files that exists; none when none does.
Crs findCrs(const std::vector<std::string>& files);

// The output files of a format, from the name given: the name itself when the
// format holds several layers in one file, else <base>_<layer><ext> each.
// Writes through GDAL (ogr_writer.cpp): the files are written in a folder
// beside their targets, read back whole, and only then moved over them as
// one set, the side files of the data sets they replace removed. A name GDAL
// would not take for a local file is refused unless CT_GDAL_ALLOW_VIRTUAL
// allows it.
using ogr::RenameFile;
using ogr::WrittenLayer;
// basins (may be null) adds the polygons of the subbasins as a fourth layer.
std::vector<WrittenLayer> writeLayers(const Layers& layers, const Basins* basins, const std::string& output,
                                      const Crs& crs, const RenameFile& rename = {});

// Whether the format chosen by the output's extension holds every layer in
// the one file (else each goes to a file of its own); a Fatal when no
// format has that extension.
bool holdsAllLayers(const std::string& output);

// The whole run: load, build, write, and one line per layer on console.
void run(const Settings& settings, std::ostream& console);

}  // namespace ct::netexport
