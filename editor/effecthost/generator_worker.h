// Runs a generator filter for the generator dialog on a thread of its own: preview plays the
// generated sound through the playback renderer; apply renders it once into every selected track
// through the tracks writer and records all written files as one undoable "insertfile" command.
#pragma once

#include <cstdint>
#include <mutex>

#include "com/com_ptr.h"
#include "dshow/interfaces.h"
#include "editor/document/worker_support.h"
#include "editor/effecthost/worker_thread.h"
#include "engine/core/instance_interfaces.h"
#include "engine/core/track_interfaces.h"

class EditDocument;
struct IEditHistory;

class GeneratorWorker : public WorkerThread {
 public:
  GeneratorWorker() = default;
  ~GeneratorWorker() override;
  GeneratorWorker(const GeneratorWorker&) = delete;
  GeneratorWorker& operator=(const GeneratorWorker&) = delete;

  // Starts the thread and waits until it has made its graph; E_FAIL without a thread, the
  // graph's failure when it could not be made.
  HRESULT Start();
  // Ends the thread (answering what it sends meanwhile), removes the filters, lets the graph go.
  void Stop();

  void SetMultiTrack(IMultiTrack* multitrack) { multitrack_ = multitrack; }
  // 2019 FM tone, 2020 tone, 2021 silence, 2022 noise: selects the format setters.
  void SetCommandId(LONG id) { commandId_ = id; }
  void SetDocument(EditDocument* document) { document_ = document; }
  void SetEditHistory(IEditHistory* history) { history_ = history; }
  HRESULT SetGenerator(IBaseFilter* generator);

  // The owner window receives the progress notices (message 1034).
  void PostPreview(HWND owner);
  void SendApply(HWND owner);
  void StopGraph(LONG whenReady);
  bool IsStopped();
  HRESULT DisconnectGenerator();
  LRESULT ReportProgress(WPARAM code, const char* text, int32_t percent, LONG* cancelled);
  // The last job's result: S_FALSE when an apply met no selected track.
  HRESULT Result() const { return result_; }
  IGraphBuilder* Graph() const { return graph_.Get(); }

 private:
  HRESULT BuildGraph() override;
  void RunCommand(LONG code) override;
  void Preview();
  HRESULT RenderTracks(IEnumStreamInstance* list, LONG* rendered);
  HRESULT RecordResult(IEnumStreamInstance* list);
  HRESULT SetGeneratorFormat(DWORD rate, WORD bits, WORD channels);
  HRESULT ConnectGenerator();
  HRESULT RunAndWait();
  void WaitUntilStopped();

  LONG commandId_ = 0;
  IMultiTrack* multitrack_ = nullptr;
  vs::com::ComPtr<IGraphBuilder> graph_;
  vs::com::ComPtr<IBaseFilter> generator_;
  IEditHistory* history_ = nullptr;
  EditDocument* document_ = nullptr;
  HRESULT result_ = S_OK;
  vs::com::ComPtr<IBaseFilter> sink_;
};
