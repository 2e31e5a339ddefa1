// Generations 2 and 4: the chunk trees under "VLSOUND ", read into the document through the
// "Import" transaction and written from it.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/chunk/chunk_file.h"
#include "common/format/temp_files.h"
#include "common/records/field_walk.h"
#include "common/stream/stream_exception.h"
#include "editor/document/channel_temp_files.h"
#include "editor/document/command_steps.h"
#include "editor/document/journal_chunks.h"
#include "editor/document/project_file.h"
#include "editor/document/project_header.h"
#include "editor/document/track_commands.h"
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

namespace {

// The packed depths 20 and 24 count as valid just for a chunk4 file, because generation 4 is the
// one whose samples CopyChunkToFile can unpack. A generation 2 file naming 24 bits is therefore
// turned away by ValidateHeader.
bool IsBits(uint32_t bits, bool chunk4) {
  return bits == 8 || bits == 16 || bits == 32 || (chunk4 && (bits == 20 || bits == 24));
}

// Depths above 16 are held as 32-bit samples once loaded, so 20, 24 and 32 all give 32, while 8
// and 16 stay as they are. FinishTrack compares this value, not the stored depth, with the
// document's bits.
WORD EngineBitsOf(uint32_t bits) { return static_cast<WORD>(bits > 16 ? 32 : bits); }

// The end of the innermost open chunk's data, or of the file.
uint64_t ParentEnd(IChunkFile* file, uint64_t fileSize) {
  // With no chunk open there is no parent to ask, so the file's own end is the limit.
  if (file->GetChunkDepth() == 0) return fileSize;
  const ChunkInfo* parent = file->GetCurrentChunk();
  return parent->dataOffset + parent->size;
}

std::string IdText(const ChunkInfo& info) {
  // Eight id characters and a terminator; the zero fill keeps the text terminated.
  char text[9] = {};
  StreamIdToText(info.idLow, info.idHigh, text, sizeof(text));
  return text;
}

std::string TrackChunkId(int number) {
  char id[16];
  // Padding to five digits makes the id exactly eight characters for numbers up to 99999: track 7
  // becomes "TRK00007". ReadTracks parses the same form back.
  std::snprintf(id, sizeof(id), "TRK%05d", number);
  return id;
}

StreamId IdOf(const std::string& text) { return StreamId::FromText(text.c_str()); }

// `size` is the data's size when it is known before they are written, so that leaving the chunk
// need not go back to its header; leaving writes the true size in any case.
void Create(IChunkFile* file, StreamId id, uint64_t size = 0) {
  ChunkInfo info;
  info.idLow = id.lo;
  info.idHigh = id.hi;
  info.size = size;
  // A new chunk stays open after this returns, so the caller owes one Ascend for each successful
  // Create.
  if (file->CreateChunk(&info, 0) != 0) throw CVsSSException(E_FAIL);
}

void WriteBytes(IChunkFile* file, const BYTE* bytes, size_t count) {
  // A count of zero makes no call at all, which lets empty chunks pass a null pointer. A short
  // write is reported as a full disk.
  if (count && file->Write(bytes, static_cast<DWORD>(count)) != static_cast<LONG>(count))
    throw CVsSSException(HRESULT_FROM_WIN32(ERROR_DISK_FULL));
}

// For chunks whose whole content is already in memory. The chunk is opened and left here, so the
// caller's nesting depth is the same afterwards.
void WriteChunk(IChunkFile* file, StreamId id, const BYTE* bytes, size_t count) {
  Create(file, id, count);
  WriteBytes(file, bytes, count);
  file->Ascend();
}

}  // namespace

// One track chunk as it is read.
struct ProjectFileChunks::TrackRead {
  // The number from the chunk's id, counted from zero. Registration keys and progress use it plus
  // one.
  int number = 0;
  bool infoSeen = false;
  TrackInfo4 info4;
  TrackInfo2 info2;
  WORD channels = 1;
  // Set when the samples are already registered under this track's key. ReadTrack then skips
  // copying the data and peak chunks, and FinishTrack imports this instance instead.
  ComPtr<IStreamInstance> source;
  std::string data;
  // Size of the copied file, not of the chunk: unpacking turns 3 bytes into 4, so the two can
  // differ.
  uint64_t dataBytes = 0;
  bool dataSeen = false;
  std::string peaks;
  bool envelopeSeen[5] = {};
  std::vector<BYTE> envelopes[5];  // the 12-byte records
  // Records including the first, which carries the default value. Zero means the file gave nothing
  // for this envelope, and ApplyTrackProperties falls back to its own default.
  uint32_t envelopeCount[5] = {};
};

// These accessors hide which generation's info record is filled in. While reading they mean
// something only after ReadHeader has succeeded.
DWORD ProjectFileChunks::FileRate() const { return generation_ == 4 ? info4_.sampleRate : info2_.sampleRate; }
// The depth the project declares, which Load hands to PrepareDocument. It may differ from the
// depth of the samples in the chunks: Save declares 20 but stores 24 for a 20-bit project.
WORD ProjectFileChunks::FileBits() const {
  return static_cast<WORD>(generation_ == 4 ? info4_.declaredBits : info2_.bits);
}
// The depth the sample data are laid out in. It decides whether data chunks are unpacked and which
// format a track is converted from.
WORD ProjectFileChunks::StoredBits() const {
  return static_cast<WORD>(generation_ == 4 ? info4_.storedBits : info2_.bitsAgain);
}
int ProjectFileChunks::FileTrackCount() const {
  // Generation 2 counts channels because its track chunks are mono, so one stereo track counts as
  // two. ReadTracks doesn't compare this number with the chunks it finds.
  return static_cast<int>(generation_ == 4 ? info4_.trackCount : info2_.channelCount);
}

