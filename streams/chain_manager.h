// The chain manager "VNMANG  ": owns the members of one chain (each with one reference), gives the
// streams itself as their owner, drives the writer's control from its own worker and grants every
// run-lock request at once.
#pragma once

#include <mutex>
#include <vector>

#include "common/stream/chain_manager_interface.h"
#include "common/stream/stream_object_base.h"
#include "common/stream/stream_worker.h"

class ChainManager final : public StreamObjectBase<IChainManager, IChainBuilder>, private IWorkerCallback {
 public:
  static HRESULT Create(DWORD idLo, DWORD idHi, void** out);

  // IChainManager
  HRESULT Reserved1(DWORD) override { return E_FAIL; }
  HRESULT Build(DWORD readerLo, DWORD readerHi, const char* source, DWORD writerLo, DWORD writerHi,
                const char* destination) override;
  HRESULT Open(const char* source, const char* destination) override;
  HRESULT Reserved4(DWORD, DWORD) override { return E_FAIL; }
  HRESULT Reserved5(DWORD) override { return E_FAIL; }
  HRESULT Reset() override;
  HRESULT FindMember(DWORD idLo, DWORD idHi, void** out, LONG* start) override;
  HRESULT AddMember(IStreamObject* member) override;
  LONG GetMemberCount() override { return static_cast<LONG>(members_.size()); }
  IStreamObject* GetMember(LONG index) override;
  LONG GetPositionMs() override;
  LONG SetPositionMs(LONG milliseconds) override;
  LONG GetDurationMs() override;
  HRESULT Run() override { return Post(2, 0); }
  HRESULT Pause() override { return Post(4, 0); }
  HRESULT Stop() override { return Post(3, 0); }
  HRESULT Seek(LONG milliseconds) override { return Post(5, milliseconds); }
  void SetVolume(DWORD volume) override;
  DWORD GetVolume() override;
  void Reserved20(DWORD) override {}
  LONG Reserved21() override { return 0; }
  void SetEqBands(const double* gains) override;
  void SetEqBypass(DWORD bypass) override;
  void SetEqLevel(double level) override;
  LONG ForwardOption(DWORD value) override;
  LONG ForwardOption2(DWORD first, DWORD second) override;
  DWORD IsVbr() override;
  DWORD GetState() override;
  HRESULT SetNotifyWindow(HWND window, UINT message, LONG lParam) override;
  HRESULT GetSourceInfo(const char* path, ISourceInfo** out) override;
  HRESULT GetWriterSettings(void** out) override;

  // IChainBuilder
  HRESULT RemoveMember(IStreamObject* member) override;
  HRESULT RemoveMemberAt(LONG index) override;
  HRESULT CreateObject(DWORD idLo, DWORD idHi, void** out) override;
  HRESULT OpenReader(const char* path, DWORD idLo, DWORD idHi, void** out) override;
  HRESULT OpenWriter(const char* path, DWORD idLo, DWORD idHi, void** out) override;
  HRESULT Connect(IStreamNode* upstream, IStreamNode* downstream) override;
  HRESULT PrepareRun() override;
  HRESULT SetControl(IStreamObject* object) override { return SetSlot(control_, object); }
  HRESULT SetReader(IStreamObject* object) override { return SetSlot(reader_, object); }
  HRESULT SetWriter(IStreamObject* object) override { return SetSlot(writer_, object); }
  HRESULT SetVolumeControl(IStreamObject* object) override { return SetSlot(volume_, object); }
  HRESULT SetOptionInterface(IStreamObject* object) override { return SetSlot(options_, object); }
  HRESULT SetEqControl(IStreamObject* object) override { return SetSlot(eqControl_, object); }
  HRESULT SetEffector(IStreamObject* object) override { return SetSlot(effector_, object); }
  HRESULT GetControl(IStreamObject** out) override { return GetSlot(control_, out); }
  HRESULT GetReader(IStreamObject** out) override { return GetSlot(reader_, out); }
  HRESULT GetWriter(IStreamObject** out) override { return GetSlot(writer_, out); }
  HRESULT GetVolumeControl(IStreamObject** out) override { return GetSlot(volume_, out); }
  HRESULT GetOptionInterface(IStreamObject** out) override { return GetSlot(options_, out); }
  HRESULT GetEqControl(IStreamObject** out) override { return GetSlot(eqControl_, out); }
  HRESULT GetEffector(IStreamObject** out) override { return GetSlot(effector_, out); }
  void SetEffectorClass(DWORD idLo, DWORD idHi) override { effectorClass_ = StreamId(idLo, idHi); }
  void SetDmoClass(const GUID* dmoClass) override;

  IStreamWorker* Worker() const { return worker_; }

 private:
  StreamId ClassId() const override { return kClassChainManager; }
  IStreamObject* FindInterface(const StreamId& id) override;
  void ReleaseContents() override;

  // The lock lent to the chain's readers: a plain part of the manager that grants everything.
  class RunLock final : public IStreamRunLock {
   public:
    explicit RunLock(const DWORD& value) : value_(value) {}
    LONG AddRef() override { return 1; }
    LONG Release() override { return 1; }
    HRESULT QueryInterface(DWORD, DWORD, void**) override { return E_NOINTERFACE; }
    // Not a class: the result code 0x83EA006A as a negative 64-bit value.
    uint64_t GetClassId() override { return static_cast<uint64_t>(static_cast<int64_t>(VLS_E_NO_CLASS_ID_VALUE)); }
    void Destroy(DWORD) override {}
    HRESULT Lock(LONG) override { return S_OK; }
    HRESULT Unlock() override { return S_OK; }
    DWORD GetValue() override { return value_; }

   private:
    static constexpr int32_t VLS_E_NO_CLASS_ID_VALUE = static_cast<int32_t>(0x83EA006A);
    const DWORD& value_;
  };

  ChainManager() : runLock_(lockValue_) {}
  ~ChainManager();

  LONG OnWorkerMessage(DWORD code, LONG value, LONG parameter) override;
  HRESULT Post(WORD code, LONG value);
  HRESULT SetSlot(IStreamObject*& slot, IStreamObject* object);
  HRESULT GetSlot(IStreamObject* slot, IStreamObject** out);
  // The slot object's interface, counted, or null.
  template <typename T>
  T* Ask(IStreamObject* object, StreamId id);
  // Creates a registered class: VLS_E_CLASS_NOT_REGISTERED when no class has the id.
  HRESULT CreateRegistered(StreamId id, void** out);
  HRESULT StartWorker(IStreamWorker** out);

  std::vector<IStreamObject*> members_;
  IStreamObject* reader_ = nullptr;
  IStreamObject* writer_ = nullptr;
  IStreamWorker* worker_ = nullptr;
  IStreamObject* control_ = nullptr;  // read by the worker's callback under slotLock_
  IStreamObject* options_ = nullptr;
  IStreamObject* volume_ = nullptr;
  IStreamObject* eqControl_ = nullptr;
  IStreamObject* effector_ = nullptr;
  std::recursive_mutex slotLock_;
  DWORD lockValue_ = 0;  // nothing sets it
  RunLock runLock_;
  StreamId effectorClass_;
  GUID dmoClass_{};
};
