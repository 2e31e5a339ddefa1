/*
 * Takes a row of the command table, performs its command on a real document, reads the journal
 * record back as raw bytes, and replays the journal on a second document built by the same
 * fixture. The fixture runs before StartJournal, so a replay has to begin from an identical
 * document. RunCommandRow compares the states after perform, undo, redo and replay.
 * RunShortRecordRow and RunBoundedPositionRow alter a copy of the journal instead and check where
 * the replay stops.
 */
#include "editor/document/tests/command_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "common/format/audio_format.h"
#include "editor/document/edit_command.h"
#include "editor/document/journal_chunks.h"
#include "editor/document/journal_files.h"
#include "editor/document/track_commands.h"
#include "testing/test_support.h"

namespace vs::editortest {

Material& Shared() {
  static Material material = [] {
    UseStoreFolder();
    Material m;
    m.stereo = MakeInstance(5000, 2, 44100, 16, 1);
    m.other = MakeInstance(1500, 2, 44100, 16, 2);
    m.mono = MakeInstance(3000, 1, 44100, 16, 3);
    m.monoMerge = MakeInstance(800, 1, 44100, 16, 4);
    return m;
  }();
  return material;
}

void TwoTracks(TestDocument& doc) {
  IMultiTrack* multiTrack = doc.GetMultiTrack();
  ComPtr<ITrack> a, b;
  multiTrack->CreateTrack(nullptr, 2, a.ReleaseAndGetAddressOf(), -1);
  multiTrack->CreateTrack(nullptr, 1, b.ReleaseAndGetAddressOf(), -1);
  a->InsertClip(ClipOf(Shared().stereo.Get()).Get(), 0, 0);
  b->InsertClip(ClipOf(Shared().mono.Get()).Get(), 0, 0);
  for (LONG i = 0; i < 2; ++i) {
    MarkerRecord label;
    doc.GetTrackLabel(i, &label);
    doc.Set(&label, 0);
  }
}

// Walks the chunks from the end of the file header, each starting where the one before ends, until
// a read fails; the last one read is the answer. A group's data is itself a run of chunks, and its
// first is the command's own record.
std::vector<BYTE> LastRecord(const std::string& path) {
  ChunkFileRef file(CreateChunkFile());
  file->SetFileName(path.c_str());
  const uint64_t size = file->Open(kStreamFileRead);
  const FileImage image = ReadFileImage(file.Get(), size);
  RawChunk chunk, last;
  for (uint64_t at = kChunkHeaderSize; ReadRawChunk(image, at, size, chunk); at = chunk.End()) last = chunk;
  if (last.id == kChunkGroup) {
    RawChunk own;
    if (ReadRawChunk(image, last.dataOffset, last.dataOffset + last.size, own)) last = own;
  }
  return std::vector<BYTE>(image.begin() + static_cast<long>(last.dataOffset),
                           image.begin() + static_cast<long>(last.dataOffset + last.size));
}

// Reads little-endian: the bytes E8 03 followed by six zeros give 1000. Shifting in an unsigned
// value keeps the top byte from overflowing into the sign.
int64_t I64(const std::vector<BYTE>& b, size_t at) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(b[at + i]) << (8 * i);
  return static_cast<int64_t>(v);
}

int32_t I32(const std::vector<BYTE>& b, size_t at) {
  // Bytes promote to int, so the top one is made unsigned first; 0x80 shifted by 24 would not fit
  // an int.
  return static_cast<int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24);
}

float F32(const std::vector<BYTE>& b, size_t at) {
  float value;
  std::memcpy(&value, b.data() + at, sizeof(value));
  return value;
}

bool Zero(const std::vector<BYTE>& b, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) {
    if (b[i] != 0) return false;
  }
  return true;
}

// Trims from the back and stops at the old count or at the first marker that is neither a label
// nor deleted, so an unexpected leftover still shows in the comparison.
DocumentState WithoutAddedMarkers(DocumentState state, const DocumentState& before) {
  while (state.markers.size() > before.markers.size() &&
         (state.markers.back().type == kMarkerLabel || state.markers.back().id < 0)) {
    state.markers.pop_back();
  }
  return state;
}

