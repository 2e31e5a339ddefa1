// Two threads drive two contexts at once while a ripping thread and a kit job run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "cd/discwriter/tests/writer_fixture.h"
#include "cd/pz_kit.h"
#include "cd/pz_simulation.h"
#include "cd/tests/pz_kit_fixture.h"

namespace {

using namespace discwriter::testing;
namespace kt = vs::cd::testing;

// Records a source disc on the main thread, then lets one thread rip it while another burns a
// second disc with CD text. Both threads share one writer, but each has its own context and drive.
// Their results come back through two atomics, which are checked after both threads are joined.
constexpr size_t kSector = 2352;

TEST_F(WriterTest, TwoContextsRunTheirJobsFromTwoThreads) {
  const char source = Recorder("source", "disc = blank cdr");
  const char target = Recorder("target", "disc = blank cdrw");
  vs::cd::kit::SetRate(source, 0);
  vs::cd::kit::SetRate(target, 0);
  Ref<IDiscWriter> writer(IID_IDiscWriter4);
  uint32_t version = 0;
  ASSERT_EQ(writer->Initialize(&version), disc_writer::kReady);
  int32_t rip = 0, burn = 0;
  ASSERT_EQ(writer->OpenContext(&rip), 0);
  ASSERT_EQ(writer->OpenContext(&burn), 0);
  const auto finish = [&writer](int32_t ctx) { return Finish(writer.get(), ctx); };
  // The disc to rip.
  DriveId drive = static_cast<uint8_t>(source);
  // The size passed is 6000 * 2352 = 14112000. Both the source disc and the later burn use this
  // file.
  const std::string wav = kt::WriteWav("long.wav", kt::Samples(6000 * kSector, 3));
  ASSERT_EQ(writer->BeginTrackList(rip, &drive), 0);
  ASSERT_EQ(writer->AddTrack(rip, wav.c_str(), 150, nullptr), 0);
  ASSERT_EQ(writer->RecordTrackList(rip, 0x10, 0), 0);
  ASSERT_EQ(finish(rip), 0);
  // The track list is closed here, before the ripping thread uses the same context for reading.
  ASSERT_EQ(writer->EndTrackList(rip), 0);

  // Starting at -1 makes an early return in a thread fail the checks below, since only a finished
  // job stores its code.
  std::atomic<int32_t> ripped{-1}, burned{-1};
  std::thread ripper([&] {
    DriveId d = static_cast<uint8_t>(source);
    int32_t out = 0;
    if (writer->ReadTrackToWave(rip, &d, 1, vs::testing::TestPath("copy.wav").c_str(), &out) != 0) return;
    int32_t medium = 0;
    // Results are ignored; the calls are there to run against the context while its job is under
    // way.
    for (int i = 0; i < 20; ++i) writer->GetDriveInfo(rip, &d, &medium, nullptr, nullptr);
    ripped = finish(rip);
  });
  std::thread burner([&] {
    DriveId d = static_cast<uint8_t>(target);
    if (writer->BeginTrackList(burn, &d) != 0) return;
    if (writer->AddTrack(burn, wav.c_str(), 150, nullptr) != 0) return;
    if (writer->SetCdText(burn, 0, "Disc\r\nTrack\r\n", nullptr, nullptr) != 0) return;
    if (writer->RecordTrackList(burn, 0x10, 0) != 0) return;
    for (int i = 0; i < 20; ++i) writer->GetReadyStatus(burn, &d);
    burned = finish(burn);
    writer->EndTrackList(burn);
  });
  // Both joins come before Terminate, as the threads use the writer and the path by reference.
  ripper.join();
  burner.join();
  EXPECT_EQ(ripped.load(), 0);
  EXPECT_EQ(burned.load(), 0);
  EXPECT_EQ(writer->Terminate(), 0);
}

}  // namespace
