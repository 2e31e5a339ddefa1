// What both IC recorder deliverables share: the probe over a table of small files made here, the
// voice editor's key, and the file object over the layer's codec library, new and appended.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/results.h"
#include "kernel/registry.h"
#include "common/icrec/editor_registry.h"
#include "common/icrec/recording_types.h"
#include "common/icrec/rpx_codec_file.h"
#include "common/icrec/voice_file_probe.h"
#include "modules/skeleton/stream_ref.h"
#include "testing/test_support.h"

namespace {

std::string Made(const std::string& name) { return vs::testing::TestPath(name); }

// Stored length and written bytes are separate so that a case can lie: an entry may claim 999999
// bytes and bring none.
struct Chunk {
  uint8_t type;
  int32_t length;  // as stored
  size_t bytes;    // of content written
};

// Appends the value with its highest byte first, the order the probe reads: 40 becomes 00 00 00
// 28.
void Be32(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A voice file: magic, header length `h` (padded to it), the index of `entries` at h, then the
// content bytes of every entry after the first two (which are the header and the index).
std::vector<uint8_t> VoiceBytes(uint32_t h, const std::vector<Chunk>& entries, size_t extra = 0) {
  std::vector<uint8_t> out = {'Z', 'Q', '_', 'V', 'O', 'I', 'C', 'E'};
  Be32(out, h);
  // Taking the larger size keeps the 12 bytes of magic and H when h is 0 or 11; a plain resize to
  // h would cut them off, and the case would no longer test the stored H.
  out.resize(std::max<size_t>(h, out.size()), 0);
  for (const Chunk& entry : entries) {
    // Each index entry is 8 bytes: the type, three zeros and the big-endian length.
    out.push_back(entry.type);
    out.push_back(0);
    out.push_back(0);
    out.push_back(0);
    Be32(out, static_cast<uint32_t>(entry.length));
  }
  for (size_t i = 2; i < entries.size(); ++i) out.insert(out.end(), entries[i].bytes, 0x55);
  out.insert(out.end(), extra, 0);
  return out;
}

std::string WriteFile(const std::vector<uint8_t>& bytes) {
  const std::string path = Made("probe.kvr");
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the probe opens the path. Each call overwrites the file of the case before.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  return path;
}

// Builds one file per case in memory, writes it out and compares the probe's verdict. The damaged
// cases mostly change one thing in a layout that is otherwise accepted, so a wrong verdict points
// at one check of the probe.
TEST(VoiceFileProbeTest, TheWalkAcceptsWholeFilesAndRefusesDamagedOnes) {
  const uint32_t h = 16;
  // Five index entries of 8 bytes each; the marker's stored length must be this 40 for the probe
  // to read the whole index.
  const int32_t s = 5 * 8;
  // The header, the index (the marker, type 2), and three chunks.
  auto good = [&](uint8_t type, int32_t length) {
    // The stored lengths tile the file: with a length of 60 the entries begin at 0, 16, 56, 156
    // and 216, and the last ends at 266, the file's size.
    return std::vector<Chunk>{{1, 16, 0}, {2, s, 0}, {3, 100, 100}, {type, length, static_cast<size_t>(length)},
                              {3, 50, 50}};
  };
  // In "an end entry" the length of 999999 does no harm, because the walk stops at type 255 before
  // it gets to that entry. In "types stepped over" type 200 has its bounds checked but its
  // contents are not read.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool valid;
  } cases[] = {
      {"a whole file", VoiceBytes(h, good(3, 60)), true},
      {"a type-14 chunk of 1024 bytes", VoiceBytes(h, good(14, 1024)), true},
      {"a type-14 chunk under 1024 bytes", VoiceBytes(h, good(14, 1000)), false},
      {"types stepped over", VoiceBytes(h, good(200, 60)), true},
      {"an end entry", VoiceBytes(h, {{1, 16, 0}, {2, s, 0}, {255, 0, 0}, {3, 999999, 0}, {0, 0, 0}}), true},
      {"the index's entry is the last", VoiceBytes(h, {{1, 16, 0}, {2, 16, 0}}), true},
      {"a chunk past the end", VoiceBytes(h, good(3, 60)).size() ? [&] {
         auto b = VoiceBytes(h, good(3, 60));
         // Leaves 256 bytes while the last entry still ends at 266.
         b.resize(b.size() - 10);
         return b;
       }() : std::vector<uint8_t>{}, false},
      {"a wrong magic", [&] {
         auto b = VoiceBytes(h, good(3, 60));
         b[2] = 'X';
         return b;
       }(), false},
      {"H of 0", VoiceBytes(0, good(3, 60)), false},
      {"H of 11", VoiceBytes(11, good(3, 60)), false},
      {"H beyond the file", [&] {
         auto b = VoiceBytes(h, good(3, 60));
         // Sets the highest byte of H, which turns 16 into 0x7F000010, far beyond the file.
         b[8] = 0x7F;
         return b;
       }(), false},
      {"no marker before the end", VoiceBytes(h, {{1, 16, 0}, {3, s, 0}, {3, 10, 10}}), false},
      {"an index under 8 bytes", VoiceBytes(h, {{1, 16, 0}, {2, 7, 0}}), false},
      {"a negative length", VoiceBytes(h, {{1, 16, 0}, {2, s, 0}, {3, -5, 0}, {3, 10, 10}, {3, 10, 10}}), false},
      {"a huge length", VoiceBytes(h, {{1, 16, 0}, {2, s, 0}, {3, 0x7FFFFFF0, 0}, {3, 10, 10}, {3, 10, 10}}), false},
      {"a huge index", VoiceBytes(h, {{1, 16, 0}, {2, 0x7FFFFFF0, 0}}), false},
      // Every step leads back to the start: the walk gives up instead of looping.
      {"a chain back to 0", VoiceBytes(h, {{1, 16, 0}, {2, 24, 0}, {3, 0, 0}}, 0), false},
      {"an empty file", {}, false},
  };
  const VoiceFileProbe probe;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(probe.Probe(WriteFile(c.bytes).c_str()), c.valid);
  }
  EXPECT_FALSE(probe.Probe(Made("no such file").c_str()));
  EXPECT_FALSE(probe.Probe(nullptr));
}

