// The child of the project save crash tests: the edit script with the project writer in place of
// the stand-in.
//   edit <seed> <steps> <report fd> <kill at event, 0 none>
//     starts a journal and performs the seeded edits, writing "done <n>" after each returned and,
//     at the end, "events <n>" and "save <first> <last>" for the counted events of each save; with
//     a kill point it ends itself with SIGKILL just before that file event.
//   verify <seed> <reported>
//     a fresh process: scans the temporary folder, requires the target to be one of the script's
//     saves byte for byte, opens it with the reader, resumes the journal and compares the result
//     with a reference document that performed the first <reported> or <reported> + 1 edits.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "common/format/temp_files.h"
#include "edit_script.h"
#include "editor/document/journal_record.h"
#include "editor/document/project_file.h"
#include "editor/document/testing/document_state.h"
#include "kernel/files.h"
#include "testing/test_support.h"

using namespace vs::editortest;
namespace fs = std::filesystem;

namespace {

long gKillAt = 0;
long gCounted = 0;
std::string gDocFolder;

// The journal's files, the document's folder and folder flushes; of a run of writes to one file
// only the first two count. The per-track files of the writer, in the temporary folder, do not.
bool Counted(const char* operation, const char* path) {
  static std::string lastPath;
  static int run = 0;
  const std::string p = path;
  const bool write = std::strcmp(operation, "write") == 0;
  run = write && p == lastPath ? run + 1 : write ? 1 : 0;
  lastPath = write ? p : std::string();
  const std::string name = p.substr(p.rfind('/') + 1);
  const bool ours = std::strcmp(operation, "flushdir") == 0 || name.rfind("VNC", 0) == 0 || p.rfind(gDocFolder, 0) == 0;
  return ours && run <= 2;
}

void OnFileEvent(const char* operation, const char* path, const char*) {
  if (Counted(operation, path) && ++gCounted == gKillAt) kill(getpid(), SIGKILL);
}

std::string TempFolder() {
  PathPair pair;
  std::string folder = GetProgramTempFolder(pair);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

int Fail(const std::string& why) {
  std::fprintf(stderr, "verify: %s\n", why.c_str());
  return 1;
}

bool Report(int fd, const std::string& line) {
  const std::string text = line + "\n";
  return write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

std::string Target() { return gDocFolder + "/target.vls"; }

int Edit(uint32_t seed, int steps, int report, long killAt) {
  gKillAt = killAt;
  UseStoreFolder(TempFolder());
  TestDocument doc;
  VsSetFileEventHook(&OnFileEvent);
  EditScript script(seed, Target(), SaveKind::kProject);
  if (doc.StartJournal() < 0) return 3;
  std::string saves;
  for (int i = 0; i < steps; ++i) {
    const long before = gCounted;
    const std::string what = script.Step(doc, i, ScriptMode::kJournaled);
    if (what.empty()) return 4;
    if (what == "save") saves += " " + std::to_string(before + 1) + "-" + std::to_string(gCounted);
    if (!Report(report, "done " + std::to_string(i + 1) + " " + what)) return 5;
  }
  VsSetFileEventHook(nullptr);
  if (!Report(report, "events " + std::to_string(gCounted)) || !Report(report, "saves" + saves)) return 5;
  _exit(0);
}

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

int Verify(uint32_t seed, int reported, int steps) {
  UseStoreFolder(TempFolder());
  const std::string target = Target();
  const auto entries = ScanJournalFolder(TempFolder());
  const JournalScanEntry* offered = nullptr;
  const JournalScanEntry* superseded = nullptr;
  for (const auto& entry : entries) {
    if (entry.kind == JournalScanEntry::kEditJournal) {
      if (offered) return Fail("two journals offered");
      offered = &entry;
    } else if (entry.kind == JournalScanEntry::kSuperseded) {
      superseded = &entry;
    }
  }
  int temporaries = 0;
  for (const auto& item : fs::directory_iterator(gDocFolder)) {
    if (item.path().filename().string().rfind("QN", 0) != 0) continue;
    if (++temporaries > 1 || fs::file_size(item.path()) != 0) return Fail("a save's temporary file outlived the scan");
  }

  // The reference runs the script and saves at each of its saves, up to the one that may have
  // been under way.
  TestDocument reference;
  EditScript script(seed, target, SaveKind::kProject);
  std::map<int, std::string> savedFiles;  // save index -> its file
  std::map<int, DocumentState> states;    // edits performed -> state
  states[0] = TakeState(reference);
  const int last = std::min(reported + 1, steps);
  for (int i = 0; i < last; ++i) {
    const bool save = script.IsSave(i);
    script.Step(reference, i, ScriptMode::kReference);
    if (save) {
      const std::string scratch = gDocFolder + "/../reference.vls";
      auto file = CreateProjectFile(4, &reference, reference.GetMultiTrack(), &reference);
      if (!file || !file->Save(scratch.c_str())) return Fail("the reference could not be saved");
      savedFiles[i] = Bytes(scratch);
    }
    states[i + 1] = TakeState(reference);
  }
  int saved = -1;
  if (fs::exists(target)) {
    const std::string content = Bytes(target);
    for (const auto& [index, bytes] : savedFiles) {
      if (bytes == content) saved = index;
    }
    if (saved < 0) return Fail("the target is none of the saves (" + std::to_string(content.size()) + " bytes)");
  }

  TestDocument restored;
  auto open = [&]() -> bool {
    auto file = CreateProjectFile(4, &restored, restored.GetMultiTrack(), &restored);
    ComPtr<IEditCommand> loaded;
    if (!file || !file->Load(target.c_str(), 0, loaded.ReleaseAndGetAddressOf())) return false;
    restored.GetHistory()->Clear();
    restored.SetSavedPath(target);
    return true;
  };
  if (offered) {
    if (!offered->documentPath.empty()) {
      if (offered->documentPath != target || saved < 0) return Fail("the journal names no saved file");
      if (!open()) return Fail("the reader refused the target");
    }
    const HRESULT result = restored.ResumeJournal(offered->path);
    if (result != S_OK && result != S_FALSE) return Fail("the journal did not replay: " + std::to_string(result));
  } else if (saved >= 0) {
    if (superseded && superseded->savedTarget != target) return Fail("a save mark names another file");
    if (!open()) return Fail("the reader refused the target");
  }
  const DocumentState state = TakeState(restored);
  std::string difference = Difference(states[std::min(reported, steps)], state, false, true);
  if (!difference.empty() && reported + 1 <= last) {
    const std::string next = Difference(states[reported + 1], state, false, true);
    if (!next.empty()) return Fail("state after " + std::to_string(reported) + " edits: " + difference + "; after one more: " + next);
  } else if (!difference.empty()) {
    return Fail("state after " + std::to_string(reported) + " edits: " + difference);
  }
  std::printf("restored %s saved %d\n", offered ? "journal" : saved >= 0 ? "target" : "nothing", saved);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  RegisterTestCommands();
  gDocFolder = vs::testing::TestPath("doc");
  fs::create_directories(gDocFolder);
  const std::string mode = argv[1];
  const auto seed = static_cast<uint32_t>(std::stoul(argv[2]));
  if (mode == "edit" && argc >= 6) return Edit(seed, std::stoi(argv[3]), std::stoi(argv[4]), std::stol(argv[5]));
  if (mode == "verify" && argc >= 5) return Verify(seed, std::stoi(argv[3]), std::stoi(argv[4]));
  return 2;
}
