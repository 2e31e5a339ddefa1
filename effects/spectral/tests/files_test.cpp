// Noise profile files: layouts, the recorder, learning from recordings, and damaged input.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <vector>

#include "effects/spectral/tests/spectral_test_support.h"

namespace {

using namespace spectral_test;
namespace fs = std::filesystem;

// Reads the whole file up to the end-of-stream iterator that the empty braces build. A file that
// cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> Bytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

// Replaces any file already there. Binary mode keeps the bytes as given, with no newline
// translation on Windows.
void Put(const std::string& path, const void* data, size_t size) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void PutFloats(const std::string& path, const std::vector<float>& values) {
  Put(path, values.data(), values.size() * 4);
}

// Reads the file as packed 4-byte floats and drops up to three trailing bytes that make no whole
// value. Callers that index the header need a file with at least two floats.
std::vector<float> Floats(const std::string& path) {
  const auto bytes = Bytes(path);
  std::vector<float> v(bytes.size() / 4);
  std::memcpy(v.data(), bytes.data(), v.size() * 4);
  return v;
}

// A table file as a writer would make it, with any header.
void PutTable(const std::string& path, float rows, float columns, size_t values) {
  // The number of values is given apart from rows and columns, so a test can write a header that
  // disagrees with the file's size.
  std::vector<float> data(2 + values, 0.5f);
  data[0] = rows;
  data[1] = columns;
  PutFloats(path, data);
}

// Adds the entry counts and the sizes of both spectrum lists over all channels. The terms are
// unsigned and cannot cancel, so 0 means that each of them is empty in each channel.
size_t TotalEntries(SpectralSubtractionEngine& engine) {
  size_t total = 0;
  for (size_t c = 0; c < engine.ChannelCount(); ++c)
    total += engine.Channel(c).Table().Entries() + engine.Channel(c).Table().Spectra().size() +
             engine.Channel(c).Table().MatchSpectra().size();
  return total;
}

TEST(NoiseRecorder, RecordsAtFullScaleAndPassesAudioThrough) {
  for (int bits : {16, 32}) {
    const std::string folder = Folder("recorder" + std::to_string(bits));
    const WAVEFORMATEX format = Format(2, 44100, bits);
    NoiseRecorder recorder;
    recorder.SetFormat(&format);
    ASSERT_TRUE(recorder.OpenFiles(folder));
    std::vector<float> left = WhiteNoise(3000, 0.2, 7);
    left[0] = -1.0f;  // -32768 in 16 bits
    const auto input = Encode(left, 2, bits);
    std::vector<uint8_t> out(input.size(), 0);
    // A capacity below the block passes and records only what fits.
    EXPECT_EQ(recorder.Process(input.data(), 3000, out.data(), 1000), 1000u);
    // Carries on at frame 1000, where the first call stopped, with more capacity than the 2000
    // frames left; this time the input is the limit.
    EXPECT_EQ(recorder.Process(input.data() + 1000 * format.nBlockAlign, 2000, out.data() + 1000 * format.nBlockAlign, 5000), 2000u);
    EXPECT_EQ(out, input) << bits;
    EXPECT_FALSE(fs::exists(folder + "/0.raw")) << "a recording appears only when complete";
    ASSERT_TRUE(recorder.CloseFiles(true));
    // Each channel gets its own file of 4-byte floats, so 3000 frames make 12000 bytes whether the
    // audio is 16-bit or float.
    ASSERT_EQ(fs::file_size(folder + "/0.raw"), 3000u * 4);
    const auto recorded = Floats(folder + "/1.raw");
    const auto expected = Decode(input, 2, bits, 1);
    EXPECT_EQ(recorded, expected) << bits;
    const auto bytes = Bytes(folder + "/0.raw");
    // These are the little-endian bytes of -1.0f, the first sample set above. Comparing bytes
    // fixes both the scale and the byte order of the file.
    EXPECT_EQ((std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4)), (std::vector<uint8_t>{0x00, 0x00, 0x80, 0xBF}));
  }
}

