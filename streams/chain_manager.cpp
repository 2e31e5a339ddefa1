#include "streams/chain_manager.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/results.h"
#include "common/stream/held.h"
#include "common/stream/source_info_interface.h"
#include "common/stream/stream_attributes.h"
#include "common/stream/stream_exception.h"
#include "common/stream/stream_functions_interface.h"
#include "common/stream/stream_reader.h"
#include "common/stream/stream_writer.h"
#include "kernel/handles.h"
#include "kernel/threads.h"
#include "streams/effectors/effector_controls.h"
#include "streams/streams_library.h"

namespace {

constexpr LONG kPriorityHighest = 2;
constexpr LONG kControlClosed = 6;

using vs::Held;

template <typename T>
T* Query(IStreamObject* object, StreamId id) {
  void* out = nullptr;
  return object && SUCCEEDED(object->QueryInterface(id.lo, id.hi, &out)) && out ? static_cast<T*>(out) : nullptr;
}

bool IsBlankPath(const char* path) { return !path || !*path; }

IStreamManager* Manager() { return streams::Services().Manager(); }

IStreamFunctions* Functions() {
  IStreamManager* manager = Manager();
  void* out = nullptr;
  return manager && SUCCEEDED(manager->CreateObject(kClassFunctions.lo, kClassFunctions.hi, &out))
             ? static_cast<IStreamFunctions*>(out)
             : nullptr;
}

bool IsProtected(IStreamObject* reader) {
  Held<IStreamNode> node(Query<IStreamNode>(reader, kInterfaceStream));
  if (!node) return false;
  const StreamFormat* format = node->GetOutputFormat(nullptr);
  return format && (format->flags & kStreamFormatProtected);
}

}  // namespace

HRESULT ChainManager::Create(DWORD idLo, DWORD idHi, void** out) {
  if (StreamId(idLo, idHi) != kClassChainManager) return E_FAIL;
  if (!out) return E_POINTER;
  auto* manager = new (std::nothrow) ChainManager();
  if (!manager) return E_OUTOFMEMORY;
  *out = static_cast<IChainManager*>(manager);
  return S_OK;
}

ChainManager::~ChainManager() = default;

IStreamObject* ChainManager::FindInterface(const StreamId& id) {
  if (id == kClassChainManager || id == kCategoryBase) return Self();
  if (id == kInterfaceChainBuilder) return static_cast<IChainBuilder*>(this);
  if (id == kClassWorker) return worker_;
  if (id == kInterfaceRunLock) return &runLock_;
  return nullptr;
}

void ChainManager::ReleaseContents() {
  // Taking the chain down waits for the workers; it should not wait behind busier threads.
  HANDLE thread = GetCurrentThread();
  const int priority = GetThreadPriority(thread);
  SetThreadPriority(thread, THREAD_PRIORITY_HIGHEST);
  Reset();
  SetThreadPriority(thread, priority);
}

// ---- Members ----

HRESULT ChainManager::AddMember(IStreamObject* member) {
  if (!member) return E_POINTER;
  members_.push_back(member);
  if (Held<IStreamNode> node{Query<IStreamNode>(member, kInterfaceStream)}) {
    node->SetOwner(static_cast<IChainManager*>(this));
  }
  return S_OK;
}

HRESULT ChainManager::FindMember(DWORD idLo, DWORD idHi, void** out, LONG* start) {
  if (!out || !start || *start < 0 || *start >= GetMemberCount()) return E_FAIL;
  for (LONG i = *start; i < GetMemberCount(); ++i) {
    void* found = nullptr;
    if (SUCCEEDED(members_[i]->QueryInterface(idLo, idHi, &found)) && found) {
      *out = found;
      *start = i + 1;
      return S_OK;
    }
  }
  return E_FAIL;
}

IStreamObject* ChainManager::GetMember(LONG index) {
  return index >= 0 && index < GetMemberCount() ? members_[index] : nullptr;
}

HRESULT ChainManager::RemoveMemberAt(LONG index) {
  if (index < 0 || index >= GetMemberCount()) return E_FAIL;
  IStreamObject* member = members_[index];
  members_.erase(members_.begin() + index);
  if (Held<IStreamNode> node{Query<IStreamNode>(member, kInterfaceStream)}) node->SetOwner(nullptr);
  IStreamWorker* worker = nullptr;
  {
    // A slot never points at a member that is gone.
    std::lock_guard<std::recursive_mutex> hold(slotLock_);
    for (IStreamObject** slot : {&reader_, &writer_, &control_, &options_, &volume_, &eqControl_, &effector_}) {
      if (*slot == member) *slot = nullptr;
    }
    if (member == static_cast<IStreamObject*>(worker_)) {
      worker = worker_;
      worker_ = nullptr;
    }
  }
  // Outside the lock: the last reference of a worker waits for its thread, which may want the lock.
  if (worker) worker->Release();
  member->Release();
  return S_OK;
}

