/*
 * Opens, describes, converts, saves and previews sound files for a caller that exchanges raw byte
 * records. GetFileFormat leaves the opened file in `examined_`, which the convert, extras and
 * object calls hand to ExaminedOrOpened. StartConvert and StartSave check their arguments at once,
 * then give `jobs_` a job that holds what it needs; GetJobResult reports on it. A save uses the
 * multitrack, mixdown and video path set beforehand. PrepareConversion has to succeed before the
 * description, the writability check, the settings or their page can be had, since those work on
 * `prepared_`.
 */
#include "fileio/file_helper.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "common/results.h"
#include "engine/core/track_interfaces.h"
#include "fileio/convert_job.h"
#include "fileio/file_examiner.h"
#include "fileio/file_kinds.h"
#include "fileio/file_markers.h"
#include "fileio/preview_player.h"
#include "fileio/save_job.h"
#include "fileio/save_objects.h"
#include "fileio/settings_page.h"
#include "fileio/stream_access.h"
#include "fileio/media_save.h"
#include "kernel/files.h"

namespace fileio {

namespace {

// E_POINTER for none, E_INVALIDARG for a path the system can't name.
HRESULT CheckPath(const char* path) {
  if (!path) return E_POINTER;
  // The count stops at MAX_PATH, so a string without a terminator isn't read further. With
  // MAX_PATH at 260, a path of 259 characters passes and one of 260 is refused, as its terminator
  // would no longer fit.
  const size_t length = strnlen(path, MAX_PATH);
  return length == 0 || length >= MAX_PATH ? E_INVALIDARG : S_OK;
}

// The settings when they are the kind's writer's; a save object of another writer (the document's
// file was of another kind) has nothing to say about this one.
IWriterSettings* OwnSettings(IWriterSettings* settings, const KindModules& kind) {
  // The pointer is borrowed: a caller that keeps the settings adds a reference or clones them.
  return settings && settings->GetWriterClassId() == kind.writer.Value() ? settings : nullptr;
}

// The page's container into `settings`, which stays as it was when the page has none.
void TakePageSettings(IWriterSettingsPage* page, vs::Held<IWriterSettings>& settings) {
  IStreamObject* current = nullptr;
  // A page that fails or has no container isn't an error here; the caller goes on with the
  // settings it had.
  if (FAILED(page->GetSettings(&current)) || !current) return;
  // Takes over the reference GetSettings handed out, so it is released on each way out.
  vs::Held<IStreamObject> held(current);
  // Replaced only when the object really is a writer's container; Take passes the queried
  // reference on without another count.
  if (auto container = Query<IWriterSettings>(current, kCategoryContainer)) settings.Reset(container.Take());
}

// Optional outputs may be null and are then skipped; others become null or 0, so a later failure
// leaves no stale value with the caller.
template <class T>
void Clear(T* out) {
  if (out) *out = T{};
}

// The markers from the chunks the reader parsed, else from the file.
HRESULT ReadMarkersOf(const OpenedFile& file, const char* path, FileMarkers& out) {
  std::vector<BYTE> image;
  // Only wave readers are asked for parsed chunks. Other kinds, and a wave reader without the
  // attribute, go through the path instead.
  if (file.kind == kFileKindWave && BytesAttribute(file.reader.Get(), attribute_keys::kWaveReaderMarkerChunks, image)) {
    return ReadFileMarkers(image, file.kind, file.frames, out);
  }
  return ReadFileMarkers(path, file.kind, file.frames, out);
}

// The records lie back to back in one allocation, record i at i * kFileTypeRecordSize, so a single
// FreeLocked releases the whole list. Null means the allocation failed; callers deal with an empty
// list before they come here.
BYTE* TypeBlock(const std::vector<FileTypeRecord>& types) {
  auto* block = static_cast<BYTE*>(AllocLocked(types.size() * kFileTypeRecordSize));
  if (!block) return nullptr;
  for (size_t i = 0; i < types.size(); ++i) types[i].Write(block + i * kFileTypeRecordSize);
  return block;
}

}  // namespace

// What PrepareConversion sets up for one target kind. Either `media` is set, or `writer` and
// `settings` are, never both; the methods that use it therefore test `media` first. `bits` of 0
// makes CanConvert ask the document for its depth.
struct FileHelper::Prepared {
  std::string path;
  LONG kind = kFileKindNone;
  DWORD bits = 0;
  std::unique_ptr<MediaSettings> media;  // a save type of a filter, which has no stream writer
  vs::Held<IStreamWriter> writer;
  vs::Held<IWriterSettings> settings;
};

// Defined here rather than in the header, where Prepared and PreviewPlayer are incomplete and
// their unique_ptr members couldn't be destroyed.
FileHelper::FileHelper() = default;

FileHelper::~FileHelper() {
  // A running job is waited for before anything it might depend on is torn down.
  jobs_.Join();
  preview_.reset();
  if (multiTrack_) multiTrack_->Release();
  FreeLocked(saveFormats_);
}

// The calls that start a job return before its outcome is known; this hands back what the runner
// holds for it.
STDMETHODIMP FileHelper::GetJobResult() { return jobs_.Result(); }

STDMETHODIMP FileHelper::GetFileFormat(HWND, const char* path, LONG typeHint, LONG, BYTE* record) {
  if (!record) return E_POINTER;
  FileInfoRecord info = FileInfoRecord::Read(record);
  // Without a path the call asks for the defaults of a new file of kind `typeHint`. The incoming
  // record supplies the rate and bits, which is why it is read first, and it is written back only
  // on success.
  if (!path || !*path) {
    const HRESULT result = DescribeDefaults(typeHint, info);
    if (SUCCEEDED(result)) info.Write(record);
    return result;
  }
  if (const HRESULT checked = CheckPath(path); FAILED(checked)) return checked;
  // Shared, because the examined file outlives this call in `examined_` and may be used by a later
  // job.
  auto kept = std::make_shared<OpenedFile>();
  OpenedFile& file = *kept;
  const HRESULT opened = OpenSoundFile(path, typeHint, file);
  // A failed opening is recorded too, as null, so that the half-filled file isn't offered to later
  // calls.
  examined_.Keep(path, SUCCEEDED(opened) ? kept : nullptr);
  if (FAILED(opened)) return opened;
  // Starts from a blank record, so nothing of the caller's old one survives into the description
  // of a real file.
  FileInfoRecord examined;
  DescribeFile(file, examined);
  examined.Write(record);
  return S_OK;
}

STDMETHODIMP FileHelper::GetFileTypes(LONG* count, BYTE** records, LONG) {
  if (!count || !records) return E_POINTER;
  *count = 0;
  *records = nullptr;
  const std::vector<FileTypeRecord> types = ReadableTypes();
  // No readable type is a valid answer: count 0, null records and S_OK.
  if (types.empty()) return S_OK;
  *records = TypeBlock(types);
  if (!*records) return E_OUTOFMEMORY;
  *count = static_cast<LONG>(types.size());
  // No pointer to this block is kept here, unlike the one from GetSaveFormats, so FreeSaveFormats
  // doesn't release it.
  return S_OK;
}

STDMETHODIMP FileHelper::GetSaveFormats(LONG* count, BYTE** records, LONG multichannel) {
  if (!count || !records) return E_POINTER;
  std::lock_guard<std::mutex> hold(lock_);
  // The list belongs to this object and lasts until the next call, FreeSaveFormats or destruction.
  // The exchange clears the member before anything can fail, so the old block can't be freed
  // twice.
  FreeLocked(std::exchange(saveFormats_, nullptr));
  std::vector<FileTypeRecord> types = WritableTypes(multichannel != 0);
  // The filters' types, with video only while there is a reference video; none of them holds 5.1.
  if (!multichannel) {
    for (const FileTypeRecord& type : MediaSaveTypes(!videoPath_.empty())) types.push_back(type);
  }
  *count = static_cast<LONG>(types.size());
  *records = saveFormats_ = types.empty() ? nullptr : TypeBlock(types);
  // A null block is an error only when there were types to write; the count goes back to 0 so that
  // it never promises records that aren't there.
  if (!types.empty() && !saveFormats_) {
    *count = 0;
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

STDMETHODIMP FileHelper::FreeSaveFormats() {
  std::lock_guard<std::mutex> hold(lock_);
  FreeLocked(std::exchange(saveFormats_, nullptr));
  return S_OK;
}

STDMETHODIMP FileHelper::StartConvert(HWND owner, const char* path, BYTE* record, IFileObject** fileObject,
                                      char*** names, LONG, WORD* markerCount, BYTE** markers, WORD* extraWord,
                                      void** extraBlock1, void** extraBlock2, LONG split, LONG outputChannels) {
  if (!record || !names) return E_POINTER;
  if (const HRESULT checked = CheckPath(path); FAILED(checked)) return checked;
  // The target is either stereo or 5.1.
  if (outputChannels != 2 && outputChannels != 6) return E_INVALIDARG;
  // Tested before the outputs are cleared: the running job may have been given the same pointers,
  // and a refused call mustn't wipe its results.
  if (jobs_.Running()) return E_FAIL;
  Clear(names);
  Clear(fileObject);
  Clear(markerCount);
  Clear(markers);
  Clear(extraWord);
  Clear(extraBlock1);
  Clear(extraBlock2);
  const FileInfoRecord info = FileInfoRecord::Read(record);
  std::shared_ptr<OpenedFile> file;
  const HRESULT opened = ExaminedOrOpened(examined_, path, info.kind, true, file);
  if (FAILED(opened)) return opened;
  if (IsProjectKind(file->kind)) return VLS_E_UNSUPPORTED_FORMAT;
  // A file may have fewer channels than the target but not more, unless it is split. A 6-channel
  // file for outputChannels 2 is refused with split 0 and accepted with split 1; a mono file
  // passes either way.
  if (file->fileFormat.Channels() > outputChannels && !split) return VLS_E_UNSUPPORTED_FORMAT;
  // The lambda captures by value, which for `path` would copy only the pointer; the text has to
  // outlive this call.
  const std::string source = path;
  // The output pointers are captured as they are and filled by the job, so the caller must keep
  // them valid until it has ended, not just until this call returns.
  return jobs_.Start(owner, [=](JobProgress& progress) {
    ConvertOutput output;
    HRESULT result = ConvertFile(*file, split != 0, progress, output);
    if (FAILED(result)) return result;
    FileMarkers found;
    // The result is left aside on purpose of the conversion: unreadable markers don't make it
    // fail.
    ReadMarkersOf(*file, source.c_str(), found);
    IFileObject* object = nullptr;
    FileInfoRecord described;
    DescribeFile(*file, described);
    if (fileObject) result = MakeFileObject(source.c_str(), *file, described, &object);
    // Every frame the file holds was taken, but its header declares more: the caller tells the user.
    LONG cutShort = 0;
    // Stays 0 when the reader has no such attribute. It must be read before the reader is let go.
    IntAttribute(file->reader.Get(), attribute_keys::kDataCutShort, cutShort);
    // The markers, the file object and the attribute above have all had their use of the reader by
    // now, so it needn't stay open.
    file->reader.Reset();
    char** block = SUCCEEDED(result) ? NameBlock(output.names) : nullptr;
    if (SUCCEEDED(result) && !block) result = E_OUTOFMEMORY;
    // Nothing has been handed to the caller yet, so the converted files and the file object are
    // still this job's to remove. Past this point they belong to the caller.
    if (FAILED(result)) {
      for (const std::string& name : output.names) DeleteFileA(name.c_str());
      if (object) object->Release();
      return result;
    }
    *names = block;
    if (fileObject) *fileObject = object;
    WORD count = 0;
    BYTE* markerBlock = MarkerBlock(found, &count);
    if (markers) {
      *markers = markerBlock;
      if (markerCount) *markerCount = count;
    } else {
      // The caller wants no markers, so nobody else would free the block.
      FreeLocked(markerBlock);
    }
    if (extraBlock2) *extraBlock2 = LoopBlock(found);
    // The outputs are already in place, so the cut-short code comes with a full set of results.
    return cutShort == 1 ? VS_S_DATA_CUT_SHORT : S_OK;
  });
}

STDMETHODIMP FileHelper::GetFileExtras(const char* path, BYTE* record, WORD* markerCount, BYTE** markers,
                                       WORD* extraWord, void** extraBlock1, void** extraBlock2) {
  if (!record || !markerCount || !markers) return E_POINTER;
  if (const HRESULT checked = CheckPath(path); FAILED(checked)) return checked;
  Clear(markerCount);
  Clear(markers);
  Clear(extraWord);
  Clear(extraBlock1);
  Clear(extraBlock2);
  std::shared_ptr<OpenedFile> file;
  // The kind in the caller's record serves as the type hint if the file has to be opened.
  const HRESULT opened = ExaminedOrOpened(examined_, path, FileInfoRecord::Read(record).kind, false, file);
  if (FAILED(opened)) return opened;
  FileMarkers found;
  const HRESULT read = ReadMarkersOf(*file, path, found);
  if (FAILED(read)) return read;
  *markers = MarkerBlock(found, markerCount);
  if (extraBlock2) *extraBlock2 = LoopBlock(found);
  return S_OK;
}

STDMETHODIMP FileHelper::GetFileObject(const char* path, BYTE* record, IFileObject** fileObject) {
  if (!record || !fileObject) return E_POINTER;
  *fileObject = nullptr;
  if (const HRESULT checked = CheckPath(path); FAILED(checked)) return checked;
  const FileInfoRecord info = FileInfoRecord::Read(record);
  std::shared_ptr<OpenedFile> file;
  const HRESULT opened = ExaminedOrOpened(examined_, path, info.kind, false, file);
  if (FAILED(opened)) return opened;
  // The object is described by the caller's record, whereas the convert job describes the file
  // afresh.
  return MakeFileObject(path, *file, info, fileObject);
}

STDMETHODIMP FileHelper::SetMultiTrack(IMultiTrack* multiTrack) {
  std::lock_guard<std::mutex> hold(lock_);
  // The new reference is taken before the old one is dropped: setting the same object again could
  // otherwise destroy it in between. Null simply clears the member.
  if (multiTrack) multiTrack->AddRef();
  if (multiTrack_) multiTrack_->Release();
  multiTrack_ = multiTrack;
  return S_OK;
}

STDMETHODIMP FileHelper::SetMixdown(LONG mixedChannels, DWORD channelMask) {
  // A refused count leaves both the old count and the old mask in force.
  if (mixedChannels < 0 || mixedChannels > 6) return E_INVALIDARG;
  std::lock_guard<std::mutex> hold(lock_);
  mixedChannels_ = mixedChannels;
  channelMask_ = channelMask;
  return S_OK;
}

STDMETHODIMP FileHelper::SetVideoPath(const char* path) {
  std::lock_guard<std::mutex> hold(lock_);
  videoPath_ = path ? path : "";
  return S_OK;
}

STDMETHODIMP FileHelper::SetCurrentPath(const char* path) {
  std::lock_guard<std::mutex> hold(lock_);
  currentPath_ = path ? path : "";
  return S_OK;
}

STDMETHODIMP FileHelper::StartSave(HWND owner, const char* path, const char* videoPath, const BYTE* record, ISaveObject* saveObject,
                                   LONG markerCount, const BYTE* markers, LONG mode, WORD, const void*, const BYTE* loop) {
  if (!record) return E_POINTER;
  if (const HRESULT checked = CheckPath(path); FAILED(checked)) return checked;
  if (mode != 0 && mode != 1) return E_INVALIDARG;
  SaveRequest request;
  request.path = path;
  request.record = FileInfoRecord::Read(record);
  const bool media = IsMediaSaveKind(request.record.kind);
  const KindModules* kind = FindKind(request.record.kind);
  // A kind needs either a filter or a stream writer. MPEG layer II has a blank writer in the kind
  // table, so it gets through only if IsMediaSaveKind accepts it.
  if (!media && (!kind || kind->writer.IsBlank())) return E_INVALIDARG;
  if (const HRESULT parsed = MarkersFromBlock(markers, markerCount, request.markers); FAILED(parsed)) return parsed;
  if (loop) {
    const LoopRecord looped = LoopRecord::Read(loop);
    // A loop that starts after its end is ignored without an error: 100 to 100 is taken, 200 to
    // 100 is not.
    if (looped.loop && looped.start <= looped.end) {
      request.markers.loop = true;
      request.markers.loopStart = looped.start;
      request.markers.loopEnd = looped.end;
    }
  }
  {
    // Everything the job needs from this object is copied under one lock, so later Set calls don't
    // change a save in progress. The added reference is the one the request then owns.
    std::lock_guard<std::mutex> hold(lock_);
    if (!multiTrack_) return E_POINTER;
    multiTrack_->AddRef();
    request.multiTrack.Reset(multiTrack_);
    request.mixedChannels = mixedChannels_;
    request.channelMask = channelMask_;
    // The path passed with the call wins; a null or empty one falls back to the path from
    // SetVideoPath.
    request.videoPath = videoPath && *videoPath ? videoPath : videoPath_;
  }
  // Can be judged only now, since the video path may have come from either source.
  if (NeedsVideo(request.record.kind) && request.videoPath.empty()) return VLS_E_UNSUPPORTED_FORMAT;
  request.filterState = FilterStateOf(saveObject, request.record.kind);
  // For a filter's type `kind` may be null, so the test on `media` has to come before it is
  // dereferenced.
  if (IWriterSettings* settings = media ? nullptr : OwnSettings(SettingsOf(saveObject), *kind)) {
    settings->AddRef();
    request.settings.Reset(settings);
  }
  if (jobs_.Running()) return E_FAIL;
  // The job shares ownership of the request, which therefore outlives this call.
  auto shared = std::make_shared<SaveRequest>(std::move(request));
  return jobs_.Start(owner, [shared](JobProgress& progress) { return SaveMultiTrack(*shared, progress); });
}

STDMETHODIMP FileHelper::PrepareConversion(const char* path, LONG formatCode, ISaveObject* writerSettings, DWORD bits) {
  const KindModules* kind = FindKind(formatCode);
  const bool media = IsMediaSaveKind(formatCode);
  // The same condition as in StartSave, so a kind that can't be saved can't be prepared either.
  if (!media && (!kind || kind->writer.IsBlank())) return E_INVALIDARG;
  auto prepared = std::make_unique<Prepared>();
  prepared->path = path ? path : "";
  prepared->kind = formatCode;
  // Only the low 16 bits are kept, as the depth is used as a WORD from here on.
  prepared->bits = bits & 0xFFFF;
  if (media) {
    // A filter's type: its settings are the filter's own, and no stream writer is prepared.
    const HRESULT made = MediaSettings::Create(formatCode, FilterStateOf(writerSettings, formatCode), &prepared->media);
    if (FAILED(made)) return made;
    std::lock_guard<std::mutex> hold(lock_);
    prepared_ = std::move(prepared);
    return S_OK;
  }
  // Makes the writer and its default settings first; the steps below replace or refine those
  // defaults, which remain where a step doesn't apply.
  const HRESULT made = DefaultSettings(*kind, prepared->writer, prepared->settings);
  if (FAILED(made)) return made;
  vs::Held<IMultiTrack> multiTrack;
  LONG mixedChannels = 0;
  DWORD channelMask = 0;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // With a reference of its own, the rest can use the multitrack outside the lock even if
    // SetMultiTrack replaces it meanwhile.
    if (multiTrack_) multiTrack_->AddRef();
    multiTrack.Reset(multiTrack_);
    mixedChannels = mixedChannels_;
    // The dialogs' "not set" (the top bit) leaves the speakers to the channel count.
    channelMask = channelMask_ & 0x80000000u ? 0 : channelMask_;
  }
  // Settings of this writer (the document's own, or the ones chosen in its page) are taken as
  // they are; without them the writer starts from the document's format, as the save would write
  // it, where its container holds one.
  IWriterSettings* given = OwnSettings(SettingsOf(writerSettings), *kind);
  if (given) {
    IWriterSettings* copy = nullptr;
    // A clone, so that edits in the page don't reach the settings object the caller passed in.
    if (SUCCEEDED(given->Clone(&copy)) && copy) prepared->settings.Reset(copy);
  }
  WaveFormat documentFormat;
  const bool known =
      DocumentFormat(multiTrack.Get(), static_cast<WORD>(prepared->bits), mixedChannels, channelMask, &documentFormat);
  // Given settings already carry a format, which this would overwrite. An empty key marks a writer
  // whose container has no such entry; for wave the key is "Wave_Format".
  if (known && !given && kind->formatKey[0] != '\0') {
    if (auto attributes = Query<IStreamAttributes>(prepared->settings.Get(), kInterfaceAttributes))
      attributes->SetAttribute(kind->formatKey, kAttributeBytes, documentFormat.Bytes(),
                               static_cast<LONG>(documentFormat.GetSize()));
  }
  // The page shows what the document delivers: a writer takes its page's source from its input.
  if (known) ShowSourceToPage(prepared->writer.Get(), documentFormat);
  // The page edits what is prepared, so what it shows is what GetSettings hands back.
  if (auto page = Query<IWriterSettingsPage>(prepared->writer.Get(), kInterfaceSettingsPage);
      page && SUCCEEDED(page->SetSettings(prepared->settings.Get()))) {
    TakePageSettings(page.Get(), prepared->settings);
  }
  // Published as the last step: a failure above leaves the previous preparation usable, and other
  // calls never see a half-built one.
  std::lock_guard<std::mutex> hold(lock_);
  prepared_ = std::move(prepared);
  return S_OK;
}

STDMETHODIMP FileHelper::GetFormatDescription(char* text, LONG size) {
  if (!text) return E_POINTER;
  if (size <= 0) return E_INVALIDARG;
  std::lock_guard<std::mutex> hold(lock_);
  *text = '\0';
  if (prepared_ && prepared_->media) {
    const std::string described = prepared_->media->Description(videoPath_);
    std::snprintf(text, static_cast<size_t>(size), "%s", described.c_str());
    return S_OK;
  }
  if (!prepared_ || !prepared_->settings) return E_FAIL;
  // One byte is held back for the terminator. With size 80 the writer gets 79; a returned 95 is
  // clamped to 79 and a negative value to 0, so the terminator stays inside the buffer.
  const LONG copied = prepared_->settings->GetDescription(text, static_cast<DWORD>(size - 1));
  text[std::clamp<LONG>(copied, 0, size - 1)] = '\0';
  return S_OK;
}

STDMETHODIMP FileHelper::CanConvert() {
  std::lock_guard<std::mutex> hold(lock_);
  // E_FAIL means nothing is prepared; a prepared format that can't take the document answers
  // S_FALSE, which SUCCEEDED would count as success.
  if (!prepared_ || (!prepared_->settings && !prepared_->media)) return E_FAIL;
  WORD bits = static_cast<WORD>(prepared_->bits);
  // Without a multitrack the question is put for 44100 Hz stereo. The depth is the prepared one,
  // else the document's, else 16.
  DWORD rate = 44100;
  WORD channels = 2;
  if (multiTrack_) {
    multiTrack_->GetSampleRate(&rate);
    if (!bits) multiTrack_->GetBitsPerSample(&bits);
    channels = WrittenChannels(multiTrack_, mixedChannels_);
  }
  if (!bits) bits = 16;
  if (prepared_->media) {
    const bool hasVideo = !NeedsVideo(prepared_->kind) || !videoPath_.empty();
    return hasVideo && prepared_->media->IsWritable(rate, channels) ? S_OK : S_FALSE;
  }
  // A coded writer takes the PCM of its own format, which the chain's converter makes from any
  // mix; only a writer of the mix's own format is asked about the document's.
  const KindModules* kind = FindKind(prepared_->kind);
  // Ogg and WMA have an empty format key in the kind table and are asked without settings or
  // writer; wave, which has one, goes to the line below with both.
  if (kind && kind->formatKey[0] == '\0') return IsWritable(nullptr, nullptr, rate, bits, channels) ? S_OK : S_FALSE;
  return IsWritable(prepared_->settings.Get(), prepared_->writer.Get(), rate, bits, channels) ? S_OK : S_FALSE;
}

STDMETHODIMP FileHelper::GetSettings(ISaveObject** settings, LONG) {
  if (!settings) return E_POINTER;
  *settings = nullptr;
  std::lock_guard<std::mutex> hold(lock_);
  // A filter's type has no settings container, so the save object carries the filter's state
  // instead.
  if (prepared_ && prepared_->media) {
    FileInfoRecord record;
    record.kind = prepared_->kind;
    *settings = new (std::nothrow) SaveObject(prepared_->path, record, nullptr, prepared_->media->State());
    return *settings ? S_OK : E_OUTOFMEMORY;
  }
  if (!prepared_ || !prepared_->settings) return E_FAIL;
  // What the settings page left in the writer's container.
  if (auto page = Query<IWriterSettingsPage>(prepared_->writer.Get(), kInterfaceSettingsPage)) {
    TakePageSettings(page.Get(), prepared_->settings);
  }
  FileInfoRecord record;
  record.kind = prepared_->kind;
  *settings = new (std::nothrow) SaveObject(prepared_->path, record, prepared_->settings.Get());
  return *settings ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP FileHelper::GetSettingsPage(IPropertyPage** page) {
  if (!page) return E_POINTER;
  *page = nullptr;
  std::lock_guard<std::mutex> hold(lock_);
  if (prepared_ && prepared_->media) return prepared_->media->GetPage(page);
  if (!prepared_ || !prepared_->writer) return E_FAIL;
  return CreateSettingsPage(prepared_->writer.Get(), page);
}

STDMETHODIMP FileHelper::RenderVideoFile(IGraphBuilder* graph, IBaseFilter* renderer, const char* fileName) {
  if (const HRESULT checked = CheckPath(fileName); FAILED(checked)) return checked;
  return RenderVideo(graph, renderer, fileName);
}

STDMETHODIMP FileHelper::StartPreview(HWND owner, const char* path) {
  if (const HRESULT checked = CheckPath(path); FAILED(checked)) return checked;
  // The old preview ends before the new one starts, and stays ended if the new one fails.
  StopPreview();
  auto player = std::make_unique<PreviewPlayer>();
  const HRESULT started = player->Start(owner, path);
  if (FAILED(started)) return started;
  std::lock_guard<std::mutex> hold(lock_);
  // Stored only once it has started, so GetPreviewEvent doesn't meet an idle player.
  preview_ = std::move(player);
  return S_OK;
}

STDMETHODIMP FileHelper::StopPreview() {
  std::unique_ptr<PreviewPlayer> player;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Moved out under the lock but stopped after it is released, so calls that need the lock don't
    // wait for the player to stop. A second StopPreview finds null and does nothing.
    player = std::move(preview_);
  }
  if (player) player->Stop();
  return S_OK;
}

STDMETHODIMP FileHelper::GetPreviewEvent(LONG* code, LONG_PTR* value1, LONG_PTR* value2, LONG) {
  if (!code) return E_POINTER;
  Clear(value1);
  Clear(value2);
  std::lock_guard<std::mutex> hold(lock_);
  *code = 0;
  // Distinct from S_OK and with the code already at 0, so a polling caller can tell that no
  // preview exists.
  if (!preview_) return -1;
  return preview_->NextEvent(code);
}

}  // namespace fileio