// A recording several write blocks long, passed in packets of uneven sizes, some larger than a
// block: every sample lands once and in order.
TEST(NoiseRecorder, ALongRecordingInUnevenPacketsKeepsEverySampleInOrder) {
  const std::string folder = Folder("recorder-long");
  const WAVEFORMATEX format = Format(2, 44100, 16);
  NoiseRecorder recorder;
  recorder.SetFormat(&format);
  ASSERT_TRUE(recorder.OpenFiles(folder));
  // The length is no multiple of the packet pattern, so the run ends in a cut packet: two rounds
  // take 281328 frames, three small packets 5120 more, and the last 13559 come from a 70001 packet
  // cut short.
  const size_t frames = 300007;
  const auto input = Encode(WhiteNoise(frames, 0.2, 17), 2, 16);
  std::vector<uint8_t> out(input.size());
  const uint32_t packets[] = {1, 1023, 4096, 70001, 7, 65536};
  size_t done = 0;
  for (size_t p = 0; done < frames; ++p) {
    // Cuts the last packet to the frames that remain, so neither buffer is overrun.
    const uint32_t run = static_cast<uint32_t>(std::min<size_t>(packets[p % 6], frames - done));
    const size_t at = done * format.nBlockAlign;
    ASSERT_EQ(recorder.Process(input.data() + at, run, out.data() + at, run), run);
    done += run;
  }
  ASSERT_TRUE(recorder.CloseFiles(true));
  EXPECT_EQ(out, input);
  for (int c = 0; c < 2; ++c) EXPECT_EQ(Floats(folder + "/" + std::to_string(c) + ".raw"), Decode(input, 2, 16, c)) << c;
}

TEST(NoiseRecorder, CommitReplacesAndDiscardKeepsThePreviousRecording) {
  const std::string folder = Folder("commit");
  const WAVEFORMATEX format = Format(1, 44100, 32);
  // Makes a complete recording of ten equal samples with a new recorder on the same folder, then
  // commits or discards it. The value identifies which recording the file holds afterwards.
  auto record = [&](float value, bool commit) {
    NoiseRecorder recorder;
    recorder.SetFormat(&format);
    EXPECT_TRUE(recorder.OpenFiles(folder));
    const std::vector<float> samples(10, value);
    std::vector<uint8_t> out(40);
    // The format is mono 32-bit float, so the samples already have the layout Process expects: 10
    // frames of 4 bytes fill the 40-byte output.
    recorder.Process(reinterpret_cast<const uint8_t*>(samples.data()), 10, out.data(), 10);
    return recorder.CloseFiles(commit);
  };
  EXPECT_TRUE(record(0.5f, true));
  // Discarding also returns true: the result reports that closing worked, not that a recording was
  // kept.
  EXPECT_TRUE(record(0.25f, false));
  EXPECT_EQ(Floats(folder + "/0.raw"), std::vector<float>(10, 0.5f));
  {
    // A recorder destroyed without closing discards too.
    NoiseRecorder recorder;
    recorder.SetFormat(&format);
    recorder.OpenFiles(folder);
  }
  EXPECT_EQ(Floats(folder + "/0.raw"), std::vector<float>(10, 0.5f));
  EXPECT_TRUE(record(0.125f, true));
  EXPECT_EQ(Floats(folder + "/0.raw"), std::vector<float>(10, 0.125f));
  // The folder has seen two commits, one discard and one abandoned recorder, and must hold 0.raw
  // alone.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << "no temporary file left";
}

TEST(RawSampleReader, AShortRecordingLoopsWithoutAGap) {
  const std::string folder = Folder("loop");
  std::vector<float> samples(100);
  // Each sample holds its own index, so a skipped or repeated sample at the loop point shows up as
  // a wrong number.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i);
  PutFloats(folder + "/0.raw", samples);
  RawSampleReader reader;
  // Opens the file with a backslash separator although it was written with a slash. The doubled
  // backslash matters: a single one before the 0 would put a null character into the string.
  ASSERT_TRUE(reader.Open(folder + "\\0.raw"));
  std::vector<float> out(2550);
  // Reading one sample first makes the second read start inside the recording. That read then
  // wraps many times and ends halfway through a pass, at sample 49.
  reader.Read(out.data(), 1);
  reader.Read(out.data() + 1, 2549);
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], static_cast<float>(i % 100)) << i;
}