namespace {

// Enters the first following sibling with the id (null: the next one) inside the innermost open
// chunk; false when there is none. A chunk whose data would leave its parent or the file is damage.
bool Enter(IChunkFile* file, uint64_t fileSize, const StreamId* id, ChunkInfo* out = nullptr) {
  // The limit has to be taken before descending, since afterwards the current chunk is the child
  // and its parent's end can no longer be asked for this way.
  const uint64_t end = std::min(ParentEnd(file, fileSize), fileSize);
  const LONG result = id ? file->DescendById(id->lo, id->hi, kChunkFind) : file->DescendById(0, 0, 0);
  if (result != 0) return false;
  const ChunkInfo* chunk = file->GetCurrentChunk();
  // Comparing the size with the room left, instead of adding offset and size, can't wrap around
  // for a huge size. The offset test comes first so that the subtraction can't go below zero. The
  // throw leaves the chunk open, which is fine because the load ends there.
  if (chunk->dataOffset > end || chunk->size > end - chunk->dataOffset) throw CVsSSException(E_FAIL);
  if (out) *out = *chunk;
  return true;
}

// Reads exactly `count` bytes of the current chunk.
void ReadExactly(IChunkFile* file, BYTE* out, size_t count) {
  if (count && file->Read(out, static_cast<DWORD>(count)) != static_cast<LONG>(count)) throw CVsSSException(E_FAIL);
}

// At most `cap` bytes of a chunk of `size`, into a zero-filled buffer of `cap` bytes.
std::vector<BYTE> ReadCapped(IChunkFile* file, uint64_t size, size_t cap) {
  std::vector<BYTE> bytes(cap, 0);
  ReadExactly(file, bytes.data(), static_cast<size_t>(std::min<uint64_t>(size, cap)));
  return bytes;
}

}  // namespace

// ---- reading ----

LONG ProjectFileChunks::Load(const char* path, LONG, IEditCommand** importCommand) {
  // Runs in a fixed order: header, validation, document setup, tracks, then markers, with the view
  // settings last and just for a new document. Failures end up as one code, and cleanup happens in
  // one place after the file is released. Returns 1 on success, and then hands the transaction to
  // the caller if it asked for it; returns 0 otherwise.
  if (importCommand) *importCommand = nullptr;
  if (!path || !document_ || !multiTrack_ || !markers_) return 0;
  path_ = path;
  creator_ = kUnknownCreator;
  // -1 stands for no failure; a Failure caught below replaces it with its own code.
  LONG code = -1;
  ChunkFileRef file(CreateChunkFile());
  try {
    if (!file) Fail(kStringLoadFailed);
    try {
      file->SetFileName(path);
      file->Open(kStreamFileRead);
    } catch (const CVsSSException&) {
      Fail(kStringLoadFailed);
    }
    try {
      ReadHeader(file.Get());
    } catch (const CVsSSException&) {
      Fail(kStringLoadFailed);
    }
    // Must come before the document is prepared, so a rate or depth out of range is refused before
    // PrepareDocument acts on it.
    ValidateHeader();
    PrepareDocument(FileBits(), FileRate());
    if (generation_ == 4) TakeDocumentType(info4_.documentType == 1);
    try {
      ReadTracks(file.Get());
      ReadMarkers(file.Get());
    } catch (const CVsSSException&) {
      Fail(kStringLoadFailed);
    }
    // Importing into an existing document leaves its video path and view settings as they were.
    if (newDocument_) {
      ApplyVideoPath(generation_ == 4 ? info4_.videoPath : info2_.videoPath);
      ApplyWorkspace();
    }
  } catch (const Failure& failure) {
    code = failure.code;
  }
  // The chunk file is let go before AbandonLoad runs, and on success before the caller gets the
  // command.
  file.Reset();
  if (code != -1) {
    AbandonLoad(code);
    return 0;
  }
  // Forgets the names without deleting the files, in contrast to DeleteTemporaries: the loaded
  // tracks may still be using them.
  temporaries_.clear();
  imported_.clear();
  if (importCommand) {
    // A project without tracks may have reached this point with no transaction begun, and the
    // caller still gets a command to work with.
    if (!transaction_) EnsureTransaction();
    *importCommand = transaction_.Detach();
  }
  return 1;
}

// Fills the info and workspace records of the current generation and the creator text from the
// file head. Chunks may come in any order and unknown ones are skipped, but the info chunk is
// required. The walk starts from the file's beginning, so it doesn't depend on an earlier
// position.
void ProjectFileChunks::ReadHeader(IChunkFile* file) {
  const uint64_t size = file->GetSize();
  file->Seek(0, 0);
  if (!Enter(file, size, &kRoot)) Fail(kStringLoadFailed);
  if (!Enter(file, size, &kFileHead)) Fail(kStringFileVersion);
  bool infoSeen = false;
  ChunkInfo chunk;
  while (Enter(file, size, nullptr, &chunk)) {
    const StreamId id(chunk.idLow, chunk.idHigh);
    if (generation_ == 4 && id == kFileInfo4) {
      // Read also gets the number of bytes the file really held, so it can tell a short record
      // from one whose tail is zero. The buffer is a temporary that lives until the end of this
      // statement, so the record must not keep a pointer to it.
      info4_.Read(ReadCapped(file, chunk.size, FileInfo4::kBytes).data(), static_cast<size_t>(std::min<uint64_t>(chunk.size, FileInfo4::kBytes)));
      infoSeen = true;
    } else if (generation_ == 2 && id == kFileInfo2) {
      info2_.Read(ReadCapped(file, chunk.size, FileInfo2::kBytes).data(), static_cast<size_t>(std::min<uint64_t>(chunk.size, FileInfo2::kBytes)));
      infoSeen = true;
    } else if (generation_ == 4 && id == kWorkspace4) {
      workspace4_.Read(ReadCapped(file, chunk.size, Workspace4::kBytes).data(), Workspace4::kBytes);
      haveWorkspace_ = true;
    } else if (generation_ == 2 && id == kWorkspace2) {
      workspace2_.Read(ReadCapped(file, chunk.size, Workspace2::kBytes).data(), Workspace2::kBytes);
      haveWorkspace_ = true;
    } else if (id == kCreator) {
      const std::vector<BYTE> text = ReadCapped(file, chunk.size, kCreatorKeep);
      creator_ = vs::kernel::ByteReader(text).TextAt(0, kCreatorKeep);
    }
    // Leaves the child whether or not it was recognised, so that the next Enter looks for its
    // following sibling.
    file->Ascend();
  }
  file->Ascend();
  file->Ascend();
  // Checked after the walk, because a head holding just the other generation's info chunk is
  // otherwise passed over without complaint.
  if (!infoSeen) Fail(kStringFileVersion);
}

void ProjectFileChunks::ValidateHeader() {
  const DWORD rate = FileRate();
  const bool four = generation_ == 4;
  // Both depths are tested, since the declared one sets up the document and the stored one drives
  // the unpacking and conversion.
  if (rate < 2000 || rate > 192000 || !IsBits(FileBits(), four) || !IsBits(StoredBits(), four)) Fail(kStringBadProject);
}

