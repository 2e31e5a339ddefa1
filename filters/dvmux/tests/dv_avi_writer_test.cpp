// The AVI writer alone, with tiny chunks so that indexes fill quickly: padding, the legacy index,
// the standard index flush at 4000 chunks and the file without OpenDML.
#include <gtest/gtest.h>

#include "filters/dvmux/dv_avi_writer.h"
#include "filters/dvmux/dv_mux_errors.h"
#include "filters/dvmux/tests/avi_chunks.h"
#include "filters/media_common/tests/media_test_support.h"
#include "kernel/errors.h"

namespace {

using dvmux::AVISTREAMINFO;
using dvmux::DvAviWriter;
using dvtest::Chunk;

// Writes a video and an audio stream header and `videoChunks` 8-byte frames, each followed by a
// 7-byte audio chunk when `audio` is set.
std::string Record(bool openDml, int videoChunks, bool audio) {
  // The calls below follow the order the worker uses: stream headers with their formats, the
  // OpenDML header, the movi list, the reserved indexes and then the data.
  const std::string path = vs::testing::TestPath("writer.avi");
  auto writer = std::make_unique<DvAviWriter>();
  writer->SetOpenDml(openDml);
  EXPECT_EQ(writer->Open(path.c_str()), S_OK);
  AVISTREAMINFO video{};
  video.fccType = DvAviWriter::kVideo;
  video.fccHandler = dvmux::FourCc('d', 'v', 's', 'd');
  video.dwScale = 1001;
  video.dwRate = 30000;
  video.rcFrame = {0, 0, 720, 480};
  writer->BeginStreamList(video);
  // Just biSize is set, to 40 in its low byte.
  BYTE bitmap[40] = {40};
  writer->WriteStreamFormat(bitmap, sizeof(bitmap), 0);
  AVISTREAMINFO sound{};
  sound.fccType = DvAviWriter::kAudio;
  sound.dwScale = 4;
  sound.dwRate = 192000;
  sound.dwSampleSize = 4;
  writer->BeginStreamList(sound);
  // Format tag 1 (PCM) and two channels, in little-endian bytes; the rest is zero.
  BYTE wave[18] = {1, 0, 2};
  writer->WriteStreamFormat(wave, sizeof(wave), 1);
  if (openDml) writer->WriteOdmlHeader();
  writer->BeginMovi();
  if (openDml) {
    // Reserved for both streams even when no audio follows.
    writer->ReserveStandardIndex(0);
    writer->ReserveStandardIndex(1);
  }
  const BYTE frame[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  for (int i = 0; i < videoChunks; ++i) {
    writer->WriteChunk(DvAviWriter::kVideo, 1, frame, 8);
    writer->CountVideoFrame();
    // The first seven bytes of the frame serve as audio, since an odd size forces a padding byte.
    if (audio) writer->WriteChunk(DvAviWriter::kAudio, 1, frame, 7);
  }
  writer->SetStreamLength(0, static_cast<DWORD>(videoChunks));
  writer->SetStreamLength(1, static_cast<DWORD>(audio ? videoChunks : 0));
  writer->EndMovi();
  // The file is read back while the writer still exists, so Finish must have written everything by
  // then.
  writer->Finish(true);
  return vs::testing::ReadFile(path);
}

// Checks the padding of odd chunks, then compares the legacy index entry by entry with the chunks
// found by the walk.
TEST(DvAviWriterTest, PadsOddChunksAndIndexesThemFromTheMarker) {
  const std::string file = Record(true, 3, true);
  const auto chunks = dvtest::Chunks(file);
  const Chunk* movi = dvtest::Find(chunks, "LIST", "movi");
  ASSERT_NE(movi, nullptr);
  std::vector<const Chunk*> data;
  for (const Chunk& c : chunks) {
    if (c.id == "00db" || c.id == "01wb") data.push_back(&c);
  }
  // Three frames, each followed by its audio chunk, so the even positions are video and the odd
  // ones audio.
  ASSERT_EQ(data.size(), 6u);
  // The 7-byte chunk keeps its size and is followed by one zero byte.
  EXPECT_EQ(data[1]->id, "01wb");
  EXPECT_EQ(data[1]->size, 7u);
  EXPECT_EQ(file[data[1]->offset + 8 + 7], '\0');
  // 8 header bytes, 7 of data and 1 of padding.
  EXPECT_EQ(data[2]->offset, data[1]->offset + 16);

  const Chunk* idx1 = dvtest::Find(chunks, "idx1");
  ASSERT_NE(idx1, nullptr);
  // One marker entry and six data entries of 16 bytes: 112 in all.
  ASSERT_EQ(idx1->size, 16u * 7);
  const uint64_t at = idx1->offset + 8;
  EXPECT_EQ(file.substr(at, 4), "7Fxx");
  EXPECT_EQ(dvtest::U32(file, at + 8), movi->offset + 12);  // just after the "movi" form type
  for (size_t i = 0; i < data.size(); ++i) {
    // Skips the marker in entry 0. An entry holds the id, the flags, the offset and the size, 4
    // bytes each.
    const uint64_t e = at + 16 * (i + 1);
    EXPECT_EQ(file.substr(e, 4), data[i]->id);
    // The key frame flag, set for audio chunks as well.
    EXPECT_EQ(dvtest::U32(file, e + 4), 0x10u);
    // The offset is counted from the start of the file and points at the chunk's header, not its
    // data.
    EXPECT_EQ(dvtest::U32(file, e + 8), data[i]->offset);
    EXPECT_EQ(dvtest::U32(file, e + 12), data[i]->size);
  }
  // The main header counts the streams and the frames; "dmlh" agrees.
  const Chunk* avih = dvtest::Find(chunks, "avih");
  // 1001 / 30000 of a second is 33366.67 microseconds, cut to a whole number.
  EXPECT_EQ(dvtest::U32(file, avih->offset + 8), 33366u);
  // The total frame count lies 16 bytes into the main header and the stream count 24 bytes in.
  EXPECT_EQ(dvtest::U32(file, avih->offset + 8 + 16), 3u);
  EXPECT_EQ(dvtest::U32(file, avih->offset + 8 + 24), 2u);
  EXPECT_EQ(dvtest::U32(file, dvtest::Find(chunks, "dmlh")->offset + 8), 3u);
}

// One frame more than a standard index holds, so a second index must exist with a single entry.
TEST(DvAviWriterTest, TheFourThousandthChunkFlushesTheStandardIndex) {
  const std::string file = Record(true, 4001, false);
  const auto chunks = dvtest::Chunks(file);
  std::vector<const Chunk*> ix00;
  const Chunk* chunk4000 = nullptr;
  int n = 0;
  for (const Chunk& c : chunks) {
    if (c.id == "ix00") ix00.push_back(&c);
    if (c.id == "00db" && ++n == 4000) chunk4000 = &c;
  }
  ASSERT_EQ(ix00.size(), 2u);
  ASSERT_NE(chunk4000, nullptr);
  // The next standard index is reserved right after the 4000th chunk.
  EXPECT_EQ(ix00[1]->offset, chunk4000->offset + 16);
  // 24 bytes of index header and 4000 entries of 8 bytes: 24 + 32000.
  EXPECT_EQ(ix00[0]->size, 32024u);
  EXPECT_EQ(dvtest::U32(file, ix00[0]->offset + 8 + 4), 4000u);
  EXPECT_EQ(file.substr(ix00[0]->offset + 8 + 8, 4), "00db");
  const uint64_t base = dvtest::U64(file, ix00[0]->offset + 8 + 12);
  // The last entry starts at 24 + 8 x 3999. Its offset is relative to the base and points at the
  // data, 8 bytes past the chunk's header, unlike the legacy index.
  EXPECT_EQ(dvtest::U32(file, ix00[0]->offset + 8 + 24 + 8 * 3999), chunk4000->offset + 8 - base);
  EXPECT_EQ(dvtest::U32(file, ix00[1]->offset + 8 + 4), 1u);

  // The super index holds both, with their durations.
  const Chunk* indx = dvtest::Find(chunks, "indx");
  ASSERT_NE(indx, nullptr);
  const uint64_t at = indx->offset + 8;
  // The entry size in units of 4 bytes: 16 bytes for an offset of 8, a size of 4 and a duration of
  // 4.
  EXPECT_EQ(dvtest::U16(file, at), 4u);
  EXPECT_EQ(dvtest::U32(file, at + 4), 2u);
  // The first entry follows 24 bytes of header, and the second starts 16 bytes later, at 40.
  EXPECT_EQ(dvtest::U64(file, at + 24), ix00[0]->offset);
  // Here the size includes the chunk header: 32024 + 8.
  EXPECT_EQ(dvtest::U32(file, at + 32), 32032u);
  EXPECT_EQ(dvtest::U32(file, at + 36), 4000u);
  EXPECT_EQ(dvtest::U64(file, at + 40), ix00[1]->offset);
  // The duration is the last field of the second entry: 40 + 8 + 4 = 52. It counts the one frame
  // left over.
  EXPECT_EQ(dvtest::U32(file, at + 52), 1u);
}

// The OpenDML chunks and lists must be absent, while the legacy index and all five frames are
// still there.
TEST(DvAviWriterTest, WithoutOpenDmlThereAreNoExtensions) {
  const std::string file = Record(false, 5, true);
  const auto chunks = dvtest::Chunks(file);
  for (const char* id : {"indx", "ix00", "ix01", "dmlh"}) EXPECT_EQ(dvtest::Count(chunks, id), 0) << id;
  EXPECT_EQ(dvtest::Count(chunks, "LIST", "odml"), 0);
  EXPECT_EQ(dvtest::Count(chunks, "RIFF", "AVIX"), 0);
  EXPECT_EQ(dvtest::Count(chunks, "idx1"), 1);
  EXPECT_EQ(dvtest::Count(chunks, "00db"), 5);
}

TEST(DvAviWriterTest, OpenReportsTheSystemError) {
  DvAviWriter writer;
  // The parent folder does not exist, and Open must return the system's own code for that, not a
  // general failure.
  EXPECT_EQ(writer.Open(vs::testing::TestPath("missing/folder/x.avi").c_str()), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
}

}  // namespace
