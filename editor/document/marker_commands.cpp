/*
 * Turns marker edits into undoable steps on the document's marker collection. Execute builds or
 * captures a record and applies it; Undo and Redo then work from the kept copies through Delete
 * and Replace, so the id that Add writes into the record must stay there. Replay serves commands
 * loaded from a journal, after LoadRecord has supplied the collection. AddMarksCommand is a group
 * that prepares one addmark for each chosen track and lets the group run them.
 */
#include "editor/document/marker_commands.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "com/com_ptr.h"

using vs::com::ComPtr;

std::string AddMarkCommand::typeName;
std::string AddMarksCommand::typeName;
std::string DelMarkCommand::typeName;
std::string ModMarkCommand::typeName;
std::string AddLoopCommand::typeName;
std::string AddMarkInfoCommand::typeName;

namespace {

constexpr LONG kCuePoint = 1;
constexpr LONG kSection = 2;
constexpr LONG kLoop = 4;

void SetMarkerName(MarkerRecord& record, const std::string& name) {
  std::memset(record.name, 0, sizeof(record.name));
  std::memcpy(record.name, name.data(), std::min(name.size(), sizeof(record.name) - 1));
}

// The format's "%04d" (the only field our marker names have) filled with `number`.
std::string FormatNumbered(std::string format, LONG number) {
  char digits[16];
  // The number is put in by replacement, so the loaded text never acts as a printf format.
  // CUE-%04d with 7 gives CUE-0007, and a text without the field comes back unchanged.
  std::snprintf(digits, sizeof(digits), "%04ld", static_cast<long>(number));
  const size_t at = format.find("%04d");
  if (at != std::string::npos) format.replace(at, 4, digits);
  return format;
}

}  // namespace

// ---- shared ----

HRESULT MarkerCommand::RecordSize(DWORD* size) {
  *size = kRecordSize;
  return S_OK;
}

HRESULT MarkerCommand::SaveRecord(IEditJournal* journal) {
  DWORD size = 0;
  RecordSize(&size);
  return SaveFields(journal, size, markers_);
}

HRESULT MarkerCommand::LoadRecord(IEditJournal* journal) {
  DWORD size = 0;
  RecordSize(&size);
  EditDocument* document = nullptr;
  const HRESULT result = LoadFields(journal, size, &document);
  if (result < 0) return result;
  markers_ = document ? document->GetMarkers() : nullptr;
  return markers_ ? S_OK : E_POINTER;
}

void MarkerCommand::WalkFields(RecordFields& fields) { fields.Marker(258, record_, TrackAsIndex()); }

HRESULT MarkerCommand::PutBack() {
  if (!markers_) return E_POINTER;
  // With the positive id that Add gave it, record_ also revives a deleted marker when written over
  // its slot.
  markers_->Replace(&record_, 0, 0);
  return S_OK;
}

HRESULT MarkerCommand::TakeAway() {
  if (!markers_) return E_POINTER;
  // Delete gets a local copy of the id, so record_ keeps its own for a later PutBack.
  LONG id = record_.id;
  markers_->Delete(&id, 0, 0);
  return S_OK;
}

HRESULT MarkerCommand::AddRecord() {
  if (!markers_) return E_POINTER;
  // Add writes the new id into record_, which PutBack and TakeAway depend on. It refuses a loop
  // while another is live.
  return markers_->Add(&record_, 0) ? S_OK : E_FAIL;
}

std::string MarkerCommand::Text(UINT id) const {
  EditDocument* document = markers_ ? markers_->GetDocument() : nullptr;
  EditHost* host = document ? document->GetHost() : nullptr;
  return host ? host->LoadText(id) : std::string();
}

// ---- addmark ----

AddMarkCommand::AddMarkCommand(const char* caption, EditMarkers* markers, LONG track, int64_t start, int64_t length,
                               LONG showLabel)
    : MarkerCommand(caption, markers), range_{start, start + length}, track_(track), showLabel_(showLabel) {}

STDMETHODIMP AddMarkCommand::Execute() {
  if (!markers_) return E_POINTER;
  const LONG kind = range_.end == range_.start ? kCuePoint : kSection;
  record_ = MarkerRecord{};
  record_.type = kind;
  record_.start = range_.start;
  record_.end = range_.end;
  record_.track = track_ == -1 ? -1 : markers_->TrackIndexToId(track_);
  // Read before AddRecord raises it. Deleted markers still count, so after three cues with one
  // deleted the next name is CUE-0004.
  const LONG count = markers_->GetCount(kind);
  SetMarkerName(record_, FormatNumbered(Text(kind == kCuePoint ? kStringCueName : kStringSectionName), count + 1));
  HRESULT result = AddRecord();
  if (result < 0) return result;
  EditDocument* document = markers_->GetDocument();
  if (showLabel_ && markers_->IsAttachedToView() && document && document->CanEditNow()) {
    if (EditHost* host = document->GetHost()) host->EditLabel(record_.id);
  }
  return S_OK;
}