// Each track is read completely and then added to the document before the next is entered, so
// document order follows chunk order, not the numbers in the ids. A failure part way leaves
// earlier tracks in place for Load's AbandonLoad call to deal with.
void ProjectFileChunks::ReadTracks(IChunkFile* file) {
  const uint64_t size = file->GetSize();
  file->Seek(0, 0);
  if (!Enter(file, size, &kRoot)) Fail(kStringLoadFailed);
  if (!Enter(file, size, &kTracks)) Fail(kStringFileVersion);
  firstNewTrack_ = -1;
  ChunkInfo chunk;
  while (Enter(file, size, nullptr, &chunk)) {
    const std::string id = IdText(chunk);
    int number = -1;
    int used = 0;
    // The whole id must be "TRK" and a number.
    if (std::sscanf(id.c_str(), "TRK%d%n", &number, &used) != 1 || used != static_cast<int>(id.size()) || number < 0 ||
        number >= 0xFFFF)
      Fail(kStringFileVersion);
    TrackRead track;
    track.number = number;
    ReadTrack(file, number, track);
    FinishTrack(track);
    file->Ascend();
  }
  file->Ascend();
  file->Ascend();
}

// Collects one track's chunks without touching the document; FinishTrack does that afterwards. The
// info chunk must come before envelopes, data and peaks, because the channel count and the lookup
// for registered samples come from it.
void ProjectFileChunks::ReadTrack(IChunkFile* file, int number, TrackRead& track) {
  const uint64_t size = file->GetSize();
  WORD documentBits = 16;
  multiTrack_->GetBitsPerSample(&documentBits);
  ChunkInfo chunk;
  while (Enter(file, size, nullptr, &chunk)) {
    const StreamId id(chunk.idLow, chunk.idHigh);
    if (id == kTrackInfo4 || id == kTrackInfo2) {
      // The info of the other generation, or a second one, is not a track this reader can read.
      if ((id == kTrackInfo4) != (generation_ == 4) || track.infoSeen) Fail(kStringBadProject);
      if (generation_ == 4) {
        const size_t kept = static_cast<size_t>(std::min<uint64_t>(chunk.size, TrackInfo4::kBytes));
        track.info4.Read(ReadCapped(file, chunk.size, TrackInfo4::kBytes).data(), kept);
        const uint32_t channels = track.info4.channels;
        // Mono, stereo and 5.1 are the layouts accepted. The test is made on the 32-bit value,
        // before the cast to WORD could cut a wrong count down to a valid one.
        if (channels != 1 && channels != 2 && channels != 6) Fail(kStringBadProject);
        track.channels = static_cast<WORD>(channels);
      } else {
        track.info2.Read(ReadCapped(file, chunk.size, TrackInfo2::kBytes).data(),
                         static_cast<size_t>(std::min<uint64_t>(chunk.size, TrackInfo2::kBytes)));
        if (track.info2.channels != 1) Fail(kStringBadProject);
        track.channels = 1;
      }
      // Looks the samples up under the document's format rather than the file's, which is the key
      // FinishTrack uses for files it imports without conversion.
      track.source = FindRegistered(ProjectKey(static_cast<WORD>(number + 1), track.channels, documentBits,
                                               document_->GetSampleRate()));
      track.infoSeen = true;
    } else if (id == kEnvelopes) {
      if (generation_ != 4 || !track.infoSeen) Fail(kStringFileVersion);
      ReadEnvelopes(file, track);
    } else if (id == kTrackData) {
      if (!track.infoSeen || track.dataSeen) Fail(kStringFileVersion);
      track.dataSeen = true;
      if (!track.source) {
        // 20-bit and 24-bit samples both take three bytes in the chunk, so one unpacking routine
        // serves both.
        const bool unpack = generation_ == 4 && (StoredBits() == 20 || StoredBits() == 24);
        track.data = CopyChunkToFile(file, chunk.size, number, unpack, track.channels);
        track.dataBytes = 0;
        WIN32_FILE_ATTRIBUTE_DATA attributes{};
        if (GetFileAttributesExA(track.data.c_str(), GetFileExInfoStandard, &attributes))
          track.dataBytes = static_cast<uint64_t>(attributes.nFileSizeHigh) << 32 | attributes.nFileSizeLow;
      }
    } else if (id == kPeakData) {
      if (!track.infoSeen) Fail(kStringFileVersion);
      // With a registered source the stored peaks aren't needed, and a second peak chunk is
      // ignored once the first has been copied.
      if (!track.source && track.peaks.empty()) track.peaks = CopyChunkToFile(file, chunk.size, number, false, 1);
    }
    file->Ascend();
  }
  if (!track.infoSeen) Fail(kStringFileVersion);
}

// Matches the children against the five known ids and keeps their raw records;
// ApplyTrackProperties decodes them once the track exists. Other ids are skipped, a repeated
// envelope is a failure.
void ProjectFileChunks::ReadEnvelopes(IChunkFile* file, TrackRead& track) {
  const uint64_t size = file->GetSize();
  ChunkInfo chunk;
  while (Enter(file, size, nullptr, &chunk)) {
    const StreamId id(chunk.idLow, chunk.idHigh);
    int index = -1;
    for (int e = 0; e < 5; ++e) {
      if (id == kEnvelopeIds[e]) index = e;
    }
    if (index >= 0) {
      if (track.envelopeSeen[index] || chunk.size < 4) Fail(kStringFileVersion);
      BYTE count[4];
      ReadExactly(file, count, 4);
      // Held in 64 bits so that the multiplication by the record size can't wrap. A 28-byte chunk
      // has 24 bytes after the count, so a count of 2 fits and 3 is refused.
      const uint64_t n = vs::kernel::ByteReader(count).U32At(0);
      // The count sizes the records only once they are known to lie in the chunk; no records is
      // an envelope that keeps its default.
      if (n * kEnvelopeRecordBytes > chunk.size - 4) Fail(kStringFileVersion);
      track.envelopes[index].resize(static_cast<size_t>(n * kEnvelopeRecordBytes));
      ReadExactly(file, track.envelopes[index].data(), track.envelopes[index].size());
      track.envelopeCount[index] = static_cast<uint32_t>(n);
      track.envelopeSeen[index] = true;
    }
    file->Ascend();
  }
}

