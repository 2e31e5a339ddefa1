// The child of the crash tests.
//   edit <seed> <steps> <report fd> <kill at event, 0 none> <event log or ->
//     starts a journal and performs the seeded edits, writing "done <n>" to the report pipe after
//     each returned; with a kill point, ends itself with SIGKILL just before that file event.
//   verify <seed> <reported>
//     a fresh process: loads the store, scans the temporary folder, restores what it offers and
//     compares the result with a reference document that performed the first <reported> or
//     <reported> + 1 edits. Exit 0 when everything holds; the reason on stderr otherwise.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/format/temp_files.h"
#include "edit_script.h"
#include "editor/document/journal_record.h"
#include "editor/document/testing/document_state.h"
#include "kernel/files.h"
#include "testing/test_support.h"

using namespace vs::editortest;
namespace fs = std::filesystem;

namespace {

int gEventLog = -1;
long gKillAt = 0;
long gCounted = 0;
std::string gDocFolder;

void Note(const std::string& line) {
  if (gEventLog < 0) return;
  const std::string text = line + "\n";
  if (write(gEventLog, text.data(), text.size()) < 0) return;
}

// The events of the journal and of the save: the journal files, the document's folder, folder
// flushes. Of a run of writes to one file only the first two count: a kill before the first and
// one inside the chunk it began stand for the rest.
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

void OnFileEvent(const char* operation, const char* path, const char* other) {
  Note(std::string(operation) + " " + path + (other && *other ? std::string(" ") + other : ""));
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

int Edit(uint32_t seed, int steps, int report, long killAt, const std::string& log) {
  if (log != "-") gEventLog = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  gKillAt = killAt;
  UseStoreFolder(TempFolder());
  TestDocument doc;
  VsSetFileEventHook(&OnFileEvent);
  EditScript script(seed, gDocFolder + "/target.vls");
  Note("begin record");
  if (doc.StartJournal() < 0) return 3;
  Note("end record");
  for (int i = 0; i < steps; ++i) {
    Note("begin " + std::to_string(i));
    const std::string what = script.Step(doc, i, ScriptMode::kJournaled);
    Note("end " + std::to_string(i) + " " + what);
    if (what.empty()) return 4;
    const std::string line = "done " + std::to_string(i + 1) + " " + what + "\n";
    if (write(report, line.data(), line.size()) < 0) return 5;
  }
  VsSetFileEventHook(nullptr);
  const std::string events = "events " + std::to_string(gCounted) + "\n";
  if (write(report, events.data(), events.size()) < 0) return 5;
  // A clean end leaves the journal for the verifier, as a crash would.
  _exit(0);
}

int Verify(uint32_t seed, int reported) {
  UseStoreFolder(TempFolder());
  const std::string target = gDocFolder + "/target.vls";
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
  // The target is one whole stand-in file.
  int saved = -1;
  if (fs::exists(target)) {
    std::ifstream in(target, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    unsigned long fileSeed = 0;
    if (std::sscanf(content.c_str(), "VSSTANDIN %lu %d", &fileSeed, &saved) != 2 || content != EditScript::StandIn(seed, saved))
      return Fail("the target is damaged");
  }
  // At most the empty temporary file of a kill between its name and the mark outlives the scan.
  int temporaries = 0;
  for (const auto& item : fs::directory_iterator(gDocFolder)) {
    if (item.path().filename().string().rfind("QN", 0) != 0) continue;
    if (++temporaries > 1 || fs::file_size(item.path()) != 0) return Fail("a save's temporary file outlived the scan");
  }

  TestDocument restored;
  if (offered) {
    if (!offered->documentPath.empty()) {
      if (offered->documentPath != target || saved < 0) return Fail("the journal names no saved file");
      EditScript::Open(restored, seed, saved, target);
    }
    const HRESULT result = restored.ResumeJournal(offered->path);
    if (result != S_OK && result != S_FALSE) return Fail("the journal did not replay: " + std::to_string(result));
  } else if (saved >= 0) {
    if (superseded && superseded->savedTarget != target) return Fail("a save mark names another file");
    EditScript::Open(restored, seed, saved, target);
  }
  const DocumentState state = TakeState(restored);

  TestDocument reference;
  EditScript script(seed, target);
  int performed = 0;
  for (; performed < reported; ++performed) script.Step(reference, performed, ScriptMode::kReference);
  std::string difference = Difference(TakeState(reference), state, false, true);
  if (!difference.empty()) {
    script.Step(reference, performed, ScriptMode::kReference);
    const std::string next = Difference(TakeState(reference), state, false, true);
    if (!next.empty()) return Fail("state after " + std::to_string(reported) + " edits: " + difference + "; after one more: " + next);
  }
  // The restored journal takes further edits and stays whole.
  if (offered) {
    ComPtr<IEditCommand> more;
    more.Attach(new ProbeCommand(42, "More"));
    if (restored.GetHistory()->Perform(more.Get(), 1) < 0) return Fail("no further edit");
    for (const std::string& chunk : ListJournal(offered->path)) {
      if (chunk == "torn" || chunk == "unreadable") return Fail("the restored journal is not whole");
    }
    if (ListJournal(offered->path).back() != "probe 42") return Fail("the further edit is not journaled");
  }
  std::printf("restored %s\n", offered ? "journal" : superseded ? "superseded" : saved >= 0 ? "target" : "nothing");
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
  if (mode == "edit" && argc >= 7) return Edit(seed, std::stoi(argv[3]), std::stoi(argv[4]), std::stol(argv[5]), argv[6]);
  if (mode == "verify") return Verify(seed, std::stoi(argv[3]));
  if (mode == "list") {
    for (const auto& entry : ScanJournalFolder(TempFolder())) {
      std::printf("%s kind %d\n", entry.path.c_str(), entry.kind);
      for (const std::string& chunk : ListJournal(entry.path)) std::printf("  %s\n", chunk.c_str());
    }
    return 0;
  }
  return 2;
}
