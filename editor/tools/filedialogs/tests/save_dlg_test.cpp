// The save dialog over the real file helper and document: the extension that follows the format,
// the conversion's description, and the refusals at OK in their order.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "editor/document/qn_multitrack_doc.h"
#include "editor/tools/filedialogs/file_dialog_services.h"
#include "editor/tools/filedialogs/file_dialogs_ids.h"
#include "editor/tools/filedialogs/save_dlg.h"
#include "editor/tools/filedialogs/tests/dialog_test_support.h"
#include "editor/document/marker_kinds.h"
#include "common/stream/stream_attributes.h"
#include "common/wave/wave_format.h"
#include "testing/test_support.h"
#include "ui/tests/ui_test_support.h"

namespace {

using filedialogs_test::ChooseType;
using filedialogs_test::Enabled;
using filedialogs_test::Press;
using filedialogs_test::Scripted;
using filedialogs_test::Select;
using filedialogs_test::Text;

using SaveDialog = Scripted<CSaveDlg>;

// FitExtension keeps an extension that is in the list, whatever its case, so "song.WAV" stays as
// typed and "song.aiff" passes as the second entry of "aif;aiff". Otherwise the text after the
// last dot gives way to the first entry: "take.1" becomes "take.aif", and "song." gets no second
// dot. An empty list leaves the name alone.
TEST(SaveDialogNames, TheExtensionFollowsTheFormat) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"song", "wav", "song.wav"},         {"song.", "wav", "song.wav"},   {"song.WAV", "wav", "song.WAV"},
      {"song.aif", "wav", "song.wav"},     {"song.aiff", "aif;aiff", "song.aiff"}, {"take.1", "aif;aiff", "take.aif"},
      {"a.b.wav", "wav", "a.b.wav"},       {"song", "", "song"}};
  for (const auto& [name, list, fitted] : cases) EXPECT_EQ(FitExtension(name, list), fitted) << name;
  // The empty name counts as invalid too, beside the characters that would read as a path, a
  // drive, a wildcard or a filter separator.
  for (const char* bad : {"", "a\\b", "a/b", "a:b", "a*", "a?", "a\"b", "a<b", "a>b", "a|b"})
    EXPECT_TRUE(IsInvalidFileName(bad)) << bad;
  // Spaces, brackets and bytes outside ASCII must pass, so the check may refuse by listed
  // character but not by "anything unusual".
  for (const char* good : {"song.wav", "take 1 (final).aif", "ünïcode.wav"}) EXPECT_FALSE(IsInvalidFileName(good)) << good;
}

TEST(SaveDialogNames, PathsNamingOneFileAreTheSameThroughLinksAndDots) {
  const std::string folder = vs::testing::TestPath("same");
  std::filesystem::create_directories(folder + "/sub");
  vs::testing::WriteFile(folder + "/a.wav", "x");
  // create_symlink throws when the name is taken, so a link left by an earlier run has to go
  // first.
  std::filesystem::remove(folder + "/link.wav");
  std::filesystem::create_symlink(folder + "/a.wav", folder + "/link.wav");
  EXPECT_TRUE(IsSameFile(folder + "/a.wav", folder + "/link.wav"));
  EXPECT_TRUE(IsSameFile(folder + "/a.wav", folder + "/sub/../a.wav"));
  // With no file on disk there is nothing to compare but the paths themselves, so the ".." has to
  // be resolved without the file's help.
  EXPECT_TRUE(IsSameFile(folder + "/new.wav", folder + "/sub/../new.wav"));  // neither exists yet
  // Case is not folded: a name that differs only in case is another file.
  EXPECT_FALSE(IsSameFile(folder + "/a.wav", folder + "/A.wav"));
  EXPECT_FALSE(IsSameFile(folder + "/a.wav", folder + "/new.wav"));
  // An empty path, as a document that was never saved may have, matches nothing.
  EXPECT_FALSE(IsSameFile("", folder + "/a.wav"));
}

