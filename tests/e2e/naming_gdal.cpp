// One naming across every table and layer the tools write: on the example
// chain each field is snake_case, no word SQL reserves, and listed for its
// table in the README's field table; link_id joins netstats' links table to
// netexport's links layer one to one, on the example and on random networks.
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "tests/support/sql_words.h"
#include "tests/support/support.h"
#include "tools/netgen/netgen.h"

namespace {

using ct::test::readFile;
using ct::test::runProgram;
using ct::test::TempDir;

using FieldTable = std::map<std::string, std::set<std::string>>;

// Strips blanks and backticks from both ends, so a backticked link_id with spaces around it
// becomes plain link_id. A cell of nothing else ends up empty.
std::string unquoted(std::string cell) {
  cell.erase(0, cell.find_first_not_of(" `"));
  cell.erase(cell.find_last_not_of(" `") + 1);
  return cell;
}

// The rows "| `table` | `field` | meaning | unit |" of the section.
FieldTable readmeFields() {
  const std::string text = readFile(ct::test::sourceDir() + "/README.md");
  const size_t begin = text.find("\n## Field names\n");
  EXPECT_NE(begin, std::string::npos);
  // The search starts one past the heading's line break so that it does not find the heading
  // itself. With no later section end is npos and the text runs to the end.
  const size_t end = text.find("\n## ", begin + 1);
  std::istringstream section(text.substr(begin, end - begin));
  FieldTable table;
  for (std::string line; std::getline(section, line);) {
    if (line.rfind("| `", 0) != 0) continue;
    std::vector<std::string> cells;
    // Dropping the first bar makes cells[0] the table; after the last bar getline yields nothing
    // more, so a row of four columns gives four cells.
    std::istringstream row(line.substr(1));
    for (std::string cell; std::getline(row, cell, '|');) cells.push_back(unquoted(cell));
    if (cells.size() >= 4) table[cells[0]].insert(cells[1]);
  }
  return table;
}

// regex_match needs the whole name to fit: stream_count_strahler_3 does, while a capital, a
// leading digit or a doubled or trailing underscore does not.
bool snakeCase(const std::string& name) {
  static const std::regex rule("[a-z][a-z0-9]*(_[a-z0-9]+)*");
  return std::regex_match(name, rule);
}

bool sqlWord(const std::string& name) {
  return std::find(std::begin(ct::test::kSqlWords), std::end(ct::test::kSqlWords), name) !=
         std::end(ct::test::kSqlWords);
}

// A field numbered by order (stream_count_strahler_3) is listed as <n>.
bool listed(const FieldTable& t, const std::string& table, const std::string& field) {
  const auto it = t.find(table);
  if (it == t.end()) return false;
  // The exact name is tried first, so a field that merely ends in a number can be listed as it
  // stands.
  if (it->second.count(field)) return true;
  static const std::regex numbered("(.*_)[0-9]+");
  std::smatch m;
  // For stream_count_strahler_3 the group holds stream_count_strahler_, and the name looked up
  // ends in the placeholder instead of 3.
  return std::regex_match(field, m, numbered) && it->second.count(m[1].str() + "<n>");
}

void expectNamed(const FieldTable& t, const std::string& table, const std::vector<std::string>& fields,
                 const std::string& file) {
  // An empty header would otherwise pass, as the loop below would check nothing.
  EXPECT_FALSE(fields.empty()) << file;
  for (const std::string& f : fields) {
    EXPECT_TRUE(snakeCase(f)) << file << ": '" << f << "' is not snake_case";
    EXPECT_FALSE(sqlWord(f)) << file << ": '" << f << "' is a word SQL reserves";
    EXPECT_TRUE(listed(t, table, f)) << file << ": '" << f << "' is not listed for " << table << " in the README";
  }
}

// Quotes have no meaning here, so a field that holds the separator must be replaced before the
// call, as readLinks does with its geometry.
std::vector<std::string> split(const std::string& line, char by = ',') {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string v; std::getline(in, v, by);) out.push_back(v);
  // getline yields no empty field after a closing separator, so it is added here: "a,b," gives a,
  // b and an empty third field, which keeps rows as long as their header.
  if (!line.empty() && line.back() == by) out.emplace_back();
  return out;
}

std::vector<std::string> csvHeader(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return split(line);
}

// Every key of a JSON text: a string followed by a colon.
std::vector<std::string> jsonKeys(const std::string& text) {
  std::set<std::string> keys;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '"') continue;
    std::string s;
    // Leaves i on the closing quote; the outer loop then steps past it, so that quote is not taken
    // for the start of another string.
    for (++i; i < text.size() && text[i] != '"'; ++i) {
      if (text[i] == '\\') ++i;
      s += text[i];
    }
    size_t j = i + 1;
    while (j < text.size() && std::isspace(static_cast<unsigned char>(text[j]))) ++j;
    if (j < text.size() && text[j] == ':') keys.insert(s);
  }
  return {keys.begin(), keys.end()};
}

