// What the three generations share: the "Import" transaction and its commands, the messages, the
// progress of the copies, the conversion to the document's format and the save protocol.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "common/format/audio_format.h"
#include "common/format/temp_files.h"
#include "common/stream/stream_exception.h"
#include "common/wave/wave_format.h"
#include "editor/document/command_steps.h"
#include "editor/document/document_commands.h"
#include "editor/document/file_commands.h"
#include "editor/document/marker_commands.h"
#include "editor/document/project_file.h"
#include "editor/document/project_header.h"
#include "editor/document/replaced_file_release.h"
#include "editor/document/saved_file_mode.h"
#include "engine/core/engine_exports.h"
#include "engine/core/stream_interfaces.h"
#include "kernel/debug.h"
#include "kernel/files.h"
#include "kernel/handles.h"
#include "kernel/tempfiles.h"
#include "user/ui_forwarders.h"

using vs::com::ComPtr;

void UnpackPacked24(const BYTE* packed, float* out, size_t samples) {
  constexpr float kScale = 1.0f / 8388608.0f;
  for (size_t i = 0; i < samples; ++i, packed += 3) {
    const int32_t value = static_cast<int32_t>(static_cast<uint32_t>(packed[0]) << 8 | static_cast<uint32_t>(packed[1]) << 16 |
                                               static_cast<uint32_t>(packed[2]) << 24) >> 8;
    out[i] = static_cast<float>(value) * kScale;
  }
}

#if defined(__SSE2__)
namespace {

// The eights of the SSE2 loop below with the same clamps and rounding, eight samples in one
// register, their low three bytes gathered by one shuffle; the number of samples packed.
__attribute__((target("avx2"))) size_t PackEightsAvx2(const float* samples, BYTE* out, size_t count) {
  const __m256 scale = _mm256_set1_ps(8388608.0f), bottom = _mm256_set1_ps(-8388608.0f), top = _mm256_set1_ps(8388607.0f);
  // In each half: bytes 0-2, 4-6, 8-10 and 12-14 of the four values, then nothing.
  const __m256i keep = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6, 8, 9, 10,
                                        12, 13, 14, -1, -1, -1, -1);
  // The halves' twelve bytes side by side.
  const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
  size_t i = 0;
  for (; i + 8 <= count; i += 8, out += 24) {
    const __m256i values =
        _mm256_cvtps_epi32(_mm256_min_ps(_mm256_max_ps(_mm256_mul_ps(_mm256_loadu_ps(samples + i), scale), bottom), top));
    const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(values, keep), join);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm256_extracti128_si256(packed, 1));
  }
  return i;
}

}  // namespace
#endif

void PackFloatsTo24(const float* samples, BYTE* out, size_t count) {
  // Adding and taking away 1.5 × 2^52 rounds to the nearest whole number, ties to even, as
  // nearbyint does, without its call. Clamping to ±2^24 first keeps the trick in its range and
  // changes nothing the final clamp keeps.
  constexpr double kRound = 6755399441055744.0;
  size_t i = 0;
#if defined(__SSE2__)
  // Eight at a time in single precision, with the same results: scaling by 2^23 is exact, a
  // float beyond the 24-bit range clamps to the same end before the rounding as after it,
  // cvtps2dq rounds to nearest, ties to even (the default mode, which the trick assumes too),
  // and maxps gives its second operand for a NaN: the bottom, as below. A save packs every sample.
  const __m128 scale = _mm_set1_ps(8388608.0f), bottom = _mm_set1_ps(-8388608.0f), top = _mm_set1_ps(8388607.0f);
  const __m128i low24 = _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF);
  const __m128i high24 = _mm_set_epi32(0x0000FFFF, static_cast<int>(0xFF000000u), 0x0000FFFF, static_cast<int>(0xFF000000u));
  // Four samples' low three bytes, side by side in the first 12 bytes.
  const auto four = [&](const float* from) {
    const __m128i values = _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_loadu_ps(from), scale), bottom), top));
    const __m128i pairs = _mm_or_si128(_mm_and_si128(values, low24), _mm_and_si128(_mm_srli_epi64(values, 8), high24));
    return _mm_or_si128(_mm_move_epi64(pairs), _mm_slli_si128(_mm_srli_si128(pairs, 8), 6));
  };
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) {
    i = PackEightsAvx2(samples, out, count);
    out += 3 * i;
  }
  for (; i + 8 <= count; i += 8, out += 24) {
    const __m128i first = four(samples + i), second = four(samples + i + 4);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(first, _mm_slli_si128(second, 12)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm_srli_si128(second, 4));
  }
