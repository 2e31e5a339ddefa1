/*
 * Presents the samples of a RIFF file, form WAVE or RMP3, as a stream whose offset 0 is the first
 * byte of the data chunk, and keeps the format block and the tags beside it. Attach takes a
 * reference to the RIFF object and parses it; reads and seeks then work from the data start and
 * size found there. Tags are edited in memory, in an INFO list and, for MPEG formats, an ID3
 * object. They reach the file through WriteTags, which Detach calls first and which needs the file
 * closed. After a list rewrite the file is trimmed through a second, raw file object.
 */
#include "streams/wave_file_reader.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <new>

#include "common/stream/stream_exception.h"
#include "common/results.h"
#include "kernel/byte_reader.h"
#include "streams/id3_tag.h"
#include "streams/info_tags.h"
#include "streams/raw_file.h"
#include "streams/streams_library.h"

namespace {

// Four spaces: the form type reported while no file is attached.
constexpr DWORD kBlankForm = 0x20202020u;
constexpr FOURCC kWave = mmioFOURCC('W', 'A', 'V', 'E');
constexpr FOURCC kRmp3 = mmioFOURCC('R', 'M', 'P', '3');
constexpr FOURCC kInfo = mmioFOURCC('I', 'N', 'F', 'O');
constexpr WORD kTagPcm = 1;
constexpr WORD kTagFloat = 3;
constexpr WORD kTagMpeg = 0x50;
constexpr WORD kTagMpegLayer3 = 0x55;
constexpr DWORD kFormatHeader = 18;  // WAVEFORMATEX up to and with cbSize

// Through the running manager, so that the registry decides the class; without one, built in.
template <typename T>
T* CreateTagObject(StreamId id, StreamFactory factory) {
  void* out = nullptr;
  IStreamManager* manager = streams::Services().Manager();
  // A failure on either path becomes null below, so callers test just the pointer. They own the
  // reference they get.
  const HRESULT result = manager ? manager->CreateObject(id.lo, id.hi, &out) : factory(id.lo, id.hi, &out);
  return SUCCEEDED(result) ? static_cast<T*>(out) : nullptr;
}

// Nulls the caller's pointer as well, so a second release does nothing and the member can be
// tested afterwards.
template <typename T>
void ReleaseHeld(T*& object) {
  if (object) {
    object->Release();
    object = nullptr;
  }
}

// Holds one reference to a file object and releases it.
struct Held {
  // Takes over the caller's reference; it adds none of its own.
  explicit Held(IStreamFile* held) : file(held) {}
  ~Held() {
    if (file) file->Release();
  }
  // A copy would release the same reference twice.
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  IStreamFile* file;
};

// The tags an ID3 version 1 block can carry, from one tag object into another.
void CopyTags(IStreamAttributes& from, IStreamAttributes& to) {
  for (const char* key : {attribute_keys::kTitleName, attribute_keys::kArtistName, attribute_keys::kAlbumName,
                          attribute_keys::kComment}) {
    LONG length = 0;
    // Asked first without a buffer, to learn the length. A missing or empty text is skipped, so
    // the target keeps what it has under that key.
    if (SUCCEEDED(from.GetAttribute(key, kAttributeText, nullptr, &length)) && length > 0) {
      std::vector<char> text(static_cast<size_t>(length), '\0');
      if (SUCCEEDED(from.GetAttribute(key, kAttributeText, text.data(), &length))) {
        to.SetAttribute(key, kAttributeText, text.data(), 0);
      }
    }
  }
  LONG value = 0;
  LONG four = sizeof(value);
  // The block stores the genre in one byte, so codes from 256 up are not copied.
  if (SUCCEEDED(from.GetAttribute(attribute_keys::kGenreCode, kAttributeInt, &value, &four)) && value < 256) {
    to.SetAttribute(attribute_keys::kGenreCode, kAttributeInt, &value, four);
  }
  // A year of 0 counts as no year.
  if (SUCCEEDED(from.GetAttribute(attribute_keys::kYear, kAttributeInt, &value, &four)) && value != 0) {
    to.SetAttribute(attribute_keys::kYear, kAttributeInt, &value, four);
  }
}

// The tag is the first word of the format block. Callers that look for MPEG also test the form
// type, because an RMP3 form fills no format block.
WORD FormatTag(const std::vector<BYTE>& format) {
  return vs::kernel::ByteReader(format).U16At(0);
}

}  // namespace