// ASSERT_EQ needs a void function and on failure leaves only this helper, so the calling test runs
// on. The key is created on the first call and opened on later ones.
void WriteEditorValue(const char* name, const void* data, DWORD size, DWORD type = REG_SZ) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kVoiceEditorKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size);
  RegCloseKey(key);
}
void WriteEditorText(const char* name, const std::string& text) {
  // The extra byte stores the terminator; the bare value further down is written without one on
  // purpose.
  WriteEditorValue(name, text.c_str(), static_cast<DWORD>(text.size() + 1));
}

// The steps build on each other: the first needs the key to be absent, and the later ones use the
// values left in the registry by those before.
TEST(EditorRegistryTest, ValuesAreBoundedTerminatedAndTheVersionComparedAsNumbers) {
  char appDir[kAppDirSize];
  char version[kVersionSize];
  // A known filler shows whether a refused read has written to the buffer.
  std::memset(appDir, 'z', sizeof(appDir));
  EXPECT_EQ(ReadEditorRegistry(appDir, version), E_FAIL) << "no key";
  EXPECT_EQ(appDir[0], 'z') << "nothing written without the key";

  WriteEditorText("AppDir", "/opt/parlo");
  EXPECT_EQ(ReadEditorRegistry(appDir, version), E_FAIL) << "no version";
  // The folder arrives even though the result is E_FAIL, which RpxCodecFile's constructor relies
  // on when it ignores that result.
  EXPECT_STREQ(appDir, "/opt/parlo");
  // "2.10" passes because its minor part counts as ten, while a comparison as text would put it
  // below "2.2". "2" and "2." fail for want of a minor number.
  struct Case {
    const char* version;
    HRESULT result;
  } versions[] = {{"2.2", S_OK}, {"2.10", S_OK}, {"10.0", S_OK}, {"2.2.7", S_OK}, {"2", E_FAIL},
                  {"2.", E_FAIL}, {"x.y", E_FAIL}, {"2.1", E_FAIL}, {"", E_FAIL}};
  for (const Case& c : versions) {
    WriteEditorText("Version", c.version);
    EXPECT_EQ(ReadEditorRegistry(appDir, version), c.result) << c.version;
    // The version text is handed over for refused versions too.
    EXPECT_STREQ(version, c.version);
  }
  // 300 bytes do not fit: the value is left out, never cut or run past.
  WriteEditorText("AppDir", std::string(300, 'a'));
  WriteEditorText("Version", std::string(40, '3'));
  EXPECT_EQ(ReadEditorRegistry(appDir, version), E_FAIL);
  EXPECT_STREQ(appDir, "");
  EXPECT_STREQ(version, "");
  // Without a terminator the text still ends in the buffer.
  const char bare[4] = {'3', '.', '0', '1'};
  WriteEditorValue("Version", bare, sizeof(bare));
  EXPECT_EQ(ReadEditorRegistry(appDir, version), S_OK);
  EXPECT_STREQ(version, "3.01");
  const DWORD number = 5;
  WriteEditorValue("AppDir", &number, 4, REG_DWORD);
  // Still S_OK, because the version alone decides the result; an AppDir of the wrong type only
  // leaves the folder empty.
  EXPECT_EQ(ReadEditorRegistry(appDir, version), S_OK);
  EXPECT_STREQ(appDir, "") << "not text";

  EXPECT_EQ(PlugInFolder("/opt/parlo"), "/opt/parlo\\krus");
  // 254 characters, 5 for "\krus" and the terminator make 260, the longest path that fits; 255
  // would need 261 and gives an empty string.
  EXPECT_EQ(PlugInFolder(std::string(254, 'a').c_str()), std::string(254, 'a') + "\\krus");
  EXPECT_EQ(PlugInFolder(std::string(255, 'a').c_str()), "") << "260 characters with the terminator";
}