void RunCommandRow(const CommandRow& row) {
  SCOPED_TRACE(row.name);
  TestDocument doc;
  row.fixture(doc);
  ASSERT_EQ(doc.StartJournal(), S_OK);
  const DocumentState before = TakeState(doc);
  ComPtr<IEditCommand> command = row.make(doc);
  ASSERT_EQ(doc.GetHistory()->Perform(command.Get(), 1), S_OK);
  const DocumentState after = TakeState(doc);
  if (row.changes) EXPECT_NE(Difference(before, after), "") << "the command changed nothing";

  const std::vector<BYTE> record = LastRecord(doc.JournalPath());
  ASSERT_EQ(record.size(), row.recordSize);
  // The record opens with its own size in two little-endian bytes, 28 02 for 552, then has the
  // name from byte 2 and the caption from byte 130.
  EXPECT_EQ(record[0] | record[1] << 8, static_cast<int>(row.recordSize));
  EXPECT_STREQ(reinterpret_cast<const char*>(record.data() + 2), row.name);
  EXPECT_TRUE(Zero(record, 2 + std::strlen(row.name), 130));
  EXPECT_STREQ(reinterpret_cast<const char*>(record.data() + 130), static_cast<EditCommand*>(command.Get())->Caption().c_str());
  if (row.record) row.record(record);

  // The journal rebuilds the same state on a document rebuilt from the same start.
  const std::string journal = vs::testing::TestPath(std::string("replay-") + row.name + ".tmp");
  // Copied before Undo and Redo, so the replay sees the journal as Perform left it.
  std::filesystem::copy_file(doc.JournalPath(), journal, std::filesystem::copy_options::overwrite_existing);

  ASSERT_EQ(doc.GetHistory()->Undo(), S_OK);
  EXPECT_EQ(Difference(before, WithoutAddedMarkers(TakeState(doc), before)), "");
  ASSERT_EQ(doc.GetHistory()->Redo(), S_OK);
  // The third argument asks for the same objects as well; the replay comparisons leave it out,
  // since a rebuilt document has its own.
  EXPECT_EQ(Difference(after, TakeState(doc), true), "") << "Redo installs the objects Execute made";

  TestDocument rebuilt;
  row.fixture(rebuilt);
  ASSERT_EQ(rebuilt.ResumeJournal(journal), S_OK);
  EXPECT_EQ(Difference(after, TakeState(rebuilt)), "");
  ComPtr<IEnumEditCommand> entries;
  rebuilt.GetHistory()->EnumUndo(entries.ReleaseAndGetAddressOf());
  ComPtr<IEditCommand> replayed;
  ASSERT_EQ(entries->Next(replayed.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_EQ(rebuilt.GetHistory()->Undo(), S_OK);
  EXPECT_EQ(Difference(before, WithoutAddedMarkers(TakeState(rebuilt), before)), "") << "a replayed command undoes too";
  rebuilt.GetHistory()->Redo();
  EXPECT_EQ(Difference(after, TakeState(rebuilt)), "");
}

void RunShortRecordRow(const CommandRow& row) {
  SCOPED_TRACE(row.name);
  TestDocument doc;
  row.fixture(doc);
  ASSERT_EQ(doc.StartJournal(), S_OK);
  ASSERT_EQ(doc.GetHistory()->Perform(row.make(doc).Get(), 1), S_OK);
  // Shrink the last chunk and its size word by 4 bytes: a record shorter than its class.
  const std::string copy = vs::testing::TestPath("short.tmp");
  std::filesystem::copy_file(doc.JournalPath(), copy, std::filesystem::copy_options::overwrite_existing);
  const uint64_t size = std::filesystem::file_size(copy);
  // A chunk has a 16-byte header with its 8-byte size at offset 8, so the last one starts
  // recordSize + 16 before the end of the file. This holds for a plain command, not for one
  // wrapped in a group.
  const uint64_t start = size - row.recordSize - 16;
  const DWORD shorter = row.recordSize - 4;
  {
    std::fstream f(copy, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(start + 8));
    const char sizeField[8] = {static_cast<char>(shorter & 0xFF), static_cast<char>(shorter >> 8), 0, 0, 0, 0, 0, 0};
    f.write(sizeField, 8);
    // This write goes on at byte 16 of the chunk, where the record repeats its size in two bytes;
    // 264 becomes 260, or 04 01, in both places.
    f.write(sizeField, 2);
  }
  std::filesystem::resize_file(copy, size - 4);
  TestDocument rebuilt;
  row.fixture(rebuilt);
  // Shorter than the header it is a torn record; shorter than its class it fails its load.
  EXPECT_NE(rebuilt.ResumeJournal(copy), S_OK);
  ComPtr<IEnumEditCommand> entries;
  rebuilt.GetHistory()->EnumUndo(entries.ReleaseAndGetAddressOf());
  ComPtr<IEditCommand> replayed;
  EXPECT_EQ(entries->Next(replayed.ReleaseAndGetAddressOf()), S_FALSE);
}

void RunBoundedPositionRow(const CommandRow& row, size_t at) {
  for (const int64_t value : {INT64_MIN + 1, int64_t{1} << 62, kMaxEngineFrames + 1}) {
    SCOPED_TRACE(std::string(row.name) + " at " + std::to_string(at) + ": " + std::to_string(value));
    TestDocument doc;
    row.fixture(doc);
    ASSERT_EQ(doc.StartJournal(), S_OK);
    ASSERT_EQ(doc.GetHistory()->Perform(Make<AppendTrackCommand>("Add Track", &doc, 1).Get(), 1), S_OK);
    // An intact Add Track record comes first; the file length after it is what the replay must cut
    // back to.
    const uint64_t kept = std::filesystem::file_size(doc.JournalPath());
    ASSERT_EQ(doc.GetHistory()->Perform(row.make(doc).Get(), 1), S_OK);
    const std::string copy = vs::testing::TestPath("bounded.tmp");
    std::filesystem::copy_file(doc.JournalPath(), copy, std::filesystem::copy_options::overwrite_existing);
    {
      const std::vector<BYTE> record = LastRecord(copy);
      std::fstream f(copy, std::ios::in | std::ios::out | std::ios::binary);
      // The record's data runs to the end of the file, so the file size less the record size is
      // its first byte, and the offset counts from there.
      f.seekp(static_cast<std::streamoff>(std::filesystem::file_size(copy) - record.size() + at));
      char bytes[8];
      for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(static_cast<uint64_t>(value) >> (8 * i));
      f.write(bytes, 8);
    }
    TestDocument rebuilt;
    row.fixture(rebuilt);
    const DocumentState before = TakeState(rebuilt);
    EXPECT_EQ(rebuilt.ResumeJournal(copy), S_FALSE);
    EXPECT_EQ(rebuilt.GetTrackCount(), static_cast<LONG>(before.tracks.size()) + 1);
    EXPECT_EQ(std::filesystem::file_size(copy), kept);
    // The fixture's tracks still end where they did, which shows the damaged command did not run.
    for (size_t t = 0; t < before.tracks.size(); ++t)
      EXPECT_EQ(rebuilt.GetTrackExtent(static_cast<LONG>(t), 0), before.tracks[t].start + before.tracks[t].length);
  }
}

}  // namespace vs::editortest
