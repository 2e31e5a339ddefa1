// The filter registry: filters and a DMO registered with the registration tool in the test's own
// hive, found by the filter mapper, the device enumerator and DMO enumeration, and used by
// intelligent connection, render and the DMO wrapper.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "com/activation.h"
#include "com/apartment.h"
#include "com/com_ptr.h"
#include "com/guid.h"
#include "com/task_memory.h"
#include "dshow/audio_renderer.h"
#include "dshow/device_enum.h"
#include "dshow/dmo_wrapper.h"
#include "dshow/filter_mapper.h"
#include "dshow/tests/registered_ids.h"
#include "dshow/tests/test_filters.h"
#include "kernel/modules.h"
#include "kernel/registry.h"
#include "testing/test_support.h"

namespace vs::dshow::testing {
namespace {

using vs::com::ComPtr;

// The tool runs as a child process, from SetUp to register kLibrary and from the unregistering
// test with /u, so what it does reaches this process through the hive on disk.
const std::string kTool = vs::testing::ProgramDir() + "/VsRegister";
const std::string kLibrary = vs::testing::TestBinary("VsTestGraphRegistered.so");

// VS_REGISTRY_DIR has to be set before the tests run, because the result of getenv goes straight
// into a string. The same directory is handed to the tool.
std::string Hive() { return std::getenv("VS_REGISTRY_DIR"); }

std::u16string ReadText(IPropertyBag* bag, const char16_t* name) {
  VARIANT v;
  VariantInit(&v);
  std::u16string out = u"<none>";
  if (SUCCEEDED(bag->Read(name, &v, nullptr)) && v.vt == VT_BSTR) out = v.bstrVal;
  VariantClear(&v);
  return out;
}

// What a test wants to know of one moniker. A field whose read failed keeps its default, with
// GUID_NULL for a class id that couldn't be had.
struct Found {
  std::u16string displayName;
  std::u16string name;
  CLSID clsid = GUID_NULL;
};

// Reads the enumerator from its current position to its end, so a caller that wants the same
// monikers again has to Reset it. A null enumerator, which an empty category gives, counts as an
// empty list.
std::vector<Found> Walk(IEnumMoniker* monikers) {
  std::vector<Found> out;
  if (!monikers) return out;
  IMoniker* m = nullptr;
  while (monikers->Next(1, &m, nullptr) == S_OK) {
    Found f;
    LPWSTR display = nullptr;
    if (SUCCEEDED(m->GetDisplayName(nullptr, nullptr, &display))) {
      f.displayName = display;
      CoTaskMemFree(display);
    }
    ComPtr<IPropertyBag> bag;
    // A moniker whose properties can't be read is still added below, so the size of the result is
    // the number of monikers.
    if (SUCCEEDED(m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.ReleaseAndGetVoidAddressOf()))) {
      f.name = ReadText(bag.Get(), u"FriendlyName");
      const std::u16string clsid = ReadText(bag.Get(), u"CLSID");
      CLSIDFromString(clsid.c_str(), &f.clsid);
    }
    // Next handed over a reference for this moniker; it's given back once the strings have been
    // copied.
    m->Release();
    out.push_back(std::move(f));
  }
  return out;
}

// Adds one for each match, so a test that expects 1 also notices a class that is listed twice.
int CountOf(const std::vector<Found>& list, REFCLSID clsid) {
  int n = 0;
  for (const Found& f : list) n += f.clsid == clsid;
  return n;
}

CLSID ClassOf(IBaseFilter* filter) {
  CLSID clsid = GUID_NULL;
  filter->GetClassID(&clsid);
  return clsid;
}

// Lists the classes of the filters now in the graph, both those a test added and those the graph
// put in itself. Duplicates stay, so the size is the filter count; the tests look classes up with
// Has and don't depend on the order.
std::vector<CLSID> GraphClasses(IGraphBuilder* graph) {
  std::vector<CLSID> out;
  ComPtr<IEnumFilters> filters;
  graph->EnumFilters(filters.ReleaseAndGetAddressOf());
  IBaseFilter* f = nullptr;
  while (filters->Next(1, &f, nullptr) == S_OK) {
    out.push_back(ClassOf(f));
    f->Release();
  }
  return out;
}

bool Has(const std::vector<CLSID>& list, REFCLSID clsid) { return std::find(list.begin(), list.end(), clsid) != list.end(); }

// The registration is renewed before each test, because some tests change the hive: one
// unregisters the library and another registers the DMO again as keyed.
class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tool has to finish before the mapper and the graph are asked for anything, since the
    // tests expect its entries. A nonzero exit code ends the test here.
    ASSERT_EQ(vs::testing::RunChild({kTool, "--hive", Hive(), kLibrary}), 0);
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    ASSERT_EQ(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                               mapper.ReleaseAndGetVoidAddressOf()),
              S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               graph.ReleaseAndGetVoidAddressOf()),
              S_OK);
    // Control and events are further interfaces of the same graph object, so each holds a
    // reference that TearDown must drop as well.
    ASSERT_EQ(graph.As(&control), S_OK);
    ASSERT_EQ(graph.As(&events), S_OK);
  }
  void TearDown() override {
    // TearDown also runs after a failed SetUp, when control may still be null. Stopping comes
    // first so that no streaming goes on while the references are dropped, and all of them go
    // before CoUninitialize.
    if (control) control->Stop();
    control = nullptr;
    events = nullptr;
    graph = nullptr;
    mapper = nullptr;
    CoUninitialize();
  }

  // Runs the graph without a clock, as fast as the data comes, until it completes.
  void RunToCompletion() {
    // An ASSERT in here leaves this helper and not the test that called it, which is why callers
    // wrap the call in ASSERT_NO_FATAL_FAILURE.
    ComPtr<IMediaFilter> filter;
    ASSERT_EQ(graph.As(&filter), S_OK);
    // With no sync source the renderer doesn't wait for the time stamps of the samples. This has
    // to be set while the graph is stopped.
    ASSERT_EQ(filter->SetSyncSource(nullptr), S_OK);
    ASSERT_EQ(control->Run(), S_OK);
    LONG code = 0;
    // Waits ten seconds at most, so a graph that hangs fails the test. The event code then tells a
    // normal end from an abort by error or by the user.
    ASSERT_EQ(events->WaitForCompletion(10000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
  }

  // Asks for filters with an audio input of the given subtype and at least the given merit.
  // GUID_NULL as the subtype matches any. With outputNeeded FALSE, filters without an output pin,
  // such as renderers, are listed too.
  std::vector<Found> Matching(DWORD merit, const GUID& subtype, BOOL outputNeeded = TRUE) {
    // The mapper takes types as pairs of major type and subtype, so these two GUIDs are passed
    // with a count of 1.
    const GUID types[2] = {MEDIATYPE_Audio, subtype};
    ComPtr<IEnumMoniker> monikers;
    EXPECT_EQ(mapper->EnumMatchingFilters(monikers.ReleaseAndGetAddressOf(), 0, FALSE, merit, TRUE, 1, types, nullptr,
                                          nullptr, FALSE, outputNeeded, 0, nullptr, nullptr, nullptr),
              S_OK);
    return Walk(monikers.Get());
  }

  ComPtr<IFilterMapper2> mapper;
  ComPtr<IGraphBuilder> graph;
  ComPtr<IMediaControl> control;
  ComPtr<IMediaEvent> events;
};

TEST_F(Registry, TheMapperFindsRegisteredFiltersByTypeAndMeritHighestFirst) {
  // The minimum merit is inclusive, so the + 1 shuts out filters registered at exactly
  // MERIT_DO_NOT_USE. That leaves two of the three decoders.
  const std::vector<Found> usable = Matching(MERIT_DO_NOT_USE + 1, MEDIASUBTYPE_TestPacked);
  ASSERT_EQ(usable.size(), 2u);
  EXPECT_EQ(usable[0].clsid, CLSID_TestDecoderHigh);
  EXPECT_EQ(usable[0].name, u"Test Decoder High");
  EXPECT_EQ(usable[1].clsid, CLSID_TestDecoderLow);
  // Display names end with the class id in braces, as the plug-in lists read them.
  const std::u16string display = usable[0].displayName;
  ASSERT_GE(display.size(), 40u);
  CLSID parsed;
  // A class id in braces has 38 characters: 32 hex digits, 4 hyphens and 2 braces. The size check
  // above keeps the subtraction from wrapping round.
  ASSERT_EQ(CLSIDFromString(display.substr(display.size() - 38).c_str(), &parsed), S_OK);
  EXPECT_EQ(parsed, CLSID_TestDecoderHigh);

  // A minimum of 0 lets in the decoder that the first query left out, which makes three.
  const std::vector<Found> all = Matching(0, MEDIASUBTYPE_TestPacked);
  EXPECT_EQ(all.size(), 3u);
  EXPECT_EQ(CountOf(all, CLSID_TestDecoderUnused), 1);
  // Any subtype of audio on both sides: the decoders, not the renderers (no output pin).
  const std::vector<Found> anyAudio = Matching(MERIT_DO_NOT_USE, GUID_NULL);
  EXPECT_EQ(CountOf(anyAudio, CLSID_TestDecoderHigh), 1);
  EXPECT_EQ(CountOf(anyAudio, CLSID_DSoundRender), 0);
  // A subtype nothing takes finds nothing, except filters that take any audio.
  const std::vector<Found> video = Matching(0, MEDIASUBTYPE_RGB24);
  EXPECT_EQ(CountOf(video, CLSID_TestDecoderHigh), 0);
  // Without the demand for an output pin the renderers match. The list is checked for being empty
  // before its first entry is read.
  const std::vector<Found> renderers = Matching(MERIT_DO_NOT_USE + 1, MEDIASUBTYPE_PCM, FALSE);
  ASSERT_FALSE(renderers.empty());
  EXPECT_EQ(renderers[0].clsid, CLSID_DSoundRender) << "the default audio renderer comes first";
}

TEST_F(Registry, TheGraphAnswersForTheMapper) {
  // As the plug-in lists ask: audio in and out, at least MERIT_DO_NOT_USE.
  ComPtr<IFilterMapper2> throughGraph;
  ASSERT_EQ(graph.As(&throughGraph), S_OK);
  // COM requires that asking any interface of an object for IUnknown gives the same pointer, so
  // equal pointers show that the mapper interface belongs to the graph object.
  ComPtr<IUnknown> a, b;
  graph.As(&a);
  throughGraph.As(&b);
  EXPECT_EQ(a.Get(), b.Get()) << "one identity";
  const GUID types[2] = {MEDIATYPE_Audio, GUID_NULL};
  ComPtr<IEnumMoniker> monikers;
  // Unlike Matching, this also names a type for the output side: one pair, audio with any subtype.
  ASSERT_EQ(throughGraph->EnumMatchingFilters(monikers.ReleaseAndGetAddressOf(), 0, FALSE, MERIT_DO_NOT_USE, TRUE, 1, types,
                                              nullptr, nullptr, FALSE, TRUE, 1, types, nullptr, nullptr),
            S_OK);
  const std::vector<Found> found = Walk(monikers.Get());
  EXPECT_EQ(found.size(), 4u) << "the three decoders and the unpacker";
  EXPECT_EQ(CountOf(found, CLSID_TestDecoderUnused), 1);
  EXPECT_EQ(CountOf(found, CLSID_TestUnpacker), 1);
  // The class key's default value is the template's name, machine-wide, as the lists read it.
  char name[1024] = "";
  // In bytes, and used both ways: the room in the buffer on entry, the length of the value on
  // return.
  LONG size = sizeof name;
  ASSERT_EQ(RegQueryValue(HKEY_LOCAL_MACHINE,
                          ("SOFTWARE\\Classes\\CLSID\\" + vs::com::GuidToString(CLSID_TestDecoderHigh)).c_str(), name, &size),
            ERROR_SUCCESS);
  EXPECT_STREQ(name, "Test Decoder High");
  throughGraph = nullptr;
}

TEST_F(Registry, UnregisteringRemovesTheFiltersAndTheDmo) {
  ASSERT_EQ(vs::testing::RunChild({kTool, "--hive", Hive(), "/u", kLibrary}), 0);
  // Asked with merit 0, so that a decoder left behind at a low merit would show up as well.
  EXPECT_TRUE(Matching(0, MEDIASUBTYPE_TestPacked).empty());
  ComPtr<IEnumDMO> dmos;
  ASSERT_EQ(DMOEnum(DMOCATEGORY_AUDIO_EFFECT, 0, 0, nullptr, 0, nullptr, dmos.ReleaseAndGetAddressOf()), S_OK);
  CLSID clsid;
  // Enumerating an empty category succeeds, so the removal shows in the first Next, which has
  // nothing to give.
  EXPECT_EQ(dmos->Next(1, &clsid, nullptr, nullptr), S_FALSE);
  ComPtr<IBaseFilter> filter;
  // Which error comes back is left open; the class must merely no longer be creatable.
  EXPECT_NE(CoCreateInstance(CLSID_TestDecoderHigh, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                             filter.ReleaseAndGetVoidAddressOf()),
            S_OK);
}

TEST_F(Registry, RegisterFilterInACategoryIsSeenByTheDeviceEnumerator) {
  // Serves here as a category. Its value equals MEDIASUBTYPE_TestPackedTwice, but a category is
  // looked up apart from media types, and the first enumeration shows that it starts out empty.
  constexpr GUID kCategory = {0x5A1C0120, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x20}};
  ComPtr<ICreateDevEnum> devices;
  ASSERT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                             devices.ReleaseAndGetVoidAddressOf()),
            S_OK);
  ComPtr<IEnumMoniker> monikers;
  // An empty category gives S_FALSE and a null enumerator. S_FALSE passes SUCCEEDED, so callers
  // have to compare with S_OK before they use the pointer.
  EXPECT_EQ(devices->CreateClassEnumerator(kCategory, monikers.ReleaseAndGetAddressOf(), 0), S_FALSE);
  EXPECT_FALSE(monikers);

  const REGPINTYPES type = {&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM};
  // One input pin: no flags, one instance, one media type, no mediums and no pin category. The
  // structures point at one another, so type and pin have to live until RegisterFilter returns.
  const REGFILTERPINS2 pin = {0, 1, 1, &type, 0, nullptr, nullptr};
  REGFILTER2 data{};
  // Version 2 selects the cPins2 and rgPins2 members of the union.
  data.dwVersion = 2;
  data.dwMerit = MERIT_DO_NOT_USE;
  data.cPins2 = 1;
  data.rgPins2 = &pin;
  ComPtr<IMoniker> made;
  // Registers a class the library already provides under a second category, name and instance. The
  // moniker that comes back is bound further down to prove that it leads to the filter.
  ASSERT_EQ(mapper->RegisterFilter(CLSID_TestDecoderLow, u"In A Category", made.ReleaseAndGetAddressOf(), &kCategory,
                                   u"Instance One", &data),
            S_OK);
  ASSERT_TRUE(made);
  ASSERT_EQ(devices->CreateClassEnumerator(kCategory, monikers.ReleaseAndGetAddressOf(), 0), S_OK);
  const std::vector<Found> found = Walk(monikers.Get());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, u"In A Category");
  EXPECT_EQ(found[0].clsid, CLSID_TestDecoderLow);
  // The tail is 13 characters long: the backslash and the 12 of "Instance One".
  EXPECT_EQ(found[0].displayName.substr(found[0].displayName.size() - 13), u"\\Instance One");
  ComPtr<IBaseFilter> bound;
  EXPECT_EQ(made->BindToObject(nullptr, nullptr, IID_IBaseFilter, bound.ReleaseAndGetVoidAddressOf()), S_OK);
  EXPECT_EQ(ClassOf(bound.Get()), CLSID_TestDecoderLow);

  // Also tidies up: the entry isn't one of the library's, so registering the library again for the
  // next test wouldn't remove it. A second attempt has to report failure.
  EXPECT_EQ(mapper->UnregisterFilter(&kCategory, u"Instance One", CLSID_TestDecoderLow), S_OK);
  EXPECT_EQ(devices->CreateClassEnumerator(kCategory, monikers.ReleaseAndGetAddressOf(), 0), S_FALSE);
  EXPECT_NE(mapper->UnregisterFilter(&kCategory, u"Instance One", CLSID_TestDecoderLow), S_OK);
}

