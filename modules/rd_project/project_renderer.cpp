/*
 * Loads a project file and mixes its tracks into one stream, a block at a time. Load reads the
 * chunked form and goes over to LoadLegacy when the first four bytes are the old tag; both fill
 * the track list, the furthest track end and the length, and let Finish settle the channel count.
 * Start opens the file for each track, Render has the tracks add their samples to a bus or
 * straight into the buffer, and Stop closes them. A non-empty path marks a loaded renderer, which
 * must be Reset before another Load. Seeking and rendering share one mutex.
 */
#include "modules/rd_project/project_renderer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "common/chunk/chunk_file.h"
#include "common/results.h"
#include "common/stream/stream_exception.h"
#include "common/stream/stream_id.h"
#include "kernel/byte_reader.h"
#include "kernel/errors.h"
#include "kernel/files.h"
#include "kernel/handles.h"

namespace {

constexpr size_t kCreatorRead = projfmt::kCreatorKeep;
// A track whose record is too short to hold the speaker mask feeds every speaker.
constexpr DWORD kEverySpeaker = projfmt::kMaskNotSet;

using projfmt::kCreator;
using projfmt::kEnvelopeIds;
using projfmt::kEnvelopes;
using projfmt::kFileHead;
using projfmt::kFileInfo2;
using projfmt::kFileInfo4;
using projfmt::kRoot;
using projfmt::kTrackData;
using projfmt::kTrackInfo2;
using projfmt::kTrackInfo4;
using projfmt::kTracks;
using projfmt::kWorkspace2;
using projfmt::kWorkspace4;

[[noreturn]] void Damaged() { throw CVsSSException(VLS_E_UNSUPPORTED_FORMAT); }

struct ChunkFileRelease {
  void operator()(IChunkFile* file) const { file->Release(); }
};
using ChunkFilePtr = std::unique_ptr<IChunkFile, ChunkFileRelease>;

StreamId IdOf(const ChunkInfo& chunk) { return StreamId(chunk.idLow, chunk.idHigh); }

// The chunk just entered, which must lie inside its parent (whose data ends at `parentEnd`).
ChunkInfo Entered(IChunkFile* file, uint64_t parentEnd) {
  const ChunkInfo chunk = *file->GetCurrentChunk();
  // Written as a subtraction so that a huge size can't wrap: with a parent ending at 1000 and data
  // at 900, a size of 100 passes and 101 is refused.
  if (chunk.dataOffset > parentEnd || chunk.size > parentEnd - chunk.dataOffset) Damaged();
  return chunk;
}

uint64_t EndOf(const ChunkInfo& chunk) { return chunk.dataOffset + chunk.size; }

// Reads min(chunk size, capacity) bytes of the chunk entered into the zero-filled record.
size_t ReadRecord(IChunkFile* file, const ChunkInfo& chunk, BYTE* record, size_t capacity) {
  // A shorter chunk leaves the record's tail zero and a longer one is read in part; the returned
  // count tells how much of the record was present.
  const size_t wanted = static_cast<size_t>(std::min<uint64_t>(chunk.size, capacity));
  if (file->Read(record, static_cast<DWORD>(wanted)) != static_cast<LONG>(wanted)) Damaged();
  return wanted;
}

// Whether `length` frames of `frameBytes` bytes fit in `room` bytes, and start + length stays in
// range: the track's data must lie inside its chunk.
void CheckTrackData(uint64_t length, uint64_t start, uint64_t frameBytes, uint64_t room) {
  // Dividing the room avoids an overflow in length x frameBytes. With 4-byte frames and 1000 bytes
  // of room, 250 frames pass and 251 don't.
  if (frameBytes == 0 || length > room / frameBytes || start > UINT64_MAX - length) Damaged();
}

// Chunked projects must have one of these depths, which are also those CreateMixBus accepts;
// LoadLegacy takes anything from 1 to 32.
bool ValidBits(uint32_t bits) { return bits == 8 || bits == 16 || bits == 20 || bits == 24 || bits == 32; }

// A file handle of the legacy reader, closed when it goes.
class LegacyFile {
 public:
  explicit LegacyFile(const std::string& path)
      : handle_(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr)) {}
  ~LegacyFile() {
    if (IsOpen()) CloseHandle(handle_);
  }
  LegacyFile(const LegacyFile&) = delete;
  LegacyFile& operator=(const LegacyFile&) = delete;
  bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE Get() const { return handle_; }
  // Exactly `count` bytes, else E_FAIL.
  void Read(void* buffer, size_t count) {
    DWORD got = 0;
    // A short read at the end of the file counts as a failure, and the offset moves only after a
    // full read.
    if (!ReadFile(handle_, buffer, static_cast<DWORD>(count), &got, nullptr) || got != count) {
      throw CVsSSException(E_FAIL);
    }
    at_ += count;
  }
  void Seek(uint64_t offset) {
    LARGE_INTEGER move{};
    move.QuadPart = static_cast<int64_t>(offset);
    if (!SetFilePointerEx(handle_, move, nullptr, FILE_BEGIN)) throw CVsSSException(E_FAIL);
    at_ = offset;
  }
  uint64_t At() const { return at_; }
  // Little-endian words, read in turn.
  uint32_t U32() {
    BYTE word[4];
    Read(word, sizeof(word));
    return vs::kernel::ByteReader(word).U32At(0);
  }
  uint64_t U64() {
    BYTE word[8];
    Read(word, sizeof(word));
    return vs::kernel::ByteReader(word).U64At(0);
  }

