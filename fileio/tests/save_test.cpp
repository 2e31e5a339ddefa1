// Save: a multitrack made from converted fixtures written to each format, routed and mixed down,
// read back by sox and by a second examine, with markers and the loop; a cancelled save keeps the
// old file.
#include <sys/stat.h>

#include "fileio/tests/fileio_test_support.h"
#include "fileio/file_examiner.h"
#include "fileio/stream_access.h"
#include "fileio/tests/multitrack_maker.h"
#include "fileio/tests/save_support.h"

namespace fileio_test {
namespace {

// Checks saves from end to end: a fixture is converted into a multitrack by Load, written by Save,
// and read back with sox, ffmpeg and other tools or with the helper's own examine. Most sources
// are 22050 frames at 44100 Hz, and the marker and loop positions made here lie inside that
// length. Each finished or cancelled save has its own Owner, since that records the job's messages
// and holds the request to cancel. The later tests cover saves that are refused or cancelled and
// what they leave on disk.
fileio::FileMarkers Marks() {
  fileio::FileMarkers markers;
  markers.markers.push_back({kFileMarkerCue, 441, 441, "cue"});
  markers.markers.push_back({kFileMarkerSection, 4410, 8820, "verse"});
  markers.loop = true;
  markers.loopStart = 2205;
  markers.loopEnd = 19844;
  return markers;
}

TEST_F(SaveTest, RoutedTracksComeBackInEveryFormat) {
  const std::string source = Fixture("source24.wav", "-r 44100 -b 24 -c 2");
  MadeMultiTrack made;
  Load(source, made);
  const std::vector<float> reference = Floats(chain_test::SoxSamples(source, "float", 32));
  struct Case {
    const char* name;
    LONG kind;
    WORD bits;
    // The largest difference allowed in one sample, on a scale where full level is 1.0.
    double tolerance;
  };
  // One step is 1/8388608 at 24 bits and 1/32768 at 16, so the limits are three and two steps. The
  // AU case is looser because it stores a 24-bit source in 16 bits; 32-bit float holds 24-bit
  // samples exactly.
  for (const Case& c : {Case{"back.wav", kFileKindWave, 24, 3.0 / 8388608}, Case{"back.aiff", kFileKindAiff, 24, 3.0 / 8388608},
                        Case{"back.au", kFileKindAu, 16, 2.0 / 32768}, Case{"float.wav", kFileKindWave, 32, 1e-7}}) {
    SCOPED_TRACE(c.name);
    const std::string out = vs::testing::TestPath(c.name);
    Owner owner;
    ASSERT_EQ(Save(out, c.kind, c.bits, made.multitrack.Get(), 0, Marks(), owner), S_OK);
    // A save that succeeds opens with action 1 and closes with action 4; a cancelled one closes
    // with 6.
    EXPECT_EQ(owner.actions.front(), 1u);
    EXPECT_EQ(owner.actions.back(), 4u);
    EXPECT_EQ(chain_test::Output("soxi -c " + out), "2");
    EXPECT_EQ(chain_test::Output("soxi -s " + out), "22050");
    EXPECT_NE(chain_test::Probe(out).find("44100,2"), std::string::npos) << chain_test::Probe(out);
    const std::vector<float> back = Floats(chain_test::SoxSamples(out, "float", 32));
    // Later indexing relies on equal sizes, so a mismatch has to stop the test here.
    ASSERT_EQ(back.size(), reference.size());
    double worst = 0;
    // Keeping just the worst difference gives one failure per format instead of one per sample.
    for (size_t i = 0; i < back.size(); ++i) worst = std::max(worst, std::abs(double(back[i]) - reference[i]));
    EXPECT_LE(worst, c.tolerance);
    // The markers and the loop come back through examine and the extras.
    if (c.kind == kFileKindAu) continue;
    BYTE record[kFileInfoRecordSize] = {};
    ASSERT_EQ(helper->GetFileFormat(nullptr, out.c_str(), -1, 0, record), S_OK);
    EXPECT_EQ(FileInfoRecord::Read(record).readBits, c.bits);
    WORD count = 0, word = 0;
    BYTE* markers = nullptr;
    void *extra1 = nullptr, *loop = nullptr;
    // The marker and loop blocks now belong to the caller, who gives them back with FreeLocked
    // once they are read. The count is needed to parse the markers, as the block is passed on
    // without a size.
    ASSERT_EQ(helper->GetFileExtras(out.c_str(), record, &count, &markers, &word, &extra1, &loop), S_OK);
    fileio::FileMarkers read;
    ASSERT_EQ(fileio::MarkersFromBlock(markers, count, read), S_OK);
    ASSERT_EQ(read.markers.size(), 2u);
    EXPECT_EQ(read.markers[0].start, 441);
    EXPECT_EQ(read.markers[1].start, 4410);
    EXPECT_EQ(read.markers[1].name, "verse");
    // The loop pointer stays null when the file gives none, so it is checked before the records
    // are read through it.
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(LoopRecord::Read(static_cast<BYTE*>(loop)).start, 2205u);
    // WAV and AIFF must both give back the same end, so any difference in how a format counts the
    // last frame of a loop has to cancel out between writing and reading.
    EXPECT_EQ(LoopRecord::Read(static_cast<BYTE*>(loop)).end, 19844u);
    fileio::FreeLocked(markers);
    fileio::FreeLocked(loop);
  }
}

// The "fmt " chunk of a written WAV file: tag, channels, rate and bits.
struct WaveHeader {
  // The zeros remain when no complete format chunk is found, and they match none of the values the
  // tests expect.
  WORD tag = 0, channels = 0, bits = 0;
  DWORD rate = 0;
};

// Walks the RIFF chunks from the file's bytes, independently of the program's own reader, and
// stops at the first format chunk.
WaveHeader ReadWaveHeader(const std::string& path) {
  const std::vector<BYTE> bytes = ReadBytes(path);
  WaveHeader header;
  // The first 12 bytes are the RIFF tag, the size and the WAVE tag. A chunk is looked at only if
  // its 8-byte header fits in the file.
  for (size_t at = 12; at + 8 <= bytes.size();) {
    DWORD size = 0;
    std::memcpy(&size, &bytes[at + 4], 4);
    // The 16 bytes after the chunk header must be present. The data starts at 8, with the tag at
    // 0, channels at 2, rate at 4 and bits at 14, which gives the offsets 8, 10, 12 and 22.
    if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && at + 8 + 16 <= bytes.size()) {
      std::memcpy(&header.tag, &bytes[at + 8], 2);
      std::memcpy(&header.channels, &bytes[at + 10], 2);
      std::memcpy(&header.rate, &bytes[at + 12], 4);
      std::memcpy(&header.bits, &bytes[at + 22], 2);
      break;
    }
    // Chunks are padded to an even length that the size leaves out: a chunk of 5 bytes advances by
    // 8 + 5 + 1 = 14.
    at += 8 + size + (size & 1);
  }
  return header;
}

// An export through the save dialog's road (a prepared conversion and the settings it hands back)
// writes the document's own rate, depth and channels.
TEST_F(SaveTest, AnExportWritesTheDocumentsFormat) {
  struct Depth {
    WORD bits;
    const char* sox;
    // The format tag expected in the written header: 1 is integer PCM and 3 is IEEE float.
    WORD tag;
    double tolerance;
  };
  // WAV stores 8-bit samples unsigned, so the fixture asks sox for that encoding. The limits are
  // one and a half steps at 8 and 16 bits and three steps at 24.
  const Depth depths[] = {{8, "-b 8 -e unsigned-integer", 1, 1.5 / 128},
                          {16, "-b 16", 1, 1.5 / 32768},
                          {24, "-b 24", 1, 3.0 / 8388608},
                          {32, "-b 32 -e floating-point", 3, 1e-7}};
  // Four rates, two channel counts and four depths make 32 round trips, each with file names of
  // its own.
  for (const DWORD rate : {8000u, 22050u, 44100u, 48000u}) {
    for (const WORD channels : {WORD{1}, WORD{2}}) {
      for (const Depth& depth : depths) {
        const std::string name = std::to_string(rate) + "_" + std::to_string(channels) + "_" + std::to_string(depth.bits);
        SCOPED_TRACE(name);
        const std::string source = Fixture("doc_" + name + ".wav", "-r " + std::to_string(rate) + " " + depth.sox +
                                                                     " -c " + std::to_string(channels), "0.1");
        MadeMultiTrack made;
        Load(source, made);
        const std::string out = vs::testing::TestPath("export_" + name + ".wav");
        // CanConvert judges the prepared writer against the current multitrack and mixdown, so
        // both are set first. Save sets them again to the same values.
        helper->SetMultiTrack(made.multitrack.Get());
        helper->SetMixdown(0, 0);
        ASSERT_EQ(helper->PrepareConversion(out.c_str(), kFileKindWave, nullptr, depth.bits), S_OK);
        ASSERT_EQ(helper->CanConvert(), S_OK);
        vs::com::ComPtr<ISaveObject> chosen;
        // The object handed back goes into Save unchanged, so the header shows what these settings
        // produce.
        ASSERT_EQ(helper->GetSettings(chosen.ReleaseAndGetAddressOf(), 1), S_OK);
        Owner owner;
        ASSERT_EQ(Save(out, kFileKindWave, depth.bits, made.multitrack.Get(), 0, fileio::FileMarkers(), owner, chosen.Get()),
                  S_OK);
        const WaveHeader header = ReadWaveHeader(out);
        EXPECT_EQ(header.tag, depth.tag);
        EXPECT_EQ(header.rate, rate);
        EXPECT_EQ(header.channels, channels);
        EXPECT_EQ(header.bits, depth.bits);
        const std::vector<float> reference = Floats(chain_test::SoxSamples(source, "float", 32));
        const std::vector<float> back = Floats(chain_test::SoxSamples(out, "float", 32));
        // Equal counts also rule out a change of rate or channels on the way.
        ASSERT_EQ(back.size(), reference.size());
        double worst = 0;
        for (size_t i = 0; i < back.size(); ++i) worst = std::max(worst, std::abs(double(back[i]) - reference[i]));
        EXPECT_LE(worst, depth.tolerance);
      }
    }
  }
}

TEST_F(SaveTest, AMultitrackSavedAsOggVorbisDecodesInOggdec) {
  const std::string source = Fixture("ogg_source.wav", "-r 44100 -b 16 -c 2");
  MadeMultiTrack made;
  Load(source, made);
  const std::string out = vs::testing::TestPath("saved.ogg");
  Owner owner;
  // The container keeps its own settings: the save sets no wave format on it.
  ASSERT_EQ(Save(out, kFileKindOgg, 16, made.multitrack.Get(), 0, Marks(), owner), S_OK);
  // The echo runs only if ogginfo exits with success, so "ok" stands for its exit code.
  EXPECT_EQ(chain_test::Output("ogginfo " + out + " > /dev/null && echo ok"), "ok");
  const std::string decoded = vs::testing::TestPath("saved_decoded.wav");
  ASSERT_EQ(Shell("oggdec -Q -o " + decoded + " " + out), 0);
  // Vorbis is lossy, so the samples are not compared, but the length must survive exactly: 22050
  // frames, with no padding left from the codec's blocks.
  EXPECT_EQ(chain_test::Output("soxi -s " + decoded), "22050");
  EXPECT_EQ(chain_test::Output("soxi -c " + decoded), "2");
}

TEST_F(SaveTest, AMultitrackSavedAsWindowsMediaIsReadByFfmpeg) {
  const std::string source = Fixture("wma_source.wav", "-r 44100 -b 16 -c 2");
  MadeMultiTrack made;
  Load(source, made);
  const std::string out = vs::testing::TestPath("saved.wma");
  Owner owner;
  // The container's own format (128 kbit/s, 44100 Hz stereo): the chain converts the document's rate.
  ASSERT_EQ(Save(out, kFileKindWma, 16, made.multitrack.Get(), 0, Marks(), owner), S_OK);
  // The order is codec, sample rate, channels.
  EXPECT_EQ(chain_test::Probe(out), "wmav2,44100,2");
  const std::string decoded = vs::testing::TestPath("saved_wma.wav");
  ASSERT_EQ(Shell("ffmpeg -y -v error -i " + out + " " + decoded), 0);
  // Half a second at 44100 Hz, less at most the codec's delay of one frame.
  EXPECT_NEAR(std::atol(chain_test::Output("soxi -s " + decoded).c_str()), 22050, 2048);
}

TEST_F(SaveTest, AMultitrackSavedAsLongPlayDssExaminesAndConvertsToFfmpegsDecode) {
  const std::string source = Fixture("dss_source.wav", "-r 44100 -b 16 -c 2");
  MadeMultiTrack made;
  Load(source, made);
  const std::string out = vs::testing::TestPath("saved.dss");
  ASSERT_EQ(helper->PrepareConversion(out.c_str(), kFileKindDss, nullptr, 16), S_OK);
  vs::com::ComPtr<ISaveObject> object;
  ASSERT_EQ(helper->GetSettings(object.ReleaseAndGetAddressOf(), 1), S_OK);
  vs::com::ComPtr<IWriterSettings> settings;
  // These are the save object's live settings: the attribute changed through them reaches the save
  // by way of the object, with no call to put them back.
  ASSERT_EQ(object->GetWriterSettings(settings.ReleaseAndGetAddressOf()), S_OK);
  vs::Held<IStreamAttributes> attributes = fileio::Query<IStreamAttributes>(settings.Get(), StreamId("VNATTR  "));
  ASSERT_TRUE(attributes);
  // This value selects the long play form, which ffprobe shows below as G.723.1 at 8000 Hz mono.
  // Without it the writer uses standard play.
  const LONG form = 2;
  ASSERT_EQ(attributes->SetAttribute("DSS_Format", 1, &form, 4), S_OK);
  Owner owner;
  ASSERT_EQ(Save(out, kFileKindDss, 16, made.multitrack.Get(), 0, fileio::FileMarkers(), owner, object.Get()), S_OK);
  EXPECT_EQ(chain_test::Probe(out), "g723_1,8000,1");
  const std::string decoded = vs::testing::TestPath("saved_dss.raw");
  ASSERT_EQ(Shell("ffmpeg -y -v error -i " + out + " -f s16le " + decoded), 0);
  // Half a second at 8000 Hz is 4000 samples, or 16.7 frames of 240. The last frame is filled up,
  // so 17 frames give 4080 samples and 8160 bytes.
  const std::vector<BYTE> reference = ReadBytes(decoded);
  // Half a second in frames of 240 samples.
  EXPECT_EQ(reference.size(), 17u * 240 * 2);

  BYTE record[kFileInfoRecordSize] = {};
  ASSERT_EQ(helper->GetFileFormat(nullptr, out.c_str(), -1, 0, record), S_OK);
  const FileInfoRecord info = FileInfoRecord::Read(record);
  EXPECT_EQ(info.kind, kFileKindDss);
  EXPECT_EQ(info.readRate, 8000u);
  EXPECT_EQ(info.Channels(), 1);
  // The samples are 16-bit mono, so half the byte count is the length: 4080, with the filling of
  // the last frame included.
  EXPECT_EQ(info.length, static_cast<int64_t>(reference.size() / 2));
  Owner converting;
  char** names = nullptr;
  // Unlike in Load, the argument before the last is 0: the channels are not split, and the first
  // name is the file of samples as decoded.
  ASSERT_EQ(helper->StartConvert(converting.hwnd, out.c_str(), record, nullptr, &names, 0, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, 0, 2),
            S_OK);
  ASSERT_TRUE(converting.WaitForClose(*impl));
  ASSERT_EQ(helper->GetJobResult(), S_OK);
  ASSERT_NE(names, nullptr);
  // The name is copied because the next line frees the block it lives in.
  const std::string samples = names[0];
  fileio::FreeLocked(names);
  // The match is byte for byte, so the program's decoder has to round just as ffmpeg's does.
  // EXPECT_TRUE keeps a mismatch from printing both arrays.
  EXPECT_TRUE(ReadBytes(samples) == reference);
}

TEST_F(SaveTest, AMultitrackSavedAsDssInTheContainersStandardPlayIsReadByFfmpeg) {
  const std::string source = Fixture("dss_sp_source.wav", "-r 44100 -b 16 -c 2");
  MadeMultiTrack made;
  Load(source, made);
  const std::string out = vs::testing::TestPath("saved_sp.dss");
  Owner owner;
  // With no save object the writer falls back on its default form.
  ASSERT_EQ(Save(out, kFileKindDss, 16, made.multitrack.Get(), 0, Marks(), owner), S_OK);
  EXPECT_EQ(chain_test::Probe(out), "dss_sp,11025,1");
  const std::string decoded = vs::testing::TestPath("saved_dss_sp.raw");
  // At 12000 Hz the half second is 6000 samples, or 20.8 frames of 288, so 21 frames are written.
  // Decoded at 264 samples each, they give 5544 samples or 11088 bytes.
  ASSERT_EQ(Shell("ffmpeg -y -v error -i " + out + " -f s16le " + decoded), 0);
  // Half a second at 12000 Hz in frames of 288 samples, which the decoder gives as 264 each.
  EXPECT_EQ(ReadBytes(decoded).size(), 21u * 264 * 2);
}

TEST_F(SaveTest, MixdownAppliesTheTracksGains) {
  const std::string source = Fixture("mix.wav", "-r 44100 -b 16 -c 2");
  MadeMultiTrack made;
  Load(source, made);
  // Load splits the stereo source into one mono track per channel.
  ASSERT_EQ(made.tracks.size(), 2u);
  auto mixed = [&](float gain) {
    // The gain is set on the tracks before the save, which reads it while mixing. It also goes
    // into the file name, so the two results don't overwrite each other.
    for (auto& track : made.tracks) track->SetVolume(gain);
    const std::string out = vs::testing::TestPath("mixed" + std::to_string(gain) + ".wav");
    Owner owner;
    // The mixdown argument 2 asks for a stereo mix, where 0 routes the tracks to the output
    // channels.
    EXPECT_EQ(Save(out, kFileKindWave, 32, made.multitrack.Get(), 2, {}, owner), S_OK);
    EXPECT_EQ(chain_test::Output("soxi -c " + out), "2");
    EXPECT_EQ(chain_test::Output("soxi -s " + out), "22050");
    return Floats(chain_test::SoxSamples(out, "float", 32));
  };
  // Low enough that the sum of both tracks never clips.
  const std::vector<float> full = mixed(0.5f);
  const std::vector<float> half = mixed(0.25f);
  ASSERT_EQ(full.size(), half.size());
  // 22050 frames of two channels make 44100 values.
  ASSERT_EQ(full.size(), 44100u);
  double energy = 0;
  for (size_t i = 0; i < full.size(); ++i) {
    // The 16-bit mix rounds each to its own step.
    EXPECT_NEAR(half[i], full[i] * 0.5f, 2.0 / 32768) << i;
    energy += full[i] * full[i];
  }
  // Two silent files would pass the comparison above, so the louder mix has to carry real signal:
  // an energy of 100 over 44100 values is an RMS level of about 0.05.
  EXPECT_GT(energy, 100.0);
}

TEST_F(SaveTest, ACancelledOrRefusedSaveKeepsTheOldFile) {
  const std::string source = Fixture("keep.wav", "-r 44100 -b 16 -c 2");
  MadeMultiTrack made;
  Load(source, made);
  const std::string target = vs::testing::TestPath("target.wav");
  wave_test::WriteBytes(target, {'o', 'l', 'd'});
  Owner owner;
  owner.cancelAt = 1;
  // The cancelled job reports its own code, not a general failure.
  EXPECT_EQ(Save(target, kFileKindWave, 16, made.multitrack.Get(), 0, {}, owner), static_cast<HRESULT>(0x83E80005));
  // The old bytes must survive a cancel, so the target can't be touched until the new file is
  // complete.
  EXPECT_EQ(ReadBytes(target), (std::vector<BYTE>{'o', 'l', 'd'}));
  EXPECT_EQ(owner.actions.back(), 6u);
  size_t left = 0;
  // The helper's temporary files start with QN and would lie beside the target; each one left
  // behind adds 1.
  for (const auto& entry : std::filesystem::directory_iterator(vs::testing::TestPath(""))) {
    left += entry.path().filename().string().starts_with("QN");
  }
  EXPECT_EQ(left, 0u);
  // Refusals that start nothing.
  Owner idle;
  FileInfoRecord info;
  info.kind = 99;
  BYTE record[kFileInfoRecordSize] = {};
  info.Write(record);
  // Each call below spoils one thing and leaves the rest valid, so the code returned belongs to
  // that one fault.
  EXPECT_EQ(helper->StartSave(idle.hwnd, target.c_str(), "", record, nullptr, 0, nullptr, 0, 0, nullptr, nullptr),
            E_INVALIDARG);
  info.kind = kFileKindWave;
  // The helper reads the byte record and not the struct, so a changed field has to be written out
  // again.
  info.Write(record);
  EXPECT_EQ(helper->StartSave(idle.hwnd, target.c_str(), "", nullptr, nullptr, 0, nullptr, 0, 0, nullptr, nullptr),
            E_POINTER);
  EXPECT_EQ(helper->StartSave(idle.hwnd, target.c_str(), "", record, nullptr, 0, nullptr, 5, 0, nullptr, nullptr),
            E_INVALIDARG);
  // Three markers are announced without a block to read them from.
  EXPECT_EQ(helper->StartSave(idle.hwnd, target.c_str(), "", record, nullptr, 3, nullptr, 0, 0, nullptr, nullptr),
            E_POINTER);
  EXPECT_EQ(helper->SetMixdown(7, 0), E_INVALIDARG);
  // This comes last because it takes away the multitrack that the calls above depend on.
  helper->SetMultiTrack(nullptr);
  EXPECT_EQ(helper->StartSave(idle.hwnd, target.c_str(), "", record, nullptr, 0, nullptr, 0, 0, nullptr, nullptr),
            E_POINTER);
  // The refusals come from the call itself: the owner gets no message, so a caller must not wait
  // for a close.
  EXPECT_TRUE(idle.actions.empty());
  EXPECT_EQ(ReadBytes(target), (std::vector<BYTE>{'o', 'l', 'd'}));
}

// A WAV's sizes are 32 bits: a save that would pass 4 GiB is refused before anything is written,
// routed or mixed down; other formats are not held to it.
TEST_F(SaveTest, AWaveSavePastFourGibibytesIsRefusedBeforeItStarts) {
  const std::string source = Fixture("long.wav", "-r 44100 -b 16 -c 2");
  MadeMultiTrack made;
  Load(source, made);
  // The right channel starts 1.1e9 frames in: 4.4 GB of 16-bit stereo.
  ASSERT_GE(made.tracks[1]->SetStart(1100000000), 0);
  const std::string target = vs::testing::TestPath("toolong.wav");
  // The target has old contents, so a refusal that had already opened it for writing would show.
  wave_test::WriteBytes(target, {'o', 'l', 'd'});
  // 0 routes the tracks and 2 mixes them to stereo; the length has to be worked out before the
  // start on both ways.
  for (const LONG mixed : {0, 2}) {
    SCOPED_TRACE(mixed);
    Owner owner;
    // The excess has a code of its own: 1.1e9 frames of 4 bytes are 4.4e9 bytes, past the
    // 4294967296 that 32 bits can count.
    EXPECT_EQ(Save(target, kFileKindWave, 16, made.multitrack.Get(), mixed, {}, owner),
              static_cast<HRESULT>(0x83E804B6));
    EXPECT_EQ(ReadBytes(target), (std::vector<BYTE>{'o', 'l', 'd'}));
  }
  size_t left = 0;
  for (const auto& entry : std::filesystem::directory_iterator(vs::testing::TestPath(""))) {
    left += entry.path().filename().string().starts_with("QN");
  }
  EXPECT_EQ(left, 0u);
  // 8-bit mono of the same length, 1.1 GB, starts (and is cancelled at once).
  Owner owner;
  owner.cancelAt = 1;
  // At one byte per frame the size stays within 32 bits. The cancel code, in place of the size
  // code, proves that the save got past the check.
  EXPECT_EQ(Save(target, kFileKindWave, 8, made.multitrack.Get(), 1, {}, owner), static_cast<HRESULT>(0x83E80005));
}

// A caller that made its own temporary file (created empty) gets it written in place: no file of
// the helper's appears beside it, and a failed write leaves it empty.
TEST_F(SaveTest, AnEmptyTargetIsWrittenInPlaceAndLeftEmptyByAFailure) {
  const std::string source = Fixture("inplace.wav", "-r 44100 -b 16 -c 2");
  MadeMultiTrack made;
  Load(source, made);
  const std::string folder = vs::testing::TestPath("own");
  std::filesystem::create_directories(folder);
  // The folder is new and holds just this file, so whatever else appears in it during the save is
  // counted below.
  const std::string target = folder + "/QN1234.tmp";
  // The inode identifies the file behind the name: rewriting keeps it, while renaming another file
  // over the target would change it. A file that can't be found gives 0.
  auto inode = [](const std::string& path) {
    struct stat status{};
    return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
  };
  // The cancelled save comes first and the complete one, with cancelAt 0, second.
  for (int cancelAt : {1, 0}) {
    SCOPED_TRACE(cancelAt);
    // Being empty is what selects writing in place; a target with contents is kept until the save
    // succeeds. So the file is emptied before each turn, ahead of reading its inode.
    wave_test::WriteBytes(target, {});
    const auto before = inode(target);
    Owner owner;
    owner.cancelAt = cancelAt;
    const HRESULT result = Save(target, kFileKindWave, 16, made.multitrack.Get(), 0, Marks(), owner);
    EXPECT_EQ(inode(target), before) << "written in place, not renamed over";
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) files += entry.exists();
    // The one file is the target itself, whether the save was cancelled or finished.
    EXPECT_EQ(files, 1u);
    if (cancelAt) {
      EXPECT_EQ(result, static_cast<HRESULT>(0x83E80005));
      // Whatever was written before the cancel has to be cut off again, as there is no temporary
      // file to throw away.
      EXPECT_TRUE(ReadBytes(target).empty());
    } else {
      ASSERT_EQ(result, S_OK);
      // The name ends in .tmp, so sox has to be told that it holds a WAV.
      const std::vector<BYTE> written = chain_test::SoxSamples(target, "signed", 16, "-t wav");
      EXPECT_FALSE(written.empty());
      // Source and target are both 16-bit and no gain is applied, so splitting, routing and
      // writing must return identical samples.
      EXPECT_EQ(written, chain_test::SoxSamples(source, "signed", 16));
    }
  }
}

}  // namespace
}  // namespace fileio_test
