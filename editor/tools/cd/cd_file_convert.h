// File mode's conversion of one file into a CD-format WAV file (44100 Hz, 16 bits, 2 channels) by
// the stream manager's chain manager, which notifies a window on its own worker's thread.
#pragma once

#include <string>

#include "common/stream/chain_manager_interface.h"
#include "common/stream/held.h"
#include "kernel/types.h"

class CdFileConverter {
 public:
  CdFileConverter() = default;
  ~CdFileConverter() { Stop(); }
  CdFileConverter(const CdFileConverter&) = delete;
  CdFileConverter& operator=(const CdFileConverter&) = delete;

  // Builds the chain from `source` (its reader chosen by the file) to the WAV writer at `target`
  // and starts it; `window` receives `message` with the notification code in wParam and `tag` in
  // lParam.
  HRESULT Start(const std::string& source, const std::string& target, HWND window, UINT message, LONG tag);
  // Milliseconds, as the chain reports them.
  LONG Position();
  LONG Length();
  // Stops notifying, stops a running conversion and lets the chain go.
  void Stop();

 private:
  vs::Held<IChainManager> chain_;
  HWND window_ = nullptr;
};