HRESULT WaveFileReader::Create(DWORD idLo, DWORD idHi, void** out) {
  return CreateOwnObject<WaveFileReader>(StreamId(idLo, idHi) == kClassWaveFileReader, out);
}

// The class is final, so this virtual call reaches the Detach below. After an earlier Detach it
// finds nothing to write or release.
WaveFileReader::~WaveFileReader() { Detach(); }

IStreamObject* WaveFileReader::FindInterface(const StreamId& id) {
  if (id == kCategoryFile || id == kClassWaveFileReader) return Self();
  if (id == kInterfaceAttributes) return static_cast<IStreamAttributes*>(this);
  // The tag objects are handed out as they are, and are null until Attach has made them.
  if (id == kClassId3Tag) return id3_;
  if (id == kClassListInfo) return list_;
  return nullptr;
}

// For methods that can't go on without a file. The others test file_ themselves and return 0.
IRiffFile& WaveFileReader::File() const {
  if (!file_) {
    throw CVsSSException(E_FAIL);
  }
  return *file_;
}

uint64_t WaveFileReader::Open(DWORD mode) {
  IRiffFile& file = File();
  // Read takes its limit from position_, so it has to restart together with the file.
  position_ = 0;
  file.Open(mode);
  return file.Seek(dataStart_, 0);
}

LONG WaveFileReader::Close() { return File().Close(); }

LONG WaveFileReader::Read(void* buffer, DWORD count) {
  if (!file_) {
    return 0;
  }
  // Signed, because a seek may leave position_ past the end of the samples; the difference is then
  // negative and nothing is read. With 1000 bytes of data and position 900, a request for 256 is
  // cut to 100.
  const int64_t left = static_cast<int64_t>(dataSize_) - static_cast<int64_t>(position_);
  if (left <= 0) {
    return 0;
  }
  const DWORD wanted = static_cast<DWORD>(std::min<int64_t>(left, count));
  const LONG done = file_->Read(buffer, wanted);
  // Only bytes really delivered count, so a failed read leaves the position as it was.
  if (done > 0) position_ += static_cast<DWORD>(done);
  return done;
}

LONG WaveFileReader::Write(const void*, DWORD) { return 0; }

uint64_t WaveFileReader::Seek(int64_t distance, DWORD origin) {
  if (!file_) {
    return 0;
  }
  // Only a distance from the start needs the shift. With the data at 44, Seek(100, 0) goes to 144
  // in the file and returns 100.
  const int64_t target = origin == 0 ? distance + dataStart_ : distance;
  const uint64_t position = file_->Seek(target, origin);
  position_ = static_cast<DWORD>(position - dataStart_);
  return position_;
}

// Asks the file rather than position_, so moves made directly on the RIFF object show up here too.
uint64_t WaveFileReader::Tell() { return file_ ? file_->Tell() - dataStart_ : 0; }

uint64_t WaveFileReader::GetSize() { return dataSize_; }

LONG WaveFileReader::SetEndOfFile() { return file_ && file_->IsWritable() ? file_->SetEndOfFile() : 0; }

LONG WaveFileReader::Exists() { return file_ ? file_->Exists() : 0; }

LONG WaveFileReader::IsOpen() { return file_ ? file_->IsOpen() : 0; }

LONG WaveFileReader::IsWritable() { return file_ ? file_->IsWritable() : 0; }

char* WaveFileReader::GetFileName(char* destination, LONG length) { return File().GetFileName(destination, length); }

void WaveFileReader::SetFileName(const char* name) { File().SetFileName(name); }

