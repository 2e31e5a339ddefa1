// The Windows Media run time of the layer: the asynchronous reader and its user clock, open results,
// profiles and codec information, the writer's input rule, the metadata editor, and the locale
// pieces the writer relies on. Fixtures are made by ffmpeg in the test's folder.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "com/activation.h"
#include "com/apartment.h"
#include "com/com_ptr.h"
#include "kernel/locale.h"
#include "kernel/paths.h"
#include "media/wmformat/multi_language.h"
#include "media/wmformat/wm_runtime.h"
#include "testing/test_support.h"

namespace {

using vs::com::ComPtr;
using namespace std::chrono_literals;

// Drives the Windows Media run time through its COM interfaces and checks the results against
// files on disk. The reader reports through callbacks, so its tests pass a Recorder that stores
// what arrives under a lock, and wait on it with a cursor into the list of statuses. The writer
// and editor tests call the objects directly, then read the file back with ffprobe or through a
// fresh open. One short WMA file is encoded on first use and shared, so a test that changes it
// works on a copy. The last test changes environment variables of the process and puts them back.
std::string Made(const std::string& name) { return vs::testing::TestPath(name); }
// Zero only when the command ran and succeeded; other values are the raw wait status, so compare
// with zero and nothing else.
int Sh(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// A file that cannot be opened gives an empty vector and no error.
std::vector<char> Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// One second of stereo wmav2 with a title, made once.
const std::string& Fixture() {
  // The static initialiser runs once per process. It uses EXPECT because ASSERT returns no value
  // and cannot stand in a lambda that returns a string; after a failed encode, callers still get
  // the path.
  static const std::string path = [] {
    const std::string p = Made("runtime.wma");
    EXPECT_EQ(Sh("ffmpeg -y -v error -f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 -ac 2 -c:a wmav2 "
                 "-b:a 64k -metadata title=Runtime " + p),
              0);
    return p;
  }();
  return path;
}

// Records what the run time reports; waits for a status.
class Recorder final : public IWMReaderCallback, public IWMReaderCallbackAdvanced {
 public:
  // Both bases bring their own IUnknown, so a plain cast to it would be ambiguous. IUnknown is
  // always answered with the IWMReaderCallback side, which keeps the object's COM identity the
  // same whichever interface is asked.
  STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IUnknown || riid == IID_IWMStatusCallback || riid == IID_IWMReaderCallback) {
      *object = static_cast<IWMReaderCallback*>(this);
    } else if (riid == IID_IWMReaderCallbackAdvanced) {
      *object = static_cast<IWMReaderCallbackAdvanced*>(this);
    } else {
      *object = nullptr;
      // The out pointer is already null here, as COM asks of a failed query.
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  // Counted for real: the run time's thread may let go of it after the test did.
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    // The count is taken from the decrement itself. Reading refs_ again could see another thread's
    // change, or an object already deleted.
    const ULONG count = --refs_;
    if (count == 0) delete this;
    return count;
  }

  STDMETHODIMP OnStatus(WMT_STATUS status, HRESULT result, WMT_ATTR_DATATYPE, BYTE*, void*) override {
    std::lock_guard<std::mutex> hold(lock_);
    // Statuses are only appended, never removed, so a cursor held by a test stays valid and Count
    // can look at the whole history.
    statuses.emplace_back(status, result);
    changed_.notify_all();
    return S_OK;
  }
  STDMETHODIMP OnSample(DWORD, QWORD time, QWORD duration, DWORD, INSSBuffer* sample, void*) override {
    BYTE* data = nullptr;
    DWORD length = 0;
    // Only the length is used; the sample's data is not kept past the call.
    sample->GetBufferAndLength(&data, &length);
    std::lock_guard<std::mutex> hold(lock_);
    times.push_back(time);
    // The end of the latest sample, not a running maximum.
    end = time + duration;
    bytes += length;
    changed_.notify_all();
    return S_OK;
  }
  STDMETHODIMP OnStreamSample(WORD, QWORD, QWORD, DWORD, INSSBuffer*, void*) override { return S_OK; }
  STDMETHODIMP OnTime(QWORD time, void*) override {
    std::lock_guard<std::mutex> hold(lock_);
    // Each report of the clock adds an entry, so a test can tell from the size that the reader has
    // caught up with another time.
    clock.push_back(time);
    changed_.notify_all();
    return S_OK;
  }
  STDMETHODIMP OnStreamSelection(WORD, WORD*, int32_t*, void*) override { return S_OK; }
  STDMETHODIMP OnOutputPropsChanged(DWORD, WM_MEDIA_TYPE*, void*) override { return S_OK; }
  // Declines to supply buffers, here and for outputs, so samples come in buffers that are not the
  // test's.
  STDMETHODIMP AllocateForStream(WORD, DWORD, INSSBuffer**, void*) override { return E_NOTIMPL; }
  STDMETHODIMP AllocateForOutput(DWORD, DWORD, INSSBuffer**, void*) override { return E_NOTIMPL; }

  // The result of the next `status` after the `seen` first statuses.
  HRESULT Await(WMT_STATUS status, size_t* seen) {
    // Waits up to 10 s and gives E_ABORT if the status does not come. The cursor also moves past
    // statuses that do not match: with OPENED, STARTED, EOF in the list and a cursor of 0, waiting
    // for STARTED leaves it at 2, and a later wait for OPENED with the same cursor would not find
    // the first one. So wait in the order of arrival.
    std::unique_lock<std::mutex> hold(lock_);
    HRESULT result = E_ABORT;
    changed_.wait_for(hold, 10s, [&] {
      for (; *seen < statuses.size(); ++*seen) {
        if (statuses[*seen].first == status) {
          // The cursor is stepped past the match here because the return skips the loop's own
          // increment. Otherwise the next wait for the same status would find this one again.
          result = statuses[(*seen)++].second;
          return true;
        }
      }
      return false;
    });
    return result;
  }
  // The predicate runs with the lock held, so it may read the lists directly but must not call
  // Count or Await, which would take the same non-recursive mutex again.
  template <typename Predicate>
  bool Until(Predicate predicate) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, 10s, predicate);
  }
  // Counts over the whole history, regardless of any cursor.
  size_t Count(WMT_STATUS status) {
    std::lock_guard<std::mutex> hold(lock_);
    return static_cast<size_t>(std::count_if(statuses.begin(), statuses.end(), [&](auto& s) { return s.first == status; }));
  }

  // Starts at one: the creator owns that reference and hands it to a ComPtr with Attach, which
  // adds none.
  std::atomic<ULONG> refs_{1};
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::pair<WMT_STATUS, HRESULT>> statuses;
  // Both in units of 100 ns: the start times of samples, and the times reported by OnTime.
  std::vector<QWORD> times, clock;
  QWORD end = 0;
  uint64_t bytes = 0;
};

