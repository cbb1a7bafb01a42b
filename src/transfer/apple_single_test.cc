#include "transfer/apple_single.h"

#include <gtest/gtest.h>

#include "volume/structures.h"

namespace prodos {
namespace {

using Bytes = std::vector<uint8_t>;

void Be32(Bytes& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}
void Be16(Bytes& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

// A file put together by hand: a header of `version` and the entries in
// the order given, their bodies after the table in that order.
Bytes HandMade(uint32_t version, const std::vector<std::pair<uint32_t, Bytes>>& entries) {
  Bytes out;
  Be32(out, 0x00051600);
  Be32(out, version);
  const char* home = version == 0x00010000 ? "ProDOS          " : "";
  for (int i = 0; i < 16; ++i)
    out.push_back(static_cast<uint8_t>(version == 0x00010000 ? home[i] : 0));
  Be16(out, static_cast<uint16_t>(entries.size()));
  uint32_t offset = 26 + 12 * static_cast<uint32_t>(entries.size());
  for (const auto& [id, body] : entries) {
    Be32(out, id);
    Be32(out, offset);
    Be32(out, static_cast<uint32_t>(body.size()));
    offset += static_cast<uint32_t>(body.size());
  }
  for (const auto& entry : entries)
    out.insert(out.end(), entry.second.begin(), entry.second.end());
  return out;
}

TEST(AppleSingleTest, WhatIsWrittenReadsBack) {
  AppleSingle file;
  file.name = "Helvetica";
  file.data = {1, 2, 3};
  file.resource = Bytes(700, 9);
  file.access = 0x21;
  file.file_type = 0xC8;
  file.aux_type = 0x1234;
  file.created = EncodeDateTime({1987, 9, 14, 8, 30});
  file.modified = EncodeDateTime({2024, 3, 15, 14, 5});
  const Bytes written = WriteAppleSingle(file);
  EXPECT_TRUE(HasAppleSingleMagic(written));
  EXPECT_EQ(written[5], 0x02);  // version 2
  EXPECT_EQ(written[6], 0x00);
  auto back = ReadAppleSingle(written);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->name, "Helvetica");
  EXPECT_EQ(back->data, file.data);
  EXPECT_EQ(back->resource, file.resource);
  EXPECT_EQ(back->access, 0x21);
  EXPECT_EQ(back->file_type, 0xC8);
  EXPECT_EQ(back->aux_type, 0x1234);
  EXPECT_EQ(back->created, file.created);
  EXPECT_EQ(back->modified, file.modified);
}

TEST(AppleSingleTest, HandMadeFilesInEveryShape) {
  Bytes info;
  Be16(info, 0xC3);
  Be16(info, 0x06);
  Be32(info, 0x0803);
  // The data fork first, the name last: entries are found by their offset.
  auto reordered =
      ReadAppleSingle(HandMade(0x00020000, {{1, {7, 8}}, {11, info}, {3, {'N', 'A'}}}));
  ASSERT_TRUE(reordered);
  EXPECT_EQ(reordered->data, (Bytes{7, 8}));
  EXPECT_EQ(reordered->name, "NA");
  EXPECT_EQ(reordered->aux_type, 0x0803);
  EXPECT_FALSE(reordered->resource);

  auto data_only = ReadAppleSingle(HandMade(0x00020000, {{1, {5}}}));
  ASSERT_TRUE(data_only);
  EXPECT_EQ(data_only->data, (Bytes{5}));
  EXPECT_TRUE(data_only->name.empty());
  EXPECT_FALSE(data_only->file_type);

  // Version 1 keeps dates and info in entry 7, as ProDOS words.
  Bytes v1_info;
  const uint32_t created = EncodeDateTime({1990, 1, 2, 3, 4});
  Be16(v1_info, static_cast<uint16_t>(created & 0xFFFF));
  Be16(v1_info, static_cast<uint16_t>(created >> 16));
  Be16(v1_info, static_cast<uint16_t>(created & 0xFFFF));
  Be16(v1_info, static_cast<uint16_t>(created >> 16));
  Be16(v1_info, 0xE3);
  Be16(v1_info, 0xFF);
  Be32(v1_info, 0x2000);
  auto v1 = ReadAppleSingle(HandMade(0x00010000, {{7, v1_info}, {1, {1, 2}}}));
  ASSERT_TRUE(v1);
  EXPECT_EQ(v1->file_type, 0xFF);
  EXPECT_EQ(v1->aux_type, 0x2000);
  EXPECT_EQ(v1->created, created);

  Bytes cut = HandMade(0x00020000, {{1, Bytes(100, 1)}});
  cut.resize(cut.size() - 1);
  EXPECT_FALSE(ReadAppleSingle(cut));  // an entry past the end
  EXPECT_FALSE(ReadAppleSingle(HandMade(0x00030000, {{1, {1}}})));  // an unknown version
  EXPECT_FALSE(
      ReadAppleSingle(Bytes{0x00, 0x05, 0x16, 0x00, 0, 1}));  // a header cut short
}

}  // namespace
}  // namespace prodos