// Letting go of the previous file comes first, which also writes its changed tags. A file that was
// open stays open at its old offset; a closed one is opened for reading and closed again. On
// failure no file is held.
LONG WaveFileReader::Attach(IStreamObject* object) {
  Detach();
  if (!object) {
    return E_FAIL;
  }
  void* out = nullptr;
  if (FAILED(object->QueryInterface(kClassRiffFile.lo, kClassRiffFile.hi, &out))) {
    return E_FAIL;
  }
  file_ = static_cast<IRiffFile*>(out);
  const bool wasOpen = file_->IsOpen() != 0;
  uint64_t remembered = 0;
  LONG result = S_OK;
  try {
    if (wasOpen) {
      remembered = file_->Tell();
      file_->Seek(0, 0);
    } else {
      file_->Open(kStreamFileRead);
    }
    // Parse may return from inside nested chunks. The depth noted here lets the loop below leave
    // each chunk it entered, so the caller gets the RIFF object back at its own level.
    const LONG depth = file_->GetChunkDepth();
    result = Parse();
    while (file_->GetChunkDepth() > depth) file_->Ascend();
    file_->Seek(static_cast<int64_t>(remembered), 0);
    if (!wasOpen) file_->Close();
  } catch (const CVsSSException& e) {
    // The exception may come from the opening itself, so the file is closed only if it did open.
    if (!wasOpen && file_->IsOpen()) file_->Close();
    result = e.Code();
  }
  // Undone by hand rather than through Detach, which would first try to write tags to a file that
  // was not fully parsed.
  if (FAILED(result)) {
    ReleaseHeld(id3_);
    ReleaseHeld(list_);
    ReleaseHeld(file_);
    format_.clear();
    dataSize_ = dataStart_ = position_ = 0;
    understated_ = false;
    formType_ = kBlankForm;
  }
  return result;
}

namespace {

// The bytes of `count` at `at`; false when the file holds fewer.
bool ReadAt(IRiffFile& file, uint64_t at, BYTE* into, DWORD count) {
  // The caller may be in the middle of a chunk, so its position is put back whatever the read
  // gave.
  const uint64_t back = file.Tell();
  file.Seek(static_cast<int64_t>(at), 0);
  const bool read = file.Read(into, count) == static_cast<LONG>(count);
  file.Seek(static_cast<int64_t>(back), 0);
  return read;
}

// Whether the bytes from `at` to `end`, after a data chunk that ends the form as declared, start
// with a chunk that fits them: then they are that chunk, not samples the sizes left out.
bool StartsAChunk(IRiffFile& file, uint64_t at, uint64_t end) {
  BYTE header[8] = {};
  // The subtraction is unsigned: `at` must not lie past `end`, which Parse checks before it calls.
  if (end - at < sizeof(header) || !ReadAt(file, at, header, sizeof(header))) return false;
  // A chunk id is four printable ASCII characters.
  for (int i = 0; i < 4; ++i) {
    if (header[i] < 0x20 || header[i] > 0x7E) return false;
  }
  // The sum is made in 64 bits, so a huge size can't wrap. With `at` 1000 and `end` 1100 a size of
  // 92 just fits, and 93 does not.
  return at + 8 + vs::kernel::ByteReader(header).U32At(4) <= end;
}

// Where an ID3v1 block that ends the file starts; `end` without one.
uint64_t TagStart(IRiffFile& file, uint64_t end) {
  BYTE tag[3] = {};
  // The size test comes first, or the subtraction would wrap for a file shorter than a block. A
  // file of 1128 bytes with "TAG" at 1000 gives 1000.
  return end >= kId3v1BlockSize && ReadAt(file, end - kId3v1BlockSize, tag, 3) && std::memcmp(tag, "TAG", 3) == 0
             ? end - kId3v1BlockSize
             : end;
}

}  // namespace

