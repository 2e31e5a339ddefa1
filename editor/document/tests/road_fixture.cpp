/*
 * Sets up the streams, store folder and file helper that document tests need, and lets them
 * compare sound as plain 16-bit samples. MakeSound has sox write a tone, Decode16 turns a file
 * into samples, and TrackSamples reads the same form from an engine track. Failures come back as
 * an empty path or vector, so a test must check for that before comparing. Save dialogs are
 * answered by a scripted callback that also notes the formats offered.
 */
#include "editor/document/tests/road_fixture.h"

#include <cstdio>
#include <filesystem>

#include "fileio/file_helper.h"
#include "testing/test_support.h"

namespace vs::doctest {

void RoadTest::SetUp() {
  DocumentTest::SetUp();
  streams_ = std::make_unique<wave_test::Streams>();
  ASSERT_NE(streams_->manager, nullptr);
  vs::editortest::UseStoreFolder();
  helper_.Attach(new fileio::FileHelper);
  app_->fileHelper = helper_.Get();
  // The clipboard's owner.
  app_->host.mainWindow = winApp_->m_pMainWnd->m_hWnd;
}

void RoadTest::TearDown() {
  // The base is taken down first, while the helper and the streams it may still use exist.
  DocumentTest::TearDown();
  helper_.Reset();
  streams_.reset();
}

std::string RoadTest::MakeSound(const std::string& name, const std::string& arguments, double seconds) {
  const std::string path = vs::testing::TestPath(name);
  std::filesystem::remove(path);
  // With -D sox adds no dither, so the samples do not vary with random noise.
  const std::string command = "sox -D -n " + arguments + " \"" + path + "\" synth " + std::to_string(seconds) +
                              " sine 440 sine 1000 vol 0.6";
  return wave_test::Shell(command) == 0 ? path : std::string();
}

std::vector<int16_t> RoadTest::Decode16(const std::string& path) {
  const std::string raw = path + ".decoded.raw";
  if (wave_test::Shell("sox -D \"" + path + "\" -t raw -e signed -b 16 \"" + raw + "\"") != 0) return {};
  std::vector<int16_t> samples = wave_test::Samples16(wave_test::ReadBytes(raw));
  std::filesystem::remove(raw);
  return samples;
}

std::vector<int16_t> RoadTest::TrackSamples(CQnMultiTrackDoc* document, LONG track) {
  ComPtr<ITrack> engineTrack;
  if (document->GetMultiTrack()->GetTrack(static_cast<DWORD>(track), engineTrack.ReleaseAndGetAddressOf()) < 0) return {};
  ComPtr<ITrackSampleSource> source;
  if (engineTrack->GetSampleSource(source.ReleaseAndGetAddressOf(), 3) < 0) return {};
  const int64_t start = 0, end = -1;
  source->SetLoopRange(&start, &end);
  source->Rewind();
  // Whole frames of one to six 16-bit channels per read.
  std::vector<BYTE> all, block(48 * 1024);
  for (;;) {
    DWORD got = 0;
    if (source->Read(block.data(), static_cast<DWORD>(block.size()), &got) < 0 || got == 0) break;
    all.insert(all.end(), block.begin(), block.begin() + got);
    // A read that does not fill the block is taken as the end.
    if (got < block.size()) break;
  }
  return wave_test::Samples16(all);
}

ProbeCmdUI RoadTest::Update(CQnMultiTrackDoc* document, UINT id) {
  ProbeCmdUI ui(id);
  ui.DoUpdate(document, FALSE);
  return ui;
}

void RoadTest::ScriptSaveDialog(LONG kind, const std::string& path, LONG mixdown) {
  // The callback captures this and copies the path, so it must not be called once the fixture is
  // gone.
  app_->saveDialog = [this, kind, path, mixdown](SaveDialogRequest& request) {
    offeredKinds_.clear();
    // -1 means not found yet. The first format with the wanted code is chosen, and without one the
    // dialog is answered as cancelled.
    request.filterIndex = -1;
    for (size_t i = 0; i < request.formats.size(); ++i) {
      const LONG code = FileTypeRecord::Read(request.formats[i]).code;
      offeredKinds_.push_back(code);
      if (code == kind && request.filterIndex < 0) request.filterIndex = static_cast<LONG>(i);
    }
    if (request.filterIndex < 0) return IDCANCEL;
    request.kind = kind;
    request.path = path;
    request.mixdown = mixdown;
    return IDOK;
  };
}

int RoadTest::TemporaryFilesIn(const std::string& folder) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    // Adds one for each name that begins with QN; subfolders are not searched.
    count += entry.path().filename().string().starts_with("QN");
  }
  return count;
}

}  // namespace vs::doctest
