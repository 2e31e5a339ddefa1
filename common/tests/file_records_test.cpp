// The file helper's records: every named field at its offset, little-endian, texts cut on whole
// characters, and the bytes no field names passed through unchanged.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/records/field_walk.h"
#include "common/records/file_records.h"
#include "common/stream/channel_table.h"

namespace {

uint32_t At32(const std::vector<BYTE>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t At16(const std::vector<BYTE>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
uint64_t At64(const std::vector<BYTE>& b, size_t at) { return At32(b, at) | static_cast<uint64_t>(At32(b, at + 4)) << 32; }

TEST(FileInfoRecord, FieldsAtTheirOffsets) {
  FileInfoRecord record;
  record.kind = 3;
  record.videoValue = 0x11223344;
  record.sourceKind = 20;
  record.duration = -1;
  record.length = 0x0102030405060708;
  record.readRate = 96000;
  record.readBits = 24;
  record.channelMask = 0x3F;
  record.signedSamples = 1;
  record.hasSound = 1;
  record.hasVideo = 1;
  record.lastSave = 7;
  record.formatText = "PCM 24 bit";
  record.propertiesText = "96,000Hz 24 bit 5.1";
  record.streamNumber = 2;
  record.streamZero = 0xBEEF;
  record.saveValue = 0xCAFE;
  std::vector<BYTE> b(kFileInfoRecordSize, 0xEE);
  record.Write(b.data());

  EXPECT_EQ(At32(b, 0), 744u);
  EXPECT_EQ(At32(b, 4), 3u);
  EXPECT_EQ(At32(b, 12), 0x11223344u);
  EXPECT_EQ(At32(b, 16), 20u);
  EXPECT_EQ(At64(b, 24), ~uint64_t{0});
  EXPECT_EQ(b[32], 0x08);
  EXPECT_EQ(At64(b, 32), 0x0102030405060708u);
  EXPECT_EQ(At32(b, 40), 96000u);
  EXPECT_EQ(At16(b, 44), 24);
  EXPECT_EQ(At32(b, 48), 0x3Fu);
  EXPECT_EQ(At32(b, 52), 1u);
  EXPECT_EQ(At32(b, 60), 1u);
  EXPECT_EQ(At32(b, 64), 1u);
  EXPECT_EQ(At32(b, 68), 7u);
  EXPECT_STREQ(reinterpret_cast<const char*>(&b[216]), "PCM 24 bit");
  EXPECT_EQ(b[216 + 127], 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(&b[344]), "96,000Hz 24 bit 5.1");
  EXPECT_EQ(At32(b, 728), 2u);
  EXPECT_EQ(At16(b, 732), 0xBEEF);
  EXPECT_EQ(At32(b, 736), 0xCAFEu);
  // A fresh record has no bytes of its own to carry: the rest is zero.
  EXPECT_EQ(b[8], 0);
  EXPECT_EQ(b[56], 0);
  EXPECT_EQ(b[740], 0);

  const FileInfoRecord back = FileInfoRecord::Read(b.data());
  EXPECT_EQ(back.kind, 3);
  EXPECT_EQ(back.duration, -1);
  EXPECT_EQ(back.length, 0x0102030405060708);
  EXPECT_EQ(back.readBits, 24);
  EXPECT_EQ(back.streamZero, 0xBEEF);
  EXPECT_EQ(back.propertiesText, "96,000Hz 24 bit 5.1");
}

TEST(FileInfoRecord, UnnamedBytesPassThrough) {
  std::vector<BYTE> in(kFileInfoRecordSize);
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<BYTE>(i * 7 + 1);
  // Terminated texts, so that they read back the same.
  in[216 + 20] = 0;
  in[344 + 30] = 0;
  std::vector<BYTE> out(kFileInfoRecordSize);
  FileInfoRecord::Read(in.data()).Write(out.data());
  // The text fields are zero-filled after their terminator; everything else is byte for byte.
  for (size_t i = 0; i < in.size(); ++i) {
    const bool textTail = (i > 216 + 20 && i < 344) || (i > 344 + 30 && i < 472);
    if (!textTail) {
      EXPECT_EQ(out[i], in[i]) << i;
    }
  }
}

TEST(FileInfoRecord, TextsCutOnWholeCharacters) {
  FileInfoRecord record;
  // 126 ASCII bytes then a two-byte character: it would end on the field's last byte, which holds the
  // terminator, so it goes whole.
  record.formatText = std::string(126, 'a') + "\xC3\xA9";
  record.propertiesText = std::string(200, 'b');
  std::vector<BYTE> b(kFileInfoRecordSize);
  record.Write(b.data());
  const FileInfoRecord back = FileInfoRecord::Read(b.data());
  EXPECT_EQ(back.formatText, std::string(126, 'a'));
  EXPECT_EQ(back.propertiesText, std::string(127, 'b'));
  // A field without a terminator is read whole and no further.
  std::memset(&b[216], 'x', 128);
  EXPECT_EQ(FileInfoRecord::Read(b.data()).formatText, std::string(128, 'x'));
}

TEST(FileInfoRecord, WaveFormatPlainAndExtensible) {
  FileInfoRecord record;
  record.SetWaveFormat(1, 2, 44100, 16, 0);
  std::vector<BYTE> b(kFileInfoRecordSize);
  record.Write(b.data());
  EXPECT_EQ(At16(b, 88), 1);
  EXPECT_EQ(At16(b, 90), 2);
  EXPECT_EQ(At32(b, 92), 44100u);
  EXPECT_EQ(At32(b, 96), 176400u);
  EXPECT_EQ(At16(b, 100), 4);
  EXPECT_EQ(At16(b, 102), 16);
  EXPECT_EQ(At16(b, 104), 0);  // no extension

  record.SetWaveFormat(3, 6, 48000, 32, 0x3F);
  record.Write(b.data());
  EXPECT_EQ(record.FormatTag(), 0xFFFE);
  EXPECT_EQ(record.Channels(), 6);
  EXPECT_EQ(record.FormatRate(), 48000u);
  EXPECT_EQ(record.FormatBits(), 32);
  EXPECT_EQ(At16(b, 104), 22);
  EXPECT_EQ(At16(b, 106), 32);
  EXPECT_EQ(At32(b, 108), 0x3Fu);
  EXPECT_EQ(At32(b, 112), 3u);  // the float sub-format
  EXPECT_EQ(b[127], 0x71);      // its last byte

  // 20 bits in a 24-bit container, the valid bits in the extension.
  record.SetWaveFormat(1, 2, 44100, 20, 0x3);
  record.Write(b.data());
  EXPECT_EQ(At16(b, 100), 6);
  EXPECT_EQ(At16(b, 102), 24);
  EXPECT_EQ(At16(b, 106), 20);
}

TEST(FileTypeRecord, LayoutAndLimits) {
  FileTypeRecord type;
  type.flags = kFileTypeReadable | kFileTypeWritable | kFileTypeMultichannel;
  type.code = kFileKindWave;
  type.description = "Wave (Microsoft)";
  type.extensions = "wav;wave";
  std::vector<BYTE> b(kFileTypeRecordSize, 0xEE);
  type.Write(b.data());
  EXPECT_EQ(At32(b, 0), 7u);
  EXPECT_EQ(At32(b, 4), 2u);
  EXPECT_STREQ(reinterpret_cast<const char*>(&b[8]), "Wave (Microsoft)");
  EXPECT_STREQ(reinterpret_cast<const char*>(&b[392]), "wav;wave");
  EXPECT_EQ(b[391], 0);
  EXPECT_EQ(b[423], 0);
  const FileTypeRecord back = FileTypeRecord::Read(b.data());
  EXPECT_EQ(back.flags, type.flags);
  EXPECT_EQ(back.code, 2);
  EXPECT_EQ(back.description, type.description);
  EXPECT_EQ(back.extensions, type.extensions);

  type.extensions = std::string(40, 'e');
  type.Write(b.data());
  EXPECT_EQ(FileTypeRecord::Read(b.data()).extensions, std::string(31, 'e'));
}

TEST(LoopRecord, LayoutAndPassThrough) {
  std::vector<BYTE> b(kLoopRecordSize, 0x5A);
  LoopRecord loop = LoopRecord::Read(b.data());
  loop.loop = 1;
  loop.start = 1000;
  loop.end = 0x01020304;
  loop.Write(b.data());
  EXPECT_EQ(At32(b, 0), 60u);
  EXPECT_EQ(At32(b, 28), 1u);
  EXPECT_EQ(At32(b, 44), 1000u);
  EXPECT_EQ(At32(b, 48), 0x01020304u);
  EXPECT_EQ(b[4], 0x5A);
  EXPECT_EQ(b[59], 0x5A);
}

// The channel table the AIFF modules keep in the profile: its byte arrays walk like its words.
TEST(ChannelTableRecord, EveryFieldComesBackAsTheSameBytes) {
  ChannelTable table;
  table.count = 3;
  table.order[0] = 2;
  table.order[2] = 1;
  table.speakerCount = 3;
  table.speakers[1] = 1;
  table.speakers[2] = 3;
  std::vector<BYTE> expected(ChannelTable::kSize, 0);
  expected[0] = 3;
  expected[4] = 2;
  expected[6] = 1;
  expected[36] = 3;
  expected[41] = 1;
  expected[42] = 3;
  std::vector<BYTE> bytes(ChannelTable::kSize, 0xEE);
  table.ToBytes(bytes.data());
  EXPECT_EQ(bytes, expected);
  const ChannelTable back = ChannelTable::FromBytes(expected.data());
  EXPECT_TRUE(back == table);
  back.ToBytes(bytes.data());
  EXPECT_EQ(bytes, expected);

  // An array the span does not hold whole reads as zero.
  ChannelTable cut;
  records::FieldReader fields({expected.data(), 20});
  ChannelTable::Walk(fields, cut);
  EXPECT_EQ(cut.count, 3u);
  EXPECT_EQ(cut.order[0], 0);
}

// A packed record's fields follow one another: the bytes between them are written as zero whatever
// the buffer held, and a span that ends early leaves the fields it does not hold whole at zero.
TEST(PackedRecord, FieldsFollowOneAnother) {
  struct Packed {
    uint8_t kind = 0;
    uint32_t size = 0;
    char tag[3] = {};
    uint16_t count = 0;
  };
  const auto walk = [](auto& f, auto& r) {
    f.Int(r.kind);
    f.Gap(1);
    f.Int(r.size);
    f.Bytes(r.tag);
    f.Int(r.count);
  };
  const Packed record{7, 0x01020304, {'a', 'b', 'c'}, 0x0506};
  std::vector<BYTE> bytes(12, 0xEE);
  records::SequentialWriter out{std::span<BYTE>(bytes)};
  walk(out, record);
  EXPECT_EQ(bytes, (std::vector<BYTE>{7, 0, 4, 3, 2, 1, 'a', 'b', 'c', 6, 5, 0xEE}));

  Packed back;
  records::SequentialReader in{std::span<const BYTE>(bytes)};
  walk(in, back);
  EXPECT_EQ(back.kind, 7);
  EXPECT_EQ(back.size, 0x01020304u);
  EXPECT_EQ(std::memcmp(back.tag, "abc", 3), 0);
  EXPECT_EQ(back.count, 0x0506);

  Packed cut;
  records::SequentialReader shorter{std::span<const BYTE>(bytes.data(), 8)};
  walk(shorter, cut);
  EXPECT_EQ(cut.size, 0x01020304u);
  EXPECT_EQ(cut.tag[0], 0);
  EXPECT_EQ(cut.count, 0);

  // A byte field that starts past the span reads as zero, not as the bytes behind the field before.
  BYTE first[2], second[2];
  records::FieldReader fields({bytes.data(), 6});
  fields.Bytes(0, first);
  fields.Bytes(8, second);
  EXPECT_EQ(first[0], 7);
  EXPECT_EQ(second[0], 0);
  EXPECT_EQ(second[1], 0);
}

}  // namespace
