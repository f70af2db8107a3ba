#include "tools/import71/import71.h"

#include "common/atomic_file.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <cpl_error.h>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <sstream>
#include <vector>

#include "common/fatal.h"
#include "common/run_files.h"
#include "common/signal_cleanup.h"
#include "common/table_input.h"
#include "tools/import71/crs.h"
#include "tools/ogr/ogr_support.h"

namespace ct {
namespace {

using ogr::Dataset;
using ogr::gdalReason;

int fail(std::ostream& out, const std::string& line) {
  out << "import71: " << line << std::endl;
  return 1;
}

struct Field {
  std::string name;
  OGRFieldType type;
};

// The coverage's items under the names of every table the tools write: the
// link coverage's LINKE is the run's downstream network link, link_id, and
// ORDER (a word SQL reserves) the Strahler order.
const std::pair<std::string_view, std::string_view> kFieldNames[] = {
    {"UserId", "arc_id"},          {"FNODE_", "from_node"},        {"TNODE_", "to_node"},
    {"LPOLY_", "left_polygon"},    {"RPOLY_", "right_polygon"},    {"link.Length(m)", "length_m"},
    {"generic#", "arc_number"},    {"generic-ID", "link_row"},     {"LINKS", "top_link"},
    {"LINKE", "link_id"},          {"Drop(m)", "drop_m"},          {"Geom.Length(m)", "straight_length_m"},
    {"ORDER", "strahler"},         {"Magnitude", "magnitude"},     {"Area(m**2)", "area_m2"},
    {"Slope", "slope_m_per_m"},    {"SLENGTH", "length_m"},        {"SM1#", "arc_number"},
    {"SM1-ID", "stream_id"}};

}  // namespace

std::string import71::fieldName(std::string_view item) {
  for (const auto& [from, to] : kFieldNames)
    if (item == from) return std::string(to);
  // Another coverage's item: lower case, each run of other characters one '_'.
  std::string name;
  for (const char c : item) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (std::isalnum(u) && u < 0x80)
      name += static_cast<char>(std::tolower(u));
    else if (!name.empty() && name.back() != '_')
      name += '_';
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) name = "item_" + name;
  return name;
}

