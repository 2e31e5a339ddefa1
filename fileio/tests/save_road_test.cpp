// The save road (formats, prepared conversions, save objects and their descriptions, the writer's
// settings page) and the preview.
#include <cstdlib>
#include <fstream>

#include "com/activation.h"
#include "com/apartment.h"
#include "dshow/interfaces.h"
#include "dshow/media_types.h"
#include "dshow/null_renderer.h"

#include "common/stream/stream_writer.h"
#include "fileio/file_examiner.h"
#include "fileio/stream_access.h"
#include "fileio/tests/fileio_test_support.h"
#include "fileio/tests/multitrack_maker.h"
#include "ui/property_page.h"
#include "ui/ui_start.h"

namespace fileio_test {
namespace {

using SaveRoadTest = Helper;

// Exercises the helper's state around a save, then its preview and its video rendering.
// PrepareConversion picks a writer by kind and depth, and GetFormatDescription, CanConvert,
// GetSettings and GetSettingsPage answer for the writer prepared last, so the order of calls on
// one helper matters. The multitrack and the mixdown are set separately and count when CanConvert
// is asked. The preview and the video rendering need no prepared conversion: they take a path and
// report through a window's messages or a filter graph.
vs::com::ComPtr<ISaveObject> Prepared(IFileHelper* helper, LONG kind, DWORD bits) {
  vs::com::ComPtr<ISaveObject> object;
  EXPECT_EQ(helper->PrepareConversion("/out/file", kind, nullptr, bits), S_OK);
  EXPECT_EQ(helper->GetSettings(object.ReleaseAndGetAddressOf(), 1), S_OK);
  return object;
}

TEST_F(SaveRoadTest, SaveObjectsDescribeAndCompareTheirWrites) {
  char text[1024] = {};
  // This has to come before the first successful PrepareConversion, which would give the helper
  // something to describe.
  EXPECT_EQ(helper->GetFormatDescription(text, sizeof(text)), E_FAIL) << "nothing prepared";
  // The kind is checked at preparation: an unknown one and the project kind are both turned away
  // here, not later at the save.
  EXPECT_EQ(helper->PrepareConversion("/out/file", 99, nullptr, 16), E_INVALIDARG);
  EXPECT_EQ(helper->PrepareConversion("/out/file", kFileKindProject4, nullptr, 16), E_INVALIDARG);

  auto wave = Prepared(helper, kFileKindWave, 16);
  // Prepared only records its failures and returns whatever pointer it has, so the pointer is
  // checked before it is used.
  ASSERT_TRUE(wave);
  ASSERT_EQ(helper->GetFormatDescription(text, sizeof(text)), S_OK);
  EXPECT_GT(std::strlen(text), 0u);
  auto again = Prepared(helper, kFileKindWave, 16);
  auto aiff = Prepared(helper, kFileKindAiff, 16);
  vs::com::ComPtr<ISaveDescription> a, b, c;
  ASSERT_EQ(wave->GetDescription(a.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_EQ(again->GetDescription(b.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_EQ(aiff->GetDescription(c.ReleaseAndGetAddressOf()), S_OK);
  // Compare answers 1 for equal and 0 for different, so its result must not be read as an HRESULT.
  // The two WAV objects come from separate preparations, which makes this equality one of content
  // and not of identity.
  EXPECT_EQ(a->Compare(b.Get()), 1);
  EXPECT_EQ(a->Compare(c.Get()), 0);
  // The attributes give the WAV writer's format.
  IStreamObject* attributes = nullptr;
  // The attributes arrive as a raw owned pointer, hence the Release by hand once the format has
  // been copied out.
  ASSERT_EQ(a->GetAttributes(&attributes), S_OK);
  std::vector<BYTE> format;
  EXPECT_TRUE(fileio::BytesAttribute(attributes, "Wave_Format", format));
  // Sixteen bytes reach from the format tag through the bits per sample; a longer block carries an
  // extension.
  EXPECT_GE(format.size(), 16u);
  attributes->Release();
  // A file object handed out for another owner gives back an equal save object.
  vs::com::ComPtr<IFileObject> file;
  ASSERT_EQ(wave->CreateFileObject(file.ReleaseAndGetAddressOf()), S_OK);
  vs::com::ComPtr<ISaveObject> fromFile;
  ASSERT_EQ(file->GetSaveObject(fromFile.ReleaseAndGetAddressOf()), S_OK);
  vs::com::ComPtr<ISaveDescription> d;
  ASSERT_EQ(fromFile->GetDescription(d.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(a->Compare(d.Get()), 1);
  // The settings persist through the writer's profile and compare equal after loading.
  vs::com::ComPtr<IWriterSettings> settings;
  ASSERT_EQ(wave->GetWriterSettings(settings.ReleaseAndGetAddressOf()), S_OK);
  // The second argument gives the direction: 1 stores into the profile and 0 loads from it, so the
  // store has to come first.
  ASSERT_EQ(settings->Persist(&streams.profile, 1), S_OK);
  IWriterSettings* loaded = nullptr;
  // Clone hands over a reference that the caller releases.
  ASSERT_EQ(settings->Clone(&loaded), S_OK);
  ASSERT_EQ(loaded->Persist(&streams.profile, 0), S_OK);
  EXPECT_EQ(settings->IsEqual(loaded), 1);
  loaded->Release();
}

TEST_F(SaveRoadTest, CanConvertAsksThePreparedWriter) {
  const std::string source = Fixture("road.wav", "-r 44100 -b 16 -c 1");
  MadeMultiTrack made;
  vs::com::ComPtr<IStreamInstanceMgr> manager;
  ASSERT_EQ(VnGetStreamInstanceMgr(manager.ReleaseAndGetAddressOf()), S_OK);
  // With no names the loop in MakeMultiTrack never runs: the multitrack has a format and two
  // output channels but no tracks, which is enough for CanConvert.
  ASSERT_EQ(MakeMultiTrack(manager.Get(), source, {}, 1, 44100, 16, made), S_OK);
  ASSERT_EQ(helper->SetMultiTrack(made.multitrack.Get()), S_OK);
  ASSERT_EQ(helper->SetMixdown(2, 3), S_OK);
  // Without a writer the answer is the error E_FAIL; a writer that declines gives S_FALSE instead.
  EXPECT_EQ(helper->CanConvert(), E_FAIL) << "nothing prepared";
  ASSERT_EQ(helper->PrepareConversion("/out/file", kFileKindWave, nullptr, 16), S_OK);
  EXPECT_EQ(helper->CanConvert(), S_OK);
  // A depth the writer doesn't list.
  ASSERT_EQ(helper->PrepareConversion("/out/file", kFileKindWave, nullptr, 12), S_OK);
  // Preparing a 12-bit save succeeds, and only this question reveals the refusal. S_FALSE is a
  // success code, so a caller has to compare with S_OK and not use SUCCEEDED.
  EXPECT_EQ(helper->CanConvert(), S_FALSE);
  // A coded writer takes its own PCM, which the chain makes from the 44.1 kHz stereo mix.
  ASSERT_EQ(helper->PrepareConversion("/out/file", kFileKindDss, nullptr, 16), S_OK);
  EXPECT_EQ(helper->CanConvert(), S_OK);
}

// The document's settings come from the file it was read from: those of another writer say
// nothing about the one chosen, which starts from its own.
TEST_F(SaveRoadTest, SettingsOfAnotherWriterAreNotTakenForTheChosenOne) {
  auto wave = Prepared(helper, kFileKindWave, 16);
  ASSERT_TRUE(wave);
  // Foreign settings are no error: the preparation succeeds and leaves them aside.
  ASSERT_EQ(helper->PrepareConversion("/out/file", kFileKindDss, wave.Get(), 16), S_OK);
  char text[1024] = {};
  ASSERT_EQ(helper->GetFormatDescription(text, sizeof(text)), S_OK);
  EXPECT_STREQ(text, "Olympus DSS File 12000Hz 16bit Mono (SP)");
  vs::com::ComPtr<ISaveObject> dss;
  ASSERT_EQ(helper->GetSettings(dss.ReleaseAndGetAddressOf(), 1), S_OK);
  vs::com::ComPtr<IWriterSettings> settings;
  ASSERT_EQ(dss->GetWriterSettings(settings.ReleaseAndGetAddressOf()), S_OK);
  // The class id shows whose settings came back: the DSS writer's, not those of the WAV object
  // passed in. Ids are eight characters, padded here with two spaces.
  EXPECT_EQ(settings->GetWriterClassId(), StreamId("VNDSSW  ").Value());
}

TEST_F(SaveRoadTest, TheWritersPageShowsOffscreen) {
  // The UI has to run before the page and its parent window are made, and it is stopped after both
  // are gone.
  ASSERT_TRUE(vs::ui::StartUi());
  ASSERT_EQ(helper->PrepareConversion("/out/file", kFileKindWave, nullptr, 16), S_OK);
  vs::com::ComPtr<IPropertyPage> page;
  ASSERT_EQ(helper->GetSettingsPage(page.ReleaseAndGetAddressOf()), S_OK);
  // The popup lacks WS_VISIBLE and is never shown; it only serves as the parent that Activate
  // needs.
  HWND parent = CreateWindowEx(0, "STATIC", "host", WS_POPUP, 0, 0, 600, 400, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(parent, nullptr);
  const RECT place{0, 0, 500, 300};
  // Its size is known before it is shown, as a host asks it first.
  PROPPAGEINFO before{};
  EXPECT_EQ(page->GetPageInfo(&before), S_OK);
  EXPECT_GT(before.size.cx, 0);
  ASSERT_EQ(page->Activate(parent, &place, TRUE), S_OK);
  PROPPAGEINFO info{};
  EXPECT_EQ(page->GetPageInfo(&info), S_OK);
  EXPECT_GT(info.size.cx, 0);
  // A host lays out its dialog from the first answer, so activation must not change the size.
  EXPECT_EQ(info.size.cx, before.size.cx);
  EXPECT_EQ(info.size.cy, before.size.cy);
  EXPECT_EQ(page->Apply(), S_OK);
  vs::com::ComPtr<ISaveObject> object;
  EXPECT_EQ(helper->GetSettings(object.ReleaseAndGetAddressOf(), 1), S_OK);
  // Teardown goes from the inside out: the page leaves its parent and is released, then the parent
  // is destroyed, then the UI stops.
  EXPECT_EQ(page->Deactivate(), S_OK);
  page.Reset();
  DestroyWindow(parent);
  vs::ui::StopUi();
}

TEST_F(SaveRoadTest, APreviewEndsWithItsEvent) {
  // The last argument replaces any value already set, and the variable stays set for the rest of
  // the process.
  setenv("VS_AUDIO", "null-fast", 1);
  const std::string path = Fixture("preview.wav", "-r 44100 -b 16 -c 2");
  Owner owner;
  bool posted = false;
  ASSERT_EQ(helper->StartPreview(owner.hwnd, path.c_str()), S_OK);
  LONG code = 0;
  HRESULT got = -1;
  // A negative result means no event yet, so got starts at -1 to enter the loop. With waits of at
  // most 10 ms, 2000 turns spend no more than about 20 seconds waiting, and a message arriving
  // ends a wait early.
  for (int turn = 0; turn < 2000 && got < 0; ++turn) {
    MSG msg;
    while (PeekMessage(&msg, owner.hwnd, 0, 0, PM_REMOVE)) posted = posted || msg.message == 0x0400 + 310;
    got = helper->GetPreviewEvent(&code, nullptr, nullptr, 0);
    if (got < 0) MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  EXPECT_EQ(got, 1);
  EXPECT_EQ(code, 1);
  // The loop stops once the event is read, so its message may still be in the queue; this second
  // drain picks it up.
  MSG msg;
  while (PeekMessage(&msg, owner.hwnd, 0, 0, PM_REMOVE)) posted = posted || msg.message == 0x0400 + 310;
  EXPECT_TRUE(posted);
  EXPECT_EQ(helper->StopPreview(), S_OK);
  // A missing file is reported by the start itself, with no event to wait for.
  EXPECT_EQ(helper->StartPreview(owner.hwnd, vs::testing::TestPath("none.wav").c_str()),
            static_cast<HRESULT>(0x83E800C9));
  EXPECT_EQ(helper->RenderVideoFile(nullptr, nullptr, path.c_str()), E_POINTER);
}

// A video file's frames into a renderer: connected in the caller's graph, and run to their end.
TEST_F(SaveRoadTest, RenderVideoFileConnectsTheVideosFramesToTheRenderer) {
  const std::string clip = vs::testing::TestPath("render.avi");
  // 0.4 seconds at 25 frames per second make a clip of 10 frames.
  ASSERT_EQ(std::system(("ffmpeg -nostdin -y -v error -f lavfi -i testsrc=size=64x48:rate=25:duration=0.4 -c:v mpeg4 '" +
                         clip + "'").c_str()),
            0);
  // CoInitialize gives S_FALSE when the thread is already initialized, and that call needs its
  // CoUninitialize too, so any success is accepted.
  ASSERT_GE(CoInitialize(nullptr), 0);
  // Declared before the interface pointers, it is destroyed after them, also when an ASSERT
  // returns early: COM must outlive every object it made.
  struct Apartment {
    ~Apartment() { CoUninitialize(); }
  } apartment;
  vs::com::ComPtr<IGraphBuilder> graph;
  ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                             graph.ReleaseAndGetVoidAddressOf()),
            S_OK);
  vs::com::ComPtr<IBaseFilter> renderer;
  ASSERT_EQ(CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                             renderer.ReleaseAndGetVoidAddressOf()),
            S_OK);
  ASSERT_EQ(graph->AddFilter(renderer.Get(), u"renderer"), S_OK);
  // What is not a video is refused, and the graph keeps only the renderer.
  const std::string text = vs::testing::TestPath("render.txt");
  std::ofstream(text) << "not a video";
  // The same graph and renderer serve the next call, so this refusal must leave the renderer's pin
  // free.
  EXPECT_LT(helper->RenderVideoFile(graph.Get(), renderer.Get(), text.c_str()), 0);
  ASSERT_EQ(helper->RenderVideoFile(graph.Get(), renderer.Get(), clip.c_str()), S_OK);
  vs::com::ComPtr<IEnumPins> pins;
  ASSERT_EQ(renderer->EnumPins(pins.ReleaseAndGetAddressOf()), S_OK);
  vs::com::ComPtr<IPin> input, partner;
  ASSERT_EQ(pins->Next(1, input.ReleaseAndGetAddressOf(), nullptr), S_OK);
  // An unconnected pin answers with an error, so S_OK proves the connection.
  ASSERT_EQ(input->ConnectedTo(partner.ReleaseAndGetAddressOf()), S_OK);
  AM_MEDIA_TYPE type{};
  ASSERT_EQ(input->ConnectionMediaType(&type), S_OK);
  // EXPECT lets the test go on after a mismatch, so the type's format block is still freed.
  EXPECT_TRUE(type.subtype == MEDIASUBTYPE_RGB32);
  FreeMediaType(type);
  vs::com::ComPtr<IMediaControl> control;
  vs::com::ComPtr<IMediaEvent> events;
  ASSERT_EQ(graph.As(&control), S_OK);
  ASSERT_EQ(graph.As(&events), S_OK);
  ASSERT_EQ(control->Run(), S_OK);
  LONG code = 0;
  EXPECT_EQ(events->WaitForCompletion(10000, &code), S_OK);
  // The wait also succeeds when playback ends by an abort; only the code tells that the frames ran
  // to their end.
  EXPECT_EQ(code, EC_COMPLETE);
  control->Stop();
}

}  // namespace
}  // namespace fileio_test