TEST_F(Registry, ConnectInsertsTheRegisteredDecoderOfHighestMerit) {
  Held<PcmSource> source;
  Held<CapturingRenderer> renderer;
  // The subtype has to be set before the pins connect, because the source offers it in
  // GetMediaType.
  source->stream->subtype = MEDIASUBTYPE_TestPacked;
  source->stream->SetFrames(8000);
  ASSERT_EQ(graph->AddFilter(source.Filter(), u"Source"), S_OK);
  ASSERT_EQ(graph->AddFilter(renderer.Filter(), u"Renderer"), S_OK);
  ComPtr<IPin> out, in;
  // FirstPin returns a pin with a reference, so Attach takes it over without adding another.
  out.Attach(FirstPin(source.Filter(), PINDIR_OUTPUT));
  in.Attach(FirstPin(renderer.Filter(), PINDIR_INPUT));
  // Shows first that the two pins don't fit directly; otherwise the Connect below would prove
  // nothing about the decoder.
  ASSERT_TRUE(FAILED(graph->ConnectDirect(out.Get(), in.Get(), nullptr))) << "the renderer takes PCM only";
  ASSERT_EQ(graph->Connect(out.Get(), in.Get()), S_OK);
  const std::vector<CLSID> classes = GraphClasses(graph.Get());
  EXPECT_EQ(classes.size(), 3u);
  EXPECT_TRUE(Has(classes, CLSID_TestDecoderHigh));
  EXPECT_FALSE(Has(classes, CLSID_TestDecoderLow));

  ASSERT_NO_FATAL_FAILURE(RunToCompletion());
  // 8000 frames of 16-bit stereo at 4 bytes each make 32000 bytes, so the decoder has passed on
  // all the data to the last frame.
  EXPECT_EQ(renderer->total, 8000 * 4);
}

