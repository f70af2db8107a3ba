// The run record our tools leave beside their outputs (<stem><tool>.json):
// what ran, with which settings as resolved, on which inputs, what it wrote
// (each file's size and SHA-256), the coordinate system, the warnings given
// and the figures later tools carry forward, with the unit of every number.
// The six programs write none: their file sets are fixed.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ct {

using RecordJson = nlohmann::ordered_json;

struct RunRecord {
  std::string tool;
  std::vector<std::string> commandLine;  // argv, the program's name first
  std::chrono::system_clock::time_point start = std::chrono::system_clock::now();
  RecordJson settings = RecordJson::object();  // every setting, defaults filled in
  std::vector<std::string> inputs, outputs;
  std::string crs;  // WKT; empty when none
  std::vector<std::string> warnings;
  RecordJson results = RecordJson::object();  // the tool's figures
  RecordJson units = RecordJson::object();    // key -> unit of the numbers under that key
};

// The record's JSON, every input and output hashed (on several threads);
// a file that has gone is listed with null size and hash.
RecordJson recordJson(const RunRecord& record);

// Writes the record through a temporary beside path.
void writeRunRecord(const std::string& path, const RunRecord& record);

// Reads a record another tool left; nothing when there is no such file. A
// file that is not a record (not JSON, over a megabyte, not an object) is
// refused with one line naming it.
std::optional<RecordJson> readRunRecord(const std::string& path);

// What demnet's record beside a link file (<stem>tree.dat beside
// <stem>demnet.json) says of how the network was made, as later tools carry
// it forward: the record's name, the DEM, threshold, fill and outlet, and
// whether the outlet's basin is complete. Null when there is no such record.
RecordJson networkSource(const std::string& linkFile);

// The record of tool beside its output, named from the network's stem:
// ("out/x.gpkg", "dem/jbtree.dat", "netexport") gives "out/jbnetexport.json";
// empty (no record) for an output in one of GDAL's virtual file systems.
std::string recordBeside(const std::string& output, const std::string& linkFile, const std::string& tool);

// The text of a coordinate system file; empty when there is none.
std::string crsText(const std::string& prjFile);

// The SHA-256 of a file's bytes in lowercase hex; empty when it cannot be read.
std::string sha256OfFile(const std::string& path);

}  // namespace ct
