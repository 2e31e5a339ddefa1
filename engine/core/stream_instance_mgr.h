// CStreamInstanceMgr: the process's one stream-instance manager. Finds or creates instances by key,
// keeps the store of instances whose files may outlive the run, logs it to "VNSTREAM.dat" and
// deletes an instance's files when it goes unless the store keeps them. It only ever deletes files
// it made itself: "QN" files inside the program's temporary folder or the store's folder.
#pragma once

#include <map>
#include <string>

#include "com/com_ptr.h"
#include "engine/core/instance_interfaces.h"
#include "engine/core/unknown_base.h"

class CStreamInstance;

class CStreamInstanceMgr final : public CUnknownBase,
                                 public IStreamInstanceMgr,
                                 public IStreamInstanceOwner,
                                 public IStreamInstanceStore {
 public:
  CStreamInstanceMgr();
  ~CStreamInstanceMgr() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;

  STDMETHODIMP CreateInstance(const StreamInstanceKey* key, IStreamInstance** out) override;
  STDMETHODIMP FindInstance(const StreamInstanceKey* key, IStreamInstance** out, DWORD matchTime) override;
  STDMETHODIMP Load() override;
  STDMETHODIMP Save() override;

  STDMETHODIMP RemoveInstance(IStreamInstance* instance) override;

  STDMETHODIMP Register(IStreamInstance* instance) override;
  STDMETHODIMP Retain(const StreamInstanceKey* keys, DWORD count) override;
  STDMETHODIMP SetTempLogging(DWORD flag) override;
  STDMETHODIMP GetStorePath(char* buffer, DWORD length) override;
  STDMETHODIMP SetFolder(const char* folder, const char* fileName) override;

  // Whether `path` has the form of a file the engine makes: a "QN" name directly inside the
  // program's temporary folder or the store's folder.
  bool IsOwnedTempName(const std::string& path) const;
  // The same, and the file is there as a regular file (no link).
  bool IsOwnedTempFile(const std::string& path) const;

 private:
  void DeleteOwned(const std::string& path) const;

  std::map<StreamInstanceKey, CStreamInstance*, KeyLessOrder> instances_;
  std::map<StreamInstanceKey, vs::com::ComPtr<IStreamInstance>, KeyLessOrder> store_;
  std::string storePath_;
  DWORD tempLogging_ = 1;
};

// The manager, made by the first request and again after the last reference went.
HRESULT GetStreamInstanceMgr(IStreamInstanceMgr** out);

// "VNSTREAM.dat": a 96-byte header, then records of the key and both file names.
inline constexpr size_t kStoreHeaderSize = 96;
inline constexpr size_t kStoreRecordSize = 808;
inline constexpr char kStoreFileName[] = "VNSTREAM.dat";