// Sets up a document with one added track and the save formats the helper offers for it, then
// builds dialogs from them. formats_, codes_ and filter_ are filled in one loop and must stay in
// step, because the dialog's file type number picks the format by its position.
class SaveDialogTest : public vs::doctest::RoadTest {
 protected:
  void SetUp() override {
    RoadTest::SetUp();
    folder_ = vs::testing::TestPath("save");
    std::filesystem::create_directories(folder_);
    doc_ = NewDocument();
    ASSERT_TRUE(doc_);
    AddTrack(doc_, 2, 44100);
    helper_->SetMultiTrack(doc_->GetMultiTrack());
    LONG count = 0;
    BYTE* records = nullptr;
    // The helper owns this block of records. formats_ keeps pointers into it, so it must live
    // until TearDown frees it.
    ASSERT_GE(helper_->GetSaveFormats(&count, &records, 0), 0);
    for (LONG i = 0; i < count; ++i) {
      const BYTE* entry = records + static_cast<size_t>(i) * kFileTypeRecordSize;
      const FileTypeRecord type = FileTypeRecord::Read(entry);
      // Skipping happens before any of the three lists grows; skipping in just one of them would
      // shift every later format against its filter entry.
      if (type.code == 0 || type.code == 1 || type.code == 20) continue;
      formats_.push_back(entry);
      codes_.push_back(type.code);
      // The pattern shows the first extension alone: a list of "aif;aiff" gives "*.aif" in the
      // filter.
      filter_ += type.description + "|*." + type.extensions.substr(0, type.extensions.find(';')) + "|";
    }
    // Tests switch between formats and count on WAV being the first entry, which is the one in
    // force when the dialog opens.
    ASSERT_GE(codes_.size(), 2u);
    ASSERT_EQ(codes_[0], kFileKindWave);
  }
  void TearDown() override {
    // The records go while the helper still exists, before the base class tears down.
    helper_->FreeSaveFormats();
    RoadTest::TearDown();
  }

  // Gives the file type number as the common dialogs count it, from 1. A format that isn't offered
  // gives 0, which is no entry in the filter.
  DWORD EntryOf(LONG code) const {
    for (size_t i = 0; i < codes_.size(); ++i) {
      if (codes_[i] == code) return static_cast<DWORD>(i + 1);
    }
    return 0;
  }

  // Builds the dialog without running it, so that a test can still set its script or fields before
  // DoModal. A test that passes its own formats must extend filter_ to match before the call,
  // since the filter is always taken from the member.
  std::unique_ptr<SaveDialog> Make(const std::string& name, const std::vector<const BYTE*>* formats = nullptr) {
    auto dialog = std::make_unique<SaveDialog>(0, doc_, nullptr, (folder_ + "/" + name).c_str(), OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                                               filter_.c_str());
    dialog->FillFormatList(helper_.Get(), doc_->GetMultiTrack(), formats ? *formats : formats_, 0, &infoItems_, &infoCount_);
    return dialog;
  }

  std::string folder_;
  CQnMultiTrackDoc* doc_ = nullptr;
  // Pointers into the helper's block of records, not copies.
  std::vector<const BYTE*> formats_;
  std::vector<LONG> codes_;
  std::string filter_;
  // Filled by FillFormatList; the tests hand them over but don't read them.
  void* infoItems_ = nullptr;
  WORD infoCount_ = 0;
};

