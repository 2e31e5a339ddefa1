// An effect's result files into the document as one step: effectfile takes the enumerator of
// (stream instance, track id) pairs the effect wrote and makes one mergefile per pair; mergefile
// replaces the processed range of its track with the new material and keeps the envelopes in step.
// The selection afterwards covers the new material.
#pragma once

#include "com/com_ptr.h"
#include "editor/document/edit_command_group.h"
#include "editor/document/edit_host.h"
#include "editor/document/fixed_record_command.h"
#include "engine/core/instance_interfaces.h"
#include "engine/core/track_interfaces.h"

class MergeFileCommand final : public EditCommandGroup {
  DECLARE_EDIT_COMMAND_TYPE()
  MergeFileCommand() = default;
  // `merge`: the new material is mixed in, and the envelopes move only up to the track's end.
  MergeFileCommand(const char* caption, EditDocument* document, LONG track, int64_t start, int64_t length,
                   IStreamInstance* instance, LONG merge);

  // Builds mergeclip, insertenveloperange and (for a range that is not empty) deleteenveloperange.
  STDMETHODIMP Execute() override;
  HRESULT LoadRecord(IEditJournal* journal) override;

 private:
  EditDocument* document_ = nullptr;
  vs::com::ComPtr<IStreamInstance> instance_;
  SampleRange range_;
  LONG track_ = -1;
  LONG merge_ = 0;
};

class EffectFileCommand final : public FixedRecordCommand<EditCommandGroup, 296> {
  DECLARE_EDIT_COMMAND_TYPE()
  EffectFileCommand() = default;
  EffectFileCommand(const char* caption, EditDocument* document, IEnumStreamInstance* results, LONG merge);

  // S_FALSE, changing nothing, when no result file holds data.
  STDMETHODIMP Execute() override;
  STDMETHODIMP Redo() override;
  STDMETHODIMP Undo() override;
  STDMETHODIMP Replay() override;
  void WalkFields(RecordFields& fields) override;

  const SampleRange& SelectionBefore() const { return before_; }
  const SampleRange& ResultRange() const { return result_; }

 private:
  EditDocument** DocumentField() override { return &document_; }
  EditDocument* document_ = nullptr;
  vs::com::ComPtr<IEnumStreamInstance> results_;
  SampleRange before_;
  SampleRange result_{-1, -1};
  LONG merge_ = 0;
};