HRESULT ChainManager::RemoveMember(IStreamObject* member) {
  auto found = std::find(members_.begin(), members_.end(), member);
  if (found == members_.end()) return E_FAIL;
  return RemoveMemberAt(static_cast<LONG>(found - members_.begin()));
}

HRESULT ChainManager::SetSlot(IStreamObject*& slot, IStreamObject* object) {
  if (slot) {
    IStreamObject* old = slot;
    RemoveMember(old);
  }
  std::lock_guard<std::recursive_mutex> hold(slotLock_);
  slot = object;
  return S_OK;
}

HRESULT ChainManager::GetSlot(IStreamObject* slot, IStreamObject** out) {
  if (!out) return E_POINTER;
  if (!slot) return E_FAIL;
  slot->AddRef();
  *out = slot;
  return S_OK;
}

void ChainManager::SetDmoClass(const GUID* dmoClass) {
  if (dmoClass) dmoClass_ = *dmoClass;
}

template <typename T>
T* ChainManager::Ask(IStreamObject* object, StreamId id) {
  return Query<T>(object, id);
}

// ---- Building ----

HRESULT ChainManager::CreateObject(DWORD idLo, DWORD idHi, void** out) {
  IStreamManager* manager = Manager();
  return manager ? manager->CreateObject(idLo, idHi, out) : E_FAIL;
}

HRESULT ChainManager::CreateRegistered(StreamId id, void** out) {
  IStreamManager* manager = Manager();
  if (!manager) return E_FAIL;
  if (!manager->FindClassInfo(id.lo, id.hi)) return VLS_E_CLASS_NOT_REGISTERED;
  const HRESULT result = manager->CreateObject(id.lo, id.hi, out);
  return SUCCEEDED(result) && *out ? S_OK : E_FAIL;
}

HRESULT ChainManager::OpenReader(const char* path, DWORD idLo, DWORD idHi, void** out) {
  Held<IStreamFunctions> functions(Functions());
  if (!functions) return E_FAIL;
  try {
    return functions->OpenReader(path, idLo, idHi, out);
  } catch (const CVsSSException& failure) {
    return failure.Code();
  }
}

HRESULT ChainManager::OpenWriter(const char* path, DWORD idLo, DWORD idHi, void** out) {
  StreamId id(idLo, idHi);
  if (id.IsBlank() && IsBlankPath(path)) id = kClassWaveOutput;
  // The wave output renderer is no class of the system unless a module registers it.
  IStreamManager* manager = Manager();
  if (!id.IsBlank() && manager && !manager->FindClassInfo(id.lo, id.hi)) return VLS_E_CLASS_NOT_REGISTERED;
  Held<IStreamFunctions> functions(Functions());
  if (!functions) return E_FAIL;
  try {
    return functions->OpenWriter(IsBlankPath(path) ? nullptr : path, id.lo, id.hi, out);
  } catch (const CVsSSException& failure) {
    return failure.Code();
  }
}

HRESULT ChainManager::Connect(IStreamNode* upstream, IStreamNode* downstream) {
  if (!upstream || !downstream) return E_POINTER;
  Held<IStreamPin> out;
  for (LONG i = 0; i < upstream->GetOutputPinCount() && !out; ++i) {
    Held<IStreamPin> pin(upstream->GetOutputPin(i));
    Held<IStreamPin> partner(pin ? pin->GetPartner() : nullptr);
    if (pin && !partner) out.Reset(pin.Take());
  }
  Held<IStreamPin> in;
  for (LONG i = 0; i < downstream->GetInputPinCount() && !in; ++i) {
    Held<IStreamPin> pin(downstream->GetInputPin(i));
    Held<IStreamPin> partner(pin ? pin->GetPartner() : nullptr);
    if (pin && !partner) in.Reset(pin.Take());
  }
  if (!out || !in) return E_FAIL;
  return out->Connect(in.Get());
}

HRESULT ChainManager::StartWorker(IStreamWorker** out) {
  void* made = nullptr;
  if (FAILED(CreateObject(kClassWorker.lo, kClassWorker.hi, &made)) || !made) return E_FAIL;
  auto* worker = static_cast<IStreamWorker*>(made);
  worker->SetCallback(this);
  if (FAILED(worker->Start(kPriorityHighest, 0))) {
    worker->Release();
    return E_FAIL;
  }
  *out = worker;
  return S_OK;
}

