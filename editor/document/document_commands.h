// The commands that act on a whole document: transaction bundles other commands into one named
// undo step; resample changes the document's sample type; refreshpeak rewrites every track into
// one fresh data and peak file; trim keeps only the selected range of the selected tracks.
#pragma once

#include "editor/document/edit_command_group.h"
#include "editor/document/edit_host.h"
#include "editor/document/fixed_record_command.h"

inline constexpr UINT kStringProcessing = 20346;  // "Processing..."

// A plain group with a caption: its creators add the children and hand it to the history.
class TransactionCommand final : public EditCommandGroup {
  DECLARE_EDIT_COMMAND_TYPE()
  TransactionCommand() = default;
  explicit TransactionCommand(const char* caption) : EditCommandGroup(caption) {}
};

// Sets the rate and bits of the multitrack and every track; writes no audio data.
class ResampleCommand final : public FixedRecordCommand<EditCommand, 276> {
  DECLARE_EDIT_COMMAND_TYPE()
  ResampleCommand() = default;
  ResampleCommand(const char* caption, EditDocument* document, WORD bitsPerSample, DWORD sampleRate)
      : FixedRecordCommand(caption), document_(document), newBits_(bitsPerSample), newRate_(sampleRate) {}

  STDMETHODIMP Execute() override;
  STDMETHODIMP Redo() override { return Apply(newBits_, newRate_, oldRate_); }
  STDMETHODIMP Undo() override { return Apply(oldBits_, oldRate_, newRate_); }
  STDMETHODIMP Replay() override { return Execute(); }
  void WalkFields(RecordFields& fields) override;

 private:
  // The format (bits, rate) on the multitrack and the document; markers rescaled from `fromRate`.
  HRESULT Apply(WORD bits, DWORD rate, DWORD fromRate);

  EditDocument** DocumentField() override { return &document_; }
  EditDocument* document_ = nullptr;
  WORD newBits_ = 0;
  DWORD newRate_ = 0;
  WORD oldBits_ = 0;
  DWORD oldRate_ = 0;
};

// Each track that holds material is read whole into a new data stream, which an openfile child
// then puts back over the same range. A refreshpeak rebuilt from a journal has no document: only
// its children's Redo and Undo work.
class RefreshPeakCommand final : public EditCommandGroup {
  DECLARE_EDIT_COMMAND_TYPE()
  RefreshPeakCommand() = default;
  RefreshPeakCommand(const char* caption, EditDocument* document) : EditCommandGroup(caption), document_(document) {}

  // 0x83E80005 when the user cancels: the files made so far are deleted and nothing changes.
  STDMETHODIMP Execute() override;
  HRESULT LoadRecord(IEditJournal* journal) override;

 private:
  EditDocument* document_ = nullptr;
};

class TrimCommand final : public FixedRecordCommand<EditCommandGroup, 280> {
  DECLARE_EDIT_COMMAND_TYPE()
  TrimCommand() = default;
  TrimCommand(const char* caption, EditDocument* document) : FixedRecordCommand(caption), document_(document) {}

  STDMETHODIMP Execute() override;
  STDMETHODIMP Redo() override;
  STDMETHODIMP Undo() override;
  STDMETHODIMP Replay() override;
  void WalkFields(RecordFields& fields) override;

 private:
  // Adds the envelope, envelope range and trimclip steps of one track.
  HRESULT AddTrackSteps(LONG track);

  EditDocument** DocumentField() override { return &document_; }
  EditDocument* document_ = nullptr;
  int64_t start_ = 0;
  int64_t end_ = 0;
};
