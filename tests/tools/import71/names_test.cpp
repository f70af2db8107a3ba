// import71's names for the E00 items: the tables' names for the items kelvane
// and dorvish write, a snake_case form of any other.
#include <gtest/gtest.h>

#include "tools/import71/import71.h"

namespace {

TEST(Import71Names, ItemsTakeTheTablesNames) {
  const struct {
    const char *item, *field;
  } cases[] = {
      {"ORDER", "strahler"},         {"LINKE", "link_id"},     {"LINKS", "top_link"},
      {"Length(m)", "length_m"},     {"link.Length(m)", "length_m"},
      {"Area(m**2)", "area_m2"},     {"generic#", "arc_number"}, {"SM1#", "arc_number"},
      {"SM1-ID", "stream_id"},       {"Slope", "slope_m_per_m"},
      // Items of other coverages.
      {"Area(m**2)x", "area_m_2_x"}, {"WIDTH-M", "width_m"},   {"__A__b", "a_b"},
      {"2ND", "item_2nd"},           {"#", "item_"},
  };
  for (const auto& c : cases) EXPECT_EQ(ct::import71::fieldName(c.item), c.field) << c.item;
}

}  // namespace