HRESULT ChainManager::PrepareRun() {
  if (reader_ && writer_ && IsProtected(reader_) && writer_->GetClassId() != kClassWaveOutput.Value()) {
    return VLS_E_PROTECTED_FORMAT;
  }
  if (!writer_) return S_OK;
  if (worker_) return S_OK;
  IStreamWorker* worker = nullptr;
  const HRESULT started = StartWorker(&worker);
  if (FAILED(started)) return started;
  worker_ = worker;
  worker_->AddRef();
  AddMember(worker);
  return S_OK;
}

HRESULT ChainManager::Open(const char* source, const char* destination) {
  const StreamId blank;
  if (!IsBlankPath(destination)) return Build(blank.lo, blank.hi, source, blank.lo, blank.hi, destination);
  return Build(blank.lo, blank.hi, source, kClassWaveOutput.lo, kClassWaveOutput.hi, nullptr);
}

HRESULT ChainManager::Build(DWORD readerLo, DWORD readerHi, const char* source, DWORD writerLo, DWORD writerHi,
                            const char* destination) {
  // One chain per manager: a second one needs a Reset first.
  if (writer_ || worker_) return E_FAIL;
  const StreamId readerId(readerLo, readerHi);
  const StreamId writerId(writerLo, writerHi);
  HRESULT result = S_OK;

  // 1. The reader: the one set earlier, or one opened now.
  Held<IStreamObject> reader;
  const bool readerFromSlot = IsBlankPath(source) && readerId.IsBlank() && reader_;
  if (readerFromSlot) {
    reader_->AddRef();
    reader.Reset(reader_);
  } else if (!IsBlankPath(source) || !readerId.IsBlank()) {
    void* made = nullptr;
    result = OpenReader(IsBlankPath(source) ? nullptr : source, readerLo, readerHi, &made);
    if (FAILED(result)) return result;
    reader.Reset(static_cast<IStreamObject*>(static_cast<IStreamReader*>(made)));
  }

  // 2. A reader that renders itself is its own sink.
  Held<IStreamObject> writer(Query<IStreamObject>(reader.Get(), kCategoryRenderer));
  const bool selfRendering = static_cast<bool>(writer);
  if (selfRendering && !writerId.IsBlank() && writerId != kClassWaveOutput) return VLS_E_CONNECTION_FAILED;

  // 3. The writer.
  if (!selfRendering && (!IsBlankPath(destination) || !writerId.IsBlank())) {
    void* made = nullptr;
    result = OpenWriter(IsBlankPath(destination) ? nullptr : destination, writerLo, writerHi, &made);
    if (FAILED(result)) return result;
    writer.Reset(static_cast<IStreamObject*>(static_cast<IStreamWriter*>(made)));
  }

  // 4. Protected content is played, never written.
  if (reader && IsProtected(reader.Get()) && (!writer || writer->GetClassId() != kClassWaveOutput.Value())) {
    return VLS_E_PROTECTED_FORMAT;
  }

  // 5. Effectors.
  Held<IStreamObject> effector;
  Held<IStreamObject> eqControl;
  Held<IStreamObject> converter;
  if (reader && writer && !selfRendering) {
    if (writer->GetClassId() == kClassWaveOutput.Value()) {
      const GUID zero{};
      void* made = nullptr;
      if (!effectorClass_.IsBlank()) {
        result = CreateRegistered(effectorClass_, &made);
        if (FAILED(result)) return result;
        effector.Reset(static_cast<IStreamObject*>(made));
      } else if (std::memcmp(&dmoClass_, &zero, sizeof(GUID)) == 0) {
        result = CreateRegistered(kClassGraphicEqualizer, &made);
        if (FAILED(result)) return result;
        effector.Reset(static_cast<IStreamObject*>(made));
        eqControl.Reset(Query<IStreamObject>(effector.Get(), kInterfaceEqualizerControl));
        if (!eqControl) return E_FAIL;
      } else {
        result = CreateRegistered(kClassDmoWrapper, &made);
        if (FAILED(result)) return result;
        effector.Reset(static_cast<IStreamObject*>(static_cast<IDmoWrapper*>(made)));
        if (FAILED(static_cast<IDmoWrapper*>(made)->OpenDmo(&dmoClass_, &zero))) return E_FAIL;
      }
    }
    if (Held<IStreamObject> fileWriter{Query<IStreamObject>(writer.Get(), kCategoryWriter)}) {
      void* made = nullptr;
      if (FAILED(CreateRegistered(kClassPcmConverter, &made))) return E_FAIL;
      converter.Reset(static_cast<IStreamObject*>(made));
    }
  }

  // 6. Connections: reader, effector, converter, writer.
  if (reader && writer && !selfRendering) {
    Held<IStreamNode> previous(Query<IStreamNode>(reader.Get(), kInterfaceStream));
    for (IStreamObject* next : {effector.Get(), converter.Get(), writer.Get()}) {
      if (!next) continue;
      Held<IStreamNode> node(Query<IStreamNode>(next, kInterfaceStream));
      if (!previous || !node) return E_FAIL;
      result = Connect(previous.Get(), node.Get());
      if (FAILED(result)) return result;
      previous.Reset(node.Take());
    }
  }

  // 7. The worker that drives the writer's control.
  IStreamWorker* worker = nullptr;
  Held<IStreamObject> control, options, volume;
  if (writer) {
    control.Reset(Query<IStreamObject>(writer.Get(), kInterfaceControl));
    if (!control) return E_FAIL;
    result = StartWorker(&worker);
    if (FAILED(result)) return result;
    options.Reset(Query<IStreamObject>(writer.Get(), kInterfaceWriterOptions));
    volume.Reset(Query<IStreamObject>(writer.Get(), kInterfaceVolumeControl));
  }

  // 8. Store: the worker first, so that members linking to it find it.
  std::lock_guard<std::recursive_mutex> hold(slotLock_);
  worker_ = worker;
  if (worker_) worker_->AddRef();
  if (readerFromSlot) {
    reader.Reset();
  } else if (reader) {
    reader_ = reader.Get();
    AddMember(reader.Take());
  }
  auto keep = [this](Held<IStreamObject>& held, IStreamObject** slot) {
    if (!held) return;
    if (slot) *slot = held.Get();
    AddMember(held.Take());
  };
  keep(writer, &writer_);
  if (worker) AddMember(worker);
  keep(control, &control_);
  keep(options, &options_);
  keep(volume, &volume_);
  keep(eqControl, &eqControl_);
  keep(effector, &effector_);
  keep(converter, nullptr);
  return S_OK;
}