// Goes from WAV to AIFF and back in one run, so that both the name and the description are seen
// following the format in each direction.
TEST_F(SaveDialogTest, TheNameFollowsTheFormatAndTheDescriptionTellsTheMixdown) {
  auto dialog = Make("song");
  std::vector<std::string> names;
  std::string first, aiff, back;
  bool advanced = false;
  dialog->script = [&](SaveDialog& d) {
    // The dialog was given plain "song"; the extension must be there as soon as it opens, before
    // any type is chosen.
    names.push_back(Text(d.Standard(), edt1));
    first = Text(d.m_hWnd, IDC_SAVE_DESCRIPTION);
    advanced = Enabled(d.m_hWnd, IDC_SAVE_ADVANCED);
    // A name typed by hand must be refitted as well. Upper case "WAV" is no extension of AIFF, so
    // it is replaced and the name becomes "song.aif".
    SetDlgItemText(d.Standard(), edt1, "song.WAV");
    ChooseType(d.Standard(), EntryOf(kFileKindAiff));
    names.push_back(Text(d.Standard(), edt1));
    aiff = Text(d.m_hWnd, IDC_SAVE_DESCRIPTION);
    // A trailing dot is an empty extension: going back to WAV must give "song.wav", not
    // "song..wav".
    SetDlgItemText(d.Standard(), edt1, "song.");
    ChooseType(d.Standard(), EntryOf(kFileKindWave));
    names.push_back(Text(d.Standard(), edt1));
    back = Text(d.m_hWnd, IDC_SAVE_DESCRIPTION);
    Press(d.Standard(), IDOK);
  };
  ASSERT_EQ(dialog->DoModal(), IDOK);
  EXPECT_EQ(names, (std::vector<std::string>{"song.wav", "song.aif", "song.wav"}));
  EXPECT_TRUE(advanced);
  // The writer's description, then whether the document mixes down for the format.
  const std::string mixdown = doc_->NeedsMixdown(kFileKindWave) ? "Mixdown ON" : "Mixdown OFF";
  EXPECT_NE(first.find(mixdown), std::string::npos) << first;
  // The mixdown line comes after a line break, and the next check makes sure that something stands
  // before it. Here find can't miss, as this line has already found the break.
  EXPECT_NE(dialog->Description().find("\r\n" + mixdown), std::string::npos) << dialog->Description();
  EXPECT_GT(dialog->Description().find("\r\n"), 0u);
  EXPECT_NE(aiff, first);
  EXPECT_EQ(back, first) << "back at the first format, the document's settings are described again";
  EXPECT_EQ(dialog->chosenFormat, kFileKindWave);
  EXPECT_EQ(std::string(dialog->GetPathName().GetString()), folder_ + "/song.wav");
  // The settings must still be obtainable once the dialog has closed, since the write happens
  // after it.
  ComPtr<ISaveObject> settings;
  EXPECT_GE(dialog->CopyWriterSettings(settings.ReleaseAndGetAddressOf()), 0);
  EXPECT_TRUE(boxes_.empty());
}

// Runs the refusals in one dialog, so that each also proves that the dialog stayed open after the
// one before.
TEST_F(SaveDialogTest, OkRefusesInTheirOrderBadNamesOtherWindowsReadOnlyFilesAndMissingFolders) {
  // Another document has the file open under a link to it.
  vs::testing::WriteFile(folder_ + "/taken.wav", "x");
  // The other document's path is a link to taken.wav, so the two names differ as text and only a
  // comparison of the files themselves finds the clash.
  std::filesystem::remove(folder_ + "/other.wav");
  std::filesystem::create_symlink(folder_ + "/taken.wav", folder_ + "/other.wav");
  CQnMultiTrackDoc* other = NewDocument();
  ASSERT_TRUE(other);
  other->SetPathName((folder_ + "/other.wav").c_str(), FALSE);
  // A read-only file left by an interrupted run could refuse the write below, so it is removed
  // first.
  std::filesystem::remove(folder_ + "/locked.wav");
  vs::testing::WriteFile(folder_ + "/locked.wav", "x");
  ::chmod((folder_ + "/locked.wav").c_str(), 0444);
  // This folder is entered through the dialog and then deleted under it.
  std::filesystem::create_directories(folder_ + "/gone");

  auto dialog = Make("song");
  std::vector<size_t> counts;
  dialog->script = [&](SaveDialog& d) {
    // Records the running total of message boxes after each OK, which tells how many a single
    // attempt raised.
    auto okWith = [&](const char* name) {
      SetDlgItemText(d.Standard(), edt1, name);
      Press(d.Standard(), IDOK);
      counts.push_back(boxes_.size());
    };
    okWith("bad:name.wav");
    // Saying yes to the replace question is what lets the attempt reach the dialog's own check
    // behind it.
    answers_ = {IDYES};  // the standard dialog asks first whether to replace it
    okWith("taken.wav");
    answers_ = {IDYES};
    okWith("locked.wav");
    // A folder that went away while the dialog showed it.
    SetDlgItemText(d.Standard(), edt1, "gone");
    // OK on the name of an existing folder opens that folder and doesn't end the dialog. It has to
    // be shown before it is removed, or the name would be taken for a file.
    Press(d.Standard(), IDOK);
    std::filesystem::remove(folder_ + "/gone");
    okWith("song.wav");
    Press(d.Standard(), IDCANCEL);
  };
  EXPECT_EQ(dialog->DoModal(), IDCANCEL);
  ::chmod((folder_ + "/locked.wav").c_str(), 0644);
  // The bad name raises 1 box. The taken and the read-only file raise 2 each, the replace question
  // and then the refusal, giving 3 and 5. The missing folder raises 1, since no file is there to
  // replace, giving 6.
  EXPECT_EQ(counts, (std::vector<size_t>{1, 3, 5, 6}));
  ASSERT_EQ(boxes_.size(), 6u);
  // Boxes 1 and 3 are the replace questions, so the refusals sit at 0, 2, 4 and 5.
  EXPECT_EQ(boxes_[0], "An invalid file name was specified.");
  EXPECT_EQ(boxes_[2], "This file is being used in another window. \n\rPlease specify a different name. ");
  EXPECT_EQ(boxes_[4], "This file is read-only.");
  EXPECT_EQ(boxes_[5], "You do not have permission to save in this folder. \nPlease choose a different folder.");
  EXPECT_FALSE(std::filesystem::exists(folder_ + "/song.wav"));
}

