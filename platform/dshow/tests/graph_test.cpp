// The graph manager with a source and a renderer: classes, connection, allocators, states, events
// and seeking.
#include <gtest/gtest.h>

#include "com/activation.h"
#include "com/apartment.h"
#include "com/com_ptr.h"
#include "dshow/tests/graph_fixture.h"
#include "kernel/registry.h"

namespace vs::dshow::testing {
namespace {

using vs::com::ComPtr;

// Exercises the filter graph through its public interfaces, from creation to seeking. The first
// test sets up COM by itself; the others get a fresh graph, source and renderer from GraphFixture,
// and set the source's length and buffers before connecting. Runs are judged by the completion
// code and then by the exact frames the renderer captured. Tests that loop reset the connection,
// the captured bytes or the event queue between rounds, because the same filters serve every
// round.
TEST(GraphClasses, TheGraphAndTheAllocatorAreBuiltIn) {
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  ComPtr<IGraphBuilder> graph;
  ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                             graph.ReleaseAndGetVoidAddressOf()),
            S_OK);
  const IID* interfaces[] = {&IID_IFilterGraph, &IID_IMediaControl, &IID_IMediaEvent, &IID_IMediaEventEx,
                             &IID_IMediaEventSink, &IID_IMediaSeeking, &IID_IMediaPosition, &IID_IGraphConfig,
                             &IID_IMediaFilter};
  for (const IID* iid : interfaces) {
    // Declared inside the loop, so each interface is released before the next is asked for.
    ComPtr<IUnknown> unknown;
    EXPECT_EQ(graph->QueryInterface(*iid, unknown.ReleaseAndGetVoidAddressOf()), S_OK) << vs::com::GuidToString(*iid);
  }
  ComPtr<IMemAllocator> allocator;
  EXPECT_EQ(CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                             allocator.ReleaseAndGetVoidAddressOf()),
            S_OK);
  // Visible under HKEY_CLASSES_ROOT although no hive holds them.
  HKEY key = nullptr;
  const std::string path = "CLSID\\" + vs::com::GuidToString(CLSID_FilterGraph) + "\\InprocServer32";
  EXPECT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
  if (key) RegCloseKey(key);
  CoUninitialize();
}

