/*
 * Checks that project records keep their byte layout and survive being written and read back.
 * Records are written into prefilled or cleared buffers, inspected at chosen offsets and read into
 * fresh objects. Truncated track records and over-long paths show what happens at the limits, and
 * a hand-made channel header covers the older generation.
 */
#include "common/records/project_records.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "kernel/byte_reader.h"

namespace {

// Little-endian words of a hand-made record, at their offsets.
void Put32(BYTE* at, uint32_t v) { vs::kernel::byte_order::Store(at, 4, false, v); }

}  // namespace

TEST(ProjectRecordsTest, TrackRecordsReadBackAndShortOnesReadZeroBehindTheirEnd) {
  projfmt::TrackInfo4 track;
  track.channels = 6;
  track.length = 0x0102030405ll;
  track.start = -1;
  track.groupId = 7;
  track.colour = 0xABCDEF;
  track.mute = '1';
  track.stretched = '1';
  track.speakerMask = 0x21;
  track.cutoff = 120;
  track.cutoffSwitch = '1';
  std::array<BYTE, projfmt::TrackInfo4::kBytes> bytes;
  bytes.fill(0xEE);
  track.Write(bytes.data());
  EXPECT_EQ(bytes[30], 0);  // the gap between the flags is cleared
  projfmt::TrackInfo4 back;
  back.Read(bytes.data(), bytes.size());
  EXPECT_EQ(back.channels, 6u);
  EXPECT_EQ(back.length, track.length);
  EXPECT_EQ(back.start, -1);
  EXPECT_EQ(back.colour, track.colour);
  EXPECT_EQ(back.mute, '1');
  // Solo was not set above, so this is the default flag, the character '0' and not a zero byte.
  EXPECT_EQ(back.solo, '0');
  EXPECT_EQ(back.stretched, '1');
  EXPECT_EQ(back.speakerMask, 0x21u);
  EXPECT_EQ(back.cutoff, 120u);
  EXPECT_EQ(back.cutoffSwitch, '1');

  // Cut inside the mask: its missing bytes keep the preset, everything after reads as zero.
  projfmt::TrackInfo4 shorter;
  // The mask starts at byte 32, so 33 bytes hold only its lowest byte, 0x21. The upper bytes come
  // from the preset.
  shorter.Read(bytes.data(), 33);
  EXPECT_EQ(shorter.speakerMask, (projfmt::kMaskAll & ~0xFFu) | 0x21u);
  EXPECT_EQ(shorter.cutoff, 0u);
  EXPECT_EQ(shorter.cutoffSwitch, '\0');
  // The same object is read again: the mask has to be back at the full preset, and the group id
  // reads as 0 instead of keeping 7 from the longer record.
  shorter.Read(bytes.data(), 20);
  EXPECT_EQ(shorter.speakerMask, projfmt::kMaskAll);
  EXPECT_EQ(shorter.groupId, 0u);
}

TEST(ProjectRecordsTest, FileInformationAndGenerationOneHeadersKeepTheirLayout) {
  projfmt::FileInfo4 info;
  info.documentType = 1;
  info.sampleRate = 48000;
  info.declaredBits = 24;
  info.storedBits = 32;
  info.songLength = 1234567;
  info.videoPath = std::string(300, 'v');  // cut to the field, always terminated
  std::array<BYTE, projfmt::FileInfo4::kBytes> bytes{};
  info.Write(bytes.data());
  EXPECT_EQ(vs::kernel::ByteReader(bytes).U32At(24), 32u);
  // The path field starts at byte 28. Its last byte stays zero, so kPathBytes - 1 of the 300
  // characters remain.
  EXPECT_EQ(bytes[28 + projfmt::kPathBytes - 1], 0);
  projfmt::FileInfo4 back;
  back.Read(bytes.data(), bytes.size());
  EXPECT_EQ(back.sampleRate, 48000u);
  EXPECT_EQ(back.songLength, 1234567);
  EXPECT_EQ(back.videoPath, std::string(projfmt::kPathBytes - 1, 'v'));

  BYTE header[projfmt::kChannelHeaderBytes] = {};
  // The header begins with its own size.
  Put32(header, projfmt::kChannelHeaderBytes);
  Put32(header + 20, static_cast<uint32_t>(-600));
  // The six letters at byte 29 mark a filler and run over the bytes that otherwise hold the
  // colour. Reading must therefore give 0 and not a colour made of letters.
  std::memcpy(header + 29, "FILLER", 6);
  projfmt::ChannelHeader1 channel;
  channel.Read(header);
  EXPECT_TRUE(channel.filler);
  EXPECT_EQ(channel.level, -600);
  EXPECT_EQ(channel.colour, 0u);  // "FILLER" covers the colour
  // The header is written over the filler one, so the "VLS" tag has to replace the old mark for
  // the second read to see an ordinary channel with its colour.
  channel.filler = false;
  channel.colour = 0x445566;
  channel.Write(header);
  EXPECT_EQ(std::memcmp(header + 29, "VLS", 3), 0);
  projfmt::ChannelHeader1 again;
  again.Read(header);
  EXPECT_FALSE(again.filler);
  EXPECT_EQ(again.colour, 0x445566u);
}
