// A raster plug-in file that is there but cannot be loaded: a grid that is
// no ASCII grid is refused with the loader's reason, not read as a broken
// ASCII grid; a missing file keeps the reader's own line.
#include <gtest/gtest.h>

#include <string>

#include "grid/grid.h"
#include "platform/gridio/gridio.h"
#include "tests/support/grid_read.h"
#include "tests/support/support.h"

namespace {

TEST(PluginLoad, AnUnloadablePluginIsNamedAsTheReason) {
  ct::test::TempDir dir;
  const std::string plugin = dir / ct::kGridIOPluginName;
  ct::test::writeFile(plugin, "not a shared library\n");
  ct::test::writeFile(dir / "dem.tif", std::string("II*\0\x08\0\0\0", 8));
  ct::GridIO& io = ct::pluginGridIO(plugin);
  ct::test::GridRead r;
  ct::test::readGridWith(io, dir / "dem.tif", GRID_FLOAT, r);
  EXPECT_EQ(r.status, 1);
  const std::string start = "\nERROR: Input grid (" + dir / "dem.tif" +
                            ") cannot be read: the raster plug-in cannot be loaded: " + plugin + ": ";
  EXPECT_EQ(r.output.compare(0, start.size(), start), 0) << r.output;
  EXPECT_EQ(r.output.find('\n', start.size()), r.output.size() - 2) << r.output;

  ct::test::GridRead missing;
  ct::test::readGridWith(io, dir / "none.tif", GRID_FLOAT, missing);
  EXPECT_EQ(missing.output, "\nERROR: Cannot open input file (" + dir / "none.tif" + ").\n\n");
}

}  // namespace
