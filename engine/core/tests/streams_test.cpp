// File streams and their errors, the peak writer's values and pieces, and data streams that leave a
// data file and its peak file in one pass.
#include <gtest/gtest.h>

#include <limits>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "com/com_ptr.h"
#include "common/stream/stream_exception.h"
#include "engine/core/channel_files.h"
#include "engine/core/stream_interfaces.h"
#include "kernel/files.h"
#include "testing/test_support.h"

namespace {

using vs::com::ComPtr;

// The object comes back through an untyped pointer, so T and iid must name the same interface; the
// compiler cannot check it.
template <typename T>
ComPtr<T> Make(REFIID iid) {
  ComPtr<T> object;
  EXPECT_EQ(CreateStreamObject(iid, object.ReleaseAndGetVoidAddressOf()), S_OK);
  return object;
}

// Decodes a peak file as little-endian 32-bit values, whatever the machine's byte order. For each
// block the values run channel by channel, minimum before maximum. Bytes after the last whole
// value are ignored, so a 10-byte file would give two values.
std::vector<int32_t> ReadPeaks(const std::string& path) {
  const std::string bytes = vs::testing::ReadFile(path);
  std::vector<int32_t> values(bytes.size() / 4);
  for (size_t i = 0; i < values.size(); ++i) {
    uint32_t v = 0;
    // The cast to uint8_t stops a byte such as 0xFF from being sign-extended and setting all the
    // higher bits.
    for (int b = 0; b < 4; ++b) v |= uint32_t{static_cast<uint8_t>(bytes[4 * i + b])} << (8 * b);
    values[i] = static_cast<int32_t>(v);
  }
  return values;
}

// The array is zeroed and one byte is held back from the call, so the name ends in a terminator
// even if the copy adds none.
std::string PeakName(IHeapStream* peaks) {
  char name[MAX_PATH] = {};
  EXPECT_EQ(peaks->GetFileName(name, MAX_PATH - 1), S_OK);
  return name;
}

// A depth of 32 means float samples here; other depths are integer PCM.
WaveFormat Pcm(WORD bits, WORD channels) {
  WaveFormat format;
  if (bits == 32) {
    format.SetFloat32(44100, channels);
  } else {
    format.SetPcm(44100, bits, channels);
  }
  return format;
}

TEST(StreamObjects, FactoryAnswersOnlyItsThreeInterfaces) {
  void* out = nullptr;
  // An unknown interface is answered with E_OUTOFMEMORY, not with the E_NOINTERFACE that
  // QueryInterface gives below.
  EXPECT_EQ(CreateStreamObject(IID_IUnknown, &out), E_OUTOFMEMORY);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(CreateStreamObject(IID_IFileStream, nullptr), E_POINTER);
  ComPtr<IFileStream> file = Make<IFileStream>(IID_IFileStream);
  ComPtr<IHeapStream> wrong;
  EXPECT_EQ(file.As(&wrong), E_NOINTERFACE);
  // COM identity: asking for IUnknown through any interface of an object must give the same
  // pointer, which is how callers tell whether two interfaces belong to one object.
  ComPtr<IUnknown> a, b;
  ASSERT_EQ(file->QueryInterface(IID_IUnknown, a.ReleaseAndGetVoidAddressOf()), S_OK);
  ASSERT_EQ(a->QueryInterface(IID_IUnknown, b.ReleaseAndGetVoidAddressOf()), S_OK);
  EXPECT_EQ(a.Get(), b.Get());
  EXPECT_EQ(file->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  // Only our references are left: the factory's one plus a and b.
  EXPECT_EQ(file->AddRef(), 4u);
  // Balances the counting AddRef, so that the smart pointers can bring the count to zero.
  file->Release();
}

TEST(FileStream, ModesAndErrors) {
  ComPtr<IFileStream> file = Make<IFileStream>(IID_IFileStream);
  const std::string path = vs::testing::TestPath("file.bin");
  file->SetFileName(path.c_str());
  // The file does not exist yet, so getting E_INVALIDARG and not "file not found" shows that the
  // mode is judged first.
  for (DWORD mode : {0u, 4u, 15u}) {
    EXPECT_EQ(file->Open(mode), E_INVALIDARG) << mode;
    EXPECT_FALSE(file->IsOpen());
  }
  EXPECT_EQ(file->Open(kOpenRead), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(file->Open(kOpenReadWrite), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(file->Exists());
  // The 7 is a marker: a size query on a closed file must leave the caller's variable alone.
  uint64_t size = 7;
  EXPECT_EQ(file->GetSize(&size), E_PENDING);
  EXPECT_EQ(size, 7u);

  ASSERT_EQ(file->Open(kOpenCreate), S_OK);
  EXPECT_TRUE(file->IsWritable());
  DWORD written = 0;
  file->Write("0123456789", 10, &written);
  EXPECT_EQ(written, 10u);
  // Offsets are passed by pointer. Origin 0 counts from the start, so the three bytes read next
  // are "456".
  const int64_t back = 4;
  int64_t at = -1;
  file->Seek(&back, 0, &at);
  EXPECT_EQ(at, 4);
  char buffer[8] = {};
  DWORD read = 0;
  file->Read(buffer, 3, &read);
  EXPECT_EQ(std::string(buffer, read), "456");
  ASSERT_EQ(file->GetSize(&size), S_OK);
  EXPECT_EQ(size, 10u);
  // Origin 1 counts from the current position. The file has ten bytes, so 100 back lies before its
  // start, and this error is thrown, not returned.
  const int64_t negative = -100;
  EXPECT_THROW(file->Seek(&negative, 1, &at), CVsSSException);
  EXPECT_EQ(file->Close(), S_OK);

  // Closed, the file is found without being opened; read-only refuses to truncate.
  EXPECT_TRUE(file->Exists());
  EXPECT_FALSE(file->IsOpen());
  ASSERT_EQ(file->Open(kOpenRead), S_OK);
  EXPECT_FALSE(file->IsWritable());
  // On a read-only file truncation fails with a false result while a write throws; the contents
  // compared at the end must be unchanged by either.
  EXPECT_FALSE(file->SetEndOfFile());
  EXPECT_THROW(file->Write("x", 1, nullptr), CVsSSException);
  file->Close();
  EXPECT_EQ(vs::testing::ReadFile(path), "0123456789");
}

TEST(FileStream, NamesAreCopiedToLength) {
  ComPtr<IFileStream> file = Make<IFileStream>(IID_IFileStream);
  EXPECT_EQ(file->SetFileName("abcdef"), 6u);
  // A null buffer asks for the length alone.
  EXPECT_EQ(file->GetFileName(nullptr, 0), 6u);
  char buffer[8];
  // Filling with 'x' makes it visible whether a terminator was written: the fifth byte must still
  // be 'x' after a copy of four.
  std::memset(buffer, 'x', sizeof(buffer));
  EXPECT_EQ(file->GetFileName(buffer, 4), 4u);
  EXPECT_EQ(std::string(buffer, 5), "abcdx");  // no terminator in a short copy
  EXPECT_EQ(file->GetFileName(buffer, 8), 6u);
  EXPECT_STREQ(buffer, "abcdef");
  EXPECT_EQ(file->SetFileName(nullptr), 0u);
}

TEST(PeakWriter, MinimumAndMaximumPerChannelPerBlock) {
  ComPtr<IHeapStream> peaks = Make<IHeapStream>(IID_IHeapStream);
  const WaveFormat format = Pcm(16, 2);
  ASSERT_EQ(peaks->Init(&format, 1024), S_OK);
  std::vector<int16_t> samples(2048);
  // The left channel rises from -500 to 523 and the right falls from 0 to -3069, so each extreme
  // sits at one end of the block. All 1024 frames fit in one block, giving two values per channel.
  for (int i = 0; i < 1024; ++i) {
    samples[2 * i] = static_cast<int16_t>(i - 500);
    samples[2 * i + 1] = static_cast<int16_t>(-3 * i);
  }
  peaks->Write(samples.data(), 4096);
  ASSERT_EQ(peaks->Close(), S_OK);
  EXPECT_EQ(ReadPeaks(PeakName(peaks.Get())), (std::vector<int32_t>{-500, 523, -3069, 0}));
}

TEST(PeakWriter, SampleFormatsMapToPeakValues) {
  // 8-bit samples are unsigned around 128, so 0 becomes -128 and 255 becomes 127. 16-bit samples
  // pass through unscaled. An unsupported depth is still accepted by Init and leaves an empty
  // file.
  const struct {
    WORD bits;
    std::vector<uint8_t> bytes;
    std::vector<int32_t> peaks;
  } cases[] = {
      {8, {0, 255, 128, 129}, {-128, 127}},
      {16, {0x00, 0x80, 0xFF, 0x7F}, {-32768, 32767}},
      {24, {1, 2, 3, 4, 5, 6}, {}},  // no peaks for other depths
  };
  for (const auto& c : cases) {
    ComPtr<IHeapStream> peaks = Make<IHeapStream>(IID_IHeapStream);
    const WaveFormat format = Pcm(c.bits, 1);
    ASSERT_EQ(peaks->Init(&format, 1024), S_OK);
    peaks->Write(c.bytes.data(), static_cast<DWORD>(c.bytes.size()));
    ASSERT_EQ(peaks->Close(), S_OK);
    EXPECT_EQ(ReadPeaks(PeakName(peaks.Get())), c.peaks) << c.bits;
  }
  // Extremes are found on the floats, then converted.
  const float values[][2] = {{1.5f, 0.5f}, {-2.0f, -1.0f}, {-1.0f, 0.5f}};
  // Values are scaled by 32767 and truncated, so 0.5 gives 16383 and -1.0 gives -32767. Above 1.0
  // the result is held at 32767, and below -1.0 it is -32768.
  const std::vector<int32_t> expected[] = {{16383, 32767}, {-32768, -32767}, {-32767, 16383}};
  for (size_t i = 0; i < 3; ++i) {
    ComPtr<IHeapStream> peaks = Make<IHeapStream>(IID_IHeapStream);
    const WaveFormat format = Pcm(32, 1);
    ASSERT_EQ(peaks->Init(&format, 1024), S_OK);
    peaks->Write(values[i], sizeof(values[i]));
    ASSERT_EQ(peaks->Close(), S_OK);
    EXPECT_EQ(ReadPeaks(PeakName(peaks.Get())), expected[i]) << i;
  }
}

TEST(PeakWriter, EveryChannelCountMatchesAPlainScan) {
  for (WORD channels : {1, 2, 3, 6, 7}) {
    // 1500 frames make a full block and a partial one of 476; 1024 ends exactly on the boundary
    // and must not add an empty block.
    for (DWORD frames : {1u, 13u, 1024u, 1500u}) {
      SCOPED_TRACE(std::to_string(channels) + " channels, " + std::to_string(frames) + " frames");
      std::vector<int16_t> samples(size_t{channels} * frames);
      // The seed depends on the case alone, so a failure repeats with the same samples. The
      // unsigned arithmetic wraps by definition, and the upper 16 bits become the sample.
      uint32_t seed = channels * 7919u + frames;
      for (int16_t& s : samples) s = static_cast<int16_t>((seed = seed * 1103515245u + 12345u) >> 16);
      std::vector<int32_t> expected;
      for (DWORD start = 0; start < frames; start += 1024) {
        const DWORD end = std::min<DWORD>(frames, start + 1024);
        for (WORD c = 0; c < channels; ++c) {
          // Starting each extreme at the opposite end of the range lets the first sample replace
          // both.
          int32_t low = 32767, high = -32768;
          for (DWORD f = start; f < end; ++f) {
            low = std::min<int32_t>(low, samples[size_t{f} * channels + c]);
            high = std::max<int32_t>(high, samples[size_t{f} * channels + c]);
          }
          expected.push_back(low);
          expected.push_back(high);
        }
      }
      ComPtr<IHeapStream> peaks = Make<IHeapStream>(IID_IHeapStream);
      const WaveFormat format = Pcm(16, channels);
      ASSERT_EQ(peaks->Init(&format, 1024), S_OK);
      // All frames go in with one call, so the writer has to split the data at block boundaries
      // itself.
      peaks->Write(samples.data(), static_cast<DWORD>(samples.size() * 2));
      ASSERT_EQ(peaks->Close(), S_OK);
      EXPECT_EQ(ReadPeaks(PeakName(peaks.Get())), expected);
    }
  }
}

// Floats, out of range ones and NaNs among them, give the peaks of a plain scan in every channel
// count and at every length of the last block.
TEST(PeakWriter, FloatPeaksMatchAPlainScan) {
  // Applied to the finished extremes, not to each sample. The range tests come first because
  // converting an out-of-range float to an integer is undefined.
  auto peakOf = [](float v) { return v > 1.0f ? 32767 : v < -1.0f ? -32768 : static_cast<int32_t>(v * 32767.0f); };
  for (WORD channels : {1, 2, 3, 6}) {
    for (DWORD frames : {1u, 7u, 13u, 1024u, 1500u}) {
      SCOPED_TRACE(std::to_string(channels) + " channels, " + std::to_string(frames) + " frames");
      std::vector<float> samples(size_t{channels} * frames);
      uint32_t seed = channels * 7919u + frames;
      // Dividing a 32-bit integer by 1.5e9 spreads the values over about -1.43 to 1.43, so some
      // fall outside the nominal range.
      for (float& s : samples) s = static_cast<float>(static_cast<int32_t>(seed = seed * 1103515245u + 12345u)) / 1.5e9f;
      // In the case of six channels and one frame this is the last channel's sole sample. Its
      // extremes then keep their starting values, and the expected pair is 32767, -32768.
      if (samples.size() > 5) samples[5] = std::numeric_limits<float>::quiet_NaN();
      std::vector<int32_t> expected;
      for (DWORD start = 0; start < frames; start += 1024) {
        const DWORD end = std::min<DWORD>(frames, start + 1024);
        for (WORD c = 0; c < channels; ++c) {
          float low = std::numeric_limits<float>::max(), high = std::numeric_limits<float>::lowest();
          for (DWORD f = start; f < end; ++f) {
            const float v = samples[size_t{f} * channels + c];
            // The operand order matters: a comparison with NaN is false, so the value found so far
            // is kept and the NaN is skipped.
            low = v < low ? v : low;
            high = v > high ? v : high;
          }
          expected.push_back(peakOf(low));
          expected.push_back(peakOf(high));
        }
      }
      ComPtr<IHeapStream> peaks = Make<IHeapStream>(IID_IHeapStream);
      WaveFormat format;
      format.SetFloat32(44100, channels);
      ASSERT_EQ(peaks->Init(&format, 1024), S_OK);
      peaks->Write(samples.data(), static_cast<DWORD>(samples.size() * 4));
      ASSERT_EQ(peaks->Close(), S_OK);
      EXPECT_EQ(ReadPeaks(PeakName(peaks.Get())), expected);
    }
  }
}

TEST(PeakWriter, PartialLastBlockAndFlushPieces) {
  ComPtr<IHeapStream> peaks = Make<IHeapStream>(IID_IHeapStream);
  const WaveFormat format = Pcm(16, 1);
  // Blocks of four frames make the gathered values grow quickly enough to reach the flush
  // threshold with little data.
  ASSERT_EQ(peaks->Init(&format, 4), S_OK);
  // 4 frames per peak: 1024 frames give 512 values (2048 bytes, not yet above the threshold).
  std::vector<int16_t> samples(1030);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i);
  peaks->Write(samples.data(), 2048);
  const std::string name = PeakName(peaks.Get());
  // The file is examined by name while the writer is still open: it already exists, but the 2048
  // gathered bytes are still in memory.
  struct stat st {};
  ASSERT_EQ(stat(name.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
  peaks->Write(samples.data() + 1024, 8);  // one more block: 514 values go out
  ASSERT_EQ(stat(name.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 514 * 4);
  peaks->Write(samples.data() + 1028, 4);  // half a block
  // Close has to finish the block begun by the last two frames, adding a 258th pair.
  ASSERT_EQ(peaks->Close(), S_OK);
  const std::vector<int32_t> all = ReadPeaks(name);
  ASSERT_EQ(all.size(), 516u);
  EXPECT_EQ(all[512], 1024);
  EXPECT_EQ(all[513], 1027);
  EXPECT_EQ(all[514], 1028);  // the half block over its own two frames
  EXPECT_EQ(all[515], 1029);
}

TEST(PeakWriter, ReleaseStillWritesTheTail) {
  std::string name;
  {
    // No Close is called here. The inner scope drops the last reference, and that must write the
    // unfinished block of three frames. The name is fetched beforehand because the object is gone
    // by the time the file is read.
    ComPtr<IHeapStream> peaks = Make<IHeapStream>(IID_IHeapStream);
    const WaveFormat format = Pcm(16, 1);
    ASSERT_EQ(peaks->Init(&format, 1024), S_OK);
    const int16_t samples[3] = {5, -7, 2};
    peaks->Write(samples, sizeof(samples));
    name = PeakName(peaks.Get());
  }
  EXPECT_EQ(ReadPeaks(name), (std::vector<int32_t>{-7, 5}));
}

TEST(PeakWriter, ShortWriteEndsWithAnErrorInsteadOfLooping) {
  ComPtr<IHeapStream> peaks = Make<IHeapStream>(IID_IHeapStream);
  const WaveFormat format = Pcm(16, 1);
  // With one frame per block, each 2-byte sample produces 8 bytes of peaks.
  ASSERT_EQ(peaks->Init(&format, 1), S_OK);
  std::vector<int16_t> samples(4000, 1);
  // By default SIGXFSZ ends the process when a write passes the size limit. Ignored, it lets the
  // write fail with an error the writer can report.
  signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  // Lowering the soft limit alone leaves the hard limit as it was, so the old value can be put
  // back without privileges.
  small.rlim_cur = 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // 500 samples give 4000 bytes of peaks, which passes the flush threshold, but the file may grow
  // to no more than 1000 bytes.
  EXPECT_THROW(peaks->Write(samples.data(), 1000), CVsSSException);
  EXPECT_THROW(peaks->Write(samples.data(), 200), CVsSSException);  // still over the threshold, still failing
  // Close reports the failure as a negative HRESULT and does not throw. Its result is kept until
  // the limit is restored, so the limit does not outlast the writer's own calls.
  const HRESULT closed = peaks->Close();
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_LT(closed, 0);
}

TEST(PeakWriter, InitChecksItsArguments) {
  ComPtr<IHeapStream> peaks = Make<IHeapStream>(IID_IHeapStream);
  char name[8];
  // Before Init there is no file to name, which is an error, while closing is harmless.
  EXPECT_EQ(peaks->GetFileName(name, sizeof(name)), E_POINTER);
  EXPECT_EQ(peaks->Close(), S_OK);
  EXPECT_EQ(peaks->Init(nullptr, 1024), E_POINTER);
  const WaveFormat format = Pcm(16, 2);
  EXPECT_EQ(peaks->Init(&format, 0), E_INVALIDARG);
  // There is no result to check: the call passes by returning without an exception.
  peaks->Write("abcd", 4);  // without Init nothing is gathered
}

TEST(DataStream, OnePassLeavesDataAndPeakFiles) {
  ComPtr<IDataStream> data = Make<IDataStream>(IID_IDataStream);
  char name[MAX_PATH] = {};
  uint64_t size = 0;
  // Until Create succeeds there are no files behind the object, so names, size and writes are all
  // refused with E_FAIL.
  EXPECT_EQ(data->GetFileName(name, sizeof(name)), E_FAIL);
  EXPECT_EQ(data->GetPeakFileName(name, sizeof(name)), E_FAIL);
  EXPECT_EQ(data->GetSize(&size), E_FAIL);
  EXPECT_EQ(data->Write("ab", 2, nullptr), E_FAIL);

  const WaveFormat format = Pcm(16, 2);
  ASSERT_EQ(data->Create(&format, 1024), S_OK);
  std::vector<int16_t> samples(2 * 1500);
  // Even positions are the left channel and hold i; odd ones are the right and hold -i. In block 0
  // the left therefore spans 0 to 2046 and the right -2047 to -1.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i % 2 ? -static_cast<int>(i) : static_cast<int>(i));
  DWORD written = 0;
  // 4000 bytes are 1000 frames, which stops short of the 1024-frame block. The next write must
  // continue that block and then start another, so the peaks come out right only if the block's
  // state survives between calls.
  ASSERT_EQ(data->Write(samples.data(), 4000, &written), S_OK);
  EXPECT_EQ(written, 4000u);
  ASSERT_EQ(data->Write(reinterpret_cast<const char*>(samples.data()) + 4000, 2000, &written), S_OK);
  ASSERT_EQ(data->GetSize(&size), S_OK);
  EXPECT_EQ(size, 6000u);
  ASSERT_EQ(data->Close(), S_OK);

  char dataName[MAX_PATH] = {};
  char peakName[MAX_PATH] = {};
  // The two getters signal success differently: a positive value for the data file, S_OK for the
  // peak file.
  ASSERT_GT(data->GetFileName(dataName, MAX_PATH - 1), 0);
  ASSERT_EQ(data->GetPeakFileName(peakName, MAX_PATH - 1), S_OK);
  EXPECT_NE(std::string(dataName), std::string(peakName));
  EXPECT_EQ(vs::testing::ReadFile(dataName), std::string(reinterpret_cast<const char*>(samples.data()), 6000));
  // Block 0: frames 0..1023; block 1: the 476 frames left.
  EXPECT_EQ(ReadPeaks(peakName), (std::vector<int32_t>{0, 2046, -2047, -1, 2048, 2998, -2999, -2049}));
}

TEST(ChannelFiles, WholeFramesGoToOneFileOrOneFilePerChannel) {
  struct Case {
    WORD bits;
    WORD channels;
    bool split;
  };
  // The last case asks for a split of a single channel, which still gives one stream.
  for (const Case& c : {Case{16, 2, false}, Case{16, 2, true}, Case{8, 3, true}, Case{32, 1, true}}) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.channels << " channels, split " << c.split);
    const size_t sampleBytes = c.bits / 8u;
    const size_t frameBytes = sampleBytes * c.channels;
    // 1,500 frames: a whole peak block and a partial one; every byte tells its frame and channel.
    std::string frames(1500 * frameBytes, '\0');
    // The value grows by 7 per sample and by 1 per byte within it, wrapping at 256, so bytes taken
    // from a neighbouring channel or shifted by one show up in the comparison.
    for (size_t i = 0; i < frames.size(); ++i) frames[i] = static_cast<char>((i / sampleBytes) * 7 + i % sampleBytes);
    ChannelFiles files;
    ASSERT_EQ(files.Create(Pcm(c.bits, c.channels), c.split), S_OK);
    const size_t streams = c.split ? c.channels : 1;
    ASSERT_EQ(files.Count(), streams);
    // The first piece ends at frame 1000, inside a peak block, so both the data and the peaks have
    // to carry on across the two writes.
    const DWORD first = static_cast<DWORD>(1000 * frameBytes);
    DWORD written = 0;
    ASSERT_EQ(files.Write(reinterpret_cast<const BYTE*>(frames.data()), first, &written), S_OK);
    EXPECT_EQ(written, first);
    // A partial frame at the end of a split write is left out.
    const DWORD rest = static_cast<DWORD>(frames.size() - first) + (c.split && c.channels > 1 ? 1 : 0);
    // The added 0x55 byte belongs to no whole frame and must not appear in any file.
    std::string tail = frames.substr(first) + std::string(rest - (frames.size() - first), '\x55');
    ASSERT_EQ(files.Write(reinterpret_cast<const BYTE*>(tail.data()), rest, &written), S_OK);
    ASSERT_EQ(files.Close(), S_OK);
    // Names come in pairs, a stream's data file followed by its peak file. They are copied here
    // because they are needed again after the files are deleted.
    const std::vector<std::string> names = files.Names();
    ASSERT_EQ(names.size(), 2 * streams);
    for (size_t stream = 0; stream < streams; ++stream) {
      std::string expected;
      if (streams == 1) {
        expected = frames;
      } else {
        // Takes the stream's own sample out of each frame. For 16-bit stereo, stream 1 takes bytes
        // 2 and 3 of every 4.
        for (size_t f = 0; f < 1500; ++f) expected += frames.substr(f * frameBytes + stream * sampleBytes, sampleBytes);
      }
      EXPECT_EQ(names[2 * stream], files.DataName(stream));
      EXPECT_EQ(vs::testing::ReadFile(names[2 * stream]), expected) << stream;
      // One minimum and maximum per channel of the stream, for each of the two blocks.
      const size_t peakChannels = streams == 1 ? c.channels : 1;
      // The number of peaks is checked, not their values: an unsplit stereo stream gives 8, a
      // single-channel stream 4.
      EXPECT_EQ(ReadPeaks(names[2 * stream + 1]).size(), 2 * 2 * peakChannels) << stream;
    }
    files.DeleteFiles();
    // The attribute query fails for a file that is not there, so this covers data and peak files
    // alike.
    for (const std::string& name : names) EXPECT_EQ(GetFileAttributesA(name.c_str()), INVALID_FILE_ATTRIBUTES) << name;
  }
}

}  // namespace