// Copies the rest of the open chunk into a new temporary file and returns its name. Both samples
// and peaks come through here; peaks pass `unpack` as false, which makes the copy byte for byte.
// Errors inside the loop are held back until the handle is closed and the progress ended, then
// raised again.
std::string ProjectFileChunks::CopyChunkToFile(IChunkFile* file, uint64_t size, int number, bool unpack, WORD channels) {
  PathPair pair;
  const char* made = MakeTempFileName(pair);
  if (!made || !*made) Fail(kStringLoadFailed);
  const std::string name = made;
  // Registered before the file is created, so a failure from here on still leaves the name on the
  // cleanup list.
  KeepTemporary(name);
  HANDLE out = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) Fail(kStringLoadFailed);
  // Whole frames only; packed frames become floats one second at a time.
  const uint64_t frameBytes = unpack ? 3ull * channels : 1;
  // A packed stereo frame is 6 bytes, so a 100-byte chunk gives 96 and the last 4 are dropped.
  // Without unpacking the frame is 1 byte and nothing is cut.
  const uint64_t total = size - size % frameBytes;
  // The packed block is a whole number of frames, as is `total`, so no read splits a sample
  // between two blocks.
  const size_t block = unpack ? static_cast<size_t>(FileRate()) * channels * 3 : kProjectCopyBlock;
  std::vector<BYTE> buffer(block);
  std::vector<float> floats(unpack ? block / 3 : 0);
  LONG code = -1;
  ProgressBegin(kStringLoadingProject, number + 1, FileTrackCount());
  try {
    uint64_t done = 0;
    while (done < total) {
      const size_t count = static_cast<size_t>(std::min<uint64_t>(block, total - done));
      ReadExactly(file, buffer.data(), count);
      const BYTE* bytes = buffer.data();
      DWORD bytesOut = static_cast<DWORD>(count);
      if (unpack) {
        UnpackPacked24(buffer.data(), floats.data(), count / 3);
        bytes = reinterpret_cast<const BYTE*>(floats.data());
        // Three packed bytes become one 4-byte float, so 96 bytes read give 128 written.
        bytesOut = static_cast<DWORD>(count / 3 * 4);
      }
      DWORD written = 0;
      if (!WriteFile(out, bytes, bytesOut, &written, nullptr) || written != bytesOut) Fail(kStringLoadFailed);
      done += count;
      ProgressStep(done, total);
    }
  } catch (const CVsSSException&) {
    code = kStringLoadFailed;
  } catch (const Failure& failure) {
    code = failure.code;
  }
  CloseHandle(out);
  ProgressEnd(code == -1, total);
  if (code != -1) Fail(code);
  return name;
}

// Turns the collected chunks into a document track in one of four ways: from samples already
// registered, as an empty track, through conversion, or directly from the copied files. The
// properties are applied last in each case, because they need the finished track and its length.
void ProjectFileChunks::FinishTrack(TrackRead& track) {
  ComPtr<ITrack> made;
  WORD documentBits = 16;
  multiTrack_->GetBitsPerSample(&documentBits);
  const DWORD documentRate = document_->GetSampleRate();
  if (track.source) {
    ComPtr<IEnumStreamInstance> list;
    if (VnCreateEnumStreamInstance(list.ReleaseAndGetAddressOf()) < 0 || list->Add(track.source.Get(), 0) < 0)
      Fail(kStringLoadFailed);
    made = ImportInstances(list.Get());
  } else if (track.data.empty() || track.dataBytes == 0) {
    // A track without samples comes back as an empty track.
    DeleteTemporaries();
    ComPtr<IEditCommand> insert = NewCommand<InsertTrackCommand>(nullptr, document_, track.channels, -1);
    RunInTransaction(insert.Get());
    firstImport_ = false;
    LONG count = 0;
    multiTrack_->GetTrackCount(&count);
    // The command was given no track to return, so the new one is fetched as the last in the list;
    // the insert position of -1 puts it there.
    multiTrack_->GetTrack(static_cast<DWORD>(count - 1), made.ReleaseAndGetAddressOf());
    if (!made) Fail(kStringLoadFailed);
    if (firstNewTrack_ == -1) firstNewTrack_ = count - 1;
  } else {
    const DWORD fileRate = FileRate();
    // The copied file already holds floats if the chunk was packed, so a 24-bit project is
    // compared as 32-bit and needs no conversion in a 32-bit document at the same rate.
    const WORD fileBits = EngineBitsOf(StoredBits());
    if (fileRate != documentRate || fileBits != documentBits) {
      StreamInstanceKey key{};
      // The key starts out zeroed and at most MAX_PATH - 1 characters are copied, so the path
      // stays terminated.
      track.data.copy(key.path, MAX_PATH - 1);
      key.channels = track.channels;
      key.bitsPerSample = fileBits;
      key.sampleRate = fileRate;
      ComPtr<IEnumStreamInstance> converted;
      {
        // The inner block releases this list before the files behind it are deleted; the converted
        // list is what gets imported.
        ComPtr<IEnumStreamInstance> source = ListOf(key, track.data, track.peaks);
        converted = ConvertToDocument(source.Get(), fileRate, fileBits);
      }
      DeleteFileA(track.data.c_str());
      if (!track.peaks.empty()) DeleteFileA(track.peaks.c_str());
      made = ImportInstances(converted.Get());
    } else {
      if (track.peaks.empty())
        track.peaks = BuildPeakFile(track.data, fileRate, fileBits, track.channels, 1, FileTrackCount());
      // Matches the key ReadTrack looks up: number plus one, channels, and the document's depth
      // and rate. Both places must change together, or registered samples would no longer be
      // found.
      const StreamInstanceKey key =
          ProjectKey(static_cast<WORD>(track.number + 1), track.channels, documentBits, documentRate);
      made = ImportInstances(ListOf(key, track.data, track.peaks).Get());
    }
  }
  ApplyTrackProperties(made.Get(), track);
}