namespace {

std::vector<Field> fieldsOf(OGRLayer& layer) {
  std::vector<Field> fields;
  OGRFeatureDefn* defn = layer.GetLayerDefn();
  for (int i = 0; i < defn->GetFieldCount(); ++i)
    fields.push_back({defn->GetFieldDefn(i)->GetNameRef(), defn->GetFieldDefn(i)->GetType()});
  return fields;
}

// E00 lines are 80 characters; a longer one is no line of an export file.
constexpr size_t kMaxE00Line = 4096;

bool readLine(BoundedLines& in, std::string& line) {
  std::string_view text;
  if (!in.next(text) || in.cut()) return false;
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  line.assign(text);
  return true;
}

// GDAL's E00 reader finds no ARC section in a coverage without arcs. Such a
// coverage still names its items, which then give the fields of an empty
// layer, named as the reader names them when there are arcs: the arc's own
// ID and node fields in place of the table's first four items.
bool emptyCoverageFields(const std::string& path, std::vector<Field>& fields) {
  std::string why;
  const TableFile file = openTable(path, why);
  if (!file) return false;
  BoundedLines in(file.get(), kMaxE00Line);
  std::string line;
  if (!readLine(in, line) || line.rfind("EXP ", 0) != 0) return false;
  if (!readLine(in, line) || line.rfind("ARC ", 0) != 0) return false;
  if (!readLine(in, line)) return false;
  // The end line right after the section's header: no arc.
  std::istringstream endLine(line);
  std::vector<long> values;
  for (long v; endLine >> v;) values.push_back(v);
  if (values != std::vector<long>{-1, 0, 0, 0, 0, 0, 0}) return false;
  bool found = false;
  while (!found && readLine(in, line)) found = line == "IFO  2";
  if (!found || !readLine(in, line) || line.size() < 38) return false;
  const long items = std::strtol(line.substr(34, 4).c_str(), nullptr, 10);
  if (items < 4 || items > 500) return false;
  fields.clear();
  for (const char* name : {"UserId", "FNODE_", "TNODE_", "LPOLY_", "RPOLY_"}) fields.push_back({name, OFTInteger});
  for (long item = 1; item <= items; ++item) {
    if (!readLine(in, line) || line.size() < 37) return false;
    if (item <= 4) continue;
    std::string name = line.substr(0, 16);
    name.erase(name.find_last_not_of(' ') + 1);
    const long type = std::strtol(line.substr(34, 3).c_str(), nullptr, 10);
    fields.push_back({name, type == 60 ? OFTReal : OFTInteger});
  }
  return true;
}

// Writes a new line layer of the given fields into dst and copies every arc
// of src (none when src is null) into it; false with error set.
bool copyArcs(OGRLayer* src, const std::vector<Field>& fields, OGRSpatialReference& srs, GDALDataset& dst,
              const std::string& layerName, std::string& error) {
  OGRLayer* layer = dst.CreateLayer(layerName.c_str(), &srs, wkbLineString, nullptr);
  if (!layer) {
    error = "cannot create layer '" + layerName + "'" + gdalReason();
    return false;
  }
  for (const Field& f : fields) {
    OGRFieldDefn field(import71::fieldName(f.name).c_str(), f.type);
    if (layer->CreateField(&field) != OGRERR_NONE) {
      error = "cannot create field '" + f.name + "'" + gdalReason();
      return false;
    }
  }
  if (dst.StartTransaction() != OGRERR_NONE) {
    error = "cannot start writing" + gdalReason();
    return false;
  }
  std::vector<int> identity(fields.size());
  for (size_t i = 0; i < identity.size(); ++i) identity[i] = static_cast<int>(i);
  if (src) src->ResetReading();
  for (std::unique_ptr<OGRFeature> in(src ? src->GetNextFeature() : nullptr); in; in.reset(src->GetNextFeature())) {
    std::unique_ptr<OGRFeature> feature(OGRFeature::CreateFeature(layer->GetLayerDefn()));
    // The fields were made in the source's order, under other names.
    feature->SetFrom(in.get(), identity.data(), TRUE);
    feature->SetFID(in->GetFID());
    // A line of one vertex is no valid line string; the vertex repeated
    // keeps the arc as a zero-length line that GIS tools accept.
    if (auto* geometry = feature->GetGeometryRef();
        geometry && wkbFlatten(geometry->getGeometryType()) == wkbLineString) {
      auto* line = geometry->toLineString();
      if (line->getNumPoints() == 1) line->addPoint(line->getX(0), line->getY(0));
    }
    if (layer->CreateFeature(feature.get()) != OGRERR_NONE) {
      error = "cannot write arc " + std::to_string(in->GetFID()) + gdalReason();
      return false;
    }
  }
  if (dst.CommitTransaction() != OGRERR_NONE) {
    error = "cannot finish writing" + gdalReason();
    return false;
  }
  return true;
}

}  // namespace

const cli::Table& import71Table() {
  static const cli::Table table{
      .tool = "import71",
      .purpose = "an E00 line coverage (kelvane's or dorvish's export) as a GeoPackage.",
      .positionals = {{.name = "<export file>", .meaning = "the E00 file read"},
                      {.name = "<cover name>", .meaning = "the GeoPackage written is <cover name>.gpkg"}},
      .options = {},
      .examplePrefix = "dem.asc (as kelvane -i names them)",
      .reads = {{"demli.e00", "the export"}, {"demli.prj or dem.prj", "the coordinate system, when recorded"}},
      .writes = {{"demli.gpkg", "one line layer demli, a feature per arc with every attribute"}},
      .example = "import71 demli.e00 demli",
      .readme = "Tools"};
  return table;
}