TEST_F(Registry, ConnectChainsTwoRegisteredFilters) {
  Held<PcmSource> source;
  Held<CapturingRenderer> renderer;
  // No decoder takes this subtype itself, so Connect has to find the unpacker first and then a
  // decoder for what the unpacker gives out.
  source->stream->subtype = MEDIASUBTYPE_TestPackedTwice;
  source->stream->SetFrames(8000);
  ASSERT_EQ(graph->AddFilter(source.Filter(), u"Source"), S_OK);
  ASSERT_EQ(graph->AddFilter(renderer.Filter(), u"Renderer"), S_OK);
  ComPtr<IPin> out, in;
  out.Attach(FirstPin(source.Filter(), PINDIR_OUTPUT));
  in.Attach(FirstPin(renderer.Filter(), PINDIR_INPUT));
  ASSERT_EQ(graph->Connect(out.Get(), in.Get()), S_OK);
  // Source, unpacker, the decoder of highest merit, renderer: the decoders tried and left are gone.
  const std::vector<CLSID> classes = GraphClasses(graph.Get());
  EXPECT_EQ(classes.size(), 4u);
  EXPECT_TRUE(Has(classes, CLSID_TestUnpacker));
  EXPECT_TRUE(Has(classes, CLSID_TestDecoderHigh));
  EXPECT_FALSE(Has(classes, CLSID_TestDecoderLow));
  ComPtr<IPin> upstream;
  // Going upstream from the renderer checks the order of the chain, which the list of classes
  // doesn't show.
  ASSERT_EQ(in->ConnectedTo(upstream.ReleaseAndGetAddressOf()), S_OK);
  PIN_INFO info{};
  ASSERT_EQ(upstream->QueryPinInfo(&info), S_OK);
  EXPECT_EQ(ClassOf(info.pFilter), CLSID_TestDecoderHigh);
  // QueryPinInfo gives the filter pointer with a reference, which the caller has to release.
  info.pFilter->Release();

  ASSERT_NO_FATAL_FAILURE(RunToCompletion());
  EXPECT_EQ(renderer->total, 8000 * 4);
}