// Expects the file at offset 0 and walks it in order: form, format, data, INFO list, ID3 block. It
// may fail with chunks still entered, which Attach then leaves. On success list_ is set and counts
// as unmodified.
LONG WaveFileReader::Parse() {
  IRiffFile& file = *file_;
  MMCKINFO form{};
  form.fccType = kWave;
  LONG result = file.Descend(&form, MMIO_FINDRIFF);
  if (FAILED(result)) {
    // The failed search may have moved the file, so the second one starts again from the top with
    // a clean record.
    file.Seek(0, 0);
    form = MMCKINFO{};
    form.fccType = kRmp3;
    result = file.Descend(&form, MMIO_FINDRIFF);
    if (FAILED(result)) return result;
  }
  const FOURCC type = form.fccType;
  // A recorder that stopped before it wrote its sizes leaves a form that says less than the file
  // holds: its chunks are looked for as far as the file goes.
  const uint64_t fileEnd = std::min<uint64_t>(file.GetSize(), 0xFFFFFFFFull);
  const uint64_t declaredFormEnd = static_cast<uint64_t>(form.dwDataOffset) + form.cksize;
  // Widens only the RIFF object's record, while `form` keeps the declared size. With the form's
  // data at 8 and a file of 5000 bytes, the size becomes 4992.
  if (declaredFormEnd < fileEnd) file.GetCurrentChunk()->cksize = static_cast<DWORD>(fileEnd - form.dwDataOffset);
  if (type == kWave) {
    result = file.DescendById(mmioFOURCC('f', 'm', 't', ' '), MMIO_FINDCHUNK);
    if (FAILED(result)) return result;
    const DWORD chunk = file.GetCurrentChunk()->cksize;
    // Bounded by the file already (the RIFF layer never reports more than is there).
    const DWORD n = std::max(chunk, kFormatHeader);
    // Zero bytes of one more header follow the chunk. A 16-byte chunk gives a block of 36 bytes,
    // of which 16 come from the file.
    format_.assign(static_cast<size_t>(n) + kFormatHeader, 0);
    if (file.Read(format_.data(), chunk) != static_cast<LONG>(chunk)) return E_FAIL;
    const WORD tag = FormatTag(format_);
    WORD extension = vs::kernel::ByteReader(format_).U16At(16);
    // These two formats have no extension, whatever the word at 16 says.
    if (tag == kTagPcm || tag == kTagFloat) extension = 0;
    // The count must not reach past the bytes the chunk really has: a 30-byte chunk that claims 22
    // is cut to 12. It is written back, so users of GetFormat see the corrected value.
    if (extension > n - kFormatHeader) extension = static_cast<WORD>(n - kFormatHeader);
    vs::kernel::ByteWriter(format_).U16At(16, extension);
    file.Ascend();
  }
  result = file.DescendById(mmioFOURCC('d', 'a', 't', 'a'), MMIO_FINDCHUNK);
  if (FAILED(result)) {
    format_.clear();
    return result;
  }
  dataSize_ = file.GetCurrentChunk()->cksize;
  dataStart_ = file.GetCurrentChunk()->dwDataOffset;
  // Samples that run on past the data chunk's declared end, to the form's declared end or, when
  // that says less, to the file's, are the file's samples.
  const uint64_t dataEnd = static_cast<uint64_t>(dataStart_) + dataSize_ + (dataSize_ & 1);
  // Data at 44 with a declared size of 0, in a form that ends at 44, may run to the file's end or
  // to the ID3v1 block there. If the data ends before the form does, the form's end is the limit.
  // An odd data size counts its pad byte.
  const uint64_t samplesEnd =
      std::min(dataEnd >= declaredFormEnd ? fileEnd : declaredFormEnd, TagStart(file, fileEnd));
  if (dataEnd < samplesEnd && !StartsAChunk(file, dataEnd, samplesEnd)) {
    // In that example, a file of 10044 bytes without a tag gives 10000 bytes of samples. The flag
    // then keeps WriteTags from touching the file.
    dataSize_ = static_cast<DWORD>(samplesEnd - dataStart_);
    understated_ = true;
  }
  file.Ascend();
  formType_ = type;

  MMCKINFO list{};
  list.fccType = kInfo;
  if (SUCCEEDED(file.Descend(&list, MMIO_FINDLIST))) {
    list_ = CreateTagObject<IListInfo>(kClassListInfo, &ListInfo::Create);
    if (!list_) return E_FAIL;
    list_->SetEditable(1);
    std::vector<BYTE> bytes;
    // Without a search flag this enters the next chunk whatever its id, and fails at the end of
    // the list.
    while (SUCCEEDED(file.DescendById(0, 0))) {
      const MMCKINFO item = *file.GetCurrentChunk();
      // Oversized items are left out rather than read whole into memory.
      if (item.cksize <= kListInfoMaxItemSize) {
        bytes.resize(item.cksize);
        const LONG got = file.Read(bytes.data(), item.cksize);
        if (got == static_cast<LONG>(item.cksize)) {
          // The record points into `bytes`, which the next item overwrites, so it is good for this
          // call only.
          const ListInfoItem record{item.ckid, item.cksize, bytes.data()};
          list_->AddItem(&record);
        }
      }
      file.Ascend();
    }
    file.Ascend();
  }
  file.Ascend();

  const WORD tag = FormatTag(format_);
  if (type == kRmp3 || tag == kTagMpegLayer3 || tag == kTagMpeg) {
    // Made even when the file has no block yet, so that tags can be set. Without the object the
    // parse still goes on.
    id3_ = CreateTagObject<IId3Tag>(kClassId3Tag, &Id3Tag::Create);
    const uint64_t size = file.GetSize();
    if (id3_ && size >= kId3v1BlockSize) {
      BYTE block[kId3v1BlockSize];
      file.Seek(static_cast<int64_t>(size - kId3v1BlockSize), 0);
      if (file.Read(block, kId3v1BlockSize) == static_cast<LONG>(kId3v1BlockSize) && std::memcmp(block, "TAG", 3) == 0) {
        id3_->ParseV1(block);
      }
    }
  }
  // Attributes are looked up in the list first, so a file that has only an ID3 block gets a list
  // filled from it.
  if (id3_ && !list_) {
    list_ = CreateTagObject<IListInfo>(kClassListInfo, &ListInfo::Create);
    if (!list_) return E_FAIL;
    list_->SetEditable(1);
    CopyTags(*id3_, *list_);
  }
  if (!list_) {
    list_ = CreateTagObject<IListInfo>(kClassListInfo, &ListInfo::Create);
    if (!list_) return E_FAIL;
    list_->SetEditable(1);
  }
  // Filling the list must not count as an edit, or Detach would rewrite a file nobody changed.
  list_->SetModified(0);
  return S_OK;
}

