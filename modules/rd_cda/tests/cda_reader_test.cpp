// The CD track reader module as the stream manager loads it: track paths and ranges of a simulated
// mixed disc opened through the real rip helper, their audio delivered byte for byte into a sink,
// seeks, attributes, and a test-only rip helper whose reads, table and descriptor fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "modules/rd_cda/cd_rip_host.h"
#include "modules/rd_cda/cda_path.h"
#include "modules/rd_cda/tests/fake_rip.h"
#include "modules/rd_cda/tests/simulated_cd.h"
#include "modules/wav_reader/tests/wave_test_support.h"

namespace {

namespace cdt = vs::cd::testing;
using namespace wave_test;

constexpr uint64_t kFrames = 588;  // per sector

// Opens a path through the manager's OpenReader and holds the reader it gives. A failed open can
// leave reader null, so a test must check result before it uses reader or Frames; the destructor
// closes before it releases.
struct Reader {
  HRESULT result = E_FAIL;
  IStreamReader* reader = nullptr;
  Reader(ChainStreams& streams, const std::string& path) {
    void* object = nullptr;
    result = streams.Functions()->OpenReader(path.c_str(), 0x20202020, 0x20202020, &object);
    reader = static_cast<IStreamReader*>(object);
  }
  ~Reader() {
    if (reader) {
      reader->SetState(nullptr, kStreamClose);
      reader->Release();
    }
  }
  uint64_t Frames() const {
    StreamPosition duration{kUnitFrames, 0};
    reader->GetDuration(nullptr, &duration);
    return static_cast<uint64_t>(duration.value);
  }
};

// What one Play saw. If neither result nor ended is set, the deadline passed, so tests assert
// ended or compare result.
struct Played {
  LONG result = 0;  // the failure a worker reported, or 0
  std::vector<BYTE> bytes;
  std::vector<TestSink::Arrival> arrivals;
  bool ended = false;
};

// Runs the reader into a sink until the end of its stream or a failure; with `untilFailure` until a
// failure only, since a reader whose tick failed goes on at the next one.
Played Play(ChainStreams& streams, IStreamReader* reader, bool refuseEveryOther = false, bool untilFailure = false) {
  Played run;
  TestSink sink(streams);
  sink.refuseEveryOther = refuseEveryOther;
  ChainOwner owner(streams);
  EXPECT_EQ(ConnectFirstPins(reader, &sink), S_OK);
  reader->SetOwner(&owner);
  sink.SetOwner(&owner);
  EXPECT_EQ(sink.SetState(nullptr, kStreamRun), S_OK);
  EXPECT_EQ(reader->SetState(nullptr, kStreamRun), S_OK);
  // Bounds a hang: after 60 seconds the loop gives up with neither an end nor a failure recorded.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    // A failure first: a reader may go on after one.
    LONG reported = 0;
    if (owner.WaitForResult(&reported, 0)) {
      run.result = reported;
      break;
    }
    if (sink.WaitForEnd(0)) {
      run.ended = true;
      // With untilFailure the end is only noted, and the wait goes on for a failure.
      if (!untilFailure) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  reader->SetState(nullptr, kStreamStop);
  sink.SetState(nullptr, kStreamStop);
  // owner is local while the reader lives on, so the reader must not keep the pointer.
  reader->SetOwner(nullptr);
  sink.SetOwner(nullptr);
  for (const TestSink::Arrival& arrival : sink.arrivals) {
    run.bytes.insert(run.bytes.end(), arrival.bytes.begin(), arrival.bytes.end());
  }
  run.arrivals = sink.arrivals;
  return run;
}

// The BIN's bytes of sectors [from, to).
std::vector<BYTE> BinBytes(uint32_t from, uint32_t to) {
  std::vector<BYTE> bytes;
  // The ull factor makes the product 64-bit, as byte offsets can pass what a uint32_t holds.
  for (uint64_t at = from * 2352ull; at < to * 2352ull; ++at) bytes.push_back(cdt::PatternByte(at));
  return bytes;
}

// Gives each test its own simulated disc and builds paths for it. Start reads the image's own
// table, where the index is one less than the track number.
class CdaReaderTest : public ::testing::Test {
 protected:
  // Audio, audio, data, audio: the data track sits between audio tracks, the last is audio.
  cda_test::SimulatedCd cd_{"mixed", {{.blocks = 400}, {.blocks = 333}, {.mode = "MODE1/2352", .blocks = 300},
                                      {.blocks = 250}}};
  const cdt::DiscImage& image_ = cd_.image;
  const char letter_ = cd_.letter;

  std::string Path(const std::string& name) const { return cd_.Path(name); }
  uint32_t Start(int track) const { return static_cast<uint32_t>(image_.starts[track - 1]); }
  std::string Sectors(uint32_t from, uint32_t to) const {
    return Path("start=" + std::to_string(from) + "_end=" + std::to_string(to));
  }
};

// Opens each path on a new reader and checks the code and, where it opens, the length. The cases
// cover a lower-case letter, tracks beyond the table, reversed and zero-based ranges, and sector
// ranges that begin in, end in or run across the data track.
TEST_F(CdaReaderTest, PathsAndRangesOfAMixedDisc) {
  Streams streams;
  const uint32_t end = static_cast<uint32_t>(image_.leadOut);
  const std::string lower(1, static_cast<char>(std::tolower(letter_)));
  struct Case {
    std::string path;
    HRESULT result;
    uint64_t sectors;
  } cases[] = {
      {Path("Track01"), S_OK, 400},
      {lower + ":\\track2.cda", S_OK, 333},
      {Path("Track04"), S_OK, end - Start(4)},
      {Path("Track03"), kCdaBadRange},
      {Path("Track05"), kCdaBadRange},
      {Path("Track0"), kCdaBadName},
      {Path("Track100"), kCdaBadName},
      {Path("track"), kCdaBadName},
      {Path("song"), kCdaBadName},
      {Path("st=1_et=2"), S_OK, 733},
      {Path("st=2_et=4"), kCdaBadRange},
      {Path("st=3_et=1"), kCdaBadName},
      {Path("st=0_et=2"), kCdaBadName},
      // Over the data track, from the second track into the last.
      {Sectors(500, Start(4) + 10), S_OK, Start(4) + 10 - 500},
      {Sectors(Start(4) + 5, end), S_OK, end - Start(4) - 5},
      {Sectors(Start(4) + 5, end + 1), kCdaBadRange},
      {Sectors(Start(3) + 1, Start(4) + 1), kCdaBadRange},
      {Sectors(100, Start(3) + 1), kCdaBadRange},
      {Path("start=9_end=3"), kCdaBadRange},
      {"Q:\\Track01.cda", E_FAIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Reader opened(streams, c.path);
    ASSERT_EQ(opened.result, c.result);
    if (FAILED(c.result)) continue;
    // Track 1 has 400 sectors, so 400 * 588 = 235200 frames, and 235200 * 1000 / 44100 rounds down
    // to 5333 milliseconds.
    EXPECT_EQ(opened.Frames(), c.sectors * kFrames);
    StreamPosition ms{kUnitMilliseconds, 0};
    opened.reader->GetDuration(nullptr, &ms);
    EXPECT_EQ(ms.value, static_cast<int64_t>(c.sectors * kFrames * 1000 / 44100));
  }
}

// Plays through a sink that refuses some packets, where a lost or repeated packet would show as a
// difference in bytes or in start frames. It then plays a range up to the lead-out and one that
// runs into the data track.
TEST_F(CdaReaderTest, DeliversTheDiscsBytesExactlyThroughARefusingSink) {
  Streams streams;
  {
    Reader track(streams, Path("Track02"));
    ASSERT_EQ(track.result, S_OK);
    const Played run = Play(streams, track.reader, true);
    EXPECT_EQ(run.result, 0);
    ASSERT_TRUE(run.ended);
    EXPECT_TRUE(run.bytes == BinBytes(Start(2), Start(2) + 333));
    // Each packet starts where the one before it ended.
    uint64_t frame = 0;
    for (const TestSink::Arrival& arrival : run.arrivals) {
      EXPECT_EQ(static_cast<uint64_t>(arrival.start), frame);
      frame += arrival.bytes.size() / 4;
    }
    StreamPosition at{kUnitFrames, 0};
    track.reader->GetPosition(nullptr, &at);
    // The position counts from the start of the range, not of the disc: 333 * 588 = 195804.
    EXPECT_EQ(static_cast<uint64_t>(at.value), 333 * kFrames);
  }
  const uint32_t end = static_cast<uint32_t>(image_.leadOut);
  {
    Reader tail(streams, Sectors(Start(4) + 7, end));
    ASSERT_EQ(tail.result, S_OK);
    const Played run = Play(streams, tail.reader);
    ASSERT_TRUE(run.ended);
    EXPECT_TRUE(run.bytes == BinBytes(Start(4) + 7, end));
  }
  // A range over the data track opens, but the drive reads no data sector as CD audio: the audio
  // before it arrives, and the reading fails there.
  Reader over(streams, Sectors(Start(3) - 100, Start(4) + 10));
  ASSERT_EQ(over.result, S_OK);
  const Played run = Play(streams, over.reader, false, true);
  EXPECT_FALSE(run.ended);
  EXPECT_EQ(run.result, kCdaBadRange);
  // Blocks of 27 sectors cover 81 in three reads, and the fourth would span sectors 81 to 107,
  // over the border at 100. The audio may therefore stop short of 100 sectors, and a shorter
  // prefix is accepted.
  ASSERT_LE(run.bytes.size(), 100u * 2352u);
  const std::vector<BYTE> audio = BinBytes(Start(3) - 100, Start(3));
  // This form of std::equal reads as many bytes from audio as run.bytes holds, which the size
  // check above keeps within bounds.
  EXPECT_TRUE(std::equal(run.bytes.begin(), run.bytes.end(), audio.begin()));
}

TEST_F(CdaReaderTest, SeeksGoBySectorsAndPastTheEndGiveTheEmptyEnd) {
  Streams streams;
  Reader track(streams, Path("Track01"));
  ASSERT_EQ(track.result, S_OK);
  // A place inside a sector goes back to its start.
  StreamPosition inside{kUnitFrames, 100 * static_cast<int64_t>(kFrames) + 5};
  ASSERT_EQ(track.reader->SetPosition(nullptr, &inside), S_OK);
  // 58805 frames lie five past the start of sector 100, and SetPosition writes back 58800.
  EXPECT_EQ(inside.value, 100 * static_cast<int64_t>(kFrames));
  Played run = Play(streams, track.reader);
  ASSERT_TRUE(run.ended);
  EXPECT_TRUE(run.bytes == BinBytes(100, 400));
  ASSERT_FALSE(run.arrivals.empty());
  EXPECT_EQ(run.arrivals.front().start, 100 * static_cast<int64_t>(kFrames));

  // A minute lies far past the track's 5.3 seconds, yet the seek succeeds; the run then gives one
  // packet without bytes.
  StreamPosition past{kUnitMilliseconds, 60000};
  ASSERT_EQ(track.reader->SetPosition(nullptr, &past), S_OK);
  run = Play(streams, track.reader);
  ASSERT_TRUE(run.ended);
  ASSERT_EQ(run.arrivals.size(), 1u);
  EXPECT_TRUE(run.arrivals[0].bytes.empty());
}

// Checks which interfaces the reader answers and which attributes it gives. A known key still
// fails when asked for as text, and setting an attribute is refused.
TEST_F(CdaReaderTest, InterfacesAndAttributes) {
  Streams streams;
  Reader track(streams, Path("Track01"));
  ASSERT_EQ(track.result, S_OK);
  EXPECT_EQ(track.reader->GetClassId(), StreamId("VNCDAR  ").Value());
  const std::pair<const char*, HRESULT> ids[] = {{"VNCDAR  ", S_OK},          {"VNREAD  ", S_OK},
                                                  {"VNSTRM  ", S_OK},          {"VNATTR  ", S_OK},
                                                  {"VNFINFO ", E_NOINTERFACE}, {"VNSYNCR ", E_NOINTERFACE}};
  for (const auto& [id, answer] : ids) {
    const StreamId sid = StreamId::FromText(id);
    void* found = nullptr;
    EXPECT_EQ(track.reader->QueryInterface(sid.lo, sid.hi, &found), answer) << id;
    if (found) static_cast<IStreamObject*>(found)->Release();
  }
  IStreamAttributes* attributes = Query<IStreamAttributes>(track.reader, "VNATTR  ");
  ASSERT_NE(attributes, nullptr);
  struct Case {
    const char* key;
    DWORD type;
    HRESULT result;
    LONG value;
  } cases[] = {{"Samplerate", kAttributeInt, S_OK, 44100}, {"BitPerSample", kAttributeInt, S_OK, 16},
               {"Channels", kAttributeInt, S_OK, 2},       {"Channels", kAttributeText, E_FAIL, 0},
               {"Duration", kAttributeInt, E_FAIL, 0}};
  for (const Case& c : cases) {
    LONG value = 0;
    LONG size = sizeof value;
    EXPECT_EQ(attributes->GetAttribute(c.key, c.type, &value, &size), c.result) << c.key;
    if (c.result == S_OK) {
      EXPECT_EQ(value, c.value) << c.key;
    }
  }
  const LONG rate = 48000;
  EXPECT_EQ(attributes->SetAttribute("Samplerate", kAttributeInt, &rate, sizeof rate), E_FAIL);
  attributes->Release();
}

// A copy of the module beside the test-only rip helper in a folder of their own.
class CdaFakeRipTest : public ::testing::Test {
 protected:
  // The reader looks for its helper in the folder it was loaded from, so a copy of the module
  // beside the fake makes it load the fake. copy_file throws when the target exists, so the folder
  // must start without these copies.
  void SetUp() override {
    folder_ = vs::testing::TestPath("modules");
    namespace fs = std::filesystem;
    fs::create_directories(folder_);
    fs::copy_file(vs::testing::ProgramDir() + "/VsRdCda.so", folder_ + "/VsRdCda.so");
    fs::copy_file(vs::testing::TestBinaryDir() + "/VsCdRipFake.so", folder_ + "/VsCdRip.so");
  }
  std::string folder_;
};

// Drives the fake helper by environment variables. Each is set before the reader or host that
// should see it is made and removed after its group, so one group's fault doesn't reach the next.
TEST_F(CdaFakeRipTest, ReadFailuresTablesAndDescriptors) {
  ChainStreams streams(vs::testing::ProgramDir(), vs::testing::TestPath("cache"), 0x333, folder_);
  const std::vector<BYTE> track1 = [] {
    std::vector<BYTE> bytes;
    for (uint64_t at = 0; at < fake_rip::kTrack1 * 2352ull; ++at) bytes.push_back(fake_rip::SampleByte(at));
    return bytes;
  }();
  {
    SCOPED_TRACE("four failures of a block");
    // ReadPcm tries a block five times, so four failures are still followed by a good read and the
    // audio arrives whole.
    setenv(fake_rip::kReadFailures, "4", 1);
    Reader track(streams, "D:\\Track01.cda");
    ASSERT_EQ(track.result, S_OK);
    const Played run = Play(streams, track.reader);
    EXPECT_EQ(run.result, 0);
    ASSERT_TRUE(run.ended);
    EXPECT_TRUE(run.bytes == track1);
  }
  {
    SCOPED_TRACE("five failures of a block");
    // The fifth failure uses up the tries, and ReadPcm returns kCdaBadRange.
    setenv(fake_rip::kReadFailures, "5", 1);
    Reader track(streams, "D:\\Track01.cda");
    ASSERT_EQ(track.result, S_OK);
    const Played run = Play(streams, track.reader, false, true);
    EXPECT_EQ(run.result, kCdaBadRange);
  }
  unsetenv(fake_rip::kReadFailures);
  struct TocCase {
    const char* kind;
    const char* path;
    HRESULT result;
  } tables[] = {{"none", "D:\\Track01.cda", kCdaBadRange},
                {"data", "D:\\Track01.cda", kCdaBadRange},
                {"data", "D:\\st=1_et=1.cda", kCdaBadRange},
                {"", "E:\\Track01.cda", E_FAIL},
                {"", "D:\\st=1_et=2.cda", S_OK}};
  // A drive that isn't found gives E_FAIL from OpenRequest, while a table without the wanted audio
  // track gives kCdaBadRange.
  for (const TocCase& c : tables) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.path);
    setenv(fake_rip::kTocKind, c.kind, 1);
    Reader opened(streams, c.path);
    EXPECT_EQ(opened.result, c.result);
  }
  unsetenv(fake_rip::kTocKind);
  for (const char* fault : {"size", "version", "create", "shutdown"}) {
    SCOPED_TRACE(fault);
    setenv(fake_rip::kDescriptorFault, fault, 1);
    CdRipHost host;
    CdRipModule* rip = nullptr;
    EXPECT_EQ(host.Load(folder_, &rip), kCdaNoModule);
    EXPECT_EQ(rip, nullptr);
    // The reader is still made, and opens nothing.
    Reader opened(streams, "D:\\Track01.cda");
    // With no helper cdRip_ stays null, and OpenRequest answers E_FAIL before it looks for a
    // drive.
    EXPECT_EQ(opened.result, E_FAIL);
  }
  unsetenv(fake_rip::kDescriptorFault);
  CdRipHost host;
  CdRipModule* rip = nullptr;
  ASSERT_EQ(host.Load(folder_, &rip), 0);
  // A count of 0 shows that the caller held the one reference; it goes before host unloads the
  // library that holds the object's code.
  EXPECT_EQ(rip->Release(), 0);
}

}  // namespace