// A path typed as the name, absolute or relative to the folder shown, names the file to write.
TEST_F(SaveDialogTest, ATypedPathIsTakenAsTheFileToWrite) {
  std::filesystem::create_directories(folder_ + "/sub");
  struct Case {
    std::string typed;
    std::string path;
  };
  for (const Case& c : {Case{folder_ + "/sub/typed.wav", folder_ + "/sub/typed.wav"}, Case{"sub/relative.wav", folder_ + "/sub/relative.wav"}}) {
    SCOPED_TRACE(c.typed);
    // The boxes add up over the whole test, so each pass starts from an empty list.
    boxes_.clear();
    auto dialog = Make("song");
    dialog->script = [&](SaveDialog& d) {
      SetDlgItemText(d.Standard(), edt1, c.typed.c_str());
      Press(d.Standard(), IDOK);
    };
    EXPECT_EQ(dialog->DoModal(), IDOK);
    // The streamed text is evaluated only when the check fails, so front() isn't called on an
    // empty list.
    EXPECT_TRUE(boxes_.empty()) << boxes_.front();
    EXPECT_EQ(std::string(dialog->GetPathName().GetString()), c.path);
  }
}

// A name typed with another format's extension is written under the chosen format's, and the
// replace question asks about that file.
TEST_F(SaveDialogTest, ATypedExtensionOfAnotherFormatGivesWayToTheChosenOnes) {
  // The folder has a dot in its name, so a search for the extension that ran over the whole path
  // could cut in the wrong place.
  std::filesystem::create_directories(folder_ + "/take.d");
  vs::testing::WriteFile(folder_ + "/there.wav", "x");
  struct Case {
    std::string typed;
    std::string path;
    size_t questions;
  };
  // "there.ogg" doesn't exist itself but becomes there.wav, which does, so exactly one question
  // must come. "same.WAV" already fits WAV and keeps its capitals, while "take.d/tune.aif" changes
  // after the last dot and leaves the folder alone.
  for (const Case& c : {Case{"tune.ogg", folder_ + "/tune.wav", 0}, Case{"take.d/tune.aif", folder_ + "/take.d/tune.wav", 0},
                        Case{"there.ogg", folder_ + "/there.wav", 1}, Case{"same.WAV", folder_ + "/same.WAV", 0}}) {
    SCOPED_TRACE(c.typed);
    boxes_.clear();
    answers_ = {IDYES};
    auto dialog = Make("song");
    dialog->script = [&](SaveDialog& d) {
      SetDlgItemText(d.Standard(), edt1, c.typed.c_str());
      Press(d.Standard(), IDOK);
    };
    EXPECT_EQ(dialog->DoModal(), IDOK);
    EXPECT_EQ(std::string(dialog->GetPathName().GetString()), c.path);
    EXPECT_EQ(dialog->chosenFormat, kFileKindWave);
    ASSERT_EQ(boxes_.size(), c.questions);
    // rfind from position 0 can match only at the start, so this checks the beginning of the
    // question and leaves its remaining text open.
    if (c.questions) EXPECT_EQ(boxes_[0].rfind("there.wav already exists.", 0), 0u) << boxes_[0];
  }
}

