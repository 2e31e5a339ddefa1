/*
 * Provides the shared base of edit commands: reference counting, the caption, and storage in a
 * journal. Save opens a command chunk and lets the virtual SaveRecord fill it, while Load passes
 * straight to LoadRecord and reads from the journal's current position. Records share a header of
 * size, type name and caption. Derived classes describe their own fields once in WalkFields, which
 * serves both writing and reading, so the two layouts cannot drift apart. Stream exceptions are
 * turned into HRESULTs here.
 */
#include "editor/document/edit_command.h"

#include <algorithm>
#include <new>
#include <vector>

#include "common/stream/stream_exception.h"
#include "editor/document/edit_host.h"
#include "editor/document/journal_chunks.h"

EditCommand::EditCommand(const char* caption) {
  if (caption) caption_ = CutUtf8(caption, kMaxCaptionBytes);
}

EditCommand::~EditCommand() = default;

HRESULT EditCommand::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IEditCommand) {
    *out = static_cast<IEditCommand*>(this);
  } else if (iid == IID_IEditCommandPersist) {
    *out = static_cast<IEditCommandPersist*>(this);
  } else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The reference is added only once an interface has been handed out; the unknown-interface path
  // returns earlier with a null pointer.
  NonDelegatingAddRef();
  return S_OK;
}