HRESULT ChainManager::Reset() {
  if (worker_) {
    bool closed = true;
    if (Held<IStreamControl> control{Query<IStreamControl>(control_, kInterfaceControl)}) {
      closed = control->GetState() == kControlClosed;
    }
    // The worker's callback shuts the writer down and the worker's thread ends.
    if (!closed && worker_->IsRunning()) worker_->Send(kWorkerStop, 0, 0);
    if (worker_->IsRunning()) worker_->Stop();
  }
  std::vector<IStreamObject*> members;
  members.swap(members_);
  for (IStreamObject* member : members) {
    if (Held<IStreamNode> node{Query<IStreamNode>(member, kInterfaceStream)}) node->SetOwner(nullptr);
  }
  for (IStreamObject* member : members) member->Release();
  if (worker_) {
    worker_->Release();
    worker_ = nullptr;
  }
  std::lock_guard<std::recursive_mutex> hold(slotLock_);
  reader_ = writer_ = control_ = options_ = volume_ = eqControl_ = effector_ = nullptr;
  return S_OK;
}

// ---- Running ----

HRESULT ChainManager::Post(WORD code, LONG value) {
  return worker_ ? worker_->Post(code, value, 0) : E_FAIL;
}

LONG ChainManager::OnWorkerMessage(DWORD code, LONG value, LONG) {
  Held<IStreamControl> control;
  {
    // The worker turns while the caller's thread still stores or clears the slots.
    std::lock_guard<std::recursive_mutex> hold(slotLock_);
    control.Reset(Query<IStreamControl>(control_, kInterfaceControl));
  }
  if (!control) return 0;
  LONG result = 0;
  try {
    switch (code) {
      case kWorkerStop:
        control->Shutdown();
        break;
      case 2:
        result = control->Run();
        break;
      case kWorkerLinkedEnd:
        result = control->Stop();
        break;
      case 4:
        result = control->Pause();
        break;
      case 5: {
        StreamPosition position{kUnitMilliseconds, value};
        result = control->SetPosition(&position);
        break;
      }
      case kWorkerLinkedFailure:
        control->Abort();
        break;
      default:
        break;
    }
  } catch (const CVsSSException& failure) {
    result = failure.Code();
  }
  if (result < 0) control->Abort();
  return result;
}

LONG ChainManager::GetPositionMs() {
  Held<IStreamControl> control(Query<IStreamControl>(control_, kInterfaceControl));
  if (!control) return 0;
  StreamPosition position{kUnitMilliseconds, 0};
  control->GetPosition(&position);
  return static_cast<LONG>(position.value);
}