TEST(ProfileTables, SaveAndLoadKeepTheLayout) {
  const std::string folder = Folder("tables");
  const WAVEFORMATEX format = Format(2, 44100, 16);
  const auto noise = Encode(PinkNoise(44100, 0.01, 8), 2, 16);
  LearnProfile(folder, format, noise, Learning{4096, 2, 7, 1});
  for (int c = 0; c < 2; ++c) {
    const std::string vk = folder + "/vk" + std::to_string(c) + ".float_2d";
    const std::string nk = folder + "/nk" + std::to_string(c) + ".float_2d";
    const auto keys = Floats(vk), spectra = Floats(nk);
    // The header is two floats, rows then columns, and each entry is a column. Learning may
    // overshoot the requested 7 entries, so the real count is taken from the file.
    ASSERT_GE(keys[1], 7.0f);
    const size_t entries = static_cast<size_t>(keys[1]);
    // The 8 bytes are the header; each entry then adds 25 floats here, 100 bytes, and 4096 floats
    // in the spectrum file.
    EXPECT_EQ(fs::file_size(vk), 8 + 100 * entries);
    EXPECT_EQ(fs::file_size(nk), 8 + 4 * 4096 * entries);
    EXPECT_EQ(keys[0], 25.0f);
    EXPECT_EQ(spectra[0], 4096.0f);
    EXPECT_EQ(spectra[1], keys[1]);
    // Rows above N/2 carry no data.
    for (size_t r = 2049; r < 4096; ++r) ASSERT_EQ(spectra[2 + r * entries], 0.0f) << r;
    // Values are stored row by row, so bin r of entry j lies at 2 + r * entries + j. This is bin
    // 10 of the first entry.
    EXPECT_GT(spectra[2 + 10 * entries], 0.0f);
  }
  SpectralSubtractionEngine engine;
  engine.SetFormat(&format);
  ASSERT_EQ(engine.LoadTables(folder, 4096, 1), S_OK);
  NoiseProfileTable& table = engine.Channel(1).Table();
  const auto spectra = Floats(folder + "/nk1.float_2d");
  const size_t entries = static_cast<size_t>(spectra[1]);
  ASSERT_EQ(table.Entries(), entries);
  // A loaded spectrum keeps all 4096 rows, including the empty ones above N/2; a learnt one holds
  // only N/2 + 1 values.
  ASSERT_EQ(table.Spectra()[2]->size(), 4096u);
  // Bin 100 of the third entry: 2 header values, 100 full rows, then column 2.
  EXPECT_EQ((*table.Spectra()[2])[100], spectra[2 + 100 * entries + 2]);
  EXPECT_EQ(table.Keys()[0]->size(), 25u);
  // The match spectra have 513 values, the bin count of a 1024-sample block, although the profile
  // was learnt with frames of 4096.
  EXPECT_EQ(table.MatchSpectra()[0]->size(), 513u);
}

// Spectra of different lengths (loaded ones hold N values, learnt ones N/2 + 1) in tables of any
// width, some wide enough to be written in several blocks: each column lands where the row-major
// layout puts it, with zeros past its spectrum and in rows above N/2.
TEST(ProfileTables, SpectrumColumnsLandInTheirRows) {
  // One table shape: n is the frame length and so the number of rows in the file, columns the
  // number of entries.
  struct Case {
    int n;
    size_t columns;
  };
  for (const Case& c : {Case{256, 1}, Case{256, 3}, Case{256, 4}, Case{256, 5}, Case{512, 9}, Case{1024, 300}}) {
    const std::string folder = Folder("columns");
    const WAVEFORMATEX format = Format(1, 44100, 16);
    SpectralSubtractionEngine engine;
    engine.SetFormat(&format);
    NoiseProfileTable& table = engine.Channel(0).Table();
    const size_t half = static_cast<size_t>(c.n / 2 + 1);
    for (size_t j = 0; j < c.columns; ++j) {
      // Every third column a loaded spectrum, the fourth a short one.
      const size_t length = j == 3 ? half - 7 : j % 3 == 1 ? static_cast<size_t>(c.n) : half;
      std::vector<float> spectrum(length);
      // The column number is carried in the hundred thousands and the bin below it: column 2, bin
      // 5 holds 200006. Adding 1 keeps every value above zero, so a zero in the file can only be
      // padding.
      for (size_t k = 0; k < length; ++k) spectrum[k] = static_cast<float>(j * 100000 + k + 1);
      table.Spectra().push_back(std::make_shared<const std::vector<float>>(std::move(spectrum)));
      table.Keys().push_back(std::make_shared<const std::vector<float>>(kBandCount, static_cast<float>(j)));
    }
    // The spectra differ in length, so no single one of them gives the row count; the frame length
    // has to be set before saving.
    table.SetLearntFrameLength(c.n);
    ASSERT_EQ(engine.SaveTables(folder), S_OK);
    const auto file = Floats(folder + "/nk0.float_2d");
    ASSERT_EQ(file.size(), 2 + static_cast<size_t>(c.n) * c.columns) << c.n << " x " << c.columns;
    for (size_t r = 0; r < static_cast<size_t>(c.n); ++r) {
      for (size_t j = 0; j < c.columns; ++j) {
        const auto& spectrum = *table.Spectra()[j];
        // Both limits are needed. With n = 256, a loaded spectrum has 256 values but only the
        // first 129 may be written, while the short one ends at 122 and is padded from there.
        const float expected = r < half && r < spectrum.size() ? spectrum[r] : 0.0f;
        ASSERT_EQ(file[2 + r * c.columns + j], expected) << c.n << " x " << c.columns << ": row " << r << ", column " << j;
      }
    }
  }
}