TEST_F(Registry, ConnectFailsWhenNoRegisteredFilterBridgesTheTypes) {
  Held<PcmSource> source;
  Held<CapturingRenderer> renderer;
  // The major type stays audio and only the subtype is foreign, so there is a media type to offer
  // but nothing to convert it.
  source->stream->subtype = MEDIASUBTYPE_RGB24;
  ASSERT_EQ(graph->AddFilter(source.Filter(), u"Source"), S_OK);
  ASSERT_EQ(graph->AddFilter(renderer.Filter(), u"Renderer"), S_OK);
  ComPtr<IPin> out, in;
  out.Attach(FirstPin(source.Filter(), PINDIR_OUTPUT));
  in.Attach(FirstPin(renderer.Filter(), PINDIR_INPUT));
  EXPECT_EQ(graph->Connect(out.Get(), in.Get()), VFW_E_CANNOT_CONNECT);
  EXPECT_EQ(GraphClasses(graph.Get()).size(), 2u) << "filters tried on the way are removed again";
}

TEST_F(Registry, RenderEndsInTheDefaultAudioRenderer) {
  // PCM goes straight into the renderer, which makes two filters; the test subtype needs a decoder
  // between, which makes three.
  struct Case {
    GUID subtype;
    size_t filters;
  } cases[] = {{MEDIASUBTYPE_PCM, 2}, {MEDIASUBTYPE_TestPacked, 3}};
  for (const Case& c : cases) {
    // A graph of its own for each case, so that the filters of the first don't count in the
    // second. It's declared before the source and so is destroyed after it.
    ComPtr<IGraphBuilder> g;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               g.ReleaseAndGetVoidAddressOf()),
              S_OK);
    Held<PcmSource> source;
    source->stream->subtype = c.subtype;
    ASSERT_EQ(g->AddFilter(source.Filter(), u"Source"), S_OK);
    ComPtr<IPin> out;
    out.Attach(FirstPin(source.Filter(), PINDIR_OUTPUT));
    ASSERT_EQ(g->Render(out.Get()), S_OK);
    // The pin is connected by now, so a second call has to be refused without changing the filter
    // count checked next.
    EXPECT_EQ(g->Render(out.Get()), VFW_E_ALREADY_CONNECTED);
    const std::vector<CLSID> classes = GraphClasses(g.Get());
    EXPECT_EQ(classes.size(), c.filters);
    EXPECT_TRUE(Has(classes, CLSID_DSoundRender));
  }
}

