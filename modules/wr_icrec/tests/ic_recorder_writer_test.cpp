// The IC recorder writer as VsStreams loads it: chains from WAV files into voice files of each
// recording type, read back through the layer's codec; appending; its settings and their page rules.
#include <filesystem>

#include "common/icrec/tests/voice_read_back.h"
#include "common/icrec/voice_file_probe.h"
#include "modules/testing/chain_support.h"
#include "common/icrec/editor_registry.h"

namespace {

using namespace chain_test;

// The tests take this exact code as a conversion that ran to its end; a refused start is told
// apart by its negative result.
constexpr LONG kFinished = 0x03EA00CB;
std::string Made(const std::string& name) { return vs::testing::TestPath(name); }

std::vector<BYTE> CodecPcm(const std::string& path) { return ReadVoiceBack(path).pcm; }

// The type is set in the callback, which runs after the writer was opened on `kvr`. The late-file
// case further down depends on that order. What SetAttribute returns goes back to Convert, so a
// refused type is not lost.
LONG WriteVoice(Streams& streams, const std::string& wav, const std::string& kvr, LONG type) {
  return Convert(streams, wav, kvr, [type](IStreamAttributes* attributes) {
    return attributes->SetAttribute("rpx_Form", kAttributeInt, &type, 4);
  }, true);
}

// What the chain's PCM converter makes of `wav` for `format`, through the WAV writer.
std::vector<BYTE> ConverterPcm(Streams& streams, const std::string& wav, const WaveFormat& format) {
  // Each call writes the same file again, so the bytes are returned as a copy and a later call
  // cannot change an earlier result.
  const std::string out = Made("converted.wav");
  if (Convert(streams, wav, out, SetFormat("Wave_Format", format), true) != kFinished) return {};
  const std::vector<BYTE> bytes = ReadBytes(out);
  // A plain PCM WAV header takes 44 bytes: 12 for RIFF, 24 for the format chunk and 8 for the data
  // chunk's head. A file with no samples after it gives an empty vector, just as a failed
  // conversion does.
  return bytes.size() > 44 ? std::vector<BYTE>(bytes.begin() + 44, bytes.end()) : std::vector<BYTE>{};
}

TEST(IcRecorderWriterTest, EachTypeWritesAVoiceFileOfItsPcm) {
  Streams streams;
  ASSERT_NE(streams.manager, nullptr);
  const std::string wav = Made("source.wav");
  // No type records at 22050 Hz, so each case has to pass through the PCM converter. The two
  // channels carry different sounds, which makes a swapped or dropped channel show up in the
  // bytes.
  ASSERT_EQ(Shell("sox -n -r 22050 -c 2 -b 16 " + wav + " synth 1.5 sine 300-3000 sine 440 vol 0.5"), 0);
  struct Case {
    LONG type;
    DWORD rate;
    WORD channels;
  } cases[] = {{36, 44100, 2}, {40, 44100, 2}, {42, 16000, 1}, {44, 8000, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const std::string kvr = Made("voice" + std::to_string(c.type) + ".kvr");
    // A valid voice file left by an earlier run would be continued, and its old PCM would then
    // precede the expected bytes.
    std::filesystem::remove(kvr);
    ASSERT_EQ(WriteVoice(streams, wav, kvr, c.type), kFinished);
    EXPECT_TRUE(VoiceFileProbe().Probe(kvr.c_str()));
    WaveFormat format;
    format.SetPcm(c.rate, 16, c.channels);
    const std::vector<BYTE> expected = ConverterPcm(streams, wav, format);
    // ConverterPcm gives an empty result on failure; without this check, two empty results would
    // compare as equal.
    ASSERT_FALSE(expected.empty());
    // The comparison is byte for byte, so it also demands that the codec gives back the PCM
    // without loss for all four types.
    EXPECT_EQ(CodecPcm(kvr), expected);
  }
}

TEST(IcRecorderWriterTest, AValidTargetIsContinuedAndAnythingElseMadeAnew) {
  Streams streams;
  ASSERT_NE(streams.manager, nullptr);
  const std::string first = Made("first.wav");
  const std::string second = Made("second.wav");
  // Both sources already have type 44's format. They come to 4000 and 2000 samples, or 8000 and
  // 4000 bytes, so the continued file should hold 12000 bytes. The different pitches reveal a
  // wrong order.
  ASSERT_EQ(Shell("sox -n -r 8000 -c 1 -b 16 " + first + " synth 0.5 sine 500"), 0);
  ASSERT_EQ(Shell("sox -n -r 8000 -c 1 -b 16 " + second + " synth 0.25 sine 900"), 0);
  const std::string kvr = Made("appended.kvr");
  std::filesystem::remove(kvr);
  ASSERT_EQ(WriteVoice(streams, first, kvr, 44), kFinished);
  ASSERT_EQ(WriteVoice(streams, second, kvr, 44), kFinished);
  WaveFormat format;
  format.SetPcm(8000, 16, 1);
  std::vector<BYTE> both = ConverterPcm(streams, first, format);
  const std::vector<BYTE> tail = ConverterPcm(streams, second, format);
  both.insert(both.end(), tail.begin(), tail.end());
  EXPECT_TRUE(VoiceFileProbe().Probe(kvr.c_str()));
  EXPECT_EQ(CodecPcm(kvr), both) << "both recordings are there";

  // A damaged voice file and a foreign file are replaced by the new recording.
  for (const char* damage : {"truncate", "foreign"}) {
    SCOPED_TRACE(damage);
    // The first round damages the file with both recordings, the second the one that the first
    // round left, which holds the second recording alone.
    std::vector<BYTE> bytes = ReadBytes(kvr);
    if (std::string(damage) == "truncate") {
      // Cutting the end off keeps the start of the file intact, so a probe that looked at the
      // beginning alone would still take it for a voice file.
      bytes.resize(bytes.size() - 100);
    } else {
      bytes.assign(2000, 'x');
    }
    WriteBytes(kvr, bytes);
    ASSERT_EQ(WriteVoice(streams, second, kvr, 44), kFinished);
    EXPECT_TRUE(VoiceFileProbe().Probe(kvr.c_str()));
    EXPECT_EQ(CodecPcm(kvr), tail);
  }
  // A recording of another type does not continue a file of this one: the start fails, the file stays.
  EXPECT_LT(WriteVoice(streams, second, kvr, 36), 0);
  // The file still has the type 44 recording from the last round. Comparing its PCM shows that the
  // refused start neither emptied nor extended it.
  EXPECT_EQ(CodecPcm(kvr), tail);

  // The probe's verdict is the one taken when the writer was opened on the path: a voice file
  // that appears there afterwards is replaced, not continued.
  const std::string late = Made("late.kvr");
  // The path must be empty when the writer opens it. copy_file without options also throws if its
  // target exists, so the copy in the callback works only while the writer has not yet created the
  // file.
  std::filesystem::remove(late);
  ASSERT_EQ(Convert(streams, second, late, [&](IStreamAttributes* attributes) {
    std::filesystem::copy_file(kvr, late);
    const LONG type = 44;
    return attributes->SetAttribute("rpx_Form", kAttributeInt, &type, 4);
  }, true), kFinished);
  EXPECT_EQ(CodecPcm(late), tail);
}

// The written position counts the bytes given to the codec, asked for in any unit.
TEST(IcRecorderWriterTest, ThePositionCountsTheBytesWritten) {
  Streams streams;
  ASSERT_NE(streams.manager, nullptr);
  const std::string wav = Made("position.wav");
  // The source has type 36's rate and channels, so conversion does not change the sample count:
  // 16384 frames of 2 channels at 2 bytes are 65536 bytes.
  ASSERT_EQ(Shell("sox -r 44100 -n -c 2 -b 16 " + wav + " synth 16384s sine 440"), 0);
  const std::string kvr = Made("position.kvr");
  std::filesystem::remove(kvr);
  // Starting from -1 makes a position that GetPosition did not fill in differ from both expected
  // values.
  StreamPosition samples{kUnitFrames, -1}, bytes{kUnitBytes, -1};
  ASSERT_EQ(Convert(streams, wav, kvr, [](IStreamAttributes* attributes) {
              const LONG type = 36;
              return attributes->SetAttribute("rpx_Form", kAttributeInt, &type, 4);
            }, true, [&](IStreamWriter* writer) {
              IStreamControl* control = Query<IStreamControl>(writer, "VNCTRL  ");
              // Inside a lambda, ASSERT_NE leaves just the lambda. The positions would then stay
              // at -1 and the checks after the conversion would fail too.
              ASSERT_NE(control, nullptr);
              control->GetPosition(&bytes);
              control->GetPosition(&samples);
              control->Release();
            }),
            kFinished);
  EXPECT_EQ(bytes.value, 65536);
  EXPECT_EQ(samples.value, 16384);
  EXPECT_EQ(CodecPcm(kvr).size(), 65536u);
}

TEST(IcRecorderWriterTest, TheContainerKeepsTheFourTypesAndDescribesThem) {
  Streams streams;
  ASSERT_NE(streams.manager, nullptr);
  IWriterSettings* settings = streams.Create<IWriterSettings>("VNRPXWC ");
  ASSERT_NE(settings, nullptr);
  IStreamAttributes* attributes = Query<IStreamAttributes>(settings, "VNATTR  ");
  // The refused values include neighbours of real types, so a mere range check from 36 to 44 would
  // not pass. They must also leave the default in place, which is read back as 36 below.
  for (LONG bad : {37, 0, 41}) EXPECT_EQ(attributes->SetAttribute("rpx_Form", kAttributeInt, &bad, 4), E_FAIL);
  const LONG sp = 42;
  EXPECT_EQ(attributes->SetAttribute("rpx_form", kAttributeInt, &sp, 4), E_FAIL) << "the key is case-sensitive";
  EXPECT_EQ(attributes->SetAttribute("rpx_Form", kAttributeText, &sp, 4), E_FAIL);
  EXPECT_EQ(attributes->SetAttribute("rpx_Form", kAttributeInt, nullptr, 4), E_FAIL);
  LONG size = 0;
  // With a null value the call is a question about the size, and it is answered even for a key
  // that does not exist.
  EXPECT_EQ(attributes->GetAttribute("anything", kAttributeInt, nullptr, &size), S_OK);
  EXPECT_EQ(size, 4);
  LONG value = 0;
  ASSERT_EQ(attributes->GetAttribute("rpx_Form", kAttributeInt, &value, &size), S_OK);
  EXPECT_EQ(value, 36);
  char text[96] = {};
  settings->GetDescription(text, sizeof(text));
  EXPECT_STREQ(text, "Keru IC Recorder(RZMA) File 44100Hz 16bit Stereo");
  // The rate is that of the uncompressed PCM: 44100 Hz x 16 bits x 2 channels = 1411200. Type 42
  // gives 16000 x 16 x 1 = 256000.
  EXPECT_EQ(settings->GetBitRate(), 1411200u);
  ASSERT_EQ(attributes->SetAttribute("rpx_Form", kAttributeInt, &sp, 4), S_OK);
  settings->GetDescription(text, sizeof(text));
  EXPECT_STREQ(text, "Keru IC Recorder(RZMA) File 16000Hz 16bit Mono");
  EXPECT_EQ(settings->GetBitRate(), 256000u);
  char extension[4] = "xx";
  // A buffer that is too small is left untouched, while the return value still tells the length
  // needed.
  EXPECT_EQ(settings->GetDefaultExtension(extension, 2), 3);
  EXPECT_STREQ(extension, "xx");
  EXPECT_EQ(settings->GetDefaultExtension(extension, 3), 3);
  // Three bytes hold the letters without a terminating null, so the string is built from an
  // explicit length.
  EXPECT_EQ(std::string(extension, 3), "kvr");
  // "Form" round-trips through the profile, as it is stored.
  IStreamProfile* profile = &streams.profile;
  settings->Persist(profile, 1);
  EXPECT_EQ(streams.profile.ints["RpxWriter/Form"], 42);
  // Loading takes the stored number as it is, unlike SetAttribute: 99 is read back unchanged, and
  // the bit rate falls back to that of type 36.
  streams.profile.ints["RpxWriter/Form"] = 99;
  settings->Persist(profile, 0);
  ASSERT_EQ(attributes->GetAttribute("rpx_Form", kAttributeInt, &value, &size), S_OK);
  EXPECT_EQ(value, 99);
  EXPECT_EQ(settings->GetBitRate(), 1411200u) << "an unknown type counts as ST";
  // Query handed out a reference of its own, so both pointers have to be released.
  attributes->Release();
  settings->Release();
}

TEST(IcRecorderWriterTest, TheEditorsVersionEnablesTheTypes) {
  using Enabled = std::array<bool, 4>;
  // The entries follow the types in the order 36, 40, 42, 44, so `noStlp` leaves out type 40.
  const Enabled all = {true, true, true, true}, none = {false, false, false, false},
                noStlp = {true, false, true, true};
  const struct {
    const char* version;
    Enabled enabled;
  } cases[] = {{"2.2.7", noStlp}, {"2.2.8", all}, {"2.3", all}, {"3.0", all}, {"0.0", none}, {"1.9", none},
               {"2.1", noStlp}, {"", none}};
  // The cases sit on both sides of each limit: 2.2.7 lacks the second type and 2.2.8 has it, while
  // 1.9 has none and 2.1 has three. "2.3" must count as newer than "2.2.8" although it has fewer
  // parts, and an empty version enables nothing.
  for (const auto& c : cases) EXPECT_EQ(RecordingTypesEnabled(c.version), c.enabled) << c.version;
}

}  // namespace