GDALDatasetUniquePtr openVector(const std::string& path) {
  GDALAllRegister();
  // Open returns null for a file it cannot read, which the callers assert against.
  return GDALDatasetUniquePtr(GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR));
}

// GDAL counts the feature id and the geometry column apart from these fields, so neither appears
// in the list.
std::vector<std::string> layerFields(OGRLayer& layer) {
  std::vector<std::string> names;
  for (int i = 0; i < layer.GetLayerDefn()->GetFieldCount(); ++i)
    names.push_back(layer.GetLayerDefn()->GetFieldDefn(i)->GetNameRef());
  return names;
}

std::string exampleDir() { return ct::test::sourceDir() + "/examples/jacksboro"; }

void run(const std::string& program, const std::vector<std::string>& args, const TempDir& dir) {
  const ct::test::RunResult r = runProgram(program, args, dir.path());
  ASSERT_EQ(r.status, 0) << program << ": " << r.output;
}

TEST(FieldNames, TheReadmesTableFollowsTheRule) {
  const FieldTable t = readmeFields();
  for (const char* table : {"links", "streams", "nodes", "subbasins", "links.csv", "streams.csv", "horton.csv",
                            "hortonratios.csv", "slopearea.csv", "concavity.csv", "profiles.csv", "subbasins.csv",
                            "stats.json", "li.gpkg", "st.gpkg"})
    EXPECT_TRUE(t.count(table)) << table;
  for (const auto& [table, fields] : t)
    for (std::string f : fields) {
      // The placeholder's angle brackets would break the naming rule, so a name ending in it is
      // tested with 1 in its place.
      if (f.size() > 4 && f.substr(f.size() - 4) == "_<n>") f.replace(f.size() - 3, 3, "1");
      EXPECT_TRUE(snakeCase(f)) << table << ": " << f;
      EXPECT_FALSE(sqlWord(f)) << table << ": " << f;
    }
  EXPECT_TRUE(sqlWord("order"));  // the list holds what it must
  EXPECT_TRUE(sqlWord("drop"));
}

// The whole chain from the example's DEM.
class Chain : public ::testing::Test {
 protected:
  // Runs once for the suite, so its tests share one directory and should only read it. demnet must
  // come first: it writes the network d that the later programs take.
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    const TempDir& d = *dir_;
    std::filesystem::copy_file(exampleDir() + "/jacksboro_utm16n_75m.asc", d / "dem.asc");
    std::filesystem::copy_file(exampleDir() + "/jacksboro_utm16n_75m.prj", d / "dem.prj");
    run("demnet", {"dem.asc", "-area", "1e6", "d.asc"}, d);
    run("tamrick", {"d.asc", "-m", "2"}, d);
    run("netstats", {"d.asc", "-pairs", "-basins", "3", "-resamples", "20"}, d);
    run("netexport", {"d.asc", "-basins", "3", "-dem", "dem.asc"}, d);
    // A second export as CSV, giving one x_ file per layer to hold against dnet.gpkg.
    run("netexport", {"d.asc", "-basins", "3", "-dem", "dem.asc", "-o", "x.csv"}, d);
    run("kelvane", {"d", "-i"}, d);
    run("dorvish", {"d", "-i"}, d);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static TempDir* dir_;
};
TempDir* Chain::dir_ = nullptr;

TEST_F(Chain, EveryFieldIsNamedByTheRuleAndListed) {
  const FieldTable t = readmeFields();
  const TempDir& d = *dir_;
  // The dataset owns its layers, so it must outlive the pointers taken from it.
  auto gpkg = openVector(d / "dnet.gpkg");
  ASSERT_TRUE(gpkg);
  for (const char* layer : {"links", "streams", "nodes", "subbasins"}) {
    OGRLayer* l = gpkg->GetLayerByName(layer);
    ASSERT_NE(l, nullptr) << layer;
    expectNamed(t, layer, layerFields(*l), "dnet.gpkg");
    std::vector<std::string> csv = csvHeader(d / (std::string("x_") + layer + ".csv"));
    ASSERT_FALSE(csv.empty());
    // The CSV form puts the geometry first as a wkt column; once that is removed, names and order
    // must equal the layer's.
    EXPECT_EQ(csv.front(), "wkt");
    csv.erase(csv.begin());
    EXPECT_EQ(csv, layerFields(*l)) << layer;
  }
  // These columns are held to the subbasins layer's list; dsubbasins.csv, in the loop below, has a
  // list of its own.
  expectNamed(t, "subbasins", csvHeader(d / "dbasins.csv"), "dbasins.csv");
  for (const char* table : {"links.csv", "streams.csv", "horton.csv", "hortonratios.csv", "slopearea.csv",
                            "concavity.csv", "profiles.csv", "subbasins.csv"})
    expectNamed(t, table, csvHeader(d / (std::string("d") + table)), table);
  expectNamed(t, "profiles.csv", csvHeader(d / "dmainstem.csv"), "mainstem.csv");
  const std::string json = readFile(d / "dstats.json");
  ASSERT_NE(json.find("\"threshold_cells\""), std::string::npos) << "demnet's record is carried";
  // Keys are taken at every depth, so nested objects are held to the same list.
  expectNamed(t, "stats.json", jsonKeys(json), "stats.json");
  for (const char* cover : {"li", "st"}) {
    auto ds = openVector(d / (std::string("d") + cover + ".gpkg"));
    ASSERT_TRUE(ds) << cover;
    OGRLayer* l = ds->GetLayerByName((std::string("d") + cover).c_str());
    ASSERT_NE(l, nullptr) << cover;
    expectNamed(t, std::string(cover) + ".gpkg", layerFields(*l), cover);
  }
}

