// The IC recorder encoder filter in graphs fed by the test push source: the voice files it writes,
// new and continued, read back through the layer's codec; its refusals, names, persistence and text.
#include <gtest/gtest.h>

#include <filesystem>

#include "com/memory_stream.h"
#include "com/task_memory.h"
#include "filters/common/tests/graph_test_support.h"
#include "filters/media_common/tests/test_push_source.h"
#include "kernel/registry.h"
#include "kernel/text.h"
#include "common/icrec/tests/voice_read_back.h"
#include "common/icrec/editor_registry.h"
#include "common/icrec/voice_file_probe.h"
#include "filters/icrec_encoder/rpx_encoder_filter.h"
#include "filters/icrec_encoder/rpx_encoder_interface.h"

namespace filtertest {
namespace {

using vs::testing::TestPath;

// Widens char by char, which is right for ASCII text only.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

void WriteEditorText(const char* name, const std::string& text) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kVoiceEditorKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The size counts the terminating null, which a REG_SZ value is expected to include.
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), static_cast<DWORD>(text.size() + 1));
  RegCloseKey(key);
}

// Byte i is i * 13 + seed, cut to 8 bits: seed 1 gives 1, 14, 27. Different seeds let the test
// tell one recording's bytes from another's.
std::vector<BYTE> Pattern(size_t bytes, int seed) {
  std::vector<BYTE> out(bytes);
  for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<BYTE>(i * 13 + seed);
  return out;
}

class RpxEncoderTest : public FilterTest {
 protected:
  // The filter reads its editor data from the registry when a recording starts, so each test
  // begins with a version and a folder in place.
  void SetUp() override {
    FilterTest::SetUp();
    WriteEditorText("Version", "2.3");
    WriteEditorText("AppDir", TestPath("parlo"));
  }
  ComPtr<IBaseFilter> NewEncoder() { return library.Create(CLSID_RpxEncoder); }

  // Runs `bytes` of `type` through `encoder` into `path`; the completion code.
  LONG Encode(ComPtr<IBaseFilter> encoder, const CMediaType& type, const std::vector<BYTE>& bytes,
              const std::string& path) {
    ComPtr<IFileSinkFilter> sink;
    EXPECT_EQ(encoder.As(&sink), S_OK);
    EXPECT_EQ(sink->SetFileName(Wide(path).c_str(), nullptr), S_OK);
    auto source = mediatest::TestPushSource::Create(type);
    source->AddChunks(bytes, 3000);
    // The graph lasts only for this call; the encoder lives on if the caller holds a reference to
    // it.
    Graph graph;
    EXPECT_EQ(graph.Chain({source->Filter(), encoder.Get()}), S_OK);
    const LONG code = graph.RunToEnd();
    // The completion code alone would not show that the source had a sample refused.
    EXPECT_EQ(source->DeliverResult(), S_OK);
    return code;
  }

  FilterLibrary library{"VsIcRecEncoder"};
};

