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

}  // namespace ct