// The bytes step by 7 modulo 256, so the pattern repeats only after 256 bytes, and another seed
// shifts it: seed 1 begins 1, 8, 15 and seed 9 begins 9, 16, 23. Lost, swapped or repeated pieces
// therefore show in a comparison.
std::vector<uint8_t> Pcm(size_t bytes, uint8_t seed) {
  std::vector<uint8_t> pcm(bytes);
  for (size_t i = 0; i < bytes; ++i) pcm[i] = static_cast<uint8_t>(i * 7 + seed);
  return pcm;
}

// The PCM the layer's codec reads back from `path`, and its codec format.
std::vector<uint8_t> ReadBack(const std::string& path, CodecFormatDesc* format = nullptr) {
  // An instance of its own, apart from the one that wrote the file.
  CKruInstance instance("");
  CKruClass* found = nullptr;
  instance.GetClassInterface(CKruInstance::kReaderKind, &found);
  auto* reader = static_cast<CKruReader*>(found);
  std::vector<uint8_t> pcm;
  // A refused file gives an empty vector, which fails against the non-empty PCM the tests expect.
  if (reader->OpenExisting(path.c_str(), -1) != 0) return pcm;
  if (format) reader->GetCodecFormat(format);
  reader->ReadPcm(&pcm);
  return pcm;
}

