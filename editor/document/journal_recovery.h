// What start-up does with the journals an abnormal end left behind: which documents it offers, how
// it brings the chosen ones back, and which files go when the offer closes.
#pragma once

#include <string>
#include <vector>

#include "editor/document/journal_record.h"

// The program's side of a restore: reopening documents and reaching their views.
class RecoveryHost {
 public:
  virtual ~RecoveryHost() = default;
  // With the record's channel split and surround mode in force, opens `documentPath` (a regular
  // file), or makes a new empty document when it is empty; null when that failed.
  virtual EditDocument* ReopenDocument(const JournalDocumentRecord& record, const std::string& documentPath) = 0;
  // Resumes the journal in the document (its history replays it) and gives the document `title`.
  virtual HRESULT ResumeJournal(EditDocument* document, const std::string& journalPath, const std::string& title) = 0;
  virtual std::vector<EditDocument*> OpenDocuments() = 0;
  virtual std::string DocumentPathOf(EditDocument* document) = 0;
  virtual std::string JournalPathOf(EditDocument* document) = 0;
  // A take was put back: the document's view refreshes its waveforms.
  virtual void RefreshWaveforms(EditDocument* document) = 0;
  // After a restore: every view shows its whole document, every document counts as modified, the
  // marker list shows no item selected.
  virtual void FinishRestore() = 0;
  virtual void ReportError(HRESULT code, const std::string& path) = 0;
  // Nothing of the journal of the document titled `title` could be restored: its first edit was cut.
  virtual void ReportNothingRestored(const std::string& title) = 0;
};

class JournalRecovery {
 public:
  struct Offer {
    JournalScanEntry entry;
    bool deleteOnClose = true;
  };

  // Sorts a scan: edit journals are offered, takes wait for their documents, journals whose state a
  // committed save holds go at close; foreign and unreadable files are never touched.
  explicit JournalRecovery(std::vector<JournalScanEntry> entries);
  // Scans `folder` (the program's temporary folder when empty).
  static JournalRecovery Scan(const std::string& folder = {});

  const std::vector<Offer>& Offers() const { return offers_; }
  const std::vector<JournalScanEntry>& Takes() const { return takes_; }
  bool Empty() const { return offers_.empty(); }

  // Restores the chosen offers in list order, then the pending takes into their documents. Answers
  // the number of documents restored; the host's FinishRestore runs when it is not 0.
  int Recover(const std::vector<size_t>& chosen, RecoveryHost& host);
  // Deletes the offers not restored, every take and every superseded journal. Runs once.
  void Close();

 private:
  EditDocument* Restore(Offer& offer, RecoveryHost& host);
  bool AwaitedByATake(const std::string& path) const;
  std::vector<Offer> offers_;
  std::vector<JournalScanEntry> takes_;
  std::vector<std::string> superseded_;
  bool closed_ = false;
};

// Loads a take's "recording" command from its journal into `document`, replays it and pushes it,
// in a "transaction" captioned `caption`, onto the document's history without executing it again.
HRESULT RestoreRecordingJournal(const std::string& path, EditDocument* document, const std::string& caption);
