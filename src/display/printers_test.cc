#include "display/printers.h"

#include <gtest/gtest.h>

#include "host/test_screen.h"

namespace prodos {
namespace {

DirEntry FileEntry() {
  DirEntry e;
  e.set_storage_and_length(kSapling, 0);
  e.set_name("HELLO");
  e.bytes[16] = 0x04;
  PutWord(e.bytes, 17, 100);
  e.set_blocks_used(3);
  e.set_eof(1000);
  PutLong(e.bytes, 24, 0x0A21 | (0x0E05u << 16));  // created 01-01-2005 14:05
  e.bytes[30] = 0xE3;
  PutWord(e.bytes, 31, 0x2000);
  PutLong(e.bytes, 33, 0x306F | (0x0E05u << 16));  // changed 15-03-2024 14:05
  PutWord(e.bytes, 37, 2);
  return e;
}

TEST(PrintersTest, ShortFileLineColumns) {
  TestScreen screen;
  DirEntry e = FileEntry();
  ShowFileEntry(screen, e, false);
  const std::string line = screen.Row(1);
  EXPECT_EQ(
      line,
      " HELLO           TXT    3 15-03-2024 14:05  01-01-2005 14:05      1000 $2000");
  EXPECT_EQ(line.size(), 76u);
  EXPECT_EQ(screen.CursorRow(), 2);

  e.bytes[30] = 0xC1;  // write bit clear
  e.set_blocks_used(12345);
  e.set_name("ABCDEFGHIJKLMNO");
  ShowFileEntry(screen, e, false);
  EXPECT_EQ(screen.Row(2).substr(0, 26), "*ABCDEFGHIJKLMNO TXT12345 ");
}

TEST(PrintersTest, ShortSubdirLineAndHeaders) {
  TestScreen screen;
  DirEntry e = FileEntry();
  e.set_storage_and_length(kSubdirEntry, 5);
  e.bytes[16] = 0x0F;
  ShowSubdirEntry(screen, e, false);
  EXPECT_EQ(screen.Row(1),
            " HELLO           DIR    3 15-03-2024 14:05  01-01-2005 14:05 +d+n+a+w+r");
  DirEntry header;
  header.set_storage_and_length(kVolumeHeader, 0);
  header.set_name("WORK");
  header.bytes[30] = 0xC3;
  ShowVolumeHeader(screen, header, false);
  ShowSubdirHeader(screen, header, false);
  EXPECT_EQ(screen.Row(2), "/WORK            Access:+d+n-a+w+r");
  EXPECT_EQ(screen.Row(3), "../WORK            Access:+d+n-a+w+r");
}

TEST(PrintersTest, FreeSlotsAreSilentInShortFormAndShownInLongForm) {
  TestScreen screen;
  DirEntry free_slot;
  ShowFileEntry(screen, free_slot, false);
  ShowSubdirEntry(screen, free_slot, false);
  EXPECT_EQ(screen.Transcript(), "");
  ShowFileEntry(screen, free_slot, true);
  EXPECT_EQ(screen.Row(1), "Kind         : $00 deleted file");
  EXPECT_EQ(screen.KeyWaits(), 1);
}

TEST(PrintersTest, LongFileFormLabelsAndPause) {
  TestScreen screen;
  ShowFileEntry(screen, FileEntry(), true);
  const char* expected[] = {"Kind         : $02 <128K file",
                            "FileName Len : 5",
                            "FileName     : HELLO",
                            "File Kind    : TXT",
                            "File Pos     : 100",
                            "Blocks Size  : 3",
                            "Size         : 1000",
                            "Creation Date: 01-01-2005 14:05",
                            "Modifify Date: 15-03-2024 14:05",
                            "Prodos Vers. : 0",
                            "Min Prodos   : 0",
                            "Access flag  : +d+n+a+w+r",
                            "Aux. Bits    : $2000",
                            "Num. Block   : 2"};
  for (int i = 0; i < 14; ++i) EXPECT_EQ(screen.Row(i + 1), expected[i]);
  EXPECT_NE(screen.Transcript().find("FileName     : HELLO          \n"),
            std::string::npos);
  EXPECT_EQ(screen.KeyWaits(), 1);
  EXPECT_EQ(screen.CursorRow(), 15);
  EXPECT_EQ(screen.Row(15), "");  // the pause row is clear again
}

TEST(PrintersTest, LongHeaderForms) {
  TestScreen screen;
  DirEntry header;
  header.set_storage_and_length(kSubdirHeader, 0);
  header.set_name("GAMES");
  header.bytes[31] = 39;
  header.bytes[32] = 13;
  header.set_file_count(16);
  header.bytes[37] = 7;
  header.bytes[38] = 39;
  ShowSubdirHeader(screen, header, true);
  EXPECT_EQ(screen.Row(1), "Kind         : $0E subdirectory header");
  EXPECT_EQ(screen.Row(4), "Creation Date: <NO DATE>");
  EXPECT_EQ(screen.Row(10), "Num of items : 16");
  EXPECT_EQ(screen.Row(11), "Parent Pos.  : 7");
  EXPECT_EQ(screen.Row(12), "Prnt Itm Size: 39");
  header.set_storage_and_length(kVolumeHeader, 5);
  PutWord(header.bytes, 35, 6);
  PutWord(header.bytes, 37, 1600);
  TestScreen volume_screen;
  ShowVolumeHeader(volume_screen, header, true);
  EXPECT_EQ(volume_screen.Row(11), "VBM position : 6");
  EXPECT_EQ(volume_screen.Row(12), "Num of Bloks : 1600");
}

TEST(PrintersTest, WaitForKeyTakesATwoCodeKeyWholeAndClearsTheRow) {
  TestScreen screen;
  screen.WriteText("leftover text");
  screen.QueueKey(0);
  screen.QueueKey(0x48);  // the second code of an arrow key
  screen.QueueKey('x');
  WaitForKey(screen);
  EXPECT_EQ(screen.KeyWaits(), 2);
  EXPECT_EQ(screen.Row(1), "");
  EXPECT_EQ(screen.CursorColumn(), 1);
  EXPECT_EQ(screen.WaitKey(), 'x');  // the next key is still there
}

}  // namespace
}  // namespace prodos