#endif
  for (; i < count; ++i, out += 3) {
    double scaled = static_cast<double>(samples[i]) * 8388608.0;
    if (!(scaled >= -16777216.0)) scaled = -16777216.0;  // also NaN
    if (scaled > 16777216.0) scaled = 16777216.0;
    scaled = (scaled + kRound) - kRound;
    if (scaled < -8388608.0) scaled = -8388608.0;
    if (scaled > 8388607.0) scaled = 8388607.0;
    const auto value = static_cast<int32_t>(scaled);
    out[0] = static_cast<BYTE>(value);
    out[1] = static_cast<BYTE>(value >> 8);
    out[2] = static_cast<BYTE>(value >> 16);
  }
}

uint64_t ProjectFileSize(HANDLE file) {
  LARGE_INTEGER size{};
  return GetFileSizeEx(file, &size) ? static_cast<uint64_t>(size.QuadPart) : 0;
}

ProjectFileBase::ProjectFileBase(EditDocument* document, IMultiTrack* multiTrack, EditMarkers* markers, WORD generation)
    : document_(document),
      multiTrack_(multiTrack ? multiTrack : (document ? document->GetMultiTrack() : nullptr)),
      markers_(markers ? markers : (document ? document->GetMarkers() : nullptr)),
      host_(document ? document->GetHost() : nullptr),
      generation_(generation) {}

ProjectFileBase::~ProjectFileBase() {
  if (progressOpen_ && host_) host_->ProgressClose();
}

void ProjectFileBase::PrepareDocument(WORD bits, DWORD rate) {
  newDocument_ = document_->GetTrackCount() == 0;
  if (!newDocument_ || !multiTrack_) return;
  // An empty document takes the file's format, so its tracks come in unconverted.
  multiTrack_->GetBitsPerSample(&oldBits_);
  multiTrack_->GetSampleRate(&oldRate_);
  document_->GetDeclaredFormat(&oldDeclaredBits_, &oldDeclaredRate_);
  formatTaken_ = true;
  multiTrack_->ApplyFormat(bits, rate);
  document_->SetDeclaredFormat(bits, rate);
  const LONG flags = (rate != oldRate_ ? kFormatChangedRate : 0) | (bits != oldDeclaredBits_ ? kFormatChangedBits : 0);
  if (flags) document_->OnFormatChanged(rate, bits, flags);
}

void ProjectFileBase::TakeDocumentType(bool surround) {
  BYTE* header = document_->GetHeaderBlock();
  if (!newDocument_ || !header) return;
  typeTaken_ = true;
  oldDocumentType_ = ProjectHeader::Reader(header).U32At(ProjectHeader::kChannelMode);
  multiTrack_->GetOutputChannels(&oldOutputChannels_);
  ProjectHeader::Writer(header).U32At(ProjectHeader::kChannelMode, surround ? 1 : 0);
  multiTrack_->SetOutputChannels(surround ? 6 : 2);
}

