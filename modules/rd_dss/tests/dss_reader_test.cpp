// The DSS reader over the layer's DSSCORE.DLL: files the writer makes decode to what ffmpeg decodes
// of them, with their length, mode and job number; seeks; damaged files; the machine-wide mutex.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include "kernel/sync.h"
#include "kernel/waits.h"
#include "modules/rd_dss/dss_decoder_file.h"
#include "modules/skeleton/stream_ref.h"
#include "modules/testing/reader_support.h"
#include "modules/wr_dss/dss_encoder_file.h"

namespace {

using namespace reader_test;

constexpr LONG kFinished = 0x03EA00CB;
std::string Made(const std::string& name) { return vs::testing::TestPath(name); }

// A long-play file of `seconds` of a sweep, written through a chain.
std::string LongPlayFile(Streams& streams, const std::string& name, double seconds) {
  const std::string wav = Made(name + ".wav");
  EXPECT_EQ(Shell("sox -n -r 8000 -c 1 -b 16 " + wav + " synth " + std::to_string(seconds) +
                  " sine 200-3000 vol 0.6"), 0);
  const std::string dss = Made(name + ".dss");
  // Form 2 selects long play; the standard-play test below asks for form 1.
  const LONG form = 2;
  EXPECT_EQ(Convert(streams, wav, dss, [form](IStreamAttributes* attributes) {
              return attributes->SetAttribute("DSS_Format", kAttributeInt, &form, 4);
            }, true), kFinished);
  return dss;
}

std::vector<int16_t> FfmpegDecode(const std::string& dss) {
  const std::string raw = Made("ffmpeg.raw");
  // A failed run gives an empty vector, which callers must check for before they compare. The raw
  // file is overwritten on each call.
  if (Shell("ffmpeg -y -v error -i " + dss + " -f s16le " + raw) != 0) return {};
  return Samples16(ReadBytes(raw));
}

IStreamReader* NewReader(Streams& streams) { return streams.Create<IStreamReader>("VNDSSR  "); }

LONG IntAttribute(IStreamReader* reader, const char* key) {
  IStreamAttributes* attributes = Query<IStreamAttributes>(reader, "VNATTR  ");
  // Starting at -1 makes an attribute that was never written distinguishable from a true 0.
  LONG value = -1, size = 4;
  attributes->GetAttribute(key, kAttributeInt, &value, &size);
  attributes->Release();
  return value;
}

// At 8000 Hz one millisecond is 8 samples, which links the Duration attribute to the sample count:
// 3000 ms would be 24000 samples. The samples must equal ffmpeg's bit for bit, both read straight
// through and after a seek.
TEST(DssReaderTest, LongPlayDecodesToFfmpegsSamplesWithItsAttributes) {
  Streams streams;
  ASSERT_NE(streams.manager, nullptr);
  const std::string dss = LongPlayFile(streams, "read", 3.0);
  const std::vector<int16_t> expected = FfmpegDecode(dss);
  ASSERT_FALSE(expected.empty());

  IStreamReader* reader = NewReader(streams);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(IntAttribute(reader, "Duration"), 0) << "before any file";
  ASSERT_EQ(reader->AttachFile(dss.c_str()), S_OK);
  EXPECT_EQ(IntAttribute(reader, "Samplerate"), 8000);
  EXPECT_EQ(IntAttribute(reader, "BitPerSample"), 16);
  EXPECT_EQ(IntAttribute(reader, "Channels"), 1);
  EXPECT_EQ(static_cast<size_t>(IntAttribute(reader, "Duration")) * 8, expected.size());
  EXPECT_EQ(DurationFrames(reader), expected.size());
  char type[64] = {};
  LONG size = sizeof(type);
  IStreamAttributes* attributes = Query<IStreamAttributes>(reader, "VNATTR  ");
  ASSERT_EQ(attributes->GetAttribute("FileTypeName", kAttributeText, type, &size), S_OK);
  EXPECT_STREQ(type, "Olympus DSS File");
  attributes->Release();

  const std::vector<int16_t> samples = Samples16(ReadAll(streams, reader));
  EXPECT_EQ(samples, expected);

  // Seeking decodes again from the start and drops what lies before the place.
  ISyncReader* sync = Query<ISyncReader>(reader, "VNSYNCR ");
  IAudioPacket* packet = streams.Create<IAudioPacket>("VNPACA  ");
  // 200 ms at 8000 Hz is 1600 frames, or 3200 bytes of 16-bit mono.
  StreamPosition length{kUnitMilliseconds, 200};
  packet->SetFormat(sync->GetOutputFormat(), &length);
  ASSERT_EQ(sync->StartReading(), S_OK);
  // Three packets take the reading 600 ms in, so the place asked for next lies ahead of it.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(sync->ReadPacket(packet), S_OK);
  StreamPosition place{kUnitMilliseconds, 2000};
  ASSERT_EQ(sync->SetPosition(&place), S_OK);
  StreamPosition now{kUnitFrames, 0};
  sync->GetPosition(&now);
  // 2000 ms times 8 frames. The packet read next must match ffmpeg's samples from index 16000 on.
  EXPECT_EQ(now.value, 16000);
  ASSERT_EQ(sync->ReadPacket(packet), S_OK);
  StreamPosition got{kUnitBytes, 0};
  packet->GetLength(&got);
  const auto* data = static_cast<const int16_t*>(packet->GetData());
  ASSERT_EQ(got.value, 3200);
  EXPECT_TRUE(std::equal(data, data + 1600, expected.begin() + 16000));
  sync->StopReading();
  packet->Release();
  sync->Release();
  reader->Release();
}

TEST(DssReaderTest, WriterSettingsArePresetFromTheFile) {
  Streams streams;
  ASSERT_NE(streams.manager, nullptr);
  // The number makes the whole round: from the profile into the written file, through the
  // decoder's header call, and out in the settings container.
  streams.profile.ints["DssWriter/JobNumber"] = 41;
  const std::string dss = LongPlayFile(streams, "preset", 0.5);
  IStreamReader* reader = NewReader(streams);
  ASSERT_EQ(reader->AttachFile(dss.c_str()), S_OK);
  IFileInfo* info = Query<IFileInfo>(reader, "VNFINFO ");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->CreateWriterSettings(nullptr), E_POINTER);
  IStreamObject* settings = nullptr;
  ASSERT_EQ(info->CreateWriterSettings(&settings), S_OK);
  IStreamAttributes* attributes = Query<IStreamAttributes>(settings, "VNATTR  ");
  // Both values start at 0, so a container that was not preset fails the checks for 2 and 41.
  LONG form = 0, job = 0, size = 4;
  attributes->GetAttribute("DSS_Format", kAttributeInt, &form, &size);
  attributes->GetAttribute("DSS_JobNumber", kAttributeInt, &job, &size);
  EXPECT_EQ(form, 2);
  EXPECT_EQ(job, 41);
  attributes->Release();
  settings->Release();
  info->Release();
  reader->Release();
}

