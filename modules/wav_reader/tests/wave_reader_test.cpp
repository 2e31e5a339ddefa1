// The WAV reader as VsStreams loads it from the program folder: files made by sox and ffmpeg at test
// time, read bit-exact in their own formats or against the peers' decoders of the same files.
#include "wave_test_support.h"

#include <unistd.h>

#include "modules/skeleton/stream_reader_base.h"
#include "modules/testing/bounded_child.h"

namespace {

using namespace wave_test;

std::string Made(const std::string& name) { return vs::testing::TestPath(name); }

// A reader opened through the functions object by extension.
IStreamReader* Open(Streams& streams, const std::string& path, HRESULT* result) {
  IStreamFunctions* functions = streams.Functions();
  void* out = nullptr;
  *result = functions ? functions->OpenReader(path.c_str(), 0x20202020, 0x20202020, &out) : E_FAIL;
  // The object pointer is trusted only on success, so a refused file gives null along with the
  // code in the result. The caller releases the reader.
  return SUCCEEDED(*result) ? static_cast<IStreamReader*>(out) : nullptr;
}

// Selects the list entry equal to `wanted`; false when there is none.
bool Select(IStreamReader* reader, const WaveFormat& wanted) {
  ISyncReader* sync = Query<ISyncReader>(reader, "VNSYNCR ");
  const StreamFormat* list = nullptr;
  LONG count = 0;
  sync->GetFormats(&list, &count);
  bool found = false;
  // The search goes on after a match, so if the list held equal entries the last would be
  // selected. The list is read in place, before the interface it came from is released.
  for (LONG i = 0; i < count; ++i) {
    if (list[i].Wave()->Compare(wanted) == 0) {
      sync->SelectFormat(i);
      found = true;
    }
  }
  sync->Release();
  return found;
}

std::string Text(IStreamReader* reader, const char* key) {
  IStreamAttributes* attributes = Query<IStreamAttributes>(reader, "VNATTR  ");
  // Zero-filled, so an attribute that is missing or fails to read comes back as an empty string;
  // the result code is not looked at.
  char buffer[512] = {};
  LONG size = sizeof(buffer);
  attributes->GetAttribute(key, kAttributeText, buffer, &size);
  attributes->Release();
  return buffer;
}

struct LinearCase {
  const char* name;
  const char* soxFormat;  // sox output options
  WaveFormat own;         // the list entry that is the file's own layout
};

WaveFormat Pcm(DWORD rate, WORD bits, WORD channels) {
  WaveFormat f;
  f.SetPcm(rate, bits, channels);
  return f;
}
WaveFormat Float(DWORD rate, WORD channels) {
  WaveFormat f;
  f.SetFloat32(rate, channels);
  return f;
}

TEST(WaveReaderTest, LinearFilesReadBitExactInTheirOwnFormat) {
  Streams streams;
  ASSERT_NE(streams.manager, nullptr);
  WaveFormat ext51;
  // The mask 0x3F has six bits set, one for each of the six channels.
  ext51.SetExtensiblePcm(48000, 24, 6, 24, 0x3F);
  const LinearCase cases[] = {
      {"u8", "-b 8 -e unsigned -c 1 -r 22050", Pcm(22050, 8, 1)},
      {"s16", "-b 16 -e signed -c 2 -r 44100", Pcm(44100, 16, 2)},
      {"s24", "-b 24 -e signed -c 2 -r 96000", Pcm(96000, 24, 2)},
      {"f32", "-b 32 -e float -c 2 -r 48000", Float(48000, 2)},
      {"ext51", "-b 24 -e signed -c 6 -r 48000", ext51},
  };
  for (const LinearCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string wav = Made(std::string(c.name) + ".wav");
    const std::string raw = Made(std::string(c.name) + ".raw");
    ASSERT_EQ(Shell(std::string("sox -n ") + c.soxFormat + " " + wav + " synth 0.7 sine 440 sine 1000 vol 0.8"), 0);
    // The raw file holds the same samples without a header, which makes it the reference for a
    // byte comparison.
    ASSERT_EQ(Shell("sox " + wav + " -t raw " + raw), 0);
    HRESULT opened = E_FAIL;
    IStreamReader* reader = Open(streams, wav, &opened);
    ASSERT_EQ(opened, S_OK);
    // The file's own layout has to be chosen before reading, because another list entry would
    // deliver converted samples and the comparison could not be exact.
    ASSERT_TRUE(Select(reader, c.own));
    HRESULT result = E_FAIL;
    const std::vector<BYTE> read = ReadAll(streams, reader, &result);
    EXPECT_EQ(result, S_OK);
    const std::vector<BYTE> expected = ReadBytes(raw);
    // An empty reference would match a reader that delivers nothing.
    ASSERT_FALSE(expected.empty());
    // Compared as a single truth value so that a failure prints the two sizes instead of many
    // thousands of bytes.
    EXPECT_TRUE(read == expected) << read.size() << " bytes against " << expected.size();
    reader->Release();
  }
}

TEST(WaveReaderTest, ThirtyTwoBitIntegersComeThroughTheManagerAsTheirTopTwentyFourBits) {
  Streams streams;
  ASSERT_NE(streams.manager, nullptr);
  const std::string wav = Made("s32.wav");
  const std::string raw = Made("s32.raw");
  ASSERT_EQ(Shell("sox -n -b 32 -e signed -c 2 -r 44100 " + wav + " synth 0.5 sine 440 sine 1000 vol 0.8"), 0);
  ASSERT_EQ(Shell("sox " + wav + " -t raw " + raw), 0);
  HRESULT opened = E_FAIL;
  IStreamReader* reader = Open(streams, wav, &opened);
  ASSERT_EQ(opened, S_OK);
  // The file stores 32-bit samples, but the entry asked for is the 24-bit one.
  ASSERT_TRUE(Select(reader, Pcm(44100, 24, 2)));
  const std::vector<BYTE> read = ReadAll(streams, reader);
  const std::vector<BYTE> whole = ReadBytes(raw);
  std::vector<BYTE> expected;
  // Samples are little-endian, so dropping the first of each four bytes removes the lowest eight
  // bits: 0x12345678 is stored as 78 56 34 12 and becomes 56 34 12. The shift is a plain cut,
  // without rounding or dither.
  for (size_t i = 0; i + 4 <= whole.size(); i += 4) expected.insert(expected.end(), &whole[i + 1], &whole[i + 4]);
  ASSERT_FALSE(expected.empty());
  EXPECT_TRUE(read == expected) << read.size() << " bytes against " << expected.size();
  // A search that may match only at position 0, which makes this a test for the prefix.
  EXPECT_EQ(Text(reader, "FormatType").rfind("PCM", 0), 0u);
  reader->Release();
}

TEST(WaveReaderTest, MoreThanTwoChannelsOutsideTheExtensibleHeaderComeThroughTheManager) {
  Streams streams;
  ASSERT_NE(streams.manager, nullptr);
  const std::string raw = Made("three.raw");
  ASSERT_EQ(Shell("sox -n -t raw -b 16 -e signed -c 3 -r 32000 " + raw + " synth 0.4 sine 440 sine 550 sine 660"), 0);
  const std::vector<BYTE> samples = ReadBytes(raw);
  ASSERT_FALSE(samples.empty());
  WaveFormat plain;
  plain.SetPcm(32000, 16, 3);
  // Assembled by hand to get a plain 16-byte fmt record with three channels. The four zeros after
  // RIFF hold the place of the size, which is known only once the samples are appended.
  std::vector<BYTE> file = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0};
  file.insert(file.end(), plain.Bytes(), plain.Bytes() + 16);
  file.insert(file.end(), {'d', 'a', 't', 'a'});
  // The size goes in low byte first. At 32000 Hz, 0.4 s of three 16-bit channels is 76800 bytes,
  // or 0x12C00, written as 00 2C 01 00.
  for (int i = 0; i < 4; ++i) file.push_back(static_cast<BYTE>(samples.size() >> (8 * i)));
  file.insert(file.end(), samples.begin(), samples.end());
  // A RIFF size leaves out the eight bytes of the tag and of the size field itself.
  const DWORD riff = static_cast<DWORD>(file.size() - 8);
  for (int i = 0; i < 4; ++i) file[4 + i] = static_cast<BYTE>(riff >> (8 * i));
  const std::string wav = Made("three.wav");
  WriteBytes(wav, file);
  HRESULT opened = E_FAIL;
  IStreamReader* reader = Open(streams, wav, &opened);
  ASSERT_EQ(opened, S_OK);
  const WaveFormat* output = reader->GetOutputFormat(nullptr)->Wave();
  EXPECT_EQ(output->Channels(), 3);
  EXPECT_EQ(output->BitsPerSample(), 16);
  EXPECT_TRUE(ReadAll(streams, reader) == samples);
  reader->Release();
}