LONG WaveFileReader::Detach() {
  // Must come before the releases, since it needs the file and both tag objects. Its result is
  // dropped, so a caller that cares about its edits closes the file and calls WriteTags itself.
  WriteTags();
  ReleaseHeld(id3_);
  ReleaseHeld(list_);
  ReleaseHeld(file_);
  format_.clear();
  dataSize_ = dataStart_ = position_ = 0;
  understated_ = false;
  formType_ = kBlankForm;
  return 0;
}

LONG WaveFileReader::GetFile(void** out) {
  if (!file_ || !out) {
    return E_FAIL;
  }
  // The caller gets a reference of its own and has to release it.
  file_->AddRef();
  *out = static_cast<IRiffFile*>(file_);
  return S_OK;
}

LONG WaveFileReader::WriteTags() {
  if (!file_ || file_->IsOpen()) {
    return E_FAIL;
  }
  // A changed list goes first, and for MPEG formats carries a fresh ID3 block inside it. A changed
  // ID3 tag alone goes to the end of the file.
  const bool listChanged = list_ && list_->IsModified();
  if (!listChanged && !(id3_ && id3_->IsModified())) {
    return S_OK;
  }
  // Tags go after the form its sizes declare, which for a file whose samples run past it is inside
  // them.
  if (understated_) return VLS_E_NOT_SUPPORTED;
  IRiffFile& file = *file_;
  try {
    file.Open(kStreamFileReadWrite);
    std::string trailing;
    // Has to be read before WriteList, which may write over the bytes after the form. It leaves
    // the file at offset 0, where WriteList starts.
    if (listChanged) trailing = TrailingId3Block();
    LONG result = listChanged ? WriteList() : WriteId3Block();
    // Leaving the form has put the file at the form's new end, which is where the cut is made.
    const uint64_t end = file.Tell();
    // Closed before CutAt, which opens the same file by name.
    const LONG closed = file.Close();
    if (SUCCEEDED(result) && FAILED(closed)) result = closed;
    if (SUCCEEDED(result) && listChanged) result = CutAt(end, trailing);
    if (SUCCEEDED(result)) {
      if (list_) list_->SetModified(0);
    }
    return result;
  } catch (const CVsSSException&) {
    if (file.IsOpen()) file.Close();
    return E_FAIL;
  }
}