TEST_F(Registry, RenderUsesAFreeInputAlreadyInTheGraph) {
  Held<PcmSource> source;
  Held<CapturingRenderer> renderer;
  // The subtype is left at its default, so the source offers plain PCM, which the capturing
  // renderer takes directly.
  ASSERT_EQ(graph->AddFilter(source.Filter(), u"Source"), S_OK);
  ASSERT_EQ(graph->AddFilter(renderer.Filter(), u"Renderer"), S_OK);
  ComPtr<IPin> out;
  out.Attach(FirstPin(source.Filter(), PINDIR_OUTPUT));
  ASSERT_EQ(graph->Render(out.Get()), S_OK);
  // Still two filters: had Render passed over the free input, the default audio renderer would
  // have made a third.
  EXPECT_EQ(GraphClasses(graph.Get()).size(), 2u);
}

TEST_F(Registry, RenderFileAddsTheSourceOfTheFileTypeAndRendersIt) {
  const std::u16string file = u"/tmp/sound.vstest";
  // The source is chosen by the file's extension. Its output goes to the audio renderer with
  // nothing between, hence two filters.
  ASSERT_EQ(graph->RenderFile(file.c_str(), nullptr), S_OK);
  const std::vector<CLSID> classes = GraphClasses(graph.Get());
  EXPECT_EQ(classes.size(), 2u);
  EXPECT_TRUE(Has(classes, CLSID_DSoundRender));
  ComPtr<IBaseFilter> source;
  ASSERT_EQ(graph->FindFilterByName(file.c_str(), source.ReleaseAndGetAddressOf()), S_OK) << "named after its file";
  ComPtr<IFileSourceFilter> loaded;
  ASSERT_EQ(source.As(&loaded), S_OK);
  LPWSTR name = nullptr;
  ASSERT_EQ(loaded->GetCurFile(&name, nullptr), S_OK);
  EXPECT_EQ(std::u16string(name), file);
  // GetCurFile allocates the name with the task allocator, and the caller frees it.
  CoTaskMemFree(name);

  struct Case {
    const char16_t* file;
    HRESULT result;
  } failures[] = {{u"/tmp/sound.unknown", VFW_E_UNKNOWN_FILE_TYPE},
                  {u"/tmp/noextension", VFW_E_UNKNOWN_FILE_TYPE},
                  {u"/tmp/dir.vstest/noextension", VFW_E_UNKNOWN_FILE_TYPE},
                  {u"/tmp/missing.vstest", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)}};
  for (const Case& c : failures) {
    ComPtr<IBaseFilter> added;
    EXPECT_EQ(graph->AddSourceFilter(c.file, nullptr, added.ReleaseAndGetAddressOf()), c.result);
    EXPECT_FALSE(added);
  }
  // The two filters are those of the successful RenderFile above; a source that was created but
  // failed to load must not stay in the graph.
  EXPECT_EQ(GraphClasses(graph.Get()).size(), 2u) << "failures add nothing";
}

