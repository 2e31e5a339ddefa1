// A seeded sequence of edits for the crash tests: the same seed and the same starting document give
// the same edits, so a reference document can be rebuilt to any point of the sequence.
#pragma once

#include <cstdint>
#include <random>
#include <string>

#include "editor/document/testing/test_document.h"

namespace vs::editortest {

enum class ScriptMode { kJournaled, kReference };

// kStandIn saves a stand-in file; kProject saves a generation-4 project through the real writer,
// with recordings long enough to make it a few megabytes.
enum class SaveKind { kStandIn, kProject };

class EditScript {
 public:
  EditScript(uint32_t seed, std::string targetPath, SaveKind kind = SaveKind::kStandIn)
      : seed_(seed), random_(seed), target_(std::move(targetPath)), kind_(kind) {}
  // Performs edit number `index` on the document; a fixed prefix of steps covers every road of the
  // journal (record, append, cut, fold, rewrite, save) before the seeded ones. Returns a short
  // description, or "" when the edit failed.
  std::string Step(TestDocument& doc, int index, ScriptMode mode);
  // The stand-in project file after `steps` edits: its first line names them, the rest pads it
  // to a few megabytes.
  static std::string StandIn(uint32_t seed, int steps);
  // A document as opened from a stand-in file of `steps` edits: the edits run, the history cleared.
  static void Open(TestDocument& doc, uint32_t seed, int steps, const std::string& target);
  // Whether edit number `index` is a save.
  bool IsSave(int index);

 private:
  std::string Save(TestDocument& doc, int index, ScriptMode mode);
  std::string SaveProject(TestDocument& doc);
  int Kind(int index);
  uint32_t seed_;
  std::mt19937 random_;
  std::string target_;
  SaveKind kind_;
};

}  // namespace vs::editortest
