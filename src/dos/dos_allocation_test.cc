#include "dos/dos_allocation.h"

#include <gtest/gtest.h>

#include "dos/dos_format.h"
#include "dos/dos_scan.h"

namespace prodos {
namespace {

DosSector BlankVtoc() {
  const std::vector<uint8_t> disk = MakeDos33Disk(254);
  DosSector vtoc;
  std::copy_n(disk.begin() + 17 * 16 * 256, 256, vtoc.begin());
  return vtoc;
}

TEST(DosAllocation, NeverTrackZeroTheCatalogTrackOrAClaimedSector) {
  DosSector vtoc = BlankVtoc();
  for (int s = 0; s < 16; ++s) {
    SetVtocSectorFree(vtoc, 16, 0, s, true);   // the bitmap says free:
    SetVtocSectorFree(vtoc, 16, 17, s, true);  // no matter
  }
  std::vector<int> owner(35 * 16, kOwnerNone);
  owner[18 * 16 + 15] = 0;  // a file's, whatever the bitmap says
  DosAllocator allocator(vtoc, 35, 16, owner);
  EXPECT_EQ(allocator.Available(), 31u * 16 - 1);
  const auto all = allocator.Take(allocator.Available());
  ASSERT_TRUE(all);
  for (DosTs ts : *all) {
    EXPECT_NE(ts.track, 0);
    EXPECT_NE(ts.track, 17);
    EXPECT_FALSE(ts.track == 18 && ts.sector == 15);
    EXPECT_FALSE(VtocSectorFree(vtoc, 16, ts.track, ts.sector));
  }
  EXPECT_EQ((*all)[0], (DosTs{18, 14}));
  EXPECT_EQ(allocator.Available(), 0u);
  EXPECT_FALSE(allocator.Take(1));
}

TEST(DosAllocation, TheSearchTurnsAtTheEdgesOfTheDisk) {
  DosSector vtoc = BlankVtoc();
  std::vector<int> owner(35 * 16, kOwnerNone);
  vtoc[kVtocLastTrack] = 34;
  DosAllocator allocator(vtoc, 35, 16, owner);
  EXPECT_EQ((*allocator.Take(1))[0], (DosTs{16, 15}));
  EXPECT_EQ(vtoc[kVtocDirection], 0xFF);
  vtoc[kVtocLastTrack] = 1;
  EXPECT_EQ((*allocator.Take(1))[0], (DosTs{18, 15}));
  EXPECT_EQ(vtoc[kVtocDirection], 1);
  // A file longer than a track goes on to the next.
  const auto taken = allocator.Take(20);
  EXPECT_EQ(taken->front(), (DosTs{19, 15}));
  EXPECT_EQ((*taken)[16], (DosTs{20, 15}));
  // DOS 3.2: 13 sectors, the highest first.
  DosSector vtoc13{};
  for (int t = 1; t < 35; ++t)
    for (int s = 0; s < 13; ++s) SetVtocSectorFree(vtoc13, 13, t, s, true);
  vtoc13[kVtocLastTrack] = 17;
  vtoc13[kVtocDirection] = 1;
  std::vector<int> owner13(35 * 13, kOwnerNone);
  DosAllocator allocator13(vtoc13, 35, 13, owner13);
  EXPECT_EQ((*allocator13.Take(1))[0], (DosTs{18, 12}));
}

}  // namespace
}  // namespace prodos
