/*
 * Builds a chain from the buffer source to a writer, keeps the interfaces that drive it, and runs
 * or stops it by commands sent to its worker. Build fills manager, input and worker together or
 * leaves them empty, so the other methods test just the one they use. Start and Stop bracket a
 * run; Settings and RenegotiateWriter go through the manager and need a built chain.
 */
#include "filters/stream_chain/writer_chain.h"

#include "common/results.h"
#include "streams/streams_exports.h"

namespace {

// The chain worker's commands.
constexpr WORD kChainRun = 2;
constexpr WORD kChainStop = 3;

}  // namespace

IStreamManager* StreamManager() { return VLSGetInstance(); }

IStreamWorker* CreateListeningWorker(IWorkerCallback* callback) {
  IStreamManager* manager = StreamManager();
  void* made = nullptr;
  if (!manager || FAILED(manager->CreateObject(kClassWorker.lo, kClassWorker.hi, &made)) || !made) return nullptr;
  auto* worker = static_cast<IStreamWorker*>(made);
  // Callback and idle period are in place before the thread starts, so it never runs without them.
  worker->SetCallback(callback);
  worker->SetIdlePeriod(kWorkerNoIdle);
  if (FAILED(worker->Start(0, 0))) {
    worker->Release();
    return nullptr;
  }
  return worker;
}

HRESULT WriterChain::Build(const StreamId& writer, const char* path) {
  Release();
  IStreamManager* manager = StreamManager();
  if (!manager) return E_FAIL;
  vs::Held<IChainManager> chain;
  HRESULT result = manager->CreateObject(kClassChainManager.lo, kClassChainManager.hi, chain.Out());
  if (FAILED(result) || !chain) return FAILED(result) ? result : E_FAIL;
  result = chain->Build(kClassBufferIn.lo, kClassBufferIn.hi, nullptr, writer.lo, writer.hi, path);
  if (FAILED(result)) return result;
  LONG start = 0;
  vs::Held<IBufferInClient> input;
  result = chain->FindMember(kInterfaceBufferInClient.lo, kInterfaceBufferInClient.hi, input.Out(), &start);
  if (FAILED(result) || !input) return FAILED(result) ? result : E_FAIL;
  vs::Held<IStreamWorker> worker;
  result = chain->QueryInterface(kClassWorker.lo, kClassWorker.hi, worker.Out());
  if (FAILED(result) || !worker) return FAILED(result) ? result : E_FAIL;
  // The members are filled once all three lookups have succeeded; an earlier return leaves them
  // empty, as Release did.
  manager_.Reset(chain.Take());
  input_.Reset(input.Take());
  worker_.Reset(worker.Take());
  return S_OK;
}

IWriterSettingsPage* WriterChain::Settings() {
  if (!settings_ && manager_) {
    // A failed fetch is not remembered, so the next call asks again.
    if (FAILED(manager_->GetWriterSettings(settings_.Out()))) settings_.Reset();
  }
  return settings_.Get();
}

HRESULT WriterChain::Start(IStreamWorker* listener) {
  if (!worker_) return E_FAIL;
  // Attached before the run command, so that the listener also hears the first reports.
  if (listener) worker_->AddWorkerTarget(listener);
  const LONG ran = worker_->Send(kChainRun, 0, 0);
  return FAILED(ran) ? ran : S_OK;
}

HRESULT WriterChain::Stop(IStreamWorker* listener) {
  if (!worker_) return S_OK;
  // Detached before the stop command, so reports made while stopping no longer reach this
  // listener.
  if (listener) worker_->RemoveWorkerTarget(listener);
  const LONG stopped = worker_->Send(kChainStop, 0, 0);
  return FAILED(stopped) ? stopped : S_OK;
}

HRESULT WriterChain::RenegotiateWriter() {
  if (!manager_) return E_FAIL;
  vs::Held<IStreamNode> writer;
  LONG start = 0;
  if (FAILED(manager_->FindMember(kCategoryWriter.lo, kCategoryWriter.hi, writer.Out(), &start)) || !writer) {
    return E_FAIL;
  }
  vs::Held<IStreamPin> input(writer->GetInputPin(0));
  if (!input) return E_FAIL;
  const HRESULT renegotiated = input->Renegotiate(writer.Get());
  return FAILED(renegotiated) ? renegotiated : S_OK;
}

void WriterChain::Release() {
  settings_.Reset();
  input_.Reset();
  worker_.Reset();
  // The manager is reset after the other references are gone and before its own is dropped.
  if (manager_) manager_->Reset();
  manager_.Reset();
}