 private:
  HANDLE handle_;
  uint64_t at_ = 0;
};

}  // namespace

ProjectRenderer::~ProjectRenderer() { Stop(); }

void ProjectRenderer::Clear() {
  Stop();
  tracks_.clear();
  tracksEnd_ = 0;
  path_.clear();
}

void ProjectRenderer::Reset() { Clear(); }

void ProjectRenderer::GetFileName(char* buffer, size_t length) const {
  if (!buffer || length == 0) return;
  std::memset(buffer, 0, length);
  std::memcpy(buffer, path_.data(), std::min(path_.size(), length - 1));
}

HRESULT ProjectRenderer::Load(const std::string& path) {
  if (!path_.empty()) return E_FAIL;
  generation_ = 1;
  HRESULT result = E_FAIL;
  try {
    result = LoadChunked(path);
  } catch (const CVsSSException& failure) {
    result = failure.Code();
  } catch (const std::bad_alloc&) {
    result = E_OUTOFMEMORY;
  } catch (...) {
    result = E_FAIL;
  }
  if (FAILED(result)) Clear();
  return result;
}

HRESULT ProjectRenderer::LoadChunked(const std::string& path) {
  ChunkFilePtr file(CreateChunkFile());
  if (!file) return E_OUTOFMEMORY;
  file->SetFileName(path.c_str());
  const uint64_t size = file->Open(kStreamFileRead);
  char start[4] = {};
  if (file->Read(start, 4) != 4) return E_FAIL;
  if (std::memcmp(start, kSoftwareTag, 4) == 0) {
    // The chunk file is released first, since the legacy reader opens the path itself.
    file.reset();
    return LoadLegacy(path);
  }

  projfmt::FileInfo4 info;
  file->Seek(0, 0);
  if (file->DescendById(kRoot.lo, kRoot.hi, kChunkFind) != S_OK) return E_FAIL;
  const ChunkInfo root = Entered(file.get(), size);
  if (file->DescendById(kFileHead.lo, kFileHead.hi, kChunkFind) != S_OK) return E_FAIL;
  ReadHead(file.get(), EndOf(root), info);

  const uint32_t layout = info.documentType;
  const uint32_t rate = info.sampleRate;
  const uint32_t projectBits = info.declaredBits;
  const uint32_t dataBits = info.storedBits;
  // Checked before any track is built, as the rate and depth set buffer and frame sizes. Layout 1
  // means six output channels, layout 0 mono or stereo.
  if (rate < 2000 || rate > 192000 || !ValidBits(projectBits) || !ValidBits(dataBits) || layout > 1) return E_FAIL;
  sampleRate_ = static_cast<int>(rate);
  dataBits_ = static_cast<int>(dataBits);
  projectBits_ = static_cast<int>(projectBits);

  if (file->DescendById(kTracks.lo, kTracks.hi, kChunkFind) != S_OK) return E_FAIL;
  const ChunkInfo tracks = Entered(file.get(), EndOf(root));
  bool good = true;
  while (good && file->DescendById(0, 0, 0) == S_OK) {
    const ChunkInfo track = Entered(file.get(), EndOf(tracks));
    char id[9] = {};
    StreamIdToText(track.idLow, track.idHigh, id, sizeof(id));
    int number = 0;
    // "TRK12" matches and "TRKX" doesn't; a single foreign name or bad track rejects the whole
    // project. The number itself isn't used.
    good = std::sscanf(id, "TRK%d", &number) == 1 && ReadTrack(file.get(), EndOf(track), layout == 1);
    file->Ascend();
  }
  file->Ascend();
  if (!good) return E_FAIL;

  fileSize_ = file->GetSize();
  file.reset();
  // Needs the furthest track end, so it comes after the loop over the tracks.
  SettleLength(static_cast<uint64_t>(info.songLength));
  path_ = path;
  Finish(layout == 1);
  if (generation_ == 4) {
    // After Finish, which drops the old bus and sets the channel count the new one is sized by.
    // Generation 2 gets no bus: its tracks mix straight into the output buffer.
    bus_ = CreateMixBus(dataBits_);
    if (!bus_) return E_OUTOFMEMORY;
    const HRESULT made = bus_->Init(channelMode_, ProjectTrack::BufferFramesFor(sampleRate_), 1.0f);
    if (FAILED(made)) return made;
  }
  return S_OK;
}

