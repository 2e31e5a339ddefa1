/*
 * Creates the reference-counted writer objects for interface versions 1 to 4 and manages the state
 * that objects of one version share. CreateDiscWriter matches the requested id to a version, and
 * the constructor counts the new object into that version's state. When the count of references
 * falls to zero the object deletes itself, and the last object of a version also ends its jobs and
 * releases its contexts and drive handles. A separate id yields the pass-through object instead.
 */
#include "cd/discwriter/writer_object.h"

#include <new>

#include "cd/discwriter/mutex_guard.h"
#include "cd/discwriter/pass_through.h"
#include "cd/pz_kit.h"
#include "com/apartment.h"

namespace discwriter {

Library& Library::Instance() {
  static Library library;
  return library;
}

Library::Library() : states_{VersionState(1), VersionState(2), VersionState(3), VersionState(4)} {}

bool Library::KitInUse() const {
  for (const VersionState& state : states_) {
    if (state.kitStarted) return true;
  }
  return false;
}

DiscWriterObject* DiscWriterObject::Create(int version) {
  return new (std::nothrow) DiscWriterObject(version);
}

DiscWriterObject::DiscWriterObject(int version)
    : version_(version), state_(Library::Instance().State(version)) {
  // S_FALSE, for a thread that already has COM, counts as success and needs its own
  // CoUninitialize; a failed call must not be balanced by one.
  const HRESULT hr = CoInitialize(nullptr);
  comInitialized_ = SUCCEEDED(hr);
  std::lock_guard<std::mutex> lock(Library::Instance().ObjectsMutex());
  ++state_.objects;
}

DiscWriterObject::~DiscWriterObject() {
  bool last = false;
  {
    std::lock_guard<std::mutex> lock(Library::Instance().ObjectsMutex());
    // Decrement and test share one lock, so just one of several objects going at once sees zero.
    last = --state_.objects == 0;
  }
  // The version's lists live as long as some object of it does, so that one caller's release does
  // not pull the contexts from under another's.
  if (last) {
    ApiMutexGuard guard(WaitMode::Plain);
    // Jobs end first, while the contexts and drive handles they work with still exist.
    for (ContextRecord& record : state_.contexts) EndRunningJob(record);
    state_.contexts.clear();
    ReleaseDriveHandles();
    state_.sessions.clear();
    state_.tracks.clear();
  }
  if (comInitialized_) CoUninitialize();
}

HRESULT DiscWriterObject::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  static const IID* const kIids[] = {&IID_IDiscWriter1, &IID_IDiscWriter2, &IID_IDiscWriter3, &IID_IDiscWriter4};
  if (riid == *kIids[version_ - 1]) {
    *object = static_cast<IDiscWriter*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG DiscWriterObject::AddRef() { return ++refs_; }

ULONG DiscWriterObject::Release() {
  // The count is kept in a local because refs_ is gone after the delete.
  const ULONG count = --refs_;
  if (count == 0) delete this;
  return count;
}

void DiscWriterObject::ReleaseDriveHandles() {
  for (DriveRecord& drive : state_.drives) {
    if (drive.handle) PzReleaseDriveHandle(drive.handle);
    drive = DriveRecord{};
  }
  state_.drives.clear();
}

HRESULT CreateDiscWriter(const IID* iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!iid) return E_NOINTERFACE;
  static const IID* const kIids[] = {&IID_IDiscWriter1, &IID_IDiscWriter2, &IID_IDiscWriter3, &IID_IDiscWriter4};
  for (int version = 1; version <= 4; ++version) {
    if (*iid != *kIids[version - 1]) continue;
    // The object is born with one reference, which passes to the caller without an AddRef.
    DiscWriterObject* writer = DiscWriterObject::Create(version);
    if (!writer) return E_OUTOFMEMORY;
    *object = static_cast<IDiscWriter*>(writer);
    return S_OK;
  }
  if (*iid == IID_IPzPassThrough) {
    IPzPassThrough* pass = CreatePassThrough();
    if (!pass) return E_OUTOFMEMORY;
    *object = pass;
    return S_OK;
  }
  return E_NOINTERFACE;
}

}  // namespace discwriter