TEST_F(Registry, DeviceEnumeratorNamesTheAudioRenderers) {
  ComPtr<ICreateDevEnum> devices;
  ASSERT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                             devices.ReleaseAndGetVoidAddressOf()),
            S_OK);
  ComPtr<IEnumMoniker> monikers;
  ASSERT_EQ(devices->CreateClassEnumerator(CLSID_AudioRendererCategory, monikers.ReleaseAndGetAddressOf(), 0), S_OK);
  // Takes over the references that Next gives; the loop at the end of the test releases them.
  std::vector<IMoniker*> all;
  IMoniker* m = nullptr;
  while (monikers->Next(1, &m, nullptr) == S_OK) all.push_back(m);
  // The enumerator is at its end after the loop above. Walking it again from the start puts found
  // in the same order as all, so one index serves both.
  monikers->Reset();
  const std::vector<Found> found = Walk(monikers.Get());
  // Has to stop the test on a mismatch, because the last loop reads found with indexes of all.
  ASSERT_EQ(found.size(), all.size());
  std::vector<std::u16string> names;
  for (const Found& f : found) names.push_back(f.name);
  // The null device: one DirectSound and one WaveOut device besides the defaults.
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(names[0], u"Default DirectSound Device");
  EXPECT_EQ(names[1].substr(0, 13), u"DirectSound: ");
  EXPECT_EQ(names[2], u"Default WaveOut Device");
  // "DirectSound: " is 13 characters long; what follows it must equal the whole name of the
  // WaveOut entry.
  EXPECT_EQ(names[1].substr(13), names[3]) << "both families name the same device";
  EXPECT_EQ(found[0].clsid, CLSID_DSoundRender);
  EXPECT_EQ(found[1].clsid, CLSID_DSoundRender);
  EXPECT_EQ(found[2].clsid, CLSID_AudioRender);
  EXPECT_EQ(found[3].clsid, CLSID_AudioRender);
  EXPECT_EQ(found[0].displayName.substr(0, 11), u"@device:cm:");
  for (size_t i = 0; i < all.size(); ++i) {
    ComPtr<IBaseFilter> filter;
    EXPECT_EQ(all[i]->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.ReleaseAndGetVoidAddressOf()), S_OK);
    if (filter) {
      EXPECT_EQ(ClassOf(filter.Get()), found[i].clsid);
      ComPtr<IBasicAudio> audio;
      EXPECT_EQ(filter.As(&audio), S_OK);
    }
    ComPtr<IPropertyBag> bag;
    ASSERT_EQ(all[i]->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.ReleaseAndGetVoidAddressOf()), S_OK);
    VARIANT v;
    VariantInit(&v);
    EXPECT_EQ(bag->Read(u"NoSuchValue", &v, nullptr), E_INVALIDARG);
    // The type set on entry is the type asked for, where VT_EMPTY stands for any. The value exists
    // for the two WaveOut entries, at indexes 2 and 3, and is missing for the DirectSound ones.
    v.vt = VT_I4;
    EXPECT_EQ(bag->Read(u"WaveOutId", &v, nullptr), i >= 2 ? S_OK : E_INVALIDARG);
    VariantClear(&v);
    all[i]->Release();
  }
}