int importCoverage(const std::string& exportFile, const std::string& coverName, std::ostream& out) {
  GDALAllRegister();
  const ogr::QuietErrors quiet;

  const std::string layerName = std::filesystem::path(coverName).filename().string();
  if (layerName.empty() || layerName == "." || layerName == "..")
    return fail(out, "cover name '" + coverName + "' names no layer");
  const std::string gpkg = coverName + ".gpkg";
  try {
    RunFiles files("import71");
    files.input(exportFile);
    for (const std::string& crs : import71::crsCandidates(exportFile, coverName)) files.input(crs);
    files.output(gpkg, ogr::vectorSideFiles(gpkg));
  } catch (const Fatal& stop) {
    out << stop.what() << std::endl;
    return stop.status();
  }

  std::error_code ec;
  if (!std::filesystem::exists(exportFile, ec))
    return fail(out, "cannot read export file '" + exportFile + "': no such file");
  if (!std::filesystem::is_regular_file(exportFile, ec))
    return fail(out, "cannot read export file '" + exportFile + "': not a regular file");
  const char* const readers[] = {"AVCE00", nullptr};
  CPLErrorReset();
  Dataset src(static_cast<GDALDataset*>(
      GDALOpenEx(exportFile.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, readers, nullptr, nullptr)));
  std::vector<Field> fields;
  OGRLayer* arcs = src ? src->GetLayerByName("ARC") : nullptr;
  if (arcs) {
    fields = fieldsOf(*arcs);
  } else if (!emptyCoverageFields(exportFile, fields)) {
    if (!src) return fail(out, "cannot read export file '" + exportFile + "'" + gdalReason());
    return fail(out, "export file '" + exportFile + "' holds no ARC section");
  }

  OGRSpatialReference srs;
  std::string error;
  try {
    if (!import71::layerCrs(import71::recordedCrs(exportFile, coverName), srs, error)) return fail(out, error);
  } catch (const Fatal& stop) {
    return fail(out, stop.what());
  }

  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GPKG");
  if (!driver) return fail(out, "GDAL has no GeoPackage driver");
  // Written to a temporary beside it, the GeoPackage replaces an earlier one
  // only once it is whole.
  AtomicFile file;
  int err = file.open(gpkg, AtomicFile::Mode::Replace, ".gpkg");
  if (err == 0) err = file.closeStream();
  if (err != 0) return fail(out, "cannot create GeoPackage '" + gpkg + "': " + std::strerror(err));
  const std::string temp = file.writtenPath();
  // GDAL makes a new database in the place of the empty temporary; SQLite
  // may put its journals beside it.
  VSIUnlink(temp.c_str());
  std::vector<RemoveOnSignal> journals;
  for (const std::string& side : ogr::vectorSideFiles(temp)) journals.emplace_back(side);
  CPLErrorReset();
  Dataset dst(driver->Create(temp.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
  if (!dst) return fail(out, "cannot create GeoPackage '" + gpkg + "'" + gdalReason());
  bool ok = copyArcs(arcs, fields, srs, *dst, layerName, error);
  // Closing writes what is still buffered; a failure there is a failed write.
  CPLErrorReset();
  dst.reset();
  if (CPLGetLastErrorType() >= CE_Failure && ok) {
    ok = false;
    error = "cannot finish writing" + gdalReason();
  }
  if (!ok) return fail(out, "GeoPackage '" + gpkg + "': " + error);
  // A journal left beside an earlier file would be played into this one.
  for (const std::string& side : ogr::vectorSideFiles(gpkg)) std::filesystem::remove(side, ec);
  if ((err = file.commit()) != 0)
    return fail(out, "cannot replace GeoPackage '" + gpkg + "': " + std::strerror(err));
  return 0;
}

}  // namespace ct
