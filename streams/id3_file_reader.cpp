/*
 * Presents the audio of a file, without a leading ID3v2 tag and a trailing 128-byte ID3v1 block,
 * as a file of its own. Attach measures the range once, and Seek, Tell and Read then translate
 * between positions in the range and in the wrapped file. The ID3v1 block becomes a tag object
 * that is edited in memory. WriteTags stores changes only while the file is closed, so the file
 * has to be closed before Detach, which calls WriteTags and then lets go of both objects.
 */
#include "streams/id3_file_reader.h"

#include <cstring>
#include <new>

#include "common/stream/stream_exception.h"
#include "streams/id3_tag.h"
#include "streams/streams_library.h"

namespace {

// Signed, so that -kBlock is a negative distance when seeking back from the file's end.
constexpr int64_t kBlock = kId3v1BlockSize;

IId3Tag* NewTag() {
  void* out = nullptr;
  IStreamManager* manager = streams::Services().Manager();
  const HRESULT result = manager ? manager->CreateObject(kClassId3Tag.lo, kClassId3Tag.hi, &out)
                                 : Id3Tag::Create(kClassId3Tag.lo, kClassId3Tag.hi, &out);
  return SUCCEEDED(result) ? static_cast<IId3Tag*>(out) : nullptr;
}

// Whether the last 128 bytes of an open file are a tag block.
bool EndsWithTag(IStreamFile& file, uint64_t size) {
  // A shorter file has no room for a block, and the seek below would go before its start.
  if (size < static_cast<uint64_t>(kBlock)) return false;
  BYTE block[kBlock];
  file.Seek(-kBlock, 2);
  return file.Read(block, kBlock) == kBlock && std::memcmp(block, "TAG", 3) == 0;
}

}  // namespace

HRESULT Id3FileReader::Create(DWORD idLo, DWORD idHi, void** out) {
  return CreateOwnObject<Id3FileReader>(StreamId(idLo, idHi) == kClassId3FileReader, out);
}

Id3FileReader::~Id3FileReader() { Detach(); }

IStreamObject* Id3FileReader::FindInterface(const StreamId& id) {
  if (id == kCategoryFile || id == kClassId3FileReader) return Self();
  if (id == kInterfaceAttributes || id == kClassId3Tag) return tag_;
  return nullptr;
}

IStreamFile& Id3FileReader::File() const {
  if (!file_) {
    throw CVsSSException(E_FAIL);
  }
  return *file_;
}

uint64_t Id3FileReader::Open(DWORD mode) {
  IStreamFile& file = File();
  file.Open(mode);
  return file.Seek(static_cast<int64_t>(audioStart_), 0);
}

LONG Id3FileReader::Close() { return File().Close(); }

LONG Id3FileReader::Read(void* buffer, DWORD count) {
  if (!file_) {
    return 0;
  }
  const uint64_t position = file_->Tell();
  const uint64_t end = audioStart_ + audioSize_;
  if (position >= end) {
    return 0;
  }
  // With audioStart_ 1010 and audioSize_ 5000 the end is 6010, so a read of 4096 bytes at position
  // 6000 is cut to 10. The minimum is taken in 64 bits, since the rest of a large file may not fit
  // a DWORD.
  return file_->Read(buffer, static_cast<DWORD>(std::min<uint64_t>(count, end - position)));
}

LONG Id3FileReader::Write(const void*, DWORD) { return 0; }

uint64_t Id3FileReader::Seek(int64_t distance, DWORD origin) {
  if (!file_) {
    return 0;
  }
  // With audioStart_ 1010, Seek(0, 0) goes to file position 1010 and answers 0, since the start is
  // taken off again.
  const int64_t target = origin == 0 ? distance + static_cast<int64_t>(audioStart_) : distance;
  return file_->Seek(target, origin) - audioStart_;
}

uint64_t Id3FileReader::Tell() { return file_ ? file_->Tell() - audioStart_ : 0; }

uint64_t Id3FileReader::GetSize() { return audioSize_; }

LONG Id3FileReader::SetEndOfFile() { return file_ && file_->IsWritable() ? file_->SetEndOfFile() : 0; }

LONG Id3FileReader::Exists() { return file_ ? file_->Exists() : 0; }

LONG Id3FileReader::IsOpen() { return file_ ? file_->IsOpen() : 0; }

LONG Id3FileReader::IsWritable() { return file_ ? file_->IsWritable() : 0; }

char* Id3FileReader::GetFileName(char* destination, LONG length) { return File().GetFileName(destination, length); }

void Id3FileReader::SetFileName(const char* name) { File().SetFileName(name); }

