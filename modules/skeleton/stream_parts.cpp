/*
 * Creates the objects a module's stream is built on and answers its format and attribute queries.
 * A creation that yields no object is a failure even when its code says success; E_FAIL then
 * stands in. CreateBaseStream and CreateWorker raise that failure, while CreateSizedPacket returns
 * it.
 */
#include "modules/skeleton/stream_parts.h"

#include <algorithm>
#include <cstring>

StreamRef<IBaseStream> CreateBaseStream(IStreamNode* outer, LONG direction, IOutputFormatList* formats,
                                        bool* takesList) {
  HRESULT created = E_FAIL;
  StreamRef<IBaseStream> base = CreateStream<IBaseStream>(kClassBaseStream, &created);
  if (!base) throw CVsSSException(FAILED(created) ? created : E_FAIL);
  base->SetOuter(outer);
  if (formats) {
    // Only a base stream that answers to kClassBaseStream2 can borrow the list; for others
    // *takesList becomes false.
    StreamRef<IBaseStream> second = QueryStream<IBaseStream>(base.Get(), kClassBaseStream2);
    if (second) second->SetFormatSource(formats);
    if (takesList) *takesList = static_cast<bool>(second);
  }
  base->AddPin(direction);
  return base;
}

StreamRef<IStreamWorker> CreateWorker(IWorkerCallback* callback) {
  HRESULT created = E_FAIL;
  StreamRef<IStreamWorker> worker = CreateStream<IStreamWorker>(kClassWorker, &created);
  if (!worker) throw CVsSSException(FAILED(created) ? created : E_FAIL);
  worker->SetCallback(callback);
  return worker;
}

HRESULT SetWorkerOwner(IBaseStream& base, IStreamWorker& worker, IStreamObject* owner) {
  IStreamObject* previous = base.GetOwner();
  // Setting the same owner again must not add its worker as a target twice.
  if (previous == owner) return S_OK;
  base.SetOwner(owner);
  if (owner) {
    if (StreamRef<IStreamWorker> target = QueryStream<IStreamWorker>(owner, kClassWorker)) {
      worker.AddWorkerTarget(target.Get());
    }
  } else if (StreamRef<IStreamWorker> target = QueryStream<IStreamWorker>(previous, kClassWorker)) {
    worker.RemoveWorkerTarget(target.Get());
  }
  return S_OK;
}

HRESULT CreateSizedPacket(const StreamFormat* format, const StreamPosition& size, StreamRef<IAudioPacket>* packet) {
  // Emptied first, so that every failure below leaves the caller without a stale packet.
  packet->Reset();
  HRESULT created = E_FAIL;
  StreamRef<IAudioPacket> made = CreateStream<IAudioPacket>(kClassAudioPacket, &created);
  if (!made) return FAILED(created) ? created : E_FAIL;
  const HRESULT sized = made->SetFormat(format, &size);
  if (FAILED(sized)) return sized;
  *packet = made;
  return sized;
}

void OfferedFormats::Assign(std::vector<WaveFormat> formats, DWORD flags) {
  formats_ = std::move(formats);
  headers_.assign(formats_.size(), StreamFormat{});
  for (size_t i = 0; i < formats_.size(); ++i) {
    headers_[i].size = WaveFormat::kSize;
    // Points into formats_, so that vector must not be resized or reassigned without rebuilding
    // the headers, as Assign does.
    headers_[i].format = &formats_[i];
    headers_[i].flags = flags;
  }
}

HRESULT OfferedFormats::FindFormat(const StreamFormat*, LONG* count) {
  if (count) *count = -1;
  return E_FAIL;
}

HRESULT InputFormatChooser::GetFormats(const StreamFormat*, LONG, const StreamFormat** formats, LONG* count) {
  if (formats) *formats = nullptr;
  if (count) *count = 0;
  return S_OK;
}

HRESULT PutTextValue(const std::string& text, void* value, LONG* size) {
  if (!size) return E_FAIL;
  // For "abc", a *size of 0 becomes 4, terminator included. With *size 3 the caller gets "ab" and
  // the terminator, and *size stays 3.
  if (*size == 0) {
    *size = static_cast<LONG>(text.size() + 1);
    return S_OK;
  }
  // A negative size would turn into a huge size_t below and lift the limit on the copy.
  if (!value || *size < 0) return E_FAIL;
  const size_t copied = std::min(text.size(), static_cast<size_t>(*size) - 1);
  std::memcpy(value, text.data(), copied);
  static_cast<char*>(value)[copied] = '\0';
  return S_OK;
}

HRESULT PutIntValue(LONG number, void* value, LONG* size) {
  if (!value) return E_FAIL;
  // The incoming *size is not consulted: `value` must have room for a whole LONG.
  std::memcpy(value, &number, sizeof(number));
  if (size) *size = sizeof(number);
  return S_OK;
}
