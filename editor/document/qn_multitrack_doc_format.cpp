/*
 * Stores a new audio format, refreshes the zoom status and holds the change flags until they are
 * taken, which resets them to zero.
 */
#include "editor/document/document_links.h"
#include "editor/document/qn_multitrack_doc.h"

void CQnMultiTrackDoc::OnFormatChanged(DWORD sampleRate, WORD bitsPerSample, LONG changeFlags) {
  audioFormat_.Init(sampleRate, bitsPerSample, 1);
  if (MultiTrackViewLink* view = GetMultiTrackView()) view->UpdateZoomStatus();
  // Replaces flags not yet taken; the two sets are not merged.
  formatChangeFlags_ = changeFlags;
}

LONG CQnMultiTrackDoc::TakeFormatChangeFlags() {
  const LONG flags = formatChangeFlags_;
  formatChangeFlags_ = 0;
  return flags;
}
