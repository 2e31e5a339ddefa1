// The WAV writer as VsStreams loads it: chains of the WAV reader into the writer, the files checked
// by soxi and ffprobe, by their bytes, and by decoding them again.
#include <chrono>
#include <cstring>
#include <future>

#include "modules/wav_reader/tests/wave_test_support.h"

#include "common/stream/stream_node.h"

namespace {

using namespace wave_test;

std::string Made(const std::string& name) { return vs::testing::TestPath(name); }

// Runs a shell command and returns what it printed, without trailing line ends. Error output is
// discarded and the exit status is not looked at, so a failing tool shows up as an empty or
// unexpected string in the comparison.
std::string Output(const std::string& command) {
  std::string text;
  if (std::FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof(buffer), pipe)) text += buffer;
    pclose(pipe);
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Reads a little-endian number: 44 AC 00 00 gives 44100. The top byte is widened to unsigned
// before its shift, as shifting it as an int could run into the sign bit. Four bytes must exist at
// the offset.
DWORD U32(const std::vector<BYTE>& b, size_t at) {
  return static_cast<DWORD>(b[at] | b[at + 1] << 8 | b[at + 2] << 16) | static_cast<DWORD>(b[at + 3]) << 24;
}

// The offset of chunk `id` at the top level of a RIFF file, or 0.
size_t FindChunk(const std::vector<BYTE>& b, const char* id) {
  // Starts behind the 12 bytes of RIFF, size and WAVE. Chunks are aligned to two bytes, so a chunk
  // of 5 bytes moves the position by 8 + 5 + 1 = 14. No chunk can start at 0, which leaves that
  // value free to mean absent.
  for (size_t at = 12; at + 8 <= b.size(); at += 8 + U32(b, at + 4) + (U32(b, at + 4) & 1)) {
    if (std::memcmp(&b[at], id, 4) == 0) return at;
  }
  return 0;
}

// Joins a reader and a writer opened by path and holds the owner that hears their result. Tests
// check `opened` first, then optionally set the format, then run once. The destructor detaches the
// owner from both ends before the member itself goes away.
class Chain {
 public:
  Chain(Streams& streams, const std::string& in, const std::string& out) : streams_(streams), owner_(streams) {
    IStreamFunctions* functions = streams.Functions();
    void* object = nullptr;
    opened = functions->OpenReader(in.c_str(), 0x20202020, 0x20202020, &object);
    reader = static_cast<IStreamReader*>(object);
    object = nullptr;
    // The writer is tried only after the reader opened; otherwise `opened` keeps the reader's
    // error and the writer stays null, which the destructor allows for.
    if (SUCCEEDED(opened)) opened = functions->OpenWriter(out.c_str(), 0x20202020, 0x20202020, &object);
    writer = static_cast<IStreamWriter*>(object);
  }
  ~Chain() {
    if (writer) {
      writer->SetState(nullptr, 6);
      writer->SetOwner(nullptr);
      writer->Release();
    }
    if (reader) {
      reader->SetState(nullptr, 6);
      reader->SetOwner(nullptr);
      reader->Release();
    }
  }

  // Sets the container's format through the writer's settings page.
  HRESULT SetFormat(const char* key, const WaveFormat& format) {
    return SetWriterAttribute(writer, key, kAttributeBytes, format.Bytes(), static_cast<LONG>(format.GetSize()));
  }

  // Connects, runs to the end of the stream and stops: the result the owner heard.
  LONG RunToEnd(HRESULT* stopped = nullptr) {
    IStreamPin* out = reader->GetOutputPin(0);
    IStreamPin* in = writer->GetInputPin(0);
    HRESULT result = out->Connect(in);
    // The pin references are needed only for the connection, so they are given back before its
    // result is looked at and no return path leaks them.
    out->Release();
    in->Release();
    if (FAILED(result)) return result;
    reader->SetOwner(&owner_);
    writer->SetOwner(&owner_);
    // The writer starts first so that it is ready when the reader begins to deliver. A failure
    // here returns without stopping anything; the destructor still puts both ends into state 6.
    result = writer->SetState(nullptr, 1);
    if (FAILED(result)) return result;
    result = reader->SetState(nullptr, 1);
    if (FAILED(result)) return result;
    LONG heard = 0;
    // Hearing no result counts as a failure, so a stalled chain cannot pass for a finished one.
    if (!owner_.WaitForResult(&heard)) heard = E_FAIL;
    // The writer is stopped before the reader, and its stop result is handed out separately,
    // because a stop can fail even after the owner heard a good end.
    const HRESULT stop = writer->SetState(nullptr, 0);
    if (stopped) *stopped = stop;
    reader->SetState(nullptr, 0);
    return heard;
  }

  HRESULT opened = E_FAIL;
  IStreamReader* reader = nullptr;
  IStreamWriter* writer = nullptr;