// Positions in the file count samples at the file's rate, so start and envelope points are
// rescaled to the document. Generation 4 carries envelopes and surround settings, generation 2
// just a volume and a pan.
void ProjectFileChunks::ApplyTrackProperties(ITrack* track, const TrackRead& read) {
  LONG index = -1;
  multiTrack_->IndexOfTrack(track, &index);
  const DWORD fileRate = FileRate();
  const bool four = generation_ == 4;
  const int64_t start = four ? read.info4.start : read.info2.start;
  int64_t length = 0;
  // The length comes from the track in the document, not from the info record, since conversion
  // may have changed it. PlacedStart takes it together with the start.
  track->GetLength(&length);
  if (track->SetStart(PlacedStart(start, fileRate, length)) < 0) Fail(kStringLoadFailed);
  if (four) {
    ComPtr<ITrackMixSource> mix;
    if (track->QueryInterface(IID_ITrackMixSource, mix.ReleaseAndGetVoidAddressOf()) < 0) Fail(kStringLoadFailed);
    // An envelope the file doesn't give has the project's default, whatever the engine gives a
    // new track of this channel count (a mono track's centre and LFE would be silent in 5.1).
    constexpr float kFileDefaults[5] = {1.0f, 0.0f, 0.0f, 0.5f, 1.0f};
    for (int e = 0; e < 5; ++e) {
      ComPtr<IEnvelope> envelope;
      if (mix->GetEnvelope(e, envelope.ReleaseAndGetAddressOf()) < 0 || !envelope) Fail(kStringLoadFailed);
      if (read.envelopeCount[e] == 0) {
        if (envelope->SetDefaultValue(kFileDefaults[e]) < 0) Fail(kStringLoadFailed);
        continue;
      }
      const vs::kernel::ByteReader records(read.envelopes[e]);
      // The first record holds the default value at offset 8, and its distance field is not used.
      // The loop below therefore begins at record 1.
      if (envelope->SetDefaultValue(records.F32At(8)) < 0) Fail(kStringLoadFailed);
      int64_t position = 0;
      for (uint32_t r = 1; r < read.envelopeCount[e]; ++r) {
        const size_t record = static_cast<size_t>(r) * kEnvelopeRecordBytes;
        // Each record stores its distance from the point before, so the positions are summed:
        // distances of 100 and 50 give points at 100 and 150. The sum stays at the file's rate and
        // is rescaled per point, which keeps rounding from building up along the envelope.
        position += records.I64At(record);
        if (envelope->AddPoint(Rescale(position, fileRate), records.F32At(record + 8)) < 0) Fail(kStringLoadFailed);
      }
    }
    track->SetOutputMask(static_cast<LONG>(read.info4.speakerMask));
    track->SetLfeCutoff(read.info4.cutoff);
    track->SetLfeFilter(read.info4.cutoffSwitch == '1' ? 1 : 0);
  } else {
    // The file keeps volume and pan as whole ten-thousandths: 10000 is a volume of 1.0, and -10000
    // a pan of -1.0.
    track->SetVolume(static_cast<float>(read.info2.volume * 0.0001));
    track->SetPan(static_cast<float>(read.info2.pan * 0.0001));
  }
  const char mute = four ? read.info4.mute : read.info2.mute;
  const char solo = four ? read.info4.solo : read.info2.solo;
  const char stretched = four ? read.info4.stretched : read.info2.stretched;
  // Mute and solo are on for any character but '0', while the stretched flag needs exactly '1'.
  document_->SetTrackFlag(index, kTrackMute, mute != '0' ? 1 : 0);
  document_->SetTrackFlag(index, kTrackSolo, solo != '0' ? 1 : 0);
  document_->SetTrackFlag(index, kTrackEditorBit, stretched == '1' ? 1 : 0);
  document_->SetTrackGroupId(track, static_cast<LONG>(four ? read.info4.groupId : read.info2.groupId));
  document_->SetTrackColor(index, four ? read.info4.colour : read.info2.colour);
}

// Runs after the tracks with its own walk from the root. Markers are optional: a project without
// the chunk loads normally, but a count that doesn't fit the chunk fails the load.
void ProjectFileChunks::ReadMarkers(IChunkFile* file) {
  const uint64_t size = file->GetSize();
  file->Seek(0, 0);
  if (!Enter(file, size, &kRoot)) Fail(kStringLoadFailed);
  ChunkInfo chunk;
  if (!Enter(file, size, &kMarkers, &chunk)) {
    file->Ascend();
    return;
  }
  if (chunk.size < 4) Fail(kStringMarkersFailed);
  BYTE count[4];
  ReadExactly(file, count, 4);
  const uint64_t n = vs::kernel::ByteReader(count).U32At(0);
  // The size test above keeps this subtraction from wrapping, and the 64-bit count does the same
  // for the product.
  if (n * kMarkerBytes > chunk.size - 4) Fail(kStringMarkersFailed);
  BYTE record[kMarkerBytes];
  for (uint64_t i = 0; i < n; ++i) {
    if (file->Read(record, kMarkerBytes) != static_cast<LONG>(kMarkerBytes)) Fail(kStringMarkersFailed);
    AddFileMarker(ReadMarker(record), FileRate());
  }
  file->Ascend();
  file->Ascend();
}

// Writes the loaded view settings straight into the document's header block at fixed offsets, then
// refreshes the views. Generation 4 sets rate, depth and output channels even without a workspace
// chunk, since they come from the file info; generation 2 changes nothing in the header without
// one.
void ProjectFileChunks::ApplyWorkspace() {
  BYTE* header = document_->GetHeaderBlock();
  if (!header) return;
  records::FieldWriter fields({header, ProjectHeader::kBytes});
  vs::kernel::ByteWriter& out = fields.writer;
  if (generation_ == 4) {
    if (haveWorkspace_) {
      out.U32At(4, workspace4_.zoom);
      WalkHeaderViewWords(fields, workspace4_);
      document_->SetTrackLink(workspace4_.trackLink);
    }
    out.U32At(28, info4_.sampleRate);
    out.U16At(32, static_cast<uint16_t>(EngineBitsOf(info4_.storedBits)));
    out.U32At(36, info4_.documentType == 1 ? 1 : 0);
    multiTrack_->SetOutputChannels(info4_.documentType == 1 ? 6 : 2);
  } else if (haveWorkspace_) {
    const uint32_t options = ProjectHeader::Reader(header).U32At(12);
    out.U32At(4, workspace2_.zoom);
    // Replaces just the low seven option bits and keeps the document's others: 0x180 combined with
    // a file value of 0x05 gives 0x185.
    out.U32At(12, (options & ~0x7Fu) | (workspace2_.options & 0x7F));
    WalkHeaderViewWords(fields, workspace2_);
    WalkHeaderFormatWords(fields, workspace2_);
    out.U32At(36, 0);
    multiTrack_->SetOutputChannels(2);
    document_->SetTrackLink(workspace2_.trackLink);
  }
  document_->RefreshViews();
}

// ---- writing ----