ULONG EditCommand::NonDelegatingRelease() {
  // The count is copied to a local because the object, and its counter with it, may be gone by the
  // return.
  const LONG left = --references_;
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

namespace {

// Copies at most `length` bytes and adds no terminator. "Resample" into 4 bytes gives "Resa"; a
// shorter text leaves the rest of the buffer untouched.
HRESULT CopyOut(const std::string& text, char* buffer, LONG length) {
  if (!buffer) return E_POINTER;
  if (length > 0) std::memcpy(buffer, text.data(), std::min(static_cast<size_t>(length), text.size()));
  return S_OK;
}

}  // namespace

STDMETHODIMP EditCommand::GetName(char* buffer, LONG length) { return CopyOut(caption_, buffer, length); }

STDMETHODIMP EditCommand::SetName(const char* text) {
  if (!text) return E_POINTER;
  caption_ = CutUtf8(text, kMaxCaptionBytes);
  return S_OK;
}

STDMETHODIMP EditCommand::GetTypeName(char* buffer, LONG length) { return CopyOut(TypeName(), buffer, length); }

STDMETHODIMP EditCommand::Load(IEditJournal* journal) {
  if (!journal) return E_POINTER;
  return LoadRecord(journal);
}

STDMETHODIMP EditCommand::Save(IEditJournal* journal) {
  if (!journal) return E_POINTER;
  ChunkFileRef file;
  HRESULT result = journal->GetChunkFile(file.Out());
  if (result < 0) return result;
  try {
    result = file->CreateChunkById(kChunkCommand.lo, kChunkCommand.hi, 0);
    if (result < 0) return result;
    result = SaveRecord(journal);
    // Ascend leaves the chunk even when SaveRecord returned an error, so the journal's next chunk
    // is not nested in this one.
    file->Ascend();
  } catch (const CVsSSException& e) {
    return e.Code();
  }
  return result;
}

STDMETHODIMP EditCommand::GetRecordSize(DWORD* size) {
  if (!size) return E_POINTER;
  return RecordSize(size);
}

HRESULT EditCommand::RecordSize(DWORD* size) {
  *size = kRecordHeaderSize;
  return S_OK;
}

HRESULT EditCommand::LoadRecord(IEditJournal* journal) {
  ChunkFileRef file;
  const HRESULT result = journal->GetChunkFile(file.Out());
  if (result < 0) return result;
  EditRecordReader record(kRecordHeaderSize);
  try {
    file->Read(record.Data(), kRecordHeaderSize);
  } catch (const CVsSSException& e) {
    return e.Code();
  }
  caption_ = CutUtf8(record.Text(kRecordCaptionOffset, kRecordTextField), kMaxCaptionBytes);
  return result;
}

HRESULT EditCommand::SaveRecord(IEditJournal* journal) {
  EditRecordWriter record(kRecordHeaderSize);
  FillHeader(record);
  WriteRecord(journal, record);
  return S_OK;
}

HRESULT EditCommand::SaveFields(IEditJournal* journal, size_t size, EditMarkers* markers, const FieldWalk& walk) {
  EditRecordWriter record(size);
  FillHeader(record);
  // A caller may pass its own walk; an empty one falls back to the virtual WalkFields.
  WriteFields(record, markers, walk ? walk : FieldWalk([this](RecordFields& fields) { WalkFields(fields); }));
  return WriteRecord(journal, record);
}

HRESULT EditCommand::LoadFields(IEditJournal* journal, size_t size, EditDocument** document) {
  EditRecordReader record(size);
  // The document has to be known before the fields are read, since its markers are handed to
  // ReadFields. Without a document, null markers are passed.
  const HRESULT result = ReadClassRecord(journal, record, document);
  if (result < 0) return result;
  ReadFields(record, *document ? (*document)->GetMarkers() : nullptr,
             [this](RecordFields& fields) { WalkFields(fields); });
  return record.Bounded();
}

void EditCommand::FillHeader(EditRecordWriter& record) const {
  record.U16(0, static_cast<uint16_t>(record.Size()));
  record.Text(kRecordTypeNameOffset, kRecordTextField, TypeName());
  record.Text(kRecordCaptionOffset, kRecordTextField, caption_);
}

HRESULT EditCommand::ReadClassRecord(IEditJournal* journal, EditRecordReader& record, EditDocument** document) {
  return ReadCountedClassRecord(journal, 0, nullptr, record, document);
}

// Reads a record whose length may depend on its contents. With `sizeOf`, it reads `head` bytes,
// steps back over them, computes the full size and then reads the record from its start. The
// document is fetched first, so `*document` may already be set when a later step fails.
HRESULT EditCommand::ReadCountedClassRecord(IEditJournal* journal, DWORD head,
                                            uint64_t (*sizeOf)(const vs::kernel::ByteReader& head),
                                            EditRecordReader& record, EditDocument** document) {
  HRESULT result = journal->GetDocument(document);
  if (result < 0) return result;
  ChunkFileRef file;
  result = journal->GetChunkFile(file.Out());
  if (result < 0) return result;
  try {
    // Without `sizeOf` the record keeps the size it was made with.
    if (sizeOf) {
      const ChunkInfo* chunk = file->GetCurrentChunk();
      if (!chunk) return E_FAIL;
      std::vector<BYTE> first(head);
      if (file->Read(first.data(), head) != static_cast<LONG>(head)) return E_FAIL;
      file->Seek(-static_cast<int64_t>(head), 1);
      const uint64_t size = sizeOf(vs::kernel::ByteReader(first));
      // The size comes from journal data, so it is checked before memory is allocated for it. With
      // a head of 300 and a chunk of 1000, results of 200 and 2000 both give E_FAIL.
      if (size < head || size > chunk->size) return E_FAIL;
      record = EditRecordReader(static_cast<size_t>(size));
    }
    if (file->Read(record.Data(), static_cast<DWORD>(record.Size())) != static_cast<LONG>(record.Size())) return E_FAIL;
  } catch (const CVsSSException& e) {
    return e.Code();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // The caption is replaced after the full read, so a failed load keeps the previous one.
  caption_ = CutUtf8(record.Text(kRecordCaptionOffset, kRecordTextField), kMaxCaptionBytes);
  return S_OK;
}

HRESULT EditCommand::WriteRecord(IEditJournal* journal, const EditRecordWriter& record) {
  ChunkFileRef file;
  const HRESULT result = journal->GetChunkFile(file.Out());
  if (result < 0) return result;
  try {
    // A short write counts as failure, just as a short read does in ReadCountedClassRecord.
    if (file->Write(record.Data(), static_cast<DWORD>(record.Size())) != static_cast<LONG>(record.Size())) return E_FAIL;
  } catch (const CVsSSException& e) {
    return e.Code();
  }
  return S_OK;
}