TEST_F(RpxEncoderTest, AGraphWritesTheConnectedPcmAsItIsAndContinuesAProbedFile) {
  const std::string path = TestPath("graph.kvr");
  // A file left by an earlier run could otherwise satisfy the probe below.
  std::filesystem::remove(path);
  ComPtr<IBaseFilter> encoder = NewEncoder();
  ComPtr<IRpxEncoder> settings;
  ASSERT_EQ(encoder.As(&settings), S_OK);
  // Not the default 36, so the code read back below shows that the setting reached the codec.
  EXPECT_EQ(settings->SetMode(42), S_OK);
  // 44100 bytes, which is two seconds at 22050 Hz, mono, 8-bit.
  const std::vector<BYTE> first = Pattern(22050 * 2, 1);
  ASSERT_EQ(Encode(encoder, mediatest::PcmType(22050, 1, 8), first, path), EC_COMPLETE);
  EXPECT_TRUE(VoiceFileProbe().Probe(path.c_str()));
  VoiceReadBack back = ReadVoiceBack(path);
  EXPECT_EQ(back.pcm, first) << "8-bit 22.05 kHz mono reaches the codec as it is";
  EXPECT_EQ(back.rate, 22050);
  EXPECT_EQ(back.channels, 1);
  EXPECT_EQ(back.bits, 8);
  EXPECT_EQ(back.code, 42);

  // Only the IFileSinkFilter name: the file is replaced.
  const std::vector<BYTE> second = Pattern(5000, 7);
  // This encoder has no probe path, so it opens a new recording even though a voice file already
  // lies at the output path.
  ASSERT_EQ(Encode(NewEncoder(), mediatest::PcmType(22050, 1, 8), second, path), EC_COMPLETE);
  EXPECT_EQ(ReadVoiceBack(path).pcm, second);
  // With the probe path on it: continued.
  ComPtr<IBaseFilter> appending = NewEncoder();
  ComPtr<IRpxEncoder> appendSettings;
  ASSERT_EQ(appending.As(&appendSettings), S_OK);
  // The probe path and the output path are the same file here, so the recording grows in place.
  EXPECT_EQ(appendSettings->SetProbePath(path.c_str()), S_OK);
  EXPECT_EQ(appendSettings->SetProbePath(""), S_OK) << "an empty path changes nothing";
  ASSERT_EQ(Encode(appending, mediatest::PcmType(22050, 1, 8), first, path), EC_COMPLETE);
  // The old samples come first: 5000 bytes of the second pattern, then 44100 of the first.
  std::vector<BYTE> both = second;
  both.insert(both.end(), first.begin(), first.end());
  EXPECT_EQ(ReadVoiceBack(path).pcm, both);
  EXPECT_TRUE(VoiceFileProbe().Probe(path.c_str()));
}

TEST_F(RpxEncoderTest, WithoutTheEditorTheGraphDoesNotStart) {
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kVoiceEditorKey, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  // Only the version goes; the folder value written by SetUp stays.
  RegDeleteValue(key, "Version");
  RegCloseKey(key);
  ComPtr<IBaseFilter> encoder = NewEncoder();
  ComPtr<IFileSinkFilter> sink;
  ASSERT_EQ(encoder.As(&sink), S_OK);
  const std::string path = TestPath("never.kvr");
  ASSERT_EQ(sink->SetFileName(Wide(path).c_str(), nullptr), S_OK);
  auto source = mediatest::TestPushSource::Create(mediatest::PcmType(8000, 1, 16));
  source->AddChunks(Pattern(1000, 0), 500);
  Graph graph;
  // Connecting still works, because the editor's registry data is not read until the recording is
  // opened.
  ASSERT_EQ(graph.Chain({source->Filter(), encoder.Get()}), S_OK);
  // Pausing leaves the stopped state and opens the recording, where the failed registry read
  // becomes E_FAIL.
  EXPECT_TRUE(FAILED(graph.control->Pause()));
  // The open gives up before the encoder's Create gets the path, so no file appears.
  EXPECT_FALSE(std::filesystem::exists(path));
  ComPtr<IRpxEncoder> settings;
  ASSERT_EQ(encoder.As(&settings), S_OK);
  LPWSTR version = nullptr;
  ASSERT_EQ(settings->GetEditorVersion(&version), S_OK);
  EXPECT_EQ(vs::kernel::Utf16ToUtf8(std::u16string(version)), "0.0");
  CoTaskMemFree(version);
}

