// Generation 1: a 16-byte tag, a header of size word 1296, a channel offset table, the marker
// records and one block per channel. Every channel is a mono track.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <span>

#include "common/format/temp_files.h"
#include "common/records/field_walk.h"
#include "common/stream/stream_exception.h"
#include "common/wave/wave_format.h"
#include "editor/document/channel_temp_files.h"
#include "editor/document/command_steps.h"
#include "editor/document/marker_commands.h"
#include "editor/document/project_file.h"
#include "editor/document/project_header.h"
#include "engine/core/engine_exports.h"
#include "engine/core/stream_interfaces.h"
#include "kernel/byte_reader.h"
#include "kernel/debug.h"
#include "kernel/files.h"
#include "kernel/handles.h"
#include "kernel/tempfiles.h"
#include "user/ui_forwarders.h"

using vs::com::ComPtr;
using namespace projfmt;

// Loads and saves a project file as a fixed head, markers and separate channel blocks. Loading
// checks the tag, sizes and offset table before the document is prepared, then imports channel
// after channel; Header carries the parsed values from Load to LoadChannel. Markers, video path
// and workspace are applied to a new document alone, and the collected steps leave as one
// transaction. Saving works out the offsets first, writes head and markers to a temporary file,
// then splits each track into channel data files and appends them.
struct ProjectFileV1::Header {
  // The seven characters that follow the nine-character tag start.
  std::string version;
  LegacyBlock block;
  uint32_t sampleRate = 0;
  uint32_t bits = 0;
  // Stays 0 for the oldest version, whose file has no such field.
  int64_t songLength = 0;
  std::string videoPath;
  uint32_t markerCount = 0;
  // Counted from the start of the file, like the entries of offsets.
  uint64_t markerOffset = 0;
  uint32_t channelCount = 0;
  std::vector<uint64_t> offsets;
  uint64_t fileSize = 0;
};

namespace {

// The legacy block's words where the document's header keeps them (not the file block's layout),
// walked when a file is applied to the document and when the document is saved.
template <class Fields, class Block>
void WalkHeaderWords(Fields& f, Block& b) {
  // The first argument is the position in the document's header. A reader passed as f fills b and
  // a writer stores from it, so one list of positions serves both loading and saving.
  f.Int(4, b.zoom);
  f.Int(12, b.options);
  WalkHeaderViewWords(f, b);
  WalkHeaderFormatWords(f, b);
  f.Int(44, b.previewLength);
  f.Int(45, b.byte45);
  f.Int(46, b.word46);
  f.Int(50, b.word50);
}

// Closes the file handle at the end of a load or a save.
class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  ~FileHandle() {
    if (Valid()) CloseHandle(handle_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return handle_; }
  // Marks the handle invalid afterwards, so a second Close and the destructor do nothing. Load
  // relies on this.
  void Close() {
    if (Valid()) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
};

// ReadFile also succeeds at the end of a file with fewer bytes than asked for, so the count has to
// be compared as well.
bool ReadAll(HANDLE file, void* out, DWORD count) {
  DWORD got = 0;
  return ReadFile(file, out, count, &got, nullptr) && got == count;
}

// Windows accepts a position beyond the end of the file, so success here doesn't prove that data
// exists there; callers compare the offset with the file size themselves.
bool SeekTo(HANDLE file, uint64_t offset) {
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(offset);
  return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) != 0;
}

// Moving by zero from the current position changes nothing and reports where the file pointer
// stands.
uint64_t Tell(HANDLE file) {
  LARGE_INTEGER zero{}, at{};
  SetFilePointerEx(file, zero, &at, FILE_CURRENT);
  return static_cast<uint64_t>(at.QuadPart);
}

// Writes all bytes or throws the system error.
void WriteAll(HANDLE file, const void* data, size_t count) {
  DWORD written = 0;
  // An empty buffer skips the call and counts as written, which a project without markers needs.
  if (count && (!WriteFile(file, data, static_cast<DWORD>(count), &written, nullptr) || written != count)) {
    const HRESULT error = LastWindowsError();
    // A write that comes up short without a specific system error is reported as a full disk.
    throw CVsSSException(error == E_FAIL ? HRESULT_FROM_WIN32(ERROR_DISK_FULL) : error);
  }
}

}  // namespace