LONG ProjectFileChunks::Save(const char* path) {
  // Takes a snapshot of the document into the info and workspace records, writes the chunk tree to
  // a temporary file, and passes that file with the outcome to FinishSave. Errors during writing
  // are turned into a result instead of leaving, so FinishSave runs for a failed write too.
  if (!path || !*path || !document_ || !multiTrack_ || !markers_) return 0;
  const std::string target = path;
  WORD engineBits = 16;
  multiTrack_->GetBitsPerSample(&engineBits);
  WORD declaredBits = engineBits;
  DWORD declaredRate = 0;
  document_->GetDeclaredFormat(&declaredBits, &declaredRate);
  const DWORD rate = document_->GetSampleRate();
  const LONG tracks = document_->GetTrackCount();
  LONG channels = 0;
  for (LONG i = 0; i < tracks; ++i) channels += document_->GetTrackChannels(i);
  const BYTE* header = document_->GetHeaderBlock();
  const double zoom = document_->GetViewZoom();
  // Drops the fraction, so 512.7 is stored as 512. Going through a signed 64-bit value keeps a
  // zoom beyond 32 bits from being an undefined conversion. Without a positive zoom the word
  // already in the header is kept, or 0 if there is no header.
  const uint32_t zoomWord =
      zoom > 0 ? static_cast<uint32_t>(static_cast<int64_t>(zoom)) : (header ? ProjectHeader::Reader(header).U32At(4) : 0);
  if (generation_ == 4) {
    info4_ = FileInfo4{};
    info4_.documentType = document_->GetSurroundFlag() ? 1 : 0;
    info4_.sampleRate = rate;
    info4_.declaredBits = declaredBits;
    info4_.trackCount = static_cast<uint32_t>(tracks);
    info4_.songLength = document_->GetTotalLength();
    // Declared depths of 20 and 24 are both stored as three-byte samples; otherwise the engine's
    // own depth is written unchanged. WriteTracksV4 takes its sample size from this field.
    info4_.storedBits = declaredBits == 20 || declaredBits == 24 ? 24 : engineBits;
    info4_.videoPath = document_->GetVideoPath();
    workspace4_ = Workspace4{};
    workspace4_.zoom = zoomWord;
    if (header) {
      records::FieldReader fields({header, ProjectHeader::kBytes});
      WalkHeaderViewWords(fields, workspace4_);
    }
    workspace4_.trackLink = document_->GetTrackLink() ? 1 : 0;
  } else {
    info2_ = FileInfo2{};
    info2_.sampleRate = rate;
    info2_.bits = engineBits;
    // Counts channels, not document tracks, because WriteTracksV2 writes one mono chunk per
    // channel. A stereo and a mono track give 3.
    info2_.channelCount = static_cast<uint32_t>(channels);
    info2_.songLength = document_->GetTotalLength();
    info2_.bitsAgain = engineBits;
    info2_.videoPath = document_->GetVideoPath();
    workspace2_ = Workspace2{};
    workspace2_.zoom = zoomWord;
    if (header) {
      records::FieldReader fields({header, ProjectHeader::kBytes});
      // The low seven bits are the part of the option word that belongs to the project file;
      // ApplyWorkspace merges the same bits back.
      workspace2_.options = fields.reader.U32At(12) & 0x7F;
      WalkHeaderViewWords(fields, workspace2_);
    WalkHeaderFormatWords(fields, workspace2_);
    }
    workspace2_.trackLink = document_->GetTrackLink() ? 1 : 0;
  }

  std::string temporary;
  HRESULT result = BeginSave(target, &temporary);
  if (result < 0) {
    ReportSaveFailure(result);
    return 0;
  }
  {
    // The surrounding block destroys the chunk file before FinishSave works with the temporary
    // path.
    ChunkFileRef file(CreateChunkFile());
    try {
      if (!file) throw CVsSSException(E_OUTOFMEMORY);
      file->SetFileName(temporary.c_str());
      file->Open(kStreamFileCreate);
      Create(file.Get(), kRoot);
      WriteFileHead(file.Get());
      if (generation_ == 4) WriteTracksV4(file.Get());
      else WriteTracksV2(file.Get());
      WriteMarkers(file.Get());
      file->Ascend();
      // Closed inside the try, so an exception raised while closing counts as a failed save.
      file->Close();
    } catch (const CVsSSException& e) {
      result = e.Code();
    } catch (const Failure& failure) {
      result = static_cast<HRESULT>(failure.code);
    }
  }
  ProgressEnd(false, 0);
  result = FinishSave(target, temporary, result);
  if (result < 0) {
    ReportSaveFailure(result);
    return 0;
  }
  return 1;
}

// Expects the root chunk to be open and the records to have been filled by Save. The creator text
// goes in at its own length without a terminator; ReadHeader reads it into a zero-filled buffer.
void ProjectFileChunks::WriteFileHead(IChunkFile* file) {
  Create(file, kFileHead);
  if (generation_ == 4) {
    BYTE info[FileInfo4::kBytes];
    info4_.Write(info);
    WriteChunk(file, kFileInfo4, info, sizeof(info));
    BYTE workspace[Workspace4::kBytes];
    workspace4_.Write(workspace);
    WriteChunk(file, kWorkspace4, workspace, sizeof(workspace));
  } else {
    BYTE info[FileInfo2::kBytes];
    info2_.Write(info);
    WriteChunk(file, kFileInfo2, info, sizeof(info));
    BYTE workspace[Workspace2::kBytes];
    workspace2_.Write(workspace);
    WriteChunk(file, kWorkspace2, workspace, sizeof(workspace));
  }
  const std::string creator = CreatorText();
  WriteChunk(file, kCreator, reinterpret_cast<const BYTE*>(creator.data()), creator.size());
  file->Ascend();
}

namespace {

// A range reader over the track's own samples, started.
ComPtr<ITrackSampleSource> TrackReader(ITrack* track, int64_t start, int64_t length) {
  // The range is given in the track's own position on the timeline, so a track starting at 500
  // with length 1000 is read from 500 to 1500. The rewind comes after the range is set, so that
  // reading begins inside it.
  ComPtr<ITrackSampleSource> source;
  if (track->GetSampleSource(source.ReleaseAndGetAddressOf(), kRewriteSourceKind) < 0 || !source)
    throw CVsSSException(E_FAIL);
  const int64_t end = start + length;
  source->SetLoopRange(&start, &end);
  source->Rewind();
  return source;
}

ComPtr<IPeakReader> PeakReader(ITrack* track, int64_t start) {
  ComPtr<IPeakReader> peaks;
  // The seek to the track's start makes the peaks cover the same stretch as the samples from
  // TrackReader.
  if (track->CreatePeakReader(peaks.ReleaseAndGetAddressOf(), ChannelTempFiles::kPeakBlockEntries, 0) < 0 || !peaks ||
      peaks->Seek(start) < 0)
    throw CVsSSException(E_FAIL);
  return peaks;
}

// Deletes a writer's temporary files however its writing ends.
struct TempFilesGuard {
  ChannelTempFiles& files;
  ~TempFilesGuard() {
    files.DeleteDataFiles();
    files.DeletePeakFiles();
  }
};

}  // namespace