void ProjectFileBase::AbandonLoad(LONG code) {
  ProgressEnd(false, 0);
  if (transaction_) {
    transaction_->Undo();
    transaction_.Reset();
  }
  DeleteTemporaries();
  for (const std::string& path : imported_) DeleteFileA(path.c_str());
  imported_.clear();
  if (formatTaken_) {
    WORD bits = 0;
    DWORD rate = 0;
    multiTrack_->GetBitsPerSample(&bits);
    multiTrack_->GetSampleRate(&rate);
    multiTrack_->ApplyFormat(oldBits_, oldRate_);
    document_->SetDeclaredFormat(oldDeclaredBits_, oldDeclaredRate_);
    const LONG flags = (rate != oldRate_ ? kFormatChangedRate : 0) | (bits != oldBits_ ? kFormatChangedBits : 0);
    if (flags) document_->OnFormatChanged(oldRate_, oldDeclaredBits_, flags);
    formatTaken_ = false;
  }
  if (typeTaken_) {
    ProjectHeader::Writer(document_->GetHeaderBlock()).U32At(ProjectHeader::kChannelMode, oldDocumentType_);
    multiTrack_->SetOutputChannels(oldOutputChannels_);
    typeTaken_ = false;
  }
  ShowCode(code);
}

void ProjectFileBase::ShowCode(LONG code) {
  if (!host_ || code == -1 || static_cast<HRESULT>(code) == VS_E_CANCELED) return;
  if (code == static_cast<LONG>(kStringBadProject)) {
    host_->MessageBoxFormatted(kStringBadProject, creator_.c_str(), MB_OK | MB_ICONWARNING);
  } else if (code > 0 && code < 0x10000) {
    host_->MessageBoxById(static_cast<UINT>(code), MB_OK | MB_ICONWARNING);
  } else {
    host_->ReportError(static_cast<HRESULT>(code), MB_ICONWARNING);
  }
}

void ProjectFileBase::EnsureTransaction() {
  if (transaction_) return;
  const std::string caption = host_ ? host_->LoadText(kStringImport) : std::string("Import");
  transaction_ = NewCommand<TransactionCommand>(caption.c_str());
  if (!transaction_) Fail(kStringLoadFailed);
}

void ProjectFileBase::RunInTransaction(IEditCommand* command) {
  EnsureTransaction();
  if (!command) Fail(kStringLoadFailed);
  ComPtr<IEditCommandList> list;
  if (transaction_->QueryInterface(IID_IEditCommandList, list.ReleaseAndGetVoidAddressOf()) < 0) Fail(kStringLoadFailed);
  const HRESULT result = command->Execute();
  if (result < 0) Fail(kStringLoadFailed);
  if (list->Add(command) < 0) {
    command->Undo();
    Fail(kStringLoadFailed);
  }
}

ComPtr<ITrack> ProjectFileBase::ImportInstances(IEnumStreamInstance* instances) {
  ComPtr<IEditCommand> command = NewCommand<ImportFileCommand>(nullptr, document_, instances, firstImport_ ? 0 : 1);
  RunInTransaction(command.Get());
  firstImport_ = false;
  // The files now belong to the track.
  ForgetTemporaries();
  ComPtr<IEditCommandTarget> target;
  ComPtr<ITrack> track;
  if (command->QueryInterface(IID_IEditCommandTarget, target.ReleaseAndGetVoidAddressOf()) < 0 ||
      target->GetTarget(IID_ITrack, track.ReleaseAndGetVoidAddressOf()) < 0 || !track)
    Fail(kStringLoadFailed);
  if (firstNewTrack_ == -1) {
    LONG index = -1;
    multiTrack_->IndexOfTrack(track.Get(), &index);
    firstNewTrack_ = index;
  }
  return track;
}

ComPtr<IEnumStreamInstance> ProjectFileBase::ListOf(const StreamInstanceKey& key, const std::string& data,
                                                    const std::string& peaks) {
  // A list of its own per import: each importfile keeps the list it was given.
  ComPtr<IEnumStreamInstance> list;
  if (VnCreateEnumStreamInstance(list.ReleaseAndGetAddressOf()) < 0 ||
      list->AddNew(&key, data.c_str(), peaks.c_str(), 0) < 0)
    Fail(kStringLoadFailed);
  return list;
}

StreamInstanceKey ProjectFileBase::ProjectKey(WORD trackNumber, WORD channels, WORD bits, DWORD rate) const {
  StreamInstanceKey key;
  // A project's tracks are named by its path and track number; a path too long is cut as stored.
  MakeInstanceKey(path_.c_str(), trackNumber, channels, bits, rate, &key);
  return key;
}