LONG ChainManager::SetPositionMs(LONG milliseconds) {
  Held<IStreamControl> control(Query<IStreamControl>(control_, kInterfaceControl));
  if (!control) return 0;
  StreamPosition position{kUnitMilliseconds, milliseconds};
  control->SetPosition(&position);
  return static_cast<LONG>(position.value);
}

LONG ChainManager::GetDurationMs() {
  Held<IStreamNode> writer(Query<IStreamNode>(writer_, kInterfaceStream));
  if (!writer) return 0;
  StreamPosition duration{kUnitMilliseconds, 0};
  writer->GetDuration(nullptr, &duration);
  return static_cast<LONG>(duration.value);
}

DWORD ChainManager::GetState() {
  Held<IStreamControl> control(Query<IStreamControl>(control_, kInterfaceControl));
  return control ? static_cast<DWORD>(control->GetState()) : 0;
}

HRESULT ChainManager::SetNotifyWindow(HWND window, UINT message, LONG lParam) {
  if (!worker_) return E_FAIL;
  if (message != 0) {
    worker_->AddWindowTarget(window, message, lParam);
  } else {
    worker_->RemoveWindowTarget(window);
  }
  return S_OK;
}

void ChainManager::SetVolume(DWORD volume) {
  if (Held<IVolumeControl> control{Query<IVolumeControl>(volume_, kInterfaceVolumeControl)}) control->SetVolume(volume);
}

DWORD ChainManager::GetVolume() {
  Held<IVolumeControl> control(Query<IVolumeControl>(volume_, kInterfaceVolumeControl));
  return control ? control->GetVolume() : 0;
}

void ChainManager::SetEqBands(const double* gains) {
  Held<IGraphicEqualizerControl> eq(Query<IGraphicEqualizerControl>(eqControl_, kInterfaceEqualizerControl));
  if (eq && gains) eq->SetBandGains(gains);
}

void ChainManager::SetEqBypass(DWORD bypass) {
  Held<IGraphicEqualizerControl> eq(Query<IGraphicEqualizerControl>(eqControl_, kInterfaceEqualizerControl));
  if (eq) eq->SetEnabled(bypass == 0 ? 1 : 0);
}

void ChainManager::SetEqLevel(double level) {
  Held<IGraphicEqualizerControl> eq(Query<IGraphicEqualizerControl>(eqControl_, kInterfaceEqualizerControl));
  if (eq) eq->SetLevel(level);
}

LONG ChainManager::ForwardOption(DWORD value) {
  Held<IWriterOptions> options(Query<IWriterOptions>(options_, kInterfaceWriterOptions));
  return options && SUCCEEDED(options->SetOption(value)) ? 1 : 0;
}

LONG ChainManager::ForwardOption2(DWORD first, DWORD second) {
  Held<IWriterOptions> options(Query<IWriterOptions>(options_, kInterfaceWriterOptions));
  return options && SUCCEEDED(options->SetOption2(first, second)) ? 1 : 0;
}

DWORD ChainManager::IsVbr() {
  Held<IStreamAttributes> attributes(Query<IStreamAttributes>(reader_, kInterfaceAttributes));
  if (!attributes) return 0;
  LONG value = 0;
  LONG size = sizeof(value);
  return SUCCEEDED(attributes->GetAttribute(attribute_keys::kTypeVBR, kAttributeInt, &value, &size))
             ? static_cast<DWORD>(value)
             : 0;
}

HRESULT ChainManager::GetSourceInfo(const char* path, ISourceInfo** out) {
  if (!out) return E_POINTER;
  Held<IStreamObject> reader;
  if (path) {
    void* made = nullptr;
    const StreamId blank;
    const HRESULT opened = OpenReader(path, blank.lo, blank.hi, &made);
    if (FAILED(opened)) return opened;
    reader.Reset(static_cast<IStreamObject*>(static_cast<IStreamReader*>(made)));
  } else {
    reader.Reset(Query<IStreamObject>(reader_, kCategoryReader));
  }
  if (!reader) return E_FAIL;
  void* made = nullptr;
  if (FAILED(CreateObject(kClassSourceInfo.lo, kClassSourceInfo.hi, &made)) || !made) return E_FAIL;
  auto* info = static_cast<ISourceInfo*>(made);
  info->SetSource(reader.Get());
  *out = info;
  return S_OK;
}

HRESULT ChainManager::GetWriterSettings(void** out) {
  if (!out) return E_POINTER;
  if (!writer_) return E_FAIL;
  return writer_->QueryInterface(kInterfaceSettingsPage.lo, kInterfaceSettingsPage.hi, out);
}
