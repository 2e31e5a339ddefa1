/*
 * Serves CD sectors as a seekable PCM stream. AttachFile parses the path, and OpenRequest finds
 * the drive, reads its table and sets the sector bounds; after that a run goes through
 * BeginReading, Fill and Taken. Fill copies through sectorBuffer_, which ReadPcm refills from the
 * drive, while Taken moves position_, so currentLba_ can be ahead of what was delivered.
 * GetPosition, SetPosition and AttachFile take the pump's lock, since the worker uses the same
 * state.
 */
#include "modules/rd_cda/cda_stream_reader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/results.h"
#include "common/wave/stream_position.h"
#include "modules/rd_cda/cda_range.h"
#include "modules/skeleton/module_state.h"

namespace {

constexpr DWORD kBlockAlign = 4;
// 2352 / 4 = 588 frames.
constexpr uint64_t kFramesPerSector = CdaStreamReader::kSectorBytes / kBlockAlign;

// The folder this module was loaded from; empty when it can't be told.
std::string OwnFolder() {
  char path[MAX_PATH + 1] = {};
  const DWORD length = GetModuleFileNameA(ModuleState().moduleHandle, path, sizeof(path));
  // A result that fills the buffer means the path was cut, so it counts as unknown.
  if (length == 0 || length >= sizeof(path)) return {};
  std::string folder(path, length);
  const size_t slash = folder.find_last_of('/');
  // An empty folder makes CdRipHost::Load refuse, so no other place is tried.
  return slash == std::string::npos ? std::string() : folder.substr(0, slash);
}

struct FreeTable {
  void operator()(CueSheet* table) const { std::free(table); }
};

}  // namespace

CdaStreamReader::CdaStreamReader() {
  pump_.Create(this);
  wave_.SetPcm(44100, 16, 2);
  ThrowIfFailed(output_.AssignWave(wave_, kStreamFormatCanSeek));
  pump_.Base().SetOwnFormat(output_.Get());
  // Only from our own folder, by absolute path: a plain name would let the search order pick a
  // library of anyone's choosing.
  if (host_.Load(OwnFolder(), &cdRip_) == 0) cdRip_->EnumerateDrives(0, 1, nullptr);
}

CdaStreamReader::~CdaStreamReader() {
  // The worker uses drive_ and the buffer, so it stops before either goes.
  pump_.StopWorker();
  if (pump_.BaseNode()) pump_.Base().SetOwnFormat(nullptr);
  drive_ = nullptr;
  // The object's code lies in the library that host_ unloads, so the reference goes first.
  if (cdRip_) cdRip_->Release();
  // host_ shuts the helper down and unloads it after this.
}

IStreamObject* CdaStreamReader::FindInterface(const StreamId& id) {
  if (id == kClassCdaReader || id == kCategoryReader || id == kInterfaceStream) {
    return static_cast<IStreamReader*>(this);
  }
  if (id == kInterfaceAttributes) return static_cast<IStreamAttributes*>(this);
  return nullptr;
}

HRESULT CdaStreamReader::AttachFile(const char* path) {
  if (!path) return E_POINTER;
  CdaRequest request;
  const int32_t parsed = ParseCdaPath(path, &request);
  if (parsed != 0) return parsed;
  std::lock_guard<std::recursive_mutex> hold(pump_.Lock());
  if (reading_) return E_FAIL;
  return OpenRequest(request);
}

HRESULT CdaStreamReader::OpenRequest(const CdaRequest& request) {
  if (!cdRip_ || request.letter < 0) return E_FAIL;
  drive_ = cdRip_->FindDriveByLetter(request.letter);
  if (!drive_) return E_FAIL;
  unsigned count = 0, flag = 0;
  CueSheet* sheets = nullptr;
  const uint32_t read = drive_->ReadToc(&count, &flag, 0, &sheets);
  // Owns the table from here, so every later return frees it.
  const std::unique_ptr<CueSheet, FreeTable> table(sheets);
  if (read != 1 || !table) return kCdaBadRange;
  CdaRange range;
  const int32_t resolved = ResolveCdaRange(request, table.get(), count, &range);
  if (resolved != 0) return resolved;
  // One entry's parameters and mode serve the whole range, even when it spans several tracks.
  const CueSheet& entry = table.get()[range.entry];
  ReadParam parameter{};
  if (drive_->GetTrackReadParameter(&parameter, entry) != 1) return kCdaBadRange;
  drive_->SetBlockDescriptor(&parameter);
  trackMode_ = entry.trackType;
  blockSize_ = drive_->GetBlockSize(trackMode_);
  drive_->SetReadSpeed(0);
  try {
    sectorBuffer_.assign(static_cast<size_t>(kSectorsPerRead) * kSectorBytes, 0);
  } catch (const std::bad_alloc&) {
    return kCdaBadRange;
  }
  startLba_ = currentLba_ = range.start;
  endLba_ = range.end;
  bufPos_ = bufLeft_ = 0;
  position_ = 0;
  return S_OK;
}

