// The file helper object: argument checks, the record conversions and the job protocol over the
// examiner, the converter, the saver, the save road and the preview.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/fileio/file_helper_interface.h"
#include "common/stream/held.h"
#include "fileio/com_object.h"
#include "fileio/examined_file.h"
#include "fileio/job_runner.h"

struct IMultiTrack;

namespace fileio {

class PreviewPlayer;

// Calls may overlap with a running job, so settings shared between calls are guarded by `lock_`,
// and a save works on its own copy of them.
class FileHelper final : public ComObject<IFileHelper> {
 public:
  FileHelper();
  ~FileHelper() override;

  STDMETHODIMP GetJobResult() override;
  // Fills a place in the interface that has no function behind it.
  STDMETHODIMP Reserved4() override { return E_NOTIMPL; }
  STDMETHODIMP StartSave(HWND owner, const char* path, const char* videoPath, const BYTE* record, ISaveObject* saveObject,
                         LONG markerCount, const BYTE* markers, LONG mode, WORD extraWord, const void* extraBlock1,
                         const BYTE* loop) override;
  STDMETHODIMP GetFormatDescription(char* text, LONG size) override;
  STDMETHODIMP StartConvert(HWND owner, const char* path, BYTE* record, IFileObject** fileObject, char*** names,
                            LONG reserved, WORD* markerCount, BYTE** markers, WORD* extraWord, void** extraBlock1,
                            void** extraBlock2, LONG split, LONG outputChannels) override;
  // Keeps its own reference, so the caller may release its one after the call.
  STDMETHODIMP SetMultiTrack(IMultiTrack* multiTrack) override;
  // Comes before GetFormatDescription, CanConvert, GetSettings and GetSettingsPage, which fail
  // until it has succeeded.
  STDMETHODIMP PrepareConversion(const char* path, LONG formatCode, ISaveObject* writerSettings, DWORD bits) override;
  STDMETHODIMP SetMixdown(LONG mixedChannels, DWORD channelMask) override;
  STDMETHODIMP SetVideoPath(const char* path) override;
  STDMETHODIMP StopPreview() override;
  STDMETHODIMP StartPreview(HWND owner, const char* path) override;
  STDMETHODIMP GetFileFormat(HWND owner, const char* path, LONG typeHint, LONG flag, BYTE* record) override;
  STDMETHODIMP GetSaveFormats(LONG* count, BYTE** records, LONG multichannel) override;
  STDMETHODIMP GetFileTypes(LONG* count, BYTE** records, LONG import) override;
  STDMETHODIMP GetPreviewEvent(LONG* code, LONG_PTR* value1, LONG_PTR* value2, LONG reserved) override;
  STDMETHODIMP GetSettingsPage(IPropertyPage** page) override;
  STDMETHODIMP RenderVideoFile(IGraphBuilder* graph, IBaseFilter* renderer, const char* fileName) override;
  STDMETHODIMP GetSettings(ISaveObject** settings, LONG flag) override;
  // Makes the block of the last GetSaveFormats invalid; harmless when there is none.
  STDMETHODIMP FreeSaveFormats() override;
  STDMETHODIMP CanConvert() override;
  STDMETHODIMP Reserved23() override { return E_NOTIMPL; }
  STDMETHODIMP GetFileExtras(const char* path, BYTE* record, WORD* markerCount, BYTE** markers, WORD* extraWord,
                             void** extraBlock1, void** extraBlock2) override;
  STDMETHODIMP GetFileObject(const char* path, BYTE* record, IFileObject** fileObject) override;
  STDMETHODIMP SetCurrentPath(const char* path) override;

  // Waits for a running job (tests and shutdown).
  void WaitForJob() { jobs_.Join(); }

 private:
  // Only declared here; its definition stays with the methods that use it.
  struct Prepared;

  // Refuses nothing by itself here: StartConvert and StartSave ask Running first and return E_FAIL
  // while a job is active.
  JobRunner jobs_;
  ExaminedFile examined_;
  // Guards the members below it; `jobs_` and `examined_` are used without it.
  std::mutex lock_;
  IMultiTrack* multiTrack_ = nullptr;  // counted
  // 0 to 6, as SetMixdown enforces.
  LONG mixedChannels_ = 0;
  // With the top bit set, PrepareConversion uses 0 instead.
  DWORD channelMask_ = 0;
  std::string videoPath_;
  std::string currentPath_;
  // Owned; released with FreeLocked.
  BYTE* saveFormats_ = nullptr;
  // Null until a PrepareConversion succeeds, then replaced as a whole.
  std::unique_ptr<Prepared> prepared_;
  std::unique_ptr<PreviewPlayer> preview_;
};

}  // namespace fileio
