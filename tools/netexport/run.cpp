// netexport's run: load without capacity, build the rows, write them.
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "common/output_lock.h"
#include "common/record.h"
#include "common/run_files.h"
#include "tools/ogr/ogr_support.h"

#include "common/memory.h"
#include "tools/netexport/netexport.h"

namespace ct::netexport {
namespace fs = std::filesystem;
namespace {

// The names the layers are written under: the output itself for a format
// that holds them all, else <stem>_<layer><ext> each.
std::vector<std::string> vectorOutputs(const std::string& output, bool basins) {
  // For a format with one layer per file, out/net.shp becomes out/net_links.shp,
  // out/net_streams.shp and out/net_nodes.shp, with out/net_subbasins.shp added when there are
  // basins.
  if (holdsAllLayers(output)) return {output};
  std::vector<std::string> names;
  const fs::path out(output);
  // These are the layer names used in ogr_writer.cpp; a layer renamed or added there has to follow
  // here, or the files registered and recorded by run no longer match those written.
  for (const char* layer : {"links", "streams", "nodes", "subbasins"}) {
    if (!basins && std::string(layer) == "subbasins") continue;
    fs::path each = out;
    each.replace_filename(out.stem().string() + "_" + layer + out.extension().string());
    names.push_back(each.string());
  }
  return names;
}

}  // namespace

void run(const Settings& settings, std::ostream& console) {
  // Every input and output is registered before the lock is taken and the first file is read. All
  // candidate .prj files are registered, since which of them exists is only found out later.
  RunFiles files("netexport");
  files.input(settings.linkFile).input(settings.coordFile);
  for (const std::string& crs : settings.crsFiles) files.input(crs);
  // Only a -basins run reads the grids, and the DEM's name is empty without -dem, so both
  // conditions are needed.
  for (const std::string* grid : {&settings.flowFile, &settings.demFile})
    if (settings.basins && !grid->empty()) {
      files.input(*grid);
      for (const std::string& side : gridSideFiles(*grid)) files.input(side);
    }
  for (const std::string& out : vectorOutputs(settings.outputFile, settings.basins))
    files.output(out, ogr::vectorSideFiles(out));
  if (settings.basins) files.output(settings.basinTable);
  // An empty name means that no run record is kept; it is tested again at the end before writing.
  const std::string recordName = recordBeside(settings.outputFile, settings.linkFile, "netexport");
  if (!recordName.empty()) files.output(recordName);
  RunRecord record;
  record.tool = "netexport";
  record.commandLine = settings.commandLine;
  // The lock's name is the output without its extension, so net.gpkg and net.shp in one folder
  // share a lock. It is held until run returns and so covers the table and the record too.
  const OutputLock lock("netexport", fs::path(settings.outputFile).replace_extension().string());
  const ChannelNetwork net = loadWholeNetwork(settings.linkFile, settings.coordFile);
  const Layers layers = buildLayers(net, settings.link_no, settings.min_area);
  const Crs crs = findCrs(settings.crsFiles);
  // Stays null without -basins, which writeLayers takes as no subbasin layer.
  std::unique_ptr<Basins> basins;
  if (settings.basins) {
    // The 16-bit directions, the 32-bit subbasins and the DEM's floats,
    // checked at each grid's header.
    const double perCell = settings.demFile.empty() ? 6 : 10;
    // Bytes already taken by an earlier grid. The check below captures this by reference, so it
    // sees 0 while the directions are read and two bytes per direction cell once the DEM's turn
    // comes.
    size_t held = 0;
    const GridSizeCheck check = [&](const GridGeometry& g) {
      checkMemory(MemoryNeed{"netexport", "the flow-direction grid '" + settings.flowFile + "'", perCell, g.cells(),
                             held});
    };
    const Grid<int16_t> flow = readGrid<int16_t>(settings.flowFile, check);
    held = 2 * flow.cells();
    std::unique_ptr<Grid<float>> dem;
    // Held by pointer so that null can stand for no DEM, as buildBasins expects.
    if (!settings.demFile.empty()) dem = std::make_unique<Grid<float>>(readGrid<float>(settings.demFile, check));
    basins = std::make_unique<Basins>(
        buildBasins(net, flow, settings.orderthresh, dem.get(), settings.demFile, linesTo(console)));
  }
  // The layers go first: if writing them throws, neither the subbasin table nor the record is
  // written.
  for (const WrittenLayer& w : writeLayers(layers, basins.get(), settings.outputFile, crs))
    console << w.name << ": " << w.features << " features in " << w.file << '\n';
  if (basins) {
    writeBasinTable(*basins, settings.basinTable);
    console << "subbasin table: " << basins->rows.size() << " rows in " << settings.basinTable << '\n';
  }
  // A reference into the record, so each assignment below fills it directly. Options that were not
  // given are stored as null; both branches are wrapped in RecordJson because a conditional needs
  // one common type.
  RecordJson& s = record.settings;
  s["link_no"] = settings.link_no;
  s["min_area"] = settings.min_area;
  s["output"] = settings.outputFile;
  s["basins"] = settings.basins ? RecordJson(settings.orderthresh) : RecordJson(nullptr);
  s["dem"] = settings.demFile.empty() ? RecordJson(nullptr) : RecordJson(settings.demFile);
  s["crs_file"] = crs.file.empty() ? RecordJson(nullptr) : RecordJson(crs.file);
  s["source"] = networkSource(settings.linkFile);
  record.inputs = {settings.linkFile, settings.coordFile};
  // Only the .prj file that was found counts as an input here, not the whole list of candidates
  // registered at the start.
  if (!crs.file.empty()) record.inputs.push_back(crs.file);
  if (settings.basins) record.inputs.push_back(settings.flowFile);
  if (settings.basins && !settings.demFile.empty()) record.inputs.push_back(settings.demFile);
  // Taken from the same function as the registered outputs, so the two lists agree.
  record.outputs = vectorOutputs(settings.outputFile, settings.basins);
  if (settings.basins) record.outputs.push_back(settings.basinTable);
  record.crs = crs.text;
  record.units = {{"min_area", "map units squared"}, {"basins", "Strahler order"}, {"threshold_cells", "cells"},
                  {"area", "map units squared"}, {"outlet", "map units"}, {"edge_cells", "cells"}};
  if (!recordName.empty()) writeRunRecord(recordName, record);
}

}  // namespace ct::netexport