TEST_F(Registry, DmoEnumerationListsTheRegisteredDmo) {
  // As the editor finds it: through the system library by name.
  using Enum = HRESULT (*)(REFGUID, DWORD, DWORD, const DMO_PARTIAL_MEDIATYPE*, DWORD, const DMO_PARTIAL_MEDIATYPE*,
                           IEnumDMO**);
  HMODULE library = LoadLibrary("MSDMO.DLL");
  ASSERT_TRUE(library);
  // GetProcAddress returns an untyped function pointer, so the Enum alias has to match the
  // signature of DMOEnum exactly.
  auto dmoEnum = reinterpret_cast<Enum>(reinterpret_cast<void*>(GetProcAddress(library, "DMOEnum")));
  ASSERT_TRUE(dmoEnum);
  ComPtr<IEnumDMO> dmos;
  ASSERT_EQ(dmoEnum(DMOCATEGORY_AUDIO_EFFECT, DMO_ENUMF_INCLUDE_KEYED, 0, nullptr, 0, nullptr, dmos.ReleaseAndGetAddressOf()),
            S_OK);
  CLSID clsid;
  WCHAR* name = nullptr;
  DWORD fetched = 0;
  ASSERT_EQ(dmos->Next(1, &clsid, &name, &fetched), S_OK);
  EXPECT_EQ(clsid, CLSID_TestGainDmo);
  EXPECT_EQ(std::u16string(name), u"Test Gain");
  CoTaskMemFree(name);
  // At the end the count has to be set to 0 as well, since callers may look at it rather than at
  // the result.
  EXPECT_EQ(dmos->Next(1, &clsid, &name, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  FreeLibrary(library);

  const DMO_PARTIAL_MEDIATYPE video = {MEDIATYPE_Video, GUID_NULL};
  // An input type the DMO isn't registered for filters it out: the call still succeeds and the
  // list is empty.
  ASSERT_EQ(DMOEnum(DMOCATEGORY_AUDIO_EFFECT, 0, 1, &video, 0, nullptr, dmos.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(dmos->Next(1, &clsid, nullptr, nullptr), S_FALSE);
  // GUID_NULL as the category searches all categories.
  ASSERT_EQ(DMOEnum(GUID_NULL, 0, 0, nullptr, 0, nullptr, dmos.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(dmos->Next(1, &clsid, nullptr, nullptr), S_OK);
  // DMOGetName takes no size and expects room for 80 characters.
  WCHAR shortName[80];
  EXPECT_EQ(DMOGetName(CLSID_TestGainDmo, shortName), S_OK);
  EXPECT_EQ(std::u16string(shortName), u"Test Gain");

  // Keyed DMOs are listed only when asked for.
  const DMO_PARTIAL_MEDIATYPE pcm = {MEDIATYPE_Audio, MEDIASUBTYPE_PCM};
  // Registers the same class again, now flagged as keyed. Flags of 0 then hide it, and
  // DMO_ENUMF_INCLUDE_KEYED brings it back.
  ASSERT_EQ(DMORegister(u"Test Gain", CLSID_TestGainDmo, DMOCATEGORY_AUDIO_EFFECT, DMO_REGISTERF_IS_KEYED, 1, &pcm, 1, &pcm),
            S_OK);
  ASSERT_EQ(DMOEnum(DMOCATEGORY_AUDIO_EFFECT, 0, 0, nullptr, 0, nullptr, dmos.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(dmos->Next(1, &clsid, nullptr, nullptr), S_FALSE);
  ASSERT_EQ(DMOEnum(DMOCATEGORY_AUDIO_EFFECT, DMO_ENUMF_INCLUDE_KEYED, 0, nullptr, 0, nullptr, dmos.ReleaseAndGetAddressOf()),
            S_OK);
  EXPECT_EQ(dmos->Next(1, &clsid, nullptr, nullptr), S_OK);
}

TEST_F(Registry, TheDmoWrapperRunsTheTestDmo) {
  ComPtr<IBaseFilter> wrapper;
  ASSERT_EQ(CoCreateInstance(CLSID_DMOWrapperFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                             wrapper.ReleaseAndGetVoidAddressOf()),
            S_OK);
  ComPtr<IDMOWrapperFilter> init;
  ASSERT_EQ(wrapper.As(&init), S_OK);
  ComPtr<ITestDmoInfo> info;
  // Before Init there is no DMO inside whose interface could be handed out.
  EXPECT_EQ(wrapper.As(&info), E_NOINTERFACE);
  // The failed attempt must leave the wrapper usable, because the next Init has to succeed. Once
  // that has worked, a further one is refused.
  EXPECT_NE(init->Init(CLSID_TestDecoderUnused, DMOCATEGORY_AUDIO_EFFECT), S_OK) << "a filter is no DMO";
  ASSERT_EQ(init->Init(CLSID_TestGainDmo, DMOCATEGORY_AUDIO_EFFECT), S_OK);
  EXPECT_EQ(init->Init(CLSID_TestGainDmo, DMOCATEGORY_AUDIO_EFFECT), VFW_E_WRONG_STATE);
  ASSERT_EQ(wrapper.As(&info), S_OK) << "the DMO's own interfaces are the filter's";
  ComPtr<IUnknown> a, b;
  wrapper.As(&a);
  info.As(&b);
  EXPECT_EQ(a.Get(), b.Get()) << "one identity";

  Held<PcmSource> source;
  Held<CapturingRenderer> renderer;
  source->stream->SetFrames(10000);
  ASSERT_EQ(graph->AddFilter(source.Filter(), u"Source"), S_OK);
  ASSERT_EQ(graph->AddFilter(wrapper.Get(), u"Gain"), S_OK);
  ASSERT_EQ(graph->AddFilter(renderer.Filter(), u"Renderer"), S_OK);
  ComPtr<IPin> out, wrapIn, wrapOut, in;
  out.Attach(FirstPin(source.Filter(), PINDIR_OUTPUT));
  // The wrapper's pins stand for the streams of its DMO, so they are fetched after Init.
  wrapIn.Attach(FirstPin(wrapper.Get(), PINDIR_INPUT));
  wrapOut.Attach(FirstPin(wrapper.Get(), PINDIR_OUTPUT));
  in.Attach(FirstPin(renderer.Filter(), PINDIR_INPUT));
  // Both links are made directly, so the graph can't put another filter between and the captured
  // data comes from the DMO alone.
  ASSERT_EQ(graph->ConnectDirect(out.Get(), wrapIn.Get(), nullptr), S_OK);
  ASSERT_EQ(graph->ConnectDirect(wrapOut.Get(), in.Get(), nullptr), S_OK);
  ASSERT_NO_FATAL_FAILURE(RunToCompletion());
  // 10000 frames of 4 bytes make 40000. This has to stop the test if it fails, because the loop
  // below reads up to the value at index 19999.
  ASSERT_EQ(renderer->total, 10000 * 4);
  EXPECT_EQ(info->ProcessedBytes(), 10000 * 4);
  const auto* values = reinterpret_cast<const int16_t*>(renderer->bytes.data());
  // The source's default buffers of 4096 bytes hold 1024 frames, so frame 4095 is the last of the
  // fourth buffer and 9999 the last of the stream. At 9999 the signal is 9999 and 26383, and
  // halved 4999 and 13191.
  for (int64_t frame : {int64_t{0}, int64_t{1}, int64_t{4095}, int64_t{9999}}) {
    EXPECT_EQ(values[frame * 2], KnownValue(frame, 0) / 2) << frame;
    EXPECT_EQ(values[frame * 2 + 1], KnownValue(frame, 1) / 2) << frame;
  }
}

}  // namespace
}  // namespace vs::dshow::testing
