// What the history's journal and a recording journal share besides their files: the path and the
// multitrack and document that commands rebuilt from the journal are bound to.
#pragma once

#include <string>

#include "com/com_ptr.h"
#include "editor/document/edit_interfaces.h"
#include "engine/core/track_interfaces.h"

class EditJournalBinding : public IEditJournal {
 public:
  // Fills the buffer: the path, zero-padded, always ending inside it.
  STDMETHODIMP GetJournalPath(char* buffer, LONG length) override;
  STDMETHODIMP GetMultiTrack(IMultiTrack** out) override;
  STDMETHODIMP SetMultiTrack(IMultiTrack* multiTrack) override;
  STDMETHODIMP GetDocument(EditDocument** out) override;
  STDMETHODIMP SetDocument(EditDocument* document) override;

 protected:
  ~EditJournalBinding() = default;

  std::string path_;
  vs::com::ComPtr<IMultiTrack> multiTrack_;
  // Not counted.
  EditDocument* document_ = nullptr;
};