TEST_F(RpxEncoderTest, ConnectionsNamesPersistenceAndDescription) {
  {
    HRESULT created = S_OK;
    // Created directly, not through the library, so that the test can call the pin's own methods.
    CUnknown* object = RpxEncoderFilter::CreateInstance(nullptr, &created);
    ASSERT_EQ(created, S_OK);
    // Paired with the release at the end of the block, which gives the object up.
    object->NonDelegatingAddRef();
    auto* pin = static_cast<RpxEncoderInputPin*>(static_cast<RpxEncoderFilter*>(object)->GetPin(0));
    CMediaType coded = mediatest::PcmType(8000, 1, 16);
    // Only the tag changes; the rest is still a valid PCM block, so the refusal can come from
    // nothing but the tag.
    reinterpret_cast<WAVEFORMATEX*>(coded.pbFormat)->wFormatTag = 0x55;
    const CMediaType video = mediatest::BareType(MEDIATYPE_Video, GUID_NULL);
    const CMediaType bare = mediatest::BareType(MEDIATYPE_Audio, GUID_NULL);
    // This type has no format block either. The result shows that the major type is judged before
    // the format.
    EXPECT_EQ(pin->CheckMediaType(&video), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(pin->CheckMediaType(&coded), E_INVALIDARG);
    EXPECT_EQ(pin->CheckMediaType(&bare), E_INVALIDARG) << "no format block";
    for (WORD bits : {8, 16}) {
      const CMediaType pcm = mediatest::PcmType(22050, 1, bits);
      EXPECT_EQ(pin->CheckMediaType(&pcm), S_OK);
    }
    object->NonDelegatingRelease();
  }
  ComPtr<IBaseFilter> encoder = NewEncoder();

  ComPtr<IFileSinkFilter> sink;
  ASSERT_EQ(encoder.As(&sink), S_OK);
  LPWSTR name = nullptr;
  // 123 is ERROR_INVALID_NAME, the code the filter passes to its base class for a name that is not
  // set.
  EXPECT_EQ(sink->GetCurFile(&name, nullptr), HRESULT_FROM_WIN32(123)) << "no name yet";
  EXPECT_EQ(sink->SetFileName(nullptr, nullptr), E_POINTER);
  // 206 is ERROR_FILENAME_EXCED_RANGE. 261 characters are one too many, and the next line shows
  // that 260 still pass.
  EXPECT_EQ(sink->SetFileName(Wide(std::string(261, 'a')).c_str(), nullptr), HRESULT_FROM_WIN32(206));
  EXPECT_EQ(sink->SetFileName(Wide(std::string(260, 'a')).c_str(), nullptr), S_OK);
  ASSERT_EQ(sink->GetCurFile(&name, nullptr), S_OK);
  EXPECT_EQ(std::u16string(name).size(), 260u);
  CoTaskMemFree(name);
  ComPtr<IRpxEncoder> settings;
  ASSERT_EQ(encoder.As(&settings), S_OK);
  EXPECT_EQ(settings->SetProbePath(nullptr), E_POINTER);
  // The probe path has the same bound, counted in bytes; for this ASCII text the two counts agree.
  EXPECT_EQ(settings->SetProbePath(std::string(261, 'b').c_str()), HRESULT_FROM_WIN32(206));

  EXPECT_EQ(settings->GetMode(), 36);
  EXPECT_EQ(settings->IsModeValid(), 1);
  // SetMode takes any number; only IsModeValid looks it up in the table of recording types.
  settings->SetMode(37);
  EXPECT_EQ(settings->IsModeValid(), 0);
  LPWSTR text = nullptr;
  EXPECT_EQ(settings->GetDescription(&text), E_FAIL) << "not connected";

  // The recording type, 4 bytes after the persistent stream's version.
  settings->SetMode(44);
  ComPtr<IPersistStream> persist;
  ASSERT_EQ(encoder.As(&persist), S_OK);
  ComPtr<IStream> stream;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_EQ(persist->Save(stream.Get(), TRUE), S_OK);
  ComPtr<IBaseFilter> loaded = NewEncoder();
  ComPtr<IPersistStream> loadPersist;
  ASSERT_EQ(loaded.As(&loadPersist), S_OK);
  LARGE_INTEGER zero{};
  // Saving leaves the position behind the written data, so loading needs the stream wound back to
  // its start.
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  ASSERT_EQ(loadPersist->Load(stream.Get()), S_OK);
  ComPtr<IRpxEncoder> loadedSettings;
  ASSERT_EQ(loaded.As(&loadedSettings), S_OK);
  EXPECT_EQ(loadedSettings->GetMode(), 44);

  auto source = mediatest::TestPushSource::Create(mediatest::PcmType(16000, 1, 16));
  // The graph is connected but never run: a connection is all the description needs.
  Graph graph;
  ASSERT_EQ(graph.Chain({source->Filter(), encoder.Get()}), S_OK);
  settings->SetMode(42);
  ASSERT_EQ(settings->GetDescription(&text), S_OK);
  // The 16bit comes from the connected type; 16000Hz, Mono and SP come from mode 42.
  EXPECT_EQ(vs::kernel::Utf16ToUtf8(std::u16string(text)), "Keru IC Recorder File 16000Hz 16bit Mono(SP)");
  CoTaskMemFree(text);
}

}  // namespace
}  // namespace filtertest