// Channel tables as they learn from the folder's recordings in an engine of `channels`.
struct Learnt {
  HRESULT result;
  // One spectrum per channel, in channel order; it stays empty when learning fails.
  std::vector<std::vector<float>> firstSpectra;
};

// Learns in a fresh engine, so no entry carries over from an earlier call, and copies the first
// spectrum of each channel because the engine is gone on return.
Learnt LearnFrom(const std::string& folder, int channels) {
  const WAVEFORMATEX format = Format(channels, 8000, 16);
  SpectralSubtractionEngine engine;
  engine.SetFormat(&format);
  Learnt learnt;
  learnt.result = engine.LoadRawProfile(folder, 256, 64, 2, 5, 1);
  // Testing the result in the loop condition keeps Spectra()[0] from being read after a failed
  // load.
  for (int c = 0; c < channels && learnt.result == S_OK; ++c) {
    EXPECT_FALSE(engine.Channel(static_cast<size_t>(c)).Learning());
    learnt.firstSpectra.push_back(*engine.Channel(static_cast<size_t>(c)).Table().Spectra()[0]);
  }
  return learnt;
}

TEST(LoadRawProfile, CountsRecordingsAndSharesThemAmongChannels) {
  const std::string folder = Folder("raw"), single = Folder("raw-single"), mono = Folder("raw-mono");
  // The third signal is a thousand times louder than the first, so even a small share of it would
  // upset the exact comparisons below.
  const auto a = WhiteNoise(3000, 0.1, 9), b = PinkNoise(3000, 0.1, 10), huge = WhiteNoise(3000, 100, 11);
  PutFloats(folder + "/0.raw", a);
  PutFloats(folder + "/1.raw", b);
  PutFloats(folder + "/3.raw", huge);  // 2.raw is missing: 3.raw is never read
  std::vector<float> mean(a.size());
  // The spectra are compared for exact equality, so this average has to round just as the engine's
  // own does.
  for (size_t i = 0; i < a.size(); ++i) mean[i] = (a[i] + b[i]) * 0.5f;
  PutFloats(single + "/0.raw", mean);
  PutFloats(mono + "/0.raw", a);

  // Stereo: each channel learns its own recording.
  const Learnt stereo = LearnFrom(folder, 2);
  const Learnt fromA = LearnFrom(mono, 1);
  ASSERT_EQ(stereo.result, S_OK);
  EXPECT_EQ(stereo.firstSpectra[0], fromA.firstSpectra[0]);
  EXPECT_NE(stereo.firstSpectra[1], fromA.firstSpectra[0]);
  // Mono from two recordings: their average, sample by sample.
  EXPECT_EQ(LearnFrom(folder, 1).firstSpectra[0], LearnFrom(single, 1).firstSpectra[0]);
  // Six channels from one recording: six identical tables.
  const Learnt six = LearnFrom(mono, 6);
  ASSERT_EQ(six.firstSpectra.size(), 6u);
  for (const auto& spectrum : six.firstSpectra) EXPECT_EQ(spectrum, fromA.firstSpectra[0]);
}

