/*
 * Builds and completes a transaction of marker edits. AddCueRemovals only queues the removals;
 * they run when FinishCueTransaction executes the transaction, together with whatever else was
 * added to it.
 */
#include "editor/effecthost/cue_transaction.h"

#include <new>
#include <vector>

#include "editor/document/document_commands.h"
#include "editor/document/marker_commands.h"
#include "editor/document/qn_multitrack_doc.h"

using vs::com::ComPtr;

HRESULT AddCueRemovals(CQnMultiTrackDoc* document, TransactionCommand* transaction) {
  // Ids are taken from the records: a deleted marker keeps its place, so counting ids up to the
  // number of live markers would miss the ones behind it.
  MarkerCollection& markers = document->Markers();
  std::vector<LONG> ids;
  for (LONG i = 0; i < markers.Size(); ++i) {
    MarkerRecord record{};
    if (markers.GetAt(i, &record) && record.id > 0 && record.type != kMarkerLabel) ids.push_back(record.id);
  }
  // A failure returns at once and leaves the removals added so far in the transaction.
  for (LONG id : ids) {
    ComPtr<IEditCommand> remove;
    // Attach adopts the new command's first reference without adding another.
    remove.Attach(static_cast<IEditCommand*>(new (std::nothrow) DelMarkCommand(nullptr, document->GetMarkers(), id)));
    if (!remove) return E_OUTOFMEMORY;
    const HRESULT result = transaction->Add(remove.Get());
    if (result < 0) return result;
  }
  return S_OK;
}

HRESULT FinishCueTransaction(CQnMultiTrackDoc* document, TransactionCommand* transaction, BOOL select, BOOL record) {
  HRESULT result = transaction->Execute();
  if (result < 0) return result;
  if (record) {
    // A failed push becomes the return value, but the modified flag and the refresh below still
    // follow, because the transaction has already been executed.
    if (IEditHistory* history = document->GetHistory()) result = history->Push(transaction, 1);
    document->SetModifiedFlag(TRUE);
  }
  if (select) {
    if (WaveEditTool* tool = document->GetEditTool()) {
      int64_t start = 0, end = 0;
      if (tool->GetSelection(&start, &end)) tool->SetSelection(end, end, 0);
    }
    document->SetModifiedFlag(TRUE);
    if (MultiTrackViewLink* view = document->GetMultiTrackView()) view->RepaintTrackPanes();
    if (DocumentAppLink* app = GetDocumentAppLink()) app->RefreshMarkerList(-1);
  }
  return result;
}