STDMETHODIMP AddMarkCommand::Replay() {
  // The loaded record gets a new id from the collection. The Redo after it writes the same record
  // through Replace, which also marks the document modified; Add does not.
  const HRESULT result = AddRecord();
  return result < 0 ? result : Redo();
}

// ---- addmarks ----

STDMETHODIMP AddMarksCommand::Execute() {
  if (!document_) return E_POINTER;
  EditSelection* selection = document_->GetSelection();
  EditMarkers* markers = document_->GetMarkers();
  if (!selection || !markers) return E_POINTER;
  int64_t start = 0, end = 0;
  if (document_->CanEditNow()) {
    selection->GetOrderedSelection(&start, &end);
  } else {
    // When editing is not possible now, the play position serves as a range of zero length, so the
    // marks become cue points.
    start = end = selection->GetPlayPosition();
  }
  for (LONG i = 0; i < document_->GetTrackCount(); ++i) {
    if (!selection->IsTrackSelected(i)) continue;
    // With all rows selected, one mark on track -1 stands for them and the loop ends there;
    // otherwise selected tracks 1 and 3 get a mark each.
    const LONG track = selection->AreAllRowsSelected() ? -1 : i;
    ComPtr<IEditCommand> mark;
    mark.Attach(new AddMarkCommand(nullptr, markers, track, start, end - start, 1));
    const HRESULT result = Add(mark.Get());
    if (result < 0) return result;
    if (track == -1) break;
  }
  return EditCommandGroup::Execute();
}

// ---- delmark ----

STDMETHODIMP DelMarkCommand::Execute() {
  if (!markers_) return E_POINTER;
  // The marker is copied before it goes, for Undo to write back. The copy has the stored sign, so
  // a marker that was deleted already stays deleted through Undo.
  if (id_ <= 0 || !markers_->GetById(id_, &record_)) return E_FAIL;
  return Redo();
}

HRESULT DelMarkCommand::RecordSize(DWORD* size) {
  *size = kRecordSize;
  return S_OK;
}

// The id is enough: Replay runs Execute, which reads the marker from the collection again.
void DelMarkCommand::WalkFields(RecordFields& fields) { fields.Int(260, id_); }

// ---- modmark ----

ModMarkCommand::ModMarkCommand(const char* caption, EditMarkers* markers, const MarkerRecord& changed)
    : MarkerCommand(caption, markers) {
  record_ = changed;
}

STDMETHODIMP ModMarkCommand::Execute() {
  if (!markers_) return E_POINTER;
  // The previous state is read when the command runs, not when it is built, so changes made in
  // between are in it. The journal fields do not hold it, so Replay fetches it the same way.
  if (record_.id <= 0 || !markers_->GetById(record_.id, &old_)) return E_FAIL;
  return Redo();
}

STDMETHODIMP ModMarkCommand::Redo() { return PutBack(); }

STDMETHODIMP ModMarkCommand::Undo() {
  if (!markers_) return E_POINTER;
  markers_->Replace(&old_, 0, 0);
  return S_OK;
}

// ---- addloop ----

AddLoopCommand::AddLoopCommand(const char* caption, EditMarkers* markers, int64_t start, int64_t length)
    : MarkerCommand(caption, markers), range_{start, start + length} {}

STDMETHODIMP AddLoopCommand::Execute() {
  if (!markers_) return E_POINTER;
  record_ = MarkerRecord{};
  record_.type = kLoop;
  record_.track = -1;
  record_.start = range_.start;
  record_.end = range_.end;
  SetMarkerName(record_, Text(kStringLoopName));
  const HRESULT result = AddRecord();
  if (result < 0) return result;
  // Possible only once AddRecord has given the id; Undo and Replay leave the current marker as it
  // is.
  markers_->SetCurrentMarkerId(record_.id);
  return S_OK;
}

STDMETHODIMP AddLoopCommand::Replay() {
  const HRESULT result = AddRecord();
  return result < 0 ? result : Redo();
}

// ---- addmarkinfo ----

AddMarkInfoCommand::AddMarkInfoCommand(const char* caption, EditMarkers* markers, const MarkerRecord& record)
    : MarkerCommand(caption, markers) {
  record_ = record;
}

STDMETHODIMP AddMarkInfoCommand::Execute() { return AddRecord(); }