TEST(LoadRawProfile, StopsAtMaxSizeAndWhenAPassAddsNothing) {
  const std::string folder = Folder("passes");
  // 500 samples are far fewer than a pass reads, so the recording has to loop to fill it.
  PutFloats(folder + "/0.raw", WhiteNoise(500, 0.1, 12));
  const WAVEFORMATEX format = Format(1, 8000, 16);
  SpectralSubtractionEngine engine;
  engine.SetFormat(&format);
  // A pass is 8000 x 2 samples, about 83 entries of 2 frames of 256 sharing 64: the last pass runs on.
  ASSERT_EQ(engine.LoadRawProfile(folder, 256, 64, 2, 100, 1), S_OK);
  const size_t entries = engine.Channel(0).Table().Entries();
  EXPECT_GE(entries, 100u);
  EXPECT_LT(entries, 100u + 84u);
  // MaxSize not above what the table holds: no sample is read.
  ASSERT_EQ(engine.LoadRawProfile(folder, 256, 64, 2, 50, 1), S_OK);
  // The second load succeeds and leaves the count as it was: entries already in the table count
  // towards MaxSize and are not cleared first.
  EXPECT_EQ(engine.Channel(0).Table().Entries(), entries);
  // Frames the ring can never hold (20 frames of 65536 against 65536 + 99): no entry, no end-less loop.
  SpectralSubtractionEngine stuck;
  stuck.SetFormat(&format);
  // An overlap of 65535 leaves a step of one sample, so the ring holds 100 * 1 + 65535 = 65635
  // samples, while 20 whole frames come to 1310720.
  EXPECT_EQ(stuck.LoadRawProfile(folder, 65536, 65535, 20, 300, 1), E_FAIL);
  EXPECT_EQ(TotalEntries(stuck), 0u);
}