LONG WaveFileReader::WriteList() {
  IRiffFile& file = *file_;
  MMCKINFO form{};
  form.fccType = kWave;
  if (FAILED(file.Descend(&form, MMIO_FINDRIFF))) {
    file.Seek(0, 0);
    form = MMCKINFO{};
    form.fccType = kRmp3;
    if (FAILED(file.Descend(&form, MMIO_FINDRIFF))) return E_FAIL;
  }
  MMCKINFO list{};
  list.fccType = kInfo;
  if (SUCCEEDED(file.Descend(&list, MMIO_FINDLIST))) {
    file.Ascend();
    // Rewriting in place is safe only when the list is the form's last chunk.
    if (SUCCEEDED(file.DescendById(0, 0))) {
      file.Ascend();
      file.Ascend();
      return VLS_E_NOT_SUPPORTED;
    }
    // The data offset lies behind the chunk's id and size, 8 bytes in all, so this is the start of
    // the old list's header.
    file.Seek(static_cast<int64_t>(list.dwDataOffset) - 8, 0);
  } else {
    // Without a list the new one goes at the form's end, after the pad byte of an odd size.
    file.Seek(static_cast<int64_t>(form.dwDataOffset) + form.cksize + (form.cksize & 1), 0);
  }
  MMCKINFO fresh{};
  fresh.fccType = kInfo;
  LONG result = file.CreateChunk(&fresh, MMIO_CREATELIST);
  if (FAILED(result)) return result;
  for (LONG i = 0; i < list_->GetItemCount(); ++i) {
    const ListInfoItem* item = list_->GetItem(i);
    // The old IID3 item is left out because a new one is rendered below.
    if (!item || item->size == 0 || item->id == mmioFOURCC('I', 'I', 'D', '3')) continue;
    // The size is not known yet; Ascend fills it in.
    if (FAILED(result = file.CreateChunkById(item->id, 0))) return result;
    file.Write(item->bytes, item->size);
    if (FAILED(result = file.Ascend())) return result;
  }
  const WORD tag = FormatTag(format_);
  if (formType_ == kRmp3 || tag == kTagMpegLayer3 || tag == kTagMpeg) {
    if (!id3_) id3_ = CreateTagObject<IId3Tag>(kClassId3Tag, &Id3Tag::Create);
    if (id3_) {
      // Cleared first, so that a text removed from the list doesn't live on in the block.
      id3_->Clear();
      CopyTags(*list_, *id3_);
      BYTE block[kId3v1BlockSize];
      id3_->RenderV1(block);
      if (FAILED(result = file.CreateChunkById(mmioFOURCC('I', 'I', 'D', '3'), 0))) return result;
      file.Write(block, kId3v1BlockSize);
      if (FAILED(result = file.Ascend())) return result;
    }
  }
  file.GetCurrentChunk()->dwFlags |= MMIO_DIRTY;
  if (FAILED(result = file.Ascend())) return result;
  // The form was entered, not created, so without this flag Ascend would not write its new size.
  file.GetCurrentChunk()->dwFlags |= MMIO_DIRTY;
  return file.Ascend();
}

LONG WaveFileReader::WriteId3Block() {
  IRiffFile& file = *file_;
  BYTE block[kId3v1BlockSize] = {};
  const uint64_t size = file.GetSize();
  bool replace = false;
  if (size >= kId3v1BlockSize) {
    file.Seek(-static_cast<int64_t>(kId3v1BlockSize), 2);
    replace = file.Read(block, kId3v1BlockSize) == static_cast<LONG>(kId3v1BlockSize) && std::memcmp(block, "TAG", 3) == 0;
  }
  // An existing block is overwritten, otherwise one is appended: in a file of 5000 bytes it goes
  // to 4872 or to 5000.
  file.Seek(replace ? -static_cast<int64_t>(kId3v1BlockSize) : 0, 2);
  id3_->RenderV1(block);
  return file.Write(block, kId3v1BlockSize) == static_cast<LONG>(kId3v1BlockSize) ? S_OK : E_FAIL;
}