// Writes one chunk per document track, with the channels interleaved in a single data chunk. The
// info goes first, because ReadTrack refuses envelopes, data or peaks that come before it.
void ProjectFileChunks::WriteTracksV4(IChunkFile* file) {
  Create(file, kTracks);
  const LONG count = document_->GetTrackCount();
  const WORD storedBits = static_cast<WORD>(info4_.storedBits);
  // Depth 24 is packed into three bytes on disk, a size the engine's formats don't have; other
  // depths use the engine's sample size.
  const DWORD sampleBytes = storedBits == 24 ? 3 : EngineSampleBytes(storedBits);
  // One data file and one peak file, written again for each track and gone with the save: a
  // track's pages are written over instead of made and freed, and its copy into the chunk comes
  // from the bytes kept while writing the file.
  ChannelTempFiles files(host_);
  files.RewriteFiles();
  files.HoldWrites(kProjectHeldBytes);
  TempFilesGuard guard{files};
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ITrack> track;
    if (multiTrack_->GetTrack(static_cast<DWORD>(i), track.ReleaseAndGetAddressOf()) < 0 || !track)
      Fail(kNoSuchTrack);
    Create(file, IdOf(TrackChunkId(i)));
    TrackInfo4 info;
    WORD channels = 1;
    track->GetChannels(&channels);
    info.channels = channels;
    track->GetLength(&info.length);
    track->GetStart(&info.start);
    info.groupId = static_cast<uint32_t>(document_->GetTrackGroupId(i));
    info.colour = document_->GetTrackColor(i);
    info.mute = document_->GetTrackFlag(i, kTrackMute) ? '1' : '0';
    info.solo = document_->GetTrackFlag(i, kTrackSolo) ? '1' : '0';
    info.stretched = document_->GetTrackFlag(i, kTrackEditorBit) ? '1' : '0';
    LONG mask = 0;
    track->GetOutputMask(&mask);
    info.speakerMask = static_cast<uint32_t>(mask);
    LONG cutoff = 0;
    track->GetLfeCutoff(&cutoff);
    info.cutoff = static_cast<uint32_t>(cutoff);
    info.cutoffSwitch = track->GetLfeFilter() ? '1' : '0';
    BYTE record[TrackInfo4::kBytes];
    info.Write(record);
    WriteChunk(file, kTrackInfo4, record, sizeof(record));
    WriteEnvelopes(file, track.Get());

    {
      ComPtr<ITrackSampleSource> reader = TrackReader(track.Get(), info.start, info.length);
      const HRESULT written = files.WriteData(reader.Get(), storedBits, info4_.sampleRate, channels, info.length);
      if (written < 0) Fail(written);
    }
    // Known before copying, which lets the chunk header be written with its size at once. A 24-bit
    // stereo track of 1000 samples takes 3 * 2 * 1000 = 6000 bytes.
    const uint64_t dataBytes = sampleBytes * channels * static_cast<uint64_t>(info.length);
    Create(file, kTrackData, dataBytes);
    CopyFileToChunk(file, files.DataFileName(0), dataBytes, i + 1, count, files.HeldData());
    file->Ascend();
    // The track's samples go to the disk while the next track is read, so the final flush waits
    // only for what is left. A hint: a failure shows at that flush.
    file->StartWriteBack();
    WriteChunk(file, kPeakInfo, nullptr, 0);
    {
      ComPtr<IPeakReader> peaks = PeakReader(track.Get(), info.start);
      const BOOL ok = files.WritePeaks(peaks.Get(), channels);
      peaks->Close();
      if (!ok) Fail(LastWindowsError());
    }
    Create(file, kPeakData, files.HeldPeaks() ? files.HeldPeaks()->size() : 0);
    // An expected size of 0 asks CopyFileToChunk to find the size itself, from the held bytes or
    // from the file.
    CopyFileToChunk(file, files.PeakFileName(0), 0, i + 1, count, files.HeldPeaks());
    file->Ascend();
    // The Ascend before this one leaves the peak data; this one leaves the track chunk, so that
    // the next track becomes its sibling.
    file->Ascend();
  }
  file->Ascend();
}

