#pragma once
// An initialised version-4 disc-writing object with one context, for the benchmarks that drive the
// library or a module over it.
#include <cstdint>
#include <string>

#include "cd/discwriter/writer_object.h"

namespace bench_support {

class DiscWriterSession {
 public:
  DiscWriterSession() = default;
  DiscWriterSession(const DiscWriterSession&) = delete;
  DiscWriterSession& operator=(const DiscWriterSession&) = delete;
  ~DiscWriterSession() { Close(); }

  bool Open(std::string* why) {
    if (discwriter::CreateDiscWriter(&IID_IDiscWriter4, reinterpret_cast<void**>(&writer_)) != S_OK) {
      return *why = "no object", false;
    }
    uint32_t version = 0;
    if (writer_->Initialize(&version) != disc_writer::kReady || writer_->OpenContext(&ctx_) != 0) {
      return *why = "no kit", false;
    }
    return true;
  }
  // Ends the kit's session and releases the object; before the simulated drives go.
  void Close() {
    if (!writer_) return;
    writer_->Terminate();
    writer_->Release();
    writer_ = nullptr;
  }
  IDiscWriter* Writer() const { return writer_; }
  int32_t Context() const { return ctx_; }

 private:
  IDiscWriter* writer_ = nullptr;
  int32_t ctx_ = 0;
};

}  // namespace bench_support
