#include "dos/dos_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "dos/dos_format.h"
#include "support/dos_disk.h"

namespace prodos {
namespace {

using testing::Borrowed;
using testing::FaultSectorDevice;
using testing::ReadOracle;
using testing::SoundnessProblem;

std::vector<uint8_t> Pattern(std::size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7 + i / 256);
  return v;
}

DosNewFile NewFile(const char* name, uint8_t file_type, uint16_t aux,
                   const std::vector<uint8_t>& data, bool locked = false) {
  return {*DosNameFromText(name), *DosFormOf(file_type, aux, data, locked)};
}

struct Open {
  std::shared_ptr<MemorySectorDevice> device;
  std::unique_ptr<DosVolume> volume;
  std::unique_ptr<DosWriter> writer;
};

Open OpenDisk(std::vector<uint8_t> bytes) {
  Open o;
  o.device = std::make_shared<MemorySectorDevice>(std::move(bytes), 16);
  o.volume = MountDos(o.device).volume;
  if (o.volume) o.writer = DosWriter::For(*o.volume);
  return o;
}

const testing::OracleFile* OracleFind(const testing::OracleDisk& disk,
                                      const std::string& name) {
  for (const auto& f : disk.files)
    if (f.name == name) return &f;
  return nullptr;
}

TEST(DosWriter, NewFilesGoWhereDosPutsThem) {
  Open o = OpenDisk(MakeDos33Disk(254));
  ASSERT_TRUE(o.writer);
  DosEntry made;
  ASSERT_EQ(o.writer->Create(NewFile("HELLO", 0xFC, 0x0801, Pattern(300, 1)), &made),
            DosWriteResult::kDone);
  EXPECT_EQ(made.ts_list(), (DosTs{18, 15}));
  EXPECT_EQ(made.sectors(), 3);
  ASSERT_EQ(o.writer->Create(NewFile("SECOND", 0x06, 0x2000, Pattern(10, 2))),
            DosWriteResult::kDone);
  // Each file starts on the next track, a T/S list first, sectors downwards.
  const auto disk = ReadOracle(o.device->bytes(), 16);
  ASSERT_TRUE(disk);
  ASSERT_EQ(disk->files.size(), 2u);
  EXPECT_EQ(disk->files[0].lists, (std::vector<std::pair<int, int>>{{18, 15}}));
  EXPECT_EQ(disk->files[0].data, (std::vector<std::pair<int, int>>{{18, 14}, {18, 13}}));
  EXPECT_EQ(disk->files[1].lists, (std::vector<std::pair<int, int>>{{19, 15}}));
  EXPECT_EQ(o.volume->vtoc()[kVtocLastTrack], 19);
  std::vector<uint8_t> expected = {44, 1};  // the length, 300
  const auto data = Pattern(300, 1);
  expected.insert(expected.end(), data.begin(), data.end());
  expected.resize(512, 0);
  EXPECT_EQ(disk->files[0].bytes, expected);
  EXPECT_EQ(disk->files[0].type_byte, 0x02);
  EXPECT_EQ(SoundnessProblem(o.device->bytes(), 16), "");
  EXPECT_EQ(testing::LeakedSectors(o.device->bytes(), 16), 0);
  EXPECT_EQ(o.volume->free_sectors(), 496u - 5);
}

// Past track 34 DOS goes down from 16; a file of more than 122 sectors
// has a second T/S list, named by the first.
TEST(DosWriter, LargeFilesAndTheWayRoundTheDisk) {
  Open o = OpenDisk(MakeDos33Disk(7));
  const auto big = Pattern(200 * 256, 3);
  DosEntry made;
  ASSERT_EQ(o.writer->Create(NewFile("BIG", 0xF2, 0, big), &made), DosWriteResult::kDone);
  EXPECT_EQ(made.sectors(), 202);
  for (int i = 0; o.volume->vtoc()[kVtocLastTrack] != 16; ++i) {
    ASSERT_LT(i, 40);
    ASSERT_EQ(o.writer->Create(NewFile(("F" + std::to_string(i)).c_str(), 0x04, 0, {1})),
              DosWriteResult::kDone);
  }
  EXPECT_EQ(o.volume->vtoc()[kVtocDirection], 0xFF);
  const auto disk = ReadOracle(o.device->bytes(), 16);
  ASSERT_TRUE(disk);
  const auto* file = OracleFind(*disk, "BIG");
  ASSERT_TRUE(file);
  ASSERT_EQ(file->lists.size(), 2u);
  EXPECT_EQ(file->lists[0], (std::pair<int, int>{18, 15}));
  EXPECT_EQ(file->data.size(), 200u);
  EXPECT_EQ(std::vector<uint8_t>(file->bytes.begin(), file->bytes.end()), big);
  const uint8_t* second = o.device->bytes().data() +
                          (file->lists[1].first * 16 + file->lists[1].second) * 256;
  EXPECT_EQ(second[kListOffset], 122);
  EXPECT_EQ(SoundnessProblem(o.device->bytes(), 16), "");
}

TEST(DosWriter, RandomAccessTextKeepsItsHoles) {
  Open o = OpenDisk(MakeDos33Disk(254));
  std::vector<uint8_t> text(5 * 256, 0);
  text[0] = 0xC1;
  text[4 * 256 + 9] = 0xC2;
  ASSERT_EQ(o.writer->Create(NewFile("RECORDS", 0x04, 0, text)), DosWriteResult::kDone);
  const DosEntry& entry = o.volume->files()[0];
  EXPECT_EQ(entry.sectors(), 3);  // a list and two data sectors
  const DosFileMap map = o.volume->MapOf(entry);
  ASSERT_EQ(map.data.size(), 5u);
  EXPECT_TRUE(map.data[1].none() && map.data[2].none() && map.data[3].none());
  const DosAsProdos back = ReadAsProdos(*o.volume, entry, false);
  EXPECT_EQ(back.contents.data,
            std::vector<uint8_t>(text.begin(), text.begin() + 4 * 256 + 10));
}

TEST(DosWriter, RefusalsWriteNothing) {
  Open o = OpenDisk(MakeDos33Disk(254));
  ASSERT_EQ(o.writer->Create(NewFile("HELLO", 0xFC, 0x0801, {1})), DosWriteResult::kDone);
  std::vector<uint8_t> before = o.device->bytes();
  EXPECT_EQ(o.writer->Create(NewFile("HELLO", 0x06, 0, {1})), DosWriteResult::kExists);
  EXPECT_EQ(o.writer->Create(NewFile("TOO BIG", 0xF2, 0, Pattern(500 * 256, 1))),
            DosWriteResult::kDiskFull);
  EXPECT_EQ(o.device->bytes(), before);
  EXPECT_EQ(o.writer->PlanRoom(1, 10'000), DosWriteResult::kDiskFull);
  EXPECT_EQ(o.writer->PlanRoom(104, 10), DosWriteResult::kDone);
  EXPECT_EQ(o.writer->PlanRoom(105, 10), DosWriteResult::kCatalogFull);
  // 123 sectors: two T/S lists.
  EXPECT_EQ(DosWriter::SectorsFor(*DosFormOf(0xF2, 0, Pattern(123 * 256, 1), false)),
            125u);
  // Fill the catalog: 105 entries in 15 sectors.
  for (int i = 1; i < 105; ++i)
    ASSERT_EQ(o.writer->Create(NewFile(("N" + std::to_string(i)).c_str(), 0x04, 0, {})),
              DosWriteResult::kDone)
        << i;
  before = o.device->bytes();
  EXPECT_EQ(o.writer->Create(NewFile("ONE MORE", 0x04, 0, {})),
            DosWriteResult::kCatalogFull);
  EXPECT_EQ(o.device->bytes(), before);
  EXPECT_EQ(SoundnessProblem(o.device->bytes(), 16), "");
}

TEST(DosWriter, DeleteAsDosDoesAndBringBack) {
  Open o = OpenDisk(MakeDos33Disk(254));
  ASSERT_EQ(o.writer->Create(NewFile("KEEP", 0x06, 0x300, Pattern(600, 4))),
            DosWriteResult::kDone);
  ASSERT_EQ(o.writer->Create(NewFile("GO", 0x06, 0x800, Pattern(700, 5))),
            DosWriteResult::kDone);
  const uint32_t free_before = o.volume->free_sectors();
  const DosEntry go = *o.volume->Find("GO");
  ASSERT_EQ(o.writer->Delete(go), DosWriteResult::kDone);
  EXPECT_EQ(o.volume->free_sectors(), free_before + 4);
  ASSERT_EQ(o.volume->deleted().size(), 1u);
  const DosEntry& gone = o.volume->deleted()[0];
  EXPECT_EQ(gone.bytes[0], 0xFF);
  EXPECT_EQ(gone.bytes[kEntryDeletedTrack],
            19);  // the old track, in the name's last byte
  EXPECT_EQ(gone.name(), "GO");
  EXPECT_TRUE(CheckRecovery(*o.volume, gone).possible);
  DosEntry back;
  ASSERT_EQ(o.writer->Undelete(gone, std::nullopt, &back), DosWriteResult::kDone);
  EXPECT_EQ(back.name(), "GO");
  EXPECT_EQ(o.volume->free_sectors(), free_before);
  EXPECT_EQ(ReadAsProdos(*o.volume, back, false).contents.data, Pattern(700, 5));
  EXPECT_FALSE(o.volume->damaged());
  // Once its sectors are taken again, it cannot come back.
  ASSERT_EQ(o.writer->Delete(*o.volume->Find("GO")), DosWriteResult::kDone);
  DosSector vtoc = o.volume->vtoc();
  vtoc[kVtocLastTrack] = 18;  // the next file goes to track 19
  o.device->WriteSector(17, 0, vtoc.data());
  Open again = OpenDisk(o.device->bytes());
  ASSERT_EQ(again.writer->Create(NewFile("NEW", 0x04, 0, {1})), DosWriteResult::kDone);
  const DosEntry old = again.volume->deleted()[0];
  EXPECT_FALSE(CheckRecovery(*again.volume, old).possible);
  EXPECT_EQ(again.writer->Undelete(old, std::nullopt), DosWriteResult::kNotRecoverable);
  EXPECT_EQ(SoundnessProblem(again.device->bytes(), 16), "");
}

TEST(DosWriter, RenameLockAndReplace) {
  Open o = OpenDisk(MakeDos33Disk(254));
  ASSERT_EQ(o.writer->Create(NewFile("ONE", 0x04, 0, {0xC1})), DosWriteResult::kDone);
  ASSERT_EQ(o.writer->Create(NewFile("TWO", 0x04, 0, {0xC2})), DosWriteResult::kDone);
  EXPECT_EQ(o.writer->Rename(*o.volume->Find("ONE"), *DosNameFromText("TWO")),
            DosWriteResult::kExists);
  ASSERT_EQ(o.writer->Rename(*o.volume->Find("ONE"), *DosNameFromText("MASTER CREATE")),
            DosWriteResult::kDone);
  ASSERT_NE(o.volume->Find("MASTER CREATE"), nullptr);
  ASSERT_EQ(o.writer->Rename(*o.volume->Find("TWO"), *DosNameFromText("two")),
            DosWriteResult::kDone);  // another name to DOS
  ASSERT_EQ(o.writer->SetLocked(*o.volume->Find("two"), true), DosWriteResult::kDone);
  const DosEntry locked = *o.volume->Find("two");
  EXPECT_TRUE(locked.locked());
  EXPECT_EQ(o.writer->Delete(locked), DosWriteResult::kLocked);
  EXPECT_EQ(o.writer->Rename(locked, *DosNameFromText("X")), DosWriteResult::kLocked);
  ASSERT_EQ(o.writer->SetLocked(locked, false), DosWriteResult::kDone);
  const DosEntry one = *o.volume->Find("MASTER CREATE");
  const uint32_t free_before = o.volume->free_sectors();
  DosEntry made;
  ASSERT_EQ(o.writer->Replace(
                one, NewFile("MASTER CREATE", 0x06, 0x4000, Pattern(900, 6)), &made),
            DosWriteResult::kDone);
  EXPECT_EQ(made.catalog, one.catalog);
  EXPECT_EQ(made.slot, one.slot);
  EXPECT_EQ(o.volume->free_sectors(), free_before - 5 + 2);
  const DosAsProdos back = ReadAsProdos(*o.volume, made, false);
  EXPECT_EQ(back.contents.aux_type, 0x4000);
  EXPECT_EQ(back.contents.data, Pattern(900, 6));
  // A stale entry (changed since it was read) is refused.
  EXPECT_EQ(o.writer->Delete(one), DosWriteResult::kDamaged);
  EXPECT_EQ(SoundnessProblem(o.device->bytes(), 16), "");
  EXPECT_EQ(testing::LeakedSectors(o.device->bytes(), 16), 0);
}

TEST(DosWriter, OneWriterAndNoneOnAReadOnlyImage) {
  auto device = std::make_shared<MemorySectorDevice>(MakeDos33Disk(254), 16, true);
  auto volume = MountDos(device).volume;
  ASSERT_TRUE(volume);
  EXPECT_EQ(DosWriter::For(*volume), nullptr);
  Open o = OpenDisk(MakeDos33Disk(254));
  EXPECT_TRUE(o.volume->has_writer());
  EXPECT_EQ(DosWriter::For(*o.volume), nullptr);
}

// A damaged disk: the writer only repairs, and the repair mends the bitmap,
// the counts and the links without freeing a sector.
TEST(DosWriter, TheRepairMendsAndFreesNothing) {
  testing::DosDiskBuilder b;
  b.AddFile("LOOPS", 0x04, {18, 15}, {{18, 14}}, {0x00, 0x20, 1, 0, 9});
  b.AddFile("COUNTED", 0x00, {19, 15}, {{19, 14}}, {0xC1});
  b.AddFile("FREE", 0x00, {20, 15}, {{20, 14}, {40, 1}}, {0xC1});
  b.Sector(18, 15)[1] = 18;  // LOOPS's list names itself as the next
  b.Sector(18, 15)[2] = 15;
  b.Sector(17, 15)[0x0B + 35 + 33] = 7;  // COUNTED's count
  b.MarkUsed(20, 14, false);
  b.MarkUsed(25, 3);        // a leak, which stays
  b.Sector(17, 2)[1] = 17;  // the catalog's last sector loops to its first
  b.Sector(17, 2)[2] = 15;
  Open o = OpenDisk(b.bytes());
  ASSERT_TRUE(o.volume->damaged());
  EXPECT_EQ(o.writer->Create(NewFile("NEW", 0x04, 0, {1})), DosWriteResult::kReadOnly);
  EXPECT_EQ(o.writer->Delete(o.volume->files()[0]), DosWriteResult::kReadOnly);
  const DosRepair repair = o.writer->Repair();
  EXPECT_TRUE(repair.was_damaged);
  EXPECT_FALSE(repair.damaged) << o.volume->scan().problems[0].text;
  EXPECT_EQ(repair.marked_used, 1u);
  EXPECT_EQ(repair.counts_set, 2u);  // COUNTED's, and FREE's once its bad pair is a hole
  EXPECT_EQ(repair.links_cut, 2u);
  EXPECT_EQ(repair.pairs_cleared, 1u);
  EXPECT_EQ(SoundnessProblem(o.device->bytes(), 16), "");
  EXPECT_EQ(testing::LeakedSectors(o.device->bytes(), 16), 1);
  EXPECT_EQ(o.writer->Create(NewFile("NEW", 0x04, 0, {1})), DosWriteResult::kDone);
}

// Every write of every change stopped: at each stop the disk has no
// sector claimed twice and no entry whose sectors are marked free, by the
// tests' own reader and by the program's scan; a failed write the same.
using Change = std::function<void(DosWriter&, DosVolume&)>;

void StopAtEveryWrite(const std::vector<uint8_t>& start, const Change& change,
                      const std::string& what, FaultSectorDevice::Fault fault) {
  for (uint64_t k = 1;; ++k) {
    ASSERT_LT(k, 1000u) << what;
    MemorySectorDevice inner(start, 16);
    FaultSectorDevice device(inner, k, fault);
    auto volume = MountDos(Borrowed(device)).volume;
    ASSERT_TRUE(volume) << what;
    auto writer = DosWriter::For(*volume);
    try {
      change(*writer, *volume);
    } catch (const FaultSectorDevice::SectorStopped&) {
    } catch (const DosError&) {
    }
    EXPECT_EQ(SoundnessProblem(inner.bytes(), 16), "") << what << ", write " << k;
    auto after = MountDos(std::make_shared<MemorySectorDevice>(inner.bytes(), 16)).volume;
    ASSERT_TRUE(after);
    EXPECT_FALSE(after->damaged())
        << what << ", write " << k << ": " << after->scan().problems[0].text;
    if (!device.hit()) {
      EXPECT_GT(k, 1u) << what << " wrote nothing";
      break;
    }
  }
}

std::vector<uint8_t> PreparedDisk() {
  Open o = OpenDisk(MakeDos33Disk(254));
  o.writer->Create(NewFile("HELLO", 0xFC, 0x0801, Pattern(700, 1)));
  o.writer->Create(NewFile("OLD", 0x06, 0x2000, Pattern(1500, 2)));
  o.writer->Create(NewFile("GONE", 0x04, 0, Pattern(300, 3)));
  o.writer->Delete(*o.volume->Find("GONE"));
  return o.device->bytes();
}

TEST(DosWriter, EveryChangeStoppedAtEveryWrite) {
  const std::vector<uint8_t> start = PreparedDisk();
  const std::vector<std::pair<std::string, Change>> changes = {
      {"a create",
       [](DosWriter& w, DosVolume&) {
         w.Create(NewFile("NEW", 0xF2, 0, Pattern(3000, 4)));
       }},
      {"a create of two T/S lists",
       [](DosWriter& w, DosVolume&) {
         w.Create(NewFile("BIG", 0xF2, 0, Pattern(130 * 256, 5)));
       }},
      {"a delete", [](DosWriter& w, DosVolume& v) { w.Delete(*v.Find("OLD")); }},
      {"a rename",
       [](DosWriter& w, DosVolume& v) {
         w.Rename(*v.Find("OLD"), *DosNameFromText("NEWER"));
       }},
      {"a lock", [](DosWriter& w, DosVolume& v) { w.SetLocked(*v.Find("OLD"), true); }},
      {"an undelete",
       [](DosWriter& w, DosVolume& v) { w.Undelete(v.deleted()[0], std::nullopt); }},
      {"a replace",
       [](DosWriter& w, DosVolume& v) {
         w.Replace(*v.Find("OLD"), NewFile("OLD", 0x04, 0, Pattern(2000, 6)));
       }},
  };
  for (const auto& [what, change] : changes) {
    StopAtEveryWrite(start, change, what, FaultSectorDevice::Fault::kStop);
    StopAtEveryWrite(start, change, what + " (a write that fails)",
                     FaultSectorDevice::Fault::kFail);
  }
}

TEST(DosWriter, TheRepairStoppedAtEveryWrite) {
  Open o = OpenDisk(PreparedDisk());
  const DosEntry old = *o.volume->Find("OLD");
  std::vector<uint8_t> bytes = o.device->bytes();
  // Its sectors marked free and its count wrong.
  DosSector vtoc = o.volume->vtoc();
  const DosFileMap map = o.volume->MapOf(old);
  for (DosTs ts : map.data) SetVtocSectorFree(vtoc, 16, ts.track, ts.sector, true);
  std::memcpy(bytes.data() + 17 * 16 * 256, vtoc.data(), 256);
  bytes[(old.catalog.track * 16 + old.catalog.sector) * 256 + kFirstEntry +
        kDosEntrySize * old.slot + kEntrySectors] = 99;
  for (uint64_t k = 1;; ++k) {
    ASSERT_LT(k, 100u);
    MemorySectorDevice inner(bytes, 16);
    FaultSectorDevice device(inner, k, FaultSectorDevice::Fault::kStop);
    auto volume = MountDos(Borrowed(device)).volume;
    ASSERT_TRUE(volume->damaged());
    auto writer = DosWriter::For(*volume);
    try {
      writer->Repair();
    } catch (const FaultSectorDevice::SectorStopped&) {
    }
    // The marks come first: from the first write on nothing is marked free
    // that a file holds.
    if (k > 1) {
      EXPECT_EQ(SoundnessProblem(inner.bytes(), 16), "") << "write " << k;
    }
    if (!device.hit()) {
      EXPECT_EQ(k, 3u);  // the VTOC, then the count
      auto after =
          MountDos(std::make_shared<MemorySectorDevice>(inner.bytes(), 16)).volume;
      EXPECT_FALSE(after->damaged());
      break;
    }
  }
}

}  // namespace
}  // namespace prodos
