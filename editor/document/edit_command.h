// The base of every edit command: a counted object (created with one reference, held by its
// creator) answering IEditCommand and IEditCommandPersist, with the caption and the record header
// every command writes into the journal.
#pragma once

#include <atomic>
#include <cstring>
#include <string>

#include "editor/document/edit_interfaces.h"
#include "editor/document/edit_record.h"
#include "kernel/byte_reader.h"

class EditCommand : public IEditCommand, public IEditCommandPersist {
 public:
  EditCommand(const EditCommand&) = delete;
  EditCommand& operator=(const EditCommand&) = delete;

  // The non-delegating part.
  virtual HRESULT NonDelegatingQueryInterface(REFIID iid, void** out);
  ULONG NonDelegatingAddRef() { return static_cast<ULONG>(++references_); }
  ULONG NonDelegatingRelease();
  virtual HRESULT LoadRecord(IEditJournal* journal);
  virtual HRESULT SaveRecord(IEditJournal* journal);
  virtual HRESULT RecordSize(DWORD* size);

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override { return NonDelegatingQueryInterface(iid, out); }
  STDMETHODIMP_(ULONG) AddRef() override { return NonDelegatingAddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return NonDelegatingRelease(); }

  STDMETHODIMP Execute() override { return S_OK; }
  STDMETHODIMP Redo() override { return S_OK; }
  STDMETHODIMP Undo() override { return S_OK; }
  STDMETHODIMP GetName(char* buffer, LONG length) override;
  STDMETHODIMP SetName(const char* text) override;
  STDMETHODIMP GetTypeName(char* buffer, LONG length) override;

  STDMETHODIMP Load(IEditJournal* journal) override;
  STDMETHODIMP Save(IEditJournal* journal) override;
  STDMETHODIMP Replay() override { return S_OK; }
  STDMETHODIMP GetRecordSize(DWORD* size) override;

  const std::string& Caption() const { return caption_; }

 protected:
  explicit EditCommand(const char* caption = nullptr);
  virtual ~EditCommand();
  // The class-wide type name given at registration (empty when the name was taken).
  virtual const std::string& TypeName() const = 0;

  // The header of a record of `size` bytes: the size, the type name and the caption.
  void FillHeader(EditRecordWriter& record) const;
  // Reads the whole record of this class from the current chunk into `record` (zeroed first)
  // and takes the document from the journal; E_FAIL when fewer bytes than the class's size exist.
  HRESULT ReadClassRecord(IEditJournal* journal, EditRecordReader& record, EditDocument** document);
  // The same for a record whose whole size follows from its first `head` bytes (`sizeOf`), within
  // the chunk it is in: E_FAIL for fewer than `head` bytes, a size beyond the chunk or a short read.
  HRESULT ReadCountedClassRecord(IEditJournal* journal, DWORD head,
                                 uint64_t (*sizeOf)(const vs::kernel::ByteReader& head), EditRecordReader& record,
                                 EditDocument** document);
  // Writes the record in one piece; E_FAIL for a short write.
  static HRESULT WriteRecord(IEditJournal* journal, const EditRecordWriter& record);

  // The fields of a fixed record after its header, for the commands that save and load one through
  // SaveFields and LoadFields.
  virtual void WalkFields(RecordFields& fields) {}
  // The record of `size` bytes: the header, then the fields `walk` lists (WalkFields without one);
  // `markers` as for WriteFields.
  HRESULT SaveFields(IEditJournal* journal, size_t size, EditMarkers* markers = nullptr, const FieldWalk& walk = {});
  // Reads it back as ReadClassRecord does, then the fields, with the document's markers: the read's
  // failure, else EditRecordReader::Bounded().
  HRESULT LoadFields(IEditJournal* journal, size_t size, EditDocument** document);

 private:
  std::atomic<LONG> references_{1};
  std::string caption_;
};

// Creates T with its default constructor into `out` (IEditCommand) with the only reference.
template <typename T>
HRESULT CreateCommandOf(IEditCommand** out) {
  if (!out) return E_POINTER;
  T* command = new (std::nothrow) T();
  if (!command) return E_OUTOFMEMORY;
  const HRESULT result = command->QueryInterface(IID_IEditCommand, reinterpret_cast<void**>(out));
  command->Release();
  return result;
}

// Declares the class-wide type name of a command class.
#define DECLARE_EDIT_COMMAND_TYPE()                                         \
 public:                                                                    \
  static std::string typeName;                                              \
                                                                            \
 protected:                                                                 \
  const std::string& TypeName() const override { return typeName; }        \
                                                                            \
 public:
