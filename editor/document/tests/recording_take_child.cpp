// The child of the recording take tests.
//   take <report fd> <go fd> <blocks> <finish>
//     starts a take as the transport controller does: two mono stream instances over engine data
//     streams, the "recording" command and its recording journal; then appends blocks of a known
//     signal to both data files, reporting "block <n>" once a block is written and waiting for a
//     byte on <go fd> before the next. With <finish> 1 it then ends the take normally: the
//     executed command goes into the edit journal as a "Record" step, and the child waits again
//     before it would delete the recording journal.
//   verify <reported> <finish>
//     a fresh process: loads the store, scans the temporary folder and restores the take as the
//     recovery does. Exit 0 when the tracks hold every reported block exactly, followed at most
//     by whole frames of the next; the reason on stderr otherwise.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/format/temp_files.h"
#include "common/stream/stream_exception.h"
#include "editor/document/document_commands.h"
#include "editor/document/edit_command_registry.h"
#include "editor/document/file_commands.h"
#include "editor/document/journal_chunks.h"
#include "editor/document/journal_record.h"
#include "editor/document/testing/test_document.h"
#include "editor/document/journal_recovery.h"
#include "engine/core/engine_exports.h"
#include "engine/core/stream_interfaces.h"

using namespace vs::editortest;

namespace {

constexpr DWORD kFramesPerBlock = 441;
// A block goes to its file in pieces that end inside a sample, so that a kill can cut one.
constexpr DWORD kPieces[] = {301, 300, 281};

int16_t Signal(WORD channel, int64_t frame) {
  return static_cast<int16_t>(((frame * 37 + channel * 11113) & 0x7FFF) - 0x4000);
}

std::string TempFolder() {
  PathPair pair;
  std::string folder = GetProgramTempFolder(pair);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// Two empty mono tracks: the tracks the take is recorded for.
void TakeDocument(TestDocument& doc) {
  for (int i = 0; i < 2; ++i) {
    ComPtr<ITrack> track;
    doc.GetMultiTrack()->CreateTrack(nullptr, 1, track.ReleaseAndGetAddressOf(), -1);
  }
}

void Report(int fd, const std::string& line) {
  const std::string text = line + "\n";
  if (write(fd, text.data(), text.size()) < 0) _exit(3);
}

void WaitGo(int fd) {
  char byte = 0;
  if (read(fd, &byte, 1) != 1) _exit(0);
}

int Fail(const std::string& why) {
  std::fprintf(stderr, "verify: %s\n", why.c_str());
  return 1;
}

int Take(int report, int go, int blocks, bool finish) {
  UseStoreFolder(TempFolder());
  TestDocument doc;
  TakeDocument(doc);
  if (doc.StartJournal() < 0) return Fail("no edit journal");
  ComPtr<IDataStream> streams[2];
  ComPtr<IEnumStreamInstance> take;
  VnCreateEnumStreamInstance(take.ReleaseAndGetAddressOf());
  for (WORD c = 0; c < 2; ++c) {
    WaveFormat format;
    format.SetDefaultForChannels(44100, 16, 1);
    if (VnCreateStreamObject(IID_IDataStream, streams[c].ReleaseAndGetVoidAddressOf()) < 0 ||
        streams[c]->Create(&format, 1024) < 0) {
      return Fail("no data stream");
    }
    char data[MAX_PATH] = {}, peaks[MAX_PATH] = {};
    streams[c]->GetFileName(data, MAX_PATH - 1);
    streams[c]->GetPeakFileName(peaks, MAX_PATH - 1);
    // Recorded audio names its data file as the key's path.
    StreamInstanceKey key{};
    std::strncpy(key.path, data, MAX_PATH - 1);
    key.channels = 1;
    key.bitsPerSample = 16;
    key.sampleRate = 44100;
    if (take->AddNew(&key, data, peaks, static_cast<DWORD>(doc.TrackIdOfIndex(c))) < 0) return Fail("no instance");
  }
  ComPtr<IEditCommand> recording;
  recording.Attach(new RecordingCommand(nullptr, &doc, take.Get()));
  EditJournalFile* journal = nullptr;
  if (CreateRecordingJournal(&doc, "take.vls", doc.JournalPath().c_str(), recording.Get(), &journal) < 0) {
    return Fail("no recording journal");
  }
  Report(report, "journal");
  WaitGo(go);
  std::vector<int16_t> block(kFramesPerBlock);
  for (int b = 0; b < blocks; ++b) {
    for (WORD c = 0; c < 2; ++c) {
      for (DWORD f = 0; f < kFramesPerBlock; ++f) block[f] = Signal(c, static_cast<int64_t>(b) * kFramesPerBlock + f);
      const auto* bytes = reinterpret_cast<const BYTE*>(block.data());
      for (DWORD piece : kPieces) {
        streams[c]->Write(bytes, piece, nullptr);
        bytes += piece;
      }
    }
    Report(report, "block " + std::to_string(b));
    WaitGo(go);
  }
  if (finish) {
    // The normal end: the take's step is journaled, flushed, before its recording journal goes.
    if (recording->Execute() < 0) return Fail("the take does not execute");
    ComPtr<IEditCommand> record;
    record.Attach(new TransactionCommand("Record"));
    ComPtr<IEditCommandList> list;
    record.As(&list);
    list->Add(recording.Get());
    if (doc.GetHistory()->Push(record.Get(), 1) < 0) return Fail("no push");
    Report(report, "pushed");
    WaitGo(go);
  }
  journal->Release();
  return 0;
}

// The tracks hold the reported blocks exactly and at most whole frames of the next one.
int CheckTracks(TestDocument& doc, int reported) {
  if (doc.GetTrackCount() != 2) return Fail("tracks: " + std::to_string(doc.GetTrackCount()));
  for (LONG c = 0; c < 2; ++c) {
    const int64_t length = doc.GetTrackExtent(c, 0);
    const int64_t least = static_cast<int64_t>(reported) * kFramesPerBlock;
    if (length < least || length > least + kFramesPerBlock) {
      return Fail("track " + std::to_string(c) + " holds " + std::to_string(length) + " frames after " +
                  std::to_string(reported) + " blocks");
    }
    if (length > 0 && doc.GetTrackExtent(c, -1) != 0) return Fail("the take starts elsewhere");
    ComPtr<ITrack> track;
    doc.GetMultiTrack()->GetTrack(static_cast<DWORD>(c), track.ReleaseAndGetAddressOf());
    for (int64_t f = 0; f < length; ++f) {
      LONG value = 0;
      track->GetSample(0, f, &value);
      if (value != Signal(static_cast<WORD>(c), f)) return Fail("track " + std::to_string(c) + " frame " + std::to_string(f));
    }
  }
  return 0;
}

int Verify(int reported, bool finish) {
  UseStoreFolder(TempFolder());
  const JournalScanEntry* edit = nullptr;
  const JournalScanEntry* take = nullptr;
  const std::vector<JournalScanEntry> entries = ScanJournalFolder(TempFolder());
  for (const JournalScanEntry& entry : entries) {
    if (entry.kind == JournalScanEntry::kEditJournal) edit = &entry;
    if (entry.kind == JournalScanEntry::kPendingRecording || entry.kind == JournalScanEntry::kFinishedRecording) take = &entry;
  }
  if (!edit) return Fail("no edit journal offered");
  if (!take) return Fail("no recording journal found");
  if (finish != (take->kind == JournalScanEntry::kFinishedRecording)) return Fail("the take is not classified right");
  TestDocument doc;
  TakeDocument(doc);
  if (doc.ResumeJournal(edit->path) < 0) return Fail("the edit journal does not replay");
  if (take->kind == JournalScanEntry::kPendingRecording) {
    if (take->record.title != "take.vls") return Fail("the take names another document");
    // The recovery's own restore: the command replayed and pushed as "Record".
    const HRESULT result = RestoreRecordingJournal(take->path, &doc, doc.host.LoadText(21028));
    if (result < 0) return Fail("restore: " + std::to_string(result));
    // The restored take is in the edit journal now: replaying that alone gives the same tracks.
    TestDocument again;
    TakeDocument(again);
    if (again.ResumeJournal(doc.JournalPath()) < 0) return Fail("the restored journal does not replay");
    if (const int failed = CheckTracks(again, reported)) return failed;
  }
  return CheckTracks(doc, reported);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  RegisterTestCommands();
  const std::string mode = argv[1];
  if (mode == "take" && argc >= 6) return Take(std::stoi(argv[2]), std::stoi(argv[3]), std::stoi(argv[4]), argv[5][0] == '1');
  if (mode == "verify" && argc >= 4) return Verify(std::stoi(argv[2]), argv[3][0] == '1');
  return 2;
}