TEST_F(SaveDialogTest, MarkersBeyondTheAudioAskFirstAndCancelKeepsTheDialog) {
  MarkerRecord cue;
  cue.type = kMarkerCue;
  cue.track = -1;
  // The marker stands at 441,000, well beyond the end of the audio, which is what brings up the
  // question.
  cue.start = cue.end = 10 * 44100;
  ASSERT_EQ(doc_->Markers().Add(&cue), 1);
  auto dialog = Make("song");
  size_t afterCancel = 0;
  dialog->script = [&](SaveDialog& d) {
    answers_ = {IDCANCEL};
    Press(d.Standard(), IDOK);
    // Counted between the two presses: Cancel must raise one box and leave the dialog running, or
    // the second OK would have nothing to act on.
    afterCancel = boxes_.size();
    answers_ = {IDOK};
    Press(d.Standard(), IDOK);
  };
  ASSERT_EQ(dialog->DoModal(), IDOK);
  EXPECT_EQ(afterCancel, 1u);
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(boxes_[1], "Markers located outside audio data will not be saved.  Continue anyway?");
}

TEST_F(SaveDialogTest, AVideoFormatCanBeBrowsedButOkRefusesItWithoutVideo) {
  // Video formats and a document without video: MPEG (14), DV AVI (5) and QuickTime (24) prepare
  // (a format whose preparation fails shows its failure first), and OK refuses all for the missing
  // video.
  struct Case {
    LONG code;
    const char* extension;
    bool prepares;
  };
  for (const Case& c : {Case{14, "mpg", true}, Case{5, "avi", true}, Case{24, "mov", true}}) {
    SCOPED_TRACE(c.code);
    boxes_.clear();
    // The format list takes a pointer to this record, so the buffer has to outlive DoModal; it
    // lasts for the whole pass.
    BYTE video[kFileTypeRecordSize] = {};
    FileTypeRecord type;
    type.code = c.code;
    type.description = "Video";
    type.extensions = c.extension;
    type.Write(video);
    std::vector<const BYTE*> formats = formats_;
    formats.push_back(video);
    // The filter is extended just for building this dialog and then put back. Without that the
    // next pass would have one filter entry more than formats.
    const std::string filter = filter_;
    filter_ += std::string("Video|*.") + c.extension + "|";
    auto dialog = Make("song", &formats);
    filter_ = filter;
    std::string name, description;
    // Starts as the opposite of what is expected, so a script that never ran can't pass the check.
    bool advanced = !c.prepares;
    dialog->script = [&](SaveDialog& d) {
      // The added format is last, and file types count from 1, so its number equals the size of
      // the list.
      ChooseType(d.Standard(), static_cast<DWORD>(formats.size()));
      name = Text(d.Standard(), edt1);
      description = Text(d.m_hWnd, IDC_SAVE_DESCRIPTION);
      advanced = Enabled(d.m_hWnd, IDC_SAVE_ADVANCED);
      Press(d.Standard(), IDOK);
      // OK was refused and the dialog is still up, so the script has to close it for DoModal to
      // return.
      Press(d.Standard(), IDCANCEL);
    };
    EXPECT_EQ(dialog->DoModal(), IDCANCEL);
    EXPECT_EQ(name, std::string("song.") + c.extension);
    EXPECT_FALSE(description.empty());
    EXPECT_EQ(advanced, c.prepares);
    // The preparation's failure, when it fails, then OK's refusal.
    ASSERT_EQ(boxes_.size(), c.prepares ? 1u : 2u);
    if (!c.prepares) EXPECT_EQ(boxes_[0], description);
    EXPECT_EQ(boxes_.back(), "Cannot save the file without video data.");
  }
}

TEST_F(SaveDialogTest, AConversionTheWriterRefusesIsDescribedSoAndOkRefusesIt) {
  auto dialog = Make("song");
  // Set before DoModal, so the very first description is already made with the refused depth.
  dialog->bitsPerSample = 12;  // a depth the WAV writer doesn't offer
  std::string description;
  bool advanced = false;
  dialog->script = [&](SaveDialog& d) {
    description = d.Description();
    advanced = Enabled(d.m_hWnd, IDC_SAVE_ADVANCED);
    Press(d.Standard(), IDOK);
    Press(d.Standard(), IDCANCEL);
  };
  EXPECT_EQ(dialog->DoModal(), IDCANCEL);
  // Only the start is compared; what follows the sentence is left open.
  EXPECT_EQ(description.rfind("File could not be saved with the current settings.", 0), 0u) << description;
  EXPECT_TRUE(advanced) << "the settings may still make it writable";
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], "Cannot convert the document in this format.");
  EXPECT_FALSE(std::filesystem::exists(folder_ + "/song.wav"));
}