HRESULT CdaStreamReader::ReadPcm(BYTE* destination, DWORD length, DWORD* produced) {
  *produced = 0;
  while (length > 0) {
    // Buffered bytes go out first. With a full block of 63504 bytes, a request for 35280 leaves
    // 28224; the next one takes those and reads a new block for the other 7056.
    if (bufLeft_ > 0) {
      const DWORD n = std::min(length, bufLeft_);
      std::memcpy(destination, sectorBuffer_.data() + bufPos_, n);
      destination += n;
      length -= n;
      *produced += n;
      bufPos_ += n;
      bufLeft_ -= n;
      continue;
    }
    if (currentLba_ >= endLba_ || !drive_) break;
    // The last block can be shorter: a range of 400 sectors takes fourteen reads of 27 and one of
    // 22.
    const int n = static_cast<int>(std::min<uint32_t>(kSectorsPerRead, endLba_ - currentLba_));
    int attempt = 0;
    // Up to five tries for a block; currentLba_ moves only after success, so a later call starts
    // at the same sector.
    while (drive_->ReadAudio(trackMode_, currentLba_, sectorBuffer_.data(), n) != 1) {
      if (++attempt == kReadAttempts) return kCdaBadRange;
    }
    bufPos_ = 0;
    bufLeft_ = static_cast<DWORD>(n) * kSectorBytes;
    currentLba_ += static_cast<uint32_t>(n);
  }
  return S_OK;
}

HRESULT CdaStreamReader::GetDuration(IStreamPin*, StreamPosition* duration) {
  if (!duration) return E_POINTER;
  // The exact sample count: whole seconds would lose up to a second of every track.
  const StreamPosition frames =
      MakeStreamPosition(kUnitFrames, static_cast<int64_t>((endLba_ - startLba_) * kFramesPerSector));
  // The caller's unit in duration selects the result's unit.
  return ConvertStreamPosition(duration, &frames, output_.Get());
}

HRESULT CdaStreamReader::GetPosition(IStreamPin*, StreamPosition* position) {
  if (!position) return E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(pump_.Lock());
  const StreamPosition frames = MakeStreamPosition(kUnitFrames, static_cast<int64_t>(position_));
  return ConvertStreamPosition(position, &frames, output_.Get());
}

HRESULT CdaStreamReader::SetPosition(IStreamPin*, StreamPosition* request) {
  if (!request) return E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(pump_.Lock());
  StreamPosition bytes = MakeStreamPosition(kUnitBytes);
  const HRESULT converted = ConvertStreamPosition(&bytes, request, output_.Get());
  if (FAILED(converted)) return converted;
  // Rounds down to a sector and takes negative places as the start: frame 58805 is byte 235220,
  // which gives sector 100 and frame 58800.
  const uint64_t sectors = static_cast<uint64_t>(std::max<int64_t>(bytes.value, 0)) / kSectorBytes;
  // Bytes left from the old place must not come out after the seek.
  bufLeft_ = 0;
  // No limit at the end: a place past it makes the next read produce nothing, and the next tick
  // sends the end of the stream.
  currentLba_ = static_cast<uint32_t>(std::min<uint64_t>(startLba_ + sectors, UINT32_MAX));
  position_ = sectors * kFramesPerSector;
  const StreamPosition reached = MakeStreamPosition(kUnitFrames, static_cast<int64_t>(position_));
  // The caller gets back the place really reached, in the unit of the request.
  ConvertStreamPosition(request, &reached, output_.Get());
  pump_.Seeked();
  return S_OK;
}

HRESULT CdaStreamReader::BeginReading(IAudioPacket&) {
  reading_ = true;
  // Placed again where it stands: the sector buffer is refilled from there.
  StreamPosition at = MakeStreamPosition(kUnitFrames, static_cast<int64_t>(position_));
  SetPosition(nullptr, &at);
  return S_OK;
}

HRESULT CdaStreamReader::Fill(BYTE* data, DWORD capacity, DWORD* produced, int64_t* start) {
  *start = static_cast<int64_t>(position_);
  // Only whole frames are asked for, since Taken counts in units of four bytes.
  return ReadPcm(data, capacity - capacity % kBlockAlign, produced);
}

// position_ moves here and not in Fill, so frames that were read but not taken don't count.
void CdaStreamReader::Taken(int64_t bytes) { position_ += static_cast<uint64_t>(bytes) / kBlockAlign; }

HRESULT CdaStreamReader::GetAttribute(const char* key, DWORD type, void* value, LONG* size) {
  if (!key || !value || type != kAttributeInt) return E_FAIL;
  namespace keys = attribute_keys;
  const std::string name(key);
  LONG number = 0;
  if (name == keys::kSamplerate) {
    number = static_cast<LONG>(wave_.SamplesPerSec());
  } else if (name == keys::kBitPerSample) {
    number = wave_.BitsPerSample();
  } else if (name == keys::kChannels) {
    number = wave_.Channels();
  } else {
    return E_FAIL;
  }
  // value must have room for a LONG; size is only written.
  std::memcpy(value, &number, sizeof(number));
  if (size) *size = sizeof(number);
  return S_OK;
}