// ---- reading ----

LONG ProjectFileV1::Load(const char* path, LONG, IEditCommand** importCommand) {
  // Cleared before the first check, so each failing return leaves the caller with null.
  if (importCommand) *importCommand = nullptr;
  if (!path || !document_ || !multiTrack_ || !markers_) return 0;
  path_ = path;
  creator_ = kUnknownCreator;
  FileHandle file(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  // A file that cannot be opened was reported by whoever named it.
  if (!file.Valid()) return 0;
  Header header;
  header.fileSize = ProjectFileSize(file.Get());
  // -1 means no error throughout the load; any other value is the string to report.
  LONG code = -1;
  try {
    BYTE tag[16];
    if (!ReadAll(file.Get(), tag, 16)) Fail(kStringLoadFailed);
    // All 16 bytes must be nonzero and the first nine must match the tag start. The version in the
    // rest is judged later.
    if (std::find(tag, tag + 16, BYTE{0}) != tag + 16 || std::memcmp(tag, kLegacyTagStart, 9) != 0)
      Fail(kStringFileFormat);
    const std::string tagText(reinterpret_cast<const char*>(tag), 16);
    header.version = tagText.substr(9);
    const bool oldest = header.version == kLegacyOldest;
    BYTE word[8];
    if (!ReadAll(file.Get(), word, 4)) Fail(kStringLoadFailed);
    if (vs::kernel::ByteReader(word).U32At(0) != kLegacyHeaderSize) Fail(kStringFileVersion);
    BYTE block[kLegacyBlockBytes];
    if (!ReadAll(file.Get(), block, kLegacyBlockBytes)) Fail(kStringLoadFailed);
    header.block.Read(block);
    if (header.block.size != (oldest ? kLegacyOldestBlock : kLegacyBlockBytes)) Fail(kStringFileVersion);
    // The oldest layout has eight more bytes here but lacks the eight of the song length below, so
    // the offset table starts at the same position in all versions.
    if (oldest && !ReadAll(file.Get(), word, 8)) Fail(kStringLoadFailed);
    BYTE fixed[8 + 8 + kPathBytes + 4 + 8 + 4];
    // The buffer is sized for the newer layout; the oldest one fills all but its last eight bytes,
    // and the running position below skips the absent field.
    const DWORD fixedBytes = oldest ? sizeof(fixed) - 8 : sizeof(fixed);
    if (!ReadAll(file.Get(), fixed, fixedBytes)) Fail(kStringLoadFailed);
    const vs::kernel::ByteReader in(fixed);
    size_t at = 0;
    header.sampleRate = in.U32At(at);
    header.bits = in.U32At(at + 4);
    at += 8;
    if (!oldest) {
      header.songLength = in.I64At(at);
      at += 8;
    }
    header.videoPath = in.TextAt(at, kPathBytes);
    at += kPathBytes;
    header.markerCount = in.U32At(at);
    header.markerOffset = in.U64At(at + 4);
    header.channelCount = in.U32At(at + 12);
    // The table is sized only once it is known to lie in the file.
    const uint64_t tableAt = Tell(file.Get());
    const uint64_t tableBytes = 8ull * header.channelCount;
    // Comparing with what remains, instead of adding to the position, keeps a huge count from
    // wrapping round the test. Three channels need 24 bytes after the current position.
    if (tableAt > header.fileSize || tableBytes > header.fileSize - tableAt) Fail(kStringOffsetsFailed);
    std::vector<BYTE> table;
    try {
      table.resize(static_cast<size_t>(tableBytes));
    } catch (const std::bad_alloc&) {
      Fail(kStringNoMemory);
    }
    if (!ReadAll(file.Get(), table.data(), static_cast<DWORD>(tableBytes))) Fail(kStringOffsetsFailed);
    const vs::kernel::ByteReader offsets(table);
    for (uint32_t i = 0; i < header.channelCount; ++i) header.offsets.push_back(offsets.U64At(8ull * i));
    // Must come before any channel is loaded: LoadChannel divides by bits / 8, which this limits
    // to 1 or 2.
    if (header.sampleRate < 2000 || header.sampleRate > 96000 || (header.bits != 8 && header.bits != 16))
      Fail(kStringBadProject);
    tag_ = tagText;

    PrepareDocument(static_cast<WORD>(header.bits), header.sampleRate);
    for (uint32_t i = 0; i < header.channelCount; ++i) LoadChannel(file.Get(), header, i, header.offsets[i]);

    // An import into an existing document takes the channels but not the file's markers.
    if (newDocument_) {
      const uint64_t markerBytes = static_cast<uint64_t>(header.markerCount) * kMarkerBytes;
      // The offset is tested here so that the subtraction on the next line can't go below zero.
      if (!SeekTo(file.Get(), header.markerOffset) || header.markerOffset > header.fileSize) Fail(kStringSeekFailed);
      if (markerBytes > header.fileSize - header.markerOffset) Fail(kStringMarkersFailed);
      BYTE record[kMarkerBytes];
      for (uint32_t m = 0; m < header.markerCount; ++m) {
        if (!ReadAll(file.Get(), record, kMarkerBytes)) Fail(kStringMarkersFailed);
        AddFileMarker(ReadMarker(record), 0);
      }
    }
    // Every channel's track has its label.
    for (uint32_t i = 0; i < header.channelCount && firstNewTrack_ >= 0; ++i) {
      MarkerRecord label;
      if (!markers_->GetTrackLabel(firstNewTrack_ + static_cast<LONG>(i), &label)) {
        label.track = markers_->TrackIndexToId(firstNewTrack_ + static_cast<LONG>(i));
        label.id = 0;
        label.type = kMarkerLabel;
        RunInTransaction(NewCommand<AddMarkInfoCommand>(nullptr, markers_, label).Get());
      }
    }
    if (newDocument_) {
      ApplyVideoPath(header.videoPath);
      ApplyLegacyWorkspace(header.block);
    }
  } catch (const Failure& failure) {
    code = failure.code;
  } catch (const CVsSSException&) {
    code = kStringLoadFailed;
  }
  // Releases the file before the failure path runs, and before the Save below is given the same
  // path.
  file.Close();
  if (code != -1) {
    AbandonLoad(code);
    return 0;
  }
  temporaries_.clear();
  imported_.clear();
  // The caller is handed a transaction even if no step of the load has started one.
  if (!transaction_) {
    try {
      EnsureTransaction();
    } catch (const Failure& failure) {
      AbandonLoad(failure.code);
      return 0;
    }
  }
  file.Close();
  // Detach passes ownership to the caller. Without an out pointer the transaction stays in the
  // member.
  if (importCommand) *importCommand = transaction_.Detach();
  // Older files are offered a rewrite in the current version.
  const std::string version = header.version == kLegacyOlder ? std::string(kLegacyVersion) : header.version;
  if (version != kLegacyVersion && host_ &&
      host_->MessageBoxById(kStringConvertOldProject, MB_YESNO | MB_ICONQUESTION) == IDYES) {
    // Loading has already succeeded, so the return value doesn't depend on the answer or on this
    // save.
    Save(path);
  }
  return 1;
}

void ProjectFileV1::LoadChannel(HANDLE file, const Header& header, uint32_t index, uint64_t offset) {
  // Offsets come straight from the file. The first test protects the subtraction in the second,
  // and both are needed because seeking past the end succeeds.
  if (offset > header.fileSize || kChannelHeaderBytes > header.fileSize - offset || !SeekTo(file, offset))
    Fail(kStringSeekFailed);
  BYTE bytes[kChannelHeaderBytes];
  if (!ReadAll(file, bytes, kChannelHeaderBytes)) Fail(kStringLoadFailed);
  ChannelHeader1 channel;
  channel.Read(bytes);
  if (channel.size != kChannelHeaderBytes) Fail(kStringFileVersion);
  WORD documentBits = 16;
  multiTrack_->GetBitsPerSample(&documentBits);
  const DWORD documentRate = document_->GetSampleRate();
  const WORD fileBits = static_cast<WORD>(header.bits);
  const uint64_t sampleBytes = fileBits / 8;
  const uint64_t dataAt = offset + kChannelHeaderBytes;
  // Dividing the remaining bytes avoids an overflow that multiplying the length could cause. With
  // 1000 bytes left and 16-bit samples, at most 500 samples are accepted.
  if (channel.length < 0 || static_cast<uint64_t>(channel.length) > (header.fileSize - dataAt) / sampleBytes)
    Fail(kStringLoadFailed);
  const uint64_t dataBytes = static_cast<uint64_t>(channel.length) * sampleBytes;

  ComPtr<ITrack> track;
  // Channels are numbered from 1 in the key, which also carries the document's format, not the
  // file's. A source already registered under it is used again and the samples aren't read.
  const StreamInstanceKey key = ProjectKey(static_cast<WORD>(index + 1), 1, documentBits, documentRate);
  if (ComPtr<IStreamInstance> source = FindRegistered(key)) {
    ComPtr<IEnumStreamInstance> list;
    if (VnCreateEnumStreamInstance(list.ReleaseAndGetAddressOf()) < 0 || list->Add(source.Get(), 0) < 0)
      Fail(kStringLoadFailed);
    track = ImportInstances(list.Get());
  } else {
    // The channel's samples into a data file, and their peaks through a heap stream beside it.
    PathPair pair;
    const char* made = MakeTempFileName(pair);
    if (!made || !*made) Fail(kStringLoadFailed);
    const std::string data = made;
    KeepTemporary(data);
    std::string peaks;
    {
      // Opened without sharing, so nothing else can open the data file until this block ends; the
      // import and the conversion below depend on that.
      FileHandle out(CreateFileA(data.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!out.Valid()) Fail(kStringLoadFailed);
      ComPtr<IHeapStream> heap;
      WaveFormat format;
      format.SetDefaultForChannels(header.sampleRate, fileBits, 1);
      if (VnCreateStreamObject(IID_IHeapStream, heap.ReleaseAndGetVoidAddressOf()) < 0 || heap->Init(&format, 1024) < 0)
        Fail(kStringLoadFailed);
      char name[MAX_PATH] = {};
      heap->GetFileName(name, MAX_PATH - 1);
      if (name[0]) KeepTemporary(name);
      peaks = name;
      std::vector<BYTE> block(kProjectCopyBlock);
      // Errors are held in code instead of leaving the block at once, so that the heap stream is
      // closed and the progress display ended first.
      LONG code = -1;
      ProgressBegin(kStringLoadingProject, static_cast<int>(index + 1), static_cast<int>(header.channelCount));
      try {
        uint64_t done = 0;
        while (done < dataBytes) {
          const DWORD count = static_cast<DWORD>(std::min<uint64_t>(kProjectCopyBlock, dataBytes - done));
          if (!ReadAll(file, block.data(), count)) Fail(kStringLoadFailed);
          WriteAll(out.Get(), block.data(), count);
          heap->Write(block.data(), count);
          done += count;
          ProgressStep(done, dataBytes);
        }
      } catch (const Failure& failure) {
        code = failure.code;
      } catch (const CVsSSException&) {
        code = kStringLoadFailed;
      }
      // Closing can fail too, but an earlier error keeps precedence.
      if (heap->Close() < 0 && code == -1) code = kStringLoadFailed;
      ProgressEnd(code == -1, dataBytes);
      if (code != -1) Fail(code);
    }
    // Samples already in the document's format are imported under the same key that the lookup
    // above used. Others are converted first.
    if (header.sampleRate == documentRate && fileBits == documentBits) {
      const StreamInstanceKey projectKey = ProjectKey(static_cast<WORD>(index + 1), 1, documentBits, documentRate);
      track = ImportInstances(ListOf(projectKey, data, peaks).Get());
    } else {
      StreamInstanceKey dataKey{};
      // copy adds no terminator; the zeroed key supplies it, which is why one character is held
      // back.
      data.copy(dataKey.path, MAX_PATH - 1);
      dataKey.channels = 1;
      dataKey.bitsPerSample = fileBits;
      dataKey.sampleRate = header.sampleRate;
      ComPtr<IEnumStreamInstance> converted;
      {
        // The list lives in its own scope so that it is released before the files it names are
        // deleted.
        ComPtr<IEnumStreamInstance> list = ListOf(dataKey, data, peaks);
        converted = ConvertToDocument(list.Get(), header.sampleRate, fileBits);
      }
      DeleteFileA(data.c_str());
      DeleteFileA(peaks.c_str());
      track = ImportInstances(converted.Get());
    }
  }

  LONG trackIndex = -1;
  multiTrack_->IndexOfTrack(track.Get(), &trackIndex);
  int64_t length = 0;
  track->GetLength(&length);
  if (track->SetStart(PlacedStart(channel.start, header.sampleRate, length)) < 0) Fail(kStringLoadFailed);
  // HundredthsToGain has 10000 as unity and the engine has 1.0: level 0 gives 1.0, -602 about 0.5,
  // and 350 or more gives 1.5.
  track->SetVolume(static_cast<float>(HundredthsToGain(channel.level) * 0.0001));
  // The file's range of -10000 to 10000 becomes -1 to 1.
  track->SetPan(static_cast<float>(channel.pan * 0.0001));
  // The flag is the file's only mute: the open road derives the engine's silencing from the
  // document's mute and solo flags, so both take it.
  const LONG muted = channel.silenced != '0' ? 1 : 0;
  track->SetSilenced(muted);
  document_->SetTrackFlag(trackIndex, kTrackMute, muted);
  // An older file's "FILLER" holds no colour: the track gets the default one.
  document_->SetTrackColor(trackIndex, channel.filler ? 0 : channel.colour);
  if (channel.filler) document_->GetTrackColor(trackIndex);
}

void ProjectFileV1::ApplyLegacyWorkspace(const LegacyBlock& block) {
  BYTE* header = document_->GetHeaderBlock();
  if (!header) return;
  // Words that the legacy block doesn't have are left at zero rather than keeping values from the
  // previous state.
  std::memset(header, 0, ProjectHeader::kBlockBytes);
  records::FieldWriter fields(std::span<BYTE>(header, ProjectHeader::kBytes));
  fields.Int(0, static_cast<uint32_t>(ProjectHeader::kBytes));
  LegacyBlock words = block;
  // Keeps the low seven bits, as Save does: 0xFF becomes 0x7F. The copy is needed because the
  // caller's block is const.
  words.options &= 0x7F;
  WalkHeaderWords(fields, words);
  document_->RefreshViews();
}

// ---- writing ----

LONG ProjectFileV1::Save(const char* path) {
  if (!path || !*path || !document_ || !multiTrack_ || !markers_) return 0;
  WORD engineBits = 16;
  multiTrack_->GetBitsPerSample(&engineBits);
  // Starts from the engine's depth in case the document declares none.
  WORD declaredBits = engineBits;
  DWORD declaredRate = 0;
  document_->GetDeclaredFormat(&declaredBits, &declaredRate);
  const DWORD rate = document_->GetSampleRate();
  // The rate limits are the ones Load enforces, so a file outside them could not be opened again.
  if (rate < 2000 || rate > 96000 || declaredBits > 16 || engineBits > 16) {
    if (host_) host_->MessageBoxById(kStringCannotSaveV1, MB_OK | MB_ICONWARNING);
    return 0;
  }
  const std::string target = path;
  std::string temporary;
  HRESULT result = BeginSave(target, &temporary);
  if (result < 0) {
    ReportSaveFailure(result);
    return 0;
  }
  const std::string tag = std::string(kLegacyTagStart) + kLegacyVersion;
  try {
    FileHandle out(CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out.Valid()) throw CVsSSException(LastWindowsError());
    const LONG tracks = document_->GetTrackCount();
    uint32_t channels = 0;
    // Counts channels, not tracks: one mono and one stereo track make 3, and so a table of 24
    // bytes.
    for (LONG i = 0; i < tracks; ++i) channels += document_->GetTrackChannels(i);
    uint32_t markerCount = 0;
    // Built before the head because the size of the records shifts the offset of each channel.
    const std::vector<BYTE> markers = BuildMarkerRecords(true, &markerCount);
    const BYTE* header = document_->GetHeaderBlock();
    LegacyBlock block;
    const double zoom = document_->GetViewZoom();
    if (header) {
      records::FieldReader fields(std::span<const BYTE>(header, ProjectHeader::kBytes));
      WalkHeaderWords(fields, block);
      block.options &= 0x7F;
    }
    // A positive view zoom overrides the stored word, with its fraction cut off: 2.9 is saved as
    // 2.
    if (zoom > 0) block.zoom = static_cast<uint32_t>(static_cast<int64_t>(zoom));
    std::vector<BYTE> head(kLegacyFixedBytes + 8ull * channels, 0);
    vs::kernel::ByteWriter fixed(head);
    // Copies exactly 16 characters, so the tag start and the version must together be that long.
    std::memcpy(head.data(), tag.data(), 16);
    fixed.U32At(16, kLegacyHeaderSize);
    block.Write(head.data() + 20);
    // The positions from here on have to match the order in which Load reads the newer layout.
    fixed.U32At(1016, rate);
    fixed.U32At(1020, engineBits);
    fixed.U64At(1024, static_cast<uint64_t>(document_->GetTotalLength()));
    fixed.TextAt(1032, document_->GetVideoPath(), kPathBytes);
    fixed.U32At(1292, markerCount);
    // The markers follow the offset table directly.
    fixed.U64At(1296, kLegacyFixedBytes + 8ull * channels);
    fixed.U32At(1304, channels);
    const uint64_t sampleBytes = engineBits / 8;
    uint64_t at = kLegacyFixedBytes + 8ull * channels + markers.size();
    size_t slot = 0;
    for (LONG i = 0; i < tracks; ++i) {
      // Offsets are fixed before any sample is written, so this size must equal what the loop
      // below appends. A 16-bit channel of 1000 samples takes its header plus 2000 bytes.
      const uint64_t bytes = kChannelHeaderBytes + sampleBytes * static_cast<uint64_t>(document_->GetTrackExtent(i, 0));
      // The slots run track by track and channel by channel, in the same order as the blocks are
      // written.
      for (WORD c = 0; c < document_->GetTrackChannels(i); ++c, ++slot) {
        fixed.U64At(kLegacyFixedBytes + 8 * slot, at);
        at += bytes;
      }
    }
    WriteAll(out.Get(), head.data(), head.size());
    WriteAll(out.Get(), markers.data(), markers.size());

    uint32_t channelNumber = 0;
    std::vector<BYTE> block102400(kProjectCopyBlock);
    for (LONG i = 0; i < tracks; ++i) {
      ComPtr<ITrack> track;
      if (multiTrack_->GetTrack(static_cast<DWORD>(i), track.ReleaseAndGetAddressOf()) < 0 || !track)
        throw CVsSSException(kNoSuchTrack);
      WORD trackChannels = 1;
      track->GetChannels(&trackChannels);
      int64_t length = 0, start = 0;
      track->GetLength(&length);
      track->GetStart(&start);
      ChannelTempFiles files(host_);
      // Deletes the split files when the track is done or an exception leaves the loop. Each input
      // handle belongs to an inner scope and is closed by then.
      struct Guard {
        ChannelTempFiles& files;
        ~Guard() { files.DeleteDataFiles(); }
      } guard{files};
      {
        ComPtr<ITrackSampleSource> source;
        if (track->GetSampleSource(source.ReleaseAndGetAddressOf(), kRewriteSourceKind) < 0 || !source)
          throw CVsSSException(E_FAIL);
        const int64_t end = start + length;
        // Limits the source to the track's own span on the timeline; for start 500 and length 1000
        // that is 500 to 1500.
        source->SetLoopRange(&start, &end);
        source->Rewind();
        const HRESULT split = files.SplitData(source.Get(), engineBits, rate, trackChannels, length);
        if (split < 0) throw CVsSSException(split);
      }
      float volume = 1, pan = 0;
      track->GetVolume(&volume);
      track->GetPan(&pan);
      LONG silenced = 0;
      track->GetSilenced(&silenced);
      for (WORD c = 0; c < trackChannels; ++c) {
        ++channelNumber;
        ChannelHeader1 channel;
        channel.length = length;
        channel.start = start;
        channel.level = GainToHundredths(static_cast<double>(volume) * 10000.0);
        // The channels of a stereo track become separate mono tracks on loading, so they are
        // stored at opposite extremes and the track's own pan isn't written. A mono pan of 0.25 is
        // stored as 2500.
        channel.pan = trackChannels == 2 ? (c == 0 ? -10000 : 10000) : static_cast<int32_t>(pan * 10000.0);
        channel.silenced = silenced ? '1' : '0';
        channel.colour = document_->GetTrackColor(i);
        BYTE bytes[kChannelHeaderBytes];
        channel.Write(bytes);
        WriteAll(out.Get(), bytes, sizeof(bytes));
        // An empty channel consists of its header alone, and no data file is opened for it.
        if (length <= 0) continue;
        FileHandle in(CreateFileA(files.DataFileName(c).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!in.Valid()) throw CVsSSException(LastWindowsError());
        const uint64_t expected = sampleBytes * static_cast<uint64_t>(length);
        ProgressBegin(kStringSavingProject, static_cast<int>(channelNumber), static_cast<int>(channels));
        uint64_t done = 0;
        // Copies until the data file yields no more bytes; the expected size only feeds the
        // progress display.
        for (;;) {
          DWORD got = 0;
          if (!ReadFile(in.Get(), block102400.data(), kProjectCopyBlock, &got, nullptr)) throw CVsSSException(LastWindowsError());
          if (got == 0) break;
          WriteAll(out.Get(), block102400.data(), got);
          done += got;
          ProgressStep(done, expected);
        }
        ProgressEnd(true, expected);
      }
    }
  } catch (const CVsSSException& e) {
    result = e.Code();
  } catch (const Failure& failure) {
    result = static_cast<HRESULT>(failure.code);
  }
  // Reached after success and after an exception, so a progress display interrupted by a throw is
  // ended too.
  ProgressEnd(false, 0);
  // The output handle was closed with the try block, so the temporary file is free here. An error
  // from the writing is passed in along with both names.
  result = FinishSave(target, temporary, result);
  if (result < 0) {
    ReportSaveFailure(result);
    return 0;
  }
  tag_ = tag;
  return 1;
}