// Walks the children of the head in whatever order they come. An info chunk is required, the
// creator chunk is not. On return the head has been left again, so that LoadChunked can look for
// the tracks beside it.
void ProjectRenderer::ReadHead(IChunkFile* file, uint64_t parentEnd, projfmt::FileInfo4& info) {
  const ChunkInfo head = Entered(file, parentEnd);
  bool found = false;
  bool creator = false;
  std::memset(creator_, 0, sizeof(creator_));
  while (file->DescendById(0, 0, 0) == S_OK) {
    const ChunkInfo child = Entered(file, EndOf(head));
    const StreamId id = IdOf(child);
    if (id == kFileInfo4) {
      BYTE record[projfmt::FileInfo4::kBytes] = {};
      info.Read(record, ReadRecord(file, child, record, sizeof(record)));
      generation_ = 4;
      found = true;
    } else if (id == kFileInfo2) {
      BYTE record[projfmt::FileInfo2::kBytes] = {};
      projfmt::FileInfo2 older;
      older.Read(record, ReadRecord(file, child, record, sizeof(record)));
      // The older record is carried over into the newer structure, so LoadChunked checks one
      // shape; fields it lacks keep their defaults.
      info = projfmt::FileInfo4{};
      info.sampleRate = older.sampleRate;
      info.declaredBits = older.bits;
      info.trackCount = older.channelCount;
      info.songLength = older.songLength;
      info.storedBits = older.bitsAgain;
      info.videoPath = older.videoPath;
      generation_ = 2;
      found = true;
    } else if (id == kCreator) {
      // Cleared again so that a second, shorter creator leaves no tail of the first.
      std::memset(creator_, 0, sizeof(creator_));
      ReadRecord(file, child, reinterpret_cast<BYTE*>(creator_), kCreatorRead);
      creator = true;
    } else if (id == kWorkspace4 || id == kWorkspace2) {
      // Nothing of it plays; it must still be whole.
      BYTE workspace[projfmt::Workspace2::kBytes] = {};
      // One buffer serves both forms, so Workspace4 must not be larger than Workspace2.
      ReadRecord(file, child, workspace, id == kWorkspace4 ? projfmt::Workspace4::kBytes : sizeof(workspace));
    }
    file->Ascend();
  }
  if (!found) throw CVsSSException(E_FAIL);
  if (!creator) std::snprintf(creator_, sizeof(creator_), "%s", "Unknown software");
  file->Ascend();
}