TEST(WaveReaderTest, FormatListsFollowTheDecodedFormat) {
  struct Case {
    WaveFormat decoded;
    size_t count;
    WORD entry0Bits;
  };
  WaveFormat ext24;
  ext24.SetExtensiblePcm(48000, 24, 6, 24, 0x3F);
  WaveFormat ext16;
  ext16.SetExtensiblePcm(48000, 16, 6, 16, 0x3F);
  WaveFormat extFloat;
  extFloat.SetExtensibleFloat(48000, 32, 6, 32, 0x3F);
  // Calls the list builder directly, without a file or a manager. A 16-bit stereo source has a
  // single entry, while wider or extensible sources get more. In these cases the first entry is
  // 16-bit, so a host that takes the default can play it.
  const Case cases[] = {{Pcm(44100, 16, 2), 1, 16},  {Pcm(44100, 24, 2), 4, 16}, {Float(44100, 2), 5, 16},
                        {ext16, 2, 16},              {ext24, 6, 16},             {extFloat, 6, 16}};
  for (const Case& c : cases) {
    const std::vector<WaveFormat> list = StreamReaderBase::BuildFormatList(c.decoded);
    ASSERT_EQ(list.size(), c.count);
    EXPECT_EQ(list[0].BitsPerSample(), c.entry0Bits);
    // The last entry is extensible exactly when the source is extensible or has more than 16 bits:
    // 16-bit stereo ends in a plain entry, 24-bit stereo in an extensible one.
    EXPECT_EQ(list.back().FormatTag() == kWaveFormatExtensible, c.decoded.FormatTag() == kWaveFormatExtensible ||
                                                                     c.decoded.BitsPerSample() > 16);
  }
  // A float file's third entry is its own format.
  EXPECT_EQ(StreamReaderBase::BuildFormatList(Float(44100, 2))[2].Compare(Float(44100, 2)), 0);
}

