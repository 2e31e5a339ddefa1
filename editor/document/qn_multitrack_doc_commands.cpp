// The document's command and project-file constructors (see document_command_factory.h).
#include "editor/document/document_command_factory.h"

#include <new>
#include <utility>

#include "com/com_ptr.h"
#include "editor/document/document_commands.h"
#include "editor/document/file_commands.h"
#include "editor/document/paste_command.h"
#include "editor/document/track_structure_commands.h"

namespace doccmd {

namespace {

template <typename T, typename... Args>
HRESULT Make(IEditCommand** out, Args&&... args) {
  if (!out) return E_POINTER;
  *out = nullptr;
  T* command = new (std::nothrow) T(std::forward<Args>(args)...);
  if (!command) return E_OUTOFMEMORY;
  *out = command;
  return S_OK;
}

}  // namespace

HRESULT Add(IEditCommand* group, IEditCommand* child) {
  if (!group || !child) return E_POINTER;
  vs::com::ComPtr<IEditCommandList> list;
  const HRESULT result = group->QueryInterface(IID_IEditCommandList, list.ReleaseAndGetVoidAddressOf());
  return result < 0 ? result : list->Add(child);
}

HRESULT Transaction(const char* caption, IEditCommand** out) { return Make<TransactionCommand>(out, caption); }

HRESULT ImportFile(EditDocument* document, IEnumStreamInstance* instances, IEditCommand** out) {
  return Make<ImportFileCommand>(out, nullptr, document, instances, 0);
}
HRESULT Paste(const char* caption, EditDocument* document, IEditCommand** out) {
  return Make<PasteCommand>(out, caption, document);
}
HRESULT Trim(const char* caption, EditDocument* document, IEditCommand** out) {
  return Make<TrimCommand>(out, caption, document);
}
HRESULT MoveTrack(const char* caption, EditDocument* document, LONG source, LONG target, IEditCommand** out) {
  return Make<MoveTrackCommand>(out, caption, document, source, target);
}
HRESULT CopyTrack(const char* caption, EditDocument* document, LONG source, LONG target, IEditCommand** out) {
  return Make<CopyTrackCommand>(out, caption, document, source, target);
}
// The document runs these inside a step of its own, whose caption the undo menu shows.
HRESULT DeleteTrack(EditDocument* document, LONG track, IEditCommand** out) {
  return Make<DeleteTrackCommand>(out, nullptr, document, track);
}
HRESULT SplitTrack(EditDocument* document, LONG track, IEditCommand** out) {
  return Make<SplitTrackCommand>(out, nullptr, document, track);
}
HRESULT Resample(EditDocument* document, WORD bits, DWORD rate, IEditCommand** out) {
  return Make<ResampleCommand>(out, nullptr, document, bits, rate);
}
HRESULT RefreshPeak(EditDocument* document, IEditCommand** out) {
  return Make<RefreshPeakCommand>(out, nullptr, document);
}

LONG ProjectGeneration(const char*) { return 0; }
LONG LoadProject(LONG, EditDocument*, const char*, IEditCommand** out) {
  if (out) *out = nullptr;
  return 0;
}
LONG SaveProject(LONG, EditDocument*, const char*, bool) { return 0; }

}  // namespace doccmd