std::string WaveFileReader::TrailingId3Block() {
  // An ID3v1 block that follows the RIFF form is not part of the rewritten list: it must outlive the
  // cut at the form's new end.
  IRiffFile& file = *file_;
  const uint64_t size = file.GetSize();
  std::string block;
  MMCKINFO form{};
  bool found = false;
  for (const FOURCC type : {kWave, kRmp3}) {
    if (found || size < kId3v1BlockSize) break;
    file.Seek(0, 0);
    form = MMCKINFO{};
    form.fccType = type;
    found = SUCCEEDED(file.Descend(&form, MMIO_FINDRIFF));
  }
  if (found) {
    const uint64_t formEnd = static_cast<uint64_t>(form.dwDataOffset) + form.cksize + (form.cksize & 1);
    file.Ascend();
      // A block that starts before the form's end belongs to a chunk and is not kept here.
      if (size - kId3v1BlockSize >= formEnd) {
      block.resize(kId3v1BlockSize);
      file.Seek(static_cast<int64_t>(size - kId3v1BlockSize), 0);
      if (file.Read(block.data(), kId3v1BlockSize) != static_cast<LONG>(kId3v1BlockSize) || block.compare(0, 3, "TAG") != 0) {
        block.clear();
      }
    }
  }
  file.Seek(0, 0);
  return block;
}

LONG WaveFileReader::CutAt(uint64_t end, const std::string& trailing) {
  // The RIFF object never cuts a file; a raw file by the same name does, so a shorter list leaves
  // no stale bytes behind.
  char name[4096] = {};
  file_->GetFileName(name, static_cast<LONG>(sizeof(name)));
  // The holder releases the raw file also when one of the calls below throws.
  Held raw(CreateTagObject<IStreamFile>(kClassRawFile, &RawFile::Create));
  if (!raw.file) return E_FAIL;
  raw.file->SetFileName(name);
  raw.file->Open(kStreamFileReadWrite);
  raw.file->Seek(static_cast<int64_t>(end), 0);
  LONG cut = raw.file->SetEndOfFile();
  // The cut leaves the position at the new end, so the saved block lands right behind the form.
  if (cut && !trailing.empty()) {
    cut = raw.file->Write(trailing.data(), static_cast<LONG>(trailing.size())) == static_cast<LONG>(trailing.size());
  }
  raw.file->Close();
  return cut ? S_OK : E_FAIL;
}

LONG WaveFileReader::Reserved1(ULONG_PTR) { return E_FAIL; }

LONG WaveFileReader::Reserved2() { return 0; }

DWORD WaveFileReader::GetFormType() { return formType_; }

const BYTE* WaveFileReader::GetFormat() { return format_.empty() ? nullptr : format_.data(); }

LONG WaveFileReader::RemoveId3v1Tag() {
  if (!file_ || file_->IsOpen()) {
    return E_FAIL;
  }
  if (!id3_ || !id3_->IsModified()) {
    return S_OK;
  }
  try {
    // A missing file counts as 0 bytes and so as untagged. The comma opens the file before its
    // size is asked.
    const uint64_t size = file_->Exists() ? (file_->Open(kStreamFileRead), file_->GetSize()) : 0;
    BYTE block[kId3v1BlockSize] = {};
    bool tagged = false;
    if (size >= kId3v1BlockSize) {
      file_->Seek(-static_cast<int64_t>(kId3v1BlockSize), 2);
      tagged = file_->Read(block, kId3v1BlockSize) == static_cast<LONG>(kId3v1BlockSize) &&
               std::memcmp(block, "TAG", 3) == 0;
    }
    if (file_->IsOpen()) file_->Close();
    if (!tagged) return S_OK;
    const LONG result = CutAt(size - kId3v1BlockSize, {});
    // The file no longer has the tag: don't write it back on Detach.
    if (SUCCEEDED(result)) id3_->Clear();
    return result;
  } catch (const CVsSSException& e) {
    if (file_->IsOpen()) file_->Close();
    return e.Code();
  }
}

HRESULT WaveFileReader::SetAttribute(const char* key, DWORD type, const void* value, LONG size) {
  HRESULT result = E_FAIL;
  if (list_ && SUCCEEDED(result = list_->SetAttribute(key, type, value, size))) return result;
  // Reached only when the list refuses the key or there is no list; a key the list takes never
  // gets to the ID3 tag. With neither object the result is E_FAIL.
  if (id3_) result = id3_->SetAttribute(key, type, value, size);
  return result;
}

HRESULT WaveFileReader::GetAttribute(const char* key, DWORD type, void* destination, LONG* size) {
  HRESULT result = E_FAIL;
  if (list_ && SUCCEEDED(result = list_->GetAttribute(key, type, destination, size))) return result;
  if (id3_) result = id3_->GetAttribute(key, type, destination, size);
  return result;
}
