/*
 * File objects and save objects make one another: each passes its path, record and writer settings
 * to the next, and each constructor clones the settings, so an object holds a container of its
 * own. A description shares the save object's container by reference instead. The filter state
 * stays with the save object and is not passed on to a file object made from it. MakeFileObject
 * starts the cycle from an examined file by asking its reader for matching writer settings.
 */
#include "fileio/save_objects.h"

#include <new>

#include "fileio/file_examiner.h"
#include "fileio/stream_access.h"

namespace fileio {

namespace {

class SaveDescription final : public ComObject<ISaveDescription> {
 public:
  // The pointer is borrowed from the save object and Reset takes over a reference, so one is added
  // first.
  explicit SaveDescription(IWriterSettings* settings) {
    if (settings) settings->AddRef();
    settings_.Reset(settings);
  }
  STDMETHODIMP_(LONG) Compare(ISaveDescription* other) override {
    auto* that = dynamic_cast<SaveDescription*>(other);
    if (!that) return 0;
    // Two descriptions without settings count as equal (1); one with and one without differ (0).
    if (!settings_ || !that->settings_) return !settings_ && !that->settings_ ? 1 : 0;
    return settings_->IsEqual(that->settings_.Get()) ? 1 : 0;
  }
  STDMETHODIMP GetAttributes(IStreamObject** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!settings_) return E_FAIL;
    auto attributes = Query<IStreamObject>(settings_.Get(), kInterfaceAttributes);
    if (!attributes) return E_FAIL;
    *out = attributes.Take();
    return S_OK;
  }

 private:
  vs::Held<IWriterSettings> settings_;
};

vs::Held<IWriterSettings> Clone(IWriterSettings* settings) {
  vs::Held<IWriterSettings> copy;
  IWriterSettings* made = nullptr;
  // A null source or a failed clone leaves the holder empty, which shows later as E_FAIL from
  // GetWriterSettings.
  if (settings && SUCCEEDED(settings->Clone(&made))) copy.Reset(made);
  return copy;
}

}  // namespace

SaveObject::SaveObject(const std::string& path, const FileInfoRecord& record, IWriterSettings* settings,
                       std::vector<BYTE> filterState)
    : path_(path), record_(record), settings_(Clone(settings)), filterState_(std::move(filterState)) {}

STDMETHODIMP SaveObject::GetDescription(ISaveDescription** out) {
  if (!out) return E_POINTER;
  *out = new (std::nothrow) SaveDescription(settings_.Get());
  return *out ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP SaveObject::CreateFileObject(IFileObject** out) {
  if (!out) return E_POINTER;
  *out = new (std::nothrow) FileObject(path_, record_, settings_.Get());
  return *out ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP SaveObject::GetWriterSettings(IWriterSettings** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!settings_) return E_FAIL;
  // The caller gets a counted reference to the held container itself, not a clone, so what it
  // changes there changes this object's settings.
  settings_->AddRef();
  *out = settings_.Get();
  return S_OK;
}

FileObject::FileObject(const std::string& path, const FileInfoRecord& record, IWriterSettings* settings)
    : path_(path), record_(record), settings_(Clone(settings)) {}

STDMETHODIMP FileObject::GetSaveObject(ISaveObject** out) {
  if (!out) return E_POINTER;
  *out = new (std::nothrow) SaveObject(path_, record_, settings_.Get());
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT MakeFileObject(const char* path, const OpenedFile& file, const FileInfoRecord& record, IFileObject** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  vs::Held<IWriterSettings> settings;
  if (auto info = Query<IFileInfo>(file.reader.Get(), kInterfaceFileInfo)) {
    IStreamObject* made = nullptr;
    if (info->CreateWriterSettings(&made) == S_OK && made) {
      // Query adds its own reference, which the holder takes over, so the one from
      // CreateWriterSettings is released separately.
      settings.Reset(Query<IWriterSettings>(made, kCategoryContainer).Take());
      made->Release();
    }
  }
  *out = new (std::nothrow) FileObject(path, record, settings.Get());
  return *out ? S_OK : E_OUTOFMEMORY;
}

IWriterSettings* SettingsOf(ISaveObject* object) {
  // A null or foreign object gives null. The returned pointer is not counted and lasts no longer
  // than the save object.
  auto* save = dynamic_cast<SaveObject*>(object);
  return save ? save->Settings() : nullptr;
}

std::vector<BYTE> FilterStateOf(ISaveObject* object, LONG kind) {
  auto* save = dynamic_cast<SaveObject*>(object);
  return save && save->Record().kind == kind ? save->FilterState() : std::vector<BYTE>();
}

}  // namespace fileio
