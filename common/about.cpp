/*
 * Sorts out a lone help or version request from an ordinary run, prints the answer, and words the
 * warnings about arguments a run passes over. CommandLineWarnings only collects its messages in
 * the caller's vector; nothing reaches the error stream until printWarnings is called with them.
 */
#include "common/about.h"

#include <ostream>

#include "common/parse.h"

namespace ct {

Request requestOf(const std::vector<std::string>& args) {
  if (args.size() != 1) return Request::Run;
  if (args[0] == "--help") return Request::Help;
  if (args[0] == "--version") return Request::Version;
  return Request::Run;
}

std::string versionText(std::string_view program) {
  std::string text(program);
  // Adjacent literals are joined at compile time, so CT_VERSION must be defined as a string
  // literal.
  text += " " CT_VERSION "\n";
#if CT_RASTER_PLUGIN
  text += "raster support: GDAL plug-in built\n";
#else
  text += "raster support: ASCII grids only (built without GDAL)\n";
#endif
  return text;
}

int answerRequest(Request request, std::string_view program, std::string_view usage, std::ostream& out) {
  // Every request other than Version prints the usage, so callers should handle Run before coming
  // here.
  if (request == Request::Version)
    out << versionText(program);
  else
    out << usage;
  out.flush();
  return 0;
}

void CommandLineWarnings::say(std::string_view message) {
  out.push_back(std::string(program) + ": " + std::string(message));
}

void CommandLineWarnings::skipped(std::string_view argument) {
  // The empty check must come first, as argument[0] needs a character. A negative number such as
  // -5 is reported as an option.
  if (!argument.empty() && argument[0] == '-')
    say("ignoring unknown option '" + shown(argument) + "'");
  else
    say("ignoring argument '" + shown(argument) + "'");
}

void CommandLineWarnings::noValue(std::string_view option) {
  say("option '" + std::string(option) + "' given without its value: ignored");
}

void CommandLineWarnings::notNumber(std::string_view option, std::string_view value, std::string_view setting,
                                    std::string_view kept) {
  say("value '" + shown(value) + "' of option '" + std::string(option) + "' is not a number: " +
      std::string(setting) + " stays " + std::string(kept));
}

void printWarnings(const std::vector<std::string>& warnings, std::ostream& err) {
  for (const std::string& w : warnings) err << w << '\n';
  err.flush();
}

}  // namespace ct
