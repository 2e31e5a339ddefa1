// The commands that bring stream instances into a document: openfile places one instance on one
// track; insertfile places an enumerator's instances on the selected tracks; importfile after the
// last tracks that hold material; recording on the tracks a take was recorded for. Each is one
// undoable group: the tracks it had to add go again on Undo.
#pragma once

#include <vector>

#include "com/com_ptr.h"
#include "editor/document/edit_command_group.h"
#include "editor/document/edit_host.h"
#include "editor/document/fixed_record_command.h"
#include "engine/core/instance_interfaces.h"
#include "engine/core/track_interfaces.h"

class OpenFileCommand final : public FixedRecordCommand<EditCommandGroup, 288> {
  DECLARE_EDIT_COMMAND_TYPE()
  OpenFileCommand() = default;
  OpenFileCommand(const char* caption, EditDocument* document, LONG track, int64_t start, int64_t length,
                  IStreamInstance* instance);

  // Builds createclip and the envelope range steps that keep the envelopes in step, then runs them.
  STDMETHODIMP Execute() override;
  STDMETHODIMP GetTarget(REFIID iid, void** out) override;
  void WalkFields(RecordFields& fields) override;

 private:
  EditDocument** DocumentField() override { return &document_; }
  EditDocument* document_ = nullptr;
  vs::com::ComPtr<IStreamInstance> instance_;
  SampleRange range_;
  LONG track_ = -1;
};

// The shared part of insertfile, importfile and recording: the enumerator of (instance, track id)
// pairs and the children that each executed as it was added.
class InstanceListCommand : public EditCommandGroup {
 public:
  IEnumStreamInstance* Instances() const { return instances_.Get(); }

 protected:
  InstanceListCommand() = default;
  InstanceListCommand(const char* caption, EditDocument* document, IEnumStreamInstance* instances)
      : EditCommandGroup(caption), document_(document), instances_(instances) {}
  // A new track of `channels` at the end.
  HRESULT AppendTrack(WORD channels);
  HRESULT PlaceInstance(LONG track, int64_t start, int64_t length, IStreamInstance* instance);
  // The last child's track (insertfile, importfile).
  HRESULT LastChildTarget(REFIID iid, void** out);
  // Undoes the children run so far and forgets them.
  HRESULT Abandon(HRESULT failure);

  EditDocument* document_ = nullptr;
  vs::com::ComPtr<IEnumStreamInstance> instances_;
};

class InsertFileCommand final : public FixedRecordCommand<InstanceListCommand, 288> {
  DECLARE_EDIT_COMMAND_TYPE()
  InsertFileCommand() = default;
  InsertFileCommand(const char* caption, EditDocument* document, int64_t start, int64_t length,
                    IEnumStreamInstance* instances);

  STDMETHODIMP Execute() override;
  STDMETHODIMP Redo() override;
  STDMETHODIMP Undo() override;
  STDMETHODIMP Replay() override;
  STDMETHODIMP GetTarget(REFIID iid, void** out) override { return LastChildTarget(iid, out); }
  void WalkFields(RecordFields& fields) override;
  int64_t Longest() const { return longest_; }

 private:
  EditDocument** DocumentField() override { return &document_; }
  SampleRange range_;
  int64_t longest_ = 0;
};

class ImportFileCommand final : public InstanceListCommand {
  DECLARE_EDIT_COMMAND_TYPE()
  ImportFileCommand() = default;
  // `appendOnly`: every instance gets a new track, even when the last tracks are empty.
  ImportFileCommand(const char* caption, EditDocument* document, IEnumStreamInstance* instances, LONG appendOnly);

  STDMETHODIMP Execute() override;
  STDMETHODIMP Redo() override;
  STDMETHODIMP Undo() override;
  STDMETHODIMP Replay() override;
  STDMETHODIMP GetTarget(REFIID iid, void** out) override { return LastChildTarget(iid, out); }
  HRESULT LoadRecord(IEditJournal* journal) override;

 private:
  LONG appendOnly_ = 0;
};

// Saved as a plain command whose record lists the take's instances by their keys, so that a take
// comes back from its recording journal: loading finds the instances in the engine's store and
// Replay executes the command again.
class RecordingCommand final : public InstanceListCommand {
  DECLARE_EDIT_COMMAND_TYPE()
  RecordingCommand() = default;
  // The range is the document's ordered selection now.
  RecordingCommand(const char* caption, EditDocument* document, IEnumStreamInstance* instances);

  STDMETHODIMP Execute() override;
  STDMETHODIMP Redo() override;
  STDMETHODIMP Undo() override;
  STDMETHODIMP Replay() override { return Execute(); }
  STDMETHODIMP Save(IEditJournal* journal) override { return EditCommand::Save(journal); }
  STDMETHODIMP GetTarget(REFIID, void**) override { return E_NOTIMPL; }
  HRESULT LoadRecord(IEditJournal* journal) override;
  HRESULT SaveRecord(IEditJournal* journal) override;
  HRESULT RecordSize(DWORD* size) override;

  int64_t Longest() const { return longest_; }
  static constexpr DWORD kItemSize = 292;
  static constexpr DWORD kMinimumRecordSize = 584;

 private:
  struct Item {
    StreamInstanceKey key{};
    LONG track = -1;
  };
  // The items the record holds: the enumerator's now, or those a load read.
  std::vector<Item> Items();
  static DWORD SizeFor(size_t items);
  // The range, the longest take, the count and the items.
  void WalkRecord(RecordFields& fields, std::vector<Item>& items);

  SampleRange range_;
  int64_t longest_ = 0;
  // Set by a load, so that the command saves the record it was read from.
  bool loaded_ = false;
  std::vector<Item> loadedItems_;
};
