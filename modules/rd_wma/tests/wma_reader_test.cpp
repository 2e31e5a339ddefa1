// The Windows Media reader as VsStreams loads it: ASF files made by ffmpeg at test time, read
// through chains and compared with ffmpeg's own decode; their tags, edited and read back; seeks;
// the format list under the host's flags; damaged and unusable files.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>

#include "media/wmformat/asf_header.h"
#include "com/com_ptr.h"
#include "media/wmformat/wm_runtime.h"
#include "user/messages.h"
#include "user/windows.h"
#include "modules/rd_wma/wma_format_list.h"
#include "modules/testing/bounded_child.h"
#include "modules/testing/coded_reader_support.h"
#include "modules/testing/reader_support.h"

namespace {

using namespace reader_test;
using namespace coded_reader_test;


// One generated test file: the ffmpeg encoder and the rate and channel count it is made with,
// which the tests then expect from the reader.
struct Fixture {
  const char* name;
  const char* codec;
  DWORD rate;
  WORD channels;
};

const std::vector<Fixture>& Fixtures() {
  // The files are encoded once per process, on the first call, and shared by the tests after that.
  // A test that alters a file therefore works on a copy, and a path should be taken through this
  // function so that the file exists.
  static const std::vector<Fixture> fixtures = [] {
    std::vector<Fixture> all{{"v2_44s.wma", "wmav2", 44100, 2}, {"v2_22m.wma", "wmav2", 22050, 1},
                             {"v1_48s.wma", "wmav1", 48000, 2}, {"v1_22s.wma", "wmav1", 22050, 2},
                             {"v2_48m.wma", "wmav2", 48000, 1}};
    for (const Fixture& f : all) {
      // The two tones differ, 440 Hz on the left and 1250 Hz on the right, so swapped channels
      // would show in a stereo file. EXPECT is used because a fatal assertion cannot stand in a
      // lambda that returns a value.
      EXPECT_EQ(Sh("ffmpeg -y -v error -f lavfi -i 'sine=frequency=440:sample_rate=" + std::to_string(f.rate) +
                   ":duration=3' -f lavfi -i 'sine=frequency=1250:sample_rate=" + std::to_string(f.rate) +
                   ":duration=3' -filter_complex amerge=inputs=2 -ac " + std::to_string(f.channels) + " -c:a " +
                   f.codec + " -b:a 64k -metadata title='A Title' -metadata artist=Someone -metadata album=Album "
                   "-metadata genre=Jazz -metadata comment='Some words' " + Made(f.name)),
                0);
    }
    return all;
  }();
  return fixtures;
}

// A failed ffmpeg run gives an empty vector, which the callers' size checks turn into a test
// failure. The output file is reused by each call, so its bytes are read before returning.
std::vector<BYTE> FfmpegDecode(const std::string& path) {
  const std::string out = Made("ffmpeg.raw");
  if (Sh("ffmpeg -y -v error -i " + path + " -f s16le " + out) != 0) return {};
  return ReadBytes(out);
}

std::vector<int16_t> Words(const std::vector<BYTE>& bytes) {
  // An odd last byte is dropped: 7 bytes give 3 words. Copying avoids reading 16-bit values
  // through a byte pointer.
  std::vector<int16_t> words(bytes.size() / 2);
  std::memcpy(words.data(), bytes.data(), words.size() * 2);
  return words;
}

IStreamAttributes* Attributes(IStreamReader* reader) { return Query<IStreamAttributes>(reader, "VNATTR  "); }

// Gives -12345 when the attribute can't be read, a value that stands apart from the 0 and -1 some
// keys give on success. Callers that need the failure code pass result.
LONG Int(IStreamReader* reader, const char* key, HRESULT* result = nullptr) {
  IStreamAttributes* attributes = Attributes(reader);
  LONG value = -12345, size = 4;
  const HRESULT got = attributes->GetAttribute(key, kAttributeInt, &value, &size);
  attributes->Release();
  if (result) *result = got;
  return got == S_OK ? value : -12345;
}

std::string Text(IStreamReader* reader, const char* key, HRESULT* result = nullptr) {
  IStreamAttributes* attributes = Attributes(reader);
  // The zeroed buffer makes a failed read come back as an empty string as long as the call wrote
  // nothing; pass result to tell that from a text that is really empty.
  char buffer[512] = {};
  LONG size = sizeof(buffer);
  const HRESULT got = attributes->GetAttribute(key, kAttributeText, buffer, &size);
  attributes->Release();
  if (result) *result = got;
  return buffer;
}

HRESULT SetText(IStreamReader* reader, const char* key, const std::string& value) {
  IStreamAttributes* attributes = Attributes(reader);
  // The length counts the terminating zero, so "1999" is passed as 5 bytes.
  const HRESULT result = attributes->SetAttribute(key, kAttributeText, value.c_str(), static_cast<LONG>(value.size() + 1));
  attributes->Release();
  return result;
}

HRESULT SetInt(IStreamReader* reader, const char* key, LONG value) {
  IStreamAttributes* attributes = Attributes(reader);
  const HRESULT result = attributes->SetAttribute(key, kAttributeInt, &value, 4);
  attributes->Release();
  return result;
}

TEST(WmaReaderTest, ChainsToTheWaveWriterGiveFfmpegsSamples) {
  Streams streams;
  ASSERT_NE(streams.manager, nullptr);
  for (const Fixture& f : Fixtures()) {
    SCOPED_TRACE(f.name);
    const std::string in = Made(f.name);
    const std::string out = Made(std::string(f.name) + ".wav");
    // The output format repeats the file's own rate and channel count, so neither resampling nor
    // mixing gets between the decoder and the comparison.
    EXPECT_EQ(Convert(streams, in, out, SetFormat("Wave_Format", Pcm(f.rate, 16, f.channels))),
              static_cast<LONG>(0x03EA00CB));
    const std::vector<int16_t> ours = Words(SoxSamples(out, "signed", 16));
    const std::vector<int16_t> reference = Words(FfmpegDecode(in));
    // Two empty decodes would compare equal, so the reference must first be shown to hold sound:
    // three seconds are at least 3 * rate samples.
    ASSERT_GT(reference.size(), f.rate);
    ASSERT_EQ(ours.size(), reference.size());
    int worst = 0;
    for (size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::abs(ours[i] - reference[i]));
    // The decoders may round differently, so one step of a 16-bit sample is allowed.
    EXPECT_LE(worst, 1);
  }
}

// A message-only window that counts the chain's notifications of one value.
struct EndOfDataWindow {
  EndOfDataWindow() {
    // A window class name can be registered once per process; a second RegisterClass would fail.
    // The static keeps later windows from trying again.
    static const bool registered = [] {
      WNDCLASS wc{};
      wc.lpfnWndProc = &DefWindowProc;
      wc.lpszClassName = "VsWmaReaderTestWindow";
      return RegisterClass(&wc) != 0;
    }();
    EXPECT_TRUE(registered);
    window = CreateWindowEx(0, "VsWmaReaderTestWindow", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  }
  ~EndOfDataWindow() { DestroyWindow(window); }
  // Empties the window's queue and counts the messages whose wParam is the value; the others are
  // dropped. A message is counted once, so results of several calls can be added. PeekMessage sees
  // only the calling thread's windows, so this must run on the thread that created the window.
  int Count(ULONG value) {
    int count = 0;
    MSG msg{};
    while (PeekMessage(&msg, window, 0, 0, PM_REMOVE)) count += msg.wParam == value ? 1 : 0;
    return count;
  }
  HWND window = nullptr;
};

// The reader's worker against a sink that refuses every other packet and the end three times: the
// packets come again, nothing is lost, the end arrives once.
TEST(WmaReaderTest, RefusedPacketsComeAgainAndLoseNothing) {
  Streams streams;
  const std::string in = Made(Fixtures()[0].name);
  Opened opened;
  Open(streams, in, opened);
  ASSERT_EQ(opened.result, S_OK);
  TestSink sink(streams);
  ASSERT_EQ(ConnectFirstPins(opened.reader, &sink), S_OK);
  ChainOwner owner(streams);
  opened.reader->SetOwner(&owner);
  sink.SetOwner(&owner);
  // The refusals are set up before SetState starts the reader, so they hold from the first packet
  // on.
  sink.refuseEveryOther = true;
  sink.refuseEnd = 3;
  // The chain hears the end of the reader's data once, however often the end is refused.
  EndOfDataWindow told;
  IStreamWorker* chainWorker = Query<IStreamWorker>(&owner, "V WORK  ");
  // The window is added before the reader starts, or an early notice could be missed.
  chainWorker->AddWindowTarget(told.window, WM_USER, 0);
  ASSERT_EQ(opened.reader->SetState(nullptr, 1), S_OK);
  ASSERT_TRUE(sink.WaitForEnd());
  // The worker passes the notice on from its own thread: wait for it, then for any repeat.
  int ends = 0;
  // Waits at most 500 * 10 ms, about 5 seconds, for the first notice, so a lost one fails the test
  // and does not hang it.
  for (int i = 0; i < 500 && ends == 0; ++i) {
    ends += told.Count(0x03EA00D0);
    if (ends == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // The reader is stopped before its owner is cleared, and the window leaves the worker's targets
  // before it is destroyed. Both are locals that go away at the end of the test, and the reader or
  // the worker must not be left using them.
  opened.reader->SetState(nullptr, 0);
  opened.reader->SetOwner(nullptr);
  chainWorker->RemoveWindowTarget(told.window);
  chainWorker->Release();
  // Picks up whatever arrived during the pause and the shutdown, so a repeated notice raises the
  // sum above 1.
  ends += told.Count(0x03EA00D0);
  EXPECT_EQ(ends, 1);
  std::vector<BYTE> all;
  int64_t expected = 0;
  for (const auto& arrival : sink.arrivals) {
    // Starts are counted in frames of 4 bytes, 16-bit stereo. Each arrival has to begin where the
    // one before ended, so a lost, repeated or reordered packet breaks the chain here.
    EXPECT_EQ(arrival.start, expected);
    expected += static_cast<int64_t>(arrival.bytes.size() / 4);
    all.insert(all.end(), arrival.bytes.begin(), arrival.bytes.end());
  }
  // The end is one of the arrivals and the others are data, each refused at least once; the end is
  // refused three times. With 10 data packets that makes 11 arrivals and at least 11 - 1 + 3 = 13
  // refusals.
  EXPECT_GE(sink.Refused(), static_cast<int>(sink.arrivals.size()) - 1 + 3);
  const std::vector<int16_t> ours = Words(all);
  const std::vector<int16_t> reference = Words(FfmpegDecode(in));
  ASSERT_EQ(ours.size(), reference.size());
  int worst = 0;
  for (size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::abs(ours[i] - reference[i]));
  EXPECT_LE(worst, 1);
}

// A seek past the end while running: the run time can't start there, and the end of the stream
// still reaches the chain, through the reader's worker; the refused packet of the old place is gone.
TEST(WmaReaderTest, ASeekToTheEndWhileRunningStillEndsTheStream) {
  Streams streams;
  Opened opened;
  Open(streams, Made(Fixtures()[0].name), opened);
  ASSERT_EQ(opened.result, S_OK);
  const LONG duration = Int(opened.reader, "Duration");
  TestSink sink(streams);
  ASSERT_EQ(ConnectFirstPins(opened.reader, &sink), S_OK);
  ChainOwner owner(streams);
  opened.reader->SetOwner(&owner);
  sink.SetOwner(&owner);
  // With everything refused, the reader is left holding a packet from the start of the file when
  // the seek comes.
  sink.refuseAll = true;
  ASSERT_EQ(opened.reader->SetState(nullptr, 1), S_OK);
  // The seek has to wait until a packet has really been refused, otherwise there would be no old
  // packet to drop. The wait is limited to about 5 seconds.
  for (int i = 0; i < 500 && sink.Refused() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_GT(sink.Refused(), 0);
  StreamPosition place{kUnitMilliseconds, duration + 5000};
  EXPECT_EQ(opened.reader->SetPosition(nullptr, &place), NS_E_INVALID_REQUEST);
  // The position is in and out: about 8000 ms asked of a 3000 ms file comes back as about 3000,
  // although the call itself reports a failure.
  EXPECT_NEAR(place.value, duration, 1);
  sink.refuseAll = false;
  ASSERT_TRUE(sink.WaitForEnd(10));
  // The sink took nothing before the seek, so a second arrival would mean that the held packet had
  // been delivered after it.
  EXPECT_EQ(sink.arrivals.size(), 1u) << "only the end";
  opened.reader->SetState(nullptr, 0);
  opened.reader->SetOwner(nullptr);
}

TEST(WmaReaderTest, TheHeaderGivesTagsDurationAndCodecTexts) {
  Streams streams;
  for (const Fixture& f : Fixtures()) {
    SCOPED_TRACE(f.name);
    Opened opened;
    Open(streams, Made(f.name), opened);
    ASSERT_EQ(opened.result, S_OK);
    IStreamReader* r = opened.reader;
    EXPECT_EQ(Text(r, "TitleName"), "A Title");
    EXPECT_EQ(Text(r, "ArtistName"), "Someone");
    EXPECT_EQ(Text(r, "AlbumName"), "Album");
    EXPECT_EQ(Text(r, "GenreName"), "Jazz");
    EXPECT_EQ(Text(r, "Comment"), "Some words");
    EXPECT_EQ(Int(r, "InfoReaded"), 1);
    EXPECT_EQ(Int(r, "InfoEditable"), 1);
    EXPECT_EQ(Int(r, "Samplerate"), static_cast<LONG>(f.rate));
    EXPECT_EQ(Int(r, "Channels"), f.channels);
    EXPECT_EQ(Int(r, "BitPerSample"), 16);
    EXPECT_EQ(Int(r, "ChannelAssign"), 0);
    EXPECT_EQ(Int(r, "Protection"), 0);
    // Asking for a text key as an integer succeeds with -1; a failure would have come back from
    // Int as -12345.
    EXPECT_EQ(Int(r, "TitleName"), -1);
    EXPECT_GT(Int(r, "Bitrate"), 0);
    const double seconds = std::atof(Output("ffprobe -v error -show_entries format=duration -of csv=p=0 " + Made(f.name)).c_str());
    // The attribute is in milliseconds and ffprobe's answer in seconds, hence the factor of 1000.
    EXPECT_NEAR(Int(r, "Duration"), seconds * 1000, 100);
    EXPECT_EQ(Int(r, "FileSize"), static_cast<LONG>(std::filesystem::file_size(Made(f.name))));
    // Neither a year nor a track: ffmpeg writes them under other names.
    HRESULT result = S_OK;
    // A missing year is a failure, while a missing track number, just below, succeeds with 0.
    // Callers have to treat the two keys differently.
    Int(r, "Year", &result);
    EXPECT_EQ(result, E_FAIL);
    EXPECT_EQ(Int(r, "TrackNumber"), 0);
    EXPECT_EQ(Text(r, "UnknownKey", &result), "");
    EXPECT_EQ(result, E_FAIL);
    uint64_t source = 0;
    IStreamAttributes* attributes = Attributes(r);
    // This key is a 64-bit value and needs an 8-byte buffer, so the Int helper with its 4 bytes
    // can't read it.
    LONG size = 8;
    EXPECT_EQ(attributes->GetAttribute("SourceType", kAttributeInt64, &source, &size), S_OK);
    attributes->Release();
    EXPECT_EQ(source, StreamId("VNWMAR3 ").Value());
    EXPECT_EQ(r->GetOutputFormat(nullptr)->flags & 1u, 1u);
  }
}

TEST(WmaReaderTest, EditedTagsGoBackIntoTheFileWhenItIsClosed) {
  Streams streams;
  const std::string path = Made("edited.wma");
  std::filesystem::copy_file(Made(Fixtures()[0].name), path, std::filesystem::copy_options::overwrite_existing);
  {
    // Closed without changes: byte for byte the same file.
    const std::vector<BYTE> before = ReadBytes(path);
    Opened opened;
    Open(streams, path, opened);
    ASSERT_EQ(opened.result, S_OK);
    // Setting a tag to the text it already has must not count as a change, or closing the file
    // would rewrite it.
    EXPECT_EQ(SetText(opened.reader, "TitleName", "A Title"), S_OK);
    EXPECT_EQ(opened.reader->DetachFile(), S_OK);
    EXPECT_TRUE(ReadBytes(path) == before);
  }
  {
    Opened opened;
    Open(streams, path, opened);
    IStreamReader* r = opened.reader;
    EXPECT_EQ(SetText(r, "TitleName", "New Title"), S_OK);
    EXPECT_EQ(SetText(r, "ArtistName", "Another"), S_OK);
    EXPECT_EQ(SetText(r, "AlbumName", "Second Album"), S_OK);
    EXPECT_EQ(SetText(r, "Comment", "Changed"), S_OK);
    EXPECT_EQ(SetText(r, "GenreName", "Blues"), S_OK);
    EXPECT_EQ(SetText(r, "Year", "1999"), S_OK);
    EXPECT_EQ(SetInt(r, "TrackNumber", 7), S_OK);
    // A text tag does not take an integer, and the duration on the next line can't be edited at
    // all. Both are refused without spoiling the edits made before them.
    EXPECT_EQ(SetInt(r, "AlbumName", 3), E_FAIL);
    EXPECT_EQ(SetText(r, "Duration", "5"), E_FAIL);
    // The edits reach the file when it is detached, so this has to come before ffprobe looks at
    // it.
    EXPECT_EQ(r->DetachFile(), S_OK);
  }
  const std::string probed = Output("ffprobe -v error -show_entries format_tags -of default=nw=1 " + path);
  // ffprobe reads the tags independently of the reader, so a mistake shared by the reader's own
  // writing and reading would still show.
  for (const char* tag : {"title=New Title", "artist=Another", "album=Second Album", "genre=Blues", "WM/Year=1999"}) {
    EXPECT_NE(probed.find(tag), std::string::npos) << tag << " in " << probed;
  }
  {
    Opened opened;
    Open(streams, path, opened);
    IStreamReader* r = opened.reader;
    EXPECT_EQ(Text(r, "TitleName"), "New Title");
    EXPECT_EQ(Text(r, "Comment"), "Changed");
    EXPECT_EQ(Int(r, "Year"), 1999);
    EXPECT_EQ(Int(r, "TrackNumber"), 7);
    // Track 0 deletes the track; a year of 0 is no year; an empty title is absent.
    EXPECT_EQ(SetInt(r, "TrackNumber", 0), S_OK);
    EXPECT_EQ(SetInt(r, "Year", 0), S_OK);
    EXPECT_EQ(SetText(r, "TitleName", ""), S_OK);
    EXPECT_EQ(r->DetachFile(), S_OK);
  }
  const std::optional<vs::media::AsfHeader> header = vs::media::ReadAsfHeader(path);
  ASSERT_TRUE(header);
  // The header is parsed directly because the reader gives 0 for a missing track and can't show by
  // itself that the attribute has been removed.
  EXPECT_EQ(header->Find("WM/Track"), nullptr);
  {
    Opened opened;
    Open(streams, path, opened);
    IStreamReader* r = opened.reader;
    HRESULT result = S_OK;
    Text(r, "TitleName", &result);
    EXPECT_EQ(result, E_FAIL);
    Int(r, "Year", &result);
    EXPECT_EQ(result, E_FAIL);
    // The deleted track reads as 0 with success, while the title and the year above fail.
    EXPECT_EQ(Int(r, "TrackNumber"), 0);
  }
}

TEST(WmaReaderTest, AStoredTrackOfZeroIsTheFirstTrack) {
  Streams streams;
  const std::string path = Made("track0.wma");
  std::filesystem::copy_file(Made(Fixtures()[0].name), path, std::filesystem::copy_options::overwrite_existing);
  // Written through the run time's editor, as another program would.
  vs::com::ComPtr<IWMMetadataEditor> editor;
  ASSERT_EQ(WMCreateEditor(editor.ReleaseAndGetAddressOf()), S_OK);
  // The run time takes UTF-16 paths.
  const std::u16string wide = vs::media::WideOf(path);
  ASSERT_EQ(editor->Open(wide.c_str()), S_OK);
  vs::com::ComPtr<IWMHeaderInfo3> header;
  ASSERT_EQ(editor.As(&header), S_OK);
  // WM/Track counts from 0 and the reader's TrackNumber from 1, so a stored 0 must come back as 1
  // and not be mistaken for a missing track.
  const DWORD zero = 0;
  ASSERT_EQ(header->SetAttribute(0, u"WM/Track", WMT_TYPE_DWORD, reinterpret_cast<const BYTE*>(&zero), 4), S_OK);
  const char16_t year[] = u"0";
  // The size is in bytes and includes the terminating zero: two UTF-16 units make 4. The stored
  // year "0" has to read as no year.
  ASSERT_EQ(header->SetAttribute(0, u"WM/Year", WMT_TYPE_STRING, reinterpret_cast<const BYTE*>(year), sizeof(year)), S_OK);
  // The changes are flushed and the editor closed before the reader opens the same file.
  ASSERT_EQ(editor->Flush(), S_OK);
  ASSERT_EQ(editor->Close(), S_OK);
  Opened opened;
  Open(streams, path, opened);
  EXPECT_EQ(Int(opened.reader, "TrackNumber"), 1);
  HRESULT result = S_OK;
  Int(opened.reader, "Year", &result);
  EXPECT_EQ(result, E_FAIL);
}

TEST(WmaReaderTest, SeeksStayInsideTheStreamAndLandOnTheSamples) {
  Streams streams;
  const std::string in = Made(Fixtures()[0].name);
  Opened opened;
  Open(streams, in, opened);
  ASSERT_EQ(opened.result, S_OK);
  IStreamReader* r = opened.reader;
  const LONG duration = Int(r, "Duration");
  // While nothing is running, positions outside the stream are moved to its nearest end and the
  // call succeeds: -500 ms becomes 0, and 100000 ms becomes the duration.
  StreamPosition place{kUnitMilliseconds, -500};
  EXPECT_EQ(r->SetPosition(nullptr, &place), S_OK);
  EXPECT_EQ(place.value, 0);
  place = {kUnitMilliseconds, 100000};
  EXPECT_EQ(r->SetPosition(nullptr, &place), S_OK);
  EXPECT_NEAR(place.value, duration, 1);
  // A seek into the middle, then the sound from there, against ffmpeg's decode of the whole.
  ISyncReader* sync = Query<ISyncReader>(r, "VNSYNCR ");
  ASSERT_EQ(sync->StartReading(), S_OK);
  // Frame 44100 is exactly one second into this 44100 Hz file.
  place = {kUnitFrames, 44100};
  EXPECT_EQ(r->SetPosition(nullptr, &place), S_OK);
  IAudioPacket* packet = streams.Create<IAudioPacket>("VNPACA  ");
  StreamPosition capacity{kUnitFrames, 4410};
  // The packet takes the reader's current output format and room for 4410 frames, a tenth of a
  // second.
  ASSERT_EQ(packet->SetFormat(r->GetOutputFormat(nullptr), &capacity), S_OK);
  ASSERT_EQ(sync->ReadPacket(packet), S_OK);
  std::vector<int16_t> got(4410 * 2);
  std::memcpy(got.data(), packet->GetData(), got.size() * 2);
  const std::vector<int16_t> reference = Words(FfmpegDecode(in));
  // The reference has to reach past the compared stretch, since the loop below indexes it without
  // further checks.
  ASSERT_GT(reference.size(), (44100u + 4410u) * 2);
  // Time stamps in the file are whole milliseconds: the seek lands within one of them.
  size_t best = 0;
  double bestError = 1e300;
  // One millisecond at 44100 Hz is 44.1 frames, so trying 48 frames to either side covers the
  // possible offset.
  for (int lag = -48; lag <= 48; ++lag) {
    double error = 0;
    for (size_t i = 0; i < got.size(); ++i) {
      // Samples are interleaved stereo, so a lag in frames counts double: lag -2 starts at index
      // (44100 - 2) * 2 = 88196.
      const double d = got[i] - reference[(44100 + lag) * 2 + i];
      error += d * d;
    }
    if (error < bestError) {
      bestError = error;
      // The lag is stored with 48 added so that it fits an unsigned type; the failure message
      // takes the 48 off again.
      best = static_cast<size_t>(lag + 48);
    }
  }
  // The summed squares divided by the number of samples: on average the best alignment may be off
  // by no more than one step.
  EXPECT_LE(bestError / got.size(), 1.0) << "lag " << static_cast<int>(best) - 48;
  packet->Release();
  sync->StopReading();
  sync->Release();
}

// The run time's formats under each host flag: a 24-bit 6-channel native format, its 16-bit form
// and the stereo down-mix.
TEST(WmaFormatListTest, EntriesFollowTheHostsFlags) {
  WaveFormat deep, shallow, stereo, plain;
  deep.SetExtensiblePcm(48000, 24, 6, 24, 0x3F);
  shallow.SetExtensiblePcm(48000, 16, 6, 16, 0x3F);
  stereo.SetPcm(48000, 16, 2);
  plain.SetPcm(44100, 16, 2);
  // The host's flags and the run time's formats go in; the rest is expected of the list.
  // lastSource is the index within runtime of the format the last entry was made from.
  struct Case {
    DWORD flags;
    std::vector<WaveFormat> runtime;
    size_t count;
    WORD firstChannels, lastBits;
    DWORD lastSource;
  };
  // In the first row the deep format gives 6 entries, the shallow one 2 and the stereo one 1,
  // which makes 9. Flag 0x100 alone lets the 16-bit six-channel format in but not the 24-bit one:
  // 2 + 1 = 3. The other flags alone leave just the stereo format, and without it the last row has
  // nothing to offer.
  const Case cases[] = {
      {0x111, {deep, shallow, stereo}, 9, 2, 24, 0},
      {0x100, {deep, shallow, stereo}, 3, 2, 16, 1},
      {0x001, {deep, shallow, stereo}, 1, 2, 16, 2},
      {0x010, {deep, shallow, stereo}, 1, 2, 16, 2},
      {0x000, {deep, shallow, stereo}, 1, 2, 16, 2},
      {0x000, {plain}, 1, 2, 16, 0},
      {0x111, {deep, shallow}, 8, 6, 24, 0},
      {0x000, {deep, shallow}, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "flags " << c.flags << " formats " << c.runtime.size());
    const WmaFormatList list = BuildWmaFormatList(c.runtime, c.flags);
    ASSERT_EQ(list.entries.size(), c.count);
    ASSERT_EQ(list.sourceIndex.size(), c.count);
    // An empty list has no native format, and front() and back() must not be called on it, so the
    // case ends here.
    if (c.count == 0) {
      EXPECT_FALSE(list.hasNative);
      continue;
    }
    EXPECT_EQ(list.entries.front().Channels(), c.firstChannels);
    EXPECT_EQ(list.entries.back().BitsPerSample(), c.lastBits);
    EXPECT_EQ(list.sourceIndex.back(), c.lastSource);
    // The native format comes from the same run time format as the last entry.
    EXPECT_EQ(list.native.Channels(), c.runtime[c.lastSource].Channels());
  }
  // All flags: the deep format's six entries at the end, in reversed writing order.
  const WmaFormatList all = BuildWmaFormatList({deep, shallow, stereo}, 0x111);
  EXPECT_EQ(all.entries[8].FormatTag(), kWaveFormatExtensible);
  EXPECT_EQ(all.entries[8].BitsPerSample(), 24);
  // Sub-format 3 is IEEE float, so the extensible entries run 16-bit, float, 24-bit from index 6
  // to 8, in the same order as the plain ones from 3 to 5.
  EXPECT_EQ(all.entries[7].GetSubFormatTag(), 3);
  EXPECT_EQ(all.entries[6].BitsPerSample(), 16);
  EXPECT_EQ(all.entries[5].FormatTag(), 1);
  EXPECT_EQ(all.entries[5].BitsPerSample(), 24);
  EXPECT_EQ(all.entries[4].FormatTag(), 3);
  EXPECT_EQ(all.entries[3].FormatTag(), 1);
  EXPECT_EQ(all.entries[3].BitsPerSample(), 16);
  EXPECT_EQ(all.entries[2].FormatTag(), kWaveFormatExtensible);
  EXPECT_EQ(all.entries[1].Channels(), 6);
  EXPECT_EQ(all.entries[0].Channels(), 2);
  // 48000 Hz is usable without the flag for faster rates; 96000 Hz is not.
  WaveFormat fast;
  fast.SetExtensiblePcm(96000, 16, 2, 16, 3);
  // 0x101 lacks 0x010, the flag for faster rates, so only the 44100 Hz format is left. With 0x010
  // the fast format adds two entries, plain and extensible: 2 + 1 = 3.
  EXPECT_EQ(BuildWmaFormatList({fast, plain}, 0x101).entries.size(), 1u);
  EXPECT_EQ(BuildWmaFormatList({fast, plain}, 0x010).entries.size(), 3u);
}

TEST(WmaReaderTest, DeepSurroundPcmOffersItsNativeExtensibleFormat) {
  Streams streams;
  const std::string path = Made("pcm51.asf");
  // Each of the six channels gets its own gain, so channels in the wrong order would fail the byte
  // comparison.
  ASSERT_EQ(Sh("ffmpeg -y -v error -f lavfi -i 'sine=frequency=300:sample_rate=48000:duration=1' -af "
               "'pan=5.1|c0=c0|c1=0.5*c0|c2=0.25*c0|c3=0.1*c0|c4=0.7*c0|c5=0.3*c0' -c:a pcm_s24le -f asf " + path),
            0);
  Opened opened;
  Open(streams, path, opened);
  ASSERT_EQ(opened.result, S_OK);
  ISyncReader* sync = Query<ISyncReader>(opened.reader, "VNSYNCR ");
  const StreamFormat* formats = nullptr;
  LONG count = 0;
  sync->GetFormats(&formats, &count);
  // The same nine entries as in the format list test with all flags set: one stereo, two from the
  // 16-bit form and six from the 24-bit one, the native format last.
  ASSERT_EQ(count, 9);
  EXPECT_EQ(formats[0].Wave()->Channels(), 2);
  const WaveFormat* native = formats[8].Wave();
  EXPECT_EQ(native->FormatTag(), kWaveFormatExtensible);
  EXPECT_EQ(native->BitsPerSample(), 24);
  EXPECT_EQ(native->Channels(), 6);
  EXPECT_EQ(native->ChannelMask(), 0x3Fu);
  EXPECT_EQ(Int(opened.reader, "BitPerSample"), 24);
  EXPECT_EQ(Int(opened.reader, "ChannelAssign"), 0x3F);
  // The native entry gives the file's samples exactly.
  ASSERT_EQ(sync->SelectFormat(8), S_OK);
  ASSERT_EQ(sync->StartReading(), S_OK);
  IAudioPacket* packet = streams.Create<IAudioPacket>("VNPACA  ");
  StreamPosition capacity{kUnitFrames, 4800};
  ASSERT_EQ(packet->SetFormat(opened.reader->GetOutputFormat(nullptr), &capacity), S_OK);
  ASSERT_EQ(sync->ReadPacket(packet), S_OK);
  const std::string raw = Made("pcm51.raw");
  ASSERT_EQ(Sh("ffmpeg -y -v error -i " + path + " -c:a pcm_s24le -f s24le " + raw), 0);
  const std::vector<BYTE> reference = ReadBytes(raw);
  // A frame is 6 channels of 3 bytes, 18 in all, so 4800 frames are 86400 bytes, a tenth of a
  // second.
  ASSERT_GE(reference.size(), 4800u * 18);
  EXPECT_EQ(std::memcmp(packet->GetData(), reference.data(), 4800 * 18), 0);
  packet->Release();
  sync->StopReading();
  sync->Release();
}

// Adds a content-encryption object at the end of the header: the file still opens for its tags but
// never plays.
bool PatchProtection(const std::string& path) {
  std::vector<BYTE> bytes = ReadBytes(path);
  const uint64_t headerSize = vs::media::AsfHeaderSize(bytes.data(), bytes.size());
  // A size of 0 or one beyond the file means there is no complete header to extend, and the file
  // is left as it was.
  if (headerSize == 0 || headerSize > bytes.size()) return false;
  std::vector<BYTE> object = {0xFB, 0xB3, 0x11, 0x22, 0x23, 0xBD, 0xD2, 0x11,
                              0xB4, 0xB7, 0x00, 0xA0, 0xC9, 0x55, 0xFC, 0x6E};
  // 24 bytes of object head, a 16-byte id and an 8-byte size, then four 4-byte lengths and the 4
  // bytes of "DRM" with its zero: 44 in all. It must agree with the 20 bytes of body below.
  const uint64_t objectSize = 24 + 4 + 4 + 4 + 4 + 4;
  // The size is stored with its lowest byte first: 44 becomes 0x2C followed by seven zeros.
  for (int i = 0; i < 8; ++i) object.push_back(static_cast<BYTE>(objectSize >> (8 * i)));
  // No secret data, protection type "DRM", no key id, no licence address.
  const BYTE body[] = {0, 0, 0, 0, 4, 0, 0, 0, 'D', 'R', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0};
  object.insert(object.end(), std::begin(body), std::end(body));
  // The header ends where the data object begins, so inserting here moves the data along but none
  // of the objects already in the header.
  bytes.insert(bytes.begin() + static_cast<ptrdiff_t>(headerSize), object.begin(), object.end());
  const uint64_t newSize = headerSize + objectSize;
  // The header states its own size at byte 16 and its number of objects at byte 24. Both must grow
  // with the insertion, or a parser would not reach the new object and would look for the data too
  // early.
  std::memcpy(&bytes[16], &newSize, 8);
  uint32_t count = 0;
  std::memcpy(&count, &bytes[24], 4);
  ++count;
  std::memcpy(&bytes[24], &count, 4);
  WriteBytes(path, bytes);
  return true;
}

TEST(WmaReaderTest, ProtectedContentOpensButNeverStarts) {
  Streams streams;
  const std::string path = Made("protected.wma");
  std::filesystem::copy_file(Made(Fixtures()[0].name), path, std::filesystem::copy_options::overwrite_existing);
  ASSERT_TRUE(PatchProtection(path));
  Opened opened;
  Open(streams, path, opened);
  ASSERT_EQ(opened.result, S_OK);
  // 16 is the same bit as the 0x10 tested in the format's flags on the next line; unprotected
  // files report 0.
  EXPECT_EQ(Int(opened.reader, "Protection"), 16);
  EXPECT_EQ(opened.reader->GetOutputFormat(nullptr)->flags & 0x10u, 0x10u);
  // Opening succeeds so that the tags can be read; the refusal comes when the stream is started.
  EXPECT_EQ(static_cast<uint32_t>(opened.reader->SetState(nullptr, 1)), 0x83EA000Eu);
}

TEST(WmaReaderTest, UnusableFilesGiveTheirResults) {
  Streams streams;
  const std::string wav = Made("renamed.wma");
  // WAV data under a .wma name, so it is the content and not the extension that has to be judged.
  ASSERT_EQ(Sh("sox -n -r 8000 -c 1 -b 16 -t wav " + wav + " synth 0.2 sine 440"), 0);
  const std::string empty = Made("empty.wma");
  WriteBytes(empty, {});
  const std::string video = Made("video.asf");
  // A valid ASF file with a picture and no sound; the next one has both, and the table expects a
  // different result for it.
  ASSERT_EQ(Sh("ffmpeg -y -v error -f lavfi -i testsrc=size=64x48:rate=5:duration=1 -c:v wmv2 -f asf " + video), 0);
  const std::string both = Made("both.asf");
  ASSERT_EQ(Sh("ffmpeg -y -v error -f lavfi -i testsrc=size=64x48:rate=5:duration=1 -f lavfi -i "
               "sine=duration=1 -c:v wmv2 -c:a wmav2 -f asf " + both),
            0);
  // An unknown codec tag: the stream's format tag patched in the stream properties object.
  const std::string unknown = Made("unknown.wma");
  std::vector<BYTE> bytes = ReadBytes(Made(Fixtures()[0].name));
  bool patched = false;
  for (size_t i = 0; i + 2 < bytes.size() && i < 8192 && !patched; ++i) {
    // The audio stream's WAVEFORMATEX: tag 0x0161, 2 channels, 44100 Hz.
    if (bytes[i] == 0x61 && bytes[i + 1] == 0x01 && bytes[i + 2] == 2 && bytes[i + 3] == 0 && bytes[i + 4] == 0x44 &&
        bytes[i + 5] == 0xAC) {
      // Replacing the two bytes of the tag keeps every size in the header right, so nothing but
      // the codec is unknown.
      bytes[i] = 0x77;
      bytes[i + 1] = 0x77;
      patched = true;
    }
  }
  ASSERT_TRUE(patched);
  WriteBytes(unknown, bytes);
  struct Case {
    std::string path;
    uint32_t result;
  };
  // A file that isn't ASF, an empty one and one without sound share a result, and so do a missing
  // file and a web address.
  const Case cases[] = {
      {wav, 0x83EA0003u},     {empty, 0x83EA0003u},        {video, 0x83EA0003u},         {both, 0x8000FFFFu},
      {unknown, 0x83EA006Eu}, {Made("missing.wma"), 0x83EA0002u}, {"http://host/a.wma", 0x83EA0002u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    void* object = nullptr;
    // The reader is created by its class and attached directly, so the results are its own and no
    // other reader gets a chance at the file.
    IStreamReader* reader = streams.Create<IStreamReader>("VNWMAR  ");
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(static_cast<uint32_t>(reader->AttachFile(c.path.c_str())), c.result);
    reader->Release();
    (void)object;
  }
}

// Files cut in the header or in the data, and header objects whose sizes run past the file: a
// clear result at open or a clean end while reading, in bounded time and memory.
TEST(WmaReaderTest, DamagedFilesEndCleanly) {
  Streams streams;
  const std::vector<BYTE> whole = ReadBytes(Made(Fixtures()[0].name));
  const uint64_t headerSize = vs::media::AsfHeaderSize(whole.data(), whole.size());
  // The cuts and the object walk below are computed from this size, so a header that was not
  // recognised has to stop the test here.
  ASSERT_GT(headerSize, 100u);
  std::vector<std::vector<BYTE>> damaged;
  // The cuts leave the first object's id without its size, a few bytes past the start of the first
  // inner object, half the header, the header with 100 bytes after it, and half the file.
  for (size_t cut : {size_t{16}, size_t{40}, static_cast<size_t>(headerSize / 2), static_cast<size_t>(headerSize + 100),
                     whole.size() / 2}) {
    damaged.emplace_back(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(cut));
  }
  // Every object size inside the header made huge, one at a time.
  for (size_t at = 30; at + 24 <= headerSize;) {
    uint64_t size = 0;
    std::memcpy(&size, &whole[at + 16], 8);
    std::vector<BYTE> bad = whole;
    const uint64_t huge = 0x7FFFFFFFFFFFull;
    std::memcpy(&bad[at + 16], &huge, 8);
    damaged.push_back(bad);
    // An object smaller than its own 24-byte head can't be stepped over; a size of 0 would keep
    // the loop in place for ever. The walk uses the sizes of the undamaged file, so one huge size
    // doesn't lead the next step astray.
    if (size < 24) break;
    at += size;
  }
  // The header's parser alone, over the same bytes: never reading past them.
  for (const std::vector<BYTE>& bytes : damaged) vs::media::ParseAsfHeader(bytes.data(), bytes.size());
  for (size_t i = 0; i < damaged.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string path = Made("damaged" + std::to_string(i) + ".wma");
    WriteBytes(path, damaged[i]);
    // Each file is read in a child process, so a crash or a read that never ends costs that case
    // alone and the remaining files are still tried.
    const int code = bounded::RunInChild(
        [&] {
          Opened opened;
          Open(streams, path, opened);
          // A refused file counts as success just like one that reads to some end, and the read's
          // result is not checked. A nonzero code therefore means that the child did not finish
          // normally.
          if (FAILED(opened.result)) return 0;
          HRESULT result = S_OK;
          ReadAll(streams, opened.reader, &result);
          return 0;
        },
        512, 30);
    EXPECT_EQ(code, 0);
  }
}

}  // namespace
