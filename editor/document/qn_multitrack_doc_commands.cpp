// The document's command and project-file constructors (see document_command_factory.h).
#include "editor/document/document_command_factory.h"

#include <memory>
#include <new>
#include <utility>

#include "com/com_ptr.h"
#include "editor/document/clip_commands.h"
#include "editor/document/document_commands.h"
#include "editor/document/effect_file_commands.h"
#include "editor/document/file_commands.h"
#include "editor/document/marker_commands.h"
#include "editor/document/paste_command.h"
#include "editor/document/project_file.h"
#include "editor/document/project_format.h"
#include "editor/document/track_commands.h"
#include "editor/document/track_structure_commands.h"

namespace doccmd {

namespace {

// Clears the caller's pointer before building, so a failed allocation leaves null there. The new
// object is handed over without AddRef: the caller takes over the reference it starts with and has
// to release it.
template <typename T, typename... Args>
HRESULT Make(IEditCommand** out, Args&&... args) {
  // Checked before anything is allocated, since a command with nowhere to go would have no owner.
  if (!out) return E_POINTER;
  *out = nullptr;
  // The nothrow form turns a failed allocation into the null tested below, so callers see an
  // HRESULT instead of std::bad_alloc. An exception thrown by T's constructor would still pass
  // through.
  T* command = new (std::nothrow) T(std::forward<Args>(args)...);
  if (!command) return E_OUTOFMEMORY;
  *out = command;
  return S_OK;
}

}  // namespace

// Puts a child into a group. The group is asked for its list interface at run time, so callers can
// hold a transaction as a plain IEditCommand.
HRESULT Add(IEditCommand* group, IEditCommand* child) {
  if (!group || !child) return E_POINTER;
  vs::com::ComPtr<IEditCommandList> list;
  const HRESULT result = group->QueryInterface(IID_IEditCommandList, list.ReleaseAndGetVoidAddressOf());
  // A group without a list interface comes back here with the error of QueryInterface, and the
  // child is not touched.
  return result < 0 ? result : list->Add(child);
}

// Makes the empty group that callers fill through Add and then give to the history, which makes
// several commands one named undo step.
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
HRESULT InsertTrack(EditDocument* document, WORD channels, LONG index, IEditCommand** out) {
  return Make<InsertTrackCommand>(out, nullptr, document, channels, index);
}
// The same command as OpenFileAt, with the start fixed at 0.
HRESULT OpenFile(EditDocument* document, LONG track, IStreamInstance* instance, IEditCommand** out) {
  return Make<OpenFileCommand>(out, nullptr, document, track, 0, 0, instance);
}
HRESULT OpenFileAt(EditDocument* document, LONG track, int64_t start, IStreamInstance* instance, IEditCommand** out) {
  return Make<OpenFileCommand>(out, nullptr, document, track, start, 0, instance);
}
// Marker commands are built on the marker store, not on the document.
HRESULT AddMark(EditMarkers* markers, LONG track, int64_t start, int64_t length, IEditCommand** out) {
  return Make<AddMarkCommand>(out, nullptr, markers, track, start, length);
}
HRESULT ModMark(EditMarkers* markers, const MarkerRecord& record, IEditCommand** out) {
  return Make<ModMarkCommand>(out, nullptr, markers, record);
}
HRESULT OffsetTrack(EditDocument* document, LONG track, int64_t start, IEditCommand** out) {
  return Make<OffsetTrackCommand>(out, nullptr, document, track, start);
}
HRESULT CreateClip(EditDocument* document, LONG track, int64_t start, int64_t length, IStreamInstance* instance,
                   IEditCommand** out) {
  return Make<CreateClipCommand>(out, nullptr, document, track, start, length, instance);
}
HRESULT InsertFile(EditDocument* document, IEnumStreamInstance* instances, IEditCommand** out) {
  return Make<InsertFileCommand>(out, nullptr, document, 0, 0, instances);
}
HRESULT EffectFile(const char* caption, EditDocument* document, IEnumStreamInstance* results, IEditCommand** out) {
  return Make<EffectFileCommand>(out, caption, document, results, 0);
}

namespace {

// The reader or writer of the generation that a document kind names.
std::unique_ptr<ProjectFileBase> ProjectFileOf(LONG kind, EditDocument* document) {
  // Kinds and generations are numbered differently: 0 gives 1, 1 gives 2 and 20 gives 4. A kind
  // outside these, such as 2, gives generation 0.
  const LONG generation = kind == 0 ? 1 : kind == 1 ? 2 : kind == 20 ? 4 : 0;
  // Has to come before the next line, which calls the document for its tracks and markers.
  if (!document) return nullptr;
  return CreateProjectFile(generation, document, document->GetMultiTrack(), document->GetMarkers());
}

}  // namespace

// A null path answers 0, as an unlisted kind does in ProjectFileOf.
LONG ProjectGeneration(const char* path) { return path ? projfmt::DetectGeneration(path) : 0; }

// Returns 0 when no reader could be made or the path is null, otherwise the answer of Load. The
// out pointer is cleared first, so it is null on the early ways out too.
LONG LoadProject(LONG kind, EditDocument* document, const char* path, IEditCommand** out) {
  if (out) *out = nullptr;
  // The reader lives for this call and is destroyed on return.
  std::unique_ptr<ProjectFileBase> file = ProjectFileOf(kind, document);
  return file && path ? file->Load(path, 0, out) : 0;
}

// Mirrors LoadProject: 0 for a missing writer or a null path, otherwise the answer of Save.
LONG SaveProject(LONG kind, EditDocument* document, const char* path, bool ownFile) {
  std::unique_ptr<ProjectFileBase> file = ProjectFileOf(kind, document);
  if (!file || !path) return 0;
  // Set before Save, because the writer is created afresh here and knows nothing of the caller's
  // choice.
  file->SetDocumentFile(ownFile);
  return file->Save(path);
}

}  // namespace doccmd
