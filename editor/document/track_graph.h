// The two small graphs that carry a document's tracks through the program's own filters: the
// offline render of the tracks reader into the tracks writer (the envelope apply and the mixdown),
// and the looping playback of the tracks reader into the playback renderer on a worker thread (the
// envelope preview).
#pragma once

#include <cstdint>
#include <deque>

#include "com/com_ptr.h"
#include "dshow/interfaces.h"
#include "engine/core/instance_interfaces.h"
#include "engine/core/track_interfaces.h"
#include "kernel/critical_section.h"
#include "kernel/types.h"

class EditHost;

// How the tracks reader reads the multitrack; -1 leaves a value at the reader's default.
struct TrackReaderSetup {
  LONG mixChannels = -1;
  LONG mixOption = 1;
  LONG mixParam = -1;
  LONG useSelection = 1;
  LONG trackTest = 0;
  LONG applyMaster = 0;
  LONG wholeTracks = 0;
  LONG loop = -1;
};

// The offline render. The caller owns it on its stack; its destructor stops and releases the graph.
class TrackRenderGraph {
 public:
  TrackRenderGraph() = default;
  ~TrackRenderGraph();
  TrackRenderGraph(const TrackRenderGraph&) = delete;
  TrackRenderGraph& operator=(const TrackRenderGraph&) = delete;

  // Every selected track's channels, unmixed, into the writer.
  HRESULT Build(IMultiTrack* multitrack);
  HRESULT Build(IMultiTrack* multitrack, const TrackReaderSetup& setup);
  HRESULT Run();
  // 1 complete, 2 user abort (also a graph someone else stopped), 3 error abort with the result in
  // `param1`, 0 a tick without a final event (within about 500 ms); other codes are the graph's.
  LONG WaitEvent(LONG_PTR* param1, LONG_PTR* param2);
  // Run, then WaitEvent until a final code, with the host's progress; stops the graph, waits for the
  // filters to stand still and disconnects them. 0, 0x83E80005 when cancelled, or the error.
  HRESULT RunToEnd(EditHost* host);
  // The written data and peak files as a new instance of `list`, under `value`.
  HRESULT GetResult(IEnumStreamInstance* list, LONG value);
  // The written format (18 bytes).
  HRESULT GetFormat(WAVEFORMATEX* format);
  // Deletes the writer's files (after a failed or cancelled run).
  void DiscardFiles();
  // The writer's position against the duration, in percent; 0 for a duration of 0.
  int32_t Percent();
  void Release();

 private:
  vs::com::ComPtr<IGraphBuilder> graph_;
  vs::com::ComPtr<IBaseFilter> reader_;
  vs::com::ComPtr<IBaseFilter> writer_;
  vs::com::ComPtr<IMediaSeeking> seeking_;
  vs::com::ComPtr<IMediaEvent> events_;
  vs::com::ComPtr<IMediaControl> control_;
  LONGLONG duration_ = 0;
};

// The envelope preview's playback: a worker thread runs the graph's Run and Stop taken from a queue.
class TrackGraphIo {
 public:
  enum Command : LONG { kRun = 0, kStop = 1, kQuit = 2 };
  TrackGraphIo();
  ~TrackGraphIo();
  TrackGraphIo(const TrackGraphIo&) = delete;
  TrackGraphIo& operator=(const TrackGraphIo&) = delete;

  // Builds the looping playback of the selected tracks and starts the worker.
  HRESULT Start(IMultiTrack* multitrack);
  // Queue a command when the worker is started; otherwise nothing.
  void Run() { Post(kRun); }
  void Stop() { Post(kStop); }
  bool IsStarted() const { return event_ != nullptr; }
  // How many graph commands the worker carried out (for the tests).
  LONG CommandsRun();

 private:
  void Post(LONG command);
  static DWORD WINAPI ThreadProc(void* self);
  DWORD Loop();

  CRITICAL_SECTION lock_;
  vs::com::ComPtr<IGraphBuilder> graph_;
  std::deque<LONG> queue_;
  HANDLE event_ = nullptr;
  HANDLE thread_ = nullptr;
  LONG commandsRun_ = 0;
};