// The first child must be an info chunk, and its kind chooses between LegacyTrack and MixTrack.
// True means the project may go on, even if no track was added; false rejects it.
bool ProjectRenderer::ReadTrack(IChunkFile* file, uint64_t trackEnd, bool surroundProject) {
  if (file->DescendById(0, 0, 0) != S_OK) return true;  // no children: passed over
  const ChunkInfo first = Entered(file, trackEnd);
  const int sampleBytes = BytesPerSample();
  if (IdOf(first) == kTrackInfo2) {
    BYTE record[projfmt::TrackInfo2::kBytes] = {};
    projfmt::TrackInfo2 info;
    info.Read(record, ReadRecord(file, first, record, sizeof(record)));
    file->Ascend();
    if (info.channels != 1) return false;
    // A track without a data chunk is passed over and doesn't lengthen the project.
    if (file->DescendById(kTrackData.lo, kTrackData.hi, kChunkFind) != S_OK) return true;
    const ChunkInfo data = Entered(file, trackEnd);
    const auto length = static_cast<uint64_t>(info.length);
    const auto start = static_cast<uint64_t>(info.start);
    CheckTrackData(length, start, sampleBytes, data.size);
    tracksEnd_ = std::max(tracksEnd_, start + length);
    auto track = std::make_unique<LegacyTrack>(sampleRate_, dataBits_);
    track->SetData(data.dataOffset, length, start);
    track->ApplyTrackInfo(info);
    tracks_.push_back(std::move(track));
    file->Ascend();
    return true;
  }
  if (IdOf(first) != kTrackInfo4) {
    file->Ascend();
    return false;
  }
  BYTE record[projfmt::TrackInfo4::kBytes] = {};
  projfmt::TrackInfo4 info;
  const size_t got = ReadRecord(file, first, record, sizeof(record));
  info.Read(record, got);
  file->Ascend();
  const uint32_t channels = info.channels;
  // Six channels are allowed just in a surround project; three, four or five in none.
  if ((channels != 1 && channels != 2 && channels != 6) || (!surroundProject && channels > 2)) return false;
  // These values hold unless an envelope gives a constant. The track takes them as they stand when
  // its data chunk is met, so the envelopes must come before the data to count.
  MixParams params{1.0f, 0.0f, 0.0f, 0.5f, 1.0f};
  const DWORD mask = got >= projfmt::TrackInfo4::kMaskEnd ? info.speakerMask : kEverySpeaker;
  while (file->DescendById(0, 0, 0) == S_OK) {
    const ChunkInfo child = Entered(file, trackEnd);
    if (IdOf(child) == kEnvelopes) {
      while (file->DescendById(0, 0, 0) == S_OK) {
        const ChunkInfo parameter = Entered(file, EndOf(child));
        BYTE point[projfmt::EnvelopeHead::kBytes] = {};
        projfmt::EnvelopeHead head;
        head.Read(point, ReadRecord(file, parameter, point, sizeof(point)));
        // Four bytes of the chunk are set aside before its room for points is worked out; testing
        // for a size below 4 first keeps that subtraction from wrapping.
        const uint32_t count = head.count;
        // The points the count claims must be in the chunk.
        if (count != 0 && (parameter.size < 4 || (parameter.size - 4) / projfmt::kEnvelopeRecordBytes < count)) {
          Damaged();
        }
        // Only a parameter that holds one value over the whole track sets the mix.
        if (count != 0 && head.firstPosition == -1) {
          const float value = head.firstValue;
          const StreamId id = IdOf(parameter);
          if (id == kEnvelopeIds[0]) params.level = value;
          else if (id == kEnvelopeIds[1]) params.leftRight = value;
          else if (id == kEnvelopeIds[2]) params.frontRear = value;
          else if (id == kEnvelopeIds[3]) params.centre = value;
          else if (id == kEnvelopeIds[4]) params.lowFrequency = value;
        }
        file->Ascend();
      }
    } else if (IdOf(child) == kTrackData) {
      const auto length = static_cast<uint64_t>(info.length);
      const auto start = static_cast<uint64_t>(info.start);
      CheckTrackData(length, start, static_cast<uint64_t>(sampleBytes) * channels, child.size);
      // A muted track plays nothing but still fills the project.
      tracksEnd_ = std::max(tracksEnd_, start + length);
      // The switches are compared with the character '0', not the number: a byte of 0 counts as
      // muted here and as a cutoff that is on below.
      if (info.mute == '0') {
        auto track = std::make_unique<MixTrack>(sampleRate_, dataBits_, static_cast<int>(channels));
        track->SetData(child.dataOffset, length, start);
        track->SetMixing(params, mask, info.cutoff, info.cutoffSwitch != '0');
        tracks_.push_back(std::move(track));
      }
    }
    file->Ascend();
  }
  return true;
}

void ProjectRenderer::Finish(bool surround) {
  if (surround) {
    channelMode_ = 6;
  } else {
    channelMode_ = 1;
    // Mono holds only if every track is mono and exactly centred: two mono tracks at 0 give 1
    // channel, and moving one to -0.5 makes it 2. No tracks at all give mono.
    for (const auto& track : tracks_) {
      if (track->Channels() != 1 || track->LeftRight() != 0.0f) channelMode_ = 2;
    }
  }
  // Each track needs the final count before it mixes, so this can't be done while the tracks are
  // still being read.
  for (const auto& track : tracks_) track->SetOutputChannels(channelMode_);
  bus_.reset();
}

