// The MP3 reader as VsStreams loads it: files made by lame and ffmpeg at test time, decoded through
// chains into the WAV writer and compared with mpg123's decode of the same files; their values,
// seeks, running averages, and damaged files.
#include <set>

#include "modules/testing/bounded_child.h"
#include "modules/testing/coded_reader_support.h"
#include "modules/testing/chain_support.h"
#include "common/mpeg/mpeg_frame_header.h"
#include "modules/rd_mp3/mp3_decoder.h"
#include "modules/rd_mp3/parallel_frame_decoder.h"
#include "modules/rd_mp3/vbr_header_probe.h"

namespace {

using namespace chain_test;
using namespace coded_reader_test;


// One row per fixture file: the file's name and the values the reader must report for it. Zero in
// version is MPEG-1 and one is MPEG-2; fileFormat follows the reader's FileKind, so 1 is a plain
// file and 3 a RIFF WAVE. A new fixture needs every column right, because several tests walk all
// the rows.
struct Fixture {
  const char* name;
  DWORD rate;
  WORD channels;
  LONG vbr;
  LONG version;
  LONG channelMode;
  LONG fileFormat;
  LONG bitrate;  // "Bitrate" for constant rates; 0 to skip
};

// The fixtures, made once: CBR with an "Info" tag, VBR with Xing, CBR without a tag, MPEG-2 mono,
// ID3 tags at both ends, and MPEG audio in RIFF WAVE.
const std::vector<Fixture>& Fixtures() {
  // The static local runs the encoders on the first call only; later calls return the same rows. A
  // test that reads a fixture by name without walking the rows must still call this function
  // first, or the file may not exist. Failures are EXPECTs, since an ASSERT cannot return from a
  // function that yields a value.
  static const std::vector<Fixture> fixtures = [] {
    const std::string source = Made("source.wav");
    const std::string mono = Made("mono.wav");
    // Three seconds with a sweep in one channel and a steady tone in the other, so swapped or
    // merged channels change the samples.
    EXPECT_EQ(Sh("sox -n -r 44100 -c 2 -b 16 " + source + " synth 3 sine 200-4000 sine 550 vol 0.5"), 0);
    // Halving the rate to 22050 Hz is what makes lame write MPEG-2, whose Layer III frames hold
    // 576 samples instead of 1152.
    EXPECT_EQ(Sh("sox " + source + " -r 22050 -c 1 " + mono), 0);
    EXPECT_EQ(Sh("lame --quiet -b 128 " + source + " " + Made("cbr.mp3")), 0);
    EXPECT_EQ(Sh("lame --quiet -V 2 " + source + " " + Made("vbr.mp3")), 0);
    // With -t the first frame is already sound and sits at byte 0. PlainFrames walks this file
    // from its first byte and relies on that.
    EXPECT_EQ(Sh("lame --quiet -b 128 -t " + source + " " + Made("notag.mp3")), 0);
    EXPECT_EQ(Sh("lame --quiet -b 64 -m m " + mono + " " + Made("mono22.mp3")), 0);
    EXPECT_EQ(Sh("lame --quiet -b 160 --add-id3v2 --tt Title --ta Artist " + source + " " + Made("tagged.mp3")), 0);
    // The name ends in .mp3 but -f wav wraps the frames in RIFF WAVE, so the reader has to go by
    // the contents.
    EXPECT_EQ(Sh("ffmpeg -y -v error -i " + source + " -c:a libmp3lame -b:a 128k -f wav " + Made("wave55.mp3")), 0);
    // The columns follow the struct's order. The VBR row leaves its bit rate at 0 because the
    // quality setting does not fix an average in advance.
    return std::vector<Fixture>{
        {"cbr.mp3", 44100, 2, 0, 0, 1, 1, 128000},   {"vbr.mp3", 44100, 2, 1, 0, 1, 1, 0},
        {"notag.mp3", 44100, 2, 0, 0, 1, 1, 128000}, {"mono22.mp3", 22050, 1, 0, 1, 3, 1, 64000},
        {"tagged.mp3", 44100, 2, 0, 0, 1, 1, 160000}, {"wave55.mp3", 44100, 2, 0, 0, 1, 3, 128000},
    };
  }();
  return fixtures;
}

// The reference decode, as raw 16-bit samples. --no-gapless keeps the encoder's delay and padding,
// which the reader delivers too; without it the two lengths would differ. A failed run gives an
// empty vector, so callers check the size before they trust a comparison. Each call overwrites the
// same raw file, which is read back before returning.
std::vector<BYTE> Mpg123(const std::string& path) {
  const std::string out = Made("mpg123.raw");
  if (Sh("mpg123 --no-gapless -q -s " + path + " > " + out) != 0) return {};
  return ReadBytes(out);
}

// Holds one open reader for the length of a scope. The query methods use the pointer unchecked, so
// a test has to assert that result is S_OK before it calls them.
struct Opened {
  IStreamReader* reader = nullptr;
  HRESULT result = E_FAIL;
  Opened(Streams& streams, const std::string& path) {
    void* out = nullptr;
    result = streams.Functions()->OpenReader(path.c_str(), 0x20202020, 0x20202020, &out);
    // A failed open leaves the pointer null, and the destructor then has nothing to release.
    reader = SUCCEEDED(result) ? static_cast<IStreamReader*>(out) : nullptr;
  }
  ~Opened() {
    if (reader) {
      reader->SetState(nullptr, 6);
      reader->Release();
    }
  }
  // Gives -12345 for a key the reader refuses, which keeps a refusal apart from a real answer of
  // 0. The value is set again after a failed call in case that call wrote into it.
  LONG Int(const char* key) const {
    IStreamAttributes* attributes = Query<IStreamAttributes>(reader, "VNATTR  ");
    LONG value = -12345, size = 4;
    if (attributes->GetAttribute(key, kAttributeInt, &value, &size) != S_OK) value = -12345;
    attributes->Release();
    return value;
  }
  std::string Text(const char* key) const {
    IStreamAttributes* attributes = Query<IStreamAttributes>(reader, "VNATTR  ");
    // The buffer starts zeroed and the call's status is dropped, so a key that writes nothing
    // reads as an empty string.
    char buffer[512] = {};
    LONG size = sizeof(buffer);
    attributes->GetAttribute(key, kAttributeText, buffer, &size);
    attributes->Release();
    return buffer;
  }
  // The duration in sample frames, one sample of every channel, not in MPEG frames: one second at
  // 44100 Hz is 44100 here and about 38 MPEG frames.
  int64_t Frames() const {
    StreamPosition duration{kUnitFrames, 0};
    reader->GetDuration(nullptr, &duration);
    return duration.value;
  }
};

// If ffprobe prints no number, atof gives 0 and the caller's comparison fails, so no separate
// check is made here.
double ProbeSeconds(const std::string& path) {
  return std::atof(Output("ffprobe -v error -show_entries format=duration -of csv=p=0 " + path).c_str());
}

// Runs the whole path from file to WAV for every fixture and demands identical bytes, not merely
// similar sound. It therefore also catches an extra or missing frame at either end.
TEST(Mp3ReaderTest, ChainsToTheWaveWriterGiveMpg123sSamples) {
  Streams streams;
  ASSERT_NE(streams.manager, nullptr);
  for (const Fixture& f : Fixtures()) {
    SCOPED_TRACE(f.name);
    const std::string in = Made(f.name);
    const std::string out = Made(std::string(f.name) + ".out.wav");
    const LONG result = Convert(streams, in, out, SetFormat("Wave_Format", Pcm(f.rate, 16, f.channels)));
    EXPECT_EQ(result, static_cast<LONG>(0x03EA00CB));
    const std::vector<BYTE> ours = SoxSamples(out, "signed", 16);
    // mpg123 reads RIFF files by their sync words; the WAVE fixture's reference is ffmpeg's raw stream.
    std::vector<BYTE> reference;
    if (f.fileFormat == 3) {
      // The stream copy takes the frames out of the RIFF wrapper without encoding them again, so
      // the reference is made from the same coded data.
      const std::string bare = Made("bare.mp3");
      ASSERT_EQ(Sh("ffmpeg -y -v error -i " + in + " -c:a copy -f mp3 " + bare), 0);
      reference = Mpg123(bare);
    } else {
      reference = Mpg123(in);
    }
    // Guards against an empty or very short reference, which a failed mpg123 run gives. The bound
    // is a quarter of a second in 16-bit stereo at 44100 Hz and one second for the mono fixture,
    // against three seconds of source.
    ASSERT_GT(reference.size(), 44100u);
    // The sizes are compared on their own so that a failure shows how far apart they are; the
    // comparison of contents below says only yes or no.
    EXPECT_EQ(ours.size(), reference.size());
    EXPECT_TRUE(ours == reference) << "sample for sample";
  }
}

// A stereo file long enough for several ranges of frames decodes on several threads, and gives
// mpg123's samples as the short ones do.
TEST(Mp3ReaderTest, LongStereoFilesGiveMpg123sSamples) {
  Streams streams;
  ASSERT_NE(streams.manager, nullptr);
  const std::string source = Made("long.wav");
  // Thirty seconds at 44100 Hz are about 1150 frames of 1152 samples, against some 115 in the
  // three-second fixtures.
  ASSERT_EQ(Sh("sox -n -r 44100 -c 2 -b 16 " + source + " synth 30 sine 100-6000 sine 440 vol 0.5"), 0);
  // Both encodes go into the same file names, one after the other. The variable rate matters
  // because its frame lengths differ, so range boundaries cannot be found from a constant frame
  // size.
  for (const char* encode : {"-b 128", "-V 2"}) {
    SCOPED_TRACE(encode);
    const std::string in = Made("long.mp3");
    ASSERT_EQ(Sh(std::string("lame --quiet ") + encode + " " + source + " " + in), 0);
    const std::string out = Made("long.out.wav");
    EXPECT_EQ(Convert(streams, in, out, SetFormat("Wave_Format", Pcm(44100, 16, 2))), static_cast<LONG>(0x03EA00CB));
    const std::vector<BYTE> reference = Mpg123(in);
    // Twenty-five seconds of 16-bit stereo in bytes, a little under the source's thirty: enough to
    // show that the reference decode ran through.
    ASSERT_GT(reference.size(), 44100u * 4 * 25);
    const std::vector<BYTE> ours = SoxSamples(out, "signed", 16);
    EXPECT_EQ(ours.size(), reference.size());
    EXPECT_TRUE(ours == reference) << "sample for sample";
  }
}

// The duration is the frames the reader delivers, to the frame: with a LAME "Info" or Xing frame
// (not sound), without one, with tags, from ffmpeg, in RIFF WAVE, and cut in a frame.
TEST(Mp3ReaderTest, TheDurationIsTheFramesTheReaderDelivers) {
  // Compares two independent figures: what the reader claims right after opening, and what a full
  // conversion of the same file really writes. The claim must match exactly, since it is a count
  // of frames and not an estimate from the bit rate.
  Streams streams;
  ASSERT_NE(streams.manager, nullptr);
  struct File {
    std::string name;
    WORD channels;
    DWORD rate;
  };
  std::vector<File> files;
  for (const Fixture& f : Fixtures()) files.push_back({f.name, f.channels, f.rate});
  // 2.345 seconds are about 103414 samples, or 89.8 frames, so the encoder has to pad the last
  // one. A duration taken from the source's length instead of the coded frames would be wrong
  // here.
  const std::string odd = Made("odd.wav");
  ASSERT_EQ(Sh("sox -n -r 44100 -c 2 -b 16 " + odd + " synth 2.345 sine 300 sine 900 vol 0.4"), 0);
  const struct {
    const char* name;
    const char* make;  // from %s into %s
  } made[] = {
      {"ffxing.mp3", "ffmpeg -y -v error -i %s -c:a libmp3lame -b:a 96k %s"},
      {"ffvbr.mp3", "ffmpeg -y -v error -i %s -c:a libmp3lame -q:a 4 %s"},
      {"ffbare.mp3", "ffmpeg -y -v error -i %s -c:a libmp3lame -b:a 128k -write_xing 0 %s"},
      {"lamevbr5.mp3", "lame --quiet -V 5 %s %s"},
      {"id3v1.mp3", "lame --quiet -b 112 --id3v1-only --tt Title %s %s"},
  };
  // The format strings come from the table, so each must hold exactly two %s, the source first and
  // the target second.
  for (const auto& m : made) {
    char command[512];
    std::snprintf(command, sizeof(command), m.make, odd.c_str(), Made(m.name).c_str());
    ASSERT_EQ(Sh(command), 0) << m.name;
    files.push_back({m.name, 2, 44100});
  }
  std::vector<BYTE> cut = ReadBytes(Made("notag.mp3"));
  // Drops the last third of an untagged file. No header is left to state a length, so the count
  // has to come from the frames that remain.
  cut.resize(cut.size() * 2 / 3 + 5);
  WriteBytes(Made("cut.mp3"), cut);
  files.push_back({"cut.mp3", 2, 44100});
  for (const auto& [name, channels, rate] : files) {
    SCOPED_TRACE(name);
    int64_t examined = 0;
    {
      // The inner scope closes this reader before the conversion opens the same file again.
      Opened opened(streams, Made(name));
      ASSERT_EQ(opened.result, S_OK);
      examined = opened.Frames();
    }
    const std::string out = Made(name + ".frames.wav");
    const LONG result = Convert(streams, Made(name), out, SetFormat("Wave_Format", Pcm(rate, 16, channels)));
    EXPECT_EQ(result, static_cast<LONG>(0x03EA00CB));
    // Bytes to sample frames: four bytes each in stereo and two in mono.
    const int64_t delivered = static_cast<int64_t>(SoxSamples(out, "signed", 16).size() / (2u * channels));
    // Without this check, a reader that reports nothing and delivers nothing would pass the
    // equality below.
    EXPECT_GT(delivered, 0);
    EXPECT_EQ(examined, delivered);
  }
}

// A check against a decoder other than mpg123. Two decoders round differently, so this asks for a
// high signal-to-noise ratio instead of equal samples.
TEST(Mp3ReaderTest, FfmpegsDecodeAgreesWithinTheDecodersRounding) {
  Streams streams;
  ASSERT_NE(streams.manager, nullptr);
  const std::string in = Made(Fixtures()[0].name);
  const std::string out = Made("ffmpeg_cmp.wav");
  ASSERT_EQ(Convert(streams, in, out, SetFormat("Wave_Format", Pcm(44100, 16, 2))), static_cast<LONG>(0x03EA00CB));
  const std::string ref = Made("ffmpeg.raw");
  // ffmpeg trims the encoder's delay; the best lag finds it.
  ASSERT_EQ(Sh("ffmpeg -y -v error -i " + in + " -f s16le " + ref), 0);
  const std::vector<int16_t> ours = Samples16(SoxSamples(out, "signed", 16));
  const std::vector<int16_t> theirs = Samples16(ReadBytes(ref));
  // lame's usual delay of 576 samples plus the 529 of a Layer III decoder make 1105, which lies
  // within the 1200 passed here.
  EXPECT_GT(BestSnr(theirs, ours, 2, 1200), 60.0);
}

TEST(Mp3ReaderTest, ValuesAndDurationsOfEachFixture) {
  Streams streams;
  ASSERT_NE(streams.manager, nullptr);
  for (const Fixture& f : Fixtures()) {
    SCOPED_TRACE(f.name);
    Opened opened(streams, Made(f.name));
    ASSERT_EQ(opened.result, S_OK);
    EXPECT_EQ(opened.Int("Samplerate"), static_cast<LONG>(f.rate));
    EXPECT_EQ(opened.Int("Channels"), f.channels);
    EXPECT_EQ(opened.Int("BitPerSample"), 16);
    EXPECT_EQ(opened.Int("TypeVBR"), f.vbr);
    EXPECT_EQ(opened.Int("MpegVersion"), f.version);
    EXPECT_EQ(opened.Int("MpegLayer"), 3);
    EXPECT_EQ(opened.Int("MpegChannelMode"), f.channelMode);
    EXPECT_EQ(opened.Int("MP3FileFormat"), f.fileFormat);
    EXPECT_EQ(opened.Int("IsCompressedAudio"), 1);
    EXPECT_EQ(opened.Int("MP3PROEnable"), 0);
    // Zero marks the VBR row, whose average is known only after encoding.
    if (f.bitrate) EXPECT_EQ(opened.Int("Bitrate"), f.bitrate);
    EXPECT_EQ(opened.Text("ShortFileTypeName"), "MP3");
    // One MPEG frame in seconds, the tolerance against ffprobe. 1152 / 44100 and 576 / 22050 both
    // come to about 26 ms.
    const double frame = (f.version == 0 ? 1152.0 : 576.0) / f.rate;
    EXPECT_NEAR(opened.Frames() / static_cast<double>(f.rate), ProbeSeconds(Made(f.name)), frame);
    // The attribute is in whole milliseconds, so a small tolerance covers the rounding.
    EXPECT_NEAR(opened.Int("Duration") / 1000.0, opened.Frames() / static_cast<double>(f.rate), 0.002);
    const std::string mode = f.channelMode == 3 ? "Single Channel" : "Joint Stereo";
    // The texts show whole kbit/s, cut and not rounded. Taking the number from the attribute lets
    // the VBR fixture be checked too, and ties the text to the number.
    const int kbps = opened.Int("Bitrate") / 1000;
    // Gives for instance "128kbps 44100Hz" at a constant rate; a VBR file has its average in
    // brackets after "VBR".
    const std::string line = (f.vbr ? "VBR (av. " + std::to_string(kbps) + "kbps) " : std::to_string(kbps) + "kbps ") +
                             std::to_string(f.rate) + "Hz";
    EXPECT_EQ(opened.Text("FormatName"), line + " " + mode);
    // Labels and values are separated by tabs and lines end in CR LF. Only the RIFF WAVE form adds
    // its note to the version line.
    const std::string first = std::string("Version\tMPEG-") + (f.version == 0 ? "1" : "2") + " Layer-3" +
                              (f.fileFormat == 3 ? " (WAVE MP3)" : "") + "\r\n";
    EXPECT_EQ(opened.Text("FileInfo"), first + "Format\t" + line + "\r\n\t" + mode + "\r\nCopyright\tNo\r\nOriginal\tYes\r\n");
    // A text key asked for as a number is answered with 0, while the two keys after it are refused
    // and give the marker value.
    EXPECT_EQ(opened.Int("FileInfo"), 0) << "a text asked as a number";
    EXPECT_EQ(opened.Int("NoSuchKey"), -12345);
    EXPECT_EQ(opened.Int("WaveReader_Format"), -12345);
  }
}

// Three behaviours on one tagged file: tag texts come through the attribute interface, the source
// type differs from the class id, and a request for writer settings fails in a defined way.
TEST(Mp3ReaderTest, TagsAnswerFirstAndTheWriterPresetIsMissing) {
  Streams streams;
  ASSERT_NE(streams.manager, nullptr);
  // Called only so that the files exist.
  Fixtures();
  Opened opened(streams, Made("tagged.mp3"));
  ASSERT_EQ(opened.result, S_OK);
  EXPECT_EQ(opened.Text("TitleName"), "Title");
  EXPECT_EQ(opened.Text("ArtistName"), "Artist");
  IStreamAttributes* attributes = Query<IStreamAttributes>(opened.reader, "VNATTR  ");
  uint64_t id = 0;
  LONG size = 8;
  // The 64-bit attribute answers with the mp3PRO id even for this plain MP3, while GetClassId just
  // below gives the plain reader's id. Callers that compare ids have to know which of the two they
  // hold.
  EXPECT_EQ(attributes->GetAttribute("SourceType", kAttributeInt64, &id, &size), S_OK);
  EXPECT_EQ(id, StreamId("VNMP3PR ").Value());
  attributes->Release();
  EXPECT_EQ(opened.reader->GetClassId(), StreamId("VNMP3R  ").Value());
  IFileInfo* info = Query<IFileInfo>(opened.reader, "VNFINFO ");
  ASSERT_NE(info, nullptr);
  IStreamObject* settings = nullptr;
  EXPECT_EQ(info->CreateWriterSettings(&settings), -1) << "no module registers the MP3 writer's settings";
  info->Release();
  void* other = nullptr;
  // The same object answers to the mp3PRO id as well. The pointer carries a reference of its own,
  // released on the next line.
  EXPECT_EQ(opened.reader->QueryInterface(StreamId("VNMP3PR ").lo, StreamId("VNMP3PR ").hi, &other), S_OK);
  static_cast<IStreamObject*>(other)->Release();
}

// Reads through the synchronous interface from `at` frames: the frames delivered and the position
// the reader reported.
std::vector<BYTE> ReadFrom(Streams& streams, IStreamReader* reader, int64_t at, int64_t* placed) {
  // The sync interface and the packet are both released at the end, so one open reader can be read
  // from several times in a row.
  ISyncReader* sync = Query<ISyncReader>(reader, "VNSYNCR ");
  IAudioPacket* packet = streams.Create<IAudioPacket>("VNPACA  ");
  // Packets of 200 ms: in 16-bit stereo at 44100 Hz that is 8820 sample frames, or 35280 bytes.
  StreamPosition size{kUnitMilliseconds, 200};
  packet->SetFormat(sync->GetOutputFormat(), &size);
  std::vector<BYTE> all;
  EXPECT_EQ(sync->StartReading(), S_OK);
  // SetPosition writes the place it reached back into this struct. That is what the caller gets in
  // placed, and it can differ from the request.
  StreamPosition where{kUnitFrames, at};
  EXPECT_EQ(sync->SetPosition(&where), S_OK);
  *placed = where.value;
  // The bound stops a reader that never reports its end. 10000 packets of 200 ms are over half an
  // hour, far beyond these files.
  for (int guard = 0; guard < 10000; ++guard) {
    // A failure and the end of the stream both finish the loop, so a failed read shows up only as
    // missing sound. The packet marked as the end adds nothing to the result.
    if (FAILED(sync->ReadPacket(packet)) || packet->IsEndOfStream()) break;
    StreamPosition length{kUnitBytes, 0};
    packet->GetLength(&length);
    const BYTE* data = static_cast<const BYTE*>(packet->GetData());
    all.insert(all.end(), data, data + length.value);
  }
  sync->StopReading();
  packet->Release();
  sync->Release();
  return all;
}

// Runs three seeks on one open reader, each after the earlier read has gone to the end. It thus
// also checks that the decoder can start again after its end.
TEST(Mp3ReaderTest, SeeksToTheStartTheMiddleAndPastTheEnd) {
  Streams streams;
  ASSERT_NE(streams.manager, nullptr);
  Fixtures();
  for (const char* name : {"cbr.mp3", "vbr.mp3"}) {
    SCOPED_TRACE(name);
    const std::vector<BYTE> reference = Mpg123(Made(name));
    Opened opened(streams, Made(name));
    ASSERT_EQ(opened.result, S_OK);
    const int64_t total = opened.Frames();
    int64_t placed = -1;
    EXPECT_TRUE(ReadFrom(streams, opened.reader, 0, &placed) == reference);
    EXPECT_EQ(placed, 0);

    const std::vector<BYTE> middle = ReadFrom(streams, opened.reader, total / 2, &placed);
    // Byte-rate seeks land on a frame near the request; the table's seeks report the request.
    EXPECT_NEAR(static_cast<double>(placed), total / 2.0, 1152.0 * 2);
    const int64_t leftFrames = static_cast<int64_t>(middle.size() / 4);
    // What remains after the seek must agree with the position the reader reported, within 4410
    // sample frames or 100 ms.
    EXPECT_NEAR(static_cast<double>(leftFrames), static_cast<double>(total - placed), 44100 * 0.1);
    // Past the bit reservoir's first frames the decode continues the full one.
    const std::vector<int16_t> full = Samples16(reference);
    const std::vector<int16_t> tail = Samples16(middle);
    ASSERT_GT(tail.size(), 20000u);
    // Counted in single 16-bit values, left and right together: 4608 values are 2304 samples a
    // channel, or two MPEG frames.
    const int64_t skip = 4 * 1152;
    // Both decodes end on the same last sample, so they are lined up from the end and the exact
    // landing place does not matter. With 130000 values in the tail, the last 125392 of each are
    // compared. The size check above keeps the subtraction from going below zero.
    std::vector<int16_t> theirs(full.end() - (tail.size() - skip), full.end());
    std::vector<int16_t> ours(tail.begin() + skip, tail.end());
    EXPECT_GT(BestSnr(theirs, ours, 2, 0), 40.0);

    // A seek beyond the end is accepted and gives no sound, rather than wrapping round or
    // repeating the last frames.
    EXPECT_TRUE(ReadFrom(streams, opened.reader, total * 3, &placed).empty()) << "nothing after the end";
  }
}

// The Xing header of a lame file: where its flags word sits.
size_t XingFlags(const std::vector<BYTE>& bytes) {
  // Looks only through the first 4096 bytes and stops early enough that the four bytes of the
  // flags word are inside the file. Zero means not found; a real result is at least 4, so the two
  // cannot be confused.
  for (size_t i = 0; i + 8 < bytes.size() && i < 4096; ++i) {
    if (std::memcmp(&bytes[i], "Xing", 4) == 0 || std::memcmp(&bytes[i], "Info", 4) == 0) return i + 4;
  }
  return 0;
}

// Opens the same VBR sound twice, once with its seek table and once with the table's flag cleared,
// and watches which values move during a decode.
TEST(Mp3ReaderTest, WithoutATableTheBitrateFollowsTheDecodeAndWithOneTheHeaderHolds) {
  Streams streams;
  ASSERT_NE(streams.manager, nullptr);
  Fixtures();
  std::vector<BYTE> bytes = ReadBytes(Made("vbr.mp3"));
  const size_t flags = XingFlags(bytes);
  ASSERT_GT(flags, 0u);
  ASSERT_TRUE(bytes[flags + 3] & 4) << "lame writes a table";
  // The flags word is big-endian, so its lowest bits are in the fourth byte, where 4 marks the
  // table. Only the flag goes; the table's bytes stay, and nothing else in the file shifts.
  bytes[flags + 3] &= ~4;
  WriteBytes(Made("vbr_notoc.mp3"), bytes);

  for (bool table : {false, true}) {
    SCOPED_TRACE(table ? "table" : "no table");
    Opened opened(streams, Made(table ? "vbr.mp3" : "vbr_notoc.mp3"));
    ASSERT_EQ(opened.result, S_OK);
    const LONG bitrate = opened.Int("Bitrate");
    const LONG duration = opened.Int("Duration");
    int64_t placed = 0;
    ISyncReader* sync = Query<ISyncReader>(opened.reader, "VNSYNCR ");
    IAudioPacket* packet = streams.Create<IAudioPacket>("VNPACA  ");
    StreamPosition size{kUnitMilliseconds, 200};
    packet->SetFormat(sync->GetOutputFormat(), &size);
    ASSERT_EQ(sync->StartReading(), S_OK);
    StreamPosition start{kUnitFrames, 0};
    sync->SetPosition(&start);
    // Each set starts with the value seen at open. One member at the end means the value never
    // changed.
    std::set<LONG> bitrates{bitrate}, durations{duration};
    // Six packets of 200 ms decode 1.2 of the three seconds, so the average is observed well
    // before the end.
    for (int i = 0; i < 6; ++i) {
      ASSERT_EQ(sync->ReadPacket(packet), S_OK);
      bitrates.insert(opened.Int("Bitrate"));
      durations.insert(opened.Int("Duration"));
    }
    sync->StopReading();
    packet->Release();
    sync->Release();
    (void)placed;
    // The duration is the frames counted at open either way.
    EXPECT_EQ(durations.size(), 1u);
    if (table) {
      EXPECT_EQ(bitrates.size(), 1u);
    } else {
      EXPECT_GT(bitrates.size(), 2u) << "the running average moves";
    }
  }
}

// A sink that turns packets down must get the same packet again. The test checks this by position
// and by content, so a skipped packet and a doubled one both fail.
TEST(Mp3ReaderTest, RefusedPacketsComeAgainAndLoseNothing) {
  Streams streams;
  ASSERT_NE(streams.manager, nullptr);
  Fixtures();
  const std::vector<BYTE> reference = Mpg123(Made("cbr.mp3"));
  Opened opened(streams, Made("cbr.mp3"));
  ASSERT_EQ(opened.result, S_OK);
  TestSink sink(streams);
  ASSERT_EQ(ConnectFirstPins(opened.reader, &sink), S_OK);
  ChainOwner owner(streams);
  opened.reader->SetOwner(&owner);
  sink.SetOwner(&owner);
  sink.refuseEveryOther = true;
  ASSERT_EQ(opened.reader->SetState(nullptr, 1), S_OK);
  ASSERT_TRUE(sink.WaitForEnd());
  // Stops the reader before the arrivals are looked at, so that it no longer delivers into the
  // sink while the loop below reads it.
  opened.reader->SetState(nullptr, 0);
  // The owner is declared after the reader and so is destroyed first; the reader must not keep a
  // pointer to it.
  opened.reader->SetOwner(nullptr);
  std::vector<BYTE> all;
  int64_t expected = 0;
  for (const auto& arrival : sink.arrivals) {
    // Each packet has to start where the one before ended, counted in sample frames of four bytes.
    EXPECT_EQ(arrival.start, expected);
    expected += static_cast<int64_t>(arrival.bytes.size() / 4);
    all.insert(all.end(), arrival.bytes.begin(), arrival.bytes.end());
  }
  // Makes sure the refusals really happened: about one for every packet accepted. Otherwise the
  // test would pass without trying anything.
  EXPECT_GE(sink.refused, static_cast<int>(sink.arrivals.size()) - 1);
  EXPECT_TRUE(all == reference);
}

// CBR frames of a lame file without a tag.
struct Frames {
  std::vector<BYTE> bytes;
  std::vector<size_t> starts;  // of every whole frame, by the headers' lengths
};
// Steps from header to header by each frame's own length and stops at the first place that is not
// a valid header. It does no searching, so it suits only a file whose first byte starts a frame.
Frames PlainFrames() {
  Fixtures();
  Frames frames;
  frames.bytes = ReadBytes(Made("notag.mp3"));
  for (size_t at = 0; at + 4 <= frames.bytes.size();) {
    // The header is big-endian. The first byte is widened before its shift, because 0xFF moved up
    // by 24 bits does not fit a signed int.
    const MpegFrameHeader next(static_cast<uint32_t>(frames.bytes[at]) << 24 | frames.bytes[at + 1] << 16 |
                               frames.bytes[at + 2] << 8 | frames.bytes[at + 3]);
    if (!next.IsValid()) break;
    frames.starts.push_back(at);
    at += static_cast<size_t>(next.Length());
  }
  // Later tests index up to the entry at 20, so a shorter list would put them out of bounds.
  EXPECT_GT(frames.starts.size(), 20u);
  return frames;
}

// The frames of a file from its first run of three headers on, as the reader notes them.
ParallelFrameDecoder::Stream WalkFrames(const std::vector<BYTE>& bytes) {
  // Fewer than four bytes left give a header of 0, which has no sync bits and is not valid. The
  // loops below therefore end at the end of the data without bounds checks of their own.
  auto headerAt = [&bytes](size_t at) {
    return MpegFrameHeader(at + 4 <= bytes.size() ? static_cast<uint32_t>(bytes[at]) << 24 | bytes[at + 1] << 16 |
                                                        bytes[at + 2] << 8 | bytes[at + 3]
                                                  : 0);
  };
  // Tries every byte as a start until three valid headers follow one another at their stated
  // lengths. This passes over an ID3v2 tag and chance sync patterns inside it.
  size_t first = 0;
  for (; first + 4 <= bytes.size(); ++first) {
    size_t at = first;
    int run = 0;
    for (; run < 3 && headerAt(at).IsValid(); ++run) at += static_cast<size_t>(headerAt(at).Length());
    if (run == 3) break;
  }
  ParallelFrameDecoder::Stream stream;
  // The whole size, not the last frame's end: the last range also takes whatever trails the
  // frames, as the single decoder does.
  stream.end = bytes.size();
  VbrHeaderProbe probe;
  probe.Parse(bytes.data() + first, bytes.size() - first, bytes.size() - first);
  // Marks a first frame that carries no sound; the range decoder then expects one frame less from
  // the first range.
  stream.firstIsTag = probe.GetHeader() && probe.GetHeader()->tagFrame;
  size_t at = first;
  // Only frames that fit completely are noted.
  for (; headerAt(at).IsValid() && at + static_cast<size_t>(headerAt(at).Length()) <= bytes.size();
       at += static_cast<size_t>(headerAt(at).Length())) {
    // The decoded size of one frame, taken from the first: 1152 samples, two channels and two
    // bytes make 4608. It holds for the whole stream only while the format stays the same.
    if (stream.frames.empty()) stream.frameBytes = static_cast<DWORD>(headerAt(at).SamplesPerFrame() * headerAt(at).Channels() * 2);
    stream.frames.push_back(at);
  }
  // One extra entry closes the last frame, so the length of any frame is the next entry less its
  // own.
  stream.frames.push_back(at);
  return stream;
}

// One decoder through the whole file, fed at once.
std::vector<BYTE> DecodeAlone(const std::vector<BYTE>& bytes) {
  // The yardstick for the threaded decode: the same decoder class with no ranges and no lead-in.
  Mp3Decoder decoder;
  EXPECT_FALSE(Mp3Decoder::IsError(decoder.Create()));
  decoder.Fill(bytes.data(), static_cast<DWORD>(bytes.size()));
  decoder.SetEndOfStream();
  std::vector<BYTE> sound, block(8192);
  // got starts at 1 only to enter the loop; a decode that yields nothing ends it.
  for (DWORD got = 1; got > 0;) {
    EXPECT_FALSE(Mp3Decoder::IsError(decoder.Decode(block.data(), static_cast<DWORD>(block.size()), &got)));
    sound.insert(sound.end(), block.begin(), block.begin() + got);
  }
  return sound;
}

// Ranges of frames of an MPEG-1 stereo stream decoded on several threads, each on its own decoder
// after a lead-in, give the one decoder's sound sample for sample: at every range boundary, where
// Layer III's bit reservoir reaches back over several frames (VBR, a low rate), after tag frames,
// in Layer II, and with a second "Info" frame in the middle where two encodes follow each other.
TEST(Mp3ReaderTest, RangesDecodedOnSeveralThreadsGiveTheOneDecodersSound) {
  // The files are chosen so that a wrong lead-in would show. With too little earlier data, a
  // range's first frames miss main data or filter history and differ from the single decode.
  Fixtures();
  const std::string source = Made("source.wav");
  const struct {
    const char* name;
    const char* make;  // from %s into %s
  } made[] = {
      {"p_cbr.mp3", "lame --quiet -b 128 %s %s"},
      {"p_vbr.mp3", "lame --quiet -V 0 %s %s"},
      {"p_ffmpeg.mp3", "ffmpeg -y -v error -i %s -c:a libmp3lame -q:a 6 %s"},
      {"p_low32.mp3", "lame --quiet -b 40 --resample 32 %s %s"},
      {"p_tagged.mp3", "lame --quiet -b 96 --add-id3v2 --tt Title %s %s"},
      {"p_layer2.mp3", "ffmpeg -y -v error -i %s -c:a mp2 -b:a 160k -f mp2 %s"},
  };
  std::vector<std::string> files;
  for (const auto& m : made) {
    char command[512];
    std::snprintf(command, sizeof(command), m.make, source.c_str(), Made(m.name).c_str());
    ASSERT_EQ(Sh(command), 0) << m.name;
    files.push_back(m.name);
  }
  // Joins finished files byte for byte. The second file's tag frame then lies in mid-stream, where
  // a range's lead-in must not begin: a fresh decoder would take it for a stream header and drop a
  // frame of sound. Both parts share rate and channels, as the one frame size requires.
  for (const auto& [name, parts] : {std::pair<std::string, std::vector<std::string>>{"p_twice.mp3", {"p_cbr.mp3", "p_vbr.mp3"}},
                                    {"p_lowtwice.mp3", {"p_low32.mp3", "p_low32.mp3"}}}) {
    std::vector<BYTE> twice;
    for (const std::string& part : parts) {
      const std::vector<BYTE> bytes = ReadBytes(Made(part));
      twice.insert(twice.end(), bytes.begin(), bytes.end());
    }
    WriteBytes(Made(name), twice);
    files.push_back(name);
  }
  for (const std::string& name : files) {
    const std::vector<BYTE> bytes = ReadBytes(Made(name));
    const ParallelFrameDecoder::Stream stream = WalkFrames(bytes);
    const std::vector<BYTE> alone = DecodeAlone(bytes);
    ASSERT_GT(stream.frames.size(), 30u) << name;
    ASSERT_GT(alone.size(), 44100u) << name;
    // Ranges of 2 and 3 frames are shorter than the four-frame lead-in, which then spans earlier
    // ranges. 100 is the other extreme: three seconds at 32 kHz, some 85 frames, fit in a single
    // range.
    for (size_t rangeFrames : {2, 3, 16, 100}) {
      SCOPED_TRACE(name + " in ranges of " + std::to_string(rangeFrames));
      // Three workers keep up to six ranges under way. The byte source is called from the
      // constructor and from Read, on this thread, so it needs no lock.
      ParallelFrameDecoder decoder(
          stream,
          [&bytes](uint64_t offset, size_t length, std::vector<BYTE>* out) {
            // Cuts the request at the end of the data, as the source's contract allows; the copy
            // would otherwise run past the vector.
            const size_t from = std::min<size_t>(offset, bytes.size());
            out->assign(bytes.begin() + from, bytes.begin() + std::min(bytes.size(), from + length));
          },
          rangeFrames, 3);
      // 5000 is no multiple of the 4608 bytes of a frame, so single reads run across the
      // boundaries between ranges.
      std::vector<BYTE> sound, block(5000);
      ParallelFrameDecoder::Result result = ParallelFrameDecoder::Result::kMore;
      // A last short read still returns kMore; the end comes with a further read that delivers
      // nothing.
      while (result == ParallelFrameDecoder::Result::kMore) {
        DWORD got = 0;
        result = decoder.Read(block.data(), static_cast<DWORD>(block.size()), &got);
        sound.insert(sound.end(), block.begin(), block.begin() + got);
      }
      EXPECT_EQ(result, ParallelFrameDecoder::Result::kEnd) << "no range needed the one decoder";
      EXPECT_EQ(sound.size(), alone.size());
      EXPECT_TRUE(sound == alone) << "sample for sample";
    }
  }
}

// A range whose frames do not decode to what the frame table says (here the table lost a frame of
// the third range) stops the ranges there: what came before is the one decoder's sound, and the
// caller learns how much that was.
TEST(Mp3ReaderTest, ARangeThatDecodesOtherwiseHandsTheRestToTheOneDecoder) {
  // Checks the hand-over to the caller: sound before the faulty range arrives intact, nothing of
  // that range is delivered, and Delivered tells how much to skip.
  Fixtures();
  const std::vector<BYTE> bytes = ReadBytes(Made("notag.mp3"));
  ParallelFrameDecoder::Stream stream = WalkFrames(bytes);
  const std::vector<BYTE> alone = DecodeAlone(bytes);
  constexpr size_t kRange = 20;
  ASSERT_GT(stream.frames.size(), 4 * kRange);
  // Removes the entry at 45, within the range of entries 40 to 59. That range then covers 21 real
  // frames while the table counts 20, so it decodes to 96768 bytes where 92160 are expected and is
  // rejected.
  stream.frames.erase(stream.frames.begin() + 2 * kRange + 5);
  ParallelFrameDecoder decoder(
      stream,
      [&bytes](uint64_t offset, size_t length, std::vector<BYTE>* out) {
        const size_t from = std::min<size_t>(offset, bytes.size());
        out->assign(bytes.begin() + from, bytes.begin() + std::min(bytes.size(), from + length));
      },
      kRange, 2);
  // The buffer could take the whole file, so a single call passes through two good ranges and
  // meets the bad one. It still reports the bytes it had already copied.
  std::vector<BYTE> sound(alone.size());
  DWORD got = 0;
  EXPECT_EQ(decoder.Read(sound.data(), static_cast<DWORD>(sound.size()), &got),
            ParallelFrameDecoder::Result::kSequential);
  // Two ranges of 20 frames at 4608 bytes: 184320. The file has no tag frame, so no frame is
  // missing from the first range.
  EXPECT_EQ(got, 2 * kRange * stream.frameBytes);
  EXPECT_EQ(decoder.Delivered(), got);
  EXPECT_TRUE(std::equal(sound.begin(), sound.begin() + got, alone.begin()));
}

// The scan's starting frame cannot be read directly, so it is inferred from a header bit that only
// later frames carry.
TEST(Mp3ReaderTest, TheFrameScanTakesThreeFramesAtTheirDistanceAndResumesTwoBytesOn) {
  Streams streams;
  ASSERT_NE(streams.manager, nullptr);
  const Frames plain = PlainFrames();
  // The copyright bit marks the frames from the fourth on: the reader reports the third frame's bits.
  std::vector<BYTE> marked = plain.bytes;
  for (size_t i = 3; i < plain.starts.size(); ++i) marked[plain.starts[i] + 3] |= 0x08;
  struct Case {
    const char* name;
    std::vector<BYTE> prefix;
    LONG copyright;
  };
  // A valid header of 417 bytes' length with zeros behind it. At that distance lies the inside of
  // a real frame, so the candidate has no successor there.
  std::vector<BYTE> falseStart = {0xFF, 0xFB, 0x90, 0x64};
  falseStart.resize(100, 0);
  const Case cases[] = {
      {"at the start", {}, 0},
      {"a candidate without its successor", falseStart, 0},
      // The byte after the 0xFF starts the first frame, but the scan resumes past it and starts at
      // the second frame: its third is the first marked one.
      {"one byte into a rejected candidate", {0xFF}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<BYTE> bytes = c.prefix;
    bytes.insert(bytes.end(), marked.begin(), marked.end());
    const std::string path = Made("scan.mp3");
    WriteBytes(path, bytes);
    Opened opened(streams, path);
    ASSERT_EQ(opened.result, S_OK);
    EXPECT_EQ(opened.Int("Copyright"), c.copyright);
  }
}

// A VBRI frame: MPEG-1 Layer III at 128 kbit/s, the header 32 bytes after the frame header, table
// entries of two bytes for ten frames each.
std::vector<BYTE> VbriFrame(uint32_t bytes, uint32_t frames, uint16_t entries, std::vector<uint16_t> table) {
  // 144 x 128000 / 44100, cut to a whole number, is the 417 bytes this frame header announces. The
  // stated entry count and the table are separate arguments, so a test can claim more entries than
  // it supplies.
  std::vector<BYTE> frame(417, 0);
  const BYTE header[] = {0xFF, 0xFB, 0x90, 0x64};
  std::memcpy(frame.data(), header, 4);
  BYTE* v = frame.data() + 36;
  std::memcpy(v, "VBRI", 4);
  // Writes big-endian: the last byte gets the lowest eight bits, then the value moves down.
  auto put = [](BYTE* at, uint64_t value, int size) {
    for (int i = size - 1; i >= 0; --i, value >>= 8) at[i] = static_cast<BYTE>(value);
  };
  put(v + 4, 1, 2);
  put(v + 10, bytes, 4);
  put(v + 14, frames, 4);
  put(v + 18, entries, 2);
  put(v + 20, 1, 2);   // scale
  put(v + 22, 2, 2);   // entry size
  put(v + 24, 10, 2);  // frames per entry
  // Stops at the frame's end, 381 bytes after the tag's start, which leaves room for 177 entries.
  // Further ones are silently left out.
  for (size_t i = 0; i < table.size() && 26 + 2 * i + 2 <= 417 - 36; ++i) put(v + 26 + 2 * i, table[i], 2);
  return frame;
}

// Feeds the probe headers directly, without a reader. A believable frame count sets the duration
// and the average rate; an absent or absurd one makes the probe fall back on the frame's own bit
// rate.
TEST(Mp3ReaderTest, TheProbeReadsXingInfoAndVbriHeadersAndDistrustsTheirCounts) {
  auto vbri = VbriFrame;
  struct Case {
    const char* name;
    std::vector<BYTE> frame;
    uint64_t dataSize;
    bool vbr;
    int bitrate;
    uint32_t durationMs;
    bool table;
  };
  // 41700 bytes. With 100 frames the time is 100 x 1152 / 44100 = 2612 ms, and the average about
  // 127700 bit/s. Without a usable count it is 41700 x 8 / 128000 = 2606 ms.
  const uint64_t size = 100 * 417;
  const Case cases[] = {
      {"VBRI", vbri(size, 100, 3, {4170, 4170, 4170}), size, true, 128000, 2612, true},
      {"VBRI without frames", vbri(size, 0, 0, {}), size, false, 128000, 2606, false},
      {"VBRI with a huge frame count", vbri(size, 0xFFFFFFFF, 0, {}), size, false, 128000, 2606, false},
      {"VBRI whose byte count passes the file", vbri(0xFFFFFFF0, 100, 0, {}), size, true, 127700, 2612, false},
      {"a table past the bytes at hand", vbri(size, 100, 60000, {4170}), size, true, 128000, 2612, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VbrHeaderProbe probe;
    ASSERT_TRUE(probe.Parse(c.frame.data(), c.frame.size(), c.dataSize));
    const VbrHeaderProbe::Header* header = probe.GetHeader();
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->vbr, c.vbr);
    EXPECT_NEAR(header->bitrate, c.bitrate, 400);
    EXPECT_NEAR(header->durationMs, c.durationMs, 2);
    EXPECT_EQ(header->hasSeekTable, c.table);
    // A time or percentage at or past the end must still give an offset within the data, even
    // where the header's own counts are false.
    EXPECT_LE(probe.SeekPointForTime(1000000), c.dataSize);
    EXPECT_LE(probe.SeekPointForPercent(100), c.dataSize);
  }
  VbrHeaderProbe probe;
  const Case& first = cases[0];
  ASSERT_TRUE(probe.Parse(first.frame.data(), first.frame.size(), first.dataSize));
  EXPECT_EQ(probe.SeekPointForTime(0), 417u) << "the table starts after the VBRI frame";
  EXPECT_EQ(probe.SeekPointForTime(300), 417u + 4170u) << "each entry spans ten frames, 261 ms";
  // Bytes without a frame header are refused, also by a probe that has parsed a good frame before.
  const std::vector<BYTE> nothing(100, 0x11);
  EXPECT_FALSE(probe.Parse(nothing.data(), nothing.size(), 100));
}

TEST(Mp3ReaderTest, AVbriHeaderGivesTheDurationAndTheSeeks) {
  Streams streams;
  ASSERT_NE(streams.manager, nullptr);
  const Frames plain = PlainFrames();
  const size_t frames = plain.starts.size();
  std::vector<uint16_t> table;
  // One entry for every ten frames, holding their length in bytes. The last group may be shorter
  // and runs to the end of the file.
  for (size_t i = 0; i < frames; i += 10) {
    const size_t end = std::min(i + 10, frames);
    const size_t stop = end < frames ? plain.starts[end] : plain.bytes.size();
    table.push_back(static_cast<uint16_t>(stop - plain.starts[i]));
  }
  // Both counts include the VBRI frame itself, hence the added 417 bytes and one frame.
  std::vector<BYTE> bytes = VbriFrame(static_cast<uint32_t>(plain.bytes.size() + 417), static_cast<uint32_t>(frames + 1),
                                      static_cast<uint16_t>(table.size()), table);
  bytes.insert(bytes.end(), plain.bytes.begin(), plain.bytes.end());
  const std::string path = Made("vbri.mp3");
  WriteBytes(path, bytes);
  Opened opened(streams, path);
  ASSERT_EQ(opened.result, S_OK);
  EXPECT_EQ(opened.Int("TypeVBR"), 1);
  // The VBRI frame counts as a frame of sound here, unlike a Xing or "Info" frame. The division
  // cuts to whole milliseconds.
  EXPECT_EQ(opened.Int("Duration"), static_cast<LONG>((frames + 1) * 1152 * 1000 / 44100));
  int64_t placed = 0;
  const int64_t half = opened.Frames() / 2;
  const std::vector<BYTE> rest = ReadFrom(streams, opened.reader, half, &placed);
  // One millisecond is 44.1 sample frames at this rate, so 45 allows for a request rounded to the
  // millisecond.
  EXPECT_NEAR(static_cast<double>(placed), static_cast<double>(half), 45.0) << "a table's seek reports the request, to the millisecond";
  EXPECT_NEAR(static_cast<double>(rest.size() / 4), static_cast<double>(opened.Frames() - half), 10 * 1152.0)
      << "the table put the file within an entry of the place";
}

TEST(Mp3ReaderTest, DamagedFilesAreRefusedOrEndCleanlyInBoundedTimeAndMemory) {
  const Frames plain = PlainFrames();
  const std::vector<BYTE> wave = ReadBytes(Made("wave55.mp3"));
  std::vector<BYTE> vbr = ReadBytes(Made("vbr.mp3"));
  // opens tells which outcome is right: false demands refusal with one fixed status, true demands
  // that the file opens and gives some sound.
  struct Case {
    const char* name;
    std::vector<BYTE> bytes;
    bool opens;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}, false});
  cases.push_back({"stray 0xFF bytes", std::vector<BYTE>(200000, 0xFF), false});
  {
    // One frame short of the three consecutive headers the scan asks for.
    std::vector<BYTE> two(plain.bytes.begin(), plain.bytes.begin() + plain.starts[2]);
    cases.push_back({"two frames", two, false});
  }
  {
    // Free format (index 0) and the forbidden index 15, three at the distance a real rate would give.
    for (BYTE index : {BYTE(0x00), BYTE(0xF0)}) {
      std::vector<BYTE> frames(plain.bytes.begin(), plain.bytes.begin() + plain.starts[20]);
      // Replaces only the upper four bits, the bit-rate index. Sampling rate and padding stay, so
      // the distances are right and the index alone must cause the refusal.
      for (size_t i = 0; i < 20; ++i) frames[plain.starts[i] + 2] = static_cast<BYTE>((frames[plain.starts[i] + 2] & 0x0F) | index);
      cases.push_back({index ? "bit-rate index 15" : "free format", frames, false});
    }
  }
  {
    // An ID3v2 size holds seven bits in each byte, so this one states 268435455 bytes. The good
    // frames behind it must not be taken for the stream.
    std::vector<BYTE> id3 = {'I', 'D', '3', 4, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F};
    id3.insert(id3.end(), plain.bytes.begin(), plain.bytes.begin() + plain.starts[10]);
    cases.push_back({"an ID3v2 size past the end", id3, false});
  }
  {
    std::vector<BYTE> riff = wave;
    // The form name follows the RIFF tag and its size, at byte 8.
    std::memcpy(&riff[8], "AVI ", 4);
    cases.push_back({"RIFF of another form", riff, false});
    std::vector<BYTE> pcm = ReadBytes(Made("source.wav"));
    cases.push_back({"WAVE with PCM", pcm, false});
    std::vector<BYTE> cut = wave;
    // Starts after the 12 bytes of the RIFF header and looks for the data chunk. Its little-endian
    // size becomes 0x7FFFFFFF, yet the file has to open and play what is there.
    for (size_t i = 12; i + 8 < cut.size(); ++i) {
      if (std::memcmp(&cut[i], "data", 4) == 0) {
        cut[i + 4] = cut[i + 5] = cut[i + 6] = 0xFF;
        cut[i + 7] = 0x7F;
        break;
      }
    }
    cases.push_back({"a data chunk past the end", cut, true});
  }
  {
    const size_t flags = XingFlags(vbr);
    for (uint32_t frames : {0u, 0xFFFFFFFFu}) {
      std::vector<BYTE> bad = vbr;
      // The frame count follows the flags word, highest byte first.
      for (int i = 0; i < 4; ++i) bad[flags + 4 + i] = static_cast<BYTE>(frames >> (24 - 8 * i));
      cases.push_back({frames ? "Xing with a huge frame count" : "Xing without frames", bad, true});
    }
    std::vector<BYTE> toc = vbr;
    // The table comes after the flags, frame count and byte count, four bytes each. Entries of 255
    // out of 256 send every table seek close to the end.
    for (int i = 0; i < 100; ++i) toc[flags + 12 + i] = 0xFF;
    cases.push_back({"a table of contents at the end", toc, true});
  }
  // Ten whole frames and the first 100 bytes of the eleventh.
  cases.push_back({"cut inside a frame", std::vector<BYTE>(plain.bytes.begin(), plain.bytes.begin() + plain.starts[10] + 100), true});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Made("damaged.mp3");
    WriteBytes(path, c.bytes);
    // Each case runs in a child process under limits, so a hang, a crash or runaway memory fails
    // that case and the others still run.
    const int code = bounded::RunInChild(
        [&] {
          Streams streams;
          Opened opened(streams, path);
          // The child's exit code tells the failures apart: 1 for a file not refused with the
          // expected status, 2 for one that did not open, 3 for one that gave no sound.
          if (!c.opens) return opened.result == static_cast<HRESULT>(0x83EA0003) ? 0 : 1;
          if (opened.result != S_OK) return 2;
          int64_t placed = 0;
          const std::vector<BYTE> all = ReadFrom(streams, opened.reader, 0, &placed);
          // The two seeks only have to return; after such damage there is no right amount of sound
          // to compare with.
          ReadFrom(streams, opened.reader, opened.Frames() / 2, &placed);
          ReadFrom(streams, opened.reader, opened.Frames() * 4, &placed);
          return all.empty() ? 3 : 0;
        },
        512, 30);
    EXPECT_EQ(code, 0);
  }
}

