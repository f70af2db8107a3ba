// import71's GeoPackage never replaces the export file or the coordinate
// system file it reads, by any name; the refusal comes before any read.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/support/refusal.h"

namespace {

using ct::test::RefusalCase;

TEST(Import71Guard, GeoPackageNeverReplacesAnInput) {
  const std::map<std::string, std::string> files{{"x.e00", "EXP  0\n"}, {"cov.prj", "PROJCS[\"c\"]"}};
  const RefusalCase cases[] = {
      {"a link to the export file", {{"cov.gpkg", "x.e00"}}, {"x.e00", "cov"},
       "import71: the output 'cov.gpkg' would replace the input 'x.e00'"},
      {"a journal linked to the coordinate system", {{"cov.gpkg-journal", "cov.prj", true}}, {"./x.e00", "cov"},
       "import71: the file 'cov.gpkg-journal' written with the output 'cov.gpkg' would replace the input 'cov.prj'"},
  };
  for (const RefusalCase& c : cases) EXPECT_EQ(ct::test::refusalMismatch("import71", files, c), "") << c.label;
}

}  // namespace
