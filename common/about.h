// "--help" and "--version" as the only argument of a program or tool: the
// usage text, or the version and whether the build carries raster support.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace ct {

enum class Request { Run, Help, Version };

// args: the arguments after the program name.
Request requestOf(const std::vector<std::string>& args);

// "<program> <version>" and a line on the GDAL raster plug-in.
std::string versionText(std::string_view program);

// Prints the usage (Help) or versionText (Version); returns the exit status 0.
int answerRequest(Request request, std::string_view program, std::string_view usage, std::ostream& out);

// What a command line held that the run passes over, worded
// "<program>: ..." for standard error, so that what the program prints and
// does stays as it was.
struct CommandLineWarnings {
  std::string_view program;
  std::vector<std::string>& out;

  void say(std::string_view message);
  // An argument that is neither an option of the program nor its value.
  void skipped(std::string_view argument);
  // An option as the last argument, with no value after it.
  void noValue(std::string_view option);
  // A value that does not begin with a number: the setting keeps `kept`.
  void notNumber(std::string_view option, std::string_view value, std::string_view setting, std::string_view kept);
};

// Each warning on its own line.
void printWarnings(const std::vector<std::string>& warnings, std::ostream& err);

}  // namespace ct