TEST(Mp3ReaderTest, FrameLengthsOfTheLayersAndVersions) {
  struct Case {
    uint32_t header;
    int length;
    int rate;
  };
  const Case cases[] = {
      {0xFFFB9064, 417, 44100},  // MPEG-1 Layer III, 128 kbit/s
      {0xFFFB9264, 418, 44100},  // padded
      {0xFFF38064, 208, 22050},  // MPEG-2 Layer III, 64 kbit/s: 72 x 64000 / 22050
      {0xFFE38064, 417, 11025},  // MPEG-2.5 Layer III, 64 kbit/s
      {0xFFFD9064, 522, 44100},  // MPEG-1 Layer II, 160 kbit/s
      {0xFFFF9064, 312, 44100},  // MPEG-1 Layer I, 288 kbit/s: (12 x 288000 / 44100) x 4
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    const MpegFrameHeader header(c.header);
    ASSERT_TRUE(header.IsValid());
    EXPECT_EQ(header.Length(), c.length);
    EXPECT_EQ(header.SampleRate(), c.rate);
  }
  // Each of these differs from the first valid header in one field alone, so each reserved code
  // has to be refused by its own check. Without that refusal a caller would step by a length
  // worked out from a meaningless rate or layer.
  EXPECT_FALSE(MpegFrameHeader(0xFFEB9064).IsValid()) << "version code 1 is reserved";
  EXPECT_FALSE(MpegFrameHeader(0xFFF99064).IsValid()) << "layer code 0 is reserved";
  EXPECT_FALSE(MpegFrameHeader(0xFFFB9C64).IsValid()) << "rate index 3 is reserved";
}

}  // namespace