// A standard-play file of `frames` frames of arbitrary coded bytes.
std::string StandardPlayFile(const std::string& name, int frames) {
  // Coded frames go straight into the file without encoding any sound, which makes long files
  // cheap. The bytes are arbitrary, so such a file suits checks of length and not of content.
  const std::string path = Made(name);
  DssEncoderFile file;
  file.SetFileName(path.c_str());
  EXPECT_EQ(file.CreateDssFile(1), S_OK);
  uint8_t frame[41] = {};
  for (int k = 0; k < frames; ++k) {
    for (int i = 0; i < 41; ++i) frame[i] = static_cast<uint8_t>(k * 7 + i);
    file.WriteCodedFrame(frame);
  }
  // Flush comes before the file is finished, after the last coded frame has been handed over.
  file.Flush();
  file.FinishDssFile();
  return path;
}

// ffmpeg's standard-play decode gives 11 samples for every 12 of the file's rate; the reader gives
// the file's rate. So its samples are ffmpeg's brought to 12000 Hz by sox, within the two
// resamplers' difference, and exactly as many as the frames hold.
TEST(DssReaderTest, StandardPlayDecodesToFfmpegsSamplesAtTheFilesRate) {
  Streams streams;
  ASSERT_NE(streams.manager, nullptr);
  const std::string wav = Made("sp_read.wav");
  ASSERT_EQ(Shell("sox -n -r 12000 -c 1 -b 16 " + wav + " synth 2.4 sine 200-2500 vol 0.5"), 0);
  const std::string dss = Made("sp_read.dss");
  const LONG form = 1;
  ASSERT_EQ(Convert(streams, wav, dss, [form](IStreamAttributes* attributes) {
              return attributes->SetAttribute("DSS_Format", kAttributeInt, &form, 4);
            }, true), kFinished);
  const std::vector<int16_t> decoded = FfmpegDecode(dss);
  // ffmpeg gives 264 samples a frame and the reader 288, since 264 * 12 / 11 = 288. A remainder
  // here would make the frame count below wrong.
  ASSERT_EQ(decoded.size() % 264, 0u);
  const size_t frames = decoded.size() / 264;
  const std::string raw11 = Made("sp_ffmpeg.raw");
  const std::string raw12 = Made("sp_ffmpeg12.raw");
  // sox's -D switches dither off, so that no added noise enters the reference.
  ASSERT_EQ(Shell("ffmpeg -y -v error -i " + dss + " -f s16le " + raw11 + " && sox -D -t raw -e signed -b 16 -c 1 -r 11000 " +
                  raw11 + " -t raw -e signed -b 16 -r 12000 " + raw12),
            0);
  const std::vector<int16_t> expected = Samples16(ReadBytes(raw12));

  IStreamReader* reader = NewReader(streams);
  ASSERT_EQ(reader->AttachFile(dss.c_str()), S_OK);
  EXPECT_EQ(IntAttribute(reader, "Samplerate"), 12000);
  EXPECT_EQ(DurationFrames(reader), frames * 288);
  const std::vector<int16_t> samples = Samples16(ReadAll(streams, reader));
  EXPECT_EQ(samples.size(), frames * 288);
  double signal = 0, noise = 0;
  // The resampled reference may differ slightly in length from the reader's output, so the
  // comparison stops at the shorter one.
  for (size_t i = 0; i < std::min(samples.size(), expected.size()); ++i) {
    signal += static_cast<double>(expected[i]) * expected[i];
    noise += (static_cast<double>(expected[i]) - samples[i]) * (static_cast<double>(expected[i]) - samples[i]);
  }
  // The ratio of signal to difference must exceed 25 dB, which means the difference has less than
  // about 1/316 of the signal's energy. The floor of 1.0 avoids dividing by zero when both agree
  // exactly.
  EXPECT_GT(10 * std::log10(signal / std::max(noise, 1.0)), 25.0);
  reader->Release();
}