ComPtr<IStreamInstance> ProjectFileBase::FindRegistered(const StreamInstanceKey& key) {
  ComPtr<IStreamInstanceMgr> manager;
  ComPtr<IStreamInstance> found;
  if (VnGetStreamInstanceMgr(manager.ReleaseAndGetAddressOf()) < 0 || !manager) Fail(kStringOpenFailed);
  const HRESULT result = manager->FindInstance(&key, found.ReleaseAndGetAddressOf(), 1);
  if (result < 0) Fail(kStringOpenFailed);
  if (result != S_OK) found.Reset();
  return found;
}

int64_t ProjectFileBase::Rescale(int64_t position, DWORD fileRate) const {
  const DWORD rate = document_->GetSampleRate();
  if (fileRate == 0 || rate == fileRate || position <= 0) return position;
  return static_cast<int64_t>(static_cast<__int128>(position) * rate / fileRate);
}

int64_t ProjectFileBase::PlacedStart(int64_t start, DWORD fileRate, int64_t length) const {
  start = std::max<int64_t>(start, 0);
  if (!FitsEngineFrames(start) || !FitsEngineFrames(length)) Fail(kStringFileVersion);
  const int64_t placed = Rescale(start, fileRate);
  if (placed > kMaxEngineFrames - length) Fail(kStringFileVersion);
  return placed;
}

MarkerRecord ProjectFileBase::ToDocumentMarker(const MarkerRecord& fileRecord, bool rescale, DWORD fileRate) const {
  MarkerRecord record = fileRecord;
  record.type &= 0xFF;
  LONG index = fileRecord.track;
  if (index >= 0 && firstNewTrack_ >= 0) index += firstNewTrack_;
  record.track = index < 0 ? -1 : markers_->TrackIndexToId(index);
  if (rescale && record.type != kMarkerLabel) {
    record.start = Rescale(record.start, fileRate);
    record.end = Rescale(record.end, fileRate);
  }
  return record;
}

void ProjectFileBase::AddFileMarker(const MarkerRecord& fileRecord, DWORD fileRate) {
  MarkerRecord record = ToDocumentMarker(fileRecord, !newDocument_ && fileRate != 0, fileRate);
  if (record.type == kMarkerLabel) {
    // A label for a track this file does not hold has no place in the document.
    const LONG index = markers_->TrackIdToIndex(record.track);
    if (record.track < 0 || index < 0) return;
    MarkerRecord existing;
    if (markers_->GetTrackLabel(index, &existing)) {
      std::memcpy(existing.name, record.name, sizeof(existing.name));
      RunInTransaction(NewCommand<ModMarkCommand>(nullptr, markers_, existing).Get());
      return;
    }
  }
  RunInTransaction(NewCommand<AddMarkInfoCommand>(nullptr, markers_, record).Get());
}

ComPtr<IEnumStreamInstance> ProjectFileBase::ConvertToDocument(IEnumStreamInstance* source, DWORD rate, WORD bits) {
  ComPtr<IEnumStreamInstance> target;
  if (VnCreateEnumStreamInstance(target.ReleaseAndGetAddressOf()) < 0) Fail(kStringConvertFailed);
  if (!host_) Fail(kStringConvertFailed);
  WORD documentBits = 16;
  multiTrack_->GetBitsPerSample(&documentBits);
  host_->ProgressOpen(host_->LoadText(kStringProjectProcessing).c_str());
  const HRESULT result = host_->RenderConversion(source, rate, bits, target.Get(), document_->GetSampleRate(),
                                                 documentBits, host_->GetMainWindow());
  host_->ProgressClose();
  // What the conversion made is this load's until a track holds it.
  target->Reset();
  for (;;) {
    ComPtr<IStreamInstance> instance;
    if (target->Next(instance.ReleaseAndGetAddressOf(), nullptr) != S_OK) break;
    char name[MAX_PATH] = {};
    if (instance->GetDataFileName(name, MAX_PATH) >= 0 && name[0]) KeepTemporary(name);
    name[0] = 0;
    if (instance->GetPeakFileName(name, MAX_PATH) >= 0 && name[0]) KeepTemporary(name);
  }
  target->Reset();
  if (result == VS_E_CANCELED) Fail(static_cast<LONG>(VS_E_CANCELED));
  if (result < 0) Fail(kStringConvertFailed);
  return target;
}

