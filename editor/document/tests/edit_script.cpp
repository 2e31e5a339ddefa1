#include "edit_script.h"

#include <cstring>

#include "editor/document/clip_commands.h"
#include "editor/document/project_file.h"
#include "editor/document/track_commands.h"
#include "kernel/files.h"
#include "kernel/handles.h"
#include "kernel/tempfiles.h"

namespace vs::editortest {

namespace {

// 2 MiB, written as four blocks of 512 KiB. The size must stay a multiple of the block, because
// the write loop passes a full block each time.
constexpr size_t kStandInSize = 2 << 20;
constexpr size_t kStandInBlock = 512 << 10;

// Gives 0 to count - 1. A count of zero or less gives 0 without drawing a number.
LONG Pick(std::mt19937& random, LONG count) { return count <= 0 ? 0 : static_cast<LONG>(random() % count); }

// Attach takes over the reference the new command already has instead of adding one, so the
// command is freed with its last holder.
ComPtr<IEditCommand> Own(IEditCommand* command) {
  ComPtr<IEditCommand> held;
  held.Attach(command);
  return held;
}

// A short edit on one track that always applies: a delete of a few frames, or a new track.
ComPtr<IEditCommand> SmallEdit(TestDocument& doc, std::mt19937& random) {
  const LONG track = Pick(random, doc.GetTrackCount());
  const int64_t length = doc.GetTrackExtent(track, 0);
  if (doc.GetTrackCount() == 0 || length < 20) return Own(new AppendTrackCommand("Add Track", &doc, 1));
  // The start is at most length - 11, so the 5 deleted frames stay inside the track: with length
  // 20 it is 0 to 9.
  return Own(new DeleteClipCommand("Delete", &doc, track, Pick(random, static_cast<LONG>(length - 10)), 5));
}

}  // namespace

std::string EditScript::StandIn(uint32_t seed, int steps) {
  std::string text = "VSSTANDIN " + std::to_string(seed) + " " + std::to_string(steps) + "\n";
  text.resize(kStandInSize, '.');
  return text;
}

void EditScript::Open(TestDocument& doc, uint32_t seed, int steps, const std::string& target) {
  EditScript script(seed, target);
  for (int i = 0; i < steps; ++i) script.Step(doc, i, ScriptMode::kReference);
  // The replayed steps are not the user's edits, so undo must not reach back into them.
  doc.GetHistory()->Clear();
  doc.SetSavedPath(target);
}

std::string EditScript::SaveProject(TestDocument& doc) {
  // The writer follows the save protocol itself when the file becomes the document's.
  auto file = CreateProjectFile(4, &doc, doc.GetMultiTrack(), &doc);
  if (!file) return "";
  file->SetDocumentFile(true);
  if (!file->Save(target_.c_str())) return "";
  doc.GetHistory()->Clear();
  doc.SetSavedPath(target_);
  return doc.StartJournal(target_) >= 0 ? "save" : "";
}

std::string EditScript::Save(TestDocument& doc, int index, ScriptMode mode) {
  // No file is written in reference mode, but the history is cleared as after a real save.
  // Otherwise a later undo, redo or fold would find entries that the other run no longer has.
  if (mode == ScriptMode::kReference) {
    doc.GetHistory()->Clear();
    return "save";
  }
  if (kind_ == SaveKind::kProject) return SaveProject(doc);
  // The save protocol: an empty temporary file beside the target, the mark, the file, the rename.
  const std::string folder = target_.substr(0, target_.rfind('/'));
  char temporary[MAX_PATH] = {};
  // With 0 as the number, the call creates the empty file under a unique name. It lies in the
  // target's folder, so the rename below stays on one volume.
  if (GetTempFileNameA(folder.c_str(), "QN", 0, temporary) == 0) return "";
  ComPtr<IEditSaveMark> marks;
  ComPtr<IEditHistory>(doc.GetHistory()).As(&marks);
  // The mark names both files and is set before any content is written; each failure after this
  // point has to cancel it.
  marks->MarkSave(temporary, target_.c_str());
  const std::string content = StandIn(seed_, index);
  HANDLE file = CreateFileA(temporary, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  bool written = file != INVALID_HANDLE_VALUE;
  for (size_t at = 0; written && at < content.size(); at += kStandInBlock) {
    DWORD done = 0;
    // A short write counts as a failure even when WriteFile itself succeeds.
    written = WriteFile(file, content.data() + at, static_cast<DWORD>(kStandInBlock), &done, nullptr) && done == kStandInBlock;
  }
  // The content is flushed before the rename, so the target's name does not come to stand for data
  // that is still in the cache.
  written = written && FlushFileBuffers(file);
  // The file was opened without sharing, so it has to be closed before it can be renamed or
  // deleted.
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  if (!written || !MoveFileExA(temporary, target_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    marks->CancelSaveMark();
    DeleteFileA(temporary);
    return "";
  }
  // The file is now the document's own: a new history and a new journal start from it.
  doc.GetHistory()->Clear();
  doc.SetSavedPath(target_);
  return doc.StartJournal(target_) >= 0 ? "save" : "";
}

namespace {
// Every road first: the record is written before step 0 by whoever starts the journal.
const int kPrefix[] = {0, 2, 4, 8, 9, 11, 12, 5, 10, 7, 11, 8, 12};
// Thirteen fixed steps, with saves at 6 and 12.
constexpr int kPrefixLength = static_cast<int>(std::size(kPrefix));
}  // namespace

int EditScript::Kind(int index) {
  // The fixed steps draw nothing; after them each step draws one number for a kind from 0 to 12.
  return index < kPrefixLength ? kPrefix[index] : static_cast<int>(random_() % 13);
}

// Answers for the fixed steps, whose kind is known without a draw. Drawing here for later ones
// would shift the rest of the script.
bool EditScript::IsSave(int index) { return index < kPrefixLength && kPrefix[index] == 12; }

std::string EditScript::Step(TestDocument& doc, int index, ScriptMode mode) {
  IEditHistory* history = doc.GetHistory();
  int kind = Kind(index);
  const LONG tracks = doc.GetTrackCount();
  // Kinds 2 to 7 work on an existing track, so an empty document gets a new one instead.
  if (tracks == 0 && kind >= 2 && kind <= 7) kind = 0;
  const LONG track = Pick(random_, tracks);
  const WORD channels = doc.GetTrackChannels(track);
  const int64_t length = doc.GetTrackExtent(track, 0);
  // Seed 7 at step 12 gives 7012, so each step below 1000 has its own audio data.
  const uint32_t dataSeed = seed_ * 1000 + static_cast<uint32_t>(index);
  HRESULT result = S_OK;
  switch (kind) {
    case 0:
      result = history->Perform(Own(new AppendTrackCommand("Add Track", &doc, static_cast<WORD>(1 + random_() % 2))).Get(), 1);
      break;
    case 1:
      result = history->Perform(Own(new InsertTrackCommand("Insert Track", &doc, 1, Pick(random_, tracks + 1))).Get(), 1);
      break;
    case 2: {
      // Recordings of some seconds make a project of some megabytes.
      const int64_t frames = kind_ == SaveKind::kProject ? 600000 + random_() % 1000 : 200 + random_() % 600;
      // The instance is made in its own statement, so its length is drawn before the position.
      // Within one argument list C++ would leave that order open.
      auto instance = MakeInstance(frames, channels, 44100, 16, dataSeed);
      result = history->Perform(
          Own(new CreateClipCommand("Record", &doc, track, Pick(random_, static_cast<LONG>(length + 1)), 0, instance.Get())).Get(), 1);
      break;
    }
    case 3: {
      auto instance = MakeInstance(100 + random_() % 300, channels, 44100, 16, dataSeed);
      const int64_t at = Pick(random_, static_cast<LONG>(length + 1));
      result = history->Perform(Own(new MergeClipCommand("Merge", &doc, track, at, 50, instance.Get(), 1)).Get(), 1);
      break;
    }
    case 4: {
      auto instance = MakeInstance(100 + random_() % 400, channels, 44100, 16, dataSeed);
      result = history->Perform(Own(new InsertClipCommand("Paste", &doc, track, Pick(random_, static_cast<LONG>(length + 1)), 0,
                                                          ClipOf(instance.Get()).Get()))
                                    .Get(),
                                1);
      break;
    }
    case 5:
      result = history->Perform(SmallEdit(doc, random_).Get(), 1);
      break;
    case 6:
      // At length 40 the trim gets 5 and 30; anything shorter gets a small edit instead.
      result = history->Perform(length < 40 ? SmallEdit(doc, random_).Get()
                                            : Own(new TrimClipCommand("Trim", &doc, track, 5, length - 10)).Get(),
                                1);
      break;
    case 7: {
      ComPtr<IEditCommand> group = Own(new TestGroup("Transaction"));
      ComPtr<IEditCommandList> list;
      group.As(&list);
      list->Add(SmallEdit(doc, random_).Get());
      auto instance = MakeInstance(64, channels, 44100, 16, dataSeed);
      // Both members are built before either runs. Position 0 stays valid even if the small edit
      // shortens this track.
      list->Add(Own(new InsertClipCommand("Paste", &doc, track, 0, 0, ClipOf(instance.Get()).Get())).Get());
      result = history->Perform(group.Get(), 1);
      break;
    }
    case 8:
      result = history->Undo();
      break;
    case 9:
      result = history->Redo();
      break;
    case 10: {
      // Work done elsewhere, then recorded.
      ComPtr<IEditCommand> done = SmallEdit(doc, random_);
      result = done->Execute();
      // Push records a command that has already been executed, and one that failed is not
      // recorded.
      if (result >= 0) result = history->Push(done.Get(), 1);
      break;
    }
    case 11: {
      // A fold: the newest entry and a step done directly become one entry.
      ComPtr<IEditCommand> step = SmallEdit(doc, random_);
      ComPtr<IEditCommand> popped;
      // Executed before the pop, so a failing step leaves the newest entry in the history.
      if (step->Execute() < 0) return "";
      if (history->Pop(popped.ReleaseAndGetAddressOf()) != S_OK) {
        result = history->Push(step.Get(), 1);
        break;
      }
      ComPtr<IEditCommand> group = Own(new TestGroup("Fold"));
      ComPtr<IEditCommandList> list;
      group.As(&list);
      // The members go in the order in which they were applied: the older entry, then the new
      // step.
      list->Add(popped.Get());
      list->Add(step.Get());
      result = history->Push(group.Get(), 1);
      break;
    }
    default:
      return Save(doc, index, mode);
  }
  // Any non-negative result counts, S_FALSE included. The number is the kind actually run, so 0
  // where a missing track replaced it; an empty string means failure.
  return result >= 0 ? "edit " + std::to_string(kind) : "";
}

}  // namespace vs::editortest