// One file object goes through every open in turn, so this also covers reopening after a finish, a
// cancel and a failed open.
TEST(RpxCodecFileTest, RecordingsAreWrittenAppendedAndCancelled) {
  const std::string path = Made("voice.kvr");
  // Clears what an earlier run may have left.
  std::filesystem::remove(path);
  StreamRef<RpxCodecFile> file(new RpxCodecFile());
  EXPECT_EQ(file->SetRecordingType(37), E_FAIL);
  // The refused 37 leaves the default of 36 in place.
  EXPECT_EQ(file->RecordingTypeCode(), 36);
  EXPECT_EQ(file->Finish(), S_OK) << "nothing to finish before an open";
  EXPECT_EQ(file->Cancel(), S_OK);
  ASSERT_EQ(file->SetRecordingType(42), S_OK);
  file->SetFileName(path.c_str());
  EXPECT_THROW(file->Open(1), CVsSSException) << "no write bit";

  const std::vector<uint8_t> first = Pcm(100000, 1);
  file->Open(kRpxOpenNew);
  EXPECT_EQ(file->Write(first.data(), 60000), 60000);
  EXPECT_EQ(file->Write(first.data() + 60000, 40000), 40000);
  // A null pointer is fine with a count of 0, since Write then skips the copy.
  EXPECT_EQ(file->Write(nullptr, 0), 0);
  ASSERT_EQ(file->Finish(), S_OK);
  EXPECT_TRUE(VoiceFileProbe().Probe(path.c_str()));
  CodecFormatDesc format;
  EXPECT_EQ(ReadBack(path, &format), first);
  EXPECT_STREQ(format.codecName, "ZQV RZMA");
  EXPECT_EQ(format.codecCode, 42);
  EXPECT_EQ(format.sampleRate, 16000);
  EXPECT_EQ(format.channels, 1);

  const std::vector<uint8_t> second = Pcm(5000, 9);
  // The type is still 42, the one the file was made with; an append with another type is refused
  // further down.
  file->Open(kRpxOpenAppend);
  file->Write(second.data(), static_cast<DWORD>(second.size()));
  ASSERT_EQ(file->Finish(), S_OK);
  // Appending must keep the old PCM byte for byte and put the new right behind it: 105000 bytes in
  // all.
  std::vector<uint8_t> both = first;
  both.insert(both.end(), second.begin(), second.end());
  EXPECT_TRUE(VoiceFileProbe().Probe(path.c_str()));
  EXPECT_EQ(ReadBack(path), both);

  // A cancelled recording leaves the file as it was, appended to or made anew.
  const uintmax_t size = std::filesystem::file_size(path);
  file->Open(kRpxOpenAppend);
  file->Write(second.data(), static_cast<DWORD>(second.size()));
  ASSERT_EQ(file->Cancel(), S_OK);
  EXPECT_EQ(std::filesystem::file_size(path), size);
  EXPECT_EQ(ReadBack(path), both);
  const std::string fresh = Made("fresh.kvr");
  std::filesystem::remove(fresh);
  file->SetFileName(fresh.c_str());
  file->Open(kRpxOpenNew);
  file->Write(second.data(), 100);
  file->Cancel();
  // The cancelled recording was the first in this file, so "as it was" means that no file remains.
  EXPECT_FALSE(std::filesystem::exists(fresh));

  // A recording of another type does not continue the file.
  file->SetFileName(path.c_str());
  // Type 36 is 44100 Hz stereo with another codec, while the file holds 16000 Hz mono.
  file->SetRecordingType(36);
  EXPECT_THROW(file->Open(kRpxOpenAppend), CVsSSException);
  // The failed open also goes through Cancel, and the recording must survive that.
  EXPECT_EQ(ReadBack(path), both);
  // Nor does a file that is not a voice file of this codec.
  std::ofstream(fresh) << "ZQ_VOICE but nothing else";
  file->SetFileName(fresh.c_str());
  EXPECT_THROW(file->Open(kRpxOpenAppend), CVsSSException);
}

TEST(RpxCodecFileTest, EveryTypeWritesItsPcmAndItsCodec) {
  // Runs over the table itself, so a type added there is tested without a change here.
  for (const RecordingType& type : kRecordingTypes) {
    SCOPED_TRACE(type.name);
    const std::string path = Made(std::string(type.name) + ".kvr");
    StreamRef<RpxCodecFile> file(new RpxCodecFile());
    file->SetRecordingType(type.code);
    file->SetFileName(path.c_str());
    file->Open(kRpxOpenNew);
    // 4000 bytes are whole 16-bit frames either way, 1000 in stereo or 2000 in mono, and the code
    // as seed gives each type its own pattern.
    const std::vector<uint8_t> pcm = Pcm(4000, static_cast<uint8_t>(type.code));
    file->Write(pcm.data(), static_cast<DWORD>(pcm.size()));
    ASSERT_EQ(file->Finish(), S_OK);
    CodecFormatDesc format;
    EXPECT_EQ(ReadBack(path, &format), pcm);
    EXPECT_STREQ(format.codecName, type.codecName);
    EXPECT_EQ(format.sampleRate, type.rate);
    EXPECT_EQ(format.channels, type.channels);
  }
}

}  // namespace