// netstats' links.csv row by link_id, against netexport's links layer (its CSV form).
struct LinkRows {
  std::map<int, std::map<std::string, std::string>> byId;
  size_t rows = 0;
};

LinkRows readLinks(const std::string& path, bool geometryFirst) {
  LinkRows out;
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  const std::vector<std::string> header = split(line);
  // The geometry is quoted and its text may hold commas; an empty quoted field in its place lets
  // split keep the columns in step with the header.
  static const std::regex quotedWkt("^\"[^\"]*\",");
  while (std::getline(in, line)) {
    if (geometryFirst) line = std::regex_replace(line, quotedWkt, "\"\",");
    const std::vector<std::string> f = split(line);
    EXPECT_EQ(f.size(), header.size()) << line;
    std::map<std::string, std::string> row;
    for (size_t i = 0; i < header.size() && i < f.size(); ++i) row[header[i]] = f[i];
    EXPECT_TRUE(out.byId.emplace(std::stoi(row["link_id"]), row).second) << path << ": link_id twice: " << line;
    ++out.rows;
  }
  return out;
}

void expectOneToOne(const std::string& statsCsv, const std::string& layerCsv, const std::string& label) {
  const LinkRows stats = readLinks(statsCsv, false), layer = readLinks(layerCsv, true);
  ASSERT_GT(stats.rows, 0u) << label;
  // Equal counts, unique ids and every stats id found in the layer together prove that neither
  // side has a row the other lacks.
  EXPECT_EQ(stats.rows, layer.rows) << label;
  for (const auto& [id, row] : stats.byId) {
    const auto it = layer.byId.find(id);
    ASSERT_NE(it, layer.byId.end()) << label << ": link_id " << id << " is not in the layer";
    for (const char* f : {"top_link", "downstream_link_id", "strahler", "stream_id"})
      EXPECT_EQ(row.at(f), it->second.at(f)) << label << ": link_id " << id << " " << f;
    // These are compared as numbers, within one part in 1e9, so a ksn of 50 may differ by 5e-8. A
    // value absent on one side must be absent on the other.
    for (const char* f : {"ksn", "ksn_r2"}) {
      const std::string &a = row.at(f), &b = it->second.at(f);
      EXPECT_EQ(a.empty(), b.empty()) << label << ": link_id " << id << " " << f;
      if (!a.empty() && !b.empty()) {
        EXPECT_NEAR(std::stod(a), std::stod(b), 1e-9 * std::abs(std::stod(a))) << label << ": " << id << " " << f;
      }
    }
  }
}

TEST_F(Chain, LinkIdJoinsNetstatsAndNetexportOneToOne) {
  expectOneToOne(*dir_ / "dlinks.csv", *dir_ / "x_links.csv", "example");
}

TEST(LinkIdJoin, OneToOneOnRandomNetworks) {
  for (uint64_t seed = 1; seed <= 12; ++seed) {
    TempDir d;
    ct::NetgenOptions o;
    o.seed = seed;
    // Between 3 and 42 sources: seed 5 gives 3 + 35 = 38, and seed 6 gives 3 + 42 % 40 = 5.
    o.sources = 3 + static_cast<int32_t>(seed * 7 % 40);
    o.singlePointShare = seed % 3 == 0 ? 0.2 : 0;
    ct::writeNetwork(ct::generateNetwork(o), d / "n");
    // A threshold that leaves branches out now and then.
    const std::string am = seed % 2 ? "0" : "3";
    // Both programs get the same -am, so that their link sets can be compared.
    run("netstats", {"n", "-am", am, "-resamples", "0"}, d);
    run("netexport", {"n", "-am", am, "-o", "n.csv"}, d);
    expectOneToOne(d / "nlinks.csv", d / "n_links.csv", "seed " + std::to_string(seed) + ", -am " + am);
  }
}

}  // namespace
