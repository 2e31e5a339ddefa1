// What the CD dialogs read of a device-change record: only a whole volume record of a media change.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "editor/tools/cd/media_change_record.h"
#include "user/device_change.h"

namespace {

// The record in a heap block of exactly `size` bytes, so that a read past it is caught.
std::unique_ptr<uint8_t[]> Record(const DEV_BROADCAST_VOLUME& volume, size_t size) {
  auto bytes = std::make_unique<uint8_t[]>(size);
  // The copy stops at the smaller of the two sizes: a 12-byte block receives just the three
  // leading DWORDs, and a block larger than the structure would keep zeros at its end.
  std::memcpy(bytes.get(), &volume, std::min(size, sizeof volume));
  return bytes;
}

TEST(MediaChangeRecordTest, OnlyAWholeVolumeRecordOfAMediaChangeNamesDrives) {
  DEV_BROADCAST_VOLUME volume{};
  volume.dbcv_size = sizeof volume;
  volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
  // Bit 3 stands for drive D, counting from A at bit 0.
  volume.dbcv_unitmask = 1u << 3;
  volume.dbcv_flags = DBTF_MEDIA;
  const struct {
    const char* what;
    WPARAM event;
    // The size the record claims, kept apart from `bytes`, the length of the block it really lies
    // in.
    DWORD size;
    DWORD type;
    WORD flags;
    // The short rows probe the fields' ends. Four DWORDs and a WORD make 18 bytes, so 18 holds
    // everything but the tail padding, 16 lacks the flags and 12 lacks the unit mask too.
    size_t bytes;
    DWORD units;
  } cases[] = {
      {"arrival", DBT_DEVICEARRIVAL, sizeof volume, DBT_DEVTYP_VOLUME, DBTF_MEDIA, sizeof volume, 1u << 3},
      {"removal", DBT_DEVICEREMOVECOMPLETE, sizeof volume, DBT_DEVTYP_VOLUME, DBTF_MEDIA, sizeof volume, 1u << 3},
      {"a record of 18 bytes", DBT_DEVICEARRIVAL, 18, DBT_DEVTYP_VOLUME, DBTF_MEDIA, 18, 1u << 3},
      {"a record shorter than a volume", DBT_DEVICEARRIVAL, 16, DBT_DEVTYP_VOLUME, DBTF_MEDIA, 16, 0},
      {"a header alone", DBT_DEVICEARRIVAL, 12, DBT_DEVTYP_VOLUME, DBTF_MEDIA, 12, 0},
      {"another device type", DBT_DEVICEARRIVAL, sizeof volume, 5, DBTF_MEDIA, sizeof volume, 0},
      {"a network volume", DBT_DEVICEARRIVAL, sizeof volume, DBT_DEVTYP_VOLUME, DBTF_NET, sizeof volume, 0},
      {"media and network", DBT_DEVICEARRIVAL, sizeof volume, DBT_DEVTYP_VOLUME, DBTF_MEDIA | DBTF_NET, sizeof volume, 0},
      {"a volume without media", DBT_DEVICEARRIVAL, sizeof volume, DBT_DEVTYP_VOLUME, 0, sizeof volume, 0},
      {"another event", DBT_DEVNODES_CHANGED, sizeof volume, DBT_DEVTYP_VOLUME, DBTF_MEDIA, sizeof volume, 0},
  };
  for (const auto& c : cases) {
    DEV_BROADCAST_VOLUME v = volume;
    v.dbcv_size = c.size;
    v.dbcv_devicetype = c.type;
    v.dbcv_flags = c.flags;
    const auto bytes = Record(v, c.bytes);
    EXPECT_EQ(MediaChangeUnits(c.event, reinterpret_cast<LPARAM>(bytes.get())), c.units) << c.what;
  }
  // An event may carry no record at all; a zero LPARAM has to yield no drives.
  EXPECT_EQ(MediaChangeUnits(DBT_DEVICEARRIVAL, 0), 0u);
}

TEST(MediaChangeRecordTest, TheUnitMaskHoldsLettersAToZ) {
  // Both ends of the alphabet and one letter between: A, D and Z.
  const DWORD units = (1u << 0) | (1u << 3) | (1u << 25);
  for (char letter : {'A', 'd', 'D', 'Z'}) EXPECT_TRUE(UnitsHoldLetter(units, letter)) << letter;
  // '@' and '[' are the neighbours of 'A' and 'Z' in ASCII, so they would land on bits -1 and 26
  // if the range were not checked.
  for (char letter : {'B', 'E', '\0', '[', '@', '1'}) EXPECT_FALSE(UnitsHoldLetter(units, letter)) << int(letter);
}

}  // namespace