// Splits a document track into one mono chunk per channel, since generation 2 readers accept a
// single channel per track. Group, volume, flags, start and length are repeated in each of them.
void ProjectFileChunks::WriteTracksV2(IChunkFile* file) {
  Create(file, kTracks);
  const LONG count = document_->GetTrackCount();
  const WORD bits = static_cast<WORD>(info2_.bits);
  const DWORD sampleBytes = EngineSampleBytes(bits);
  const int total = static_cast<int>(info2_.channelCount);
  // Numbers the chunks across all tracks, so it runs on where the previous track stopped: a stereo
  // track followed by a mono one gives TRK00000, TRK00001 and TRK00002.
  int k = 0;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ITrack> track;
    if (multiTrack_->GetTrack(static_cast<DWORD>(i), track.ReleaseAndGetAddressOf()) < 0 || !track)
      Fail(kNoSuchTrack);
    WORD channels = 1;
    track->GetChannels(&channels);
    int64_t length = 0, start = 0;
    track->GetLength(&length);
    track->GetStart(&start);
    // Made anew for each track, with one data and one peak file per channel. The guard deletes
    // them at the end of the round, after the channel chunks have been copied.
    ChannelTempFiles files(host_);
    TempFilesGuard guard{files};
    {
      ComPtr<ITrackSampleSource> reader = TrackReader(track.Get(), start, length);
      const HRESULT split = files.SplitData(reader.Get(), bits, info2_.sampleRate, channels, length);
      if (split < 0) Fail(split);
      ComPtr<IPeakReader> peaks = PeakReader(track.Get(), start);
      const BOOL ok = files.SplitPeaks(peaks.Get(), channels);
      peaks->Close();
      if (!ok) Fail(LastWindowsError());
    }
    float volume = 1, pan = 0;
    track->GetVolume(&volume);
    track->GetPan(&pan);
    for (WORD c = 0; c < channels; ++c, ++k) {
      Create(file, IdOf(TrackChunkId(k)));
      TrackInfo2 info;
      info.groupId = static_cast<uint32_t>(document_->GetTrackGroupId(i));
      info.volume = static_cast<int32_t>(volume * 10000.0);
      // The two halves of a stereo track are panned hard left and right, so that they keep their
      // sides when read back as separate mono tracks. The track's own pan is stored for the other
      // channel counts.
      info.pan = channels == 2 ? (c == 0 ? -10000 : 10000) : static_cast<int32_t>(pan * 10000.0);
      info.mute = document_->GetTrackFlag(i, kTrackMute) ? '1' : '0';
      info.solo = document_->GetTrackFlag(i, kTrackSolo) ? '1' : '0';
      info.colour = document_->GetTrackColor(i);
      info.length = length;
      info.start = start;
      info.channels = 1;
      info.stretched = document_->GetTrackFlag(i, kTrackEditorBit) ? '1' : '0';
      BYTE record[TrackInfo2::kBytes];
      info.Write(record);
      WriteChunk(file, kTrackInfo2, record, sizeof(record));
      Create(file, kTrackData, sampleBytes * static_cast<uint64_t>(length));
      CopyFileToChunk(file, files.DataFileName(c), sampleBytes * static_cast<uint64_t>(length), k + 1, total);
      file->Ascend();
      file->StartWriteBack();
      WriteChunk(file, kPeakInfo, nullptr, 0);
      Create(file, kPeakData);
      CopyFileToChunk(file, files.PeakFileName(c), 0, k + 1, total);
      file->Ascend();
      file->Ascend();
    }
  }
  file->Ascend();
}

// Writes the five envelopes in the layout ReadEnvelopes expects: a count, a first record with the
// default value, then one record per point. The points are gathered in memory first, because their
// number isn't known until the enumeration ends.
void ProjectFileChunks::WriteEnvelopes(IChunkFile* file, ITrack* track) {
  Create(file, kEnvelopes);
  ComPtr<ITrackMixSource> mix;
  if (track->QueryInterface(IID_ITrackMixSource, mix.ReleaseAndGetVoidAddressOf()) < 0) Fail(kEnvelopeWriteFailed);
  for (int e = 0; e < 5; ++e) {
    ComPtr<IEnvelope> envelope;
    ComPtr<IEnvelopePointEnum> points;
    float defaultValue = 0;
    if (mix->GetEnvelope(e, envelope.ReleaseAndGetAddressOf()) < 0 || !envelope ||
        envelope->GetDefaultValue(&defaultValue) < 0 || envelope->CreatePointEnum(points.ReleaseAndGetAddressOf()) < 0 ||
        !points)
      Fail(kEnvelopeWriteFailed);
    std::vector<BYTE> records;
    vs::kernel::ByteAppender out(records);
    // Holds the place of the count, which is filled in after the points have been listed.
    out.U32(0);
    // Fills the distance field of the default's record, where there is no position to give; the
    // reader skips it.
    out.U64(static_cast<uint64_t>(-1));
    out.F32(defaultValue);
    EnvelopePointRecord point{};
    // Starts at 1 for the default's record. Two points give a count of 3 and a chunk of 4 + 3 * 12
    // = 40 bytes.
    uint32_t n = 1;
    for (;;) {
      const HRESULT next = points->Next(&point);
      if (next < 0) Fail(kEnvelopeWriteFailed);
      // Success codes other than S_OK end the list; failures were already sorted out above.
      if (next != S_OK) break;
      out.U64(static_cast<uint64_t>(point.distance));
      out.F32(point.value);
      ++n;
    }
    out.U32At(0, n);
    WriteChunk(file, kEnvelopeIds[e], records.data(), records.size());
  }
  file->Ascend();
}

// The chunk is written even when there are no markers, with a count of 0 and no records.
void ProjectFileChunks::WriteMarkers(IChunkFile* file) {
  uint32_t written = 0;
  const std::vector<BYTE> records = BuildMarkerRecords(generation_ == 2, &written);
  // The count is the records written, so a reader that reads exactly that many stays in step.
  Create(file, kMarkers, 4 + records.size());
  BYTE count[4];
  vs::kernel::ByteWriter(count).U32At(0, written);
  WriteBytes(file, count, 4);
  WriteBytes(file, records.data(), records.size());
  file->Ascend();
}

// Appends a temporary file, or the bytes held from writing it, to the open chunk. `expected`
// serves the progress display and doesn't limit the copy, which runs to the end of the source.
// Exceptions are stored as a result so that the file handle is closed and the progress ended
// before the failure is raised again.
void ProjectFileChunks::CopyFileToChunk(IChunkFile* file, const std::string& path, uint64_t expected, int n, int of,
                                        std::optional<std::span<const BYTE>> held) {
  HANDLE in = INVALID_HANDLE_VALUE;
  if (!held) {
    in = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (in == INVALID_HANDLE_VALUE) Fail(LastWindowsError());
  }
  if (expected == 0) expected = held ? held->size() : ProjectFileSize(in);
  std::vector<BYTE> block(held ? 0 : kProjectCopyBlock);
  HRESULT result = S_OK;
  ProgressBegin(kStringSavingProject, n, of);
  try {
    uint64_t done = 0;
    for (;;) {
      // The next block, as a read of the file would give it.
      const BYTE* bytes = block.data();
      DWORD got = 0;
      if (held) {
        // Reaches 0 once the held bytes are used up, so both sources end the loop in the same way.
        // The `min` also keeps the value within a DWORD however much is held.
        got = static_cast<DWORD>(std::min<uint64_t>(kProjectCopyBlock, held->size() - done));
        bytes = held->data() + done;
      } else if (!ReadFile(in, block.data(), kProjectCopyBlock, &got, nullptr)) {
        result = LastWindowsError();
        break;
      }
      if (got == 0) break;
      WriteBytes(file, bytes, got);
      done += got;
      ProgressStep(done, expected);
    }
  } catch (const Failure& failure) {
    result = static_cast<HRESULT>(failure.code);
  } catch (const CVsSSException& e) {
    result = e.Code();
  }
  if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
  ProgressEnd(result >= 0, expected);
  if (result < 0) Fail(result);
}