// Joins the two ways an open can fail, at once by return value or later by the status, into one
// result. The wide path lives until the wait is over.
HRESULT OpenWith(IWMReader* reader, Recorder& recorder, const std::string& path, size_t* seen) {
  const std::u16string wide = vs::media::WideOf(path);
  const HRESULT made = reader->Open(wide.c_str(), &recorder, nullptr);
  return FAILED(made) ? made : recorder.Await(WMT_OPENED, seen);
}

TEST(WmRuntimeTest, TheReaderDeliversAsFarAsTheUserClockAllowsAndEndsOnce) {
  ComPtr<IWMReader> reader;
  ASSERT_EQ(WMCreateReader(nullptr, 0, reader.ReleaseAndGetAddressOf()), S_OK);
  ComPtr<Recorder> held;
  // Made on the heap because Release deletes the object; one on the stack would break as soon as
  // the last reference went.
  held.Attach(new Recorder());
  Recorder& recorder = *held.Get();
  size_t seen = 0;
  ASSERT_EQ(OpenWith(reader.Get(), recorder, Fixture(), &seen), S_OK);

  DWORD outputs = 0, formats = 0;
  ASSERT_EQ(reader->GetOutputCount(&outputs), S_OK);
  EXPECT_EQ(outputs, 1u);
  ASSERT_EQ(reader->GetOutputFormatCount(0, &formats), S_OK);
  EXPECT_EQ(formats, 1u) << "16-bit stereo has its native format only";

  ComPtr<IWMHeaderInfo> header;
  ASSERT_EQ(reader.As(&header), S_OK);
  WORD stream = 0, length = 0;
  WMT_ATTR_DATATYPE type{};
  QWORD duration = 0;
  // The length goes in as the size of the buffer and comes back as the size of the value.
  length = sizeof(duration);
  ASSERT_EQ(header->GetAttributeByName(&stream, u"Duration", &type, reinterpret_cast<BYTE*>(&duration), &length), S_OK);
  EXPECT_EQ(type, WMT_TYPE_QWORD);
  EXPECT_NEAR(static_cast<double>(duration), 1e7, 5e5) << "one second and the codec's padding";
  // With no buffer, only type and length are returned. The length is in bytes and includes the
  // terminator: seven letters and a zero of two bytes each make 16.
  ASSERT_EQ(header->GetAttributeByName(&stream, u"Title", &type, nullptr, &length), S_OK);
  EXPECT_EQ(type, WMT_TYPE_STRING);
  EXPECT_EQ(length, sizeof(u"Runtime"));
  EXPECT_EQ(header->GetAttributeByName(&stream, u"WM/Nothing", &type, nullptr, &length), ASF_E_NOTFOUND);

  ComPtr<IWMReaderAdvanced> advanced;
  ASSERT_EQ(reader.As(&advanced), S_OK);
  // Set before Start, so that from the first sample on the test decides how far delivery may go.
  ASSERT_EQ(advanced->SetUserProvidedClock(TRUE), S_OK);
  ASSERT_EQ(reader->Start(0, 0, 1.0f, nullptr), S_OK);
  ASSERT_EQ(recorder.Await(WMT_STARTED, &seen), S_OK);
  // Nothing goes beyond the time given: first the clock's start, then 200 ms.
  ASSERT_TRUE(recorder.Until([&] { return !recorder.clock.empty(); }));
  EXPECT_TRUE(recorder.times.empty());
  ASSERT_EQ(advanced->DeliverTime(2000000), S_OK);
  // A second clock report means the reader has worked up to 200 ms, so the samples that belong
  // before it have arrived.
  ASSERT_TRUE(recorder.Until([&] { return recorder.clock.size() >= 2; }));
  {
    std::lock_guard<std::mutex> hold(recorder.lock_);
    ASSERT_FALSE(recorder.times.empty());
    // The limit applies to where a sample starts. One starting at 1900000 and lasting 200000 is
    // allowed, and its end at 2100000 also meets the check below that delivery covers the full 200
    // ms.
    for (QWORD t : recorder.times) EXPECT_LT(t, 2000000u);
    EXPECT_GE(recorder.end, 2000000u);
  }
  // Half of the all-ones value is 2^63 - 1: later than any sample here, and still positive if
  // taken as a signed number.
  ASSERT_EQ(advanced->DeliverTime(~QWORD{0} / 2), S_OK);
  ASSERT_EQ(recorder.Await(WMT_EOF, &seen), S_OK);
  // Gives a second end report time to arrive; without the pause the count could be right merely
  // because it was taken too early.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(recorder.Count(WMT_EOF), 1u);
  // A stereo frame of 16-bit samples is 4 bytes, so the total must be whole frames, and a quarter
  // of it is the number of frames: about 44100 for one second.
  EXPECT_EQ(recorder.bytes % 4, 0u);
  EXPECT_NEAR(static_cast<double>(recorder.bytes / 4), 44100.0, 2048.0);

  // From the end on nothing is left to start; a stop and a close are reported.
  EXPECT_EQ(reader->Start(duration, 0, 1.0f, nullptr), NS_E_INVALID_REQUEST);
  ASSERT_EQ(reader->Stop(), S_OK);
  EXPECT_EQ(recorder.Await(WMT_STOPPED, &seen), S_OK);
  ASSERT_EQ(reader->Close(), S_OK);
  EXPECT_EQ(recorder.Await(WMT_CLOSED, &seen), S_OK);
  // A closed reader answers as one that has no file open.
  EXPECT_EQ(reader->GetOutputCount(&outputs), NS_E_INVALID_REQUEST);
}