TEST(WaveReaderTest, CodedFilesDecodeLikeTheDecodersOfSoxAndFfmpeg) {
  Streams streams;
  ASSERT_NE(streams.manager, nullptr);
  struct Case {
    const char* name;
    const char* make;  // the command that makes the file from source.wav
    bool ffmpegDecodes;
    double minimumSnr;
    int maxLag;
  };
  const std::string source = Made("source.wav");
  // 8 kHz mono is what GSM full rate works on, and the other codecs take it as well, so one source
  // serves all the cases.
  ASSERT_EQ(Shell("sox -n -b 16 -c 1 -r 8000 " + source + " synth 2 sine 300 sine 700 vol 0.5"), 0);
  // For the sox codecs no shift between the two outputs is allowed and the agreement must be
  // close. MP3 decoders may differ in delay and rounding, so that case accepts a lag of up to 1200
  // and a lower ratio.
  const Case cases[] = {
      {"ima", "sox %s -e ima-adpcm %s", false, 60, 0},
      {"ms", "sox %s -e ms-adpcm %s", false, 40, 0},
      {"gsm", "sox %s -e gsm-full-rate %s", false, 60, 0},
      {"alaw", "sox %s -e a-law %s", false, 60, 0},
      {"ulaw", "sox %s -e u-law %s", false, 60, 0},
      {"mp3", "ffmpeg -y -i %s -ar 22050 -c:a libmp3lame -b:a 64k %s", true, 25, 1200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string wav = Made(std::string(c.name) + ".wav");
    const std::string raw = Made(std::string(c.name) + ".raw");
    char command[1024];
    // Each command has two placeholders, filled in the order source then result; a new case must
    // keep that order.
    std::snprintf(command, sizeof(command), c.make, source.c_str(), wav.c_str());
    ASSERT_EQ(Shell(command), 0);
    if (c.ffmpegDecodes) {
      ASSERT_EQ(Shell("ffmpeg -y -i " + wav + " -f s16le -acodec pcm_s16le " + raw), 0);
    } else {
      ASSERT_EQ(Shell("sox " + wav + " -t raw -e signed -b 16 " + raw), 0);
    }
    HRESULT opened = E_FAIL;
    IStreamReader* reader = Open(streams, wav, &opened);
    ASSERT_EQ(opened, S_OK);
    const WaveFormat* output = reader->GetOutputFormat(nullptr)->Wave();
    EXPECT_EQ(output->BitsPerSample(), 16);
    HRESULT result = E_FAIL;
    const std::vector<int16_t> ours = Samples16(ReadAll(streams, reader, &result));
    const std::vector<int16_t> theirs = Samples16(ReadBytes(raw));
    EXPECT_EQ(result, S_OK);
    ASSERT_GT(theirs.size(), 4000u);
    // Whole blocks: no more than a codec block of difference in length.
    EXPECT_NEAR(static_cast<double>(ours.size()), static_cast<double>(theirs.size()), 2400.0);
    int lag = 0;
    const double snr = BestSnr(theirs, ours, output->Channels(), c.maxLag, &lag);
    EXPECT_GE(snr, c.minimumSnr) << "lag " << lag;
    StreamPosition duration{kUnitMilliseconds, 0};
    reader->GetDuration(nullptr, &duration);
    // Coded files hold whole blocks, so the length may differ a little from the two seconds that
    // were synthesised.
    EXPECT_NEAR(static_cast<double>(duration.value), 2000.0, 120.0);
    reader->Release();
  }
}

TEST(WaveReaderTest, ASeekInACodedFileLandsOnASourceBlock) {
  Streams streams;
  ASSERT_NE(streams.manager, nullptr);
  const std::string wav = Made("seek_ima.wav");
  const std::string raw = Made("seek_ima.raw");
  ASSERT_EQ(Shell("sox -n -b 16 -c 1 -r 8000 -e ima-adpcm " + wav + " synth 2 sine 300 sine 700 vol 0.5"), 0);
  ASSERT_EQ(Shell("sox " + wav + " -t raw -e signed -b 16 " + raw), 0);
  const std::vector<int16_t> theirs = Samples16(ReadBytes(raw));
  HRESULT opened = E_FAIL;
  IStreamReader* reader = Open(streams, wav, &opened);
  ASSERT_EQ(opened, S_OK);
  const std::vector<BYTE> header = ReadBytes(wav);
  // The fmt record starts at byte 20, after 12 bytes of RIFF header and 8 of chunk header. The 20
  // bytes read are the 18-byte base record and the two extra bytes IMA ADPCM adds.
  const WaveFormat file = WaveFormat::FromBytes(&header[20], 20);
  // Those two extra bytes, at 20 + 18 = 38, hold the number of samples in a block, low byte first.
  const DWORD samplesPerBlock = header[38] | header[39] << 8;
  ASSERT_GT(samplesPerBlock, 0u);

  ISyncReader* sync = Query<ISyncReader>(reader, "VNSYNCR ");
  ASSERT_EQ(sync->StartReading(), S_OK);
  StreamPosition place{kUnitMilliseconds, 1000};
  ASSERT_EQ(sync->SetPosition(&place), S_OK);
  StreamPosition now{kUnitMilliseconds, 0};
  sync->GetPosition(&now);
  // The reader reports the requested time although decoding begins at a block boundary that may
  // lie earlier; the comparison further down checks where the samples really start.
  EXPECT_EQ(now.value, 1000) << "the position reported is the one asked for";
  IAudioPacket* packet = streams.Create<IAudioPacket>("VNPACA  ");
  StreamPosition size{kUnitMilliseconds, 200};
  packet->SetFormat(sync->GetOutputFormat(), &size);
  std::vector<BYTE> rest;
  // The packet flagged as the end leaves the loop before its bytes are collected.
  while (SUCCEEDED(sync->ReadPacket(packet)) && !packet->IsEndOfStream()) {
    StreamPosition length{kUnitBytes, 0};
    packet->GetLength(&length);
    rest.insert(rest.end(), static_cast<BYTE*>(packet->GetData()), static_cast<BYTE*>(packet->GetData()) + length.value);
  }
  sync->StopReading();
  packet->Release();
  sync->Release();
  // Decoding starts at the block that holds the byte the average rate names.
  DWORD offset = file.AvgBytesPerSec() / 1000 * 1000;
  // Rounds down to a block start. With 4055 bytes a second and 256-byte blocks, the integer
  // division gives 4 bytes a millisecond, so 1000 ms is byte 4000, which falls back to 3840.
  offset -= offset % file.BlockAlign();
  // Turns the byte offset into samples by way of whole blocks: 3840 / 256 = 15 blocks, and at 505
  // samples each that is sample 7575.
  const size_t first = offset / file.BlockAlign() * samplesPerBlock;
  const std::vector<int16_t> ours = Samples16(rest);
  ASSERT_GT(ours.size(), 4000u);
  ASSERT_LT(first, theirs.size());
  const std::vector<int16_t> expected(theirs.begin() + static_cast<long>(first), theirs.end());
  EXPECT_GE(BestSnr(expected, ours, 1), 60.0);
  reader->Release();
}

TEST(WaveReaderTest, RunningPushesPacketsASeekMovesTheNextOneAndARefusedEndComesAgain) {
  Streams streams;
  ASSERT_NE(streams.manager, nullptr);
  const std::string wav = Made("pushed.wav");
  const std::string raw = Made("pushed.raw");
  ASSERT_EQ(Shell("sox -n -b 16 -c 2 -r 44100 " + wav + " synth 1.5 sine 440 sine 700"), 0);
  ASSERT_EQ(Shell("sox " + wav + " -t raw " + raw), 0);
  const std::vector<BYTE> all = ReadBytes(raw);
  HRESULT opened = E_FAIL;
  IStreamReader* reader = Open(streams, wav, &opened);
  ASSERT_EQ(opened, S_OK);
  TestSink sink(streams);
  IStreamPin* out = reader->GetOutputPin(0);
  IStreamPin* in = sink.GetInputPin(0);
  ASSERT_EQ(out->Connect(in), S_OK);
  out->Release();
  in->Release();
  ChainOwner owner(streams);
  // The owner is set before running, because it supplies the run lock and the worker that the
  // stream objects ask for.
  reader->SetOwner(&owner);
  sink.SetOwner(&owner);
  // The end will be refused three times before it is taken, which puts the reader's retry to the
  // test.
  sink.refuseEnd = 3;
  // On the first packet, on the worker's own thread: to one second in.
  sink.onFirst = [&] {
    // At 44100 Hz this frame is exactly one second in. The call re-enters the reader from inside
    // its own delivery, so it would hang if the reader held a lock over the delivery that the seek
    // needs.
    StreamPosition second{kUnitFrames, 44100};
    reader->SetPosition(nullptr, &second);
  };
  ASSERT_EQ(reader->SetState(nullptr, 1), S_OK);
  ASSERT_TRUE(sink.WaitForEnd());
  // Stopped before the owner is taken away, so no delivery is under way while the owner changes.
  // The arrivals can then be read without the sink's lock.
  reader->SetState(nullptr, 0);
  reader->SetOwner(nullptr);

  // The least that can come is the packet before the seek, one with data after it, and the end.
  ASSERT_GE(sink.arrivals.size(), 3u);
  EXPECT_EQ(sink.arrivals[0].start, 0);
  // 200 ms at 44100 Hz is 8820 frames of 4 bytes, 35280 bytes in all.
  EXPECT_EQ(sink.arrivals[0].bytes.size(), 8820u * 4) << "200 ms packets";
  EXPECT_EQ(sink.arrivals[1].start, 44100) << "the packet after the seek starts at the new place";
  std::vector<BYTE> after;
  for (size_t i = 1; i < sink.arrivals.size(); ++i) {
    after.insert(after.end(), sink.arrivals[i].bytes.begin(), sink.arrivals[i].bytes.end());
  }
  // This form of the comparison runs only as far as the delivered bytes, so a short delivery would
  // still pass; the size check that follows closes that gap. Of 66150 frames, 22050 remain after
  // the seek, which is 88200 bytes.
  EXPECT_TRUE(std::equal(after.begin(), after.end(), all.begin() + 44100 * 4));
  EXPECT_EQ(after.size(), all.size() - 44100 * 4);
  EXPECT_TRUE(sink.arrivals.back().end);
  // The end comes as a packet of its own without samples, after the last data has been delivered.
  EXPECT_TRUE(sink.arrivals.back().bytes.empty());
  EXPECT_EQ(sink.refused, 3) << "the end is offered again until it is taken";
  reader->SetState(nullptr, 6);
  reader->Release();
}

TEST(WaveReaderTest, DamagedHeadersAreRefused) {
  Streams streams;
  ASSERT_NE(streams.manager, nullptr);
  const std::string good = Made("good.wav");
  ASSERT_EQ(Shell("sox -n -b 16 -c 2 -r 44100 " + good + " synth 0.2 sine 440"), 0);
  const std::vector<BYTE> bytes = ReadBytes(good);
  ASSERT_GT(bytes.size(), 44u);
  // Confirms the plain 44-byte header, since the patches below change fields at fixed offsets.
  ASSERT_EQ(std::memcmp(&bytes[36], "data", 4), 0);
  // Starts from a fresh copy of the good file each time, so a refusal can be put down to the one
  // change made.
  auto patched = [&](const char* name, auto change) {
    std::vector<BYTE> copy = bytes;
    change(copy);
    const std::string path = Made(name);
    WriteBytes(path, copy);
    return path;
  };
  // The offsets are those of the plain header: channels at 22, sample rate at 24, block alignment
  // at 32. The bytes 01 70 17 00 read as 0x177001, which is 1536001, and an alignment of 3
  // contradicts the 4 bytes of a 16-bit stereo frame.
  const std::string files[] = {
      patched("rate_huge.wav", [](std::vector<BYTE>& b) { b[24] = 0xFE, b[25] = b[26] = b[27] = 0xFF; }),
      // One above twice the highest rate real equipment records.
      patched("rate_1536001.wav", [](std::vector<BYTE>& b) { b[24] = 0x01, b[25] = 0x70, b[26] = 0x17, b[27] = 0; }),
      patched("align0.wav", [](std::vector<BYTE>& b) { b[32] = 0, b[33] = 0; }),
      patched("channels0.wav", [](std::vector<BYTE>& b) { b[22] = 0, b[23] = 0; }),
      patched("rate0.wav", [](std::vector<BYTE>& b) { std::memset(&b[24], 0, 4); }),
      patched("align3.wav", [](std::vector<BYTE>& b) { b[32] = 3; }),
      // A fmt chunk of 8 bytes: the rest of the record is missing.
      patched("shortfmt.wav", [](std::vector<BYTE>& b) {
        // The chunk size shrinks to 8 and the last eight bytes of the record are cut out, so the
        // data chunk follows directly and the chunk walk itself stays intact.
        b[16] = 8;
        b.erase(b.begin() + 28, b.begin() + 36);
      }),
  };
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    // Begins as success, so a code that is never written fails the check below.
    HRESULT opened = S_OK;
    IStreamReader* reader = Open(streams, path, &opened);
    EXPECT_EQ(opened, static_cast<HRESULT>(0x83EA0003));
    EXPECT_EQ(reader, nullptr);
  }
}

