// The parts a module's stream object is built from: the base stream its node is forwarded to, the
// worker that moves its packets, the packet a running reader fills, and the format lists it lends
// its base stream.
#pragma once

#include <vector>

#include "common/stream/audio_packet.h"
#include "common/stream/stream_node.h"
#include "common/stream/stream_reader.h"
#include "common/stream/stream_worker.h"
#include "common/wave/wave_format.h"
#include "modules/skeleton/stream_ref.h"

// The base stream of `outer`, with one pin of `direction`. A base stream that negotiates through a
// lent format list is lent `formats` when one is given, and *takesList says whether it was. Raises
// CVsSSException when no base stream can be had.
StreamRef<IBaseStream> CreateBaseStream(IStreamNode* outer, LONG direction, IOutputFormatList* formats = nullptr,
                                        bool* takesList = nullptr);

// A worker that reports to `callback`. Raises CVsSSException when none can be had.
StreamRef<IStreamWorker> CreateWorker(IWorkerCallback* callback);

// A module's SetOwner: its base stream takes the owner, and its worker reports to the owner's worker
// instead of the previous owner's. 0.
HRESULT SetWorkerOwner(IBaseStream& base, IStreamWorker& worker, IStreamObject* owner);

// A packet of `size` in `format`: a success with *packet, or the failure with *packet empty.
HRESULT CreateSizedPacket(const StreamFormat* format, const StreamPosition& size, StreamRef<IAudioPacket>* packet);

// The formats a reader offers downstream, lent to its base stream, which negotiates through the
// reader's own ISyncReader::GetFormats and SelectFormat.
class OfferedFormats final : public IOutputFormatList {
 public:
  explicit OfferedFormats(ISyncReader& reader) : reader_(reader) {}

  // Offers `formats`, each with `flags`.
  void Assign(std::vector<WaveFormat> formats, DWORD flags);
  bool Empty() const { return formats_.empty(); }
  bool Has(LONG index) const { return index >= 0 && index < static_cast<LONG>(formats_.size()); }
  const WaveFormat& At(LONG index) const { return formats_[static_cast<size_t>(index)]; }
  const StreamFormat* Headers() const { return headers_.empty() ? nullptr : headers_.data(); }
  LONG Count() const { return static_cast<LONG>(headers_.size()); }

  // IOutputFormatList
  void BeginFormats(DWORD) override {}
  void SelectFormat(LONG index) override { reader_.SelectFormat(index); }
  HRESULT FindFormat(const StreamFormat*, LONG* count) override;
  HRESULT GetFormats(const StreamFormat*, LONG, const StreamFormat** formats, LONG* count) override {
    return reader_.GetFormats(formats, count);
  }

 private:
  ISyncReader& reader_;
  std::vector<WaveFormat> formats_;
  std::vector<StreamFormat> headers_;
};

// The format list a writer or renderer lends its base stream: it offers nothing downstream and
// chooses among what it is offered.
class InputFormatChooser : public IOutputFormatList {
 public:
  void BeginFormats(DWORD) override {}
  void SelectFormat(LONG) override {}
  HRESULT GetFormats(const StreamFormat*, LONG, const StreamFormat** formats, LONG* count) override;
};

// Values of the attribute tables. A text: with *size 0 the size it needs, else as much as fits,
// terminated. A number: into `value`, and its size into *size when asked.
HRESULT PutTextValue(const std::string& text, void* value, LONG* size);
HRESULT PutIntValue(LONG number, void* value, LONG* size = nullptr);