TEST(WmRuntimeTest, OpenResultsComeWithTheOpenedStatus) {
  const std::string text = Made("not_asf.wma");
  // The temporary stream is destroyed at the end of the statement, so the text is on disk before
  // the reader opens the file.
  std::ofstream(text) << "not an ASF file at all, only some text";
  const std::string both = Made("audio_video.asf");
  ASSERT_EQ(Sh("ffmpeg -y -v error -f lavfi -i sine=duration=1 -f lavfi -i testsrc=duration=1:size=64x48 -c:a wmav2 "
               "-c:v wmv2 -f asf " + both),
            0);
  struct Case {
    std::string path;
    HRESULT result;
    DWORD outputs;
  };
  const Case cases[] = {
      {Made("missing.wma"), NS_E_FILE_NOT_FOUND, 0},
      {"http://example.invalid/a.wma", NS_E_FILE_OPEN_FAILED, 0},
      {text, NS_E_INVALID_DATA, 0},
      {both, S_OK, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // A fresh reader and recorder for each case: the cursor starts at 0, and no status of an
    // earlier case can be taken for this one's.
    ComPtr<IWMReader> reader;
    ASSERT_EQ(WMCreateReader(nullptr, 0, reader.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<Recorder> held;
    held.Attach(new Recorder());
    Recorder& recorder = *held.Get();
    size_t seen = 0;
    EXPECT_EQ(OpenWith(reader.Get(), recorder, c.path, &seen), c.result);
    DWORD outputs = 0;
    if (SUCCEEDED(c.result)) {
      ASSERT_EQ(reader->GetOutputCount(&outputs), S_OK);
      EXPECT_EQ(outputs, c.outputs);
      EXPECT_EQ(reader->Start(0, 0, 1.0f, nullptr), NS_E_INVALID_REQUEST) << "no single audio output to play";
      ASSERT_EQ(reader->Close(), S_OK);
      EXPECT_EQ(recorder.Await(WMT_CLOSED, &seen), S_OK);
    } else {
      // A failed open leaves the reader without a file, so even counting outputs is refused.
      EXPECT_EQ(reader->GetOutputCount(&outputs), NS_E_INVALID_REQUEST);
    }
  }
}

TEST(WmRuntimeTest, ProfilesAndCodecInformationComeFromWhatCanBeEncoded) {
  ComPtr<IWMProfileManager> manager;
  ASSERT_EQ(WMCreateProfileManager(manager.ReleaseAndGetAddressOf()), S_OK);
  ComPtr<IWMCodecInfo3> info;
  ASSERT_EQ(manager.As(&info), S_OK);
  DWORD codecs = 0;
  ASSERT_EQ(info->GetCodecInfoCount(WMMEDIATYPE_Audio, &codecs), S_OK);
  ASSERT_EQ(codecs, 1u);
  // Starts at a value other than the one expected, so the zero has to come from the call.
  DWORD video = 5;
  ASSERT_EQ(info->GetCodecInfoCount(WMMEDIATYPE_Video, &video), S_OK);
  EXPECT_EQ(video, 0u);

  // One-pass CBR formats only: the VBR and two-pass enumerations are empty.
  struct Enumeration {
    DWORD vbr, passes;
    bool some;
  };
  // Only the combination without VBR and with one pass yields formats; the others succeed with a
  // count of zero and are no errors.
  for (const Enumeration& e : {Enumeration{0, 1, true}, Enumeration{0, 2, false}, Enumeration{1, 1, false},
                               Enumeration{1, 2, false}}) {
    ASSERT_EQ(info->SetCodecEnumerationSetting(WMMEDIATYPE_Audio, 0, u"_VBRENABLED", WMT_TYPE_BOOL,
                                               reinterpret_cast<const BYTE*>(&e.vbr), 4),
              S_OK);
    ASSERT_EQ(info->SetCodecEnumerationSetting(WMMEDIATYPE_Audio, 0, u"_PASSESUSED", WMT_TYPE_DWORD,
                                               reinterpret_cast<const BYTE*>(&e.passes), 4),
              S_OK);
    DWORD count = 0;
    ASSERT_EQ(info->GetCodecFormatCount(WMMEDIATYPE_Audio, 0, &count), S_OK);
    EXPECT_EQ(count > 0, e.some) << e.vbr << " " << e.passes;
  }
  const DWORD off = 0, one = 1;
  // The settings stay with the object. Its last row asked for VBR with two passes, which gives no
  // formats, so without this reset the search below would have nothing to look at.
  info->SetCodecEnumerationSetting(WMMEDIATYPE_Audio, 0, u"_VBRENABLED", WMT_TYPE_BOOL, reinterpret_cast<const BYTE*>(&off), 4);
  info->SetCodecEnumerationSetting(WMMEDIATYPE_Audio, 0, u"_PASSESUSED", WMT_TYPE_DWORD, reinterpret_cast<const BYTE*>(&one), 4);
  EXPECT_EQ(info->SetCodecEnumerationSetting(WMMEDIATYPE_Audio, 0, u"_OTHER", WMT_TYPE_DWORD, reinterpret_cast<const BYTE*>(&one), 4),
            NS_E_UNSUPPORTED_PROPERTY);
  DWORD count = 0;
  ASSERT_EQ(info->GetCodecFormatCount(WMMEDIATYPE_Audio, 0, &count), S_OK);
  bool found128 = false;
  for (DWORD f = 0; f < count; ++f) {
    ComPtr<IWMStreamConfig> config;
    DWORD length = 0;
    // Asked first without a buffer for the length of the description, then again with a string of
    // that many UTF-16 units.
    ASSERT_EQ(info->GetCodecFormatDesc(WMMEDIATYPE_Audio, 0, f, nullptr, nullptr, &length), S_OK);
    std::u16string text(length, u'\0');
    ASSERT_EQ(info->GetCodecFormatDesc(WMMEDIATYPE_Audio, 0, f, config.ReleaseAndGetAddressOf(), text.data(), &length), S_OK);
    DWORD bitrate = 0;
    config->GetBitrate(&bitrate);
    // One match among all formats is enough; the order of the formats does not matter.
    found128 = found128 || bitrate == 128016;
  }
  EXPECT_TRUE(found128) << "the standard codec states 128 kbit/s as 128016";

  // The system profiles, by index and by id; an unknown id is not found.
  DWORD profiles = 0;
  ASSERT_EQ(manager->GetSystemProfileCount(&profiles), S_OK);
  EXPECT_EQ(profiles, 3u);
  for (DWORD i = 0; i < profiles; ++i) {
    ComPtr<IWMProfile> profile;
    ASSERT_EQ(manager->LoadSystemProfile(i, profile.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IWMProfile2> second;
    ASSERT_EQ(profile.As(&second), S_OK);
    GUID id{};
    ASSERT_EQ(second->GetProfileID(&id), S_OK);
    DWORD streams = 0;
    ASSERT_EQ(profile->GetStreamCount(&streams), S_OK);
    EXPECT_EQ(streams, 1u);
    ComPtr<IWMProfile> again;
    // The id reported by a profile loaded by index must lead back to a profile when loaded by id.
    EXPECT_EQ(manager->LoadProfileByID(id, again.ReleaseAndGetAddressOf()), S_OK);
  }
  ComPtr<IWMProfile> none;
  EXPECT_EQ(manager->LoadProfileByID(GUID{1, 2, 3, {4}}, none.ReleaseAndGetAddressOf()), NS_E_PROFILE_NOT_FOUND);

  // A stream needs its number and media type before a profile takes it.
  ComPtr<IWMProfile> empty;
  ASSERT_EQ(manager->CreateEmptyProfile(WMT_VER_9_0, empty.ReleaseAndGetAddressOf()), S_OK);
  ComPtr<IWMStreamConfig> stream;
  ASSERT_EQ(empty->CreateNewStream(WMMEDIATYPE_Audio, stream.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(empty->AddStream(stream.Get()), NS_E_INVALID_STREAM);
  // Zero is no valid stream number; ASF numbers streams from one.
  EXPECT_EQ(stream->SetStreamNumber(0), E_INVALIDARG);
}

TEST(WmRuntimeTest, TheWriterTakesItsStreamsPcmAndWritesTheFile) {
  ComPtr<IWMProfileManager> manager;
  ASSERT_EQ(WMCreateProfileManager(manager.ReleaseAndGetAddressOf()), S_OK);
  ComPtr<IWMProfile> profile;
  ASSERT_EQ(manager->LoadSystemProfile(0, profile.ReleaseAndGetAddressOf()), S_OK);
  ComPtr<IWMWriter> writer;
  ASSERT_EQ(WMCreateWriter(nullptr, writer.ReleaseAndGetAddressOf()), S_OK);
  // A writer without a profile does not know its streams yet, so writing cannot begin before
  // SetProfile.
  EXPECT_EQ(writer->BeginWriting(), NS_E_NOT_CONFIGURED);
  ASSERT_EQ(writer->SetProfile(profile.Get()), S_OK);

  ComPtr<IWMInputMediaProps> input;
  ASSERT_EQ(writer->GetInputProps(0, input.ReleaseAndGetAddressOf()), S_OK);
  DWORD size = 0;
  ASSERT_EQ(input->GetMediaType(nullptr, &size), S_OK);
  // The type structure holds pointers and its format block follows in the same memory, so the
  // storage needs full alignment, which a byte vector does not promise by type. The extra element
  // rounds up: with elements of 32 bytes, a size of 100 gives 100 / 32 + 1 = 4 elements, or 128
  // bytes.
  std::vector<std::max_align_t> storage(size / sizeof(std::max_align_t) + 1);
  auto* type = reinterpret_cast<WM_MEDIA_TYPE*>(storage.data());
  ASSERT_EQ(input->GetMediaType(type, &size), S_OK);
  EXPECT_EQ(type->subtype, WMMEDIASUBTYPE_PCM);
  // Another rate is refused: the writer converts nothing.
  std::vector<BYTE> wave(type->pbFormat, type->pbFormat + type->cbFormat);
  const DWORD rate48 = 48000;
  // The sample rate lies at byte 4 of the wave format, after the 16-bit format tag and channel
  // count.
  std::memcpy(type->pbFormat + 4, &rate48, 4);
  // The properties object takes the changed type without complaint; the refusal comes only when it
  // is handed to the writer.
  ASSERT_EQ(input->SetMediaType(type), S_OK);
  EXPECT_EQ(writer->SetInputProps(0, input.Get()), NS_E_INVALID_INPUT_FORMAT);
  std::memcpy(type->pbFormat, wave.data(), wave.size());
  ASSERT_EQ(input->SetMediaType(type), S_OK);
  ASSERT_EQ(writer->SetInputProps(0, input.Get()), S_OK);

  const std::string out = Made("runtime_written.wma");
  ComPtr<IWMWriterFileSink> sink;
  ASSERT_EQ(WMCreateWriterFileSink(sink.ReleaseAndGetAddressOf()), S_OK);
  ComPtr<IWMWriterAdvanced> advanced;
  ASSERT_EQ(writer.As(&advanced), S_OK);
  // The sink is attached and its file opened before BeginWriting, so the output has somewhere to
  // go from the start.
  ASSERT_EQ(advanced->AddSink(sink.Get()), S_OK);
  const std::u16string wide = vs::media::WideOf(out);
  ASSERT_EQ(sink->Open(wide.c_str()), S_OK);
  ASSERT_EQ(writer->BeginWriting(), S_OK);
  for (int i = 0; i < 5; ++i) {
    ComPtr<INSSBuffer> sample;
    // 8820 frames of 4 bytes are 200 ms at 44100 Hz, which matches the step of 2000000 between
    // sample times; five of them make one second.
    ASSERT_EQ(writer->AllocateSample(8820 * 4, sample.ReleaseAndGetAddressOf()), S_OK);
    BYTE* data = nullptr;
    DWORD length = 0;
    ASSERT_EQ(sample->GetBufferAndLength(&data, &length), S_OK);
    auto* words = reinterpret_cast<int16_t*>(data);
    // A pattern from -1000 to 999. The arithmetic is unsigned and wraps below zero, and the cast
    // brings it back: for n = 1, 37 - 1000 becomes -963.
    for (DWORD n = 0; n < length / 2; ++n) words[n] = static_cast<int16_t>((n * 37) % 2000 - 1000);
    EXPECT_EQ(writer->WriteSample(0, QWORD(i) * 2000000, 0, sample.Get()), S_OK);
  }
  ComPtr<INSSBuffer> odd;
  ASSERT_EQ(writer->AllocateSample(3, odd.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(writer->WriteSample(0, 0, 0, odd.Get()), E_INVALIDARG) << "not whole frames";
  // The refused sample does not spoil the session: ending still succeeds.
  ASSERT_EQ(writer->EndWriting(), S_OK);
  ComPtr<IWMWriterFileSink2> second;
  ASSERT_EQ(sink.As(&second), S_OK);
  // The sink is closed before ffprobe reads the file.
  EXPECT_EQ(second->Close(), S_OK);
  std::string probed;
  // If ffprobe cannot run or prints nothing, the text stays empty and the comparison below fails.
  if (std::FILE* pipe = popen(("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels -of csv=p=0 " + out).c_str(), "r")) {
    char line[128] = {};
    while (std::fgets(line, sizeof(line), pipe)) probed += line;
    pclose(pipe);
  }
  EXPECT_EQ(probed, "wmav2,44100,2\n");
}

TEST(WmRuntimeTest, TheEditorWritesOnlyAtFlush) {
  const std::string path = Made("edited.wma");
  // Works on a copy, because the fixture is shared by other tests in the process.
  std::filesystem::copy_file(Fixture(), path, std::filesystem::copy_options::overwrite_existing);
  const std::vector<char> before = Bytes(path);
  const std::u16string wide = vs::media::WideOf(path);
  {
    ComPtr<IWMMetadataEditor> editor;
    ASSERT_EQ(WMCreateEditor(editor.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(editor->Open(wide.c_str()), S_OK);
    ComPtr<IWMHeaderInfo3> header;
    ASSERT_EQ(editor.As(&header), S_OK);
    // Succeeds, yet changes only what the editor holds; the byte comparison after the block shows
    // that the file was left alone.
    ASSERT_EQ(header->SetAttribute(0, u"Title", WMT_TYPE_STRING, reinterpret_cast<const BYTE*>(u"Gone"), sizeof(u"Gone")), S_OK);
    // Neither a boolean nor a DWORD of two bytes, nor another stream, nor a computed value.
    const DWORD on = 1;
    EXPECT_EQ(header->SetAttribute(0, u"WM/Flag", WMT_TYPE_BOOL, reinterpret_cast<const BYTE*>(&on), 4), E_INVALIDARG);
    EXPECT_EQ(header->SetAttribute(0, u"WM/Track", WMT_TYPE_DWORD, reinterpret_cast<const BYTE*>(&on), 2), E_INVALIDARG);
    EXPECT_EQ(header->SetAttribute(1, u"WM/Track", WMT_TYPE_DWORD, reinterpret_cast<const BYTE*>(&on), 4), NS_E_INVALID_STREAM);
    EXPECT_EQ(header->SetAttribute(0, u"Duration", WMT_TYPE_DWORD, reinterpret_cast<const BYTE*>(&on), 4), E_INVALIDARG);
    ASSERT_EQ(editor->Close(), S_OK);
  }
  EXPECT_EQ(Bytes(path), before) << "closed without a flush";

  ComPtr<IWMMetadataEditor> editor;
  ASSERT_EQ(WMCreateEditor(editor.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_EQ(editor->Open(wide.c_str()), S_OK);
  ComPtr<IWMHeaderInfo3> header;
  // This interface is queried once and used across the later closes and opens of the same editor.
  ASSERT_EQ(editor.As(&header), S_OK);
  const DWORD track = 6;
  ASSERT_EQ(header->SetAttribute(0, u"WM/Track", WMT_TYPE_DWORD, reinterpret_cast<const BYTE*>(&track), 4), S_OK);
  ASSERT_EQ(header->SetAttribute(0, u"WM/AlbumTitle", WMT_TYPE_STRING, reinterpret_cast<const BYTE*>(u"Album"), sizeof(u"Album")), S_OK);
  ASSERT_EQ(editor->Flush(), S_OK);
  ASSERT_EQ(editor->Close(), S_OK);

  // Read back, then the track deleted by its index.
  ASSERT_EQ(editor->Open(wide.c_str()), S_OK);
  // Four bytes is the room offered for the DWORD read next.
  WORD stream = 0, length = 4, count = 0;
  WMT_ATTR_DATATYPE type{};
  DWORD value = 0;
  ASSERT_EQ(header->GetAttributeByName(&stream, u"WM/Track", &type, reinterpret_cast<BYTE*>(&value), &length), S_OK);
  EXPECT_EQ(type, WMT_TYPE_DWORD);
  EXPECT_EQ(value, 6u);
  ASSERT_EQ(header->GetAttributeByName(&stream, u"WM/AlbumTitle", &type, nullptr, &length), S_OK);
  EXPECT_EQ(length, sizeof(u"Album"));
  // Without an index buffer the call only reports how many attributes match. The count then serves
  // as the capacity of the buffer in the second call.
  ASSERT_EQ(header->GetAttributeIndices(0, u"WM/Track", nullptr, nullptr, &count), S_OK);
  ASSERT_EQ(count, 1);
  WORD index = 0;
  ASSERT_EQ(header->GetAttributeIndices(0, u"WM/Track", nullptr, &index, &count), S_OK);
  // Deletes by the index just looked up. The flush, close and open that follow make the last
  // lookup read the file and not the editor's earlier state.
  ASSERT_EQ(header->DeleteAttribute(0, index), S_OK);
  ASSERT_EQ(editor->Flush(), S_OK);
  ASSERT_EQ(editor->Close(), S_OK);
  ASSERT_EQ(editor->Open(wide.c_str()), S_OK);
  EXPECT_EQ(header->GetAttributeByName(&stream, u"WM/Track", &type, nullptr, &length), ASF_E_NOTFOUND);
  EXPECT_EQ(editor->Close(), S_OK);
}

TEST(WmRuntimeTest, TheSystemLocaleNamesTheWrittenLanguage) {
  struct Case {
    const char* all;
    const char* lang;
    LCID locale;
    const char* tag;
  };
  // LC_ALL wins over LANG, as the French row shows. Unset, "C" and an unknown name fall back to US
  // English, and a language without a country gets a default one: "pt" becomes Brazilian. An LCID
  // holds the sublanguage above bit 10 and the language below it, so 0x0C0C is 3 * 1024 + 12,
  // sublanguage 3 of French.
  const Case cases[] = {
      {nullptr, nullptr, 0x0409, "en-us"},         {nullptr, "C", 0x0409, "en-us"},
      {nullptr, "de_DE.UTF-8", 0x0407, "de-de"},   {"fr_CA.UTF-8", "de_DE.UTF-8", 0x0C0C, "fr-ca"},
      {nullptr, "pt", 0x0416, "pt-br"},           {nullptr, "xx_YY", 0x0409, "en-us"},
  };
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  // The multi-language object comes with the run time: it is there once the run time has made an object.
  ComPtr<IMultiLanguage> language;
  ComPtr<IWMProfileManager> manager;
  ASSERT_EQ(WMCreateProfileManager(manager.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_EQ(CoCreateInstance(CLSID_CMultiLanguage, nullptr, CLSCTX_ALL, IID_IMultiLanguage,
                             language.ReleaseAndGetVoidAddressOf()),
            S_OK);
  // Copied into strings at once, since a later setenv or unsetenv may invalidate the pointer that
  // getenv returned.
  const std::string savedAll = std::getenv("LC_ALL") ? std::getenv("LC_ALL") : "";
  const std::string savedLang = std::getenv("LANG") ? std::getenv("LANG") : "";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang ? c.lang : "(unset)");
    c.all ? setenv("LC_ALL", c.all, 1) : unsetenv("LC_ALL");
    c.lang ? setenv("LANG", c.lang, 1) : unsetenv("LANG");
    // The environment changes between rows within one process, so the locale has to be worked out
    // anew on each call; a value remembered from the first row would fail the German one.
    EXPECT_EQ(GetSystemDefaultLCID(), c.locale);
    BSTR name = nullptr;
    ASSERT_EQ(language->GetRfc1766FromLcid(GetSystemDefaultLCID(), &name), S_OK);
    EXPECT_EQ(vs::media::NarrowOf(name), c.tag);
    // The string returned belongs to the caller and is freed in each round.
    SysFreeString(name);
  }
  savedAll.empty() ? unsetenv("LC_ALL") : setenv("LC_ALL", savedAll.c_str(), 1);
  savedLang.empty() ? unsetenv("LANG") : setenv("LANG", savedLang.c_str(), 1);
  BSTR none = nullptr;
  // An LCID that stands for no known language is an error here, with no fallback to English.
  EXPECT_EQ(language->GetRfc1766FromLcid(0x7777, &none), E_FAIL);
  // Released by hand, because the pointer's destructor would run only after CoUninitialize.
  language.Reset();
  CoUninitialize();

  // _fullpath makes a path absolute whether or not it exists, and refuses a buffer too small.
  char full[512] = {};
  ASSERT_NE(_fullpath(full, "no/such/file.wma", sizeof(full)), nullptr);
  // A relative path is joined to the current directory; neither the folder nor the file exists.
  EXPECT_EQ(std::string(full), (std::filesystem::current_path() / "no/such/file.wma").string());
  char small[4] = {};
  // The file name alone needs nine bytes with its terminator, so four cannot hold the full path,
  // and null is returned in place of a shortened one.
  EXPECT_EQ(_fullpath(small, "file.wma", sizeof(small)), nullptr);
}

}  // namespace