// What a crash during recording leaves: a data chunk that claims more than the file holds, the
// last frame cut in two.
TEST(WaveReaderTest, ARecordingCutShortReadsTheWholeFramesPresent) {
  Streams streams;
  const std::string path = Made("cut.wav");
  ASSERT_EQ(Shell("sox -n -b 16 -c 2 -r 44100 " + path + " synth 0.2 sine 440"), 0);
  std::vector<BYTE> bytes = ReadBytes(path);
  ASSERT_EQ(std::memcmp(&bytes[36], "data", 4), 0);
  // Keeps the header, 5000 whole frames and 3 bytes of the next one. The file made above holds
  // 8820 frames, so this shortens it.
  bytes.resize(44 + 4 * 5000 + 3);
  // The data chunk now claims 0x00100000 bytes, 1048576, while 20003 are present.
  bytes[40] = 0x00, bytes[41] = 0x00, bytes[42] = 0x10, bytes[43] = 0x00;
  WriteBytes(path, bytes);
  HRESULT opened = E_FAIL;
  IStreamReader* reader = Open(streams, path, &opened);
  ASSERT_EQ(opened, S_OK);
  StreamPosition frames{kUnitFrames, 0};
  reader->GetDuration(nullptr, &frames);
  // 20003 bytes hold 5000 frames of 4 bytes; the odd 3 are not counted.
  EXPECT_EQ(frames.value, 5000);
  HRESULT result = E_FAIL;
  const std::vector<BYTE> ours = ReadAll(streams, reader, &result);
  EXPECT_EQ(result, S_OK);
  EXPECT_EQ(ours, std::vector<BYTE>(bytes.begin() + 44, bytes.begin() + 44 + 4 * 5000));
  // ffmpeg reads the same frames from it.
  const std::string raw = Made("cut.raw");
  ASSERT_EQ(Shell("ffmpeg -y -i " + path + " -f s16le -acodec pcm_s16le " + raw), 0);
  EXPECT_EQ(ours, ReadBytes(raw));
  reader->Release();
}

