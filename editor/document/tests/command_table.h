// The command table that every edit command passes: performed, undone, redone and rebuilt from its
// journal record on a real engine multitrack, with exact state equality and the record's bytes.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "editor/document/testing/document_state.h"
#include "editor/document/testing/test_document.h"

namespace vs::editortest {

// Stream instances the command tests share, registered once per test process.
struct Material {
  ComPtr<IStreamInstance> stereo, other, mono, monoMerge;
};
Material& Shared();

// Two tracks: a stereo one of 5000 frames and a mono one of 3000, each with a label.
void TwoTracks(TestDocument& doc);

// A command of class T made with the only reference.
template <typename T, typename... Args>
ComPtr<IEditCommand> Make(Args&&... args) {
  ComPtr<IEditCommand> command;
  command.Attach(new T(std::forward<Args>(args)...));
  return command;
}

struct CommandRow {
  const char* name;
  // Builds the document the command runs on; the rebuilt document starts from it too.
  std::function<void(TestDocument&)> fixture;
  std::function<ComPtr<IEditCommand>(TestDocument&)> make;
  // The size of the command's own record (a group's first chunk).
  DWORD recordSize;
  // Checks the record beyond its header.
  std::function<void(const std::vector<BYTE>&)> record;
  // Whether Execute changes the document (copy changes only the clipboard).
  bool changes = true;
};

// Execute, Undo, Redo and a replay of the journal on a fresh document, each compared exactly.
void RunCommandRow(const CommandRow& row);

// A journal whose last record (a plain command's) is cut 4 bytes short, with its sizes to match,
// replays nothing.
void RunShortRecordRow(const CommandRow& row);

// A journal whose last record has its frame position at `at` beyond what the engine holds replays
// up to the record before it, and the file is cut back to that record.
void RunBoundedPositionRow(const CommandRow& row, size_t at);

// The data of the journal's last chunk; for a group, of its own record.
std::vector<BYTE> LastRecord(const std::string& path);
int64_t I64(const std::vector<BYTE>& b, size_t at);
int32_t I32(const std::vector<BYTE>& b, size_t at);
float F32(const std::vector<BYTE>& b, size_t at);
bool Zero(const std::vector<BYTE>& b, size_t from, size_t to);

// The state without the markers a command appended that Undo leaves behind: track labels, which
// stay when undone, and deleted records, which the collection never removes.
DocumentState WithoutAddedMarkers(DocumentState state, const DocumentState& before);

}  // namespace vs::editortest