// Adds two filters under one name and expects the second to be renamed rather than refused, while
// adding the same filter twice is an error. The lookup by the shared name must then still find the
// first.
TEST_F(GraphFixture, FiltersAreNamedUniquelyFoundAndEnumerated) {
  EXPECT_EQ(graph->AddFilter(source.Filter(), u"Same"), S_OK);
  EXPECT_EQ(graph->AddFilter(renderer.Filter(), u"Same"), S_OK);
  EXPECT_EQ(graph->AddFilter(renderer.Filter(), u"Again"), E_INVALIDARG);
  FILTER_INFO info{};
  ASSERT_EQ(renderer->QueryFilterInfo(&info), S_OK);
  EXPECT_NE(std::u16string(info.achName), u"Same");
  // The cast picks the IFilterGraph pointer, the type the filter holds, so that like is compared
  // with like.
  EXPECT_EQ(info.pGraph, static_cast<IFilterGraph*>(graph.Get()));
  // QueryFilterInfo adds a reference to the graph, which the caller has to give back.
  info.pGraph->Release();
  ComPtr<IBaseFilter> found;
  EXPECT_EQ(graph->FindFilterByName(u"Same", found.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(found.Get(), source.Filter());
  EXPECT_EQ(graph->FindFilterByName(u"None", found.ReleaseAndGetAddressOf()), VFW_E_NOT_FOUND);

  ComPtr<IEnumFilters> filters;
  ASSERT_EQ(graph->EnumFilters(filters.ReleaseAndGetAddressOf()), S_OK);
  IBaseFilter* got[3] = {};
  ULONG fetched = 0;
  // Asking for three of two filters yields S_FALSE with both delivered, each carrying a reference
  // that the loop below releases.
  EXPECT_EQ(filters->Next(3, got, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 2u);
  for (ULONG i = 0; i < fetched; ++i) got[i]->Release();
}

TEST_F(GraphFixture, ConnectionNegotiatesTheSourceType) {
  AddBoth();
  struct Case {
    const char* what;
    WORD rendererBits;
    const GUID* major;  // null: no type given
    HRESULT expected;
  };
  const Case cases[] = {
      {"any type", 0, nullptr, S_OK},
      {"a partial type that fits", 0, &MEDIATYPE_Audio, S_OK},
      {"a partial type that does not", 0, &MEDIATYPE_Video, VFW_E_NO_ACCEPTABLE_TYPES},
      {"a renderer that takes none", 24, nullptr, VFW_E_NO_ACCEPTABLE_TYPES},
  };
  // The cases share one pair of pins, so each must leave them unconnected: a success is undone on
  // both ends, and a failure is checked to have left neither end connected.
  for (const Case& c : cases) {
    renderer->acceptBits = c.rendererBits;
    CMediaType partial;
    if (c.major) partial.SetType(c.major);
    EXPECT_EQ(graph->ConnectDirect(sourceOut, rendererIn, c.major ? &partial : nullptr), c.expected) << c.what;
    if (c.expected == S_OK) {
      AM_MEDIA_TYPE mt{};
      ASSERT_EQ(rendererIn->ConnectionMediaType(&mt), S_OK);
      CMediaType offered;
      source->stream->GetMediaType(&offered);
      EXPECT_TRUE(CMediaType(mt) == offered) << c.what;
      // The format block filled in by ConnectionMediaType belongs to the caller.
      FreeMediaType(mt);
      // The graph's Disconnect breaks only the end it is given, so both pins need a call.
      EXPECT_EQ(graph->Disconnect(sourceOut), S_OK);
      EXPECT_EQ(graph->Disconnect(rendererIn), S_OK);
    } else {
      ComPtr<IPin> peer;
      EXPECT_EQ(sourceOut->ConnectedTo(peer.ReleaseAndGetAddressOf()), VFW_E_NOT_CONNECTED) << c.what;
      EXPECT_EQ(rendererIn->ConnectedTo(peer.ReleaseAndGetAddressOf()), VFW_E_NOT_CONNECTED) << c.what;
    }
  }
  // Pins out of the graph and pins the wrong way round are refused.
  EXPECT_EQ(graph->ConnectDirect(rendererIn, sourceOut, nullptr), VFW_E_INVALID_DIRECTION);
  Held<CapturingRenderer> outsider;
  ComPtr<IPin> outsiderIn;
  // Attach takes over the reference FirstPin returned, without adding another.
  outsiderIn.Attach(FirstPin(outsider.Filter(), PINDIR_INPUT));
  EXPECT_EQ(graph->ConnectDirect(sourceOut, outsiderIn.Get(), nullptr), VFW_E_NOT_IN_GRAPH);
}

TEST_F(GraphFixture, BothPinsAgreeOnTheRenderersAllocator) {
  // The buffer wishes are set before Connect, because the allocator is agreed on during
  // connection.
  source->stream->sampleBytes = 6000;
  source->stream->buffers = 3;
  Connect();
  ASSERT_NE(renderer->Allocator(), nullptr);
  EXPECT_EQ(renderer->Allocator(), source->stream->Allocator());
  ALLOCATOR_PROPERTIES props{};
  ASSERT_EQ(renderer->GetAllocatorSize(&props), S_OK);
  // An allocator may give more than was asked, so the requests are lower bounds.
  EXPECT_GE(props.cbBuffer, 6000);
  EXPECT_GE(props.cBuffers, 3);
  // Connected pins stay connected while the graph runs.
  ASSERT_EQ(control->Run(), S_OK);
  EXPECT_EQ(sourceOut->Disconnect(), VFW_E_NOT_STOPPED);
  ASSERT_EQ(control->Stop(), S_OK);
}

// Runs the same connection three times without a seek. Every run has to start at frame 0 again,
// which shows that a stop rewinds the source.
TEST_F(GraphFixture, RunsToCompletionAgainAndAgain) {
  source->stream->SetFrames(30000);
  Connect();
  for (int run = 0; run < 3; ++run) {
    renderer->Clear();
    ASSERT_EQ(control->Run(), S_OK);
    LONG code = 0;
    ASSERT_EQ(events->WaitForCompletion(5000, &code), S_OK) << run;
    EXPECT_EQ(code, EC_COMPLETE);
    ExpectKnownSignal(0, 30000);
    ASSERT_EQ(control->Stop(), S_OK);
  }
  LONG code = 0;
  // A stopped graph has no completion to wait for, so even a zero timeout gives the state error
  // rather than a timeout.
  EXPECT_EQ(events->WaitForCompletion(0, &code), VFW_E_WRONG_STATE);
}

TEST_F(GraphFixture, PauseHoldsTheFirstSampleUntilRun) {
  source->stream->SetFrames(20000);
  Connect();
  ASSERT_EQ(control->Pause(), S_OK);
  // Starts as a value that is no filter state, so the check below proves that GetState wrote it.
  OAFilterState state = -1;
  // Pausing may finish later than Pause returns; it is complete once the renderer has a sample in
  // hand, so the test waits here before counting.
  EXPECT_EQ(control->GetState(5000, &state), S_OK);
  EXPECT_EQ(state, State_Paused);
  EXPECT_EQ(renderer->samples, 0);  // held, not rendered
  ASSERT_EQ(control->Run(), S_OK);
  LONG code = 0;
  ASSERT_EQ(events->WaitForCompletion(5000, &code), S_OK);
  ExpectKnownSignal(0, 20000);
}

TEST_F(GraphFixture, CompletionReachesTheNotifyWindow) {
  NotifyWindow window;
  ASSERT_NE(window.hwnd, nullptr);
  ASSERT_EQ(events->SetNotifyWindow(reinterpret_cast<OAHWND>(window.hwnd), WM_APP + 7, 1234), S_OK);
  Connect();
  ASSERT_EQ(control->Run(), S_OK);
  // The window belongs to this thread, so the message arrives only while this call pumps the
  // queue.
  ASSERT_TRUE(window.WaitFor(WM_APP + 7, 5000));
  EXPECT_EQ(window.lastLParam, 1234);
  // Only the graph's completion comes: one per run, not one per renderer report.
  EXPECT_EQ(DrainEvents(), std::vector<LONG>{EC_COMPLETE});
  OAEVENT handle = 0;
  ASSERT_EQ(events->GetEventHandle(&handle), S_OK);
  // The handle is signalled while events are queued, so it must be quiet after DrainEvents has
  // emptied the queue.
  EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(handle), 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST_F(GraphFixture, AFailingSourceAbortsWithItsError) {
  source->stream->SetFrames(40000);
  source->stream->failAtFrame = 8192;  // a whole number of 1024-frame samples
  Connect();
  ASSERT_EQ(control->Run(), S_OK);
  LONG code = 0;
  // The wait succeeds although the stream failed; only the code tells an abort from a completion.
  ASSERT_EQ(events->WaitForCompletion(5000, &code), S_OK);
  EXPECT_EQ(code, EC_ERRORABORT);
  LONG event = 0;
  LONG_PTR p1 = 0, p2 = 0;
  ASSERT_EQ(events->GetEvent(&event, &p1, &p2, 0), S_OK);
  EXPECT_EQ(event, EC_ERRORABORT);
  EXPECT_EQ(static_cast<HRESULT>(p1), E_FAIL);
  // What was delivered before the error arrived whole.
  ExpectKnownSignal(0, renderer->total / 4);
  // Eight samples of 1024 frames at 4 bytes each came through, 32768 bytes.
  EXPECT_EQ(renderer->total, 8192 * 4);
  ASSERT_EQ(control->Stop(), S_OK);
}

TEST_F(GraphFixture, AFirstSeekWhileRunningReachesTheSource) {
  // Nothing asks the renderer for its seeking before the run: it is made while samples arrive.
  source->stream->SetFrames(44100 * 60);
  // A minute of sound would be about 10 MB, and this test looks only at the source's progress.
  renderer->keep = false;
  Connect();
  ASSERT_EQ(control->Run(), S_OK);
  const ULONGLONG until = GetTickCount64() + 5000;
  while (source->stream->filled < 3 && GetTickCount64() < until) Sleep(1);
  LONGLONG start = 0;
  EXPECT_EQ(seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
  // Counted after the seek returned, so three more buffers prove that streaming resumed.
  const int after = source->stream->filled;
  // Its own deadline: under load the seek itself can take most of the first one.
  const ULONGLONG resumed = GetTickCount64() + 5000;
  while (source->stream->filled < after + 3 && GetTickCount64() < resumed) Sleep(1);
  EXPECT_GE(source->stream->filled, after + 3);
  EXPECT_EQ(control->Stop(), S_OK);
}

TEST_F(GraphFixture, SeekingReachesTheSource) {
  source->stream->SetFrames(44100);
  Connect();
  LONGLONG duration = 0;
  ASSERT_EQ(seeking->GetDuration(&duration), S_OK);
  // 44100 frames at 44100 per second last one second, which is UNITS in steps of 100 ns.
  EXPECT_EQ(duration, UNITS);
  struct Case {
    const char* what;
    FILTER_STATE before;
    LONGLONG start;
    LONGLONG stop;  // 0: to the end
  };
  const Case cases[] = {
      {"stopped, to the middle", State_Stopped, UNITS / 2, 0},
      {"paused, flushing the held sample", State_Paused, UNITS / 4, 0},
      {"paused, with a stop", State_Paused, UNITS / 10, UNITS / 5},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(control->Stop(), S_OK);
    if (c.before == State_Paused) {
      ASSERT_EQ(control->Pause(), S_OK);
      OAFilterState state;
      // Waits until the renderer holds a sample, so that the seek has something to flush.
      ASSERT_EQ(control->GetState(5000, &state), S_OK) << c.what;
    }
    renderer->Clear();
    LONGLONG start = c.start, stop = c.stop;
    ASSERT_EQ(seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, c.stop ? &stop : nullptr,
                                    c.stop ? AM_SEEKING_AbsolutePositioning : AM_SEEKING_NoPositioning),
              S_OK)
        << c.what;
    ASSERT_EQ(control->Run(), S_OK);
    LONG code = 0;
    ASSERT_EQ(events->WaitForCompletion(5000, &code), S_OK) << c.what;
    EXPECT_EQ(code, EC_COMPLETE) << c.what;
    // Turns 100 ns units into frames. The case with a stop runs from 4410 to 8820 and so expects
    // 4410 frames; the one at a quarter starts at 11025.
    const int64_t first = c.start * 44100 / UNITS;
    const int64_t last = c.stop ? c.stop * 44100 / UNITS : 44100;
    ExpectKnownSignal(first, last - first);
    LONGLONG position = 0;
    EXPECT_EQ(seeking->GetCurrentPosition(&position), S_OK);
    // The position rests at the end of what was played: 8820 frames give 2000000, a fifth of a
    // second.
    EXPECT_EQ(position, last * UNITS / 44100) << c.what;
    // Removes this run's completion, so that the next case starts with an empty queue.
    DrainEvents();
  }
  // IMediaPosition is the same in seconds.
  ComPtr<IMediaPosition> position;
  ASSERT_EQ(graph.As(&position), S_OK);
  REFTIME length = 0;
  EXPECT_EQ(position->get_Duration(&length), S_OK);
  EXPECT_DOUBLE_EQ(length, 1.0);
}

}  // namespace
}  // namespace vs::dshow::testing