// A 16-bit stereo WAV `total` bytes long, sparse: its 44-byte header with the sizes given, and the
// frames 1, 2, ... 8 as its last 32 bytes.
std::string SparseWave(const std::string& name, uint64_t total, uint32_t riffSize, uint32_t dataSize) {
  const std::string path = Made(name);
  std::vector<BYTE> header(44, 0);
  const auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) header[at + i] = static_cast<BYTE>(v >> (8 * i));
  };
  std::memcpy(&header[0], "RIFF", 4), put(4, riffSize), std::memcpy(&header[8], "WAVEfmt ", 8), put(16, 16);
  // Each call fills two neighbouring 16-bit fields at once: the low half is the field at the
  // offset, the high half the one after it. So 1 | 2 << 16 is format 1 with two channels, and 4 |
  // 16 << 16 is a 4-byte frame of 16-bit samples.
  put(20, 1 | 2u << 16), put(24, 44100), put(28, 44100 * 4), put(32, 4 | 16u << 16);
  std::memcpy(&header[36], "data", 4), put(40, dataSize);
  WriteBytes(path, header);
  std::vector<int16_t> tail;
  // Frame f holds the pair f and -f, so the tail shows a shift by a frame as well as swapped
  // channels. Eight frames are 16 samples, the 32 bytes written at the end.
  for (int16_t f = 1; f <= 8; ++f) tail.insert(tail.end(), {f, static_cast<int16_t>(-f)});
  // Opened for update, because a mode that creates the file anew would discard the header just
  // written.
  std::FILE* file = std::fopen(path.c_str(), "r+b");
  // Extending the file leaves a hole that reads as zeros, so gigabytes of silence take almost no
  // disk space where the file system supports sparse files.
  EXPECT_EQ(ftruncate(fileno(file), static_cast<off_t>(total)), 0);
  // The offset passes 2 GiB in the large cases, so this relies on a 64-bit long.
  std::fseek(file, static_cast<long>(total - 32), SEEK_SET);
  std::fwrite(tail.data(), 2, tail.size(), file);
  std::fclose(file);
  return path;
}