LONG Id3FileReader::Attach(IStreamFile* file) {
  Detach();
  if (!file) {
    throw CVsSSException(E_FAIL);
  }
  file->AddRef();
  file_ = file;
  const bool wasOpen = file->IsOpen() != 0;
  uint64_t remembered = 0;
  try {
    if (wasOpen) {
      remembered = file->Tell();
      file->Seek(0, 0);
    } else {
      file->Open(kStreamFileRead);
    }
    const uint64_t size = file->GetSize();
    audioSize_ = size;
    BYTE header[10] = {};
    if (file->Read(header, 10) == 10 && std::memcmp(header, "ID3", 3) == 0) {
      // Each size byte carries seven bits, and the 10-byte header isn't counted: 00 00 07 68 in
      // hex gives 7 * 128 + 104 = 1000, so the audio starts at 1010.
      const uint64_t tagSize = static_cast<uint64_t>(header[6] & 0x7F) << 21 | (header[7] & 0x7F) << 14 |
                               (header[8] & 0x7F) << 7 | (header[9] & 0x7F);
      // A size past the file's end holds no audio at all.
      audioStart_ = std::min<uint64_t>(10 + tagSize, size);
    }
    audioSize_ = size - audioStart_;
    // Made even when the file has no block, so that attributes can be set and WriteTags can append
    // one.
    tag_ = NewTag();
    // Measured after the leading tag, so that a block is looked for in the audio range only and
    // audioSize_ can't drop below zero.
    if (size - audioStart_ >= static_cast<uint64_t>(kBlock)) {
      BYTE block[kBlock];
      file->Seek(static_cast<int64_t>(size) - kBlock, 0);
      if (file->Read(block, kBlock) == kBlock && std::memcmp(block, "TAG", 3) == 0) {
        audioSize_ -= kBlock;
        if (tag_) tag_->ParseV1(block);
      }
    }
    file->Seek(static_cast<int64_t>(remembered), 0);
  } catch (...) {
    if (!wasOpen && file->IsOpen()) file->Close();
    throw;
  }
  // A file that came open stays open for its caller.
  if (!wasOpen) file->Close();
  return 0;
}

LONG Id3FileReader::Detach() {
  // Comes first because it needs both pointers that the next lines give up.
  WriteTags();
  if (tag_) tag_->Release();
  if (file_) file_->Release();
  tag_ = nullptr;
  file_ = nullptr;
  audioSize_ = audioStart_ = 0;
  return 0;
}

LONG Id3FileReader::GetFile(void** out) {
  if (!file_ || !out) {
    return E_FAIL;
  }
  file_->AddRef();
  *out = static_cast<IStreamFile*>(file_);
  return S_OK;
}

LONG Id3FileReader::WriteTags() {
  if (!file_ || file_->IsOpen()) {
    return E_FAIL;
  }
  if (!tag_ || !tag_->IsModified()) {
    return S_OK;
  }
  try {
    file_->Open(kStreamFileReadWrite);
    const bool replace = EndsWithTag(*file_, file_->GetSize());
    // A present block is overwritten in place; otherwise the new one is appended, so a file of
    // 6010 bytes grows to 6138.
    file_->Seek(replace ? -kBlock : 0, 2);
    BYTE block[kBlock];
    tag_->RenderV1(block);
    const bool written = file_->Write(block, kBlock) == kBlock;
    file_->Close();
    return written ? S_OK : E_FAIL;
  } catch (const CVsSSException&) {
    if (file_->IsOpen()) file_->Close();
    return E_FAIL;
  }
}

LONG Id3FileReader::Reserved1(ULONG_PTR) { return E_FAIL; }

LONG Id3FileReader::Reserved2() { return 0; }

LONG Id3FileReader::RemoveId3v1Tag() {
  if (!file_ || file_->IsOpen()) {
    return E_FAIL;
  }
  if (!tag_ || !tag_->IsModified()) {
    return S_OK;
  }
  try {
    file_->Open(kStreamFileReadWrite);
    LONG result = S_OK;
    if (EndsWithTag(*file_, file_->GetSize())) {
      // SetEndOfFile cuts at the current position, so the seek has to come first. audioSize_ needs
      // no change, as it doesn't include the block.
      file_->Seek(-kBlock, 2);
      result = file_->SetEndOfFile() ? S_OK : E_FAIL;
    }
    file_->Close();
    // The file no longer has the tag: don't write it back on Detach.
    if (SUCCEEDED(result)) tag_->Clear();
    return result;
  } catch (const CVsSSException& e) {
    if (file_->IsOpen()) file_->Close();
    return e.Code();
  }
}
