#include "host/visible_text.h"

#include <gtest/gtest.h>

namespace prodos {
namespace {

TEST(VisibleTextTest, ImageTextShowsEveryByteThatIsNotPlain) {
  const std::pair<std::string, std::string> cases[] = {
      {"HELLO.TXT", "HELLO.TXT"},
      {"A\x1b[31mB", "A^[[31mB"},
      {std::string("\0\x07\x0d\x7f", 4), "^@^G^M^?"},
      {"\xc1\xdb", "~A~["},
      {"\x9b"
       "2J",
       "~^[2J"},
      {"caf\xc3\xa9", "caf~C~)"},  // UTF-8 from an image is still high-bit bytes
  };
  for (const auto& [raw, shown] : cases) EXPECT_EQ(VisibleImageText(raw), shown) << shown;
}

TEST(VisibleTextTest, HostTextKeepsPrintableUtf8) {
  const std::pair<std::string, std::string> cases[] = {
      {"caf\xc3\xa9.txt", "caf\xc3\xa9.txt"},
      {"\xe2\x82\xac \xf0\x9f\x98\x80", "\xe2\x82\xac \xf0\x9f\x98\x80"},
      {"a\x1b]0;title\x07", "a^[]0;title^G"},
      {"\xc2\x9b"
       "2J",
       "~^[2J"},  // C1 CSI as UTF-8
      {"x\x9b"
       "y",
       "x~^[y"},                    // a lone high byte
      {"\xe2\x82", "~b~^B"},        // a character cut short
      {"\xc0\xaf", "~@~/"},         // an overlong form
      {"\xed\xa0\x80", "~m~ ~^@"},  // a surrogate
  };
  for (const auto& [raw, shown] : cases) EXPECT_EQ(VisibleHostText(raw), shown) << shown;
}

}  // namespace
}  // namespace prodos