std::string ProjectFileBase::BuildPeakFile(const std::string& data, DWORD rate, WORD bits, WORD channels, int trackNumber,
                                           int count) {
  ComPtr<IHeapStream> heap;
  if (VnCreateStreamObject(IID_IHeapStream, heap.ReleaseAndGetVoidAddressOf()) < 0) Fail(kStringLoadFailed);
  WaveFormat format;
  format.SetDefaultForChannels(rate, bits, channels);
  if (heap->Init(&format, 1024) < 0) Fail(kStringLoadFailed);
  HANDLE in = CreateFileA(data.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (in == INVALID_HANDLE_VALUE) Fail(kStringLoadFailed);
  const uint64_t total = ProjectFileSize(in);
  std::vector<BYTE> block(kProjectCopyBlock);
  LONG code = -1;
  ProgressBegin(kStringLoadingProject, trackNumber, count);
  try {
    uint64_t done = 0;
    for (;;) {
      DWORD got = 0;
      if (!ReadFile(in, block.data(), kProjectCopyBlock, &got, nullptr)) {
        code = kStringLoadFailed;
        break;
      }
      if (got == 0) break;
      heap->Write(block.data(), got);
      done += got;
      ProgressStep(done, total);
    }
  } catch (const CVsSSException&) {
    code = kStringLoadFailed;
  } catch (const Failure& failure) {
    code = failure.code;
  }
  CloseHandle(in);
  char name[MAX_PATH] = {};
  heap->GetFileName(name, MAX_PATH - 1);
  if (name[0]) KeepTemporary(name);
  if (heap->Close() < 0 && code == -1) code = kStringLoadFailed;
  ProgressEnd(code == -1, total);
  if (code != -1) Fail(code);
  return name;
}

void ProjectFileBase::ProgressBegin(UINT stringId, int n, int of) {
  if (!host_) return;
  ProgressEnd(false, 0);
  char text[256];
  std::snprintf(text, sizeof(text), host_->LoadText(stringId).c_str(), n, of);
  host_->ProgressOpen(text);
  progressOpen_ = true;
}

void ProjectFileBase::ProgressStep(uint64_t done, uint64_t total) {
  if (!host_ || !progressOpen_) return;
  host_->ProgressPosition(static_cast<int64_t>(std::min(done, total)), static_cast<int64_t>(total));
  if (host_->ProgressCancelled()) Fail(static_cast<LONG>(VS_E_CANCELED));
}

void ProjectFileBase::ProgressEnd(bool finished, uint64_t total) {
  if (!host_ || !progressOpen_) return;
  if (finished) host_->ProgressPosition(static_cast<int64_t>(total), static_cast<int64_t>(total));
  host_->ProgressClose();
  progressOpen_ = false;
}

void ProjectFileBase::ForgetTemporaries() {
  imported_.insert(imported_.end(), temporaries_.begin(), temporaries_.end());
  temporaries_.clear();
}

void ProjectFileBase::DeleteTemporaries() {
  for (const std::string& path : temporaries_) DeleteFileA(path.c_str());
  temporaries_.clear();
}

std::vector<BYTE> ProjectFileBase::BuildMarkerRecords(bool splitLabels, uint32_t* count) {
  static const char* const kChannelNames[6] = {"L", "R", "C", "LFE", "Ls", "Rs"};
  const LONG tracks = document_->GetTrackCount();
  std::vector<BYTE> records;
  uint32_t written = 0;
  LONG labelNumber = 0;
  LONG firstChannel = 0;
  auto put = [&](const MarkerRecord& record) {
    const size_t at = records.size();
    records.resize(at + projfmt::kMarkerBytes);
    projfmt::WriteMarker(record, records.data() + at);
    ++written;
  };
  for (LONG index = -1; index < tracks; ++index) {
    std::vector<MarkerRecord> found;
    markers_->FindOverlapping(index, &found, 0, -1, -1);
    const WORD channels = index >= 0 ? document_->GetTrackChannels(index) : 1;
    for (MarkerRecord record : found) {
      record.type &= 0xFF;
      // Where every channel is a track of the file, a track's marker goes with its first channel.
      record.track = index < 0 ? -1 : (splitLabels ? firstChannel : index);
      if (splitLabels && record.type == kMarkerLabel) {
        for (WORD c = 0; c < channels && c < 6; ++c) {
          MarkerRecord label{};
          label.type = kMarkerLabel;
          label.track = labelNumber++;
          std::string name = record.name;
          if (channels >= 2) name += std::string(" - ") + kChannelNames[c];
          name.copy(label.name, sizeof(label.name) - 1);
          put(label);
        }
        continue;
      }
      put(record);
    }
    if (index >= 0) firstChannel += channels;
  }
  *count = written;
  return records;
}

void ProjectFileBase::ApplyVideoPath(const std::string& path) {
  // The name as the file holds it: the document resolves it against the project's folder, opens
  // only a regular file, and asks about one that is missing.
  if (!path.empty()) document_->SetVideoFile(path.c_str(), 0);
}

HRESULT ProjectFileBase::BeginSave(const std::string& target, std::string* temporary) {
  const size_t slash = target.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : (slash == 0 ? "/" : target.substr(0, slash));
  char name[MAX_PATH * 4] = {};
  // The call creates the file: the name is ours until the move.
  if (GetTempFileNameA(folder.c_str(), "QN", 0, name) == 0) return LastWindowsError();
  *temporary = name;
  // A start after a kill finds the file by the note and removes it.
  note_ = std::make_unique<TemporaryNote>(name);
  marked_ = false;
  IEditHistory* history = document_ ? document_->GetHistory() : nullptr;
  if (ownFile_ && history && history->QueryInterface(IID_IEditSaveMark, saveMark_.ReleaseAndGetVoidAddressOf()) >= 0)
    marked_ = saveMark_->MarkSave(name, target.c_str()) == S_OK;
  return S_OK;
}

HRESULT ProjectFileBase::FinishSave(const std::string& target, const std::string& temporary, HRESULT result) {
  if (result >= 0) {
    // Written through before the move: a crash after it finds the new file whole.
    HANDLE file = CreateFileA(temporary.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    const bool flushed = file != INVALID_HANDLE_VALUE && FlushFileBuffers(file);
    if (!flushed) result = LastWindowsError();
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
  if (result >= 0 && !GiveSavedFileMode(temporary, target)) result = HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
  if (result >= 0) {
    ReplacedFileRelease previous(target);
    if (!MoveFileExA(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      result = LastWindowsError();
    else
      previous.Defer();
  }
  if (result < 0) {
    if (marked_ && saveMark_) saveMark_->CancelSaveMark();
    marked_ = false;
    DeleteFileA(temporary.c_str());
  }
  note_.reset();
  return result;
}

void ProjectFileBase::ReportSaveFailure(HRESULT code) {
  // The engine-call failure is reported as the system error behind it, when there is one.
  if (code == kEnvelopeWriteFailed) {
    const DWORD error = GetLastError();
    if (error != 0) code = HRESULT_FROM_WIN32(error);
  }
  if (host_ && code != VS_E_CANCELED) host_->ReportError(code, MB_ICONWARNING);
}

std::unique_ptr<ProjectFileBase> CreateProjectFile(LONG generation, EditDocument* document, IMultiTrack* multiTrack,
                                                   EditMarkers* markers) {
  switch (generation) {
    case 1:
      return std::make_unique<ProjectFileV1>(document, multiTrack, markers);
    case 2:
      return std::make_unique<ProjectFileV2>(document, multiTrack, markers);
    case 4:
      return std::make_unique<ProjectFileV4>(document, multiTrack, markers);
    default:
      return nullptr;
  }
}