 private:
  Streams& streams_;
  ChainOwner owner_;
};

TEST(WaveWriterTest, PcmIsWrittenAsItArrivesWithAPatchedHeader) {
  Streams streams;
  ASSERT_NE(streams.manager, nullptr);
  const std::string in = Made("in16.wav");
  const std::string out = Made("out16.wav");
  // An odd frame count of mono 8-bit data gives an odd data size and its pad byte.
  ASSERT_EQ(Shell("sox -n -b 16 -c 2 -r 44100 " + in + " synth 1.3 sine 440 sine 550 vol 0.7"), 0);
  Chain chain(streams, in, out);
  ASSERT_EQ(chain.opened, S_OK);
  HRESULT stopped = E_FAIL;
  EXPECT_EQ(chain.RunToEnd(&stopped), static_cast<LONG>(0x03EA00CB));
  EXPECT_EQ(stopped, S_OK);
  const std::vector<BYTE> written = ReadBytes(out);
  const std::vector<BYTE> original = ReadBytes(in);
  ASSERT_GE(written.size(), 44u);
  // Offset 16 is the size field of the first chunk: 12 bytes of RIFF header and 4 of chunk name
  // come before it.
  EXPECT_EQ(U32(written, 16), 16u) << "a 16-byte fmt chunk";
  EXPECT_EQ(FindChunk(written, "fact"), 0u);
  EXPECT_EQ(std::memcmp(&written[36], "data", 4), 0);
  const DWORD dataSize = U32(written, 40);
  // 1.3 seconds at 44100 Hz are 57330 frames of 4 bytes, so 229320 bytes of data. The RIFF size
  // adds 36, the part of the 44-byte header that follows the size field itself.
  EXPECT_EQ(dataSize, 57330u * 4);
  EXPECT_EQ(U32(written, 4), 36 + dataSize);
  // The input's header comes from sox and may have another length, so its data is searched for,
  // while the written file's data is expected at byte 44.
  const size_t inData = FindChunk(original, "data");
  ASSERT_NE(inData, 0u);
  EXPECT_TRUE(std::equal(written.begin() + 44, written.end(), original.begin() + inData + 8));
  EXPECT_EQ(Output("soxi -s " + out), "57330");
  EXPECT_EQ(Output("soxi -r " + out), "44100");
  EXPECT_EQ(Output("soxi -b " + out), "16");
}

TEST(WaveWriterTest, FloatAndOddSizesGetFactChunksAndPadBytes) {
  Streams streams;
  ASSERT_NE(streams.manager, nullptr);
  const std::string in = Made("inf.wav");
  const std::string out = Made("outf.wav");
  ASSERT_EQ(Shell("sox -n -b 32 -e float -c 1 -r 48000 " + in + " synth 0.5 sine 440"), 0);
  Chain chain(streams, in, out);
  ASSERT_EQ(chain.opened, S_OK);
  WaveFormat target;
  // The container gets the same rate, type and channel count as the input, so the samples need no
  // conversion on the way.
  target.SetFloat32(48000, 1);
  ASSERT_EQ(chain.SetFormat("Wave_Format", target), S_OK);
  EXPECT_EQ(chain.RunToEnd(), static_cast<LONG>(0x03EA00CB));
  const std::vector<BYTE> written = ReadBytes(out);
  ASSERT_GT(written.size(), 58u);
  // Non-PCM formats carry the extension size field, which makes the fmt chunk 18 bytes instead of
  // 16.
  EXPECT_EQ(U32(written, 16), 18u);
  const size_t fact = FindChunk(written, "fact");
  ASSERT_NE(fact, 0u);
  // The count sits behind the 8 bytes of chunk name and size. Half a second at 48000 Hz is 24000
  // frames.
  EXPECT_EQ(U32(written, fact + 8), 24000u);
  EXPECT_EQ(Output("soxi -s " + out), "24000");
  EXPECT_EQ(Output("soxi -e " + out), "Floating Point PCM");

  // 8-bit mono with an odd frame count: the data chunk is followed by its pad byte.
  const std::string odd = Made("odd.wav");
  const std::string oddOut = Made("oddout.wav");
  ASSERT_EQ(Shell("sox -n -b 8 -c 1 -r 8000 " + odd + " synth 0.020875 sine 440"), 0);
  const DWORD frames = static_cast<DWORD>(std::stol(Output("soxi -s " + odd)));
  // The length is chosen for an odd count, 0.020875 × 8000 = 167, and this check guards that
  // premise: with an even count the pad byte would go untested.
  ASSERT_EQ(frames % 2, 1u);
  Chain second(streams, odd, oddOut);
  WaveFormat eight;
  eight.SetPcm(8000, 8, 1);
  ASSERT_EQ(second.SetFormat("Wave_Format", eight), S_OK);
  EXPECT_EQ(second.RunToEnd(), static_cast<LONG>(0x03EA00CB));
  const std::vector<BYTE> bytes = ReadBytes(oddOut);
  // The data size leaves the pad byte out, but the RIFF size includes it. With 167 frames the file
  // has 44 + 167 + 1 = 212 bytes and its RIFF size is 204.
  EXPECT_EQ(U32(bytes, 40), frames);
  EXPECT_EQ(bytes.size(), 44u + frames + 1);
  EXPECT_EQ(U32(bytes, 4), bytes.size() - 8);
  EXPECT_EQ(Output("soxi -s " + oddOut), std::to_string(frames));
}

TEST(WaveWriterTest, CodedFormatsAreEncodedThroughTheManager) {
  Streams streams;
  ASSERT_NE(streams.manager, nullptr);
  struct Case {
    const char* name;
    WORD tag;
    DWORD rate;
    WORD channels;
    bool mp3;
    double minimumSnr;
  };
  // The last column is the lowest signal-to-noise ratio accepted after decoding. It differs by
  // codec because all of these are lossy; the MP3 flag also selects another decoder and allows a
  // delay.
  const Case cases[] = {{"ima", 0x11, 44100, 2, false, 20}, {"ms", 0x02, 44100, 2, false, 20},
                        {"gsm", 0x31, 8000, 1, false, 8},   {"alaw", 0x06, 44100, 2, false, 30},
                        {"ulaw", 0x07, 44100, 2, false, 30}, {"mp3", 0x55, 44100, 2, true, 15}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = Made(std::string("incoded_") + c.name + ".wav");
    ASSERT_EQ(Shell("sox -n -b 16 -c " + std::to_string(c.channels) + " -r " + std::to_string(c.rate) + " " + in +
                    " synth 1.55 sine 440 sine 1200 vol 0.5"),
              0);
    const std::vector<BYTE> bytes = ReadBytes(in);
    const size_t data = FindChunk(bytes, "data");
    // Takes everything from the data chunk to the end of the file as samples, which relies on sox
    // writing no chunk after it.
    const std::vector<int16_t> reference = Samples16(std::vector<BYTE>(bytes.begin() + data + 8, bytes.end()));
    const DWORD inputFrames = static_cast<DWORD>(reference.size() / c.channels);
    const std::string out = Made(std::string("coded_") + c.name + ".wav");
    Chain chain(streams, in, out);
    ASSERT_EQ(chain.opened, S_OK);
    WaveFormat wanted;
    wanted.SetPcm(c.rate, 16, c.channels);
    // The request is a PCM description with only its tag replaced. It is set under the creating
    // key, which leaves it to the writer to find a complete coded format for these values.
    wanted.SetFormatTag(c.tag);
    ASSERT_EQ(chain.SetFormat("Wave_FormatCreate", wanted), S_OK);
    EXPECT_EQ(chain.RunToEnd(), static_cast<LONG>(0x03EA00CB));
    const std::vector<BYTE> written = ReadBytes(out);
    ASSERT_GT(written.size(), 100u);
    // The format tag opens the fmt chunk's content at offset 20, low byte first.
    EXPECT_EQ(written[20] | written[21] << 8, c.tag);
    const size_t fact = FindChunk(written, "fact");
    ASSERT_NE(fact, 0u);
    EXPECT_EQ(U32(written, fact + 8), inputFrames) << "the frames of the PCM input";
    const std::string raw = out + ".raw";
    if (c.mp3) {
      EXPECT_EQ(Output("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 " + out), "mp3");
      ASSERT_EQ(Shell("ffmpeg -y -i " + out + " -f s16le -acodec pcm_s16le " + raw), 0);
    } else {
      // The last partial block is padded, not dropped.
      const long frames = std::stol(Output("soxi -s " + out));
      // Block codecs can only store whole blocks, so the file may hold more frames than went in.
      // For the 1.55 seconds at 44100 Hz that is at least 68355 and fewer than 70403, while the
      // fact chunk still gives the exact 68355.
      EXPECT_GE(frames, static_cast<long>(inputFrames));
      EXPECT_LT(frames, static_cast<long>(inputFrames) + 2048);
      ASSERT_EQ(Shell("sox " + out + " -t raw -e signed -b 16 " + raw), 0);
    }
    const std::vector<int16_t> decoded = Samples16(ReadBytes(raw));
    int lag = 0;
    // MP3 coding delays the signal, so the comparison may shift it by up to 2400; the other codecs
    // get no shift and must line up from the first sample.
    EXPECT_GE(BestSnr(reference, decoded, c.channels, c.mp3 ? 2400 : 0, &lag), c.minimumSnr) << "lag " << lag;
  }
}

TEST(WaveWriterTest, MoreThanTwoChannelsGoThroughTheChannelRemap) {
  Streams streams;
  ASSERT_NE(streams.manager, nullptr);
  const std::string in = Made("in51.wav");
  ASSERT_EQ(Shell("sox -n -b 24 -c 6 -r 48000 " + in + " synth 0.6 sine 200 sine 300 sine 400 sine 500 sine 600 sine 700"), 0);
  const std::vector<BYTE> original = ReadBytes(in);
  const size_t data = FindChunk(original, "data");
  ASSERT_NE(data, 0u);
  // Uses the declared data size instead of the rest of the file, so a pad byte or later chunk
  // would not be taken for samples.
  const std::vector<BYTE> samples(original.begin() + data + 8, original.begin() + data + 8 + U32(original, data + 4));
  WaveFormat six;
  six.SetExtensiblePcm(48000, 24, 6, 24, 0x3F);
  WaveFormat stereo;
  stereo.SetExtensiblePcm(48000, 24, 2, 24, 0x3);
  struct Case {
    const char* name;
    WaveFormat container;
    WORD channels;
  };
  // Runs the same six-channel input into a container of equal width and into a stereo one, where
  // four channels have to be dropped.
  for (const Case& c : {Case{"six", six, 6}, Case{"two", stereo, 2}}) {
    SCOPED_TRACE(c.name);
    const std::string out = Made(std::string("out51_") + c.name + ".wav");
    Chain chain(streams, in, out);
    ASSERT_EQ(chain.opened, S_OK);
    ASSERT_EQ(chain.SetFormat("Wave_Format", c.container), S_OK);
    EXPECT_EQ(chain.RunToEnd(), static_cast<LONG>(0x03EA00CB));
    const std::vector<BYTE> written = ReadBytes(out);
    ASSERT_GT(written.size(), 80u);
    EXPECT_EQ(U32(written, 16), 40u) << "the extensible header";
    const size_t fact = FindChunk(written, "fact");
    ASSERT_NE(fact, 0u);
    // A frame of the input has 6 channels of 3 bytes, 18 in all. The 0.6 seconds at 48000 Hz give
    // 28800 frames, so the data chunks must hold 518400 bytes for six channels and 172800 for two.
    const DWORD frames = static_cast<DWORD>(samples.size() / 18);
    EXPECT_EQ(U32(written, fact + 8), frames);
    const size_t outData = FindChunk(written, "data");
    ASSERT_EQ(U32(written, outData + 4), frames * 3u * c.channels);
    // Each kept speaker carries its own channel: left and right of the six.
    bool same = true;
    // Compares sample by sample with separate strides for output and input. Frame 1, channel 1
    // lies at byte 9 of the stereo data but at byte 21 of the six-channel input. The loop ends
    // after the first differing frame, leaving one failed expectation instead of thousands.
    for (DWORD f = 0; f < frames && same; ++f) {
      for (WORD ch = 0; ch < c.channels; ++ch) {
        same = same && std::memcmp(&written[outData + 8 + (f * c.channels + ch) * 3], &samples[(f * 6 + ch) * 3], 3) == 0;
      }
    }
    EXPECT_TRUE(same);
    EXPECT_EQ(Output("soxi -c " + out), std::to_string(c.channels));
  }
}

// Every container and valid-bits choice writes samples that sox decodes to the input exactly.
TEST(WaveWriterTest, IntegerContainersOfEveryWidthHoldTheInputExactly) {
  Streams streams;
  ASSERT_NE(streams.manager, nullptr);
  // The container width sets how many bytes a sample takes in the file; the valid bits say how
  // many of its upper bits carry signal. With 24 in 32 a sample takes 4 bytes and the lowest one
  // carries nothing.
  struct Case {
    const char* name;
    int inputBits;
    WORD channels;
    WORD container;  // bits of the file's container
    WORD valid;
    bool extensible;
  };
  const Case cases[] = {
      {"24 in 32", 24, 2, 32, 24, true}, {"24 in 24", 24, 2, 24, 24, true}, {"24 plain", 24, 2, 24, 24, false},
      {"16 in 32", 16, 2, 32, 16, true}, {"16 in 24", 16, 1, 24, 16, true}, {"20 in 24", 24, 2, 24, 20, true},
      {"24 in 24, six", 24, 6, 24, 24, true}, {"24 in 32, six", 24, 6, 32, 24, true},
      {"16 in 32, six", 16, 6, 32, 16, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = Made("in_int.wav");
    const std::string out = Made("out_int.wav");
    ASSERT_EQ(Shell("sox -n -b " + std::to_string(c.inputBits) + " -c " + std::to_string(c.channels) + " -r 48000 " + in +
                    " synth 0.4 sine 200 sine 300 sine 400 sine 500 sine 600 sine 700 vol 0.9"),
              0);
    WaveFormat container;
    if (c.extensible) {
      // The mask has to match the channel count: six bits for six channels, two for stereo. The
      // mono case gets the stereo mask too.
      container.SetExtensiblePcm(48000, c.container, c.channels, c.valid, c.channels == 6 ? 0x3F : 0x3);
    } else {
      container.SetPcm(48000, c.container, c.channels);
    }
    Chain chain(streams, in, out);
    ASSERT_EQ(chain.opened, S_OK);
    ASSERT_EQ(chain.SetFormat("Wave_Format", container), S_OK);
    ASSERT_EQ(chain.RunToEnd(), static_cast<LONG>(0x03EA00CB));
    EXPECT_EQ(Output("soxi -s " + out), Output("soxi -s " + in));
    const std::string ours = Made("ours_int.raw");
    const std::string theirs = Made("theirs_int.raw");
    // The valid bits, as sox reads them from both files.
    const std::string width = std::to_string(c.valid == 20 ? 24 : c.valid);
    // The -D switch turns off sox's dithering, whose random noise would make an exact comparison
    // impossible.
    ASSERT_EQ(Shell("sox -D " + out + " -t raw -e signed -b " + width + " " + ours), 0);
    ASSERT_EQ(Shell("sox -D " + in + " -t raw -e signed -b " + width + " " + theirs), 0);
    std::vector<BYTE> expected = ReadBytes(theirs);
    if (c.valid == 20) {
      // The samples are 24-bit little-endian, so the first of each 3 bytes is the lowest. Clearing
      // its low half leaves 20 valid bits: 5F becomes 50.
      for (size_t i = 0; i < expected.size(); i += 3) expected[i] &= 0xF0;
    }
    // Two empty files would compare equal, so the expected data must be shown to exist first.
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(ReadBytes(ours) == expected);
  }
}

TEST(WaveWriterTest, ContainerDescribesAndKeepsItsFormat) {
  Streams streams;
  ASSERT_NE(streams.manager, nullptr);
  IWriterSettings* container = streams.Create<IWriterSettings>("VNMAVWC ");
  ASSERT_NE(container, nullptr);
  char text[160] = {};
  container->GetDescription(text, sizeof(text));
  EXPECT_STREQ(text, "Windows Wave PCM 44100Hz 16bit Stereo");
  char extension[4] = {'x', 'x', 'x', 'x'};
  // A buffer of 2 is too short for the extension. The call returns 3 and leaves the buffer's first
  // character as it was, so callers can tell from the return value that nothing usable was stored.
  EXPECT_EQ(container->GetDefaultExtension(extension, 2), 3);
  EXPECT_EQ(extension[0], 'x');
  IStreamAttributes* attributes = Query<IStreamAttributes>(container, "VNATTR  ");
  WaveFormat ext;
  ext.SetExtensiblePcm(48000, 24, 6, 24, 0x3F);
  ASSERT_EQ(attributes->SetAttribute("Wave_Format", 3, ext.Bytes(), 40), S_OK);
  container->GetDescription(text, sizeof(text));
  EXPECT_STREQ(text, "Windows Wave PCM 48000Hz 24bit 5.1ch (LRCLfeLsRs) (WaveFormatExTensible)");
  WaveFormat create;
  create.SetPcm(44100, 32, 2);
  // Only the 16 bytes of the basic PCM fields are passed, yet the container stores a complete
  // 18-byte format, as the size query with a null buffer shows.
  ASSERT_EQ(attributes->SetAttribute("Wave_FormatCreate", 3, create.Bytes(), 16), S_OK);
  LONG size = 0;
  EXPECT_EQ(attributes->GetAttribute("Wave_Format", 3, nullptr, &size), S_OK);
  EXPECT_EQ(size, 18);
  BYTE stored[18] = {};
  size = 18;
  attributes->GetAttribute("Wave_Format", 3, stored, &size);
  EXPECT_EQ(stored[0], 3) << "32 bits are stored as IEEE float";
  size = 0;
  EXPECT_EQ(attributes->GetAttribute("MaxFileSize", 2, nullptr, &size), S_OK);
  EXPECT_EQ(size, 8);
  // A size of 0 together with a real buffer is an error, unlike the null buffer above, which only
  // asks for the size. The assignment inside the argument resets the size left by that earlier
  // query.
  EXPECT_EQ(attributes->GetAttribute("MaxFileSize", 2, text, &(size = 0)), E_FAIL);

  // Saved and loaded again through a profile; a damaged stored record is not taken.
  Profile profile;
  ASSERT_EQ(container->Persist(&profile, 1), S_OK);
  IWriterSettings* loaded = streams.Create<IWriterSettings>("VNMAVWC ");
  // The intact copy is loaded before the record is altered. The damaged one must come back with
  // the default 44100 Hz 16-bit stereo, not with a partly read format.
  loaded->Persist(&profile, 0);
  EXPECT_EQ(loaded->IsEqual(container), 1);
  profile.binaries["WaveWriter/WaveType"][16] = 200;  // claims 200 extension bytes
  IWriterSettings* damaged = streams.Create<IWriterSettings>("VNMAVWC ");
  damaged->Persist(&profile, 0);
  damaged->GetDescription(text, sizeof(text));
  EXPECT_STREQ(text, "Windows Wave PCM 44100Hz 16bit Stereo");
  damaged->Release();
  loaded->Release();
  attributes->Release();
  container->Release();
}

TEST(WaveWriterTest, HostLimitsBindCreatedFormatsOnly) {
  // Without the host's wide-format flags a 24-bit format can't be created, yet can be set.
  Streams limited(0);
  IWriterSettings* narrow = limited.Create<IWriterSettings>("VNMAVWC ");
  IStreamAttributes* narrowAttributes = Query<IStreamAttributes>(narrow, "VNATTR  ");
  WaveFormat deep;
  deep.SetPcm(44100, 24, 2);
  EXPECT_EQ(narrowAttributes->SetAttribute("Wave_FormatCreate", 3, deep.Bytes(), 16), E_FAIL);
  EXPECT_EQ(narrowAttributes->SetAttribute("Wave_Format", 3, deep.Bytes(), 16), S_OK);
  narrowAttributes->Release();
  narrow->Release();
}

}  // namespace

namespace {

using namespace wave_test;

// Creates a writer without a reader in front of it, for tests that deliver packets themselves or
// put another node before it.
IStreamWriter* NewWriter(Streams& streams, const std::string& path) {
  IStreamWriter* writer = streams.Create<IStreamWriter>("VNWAVW  ");
  if (writer) writer->AttachFile(path.c_str());
  return writer;
}

TEST(WaveWriterTest, StopAfterTheEndWritesEverythingThePipeHolds) {
  Streams streams;
  ASSERT_NE(streams.manager, nullptr);
  WaveFormat pcm;
  pcm.SetPcm(44100, 16, 2);
  TestSource source(streams, pcm);
  ChainOwner owner(streams);
  const std::string out = vs::testing::TestPath("drained.wav");
  IStreamWriter* writer = NewWriter(streams, out);
  ASSERT_EQ(source.ConnectTo(writer), S_OK);
  writer->SetOwner(&owner);
  IStreamControl* run = Query<IStreamControl>(writer, "VNCTRL  ");
  ASSERT_EQ(run->Run(), static_cast<HRESULT>(0x03EA00C9));
  run->Release();

  IAudioPacket* packet = streams.Create<IAudioPacket>("VNPACA  ");
  // 35280 bytes are 8820 stereo frames of 16 bits, or 0.2 seconds. The 30 packets make 1058400
  // bytes.
  StreamPosition size{kUnitBytes, 35280};
  packet->SetFormat(writer->GetInputPin(0)->GetOutputFormat(nullptr), &size);
  std::vector<BYTE> expected;
  // Four times what the pipe holds, delivered as fast as the writer takes it, then the end and at
  // once the stop: what is still in the pipe must reach the file.
  for (int i = 0; i < 30; ++i) {
    BYTE* data = static_cast<BYTE*>(packet->GetData());
    // The pattern depends on the packet number, with byte 0 equal to it, so a lost, repeated or
    // swapped packet changes the file's content and not just its length.
    for (int b = 0; b < 35280; ++b) data[b] = static_cast<BYTE>(b * 7 + i);
    packet->SetLength(&size);
    ASSERT_EQ(writer->Deliver(nullptr, packet), S_OK);
    expected.insert(expected.end(), data, data + 35280);
  }
  // The end arrives in a packet of its own without data, so the expected size stays exactly that
  // of the 30 packets.
  StreamPosition empty{kUnitBytes, 0};
  packet->SetLength(&empty);
  packet->SetEndOfStream(1);
  ASSERT_EQ(writer->Deliver(nullptr, packet), S_OK);
  IStreamControl* control = Query<IStreamControl>(writer, "VNCTRL  ");
  // Called without waiting for the owner's result. That wait would give the writer time to empty
  // its pipe and hide a stop that discards data.
  EXPECT_EQ(control->Stop(), static_cast<HRESULT>(0x03EA00CA));
  control->Release();
  packet->Release();
  writer->SetOwner(nullptr);
  writer->Release();

  const std::vector<BYTE> written = ReadBytes(out);
  // The plain PCM header is 44 bytes and the data size is even, so no pad byte joins the sum.
  ASSERT_EQ(written.size(), 44 + expected.size());
  EXPECT_EQ(U32(written, 40), expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), written.begin() + 44));
}