// 25000 frames of 288 samples make 7,200,000, which at 12000 Hz is 600 seconds. At this length
// milliseconds times rate no longer fits in 32 bits, so the size calculation is tested as well.
TEST(DssReaderTest, TenMinutesOfStandardPlayAreSevenMillionTwoHundredThousandSamples) {
  Streams streams;
  ASSERT_NE(streams.manager, nullptr);
  const std::string dss = StandardPlayFile("ten_minutes.dss", 25000);
  IStreamReader* reader = NewReader(streams);
  ASSERT_EQ(reader->AttachFile(dss.c_str()), S_OK);
  EXPECT_EQ(DurationFrames(reader), 7200000u);
  EXPECT_EQ(IntAttribute(reader, "Samplerate"), 12000);
  EXPECT_EQ(IntAttribute(reader, "Duration"), 600000);
  reader->Release();
}

TEST(DssReaderTest, DamagedFilesAreRefusedOrEndCleanly) {
  Streams streams;
  ASSERT_NE(streams.manager, nullptr);
  const std::vector<BYTE> good = ReadBytes(LongPlayFile(streams, "damage", 3.0));
  // The cases edit bytes up to offset 1537 and cut at 1636, so the undamaged file has to be longer
  // than that for each of them to be real damage.
  ASSERT_GT(good.size(), 1024u + 1024u);
  struct Case {
    const char* name;
    std::function<void(std::vector<BYTE>&)> damage;
    // False for the file cut inside a block: it must open, then end its reading with S_OK.
    bool refused;
  } cases[] = {
      {"magic", [](std::vector<BYTE>& b) { b[1] = 'x'; }, true},
      {"header cut", [](std::vector<BYTE>& b) { b.resize(1000); }, true},
      {"mode byte 1", [](std::vector<BYTE>& b) { b[0x2A4] = 1; }, true},
      {"offset inside the block header", [](std::vector<BYTE>& b) { b[1024] = 0x0F; b[1025] = 1; }, true},
      {"offset past the block", [](std::vector<BYTE>& b) { b[1024 + 512 + 1] = 0xFF; }, true},
      {"frame count", [](std::vector<BYTE>& b) { b[1024 + 2] = 200; }, true},
      {"cut inside a block", [](std::vector<BYTE>& b) { b.resize(1024 + 512 + 100); }, false},
      {"empty", [](std::vector<BYTE>& b) { b.clear(); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<BYTE> bytes = good;
    // Works on a fresh copy, so one case's damage does not carry into the next.
    c.damage(bytes);
    const std::string path = Made("damaged.dss");
    WriteBytes(path, bytes);
    IStreamReader* reader = NewReader(streams);
    const HRESULT opened = reader->AttachFile(path.c_str());
    if (c.refused) {
      EXPECT_EQ(opened, VLS_E_UNSUPPORTED_FORMAT);
    } else {
      ASSERT_EQ(opened, S_OK);
      HRESULT result = E_FAIL;
      const std::vector<BYTE> all = ReadAll(streams, reader, &result);
      EXPECT_EQ(result, S_OK);
      // The undamaged file holds 3 seconds, at most 48000 bytes, and a shortened one may not give
      // more.
      EXPECT_LE(all.size(), 3u * 8000u * 2);
    }
    // Released within the loop, so that the next case's open does not find the mutex still held by
    // this reader.
    reader->Release();
  }
}

TEST(DssReaderTest, OneFileAtATimeHoldsTheMutexAndTheWaitIsBounded) {
  Streams streams;
  ASSERT_NE(streams.manager, nullptr);
  const std::string dss = LongPlayFile(streams, "mutex", 0.5);
  StreamRef<DssDecoderFile> first(new DssDecoderFile());
  first->SetFileName(dss.c_str());
  first->Open(1);
  ASSERT_TRUE(first->IsOpen());

  // A short wait lets the refusal come after 150 ms and not after the default ten seconds.
  DssDecoderFile::SetMutexWait(150);
  // The second open needs a thread of its own: a Win32 mutex lets its owning thread in again, so
  // on this thread it would succeed at once.
  std::future<HRESULT> refused = std::async(std::launch::async, [&] {
    StreamRef<DssDecoderFile> second(new DssDecoderFile());
    second->SetFileName(dss.c_str());
    try {
      second->Open(1);
      return S_OK;
    } catch (const CVsSSException& failure) {
      return failure.Code();
    }
  });
  EXPECT_EQ(refused.get(), VLS_E_OPEN_FAILED);

  DssDecoderFile::SetMutexWait(DssDecoderFile::kDefaultMutexWait);
  // Atomic because this thread reads it while the waiter may be writing it.
  std::atomic<bool> opened{false};
  std::thread waiter([&] {
    StreamRef<DssDecoderFile> second(new DssDecoderFile());
    second->SetFileName(dss.c_str());
    second->Open(1);
    opened = second->IsOpen() != 0;
    second->Close();
  });
  // Gives the waiter time to reach the mutex. The restored ten-second wait leaves ample time for
  // the close that follows.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(opened) << "the second file waits while the first decodes";
  first->Close();
  // Joining first makes sure that the waiter has finished its open before the flag is checked.
  waiter.join();
  EXPECT_TRUE(opened);
}

// The child of the next test: holds the decoder's mutex from "held" until "release" appears.
TEST(DssReaderTest, DISABLED_ChildHoldsTheMutex) {
  // The DISABLED_ prefix keeps googletest from running this in an ordinary run; the parent test
  // asks for it explicitly. The variable names the folder through which the two processes signal
  // each other.
  const char* folder = std::getenv("VS_DSS_MUTEX_MARKERS");
  ASSERT_NE(folder, nullptr);
  HANDLE mutex = CreateMutexA(nullptr, FALSE, "CVsSSDSSFileImpl");
  ASSERT_NE(mutex, nullptr);
  ASSERT_EQ(WaitForSingleObject(mutex, 5000), WAIT_OBJECT_0);
  // Written once the mutex is owned, so a parent that sees the marker knows the mutex is taken.
  vs::testing::WriteFile(std::string(folder) + "/held", "");
  // The limit lets the child end on its own if the parent stops before writing "release".
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!std::filesystem::exists(std::string(folder) + "/release") && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ReleaseMutex(mutex);
  CloseHandle(mutex);
}

TEST(DssReaderTest, AnotherProcessHoldingTheMutexHoldsTheReaderBack) {
  Streams streams;
  ASSERT_NE(streams.manager, nullptr);
  const std::string dss = LongPlayFile(streams, "process", 0.3);
  const std::string folder = Made("markers");
  // Markers left from an earlier run would let the parent go on before the child holds the mutex,
  // or let the child release it at once.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  // Set before the child starts, because the child inherits the environment as it is at that
  // moment.
  setenv("VS_DSS_MUTEX_MARKERS", folder.c_str(), 1);
  // On Linux /proc/self/exe names the running program, so the child is this same test binary,
  // filtered down to the one test that holds the mutex.
  const int child = vs::testing::StartChild({"/proc/self/exe", "--gtest_filter=DssReaderTest.DISABLED_ChildHoldsTheMutex",
                                             "--gtest_also_run_disabled_tests"});
  ASSERT_GT(child, 0);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!std::filesystem::exists(folder + "/held") && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The loop above also ends at its time limit, so the marker is checked once more before anything
  // relies on it.
  ASSERT_TRUE(std::filesystem::exists(folder + "/held"));
  // Turns the exception into its code, so that the same attempt can be run directly and on another
  // thread. The file is closed on the thread that opened it.
  auto open = [&] {
    StreamRef<DssDecoderFile> file(new DssDecoderFile());
    file->SetFileName(dss.c_str());
    try {
      file->Open(1);
      file->Close();
      return S_OK;
    } catch (const CVsSSException& failure) {
      return failure.Code();
    }
  };
  DssDecoderFile::SetMutexWait(150);
  EXPECT_EQ(open(), VLS_E_OPEN_FAILED);
  DssDecoderFile::SetMutexWait(DssDecoderFile::kDefaultMutexWait);
  std::future<HRESULT> waiting = std::async(std::launch::async, open);
  // Still pending after 100 ms shows that the open is waiting for the other process and has not
  // been refused.
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  // The child looks for this marker every 10 ms, so the mutex comes free long before the
  // ten-second wait is over.
  vs::testing::WriteFile(folder + "/release", "");
  EXPECT_EQ(waiting.get(), S_OK);
  // An exit code of 0 means that the child's own assertions passed too.
  EXPECT_EQ(vs::testing::WaitChild(child), 0);
}

}  // namespace
