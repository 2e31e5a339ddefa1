// The file object (a file the helper examined) and the save object (how a file is written back),
// with the save object's description.
#pragma once

#include <string>
#include <vector>

#include "common/fileio/file_helper_interface.h"
#include "common/stream/held.h"
#include "common/stream/stream_writer.h"
#include "fileio/com_object.h"
#include "fileio/file_examiner.h"

namespace fileio {

class SaveObject final : public ComObject<ISaveObject> {
 public:
  // Takes a reference of its own to `settings` (may be null).
  SaveObject(const std::string& path, const FileInfoRecord& record, IWriterSettings* settings,
             std::vector<BYTE> filterState = {});

  STDMETHODIMP GetDescription(ISaveDescription** out) override;
  STDMETHODIMP CreateFileObject(IFileObject** out) override;
  STDMETHODIMP GetWriterSettings(IWriterSettings** out) override;

  IWriterSettings* Settings() const { return settings_.Get(); }
  const FileInfoRecord& Record() const { return record_; }
  // The persisted settings of a media save type's filter.
  const std::vector<BYTE>& FilterState() const { return filterState_; }

 private:
  std::string path_;
  FileInfoRecord record_;
  vs::Held<IWriterSettings> settings_;
  std::vector<BYTE> filterState_;
};

class FileObject final : public ComObject<IFileObject> {
 public:
  FileObject(const std::string& path, const FileInfoRecord& record, IWriterSettings* settings);
  STDMETHODIMP GetSaveObject(ISaveObject** out) override;

 private:
  std::string path_;
  FileInfoRecord record_;
  vs::Held<IWriterSettings> settings_;
};

// A file object for `path` with the writer settings its reader gives (none for a project file).
HRESULT MakeFileObject(const char* path, const OpenedFile& file, const FileInfoRecord& record, IFileObject** out);

// The settings a save object carries, or null.
IWriterSettings* SettingsOf(ISaveObject* object);
// The filter state a save object of `kind` carries, else empty.
std::vector<BYTE> FilterStateOf(ISaveObject* object, LONG kind);

}  // namespace fileio