// RIFF sizes are unsigned 32 bits: files past 2 GiB open, seek and read to their end; and what a
// recorder leaves whose sizes say less than the file holds opens with every frame it holds.
TEST(WaveReaderTest, LargeFilesAndFilesWhoseSizesSayTooLittleReadEveryFrame) {
  Streams streams;
  constexpr uint64_t kLarge = 44 + 4 * uint64_t{700000000};  // 2.8 GB, as a 4-hour 48 kHz recording
  constexpr uint64_t kLargest = 44 + 4 * uint64_t{1073741812};  // the last frame that ends within 4 GiB
  constexpr uint64_t kSmall = 44 + 4 * 1000;
  struct Case {
    const char* name;
    uint64_t total;
    uint32_t riff, data;
    int64_t frames;
  };
  // Where both sizes are too small they still agree with each other, the RIFF size being the data
  // size plus 36. In the last case only the data size is short, while the RIFF size matches the
  // file.
  const Case cases[] = {
      {"large.wav", kLarge, static_cast<uint32_t>(kLarge - 8), static_cast<uint32_t>(kLarge - 44), 700000000},
      {"largest.wav", kLargest, static_cast<uint32_t>(kLargest - 8), static_cast<uint32_t>(kLargest - 44), 1073741812},
      {"sizes-never-written.wav", kSmall, 36, 0, 1000},
      {"sizes-of-an-update.wav", kSmall, 36 + 400, 400, 1000},
      {"large-updated-at-2-GiB.wav", kLarge, 0x7FFFFFF0u, 0x7FFFFFF0u - 36, 700000000},
      {"data-size-alone-short.wav", kSmall, static_cast<uint32_t>(kSmall - 8), 400, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = SparseWave(c.name, c.total, c.riff, c.data);
    HRESULT opened = E_FAIL;
    IStreamReader* reader = Open(streams, path, &opened);
    ASSERT_EQ(opened, S_OK);
    StreamPosition frames{kUnitFrames, 0};
    reader->GetDuration(nullptr, &frames);
    EXPECT_EQ(frames.value, c.frames);
    ISyncReader* sync = Query<ISyncReader>(reader, "VNSYNCR ");
    // Eight frames before the end is where the non-zero tail begins.
    StreamPosition place{kUnitFrames, c.frames - 8};
    // Set while the reader is not yet reading, so it serves as the starting place for the read
    // below.
    reader->SetPosition(nullptr, &place);
    sync->Release();
    const std::vector<int16_t> last = Samples16(ReadAll(streams, reader));
    // Everything before the tail is zero, so a byte offset cut to 32 bits or a lost frame would
    // show up as zeros or a shifted sequence.
    EXPECT_EQ(last, (std::vector<int16_t>{1, -1, 2, -2, 3, -3, 4, -4, 5, -5, 6, -6, 7, -7, 8, -8}));
    reader->Release();
    // Removed at once, so the very large files do not pile up through the loop.
    std::filesystem::remove(path);
  }
  // Chunks after the samples that the sizes declare are not samples.
  std::vector<BYTE> tagged = ReadBytes(SparseWave("tagged.wav", kSmall, 36 + 400 + 8 + 4, 400));
  tagged.resize(44 + 400);
  tagged.insert(tagged.end(), {'L', 'I', 'S', 'T', 4, 0, 0, 0, 'I', 'N', 'F', 'O'});
  // The file is now 456 bytes and its RIFF size 448, or 0x1C0. Only the low byte is rewritten
  // here; the 0x01 above it is already in the header that SparseWave wrote.
  tagged[4] = static_cast<BYTE>(tagged.size() - 8);
  WriteBytes(Made("tagged.wav"), tagged);
  HRESULT opened = E_FAIL;
  IStreamReader* reader = Open(streams, Made("tagged.wav"), &opened);
  ASSERT_EQ(opened, S_OK);
  StreamPosition frames{kUnitFrames, 0};
  reader->GetDuration(nullptr, &frames);
  // 400 declared bytes are 100 frames. Counting to the end of the file would also take in the 12
  // bytes of the LIST chunk and give 103.
  EXPECT_EQ(frames.value, 100);
  reader->Release();
}

// The duration of a coded file is the frames the reader delivers, whatever the header's byte rate.
TEST(WaveReaderTest, CodedDurationsAreTheFramesDelivered) {
  Streams streams;
  const std::string source = Made("source.wav");
  ASSERT_EQ(Shell("sox -n -b 16 -c 1 -r 8000 " + source + " synth 1.3 sine 300 sine 700 vol 0.5"), 0);
  const std::string tiny = Made("tiny.wav");
  // The suffix s makes this 37 samples, not seconds. At 8000 Hz that is 4.625 ms, so a duration
  // that passed through whole milliseconds would come out as 32 frames.
  ASSERT_EQ(Shell("sox -n -b 16 -c 1 -r 8000 " + tiny + " synth 37s sine 300"), 0);
  struct Case {
    const char* name;
    const char* make;  // from %s into %s
    const char* input;
  };
  // The ADPCM codecs and u-law are written by both tools, so the frame count cannot lean on the
  // header habits of one encoder.
  const Case cases[] = {
      {"sox_ima", "sox %s -e ima-adpcm %s", "source"},
      {"sox_ms", "sox %s -e ms-adpcm %s", "source"},
      {"sox_gsm", "sox %s -e gsm-full-rate %s", "source"},
      {"ff_ima", "ffmpeg -y -i %s -c:a adpcm_ima_wav %s", "source"},
      {"ff_ms", "ffmpeg -y -i %s -c:a adpcm_ms %s", "source"},
      {"ulaw_37", "sox %s -e u-law %s", "tiny"},
      {"alaw_37", "sox %s -e a-law %s", "tiny"},
      {"ff_ulaw_37", "ffmpeg -y -i %s -c:a pcm_mulaw %s", "tiny"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string wav = Made(std::string(c.name) + ".wav");
    char command[1024];
    std::snprintf(command, sizeof(command), c.make, (std::string(c.input) == "tiny" ? tiny : source).c_str(), wav.c_str());
    ASSERT_EQ(Shell(command), 0);
    HRESULT opened = E_FAIL;
    IStreamReader* reader = Open(streams, wav, &opened);
    ASSERT_EQ(opened, S_OK);
    StreamPosition duration{kUnitFrames, 0};
    reader->GetDuration(nullptr, &duration);
    const WaveFormat* output = reader->GetOutputFormat(nullptr)->Wave();
    // Bytes are divided by the output's frame size, not the file's, because the reader delivers
    // decoded samples.
    const size_t delivered = ReadAll(streams, reader).size() / output->BlockAlign();
    EXPECT_EQ(static_cast<size_t>(duration.value), delivered);
    // Without this a reader that reports nothing and delivers nothing would pass.
    EXPECT_GT(delivered, 0u);
    reader->Release();
  }
}

// Tiny damaged files either read or are refused at open, in a child held to a little memory and
// a few seconds.
TEST(WaveReaderTest, DamagedHeadersStayWithinBoundedMemoryAndTime) {
  struct Case {
    const char* name;
    DWORD rate;
    DWORD dataSize;
  };
  const Case cases[] = {
      {"rate 0xFFFFFFFE", 0xFFFFFFFEu, 32}, {"rate 1536000", 1536000, 32}, {"data 0x7FFFFFFF", 44100, 0x7FFFFFFF},
      {"data 0xFFFFFFFF", 44100, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A 76-byte file: 16-bit stereo, 8 frames.
    std::vector<BYTE> bytes(76, 0);
    auto put = [&](size_t at, DWORD v, int n) {
      for (int i = 0; i < n; ++i) bytes[at + i] = static_cast<BYTE>(v >> (8 * i));
    };
    std::memcpy(&bytes[0], "RIFF", 4), put(4, 68, 4), std::memcpy(&bytes[8], "WAVEfmt ", 8), put(16, 16, 4);
    // The byte rate is computed in 32 bits and may wrap: 0xFFFFFFFE times 4 is stored as
    // 0xFFFFFFF8.
    put(20, 1, 2), put(22, 2, 2), put(24, c.rate, 4), put(28, c.rate * 4, 4), put(32, 4, 2), put(34, 16, 2);
    std::memcpy(&bytes[36], "data", 4), put(40, c.dataSize, 4);
    // Each sample byte gets its own value, so a misplaced or repeated read is noticed.
    for (size_t i = 44; i < 76; ++i) bytes[i] = static_cast<BYTE>(i);
    const std::string path = Made("damaged.wav");
    WriteBytes(path, bytes);
    // The child's exit code carries the outcome: 0 for the right bytes, 2 for the expected
    // refusal, 3 for another open error, 4 for a failed or wrong read. A huge allocation or an
    // endless loop ends the child and not the test run.
    const int exit = bounded::RunInChild(
        [&] {
          Streams streams;
          HRESULT opened = E_FAIL;
          IStreamReader* reader = Open(streams, path, &opened);
          if (opened == static_cast<HRESULT>(0x83EA0003)) return 2;
          if (opened != S_OK) return 3;
          HRESULT result = E_FAIL;
          const std::vector<BYTE> all = ReadAll(streams, reader, &result);
          reader->Release();
          // The 32 bytes present must come back exactly, even when the header claims gigabytes.
          return result == S_OK && all == std::vector<BYTE>(bytes.begin() + 44, bytes.end()) ? 0 : 4;
        },
        256, 20);
    // The comparison is strict, so a rate equal to the limit is expected to open and read.
    if (c.rate > StreamReaderBase::kMaxSampleRate) {
      EXPECT_EQ(exit, 2) << "refused at open";
    } else {
      EXPECT_EQ(exit, 0) << "its 8 frames";
    }
  }
}

TEST(WaveReaderTest, TagsOfTheFileAreTheReadersAttributes) {
  Streams streams;
  const std::string plain = Made("untagged.wav");
  ASSERT_EQ(Shell("sox -n -b 16 -c 1 -r 8000 " + plain + " synth 0.25 sine 440"), 0);
  // A LIST/INFO chunk behind the data, as the file's tags.
  std::vector<BYTE> bytes = ReadBytes(plain);
  auto put32 = [](std::vector<BYTE>& b, DWORD v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<BYTE>(v >> (8 * i)));
  };
  auto text = [&](std::vector<BYTE>& b, const char* id, const std::string& value) {
    b.insert(b.end(), id, id + 4);
    // The stored size counts the terminating zero but not the padding.
    put32(b, static_cast<DWORD>(value.size() + 1));
    b.insert(b.end(), value.begin(), value.end());
    b.push_back(0);
    // RIFF chunks start at even offsets. The two values used here come to 8 and 6 bytes and need
    // no padding; a six-letter text would take 7 and get one more zero.
    if ((value.size() + 1) & 1) b.push_back(0);
  };
  std::vector<BYTE> items = {'I', 'N', 'F', 'O'};
  text(items, "INAM", "Harbour");
  text(items, "IART", "Gulls");
  bytes.insert(bytes.end(), {'L', 'I', 'S', 'T'});
  // The size covers the INFO tag and both items: 4 + 16 + 14 = 34 bytes.
  put32(bytes, static_cast<DWORD>(items.size()));
  bytes.insert(bytes.end(), items.begin(), items.end());
  // The outer size has to grow with the appended chunk, or the tags would lie beyond the end the
  // file declares.
  const DWORD riff = static_cast<DWORD>(bytes.size() - 8);
  for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<BYTE>(riff >> (8 * i));
  const std::string wav = Made("tagged.wav");
  WriteBytes(wav, bytes);
  HRESULT opened = E_FAIL;
  IStreamReader* reader = Open(streams, wav, &opened);
  ASSERT_EQ(opened, S_OK);
  EXPECT_EQ(Text(reader, "TitleName"), "Harbour");
  EXPECT_EQ(Text(reader, "ArtistName"), "Gulls");
  EXPECT_EQ(Text(reader, "FormatType"), "PCM");
  reader->Release();
}

TEST(WaveReaderTest, HostLimitsAndTexts) {
  const std::string wide = Made("wide.wav");
  ASSERT_EQ(Shell("sox -n -b 24 -c 2 -r 96000 " + wide + " synth 0.2 sine 440"), 0);
  const std::string plain = Made("plain.wav");
  ASSERT_EQ(Shell("sox -n -b 16 -c 2 -r 44100 " + plain + " synth 0.2 sine 440"), 0);
  {
    // With host flags of 0 the 24-bit 96 kHz file is turned away. The inner scope ends this set of
    // streams before the next one is made.
    Streams limited(0);
    HRESULT opened = S_OK;
    EXPECT_EQ(Open(limited, wide, &opened), nullptr);
    EXPECT_EQ(opened, static_cast<HRESULT>(0x83EA0003));
  }
  Streams streams;
  HRESULT opened = E_FAIL;
  IStreamReader* reader = Open(streams, plain, &opened);
  ASSERT_EQ(opened, S_OK);
  EXPECT_EQ(Text(reader, "FormatType"), "PCM");
  EXPECT_EQ(Text(reader, "FormatName"), "44100Hz 16bit Stereo");
  EXPECT_EQ(Text(reader, "FileInfo"), "Format\tPCM\r\nDescription\t44100Hz 16bit Stereo\r\n");
  EXPECT_EQ(Text(reader, "FileTypeName"), "Windows Wave Format");
  IStreamAttributes* attributes = Query<IStreamAttributes>(reader, "VNATTR  ");
  LONG size = 0;
  // A null buffer asks only for the size needed, which includes the terminator.
  EXPECT_EQ(attributes->GetAttribute("FileName", kAttributeText, nullptr, &size), S_OK);
  EXPECT_EQ(size, static_cast<LONG>(plain.size() + 1));
  LONG duration = 0;
  // The same variable now gives the room in the buffer, so it must be set again before the call.
  size = sizeof(duration);
  EXPECT_EQ(attributes->GetAttribute("Duration", kAttributeInt, &duration, &size), S_OK);
  // 8820 frames at 44100 Hz are 200 ms.
  EXPECT_EQ(duration, 200);
  attributes->Release();

  // The writer settings that describe the file.
  IFileInfo* info = Query<IFileInfo>(reader, "VNFINFO ");
  IStreamObject* settings = nullptr;
  ASSERT_EQ(info->CreateWriterSettings(&settings), S_OK);
  IWriterSettings* container = Query<IWriterSettings>(settings, "VNCONT  ");
  char text[128] = {};
  container->GetDescription(text, sizeof(text));
  EXPECT_STREQ(text, "Windows Wave PCM 44100Hz 16bit Stereo");
  container->Release();
  settings->Release();
  info->Release();

  // Seeking: before running only recorded, beyond the end cut to the data.
  StreamPosition place{kUnitFrames, -5};
  reader->SetPosition(nullptr, &place);
  // Starts at 1 so that a position left unwritten could not pass for the expected 0.
  StreamPosition now{kUnitFrames, 1};
  reader->GetPosition(nullptr, &now);
  EXPECT_EQ(now.value, 0);
  ISyncReader* sync = Query<ISyncReader>(reader, "VNSYNCR ");
  ASSERT_EQ(sync->StartReading(), S_OK);
  place = {kUnitFrames, 1000000};
  sync->SetPosition(&place);
  sync->GetPosition(&now);
  // 0.2 s at 44100 Hz is 8820 frames, so the request for frame 1000000 lands on the end of the
  // data.
  EXPECT_EQ(now.value, 8820);
  sync->StopReading();
  sync->Release();
  reader->Release();
}

}  // namespace