// A reader seeked after it delivered the end goes on delivering: the finished writer reads no more,
// so those deliveries must not wait on its full pipe, and the file keeps what came before the end.
TEST(WaveWriterTest, DeliveriesAfterTheEndDoNotWait) {
  Streams streams;
  ASSERT_NE(streams.manager, nullptr);
  WaveFormat pcm;
  pcm.SetPcm(44100, 16, 2);
  TestSource source(streams, pcm);
  ChainOwner owner(streams);
  const std::string out = vs::testing::TestPath("after_end.wav");
  IStreamWriter* writer = NewWriter(streams, out);
  ASSERT_EQ(source.ConnectTo(writer), S_OK);
  writer->SetOwner(&owner);
  IStreamControl* control = Query<IStreamControl>(writer, "VNCTRL  ");
  ASSERT_EQ(control->Run(), static_cast<HRESULT>(0x03EA00C9));

  IAudioPacket* packet = streams.Create<IAudioPacket>("VNPACA  ");
  StreamPosition size{kUnitBytes, 35280};
  packet->SetFormat(writer->GetInputPin(0)->GetOutputFormat(nullptr), &size);
  std::memset(packet->GetData(), 0x11, 35280);
  packet->SetLength(&size);
  // Here the end mark travels with data, so these 35280 bytes still belong in the file.
  packet->SetEndOfStream(1);
  ASSERT_EQ(writer->Deliver(nullptr, packet), S_OK);
  LONG result = 0;
  // Waiting for the end result makes sure the writer has finished; otherwise the deliveries below
  // could still be taken by a running one.
  ASSERT_TRUE(owner.WaitForResult(&result));
  EXPECT_EQ(result, static_cast<LONG>(0x03EA00CB));

  packet->SetEndOfStream(0);
  // The deliveries run on their own thread so this one can time them. The launch policy is
  // explicit because a deferred task would not start until its result is fetched, and the timed
  // wait would not report it as ready.
  auto late = std::async(std::launch::async, [&] {
    for (int i = 0; i < 30; ++i) {
      if (writer->Deliver(nullptr, packet) != S_OK) return false;
    }
    return true;
  });
  const bool returned = late.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  EXPECT_TRUE(returned) << "a delivery after the end waits on the finished writer";
  // The stop lets a waiting delivery go, so a failure does not hang the test.
  EXPECT_EQ(control->Stop(), static_cast<HRESULT>(0x03EA00CA));
  // Fetched only after the stop, since a delivery still blocked would otherwise block this call
  // too.
  const bool taken = late.get();
  // The deliveries' own results count only if they all returned in time. After a timeout the stop
  // may have made one fail, and the expectation above has already reported that case.
  EXPECT_TRUE(!returned || taken);
  control->Release();
  packet->Release();
  writer->SetOwner(nullptr);
  writer->Release();

  const std::vector<BYTE> written = ReadBytes(out);
  // Only the first packet is in the file: 44 + 35280 bytes. The 30 late ones were answered with
  // S_OK but added nothing.
  ASSERT_EQ(written.size(), 44u + 35280u);
  EXPECT_EQ(U32(written, 40), 35280u);
}

