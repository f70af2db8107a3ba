// Coordinate system files: the ".prj" beside an ASCII grid and the record
// beside a network, plain WKT text copied as it stands, so that the ASCII
// path carries a coordinate system without the raster layer.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <optional>
#include <string>
#include <vector>

#include "common/fatal.h"
#include "common/output.h"
#include "common/table_input.h"
#include "grid/grid.h"

namespace ct {
namespace {

// WKT of any coordinate system runs to a few kilobytes; a larger file is not
// a coordinate system and would be copied beside every output.
constexpr size_t kMaxCrsFile = size_t{1} << 20;

// A file of white space only records no coordinate system.
std::string wktOf(const std::optional<std::string>& text) {
  return text && text->find_first_not_of(" \t\r\n\f\v") != std::string::npos ? *text : std::string();
}

}  // namespace

std::optional<std::string> readCrsText(const std::string& path) {
  FilePtr fp(std::fopen(path.c_str(), "rb"));
  if (!fp) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    throw Fatal("Cannot open coordinate system file '" + path + "': " + std::strerror(errno));
  }
  // A device such as /dev/zero would only stop at the size limit (a folder
  // fails at its first read).
  struct stat st;
  if (fstat(fileno(fp.get()), &st) == 0 && !S_ISDIR(st.st_mode))
    if (const std::string why = notATable(fileno(fp.get())); !why.empty())
      throw Fatal("Cannot open coordinate system file '" + path + "': " + why);
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, fp.get())) > 0) {
    text.append(buffer, n);
    if (text.size() > kMaxCrsFile)
      throw Fatal("Coordinate system file '" + path + "' holds more than " + std::to_string(kMaxCrsFile) +
                  " bytes: no WKT is that long");
  }
  if (std::ferror(fp.get())) throw Fatal("Cannot read coordinate system file '" + path + "'");
  return text;
}

std::string crsFileOf(const std::string& gridPath) {
  const size_t slash = gridPath.rfind('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = gridPath.rfind('.');
  const size_t end = dot != std::string::npos && dot >= nameStart ? dot : gridPath.size();
  // The side file would be the grid itself (or its other spelling).
  if (strcasecmp(gridPath.c_str() + end, ".prj") == 0) return "";
  return gridPath.substr(0, end) + ".prj";
}

std::string readCrsFile(const std::string& path) {
  return wktOf(readCrsText(path));
}

std::string readCrsBeside(const std::string& gridPath) {
  const std::string lower = crsFileOf(gridPath);
  if (lower.empty()) return "";
  std::optional<std::string> text = readCrsText(lower);
  if (!text) text = readCrsText(lower.substr(0, lower.size() - 4) + ".PRJ");
  return wktOf(text);
}

std::vector<std::string> gridSideFiles(const std::string& gridPath) {
  std::vector<std::string> sides{gridPath + ".aux.xml"};
  if (const std::string prj = crsFileOf(gridPath); !prj.empty()) {
    sides.push_back(prj);
    sides.push_back(prj.substr(0, prj.size() - 4) + ".PRJ");
  }
  return sides;
}

void writeCrsFile(const std::string& path, const std::string& wkt) {
  OutputFile file(path, OutputFile::Mode::Replace, "coordinate system file");
  file.write(wkt);
  file.close();
}

}  // namespace ct