void ProjectRenderer::SettleLength(uint64_t stored) {
  // A negative stored length arrives here as a huge unsigned number and is caught by its sign.
  if (static_cast<int64_t>(stored) < 0) Damaged();
  // Silence after the tracks is the file's own; only a tail longer than any session, which no
  // writer leaves and which a damaged length field gives, ends with the tracks' data.
  const uint64_t rate = sampleRate_ > 0 ? static_cast<uint64_t>(sampleRate_) : 1;
  const uint64_t longestTail = rate * kLongestSilenceSeconds;
  // A stored length below the tracks' end is kept, which cuts the tracks off there. The comparison
  // before the subtraction also keeps it from wrapping.
  length_ = stored > tracksEnd_ && stored - tracksEnd_ > longestTail ? tracksEnd_ : stored;
}

HRESULT ProjectRenderer::LoadLegacy(const std::string& path) {
  if (!path_.empty()) return E_FAIL;
  HRESULT result = S_OK;
  try {
    LegacyFile file(path);
    if (!file.IsOpen()) return E_FAIL;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.Get(), &size)) {
      const DWORD error = GetLastError();
      return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
    }
    fileSize_ = static_cast<uint64_t>(size.QuadPart);
    path_ = path;

    char tag[16];
    file.Read(tag, sizeof(tag));
    if (std::memchr(tag, 0, sizeof(tag))) throw CVsSSException(E_FAIL);
    const bool oldest = std::memcmp(tag + 9, projfmt::kLegacyOldest, 7) == 0;
    if (file.U32() != projfmt::kLegacyHeaderSize) throw CVsSSException(E_FAIL);
    // The header block: 996 bytes, 1004 in the oldest files, whose 8 more bytes are passed over.
    std::vector<BYTE> bytes(projfmt::kLegacyBlockBytes);
    file.Read(bytes.data(), bytes.size());
    projfmt::LegacyBlock block;
    block.Read(bytes.data());
    // The oldest files must give 1004 here, which less 8 makes 996. A size below 8 wraps to a huge
    // number and fails too.
    const uint32_t more = oldest ? projfmt::kLegacyOldestBlock - projfmt::kLegacyBlockBytes : 0u;
    if (block.size - more != projfmt::kLegacyBlockBytes) throw CVsSSException(E_FAIL);
    if (oldest) file.U64();

    const uint32_t rate = file.U32();
    const uint32_t bits = file.U32();
    const uint64_t length = oldest ? 0 : file.U64();
    // Read just to get past the path and the 12 bytes after it.
    std::vector<BYTE> text(projfmt::kPathBytes + 4 + 8);
    file.Read(text.data(), text.size());
    const uint32_t count = file.U32();
    // The rate and bits size every track's buffers; the table must be in the file.
    if (rate == 0 || rate > 192000 || bits == 0 || bits > 32) Damaged();
    // Widened to 64 bits, so even a count of 4294967295 gives about 34 GB rather than wrapping,
    // and a count the file can't hold is refused before the table is allocated.
    if (static_cast<uint64_t>(count) * 8 > fileSize_ - std::min(fileSize_, file.At())) Damaged();
    std::vector<BYTE> table(static_cast<size_t>(count) * 8);
    if (count) file.Read(table.data(), table.size());

    sampleRate_ = static_cast<int>(rate);
    dataBits_ = projectBits_ = static_cast<int>(bits);
    // Rounded up to whole bytes: 12 bits take 2, 20 bits take 3.
    const uint64_t sampleBytes = (bits + 7) / 8;
    const vs::kernel::ByteReader offsets(table);
    constexpr uint32_t kHeaderBytes = projfmt::kChannelHeaderBytes;
    for (uint32_t i = 0; i < count; ++i) {
      const uint64_t offset = offsets.U64At(8 * static_cast<size_t>(i));
      // The first test keeps the subtraction from wrapping; the header must fit whole before the
      // seek.
      if (offset > fileSize_ || fileSize_ - offset < kHeaderBytes) Damaged();
      file.Seek(offset);
      BYTE bytes[kHeaderBytes];
      file.Read(bytes, sizeof(bytes));
      projfmt::ChannelHeader1 header;
      header.Read(bytes);
      if (header.size != kHeaderBytes) throw CVsSSException(E_FAIL);
      const auto trackLength = static_cast<uint64_t>(header.length);
      const auto start = static_cast<uint64_t>(header.start);
      CheckTrackData(trackLength, start, sampleBytes, fileSize_ - offset - kHeaderBytes);
      tracksEnd_ = std::max(tracksEnd_, start + trackLength);
      auto track = std::make_unique<LegacyTrack>(sampleRate_, dataBits_);
      track->SetData(offset + kHeaderBytes, trackLength, start);
      track->ApplyLegacyLevels(header.level, header.pan, header.silenced);
      tracks_.push_back(std::move(track));
    }
    SettleLength(length);
    std::snprintf(creator_, sizeof(creator_), "%s", "VelnorSound 1.x");
    Finish(false);
    generation_ = 1;
  } catch (const CVsSSException& failure) {
    result = failure.Code();
  } catch (const std::bad_alloc&) {
    result = E_OUTOFMEMORY;
  }
  if (FAILED(result)) Clear();
  return result;
}

