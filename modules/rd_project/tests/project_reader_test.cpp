// The project-format reader as VsStreams loads it from the program folder: project files made from
// their layouts, opened by extension, read through ISyncReader and through a chain into the WAV
// writer, with its formats, host limits and attributes.
#include "modules/testing/reader_support.h"

#include "common/results.h"
#include "modules/rd_project/tests/project_file_maker.h"

namespace {

using namespace reader_test;
using project_test::Bytes;
using project_test::Project4;
using project_test::Track4;

// Returns the path so that writing and opening fit in one call.
std::string Saved(const std::string& name, const Bytes& bytes) {
  const std::string path = vs::testing::TestPath(name);
  project_test::Save(path, bytes);
  return path;
}

// Makes a project with a single track whose samples can be computed again from their index. Each
// interleaved sample steps by 37 and wraps within -10000 to 9999, so neighbouring frames and
// channels differ and a shifted or swapped read shows up.
Project4 Ramp(uint32_t rate, uint32_t bits, uint32_t layout, uint32_t channels, int frames) {
  Project4 p;
  p.rate = rate;
  p.projectBits = p.dataBits = bits;
  p.layout = layout;
  p.length = static_cast<uint64_t>(frames);
  std::vector<int> samples;
  for (int i = 0; i < frames * static_cast<int>(channels); ++i) samples.push_back((i * 37) % 20000 - 10000);
  Track4 t;
  t.channels = channels;
  if (channels == 1) t.balance = 0.5f;  // keeps a mono track in stereo
  t.data = project_test::Encode(bits, bits == 24 ? std::vector<int>() : samples);
  if (bits == 24) {
    std::vector<int> wide;
    // Puts the ramp value into the upper two bytes and repeats its low byte below. A ramp value of
    // -9963 (D915 in hex) becomes -2550507 (D91515). The lowest byte is thus usually not zero, and
    // losing it would be noticed.
    for (int s : samples) wide.push_back(s * 256 + (s & 0xFF));
    t.data = project_test::S24(wide);
  }
  p.tracks = {t};
  return p;
}

// Gives the number of formats the reader offers and, if wanted, the bit depth of the first. The
// list is read before the interface is released, and `firstBits` keeps its old value when the list
// is empty.
LONG Count(IStreamReader* reader, WORD* firstBits = nullptr) {
  ISyncReader* sync = Query<ISyncReader>(reader, "VNSYNCR ");
  const StreamFormat* formats = nullptr;
  LONG count = 0;
  sync->GetFormats(&formats, &count);
  if (firstBits && count > 0) *firstBits = formats[0].Wave()->BitsPerSample();
  sync->Release();
  return count;
}

TEST(ProjectReaderTest, HostLimitsWithoutFlags) {
  // Zero passes no host flags, unlike the plain `Streams streams;` of the other tests; that makes
  // the high rate and the deep samples unavailable.
  Streams streams(0);
  ASSERT_NE(streams.manager, nullptr);
  struct Case {
    const char* name;
    uint32_t rate, bits, layout, channels;
    HRESULT expected;
    LONG formats;
  };
  // The 96 kHz row differs from the first only in its rate, and the 24-bit row fails at an
  // ordinary 44100 Hz, so the two limits are seen apart. The 5.1 row offers a second format.
  const Case cases[] = {
      {"48 kHz 16-bit stereo", 48000, 16, 0, 2, S_OK, 1},
      {"96 kHz needs the fast flag", 96000, 16, 0, 2, VLS_E_UNSUPPORTED_FORMAT, 0},
      {"24 bits need the deep flag", 44100, 24, 0, 2, VLS_E_UNSUPPORTED_FORMAT, 0},
      {"5.1 opens whatever the flags", 44100, 16, 1, 6, S_OK, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Opened opened;
    Open(streams, Saved("limits.vls", project_test::MakeGeneration4(Ramp(c.rate, c.bits, c.layout, c.channels, 100))),
         opened);
    EXPECT_EQ(opened.result, c.expected);
    // A refused file leaves no reader to ask, so the formats are counted only where opening is
    // expected to work.
    if (SUCCEEDED(c.expected)) {
      EXPECT_EQ(Count(opened.reader), c.formats);
    }
  }
}

TEST(ProjectReaderTest, FormatsAndSamplesOfWideProjects) {
  Streams streams;
  const Project4 p = Ramp(96000, 24, 0, 2, 30000);
  const std::string path = Saved("wide.vls", project_test::MakeGeneration4(p));
  Opened opened;
  Open(streams, path, opened);
  ASSERT_EQ(opened.result, S_OK);
  WORD first = 0;
  EXPECT_EQ(Count(opened.reader, &first), 5);
  // The first format offered is 16 bits even though the project holds 24, so a caller has to
  // choose the project's own depth explicitly.
  EXPECT_EQ(first, 16);
  EXPECT_EQ(DurationFrames(opened.reader), 30000u);
  // Its own depth comes bit-exact; 16 bits are the top two bytes.
  ASSERT_TRUE(Choose(opened.reader, 1, 24));
  const Bytes own = ReadAll(streams, opened.reader);
  EXPECT_EQ(own, p.tracks[0].data);
  ISyncReader* sync = Query<ISyncReader>(opened.reader, "VNSYNCR ");
  // The read above went to the end; without this seek the 16-bit pass would have nothing left to
  // deliver.
  StreamPosition start{kUnitFrames, 0};
  sync->SetPosition(&start);
  sync->Release();
  ASSERT_TRUE(Choose(opened.reader, 1, 16));
  const Bytes sixteen = ReadAll(streams, opened.reader);
  // Three bytes per sample become two. The size is checked first because the loop below indexes
  // both buffers.
  ASSERT_EQ(sixteen.size(), own.size() / 3 * 2);
  for (size_t i = 0; i < sixteen.size() / 2; ++i) {
    // With the lowest byte at 3 * i, the two bytes after it must arrive unchanged. That means
    // cutting, not rounding: a sample of D91515 gives D915.
    ASSERT_EQ(sixteen[2 * i], own[3 * i + 1]);
    ASSERT_EQ(sixteen[2 * i + 1], own[3 * i + 2]);
  }
}

TEST(ProjectReaderTest, FloatProjectsComeAsFloatAndSixteenBits) {
  Streams streams;
  // One channel, so Ramp sets the balance to 0.5. That is why the 1000 mono frames come out as
  // 2000 samples below.
  Project4 p = Ramp(44100, 32, 0, 1, 1000);
  const std::string path = Saved("float.vls", project_test::MakeGeneration4(p));
  Opened opened;
  Open(streams, path, opened);
  ASSERT_EQ(opened.result, S_OK);
  EXPECT_EQ(Count(opened.reader), 5);
  ASSERT_TRUE(Choose(opened.reader, 1, 16));
  const std::vector<int16_t> samples = Samples16(ReadAll(streams, opened.reader));
  ASSERT_EQ(samples.size(), 2000u);
  // Balance 0.5: left at half, right whole; float comes in at 32768 per unit, so the whole side
  // is the ramp's own 16-bit values.
  for (int i = 0; i < 1000; ++i) {
    const float s = static_cast<float>((i * 37) % 20000 - 10000) / 32768.0f;
    // The cast cuts toward zero, and the reader must do the same: the ramp value -9963 at half
    // gain is -4981.5 and has to arrive as -4981.
    ASSERT_EQ(samples[2 * i], static_cast<int16_t>(s * 0.5f * 32768.0f)) << i;
    ASSERT_EQ(samples[2 * i + 1], (i * 37) % 20000 - 10000) << i;
  }
}

std::string TextOf(IStreamReader* reader, const char* key) {
  IStreamAttributes* attributes = Query<IStreamAttributes>(reader, "VNATTR  ");
  // The buffer starts out zeroed, so an attribute that writes nothing comes back as an empty
  // string instead of leftover bytes.
  char buffer[512] = {};
  LONG size = sizeof(buffer);
  attributes->GetAttribute(key, kAttributeText, buffer, &size);
  attributes->Release();
  return buffer;
}

TEST(ProjectReaderTest, AttributesAndTexts) {
  Streams streams;
  // 441 frames at 44100 Hz are exactly 10 ms, the value expected of "Duration" further down.
  Project4 p = Ramp(44100, 16, 0, 1, 441);
  p.tracks.push_back(p.tracks[0]);
  p.tracks.push_back(p.tracks[0]);
  // The software line expected below has a different wording than this creator text, so the reader
  // translates known creators and does not pass the text through.
  p.creator = std::string("VelnorSound v1.5J");
  const Bytes file = project_test::MakeGeneration4(p);
  const std::string path = Saved("texts.vls", file);
  Opened opened;
  Open(streams, path, opened);
  ASSERT_EQ(opened.result, S_OK);
  EXPECT_EQ(TextOf(opened.reader, "FormatName"), "44,100Hz 16Bits 3track(s)");
  EXPECT_EQ(TextOf(opened.reader, "FileInfo"),
            "Version\tV4\nSound Format\t44,100Hz 16Bits stereo\nSamples\t441\nTracks\t3\nSoftware\tVelnorSound2 2.10A R1");
  EXPECT_EQ(TextOf(opened.reader, "FileTypeName"), "VelnorSound Format");
  EXPECT_EQ(TextOf(opened.reader, "ShortFileTypeName"), "VLS");
  EXPECT_EQ(TextOf(opened.reader, "FileName"), path);

  IStreamAttributes* attributes = Query<IStreamAttributes>(opened.reader, "VNATTR  ");
  uint64_t wide = 0;
  // `size` is the room offered and must fit the type asked for: 8 for the 64-bit values here, 4
  // for the integers in the loop below.
  LONG size = 8;
  ASSERT_EQ(attributes->GetAttribute("FileSize", kAttributeInt64, &wide, &size), S_OK);
  EXPECT_EQ(wide, file.size());
  ASSERT_EQ(attributes->GetAttribute("SourceType", kAttributeInt64, &wide, &size), S_OK);
  EXPECT_EQ(wide, StreamId("VNVLSR  ").Value());
  struct IntCase {
    const char* key;
    LONG expected;
  };
  // Two channels are expected although the three tracks are mono: the balance of 0.5 makes the
  // project stereo. "FileSize" is available here as a 32-bit value as well as in the 64-bit form
  // above.
  for (const IntCase& c : {IntCase{"VLS_FileType", 4}, IntCase{"Samplerate", 44100}, IntCase{"BitPerSample", 16},
                           IntCase{"Channels", 2}, IntCase{"Duration", 10}, IntCase{"InfoEditable", 0},
                           IntCase{"FileSize", static_cast<LONG>(file.size())}}) {
    // Starts at -1, which no row expects, so a call that succeeds without writing the value is
    // caught.
    LONG value = -1;
    size = 4;
    EXPECT_EQ(attributes->GetAttribute(c.key, kAttributeInt, &value, &size), S_OK) << c.key;
    EXPECT_EQ(value, c.expected) << c.key;
  }
  LONG value = 0;
  EXPECT_EQ(attributes->GetAttribute("TitleName", kAttributeText, &value, &size), E_FAIL);
  // The key exists, but as a number; asking for it as text has to fail and not convert it.
  EXPECT_EQ(attributes->GetAttribute("VLS_FileType", kAttributeText, &value, &size), E_FAIL);
  EXPECT_EQ(attributes->SetAttribute("TitleName", kAttributeText, "x", 2), E_FAIL);
  size = 0;
  // A null buffer with size 0 asks for the space needed. The answer counts the terminator: three
  // letters and a zero make 4.
  ASSERT_EQ(attributes->GetAttribute("ShortFileTypeName", kAttributeText, nullptr, &size), S_OK);
  EXPECT_EQ(size, 4);
  attributes->Release();
  void* none = nullptr;
  const StreamId fileInfo("VNFINFO ");
  EXPECT_EQ(opened.reader->QueryInterface(fileInfo.lo, fileInfo.hi, &none), E_NOINTERFACE);
}

TEST(ProjectReaderTest, ChainIntoTheWavWriterMatchesTheSyncRead) {
  Streams streams;
  // 44223 frames, two seconds and a bit. The odd remainder makes the last packet a partial one, so
  // a chain that drops or fills up its end is noticed.
  const Project4 p = Ramp(22050, 16, 0, 2, 22050 * 2 + 123);
  const std::string in = Saved("chain.vls", project_test::MakeGeneration4(p));
  const std::string out = vs::testing::TestPath("chain.wav");
  WaveFormat format;
  format.SetPcm(22050, 16, 2);
  // The result the chain reports when it has run to its end; the seek test below waits for the
  // same value.
  ASSERT_EQ(chain_test::Convert(streams, in, out, SetFormat("Wave_Format", format)), static_cast<LONG>(0x03EA00CB));
  Opened wav;
  Open(streams, out, wav);
  ASSERT_EQ(wav.result, S_OK);
  const Bytes written = ReadAll(streams, wav.reader);
  Opened project;
  Open(streams, in, project);
  ASSERT_EQ(project.result, S_OK);
  const Bytes read = ReadAll(streams, project.reader);
  // The length is checked against the project itself, since two reads that were both empty or both
  // cut short would still be equal.
  ASSERT_EQ(read.size(), (22050u * 2 + 123) * 4);
  EXPECT_EQ(written, read);
}

TEST(ProjectReaderTest, SeeksWhileTheWorkerRuns) {
  Streams streams;
  const Project4 p = Ramp(44100, 16, 0, 2, 44100);
  const std::string in = Saved("seek.vls", project_test::MakeGeneration4(p));
  const std::string out = vs::testing::TestPath("seek.wav");
  IStreamFunctions* functions = streams.Functions();
  void* object = nullptr;
  ASSERT_EQ(functions->OpenReader(in.c_str(), 0x20202020, 0x20202020, &object), S_OK);
  auto* reader = static_cast<IStreamReader*>(object);
  ASSERT_EQ(functions->OpenWriter(out.c_str(), 0x20202020, 0x20202020, &object), S_OK);
  auto* writer = static_cast<IStreamWriter*>(object);
  IStreamPin* pinOut = reader->GetOutputPin(0);
  IStreamPin* pinIn = writer->GetInputPin(0);
  ASSERT_EQ(pinOut->Connect(pinIn), S_OK);
  // The connection is made by now, and these references to the pins are no longer needed.
  pinOut->Release();
  pinIn->Release();
  ChainOwner owner(streams);
  reader->SetOwner(&owner);
  writer->SetOwner(&owner);
  // The writer is started before the reader, so that it is ready to take packets when the reader
  // begins to send them.
  ASSERT_EQ(writer->SetState(nullptr, 1), S_OK);
  ASSERT_EQ(reader->SetState(nullptr, 1), S_OK);
  // Seeks from this thread meet the worker's ticks; every one goes back to the start.
  for (int i = 0; i < 20; ++i) {
    StreamPosition start{kUnitFrames, 0};
    ASSERT_EQ(reader->SetPosition(nullptr, &start), S_OK);
    // Starts at -1, so the check below fails if GetPosition returns S_OK without filling in a
    // position. The exact value cannot be checked, because the worker may have moved on since the
    // seek.
    StreamPosition now{kUnitFrames, -1};
    ASSERT_EQ(reader->GetPosition(nullptr, &now), S_OK);
    EXPECT_GE(now.value, 0);
  }
  LONG result = 0;
  // Waits for the end of the run before the states are changed; stopping earlier would cut the
  // output short.
  ASSERT_TRUE(owner.WaitForResult(&result));
  EXPECT_EQ(result, static_cast<LONG>(0x03EA00CB));
  writer->SetState(nullptr, 0);
  reader->SetState(nullptr, 0);
  writer->SetState(nullptr, 6);
  writer->SetOwner(nullptr);
  writer->Release();
  reader->SetState(nullptr, 6);
  reader->SetOwner(nullptr);
  reader->Release();
  // The whole project after the last seek at least.
  Opened wav;
  Open(streams, out, wav);
  ASSERT_EQ(wav.result, S_OK);
  // More frames than the project holds are allowed, because what was written before a seek back to
  // the start may stay in the file.
  EXPECT_GE(DurationFrames(wav.reader), 44100u);
}

TEST(ProjectReaderTest, PositionsWhileStoppedAndAfterStop) {
  Streams streams;
  const Project4 p = Ramp(44100, 16, 0, 2, 44100);
  Opened opened;
  Open(streams, Saved("pos.vls", project_test::MakeGeneration4(p)), opened);
  ASSERT_EQ(opened.result, S_OK);
  // 500 ms at 44100 Hz are 22050 frames. The place is set in one unit and read back in another, so
  // the conversion is tested along with the seek.
  StreamPosition place{kUnitMilliseconds, 500};
  ASSERT_EQ(opened.reader->SetPosition(nullptr, &place), S_OK);
  StreamPosition frames{kUnitFrames, 0};
  ASSERT_EQ(opened.reader->GetPosition(nullptr, &frames), S_OK);
  EXPECT_EQ(frames.value, 22050);
  const Bytes rest = ReadAll(streams, opened.reader);
  ASSERT_EQ(rest.size(), 22050u * 4);
  // A frame has four bytes here, so the data from the middle of the track must follow byte for
  // byte.
  EXPECT_TRUE(std::equal(rest.begin(), rest.end(), p.tracks[0].data.begin() + 22050 * 4));
  // Running and stopping puts the reader back at the start.
  ChainOwner owner(streams);
  opened.reader->SetOwner(&owner);
  ASSERT_EQ(opened.reader->SetState(nullptr, 1), S_OK);
  ASSERT_EQ(opened.reader->SetState(nullptr, 0), S_OK);
  // 99 is neither the start nor the place sought before, so the 0 expected below must really have
  // been written.
  StreamPosition ms{kUnitMilliseconds, 99};
  opened.reader->GetPosition(nullptr, &ms);
  EXPECT_EQ(ms.value, 0);
  opened.reader->SetState(nullptr, 6);
  // `owner` is declared after `opened` and is destroyed before it. The reader must let go of it
  // here, or it would hold a pointer to an object that is gone.
  opened.reader->SetOwner(nullptr);
}

TEST(ProjectReaderTest, ASyncReadPacketStartsAtItsFirstFrame) {
  Streams streams;
  const Project4 p = Ramp(22050, 16, 0, 2, 22050);
  Opened opened;
  Open(streams, Saved("starts.vls", project_test::MakeGeneration4(p)), opened);
  ASSERT_EQ(opened.result, S_OK);
  ISyncReader* sync = Query<ISyncReader>(opened.reader, "VNSYNCR ");
  IAudioPacket* packet = streams.Create<IAudioPacket>("VNPACA  ");
  ASSERT_NE(sync, nullptr);
  ASSERT_NE(packet, nullptr);
  // 200 ms at 22050 Hz are 4410 frames, which gives the start expected of the second packet.
  StreamPosition size{kUnitMilliseconds, 200};
  packet->SetFormat(sync->GetOutputFormat(), &size);
  ASSERT_EQ(sync->StartReading(), S_OK);
  // An ASSERT in here leaves just the lambda, not the test. `start` then keeps its previous value,
  // and the expectation after the call fails too.
  auto next = [&](int64_t* start) {
    ASSERT_EQ(sync->ReadPacket(packet), S_OK);
    StreamPosition first{kUnitFrames, -1};
    packet->GetStartPosition(&first);
    *start = first.value;
  };
  int64_t start = -1;
  next(&start);
  EXPECT_EQ(start, 0);
  next(&start);
  EXPECT_EQ(start, 4410) << "the second 200 ms packet";
  // 11025 is two and a half packets, so a start that was counted in whole packets, such as 8820 or
  // 13230, would not pass.
  StreamPosition place{kUnitFrames, 11025};
  ASSERT_EQ(sync->SetPosition(&place), S_OK);
  next(&start);
  EXPECT_EQ(start, 11025) << "the packet after a seek starts at the new place";
  sync->StopReading();
  packet->Release();
  sync->Release();
}

TEST(ProjectReaderTest, DamagedAndLegacyFiles) {
  Streams streams;
  Project4 p = Ramp(44100, 16, 0, 2, 100);
  // One frame more than the data holds is enough for the file to be refused.
  p.tracks[0].length = 101;
  Opened damaged;
  Open(streams, Saved("damaged.vls", project_test::MakeGeneration4(p)), damaged);
  EXPECT_EQ(damaged.result, VLS_E_UNSUPPORTED_FORMAT);

  project_test::Project1 legacy;
  legacy.length = 3;
  project_test::Track1 t;
  // Full right, so the three mono samples must come out as stereo frames with a silent left side.
  t.pan = 10000;
  t.data = project_test::S16({100, 200, 300});
  legacy.tracks = {t};
  Opened old;
  Open(streams, Saved("legacy.vls", project_test::MakeGeneration1(legacy)), old);
  ASSERT_EQ(old.result, S_OK);
  EXPECT_EQ(TextOf(old.reader, "FileInfo").substr(0, 10), "Version\tV1");
  const std::vector<int16_t> samples = Samples16(ReadAll(streams, old.reader));
  EXPECT_EQ(samples, (std::vector<int16_t>{0, 100, 0, 200, 0, 300}));
}

}  // namespace