TEST(WaveWriterTest, ProtectedContentIsRefusedAndConversionsAreAskedFor) {
  Streams streams;
  ASSERT_NE(streams.manager, nullptr);
  WaveFormat pcm;
  pcm.SetPcm(44100, 16, 2);
  {
    // The extra argument marks the source's content as protected. The refusal must come while
    // connecting, before any state change.
    TestSource source(streams, pcm, 0x10);
    IStreamWriter* writer = NewWriter(streams, vs::testing::TestPath("protected.wav"));
    EXPECT_EQ(source.ConnectTo(writer), E_FAIL);
    writer->Release();
  }
  TestSource source(streams, pcm);
  ChainOwner owner(streams);
  const std::string out = vs::testing::TestPath("converted.wav");
  IStreamWriter* writer = NewWriter(streams, out);
  ASSERT_EQ(source.ConnectTo(writer), S_OK);
  writer->SetOwner(&owner);
  // The container is reached the way a host reaches it: the writer gives its page, the page its
  // settings, and the settings their attributes. Each step adds a reference that is released at
  // the end.
  IWriterSettingsPage* page = Query<IWriterSettingsPage>(writer, "VNSTNG  ");
  IStreamObject* settings = nullptr;
  page->GetSettings(&settings);
  IStreamAttributes* attributes = Query<IStreamAttributes>(settings, "VNATTR  ");
  WaveFormat half;
  half.SetPcm(22050, 16, 2);
  // Set after the connection, so the source still delivers 44100 Hz while the file wants 22050,
  // and the writer has to ask for a conversion when it starts.
  attributes->SetAttribute("Wave_Format", 3, half.Bytes(), 16);

  source.answer = E_FAIL;
  EXPECT_EQ(writer->SetState(nullptr, 1), E_FAIL) << "the refused conversion is the open's result";
  EXPECT_EQ(source.requests, 1);
  // The writer asks exactly once, and for the container's format, not the source's. After the
  // refusal it must still be in state 0.
  EXPECT_EQ(source.requested.Compare(half), 0);
  EXPECT_EQ(writer->GetState(nullptr), 0);
  writer->SetState(nullptr, 6);

  // Six channels of input into a stereo source page: the page can't apply a stereo container.
  WaveFormat six;
  six.SetExtensiblePcm(48000, 16, 6, 16, 0x3F);
  TestSource wide(streams, six);
  IStreamWriter* second = NewWriter(streams, vs::testing::TestPath("six.wav"));
  ASSERT_EQ(wide.ConnectTo(second), S_OK);
  IWriterSettingsPage* secondPage = Query<IWriterSettingsPage>(second, "VNSTNG  ");
  EXPECT_EQ(secondPage->CanApply(), 0);
  secondPage->Release();
  second->Release();

  attributes->Release();
  settings->Release();
  page->Release();
  writer->SetOwner(nullptr);
  writer->Release();
}