HRESULT ProjectRenderer::Start() {
  Stop();
  for (size_t i = 0; i < tracks_.size(); ++i) {
    try {
      tracks_[i]->Open(path_);
    } catch (const CVsSSException& failure) {
      // All or nothing: if the third track fails to open, the first two are closed and the
      // renderer isn't marked running.
      for (size_t j = 0; j < i; ++j) tracks_[j]->Close();
      return failure.Code();
    }
  }
  running_ = true;
  return S_OK;
}

void ProjectRenderer::Stop() {
  // Start calls this on tracks that were never opened, so Close must allow that.
  for (const auto& track : tracks_) track->Close();
  running_ = false;
}

uint64_t ProjectRenderer::SetPosition(uint64_t frame) {
  std::lock_guard<std::mutex> hold(lock_);
  // The length itself is a valid position: Render then yields no bytes.
  frame = std::min(frame, length_);
  for (const auto& track : tracks_) {
    try {
      track->SetPosition(frame);
    } catch (const CVsSSException&) {
      // The file stays where it was; the next read of that track fails or reads short.
    }
  }
  position_ = frame;
  return frame;
}

uint64_t ProjectRenderer::Position() {
  std::lock_guard<std::mutex> hold(lock_);
  return position_;
}

HRESULT ProjectRenderer::Render(void* buffer, DWORD bytes, DWORD* out) {
  std::lock_guard<std::mutex> hold(lock_);
  if (out) *out = 0;
  if (!buffer) return E_POINTER;
  // 8-bit silence is 0x80, the other forms use 0. The whole buffer is filled first, so bytes past
  // the produced count are silence, and without a bus the tracks mix onto it.
  std::memset(buffer, dataBits_ == 8 ? 0x80 : 0, bytes);
  const DWORD frameBytes = static_cast<DWORD>(BytesPerSample() * channelMode_);
  if (frameBytes == 0 || path_.empty()) return S_OK;
  uint64_t frames = bytes / frameBytes;
  // With the length at 10000 and the position at 9500, a request for 1024 frames is cut to 500. At
  // the end this is 0 and the caller gets S_OK with no bytes.
  frames = std::min<uint64_t>(frames, length_ > position_ ? length_ - position_ : 0);
  if (frames == 0) return S_OK;
  const DWORD most = bus_ ? bus_->Frames() : ProjectTrack::BufferFramesFor(sampleRate_);
  HRESULT result = S_OK;
  BYTE* at = static_cast<BYTE*>(buffer);
  // Past the tracks the block is the silence already in the buffer.
  const uint64_t audible = tracksEnd_ > position_ ? std::min(frames, tracksEnd_ - position_) : 0;
  // If the tracks end at frame 9700 in a block that runs from 9500 to 10000, 200 frames are mixed
  // and 300 stay silent.
  for (uint64_t left = audible; left > 0;) {
    const DWORD n = static_cast<DWORD>(std::min<uint64_t>(left, most));
    void* target = bus_ ? bus_->ClearAndGet() : at;
    for (const auto& track : tracks_) {
      const HRESULT mixed = track->Mix(target, n);
      // The first failure is kept for the caller, but the other tracks still mix and the block is
      // still written and counted.
      if (FAILED(mixed) && SUCCEEDED(result)) result = mixed;
    }
    if (bus_) bus_->Output(at, n);
    position_ += n;
    at += static_cast<size_t>(n) * frameBytes;
    left -= n;
  }
  // The tracks are not told: none reads again before SetPosition places them all.
  position_ += frames - audible;
  if (out) *out = static_cast<DWORD>(frames * frameBytes);
  return result;
}
