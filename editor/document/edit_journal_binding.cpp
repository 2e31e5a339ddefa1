/*
 * Keeps a journal's path, multitrack and document and hands them out; the multitrack is held by a
 * counting pointer, the document by a plain one, so the document must outlive its use here.
 */
#include "editor/document/edit_journal_binding.h"

#include <algorithm>
#include <cstring>

STDMETHODIMP EditJournalBinding::GetJournalPath(char* buffer, LONG length) {
  if (!buffer) return E_POINTER;
  if (length <= 0) return S_OK;
  std::memset(buffer, 0, static_cast<size_t>(length));
  // Copying at most length - 1 bytes keeps a final zero: "abcdef" into 4 bytes gives "abc".
  std::memcpy(buffer, path_.data(), std::min(path_.size(), static_cast<size_t>(length - 1)));
  return S_OK;
}

STDMETHODIMP EditJournalBinding::GetMultiTrack(IMultiTrack** out) {
  if (!out) return E_POINTER;
  return multiTrack_.CopyTo(out);
}

STDMETHODIMP EditJournalBinding::SetMultiTrack(IMultiTrack* multiTrack) {
  multiTrack_ = vs::com::ComPtr<IMultiTrack>(multiTrack);
  return S_OK;
}

STDMETHODIMP EditJournalBinding::GetDocument(EditDocument** out) {
  if (!out) return E_POINTER;
  *out = document_;
  return S_OK;
}

STDMETHODIMP EditJournalBinding::SetDocument(EditDocument* document) {
  document_ = document;
  return S_OK;
}
