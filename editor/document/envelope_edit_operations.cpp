/*
 * Forwards each call to the document, so this class keeps no state of its own beyond the document
 * pointer. Two interfaces meet here with overlapping calls: the preview methods of both reach the
 * same document functions, and so do both ways of reshaping the fade spans.
 */
#include "editor/document/envelope_edit_operations.h"

#include "editor/document/qn_multitrack_doc.h"

int EnvelopeEditOperations::GetEditMode() {
  // The mode belongs to the view; a document without one reports mode 0.
  MultiTrackViewLink* view = document_->GetMultiTrackView();
  return view ? view->GetEditMode() : 0;
}

BOOL EnvelopeEditOperations::IsPreviewRunning() { return document_->IsEnvelopePreviewRunning(); }

HRESULT EnvelopeEditOperations::StartPreview() { return document_->StartEnvelopePreview(); }

// The document's stop call gives no result here, so the caller gets S_OK in every case.
HRESULT EnvelopeEditOperations::StopPreview() {
  document_->StopEnvelopePreview();
  return S_OK;
}

void EnvelopeEditOperations::GetHandleCommands(UINT* direction, UINT* curve) {
  document_->GetHandleCommands(direction, curve);
}

void EnvelopeEditOperations::SetHandleCommands(UINT direction, UINT curve) {
  document_->SetHandleCommands(direction, curve);
}

void EnvelopeEditOperations::ResetHandles(UINT direction, UINT curve) { document_->ShapeFadeSpans(direction, curve); }

void EnvelopeEditOperations::EndEnvelopeEdit(bool apply) { document_->EndEnvelopeEdit(apply ? 1 : 0); }

void EnvelopeEditOperations::ShapeFadeSpans(UINT direction, UINT curve) { document_->ShapeFadeSpans(direction, curve); }

bool EnvelopeEditOperations::IsEnvelopePreviewRunning() { return document_->IsEnvelopePreviewRunning() != FALSE; }

void EnvelopeEditOperations::StartEnvelopePreview() { document_->StartEnvelopePreview(); }

void EnvelopeEditOperations::StopEnvelopePreview() { document_->StopEnvelopePreview(); }
