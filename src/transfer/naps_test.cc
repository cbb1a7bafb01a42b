#include "transfer/naps.h"

#include <gtest/gtest.h>

namespace prodos {
namespace {

TEST(NapsTest, NamesOut) {
  EXPECT_EQ(NapsName("HELLO", 0x04, 0x0000, false), "HELLO#040000");
  EXPECT_EQ(NapsName("PRODOS", 0xFF, 0x0000, false), "PRODOS#ff0000");
  EXPECT_EQ(NapsName("Helvetica", 0xC8, 0x0000, true), "Helvetica#c80000r");
  EXPECT_EQ(NapsName("A/B%C", 0x06, 0x2000, false), "A%2fB%%C#062000");
  EXPECT_EQ(EscapeNapsName(std::string("X\x1b\x7f\xc1", 4)), "X%1b%7f%c1");
}

TEST(NapsTest, NamesIn) {
  struct Case {
    std::string host;
    bool naps;
    std::string name;
    uint8_t type;
    uint16_t aux;
    bool resource;
  };
  const Case cases[] = {
      {"HELLO#040000", true, "HELLO", 0x04, 0x0000, false},
      {"PRODOS#FF2000", true, "PRODOS", 0xFF, 0x2000, false},  // cadius: upper case
      {"Helvetica#c80000r", true, "Helvetica", 0xC8, 0x0000, true},
      {"Font#C80000R", true, "Font", 0xC8, 0x0000, true},
      {"TEXTFILE#040000.txt", true, "TEXTFILE", 0x04, 0x0000, false},  // a host extension
      {"GSHK#b3db07r.bin", true, "GSHK", 0xB3, 0xDB07, true},
      {"A#1#062000", true, "A#1", 0x06, 0x2000, false},  // the last "#" counts
      {"A%2fB%%C%00#062000", true, "A/B%C", 0x06, 0x2000, false},
      {"100%#040000", true, "100%", 0x04, 0x0000, false},  // a "%" that starts nothing
      {"ABCDEFGHIJKLMNOP#060000", true, "ABCDEFGHIJKLMNOP", 0x06, 0, false},
      {"SHORT#06000", false, "", 0, 0, false},
      {"LONG#0600001", false, "", 0, 0, false},
      {"BAD#06x000", false, "", 0, 0, false},
      {"TAIL#060000x", false, "", 0, 0, false},
      {"#060000", false, "", 0, 0, false},  // no name before the "#"
      {"plain.txt", false, "", 0, 0, false},
  };
  for (const auto& c : cases) {
    auto tag = ParseNaps(c.host);
    ASSERT_EQ(tag.has_value(), c.naps) << c.host;
    if (!tag) continue;
    EXPECT_EQ(tag->name, c.name) << c.host;
    EXPECT_EQ(tag->file_type, c.type) << c.host;
    EXPECT_EQ(tag->aux_type, c.aux) << c.host;
    EXPECT_EQ(tag->resource, c.resource) << c.host;
  }
}

}  // namespace
}  // namespace prodos
