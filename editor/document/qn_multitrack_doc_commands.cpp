// The document's command and project-file constructors (see document_command_factory.h).
#include "editor/document/document_command_factory.h"

#include <new>
#include <utility>

#include "com/com_ptr.h"
#include "editor/document/document_commands.h"
#include "editor/document/file_commands.h"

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
HRESULT Paste(const char*, EditDocument*, IEditCommand** out) { return out ? (*out = nullptr, E_NOTIMPL) : E_POINTER; }
HRESULT Trim(const char*, EditDocument*, IEditCommand** out) { return out ? (*out = nullptr, E_NOTIMPL) : E_POINTER; }
HRESULT MoveTrack(const char*, EditDocument*, LONG, LONG, IEditCommand** out) { return out ? (*out = nullptr, E_NOTIMPL) : E_POINTER; }
HRESULT CopyTrack(const char*, EditDocument*, LONG, LONG, IEditCommand** out) { return out ? (*out = nullptr, E_NOTIMPL) : E_POINTER; }
HRESULT DeleteTrack(EditDocument*, LONG, IEditCommand** out) { return out ? (*out = nullptr, E_NOTIMPL) : E_POINTER; }
HRESULT SplitTrack(EditDocument*, LONG, IEditCommand** out) { return out ? (*out = nullptr, E_NOTIMPL) : E_POINTER; }
HRESULT Resample(EditDocument*, WORD, DWORD, IEditCommand** out) { return out ? (*out = nullptr, E_NOTIMPL) : E_POINTER; }
HRESULT RefreshPeak(EditDocument*, IEditCommand** out) { return out ? (*out = nullptr, E_NOTIMPL) : E_POINTER; }

LONG ProjectGeneration(const char*) { return 0; }
LONG LoadProject(LONG, EditDocument*, const char*, IEditCommand** out) {
  if (out) *out = nullptr;
  return 0;
}
LONG SaveProject(LONG, EditDocument*, const char*, bool) { return 0; }

}  // namespace doccmd