TEST(ProfileFiles, DamagedInputIsRefusedWithEmptyTables) {
  const WAVEFORMATEX format = Format(2, 44100, 16);
  const std::string good = Folder("good");
  LearnProfile(good, format, Encode(WhiteNoise(20000, 0.01, 13), 2, 16), Learning{256, 2, 5, 1});
  // The true entry count lets the damaged tables below agree with the good ones in everything but
  // the one fault under test.
  const size_t entries = static_cast<size_t>(Floats(good + "/vk1.float_2d")[1]);

  // A named fault: apply alters files in a copy of the good folder, and name identifies the case
  // when an expectation fails.
  struct Damage {
    const char* name;
    std::function<void(const std::string&)> apply;
  };
  const std::string vk1 = "/vk1.float_2d", nk1 = "/nk1.float_2d";
  // All these faults hit channel 1 only. Channel 0's files stay intact, so a total of 0 entries
  // shows that one bad file empties every channel.
  const std::vector<Damage> tables = {
      {"absurd header", [&](const std::string& f) { PutTable(f + nk1, 256, 1e9f, 10); }},
      {"NaN header", [&](const std::string& f) { PutTable(f + vk1, NAN, static_cast<float>(entries), 25 * entries); }},
      {"negative header", [&](const std::string& f) { PutTable(f + nk1, 256, -3, 0); }},
      {"fractional header", [&](const std::string& f) { PutTable(f + vk1, 25, 2.5f, 50); }},
      {"short file", [&](const std::string& f) { fs::resize_file(f + nk1, fs::file_size(f + nk1) - 4); }},
      {"long file", [&](const std::string& f) { PutTable(f + vk1, 25, static_cast<float>(entries), 25 * entries + 1); }},
      {"header only", [&](const std::string& f) { fs::resize_file(f + vk1, 6); }},
      {"24 rows", [&](const std::string& f) { PutTable(f + vk1, 24, static_cast<float>(entries), 24 * entries); }},
      {"rows other than FrameSize", [&](const std::string& f) { PutTable(f + nk1, 512, static_cast<float>(entries), 512 * entries); }},
      {"mismatched columns", [&](const std::string& f) { PutTable(f + vk1, 25, static_cast<float>(entries + 1), 25 * (entries + 1)); }},
      {"too many columns", [&](const std::string& f) { PutTable(f + vk1, 25, 1025, 25 * 1025); }},
      {"NaN element", [&](const std::string& f) {
         auto v = Floats(f + nk1);
         // Index 5 lies past the two header values, and the file keeps its size, so only a check
         // of the elements themselves can refuse it.
         v[5] = NAN;
         PutFloats(f + nk1, v);
       }},
      {"missing file", [&](const std::string& f) { fs::remove(f + nk1); }},
  };
  for (const Damage& damage : tables) {
    const std::string folder = Folder("damaged");
    // Copies the good files over those of the previous case, so faults do not add up.
    fs::copy(good, folder, fs::copy_options::overwrite_existing | fs::copy_options::recursive);
    damage.apply(folder);
    SpectralSubtractionEngine engine;
    engine.SetFormat(&format);
    EXPECT_EQ(engine.LoadTables(folder, 256, 1), E_FAIL) << damage.name;
    EXPECT_EQ(TotalEntries(engine), 0u) << damage.name;
  }
  {
    SpectralSubtractionEngine engine;
    engine.SetFormat(&format);
    // A successful load comes first, so the zero total below proves that a refused load clears
    // what was there, not merely that nothing was added.
    ASSERT_EQ(engine.LoadTables(good, 256, 1), S_OK);
    for (int frame : {100, 255, 0, 131072}) EXPECT_EQ(engine.LoadTables(good, frame, 1), E_FAIL) << frame;
    EXPECT_EQ(TotalEntries(engine), 0u);
    EXPECT_EQ(engine.LoadTables(good, 256, 5), E_FAIL);
  }

  const std::vector<Damage> recordings = {
      {"empty recording", [](const std::string& f) { Put(f + "/0.raw", "", 0); }},
      {"not whole floats", [](const std::string& f) { Put(f + "/0.raw", "12345", 5); }},
      {"NaN sample", [](const std::string& f) { PutFloats(f + "/0.raw", {0.1f, NAN, 0.2f}); }},
      {"infinite sample", [](const std::string& f) { PutFloats(f + "/0.raw", {0.1f, INFINITY}); }},
      {"no recording", [](const std::string& f) { fs::remove(f + "/0.raw"); }},
  };
  for (const Damage& damage : recordings) {
    const std::string folder = Folder("damaged-raw");
    fs::copy(good, folder, fs::copy_options::overwrite_existing | fs::copy_options::recursive);
    damage.apply(folder);
    SpectralSubtractionEngine engine;
    engine.SetFormat(&format);
    // The table files are undamaged, so this load must succeed; the failed learning that follows
    // then has entries to clear.
    ASSERT_EQ(engine.LoadTables(folder, 256, 1), S_OK);
    EXPECT_EQ(engine.LoadRawProfile(folder, 256, 64, 2, 5, 1), E_FAIL) << damage.name;
    EXPECT_EQ(TotalEntries(engine), 0u) << damage.name;
  }

  // The fields stand in the order of LoadRawProfile's arguments after the folder.
  struct Settings {
    int frameSize, overlap, avgNum, maxSize, window;
  };
  // Apart from the first, each case changes one value of 256, 64, 2, 5, 1, a set that other tests
  // load successfully, so the refusal can be traced to that value. An overlap equal to the frame
  // size would leave a step of 0.
  for (const Settings& s : {Settings{100, 25, 2, 5, 1}, Settings{256, 256, 2, 5, 1}, Settings{256, -1, 2, 5, 1},
                            Settings{256, 64, 0, 5, 1}, Settings{256, 64, 21, 5, 1}, Settings{256, 64, 2, 4, 1},
                            Settings{256, 64, 2, 301, 1}, Settings{256, 64, 2, 5, 7}, Settings{131072, 64, 2, 5, 1}}) {
    SpectralSubtractionEngine engine;
    engine.SetFormat(&format);
    // Loaded anew for each case, because the refused call empties the tables.
    ASSERT_EQ(engine.LoadTables(good, 256, 1), S_OK);
    EXPECT_EQ(engine.LoadRawProfile(good, s.frameSize, s.overlap, s.avgNum, s.maxSize, s.window), E_FAIL)
        << s.frameSize << " " << s.overlap << " " << s.avgNum << " " << s.maxSize << " " << s.window;
    EXPECT_EQ(TotalEntries(engine), 0u);
  }
}

}  // namespace
