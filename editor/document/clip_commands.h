// The clip commands: they change the clips of one track. Execute keeps the track's whole content
// in a clip container; Undo and Redo then exchange it with the track's, so both take the same time
// whatever the track's length, and Redo installs the very container that Execute produced.
#pragma once

#include <string>

#include "com/com_ptr.h"
#include "editor/document/edit_command.h"
#include "editor/document/edit_host.h"
#include "editor/document/fixed_record_command.h"
#include "engine/core/instance_interfaces.h"
#include "engine/core/track_interfaces.h"

class ClipCommandBase : public EditCommand {
 public:
  STDMETHODIMP Redo() override;
  STDMETHODIMP Undo() override;
  STDMETHODIMP Replay() override { return Execute(); }

  // Copies the track's content from its start to its end as the kept content.
  virtual HRESULT SnapshotTrack(ITrack* track);

  const SampleRange& Range() const { return range_; }
  LONG TrackIndex() const { return track_; }
  IClip* Content() const { return content_.Get(); }
  IClip* KeptContent() const { return kept_.Get(); }

 protected:
  ClipCommandBase() = default;
  // The range runs from start to start + length, ordered.
  ClipCommandBase(const char* caption, EditDocument* document, LONG track, int64_t start, int64_t length);
  // The track at the index; 0x83E80001 when the document has no multitrack or no such track.
  HRESULT GetTrack(ITrack** out) const;
  HRESULT SelectTrack() const;
  // The range and the track index at `at`, as every clip record holds them.
  void WalkRange(RecordFields& fields, size_t at);

  EditDocument* document_ = nullptr;
  vs::com::ComPtr<IClip> content_;
  vs::com::ComPtr<IClip> kept_;
  SampleRange range_;
  LONG track_ = -1;
};

class InsertClipCommand final : public FixedRecordCommand<ClipCommandBase, 552> {
  DECLARE_EDIT_COMMAND_TYPE()
  InsertClipCommand() = default;
  // `clip` is inserted as it is when it has the document's format (length 0: all of it).
  InsertClipCommand(const char* caption, EditDocument* document, LONG track, int64_t start, int64_t length, IClip* clip);

  STDMETHODIMP Execute() override;
  STDMETHODIMP Replay() override;
  HRESULT LoadRecord(IEditJournal* journal) override;
  HRESULT SaveRecord(IEditJournal* journal) override;
  void WalkFields(RecordFields& fields) override;
  // Brings the clip to the document's rate and bit depth through the host's offline renderer.
  virtual HRESULT ConformClip();

  const std::string& ClipFileName() const { return clipFile_; }

 private:
  EditDocument** DocumentField() override { return &document_; }
  ~InsertClipCommand() override;
  std::string clipFile_;
  // Only a file this command wrote, or one it accepted as its own, is deleted with it.
  bool ownsClipFile_ = false;
  LONG trackTag_ = kMaskNotSet;
};

// deleteclip and trimclip: a range of one track, in the same 288-byte record.
class RangeClipCommand : public FixedRecordCommand<ClipCommandBase, 288> {
 public:
  void WalkFields(RecordFields& fields) override;

 protected:
  RangeClipCommand() = default;
  RangeClipCommand(const char* caption, EditDocument* document, LONG track, int64_t start, int64_t length)
      : FixedRecordCommand(caption, document, track, start, length) {}
  EditDocument** DocumentField() override { return &document_; }
  // Snapshots the track and applies `change` to it with the range.
  HRESULT ChangeTrack(HRESULT (STDMETHODCALLTYPE ITrack::*change)(int64_t, int64_t));
};

class DeleteClipCommand final : public RangeClipCommand {
  DECLARE_EDIT_COMMAND_TYPE()
  DeleteClipCommand() = default;
  DeleteClipCommand(const char* caption, EditDocument* document, LONG track, int64_t start, int64_t length)
      : RangeClipCommand(caption, document, track, start, length) {}
  STDMETHODIMP Execute() override { return ChangeTrack(&ITrack::DeleteRange); }
};

class TrimClipCommand final : public RangeClipCommand {
  DECLARE_EDIT_COMMAND_TYPE()
  TrimClipCommand() = default;
  TrimClipCommand(const char* caption, EditDocument* document, LONG track, int64_t start, int64_t length)
      : RangeClipCommand(caption, document, track, start, length) {}
  STDMETHODIMP Execute() override { return ChangeTrack(&ITrack::TrimToRange); }
};

// createclip and mergeclip: a clip made from a stream instance of the engine's store; their record
// names the instance by its descriptor, which the store finds again after a restart.
class InstanceClipCommand : public FixedRecordCommand<ClipCommandBase, 576> {
 public:
  STDMETHODIMP Execute() override;
  HRESULT LoadRecord(IEditJournal* journal) override;
  HRESULT SaveRecord(IEditJournal* journal) override;
  void WalkFields(RecordFields& fields) override;

 protected:
  InstanceClipCommand() = default;
  InstanceClipCommand(const char* caption, EditDocument* document, LONG track, int64_t start, int64_t length,
                      IStreamInstance* instance, LONG merge);
  EditDocument** DocumentField() override { return &document_; }
  vs::com::ComPtr<IStreamInstance> instance_;
  StreamInstanceKey key_{};
  LONG merge_ = 0;
};

class CreateClipCommand final : public InstanceClipCommand {
  DECLARE_EDIT_COMMAND_TYPE()
  CreateClipCommand() = default;
  CreateClipCommand(const char* caption, EditDocument* document, LONG track, int64_t start, int64_t length,
                    IStreamInstance* instance)
      : InstanceClipCommand(caption, document, track, start, length, instance, 0) {}
};

class MergeClipCommand final : public InstanceClipCommand {
  DECLARE_EDIT_COMMAND_TYPE()
  MergeClipCommand() = default;
  MergeClipCommand(const char* caption, EditDocument* document, LONG track, int64_t start, int64_t length,
                   IStreamInstance* instance, LONG merge)
      : InstanceClipCommand(caption, document, track, start, length, instance, merge) {}
};

// 1 when `path` names a regular file, not a link, directly in the program's temporary folder with
// the program's prefix: the only clip files a journal record may name.
bool IsOwnTemporaryFile(const std::string& path);
