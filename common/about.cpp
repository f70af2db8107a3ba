/*
 * Matches the two informational options exactly, builds the version text and prints the answer, so
 * that a program can end with the returned status instead of starting its work.
 */
#include "common/about.h"

#include <ostream>

namespace ct {

Request requestOf(const std::vector<std::string>& args) {
  // A second argument makes even "--help" an ordinary run.
  if (args.size() != 1) return Request::Run;
  if (args[0] == "--help") return Request::Help;
  if (args[0] == "--version") return Request::Version;
  return Request::Run;
}

std::string versionText(std::string_view program) {
  std::string text(program);
  // CT_VERSION has to be a string literal, as it is joined to its neighbours by adjacency.
  text += " " CT_VERSION "\n";
#if CT_RASTER_PLUGIN
  text += "raster support: GDAL plug-in built\n";
#else
  text += "raster support: ASCII grids only (built without GDAL)\n";
#endif
  return text;
}

int answerRequest(Request request, std::string_view program, std::string_view usage, std::ostream& out) {
  if (request == Request::Version)
    out << versionText(program);
  else
    out << usage;
  out.flush();
  return 0;
}

}  // namespace ct
