#include "platform/cell_grid.h"

#include <gtest/gtest.h>

namespace qtoss {
namespace {

TEST(CellGrid, WritesAreClippedAtTheEdges) {
  CellGrid g;
  EXPECT_EQ(g.columns(), 80);
  EXPECT_EQ(g.rows(), 25);
  const std::uint8_t attr = makeAttr(Color::White, Color::Blue);
  EXPECT_EQ(attr, 0x1F);
  g.write(76, 0, "ABCDEFG", attr);
  EXPECT_EQ(g.text(0, 76), "ABCD");
  EXPECT_EQ(g.at(79, 0), (Cell{'D', attr}));
  g.write(-2, 24, "xyz", attr);
  EXPECT_EQ(g.text(24, 0, 2), "z ");
  g.put(80, 0, Cell{'!', attr});
  g.put(0, 25, Cell{'!', attr});
  EXPECT_EQ(g.text(0).find('!'), std::string::npos);
  EXPECT_EQ(g.at(-1, -1), Cell{});
}

TEST(CellGrid, FillAndCompare) {
  CellGrid a, b;
  EXPECT_EQ(a, b);
  a.fill(2, 3, 4, 2, Cell{'#', makeAttr(Color::Black, Color::LightGray)});
  EXPECT_NE(a, b);
  EXPECT_EQ(a.text(3, 0, 8), "  ####  ");
  EXPECT_EQ(a.text(4, 0, 8), "  ####  ");
  EXPECT_EQ(a.text(5, 0, 8), "        ");
  EXPECT_EQ(background(a.at(5, 4).attr), Color::LightGray);
  EXPECT_EQ(foreground(a.at(5, 4).attr), Color::Black);
}

}  // namespace
}  // namespace qtoss