TEST(WaveWriterTest, AConverterBetweenReaderAndWriterGivesTheWritersDepth) {
  Streams streams;
  ASSERT_NE(streams.manager, nullptr);
  const std::string in = Made("conv24.wav");
  const std::string out = Made("conv16.wav");
  const std::string peer = Made("conv16_sox.wav");
  ASSERT_EQ(Shell("sox -n -b 24 -c 2 -r 48000 " + in + " synth 0.8 sine 440 sine 1250 vol 0.7"), 0);
  // The peer file is sox's own reduction to 16 bits without dithering, so the two results can
  // differ only in how they drop the low 8 bits.
  ASSERT_EQ(Shell("sox -D " + in + " -b 16 " + peer), 0);
  IStreamFunctions* functions = streams.Functions();
  void* object = nullptr;
  ASSERT_EQ(functions->OpenReader(in.c_str(), 0x20202020, 0x20202020, &object), S_OK);
  auto* reader = static_cast<IStreamReader*>(object);
  IStreamNode* converter = streams.Create<IStreamNode>("VNPCMC  ");
  ASSERT_NE(converter, nullptr);
  IStreamWriter* writer = NewWriter(streams, out);
  WaveFormat sixteen;
  sixteen.SetPcm(48000, 16, 2);
  // The target depth is set before any pins are connected, so it is already there when the
  // converter meets the writer.
  ASSERT_EQ(SetWriterAttribute(writer, "Wave_Format", 3, sixteen.Bytes(), 16), S_OK);
  ASSERT_EQ(ConnectFirstPins(reader, converter), S_OK);
  ASSERT_EQ(ConnectFirstPins(converter, writer), S_OK);
  ChainOwner owner(streams);
  // All three nodes report to the same owner, so a failure in any of them can end the wait below.
  for (IStreamNode* node : {static_cast<IStreamNode*>(reader), converter, static_cast<IStreamNode*>(writer)}) {
    node->SetOwner(&owner);
  }
  // Started from the writer back to the reader, so each node is running before the one in front of
  // it can deliver.
  ASSERT_EQ(writer->SetState(nullptr, 1), S_OK);
  ASSERT_EQ(converter->SetState(nullptr, 1), S_OK);
  ASSERT_EQ(reader->SetState(nullptr, 1), S_OK);
  LONG heard = 0;
  ASSERT_TRUE(owner.WaitForResult(&heard));
  EXPECT_EQ(heard, static_cast<LONG>(0x03EA00CB));
  // The writer is stopped on its own first, which finishes the file; the loop then moves all three
  // into state 6 and detaches the owner before the references go.
  EXPECT_EQ(writer->SetState(nullptr, 0), S_OK);
  for (IStreamNode* node : {static_cast<IStreamNode*>(reader), converter, static_cast<IStreamNode*>(writer)}) {
    node->SetState(nullptr, 6);
    node->SetOwner(nullptr);
  }
  writer->Release();
  converter->Release();
  reader->Release();

  EXPECT_EQ(Output("soxi -b " + out), "16");
  const std::vector<BYTE> ours = ReadBytes(out);
  const std::vector<BYTE> theirs = ReadBytes(peer);
  const size_t a = FindChunk(ours, "data");
  const size_t b = FindChunk(theirs, "data");
  ASSERT_EQ(U32(ours, a + 4), U32(theirs, b + 4));
  const std::vector<int16_t> x = Samples16(std::vector<BYTE>(ours.begin() + a + 8, ours.end()));
  const std::vector<int16_t> y = Samples16(std::vector<BYTE>(theirs.begin() + b + 8, theirs.end()));
  int worst = 0;
  for (size_t i = 0; i < std::min(x.size(), y.size()); ++i) worst = std::max(worst, std::abs(x[i] - y[i]));
  // One step is the most that cutting and rounding can differ by: the 24-bit value 0x0012FF is cut
  // to 0x12 but rounded to 0x13.
  EXPECT_LE(worst, 1) << "the low bits cut, against sox's rounding";
}

}  // namespace