// The window of the Advanced Settings dialog while it runs, and whether a settings page (a
// child dialog that holds controls of its own) shows in it.
HWND AdvancedWindow() {
  // Both windows are tried, and the caption decides, so that another window being active isn't
  // taken for the dialog.
  for (HWND w : {GetActiveWindow(), GetForegroundWindow()}) {
    char caption[64] = {};
    if (w && GetWindowTextA(w, caption, sizeof(caption)) && std::string(caption) == "Advanced Settings") return w;
  }
  return nullptr;
}

// Looks at direct children only. Buttons and lists have no visible children in a plain dialog, so
// a visible child with children of its own is taken for the page.
bool HoldsPage(HWND dialog) {
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (GetWindow(child, GW_CHILD) && IsWindowVisible(child)) return true;
  }
  return false;
}

// Every writer that has a settings page shows it in Advanced Settings, opened from the save dialog.
TEST_F(SaveDialogTest, AdvancedSettingsShowsTheChosenWritersPage) {
  for (const LONG code : codes_) {
    SCOPED_TRACE(code);
    auto dialog = Make("song");
    bool opened = false, page = false;
    dialog->script = [&](SaveDialog& d) {
      ChooseType(d.Standard(), EntryOf(code));
      // The press below runs a modal dialog and doesn't return until that closes. The timer is
      // queued beforehand so that it fires inside the modal loop, looks at the window and cancels
      // it. The locals it refers to live on until DoModal returns.
      QTimer::singleShot(0, [&] {
        HWND advanced = AdvancedWindow();
        opened = advanced != nullptr;
        page = advanced && HoldsPage(advanced);
        if (advanced) Press(advanced, IDCANCEL);
      });
      Press(d.m_hWnd, IDC_SAVE_ADVANCED);
      Press(d.Standard(), IDCANCEL);
    };
    EXPECT_EQ(dialog->DoModal(), IDCANCEL);
    EXPECT_TRUE(opened);
    EXPECT_TRUE(page);
  }
}

// The page's child window in the Advanced Settings dialog.
HWND PageIn(HWND dialog) {
  // Finds the first child with controls of its own, shown or not, unlike HoldsPage.
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (GetWindow(child, GW_CHILD)) return child;
  }
  return nullptr;
}

