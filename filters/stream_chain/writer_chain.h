// A stream-manager chain from the buffer source "VNBUFI  " to a writer: the renderers that write
// files through the stream manager push their samples into it, and the chain's worker encodes and
// writes them. A filter's own worker listens to the chain's reports while it runs.
#pragma once

#include "common/stream/buffer_client.h"
#include "common/stream/chain_manager_interface.h"
#include "common/stream/held.h"
#include "common/stream/stream_manager_interface.h"
#include "common/stream/stream_worker.h"
#include "common/stream/stream_writer.h"

class WriterChain {
 public:
  WriterChain() = default;
  ~WriterChain() { Release(); }
  WriterChain(const WriterChain&) = delete;
  WriterChain& operator=(const WriterChain&) = delete;

  // Builds the chain to `writer` writing `path` and finds its buffer input. A failure (for example
  // VLS_E_CLASS_NOT_REGISTERED for a writer no module registers) leaves nothing built.
  HRESULT Build(const StreamId& writer, const char* path);
  bool Built() const { return static_cast<bool>(manager_); }
  IBufferInClient* Input() const { return input_.Get(); }
  // The writer's settings page, held by the chain; null without one.
  IWriterSettingsPage* Settings();
  // Lets `listener` hear the chain's reports and runs the chain; returns once it runs.
  HRESULT Start(IStreamWorker* listener);
  // The reverse of Start; returns once the chain has stopped.
  HRESULT Stop(IStreamWorker* listener);
  // Has the writer negotiate its input anew, with the settings it now holds; E_FAIL without a
  // writer or its input pin.
  HRESULT RenegotiateWriter();
  // Takes the chain down.
  void Release();

 private:
  vs::Held<IChainManager> manager_;
  vs::Held<IStreamWorker> worker_;
  vs::Held<IBufferInClient> input_;
  vs::Held<IWriterSettingsPage> settings_;
};

// The stream manager VsStreams holds for the process; null before it is initialised.
IStreamManager* StreamManager();
// A new worker with `callback` whose thread runs, or null.
IStreamWorker* CreateListeningWorker(IWorkerCallback* callback);