// Selects the entry of `text` in the page's list `id`, as a user would.
void ChooseInPage(HWND page, int id, const char* text) {
  HWND list = GetDlgItem(page, id);
  // Starting from -1 searches the whole list, and only the exact text counts.
  const LRESULT at = SendMessage(list, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text));
  ASSERT_GE(at, 0) << text;
  SendMessage(list, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
  // CB_SETCURSEL changes the selection without telling the parent, so the notification a user's
  // click would send is sent by hand. Without it the page wouldn't learn of the choice.
  SendMessage(page, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
}

// The WAV format a dialog run hands back for the write, and its description.
WaveFormat ChosenWaveFormat(CSaveDlg& dialog) {
  ComPtr<ISaveObject> chosen;
  ComPtr<ISaveDescription> written;
  IStreamObject* attributes = nullptr;
  std::vector<BYTE> bytes(64);
  // Goes in as the room in the buffer and comes back as the bytes to read from it.
  LONG size = static_cast<LONG>(bytes.size());
  // Each call needs the object the one before it fetched, and the first failure ends the chain
  // with an empty format, which then fails the caller's checks.
  if (dialog.CopyWriterSettings(chosen.ReleaseAndGetAddressOf()) < 0 ||
      chosen->GetDescription(written.ReleaseAndGetAddressOf()) < 0 || written->GetAttributes(&attributes) < 0)
    return {};
  const HRESULT got = static_cast<IStreamAttributes*>(attributes)->GetAttribute("Wave_Format", kAttributeBytes, bytes.data(), &size);
  // The attributes come as a plain pointer with a reference to give up, unlike the two held by
  // ComPtr.
  attributes->Release();
  return got == S_OK ? WaveFormat::FromBytes(bytes.data(), static_cast<size_t>(size)) : WaveFormat();
}

// Advanced Settings of a 22050 Hz mono document: OK with the page as it came keeps the document's
// format (the page writes the rate, depth and channels of the source it is shown), and a coded
// format chosen in the page is what the dialog hands back and describes.
TEST_F(SaveDialogTest, TheWritersPageChoicesAreTheSettingsWritten) {
  CQnMultiTrackDoc* doc = NewDocument();
  ASSERT_TRUE(doc);
  // The format and channels are set before the helper and the dialog see the document, since the
  // page takes its starting values from there.
  ASSERT_GE(doc->GetMultiTrack()->SetFormat(16, 22050), 0);
  ComPtr<ITrack> track;
  ASSERT_GE(doc->GetMultiTrack()->GetTrack(0, track.ReleaseAndGetAddressOf()), 0);
  ASSERT_GE(track->SetChannels(1), 0);
  helper_->SetMultiTrack(doc->GetMultiTrack());
  struct Case {
    const char* format;  // the page's choice, or none
    const char* described;
    WORD tag;
  };
  // The first case leaves the page alone and must give tag 1, PCM; the second picks a coded format
  // and must give tag 7, the registered tag of u-law. Rate and channels stay 22050 and mono in
  // both.
  for (const Case& c : {Case{nullptr, "Windows Wave PCM 22050Hz 16bit Mono", 1}, Case{"CCITT u-Law", "WAVE CCITT u-Law", 7}}) {
    SCOPED_TRACE(c.described);
    // Make is bound to the fixture's stereo document, so the dialog for this one is built by hand.
    auto dialog = std::make_unique<SaveDialog>(0, doc, nullptr, (folder_ + "/mono").c_str(),
                                               OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, filter_.c_str());
    dialog->FillFormatList(helper_.Get(), doc->GetMultiTrack(), formats_, 0, &infoItems_, &infoCount_);
    std::string description;
    dialog->script = [&](SaveDialog& d) {
      QTimer::singleShot(0, [&] {
        HWND advanced = AdvancedWindow();
        // A failed ASSERT inside the lambda leaves just the lambda, not the test.
        ASSERT_TRUE(advanced);
        HWND page = PageIn(advanced);
        ASSERT_TRUE(page);
        if (c.format) ChooseInPage(page, 513, c.format);
        Press(advanced, IDOK);
      });
      Press(d.m_hWnd, IDC_SAVE_ADVANCED);
      // Read after the press has returned, when Advanced Settings has closed and its choices are
      // in force.
      description = d.Description();
      Press(d.Standard(), IDOK);
    };
    ASSERT_EQ(dialog->DoModal(), IDOK);
    EXPECT_EQ(description.rfind(c.described, 0), 0u) << description;
    const WaveFormat format = ChosenWaveFormat(*dialog);
    EXPECT_EQ(format.FormatTag(), c.tag);
    EXPECT_EQ(format.SamplesPerSec(), 22050u);
    EXPECT_EQ(format.Channels(), 1);
    EXPECT_TRUE(boxes_.empty()) << boxes_.front();
  }
}

TEST_F(SaveDialogTest, HelpTopicsAndThePicture) {
  std::vector<DWORD> topics;
  // Stands in for opening help and records the topic asked for. It refers to a local, so it is
  // taken out again before the test ends.
  SetFileDialogHelpOpener([&](DWORD topic) {
    topics.push_back(topic);
    return 1;
  });
  // Kind 1 runs first and kind 0 second, which gives the expected order of topics, 101 and then
  // 103.
  for (const LONG kind : {1, 0}) {
    SaveDialog dialog(kind, doc_, nullptr, (folder_ + "/song").c_str(), OFN_HIDEREADONLY, filter_.c_str());
    dialog.FillFormatList(helper_.Get(), doc_->GetMultiTrack(), formats_, 0, nullptr, nullptr);
    dialog.script = [&](SaveDialog& d) {
      Press(d.m_hWnd, IDC_FILE_DIALOG_HELP);
      if (kind == 0) {
        // Pending paints are worked off before the picture is taken, or it could show a half-drawn
        // dialog.
        filedialogs_test::Pump();
        vs::ui::testing::CompareWithReference(filedialogs_test::Shot(d.m_hWnd),
                                              QString(VS_FILEDIALOGS_TEST_DIR "/save_dialog.png"),
                                              "save_dialog_actual.png", 0.02);
      }
      Press(d.Standard(), IDCANCEL);
    };
    dialog.DoModal();
  }
  SetFileDialogHelpOpener({});
  EXPECT_EQ(topics, (std::vector<DWORD>{101, 103}));
}

}  // namespace
