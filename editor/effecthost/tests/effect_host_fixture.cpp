/*
 * Prepares the environment for the effect host's tests and builds the sounds and documents they
 * run on. Sample data made with the sox command line tool goes through an engine stream into a
 * registered stream instance, which becomes a clip on a track; TrackBytes later reads the track
 * back for comparison. A message-only window takes the place of the progress dialog, recording
 * what it is sent and deciding when to cancel. SetUp has to run before the other helpers, since it
 * initializes COM and sets the folders, and TearDown detaches the progress window before
 * destroying it.
 */
#include "editor/effecthost/tests/effect_host_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "com/apartment.h"
#include "common/format/temp_files.h"
#include "common/wave/wave_format.h"
#include "dshow/media_types.h"
#include "editor/document/testing/test_document.h"
#include "editor/effecthost/document_effect_dialogs.h"
#include "editor/kit/program_dll.h"
#include "editor/kit/progress_request.h"
#include "engine/core/engine_exports.h"
#include "engine/core/stream_instance_mgr.h"
#include "engine/core/stream_interfaces.h"
#include "kernel/time.h"
#include "testing/test_support.h"
#include "user/windows.h"

namespace vs::effecthosttest {

namespace {

// The stream buffer iterator copies every byte, white space included. A file that cannot be opened
// gives an empty vector.
std::vector<BYTE> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::vector<BYTE>& data) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// Returns the status from std::system, which the callers only compare with 0. The tool's error
// output is discarded.
int Shell(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()); }

// Raw files have no header, so sox must be told the whole format for input and output alike. 8
// bits means unsigned, 32 bits means float, and other depths such as 16 and 24 mean signed
// integers, all little-endian.
std::string RawArgs(WORD channels, DWORD rate, WORD bits) {
  const std::string encoding = bits == 8 ? "unsigned-integer" : bits == 32 ? "floating-point" : "signed-integer";
  return "-t raw -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -b " + std::to_string(bits) +
         " -e " + encoding + " -L";
}

}  // namespace

// An odd last byte is dropped: 5 bytes give 2 samples.
std::vector<int16_t> Samples16(const std::vector<BYTE>& bytes) {
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// ---- progress window ----

ProgressWindow::ProgressWindow() {
  // Registering the class again for a later window fails because the name is taken. That result is
  // ignored, as the first registration still serves.
  WNDCLASS wc{};
  wc.lpfnWndProc = &Proc;
  wc.lpszClassName = "VsEffectHostProgress";
  RegisterClass(&wc);
  hwnd = CreateWindowEx(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  // Messages sent during CreateWindowEx arrive before this pointer is set, which is why Proc
  // passes them on when it finds null.
  SetWindowLongPtr(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

ProgressWindow::~ProgressWindow() { DestroyWindow(hwnd); }

// Counts each update, then lets cancelWhen decide if it is set. Otherwise cancelAt = 3 lets two
// updates pass and cancels from the third on, and 0 never cancels.
bool ProgressWindow::Cancel() {
  ++updates;
  if (cancelWhen) return cancelWhen();
  return cancelAt > 0 && updates >= cancelAt;
}

// Serves two ways of reporting progress, which differ in how they carry a cancel: the notice has a
// field for it, while the update message uses a return value of 0. The message ids obtained from
// functions are compared with if, since they cannot be case labels.
LRESULT CALLBACK ProgressWindow::Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<ProgressWindow*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProc(hwnd, message, wParam, lParam);
  if (message == kProgressNoticeMessage) {
    auto* notice = reinterpret_cast<ProgressNotice*>(lParam);
    self->notices.push_back({wParam, notice->percent, notice->text, notice->flags});
    // The kind is tested first, so notices other than updates do not advance the count in Cancel.
    if (wParam == kNoticeUpdate && self->Cancel()) notice->cancelled = 1;
    return 1;
  }
  if (message == kWorkerFailureMessage) {
    self->failures.push_back(static_cast<HRESULT>(lParam));
    return 0;
  }
  if (message == MsgOpenProgress()) {
    self->labels.push_back(reinterpret_cast<ProgressRequest*>(wParam)->label);
    return 1;
  }
  if (message == MsgUpdateProgress()) return self->Cancel() ? 0 : 1;
  if (message == MsgCloseProgress()) return 1;
  return DefWindowProc(hwnd, message, wParam, lParam);
}

// ---- pass filter ----

namespace {
// The base class constructor needs somewhere to put its result before the filter's own members
// exist, so it lies outside the class.
HRESULT gPassMade = S_OK;
}

// The final false tells the base class that Transform leaves the sample data unchanged.
PassFilter::PassFilter(const CLSID& id, Accept how)
    : CTransInPlaceFilter("pass", nullptr, id, &gPassMade, false), accept(how) {}

// kNothing refuses every type, which makes a connection fail on purpose. kPcmOnly refuses audio of
// any other subtype, such as float, and the remaining mode takes any audio.
HRESULT PassFilter::CheckInputType(const CMediaType* mt) {
  if (accept == kNothing || *mt->Type() != MEDIATYPE_Audio) return VFW_E_TYPE_NOT_ACCEPTED;
  if (accept == kPcmOnly && *mt->Subtype() != MEDIASUBTYPE_PCM) return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

// Counts the samples and passes them through untouched. sleepMs slows the stream down for tests
// that need time to act while it runs.
HRESULT PassFilter::Transform(IMediaSample*) {
  ++samples;
  if (sleepMs) Sleep(static_cast<DWORD>(sleepMs));
  return S_OK;
}

HRESULT PassFilter::StartStreaming() {
  ++starts;
  return S_OK;
}

// ---- fixture ----

void EffectHostTest::SetUp() {
  // Set before the base fixture starts, so that whatever reads the variable from then on sees this
  // value.
  setenv("VS_AUDIO", "null-fast", 1);
  DocumentTest::SetUp();
  CoInitialize(nullptr);
  SetProgramDllFolder(vs::testing::ProgramDir());
  vs::editortest::UseStoreFolder();
  InstallDocumentEffectDialogs();
  progress_ = std::make_unique<ProgressWindow>();
}

void EffectHostTest::TearDown() {
  // The target is cleared while the window still exists, so no progress message is directed at a
  // destroyed handle. CoUninitialize comes last, after the base fixture has torn down.
  SetProgressTarget(nullptr);
  progress_.reset();
  DocumentTest::TearDown();
  CoUninitialize();
}

// -n gives sox no input file, and -D turns dithering off so that a plain tone comes out the same
// on each run. The process id in the file name keeps parallel test processes apart. A failed run
// returns an empty vector.
std::vector<BYTE> EffectHostTest::Sox(const std::string& synth, WORD channels, DWORD rate, double seconds, WORD bits) {
  const std::string path = vs::testing::TestPath("sox-" + std::to_string(getpid()) + ".raw");
  const int rc = Shell("sox -D -n " + RawArgs(channels, rate, bits) + " \"" + path + "\" synth " +
                       std::to_string(seconds) + " " + synth);
  std::vector<BYTE> data = rc == 0 ? ReadAll(path) : std::vector<BYTE>{};
  std::filesystem::remove(path);
  return data;
}

// Handles 16-bit data only. Input and output share one format, so the result can be compared with
// the input directly.
std::vector<BYTE> EffectHostTest::SoxEffect(const std::vector<BYTE>& data, WORD channels, DWORD rate,
                                            const std::string& effect) {
  const std::string in = vs::testing::TestPath("soxin-" + std::to_string(getpid()) + ".raw");
  const std::string out = vs::testing::TestPath("soxout-" + std::to_string(getpid()) + ".raw");
  WriteAll(in, data);
  const std::string args = RawArgs(channels, rate, 16);
  const int rc = Shell("sox -D " + args + " \"" + in + "\" " + args + " \"" + out + "\" " + effect);
  std::vector<BYTE> result = rc == 0 ? ReadAll(out) : std::vector<BYTE>{};
  std::filesystem::remove(in);
  std::filesystem::remove(out);
  return result;
}

// Returns an empty pointer if a checked step fails. The samples live in the stream's own data
// file; the source file named in the key holds just four bytes.
ComPtr<IStreamInstance> EffectHostTest::Instance(const std::vector<BYTE>& data, WORD channels, DWORD rate, WORD bits) {
  vs::editortest::HeldManager();
  static int serial = 0;
  // The serial number gives each clip its own source path, so two clips in one process do not
  // share a key path.
  const std::string source = vs::testing::TestPath("clip-" + std::to_string(getpid()) + "-" + std::to_string(serial++));
  vs::testing::WriteFile(source, "RIFF");
  ComPtr<IDataStream> stream;
  if (VnCreateStreamObject(IID_IDataStream, stream.ReleaseAndGetVoidAddressOf()) < 0) return {};
  WaveFormat wave;
  wave.SetDefaultForChannels(rate, bits, channels);
  if (stream->Create(&wave, 1024) < 0) return {};
  if (!data.empty()) stream->Write(data.data(), static_cast<DWORD>(data.size()), nullptr);
  // The stream is closed before its data and peak files are handed over for registration.
  if (stream->Close() < 0) return {};
  char dataFile[MAX_PATH] = {}, peakFile[MAX_PATH] = {};
  stream->GetFileName(dataFile, MAX_PATH - 1);
  stream->GetPeakFileName(peakFile, MAX_PATH - 1);
  StreamInstanceKey key{};
  std::strncpy(key.path, source.c_str(), MAX_PATH - 1);
  key.channels = channels;
  key.bitsPerSample = bits;
  key.sampleRate = rate;
  ComPtr<IEnumStreamInstance> list;
  if (VnCreateEnumStreamInstance(list.ReleaseAndGetAddressOf()) < 0) return {};
  if (list->AddNew(&key, dataFile, peakFile, 0) < 0) return {};
  list->Reset();
  ComPtr<IStreamInstance> instance;
  list->Next(instance.ReleaseAndGetAddressOf(), nullptr);
  return instance;
}

CQnMultiTrackDoc* EffectHostTest::MakeDocument(DWORD rate, WORD bits) {
  CQnMultiTrackDoc* document = NewDocument();
  if (!document) return nullptr;
  // A new document comes with one empty track; the tests lay out their own.
  IMultiTrack* multitrack = document->GetMultiTrack();
  LONG count = 0;
  multitrack->GetTrackCount(&count);
  while (count-- > 0) multitrack->RemoveTrack(0);
  // SetFormat takes the bits first and the rate second, the reverse of this method's own
  // parameters.
  multitrack->SetFormat(bits, rate);
  return document;
}

// Empty data leaves a track without a clip. The format is read from the document, so the caller's
// samples must already match it.
void EffectHostTest::AddClipTrack(CQnMultiTrackDoc* document, WORD channels, const std::vector<BYTE>& data,
                                  int64_t start) {
  ComPtr<ITrack> track;
  ASSERT_GE(document->GetMultiTrack()->CreateTrack(nullptr, channels, track.ReleaseAndGetAddressOf(), -1), 0);
  if (data.empty()) return;
  WORD bits = 16;
  DWORD rate = 44100;
  document->GetMultiTrack()->GetBitsPerSample(&bits);
  document->GetMultiTrack()->GetSampleRate(&rate);
  ComPtr<IStreamInstance> instance = Instance(data, channels, rate, bits);
  ASSERT_TRUE(instance);
  ASSERT_GE(track->InsertClip(vs::editortest::ClipOf(instance.Get(), rate, bits).Get(), 0, 0), 0);
  if (start) ASSERT_GE(track->SetStart(start), 0);
}

// Reads from the track's start to start + length, so a track starting at 1000 with length 500
// gives 1000 to 1500 and no silence in front.
std::vector<BYTE> EffectHostTest::TrackBytes(CQnMultiTrackDoc* document, LONG track) {
  ComPtr<ITrack> engineTrack;
  if (document->GetMultiTrack()->GetTrack(static_cast<DWORD>(track), engineTrack.ReleaseAndGetAddressOf()) < 0) return {};
  int64_t start = 0, length = 0;
  engineTrack->GetStart(&start);
  engineTrack->GetLength(&length);
  if (length == 0) return {};
  ComPtr<ITrackSampleSource> source;
  if (engineTrack->GetSampleSource(source.ReleaseAndGetAddressOf(), 3) < 0) return {};
  const int64_t end = start + length;
  source->SetLoopRange(&start, &end);
  source->Rewind();
  std::vector<BYTE> all, block(64 * 1024);
  // Ends at the first read that fails or yields nothing. After an error the bytes read so far are
  // still returned.
  for (;;) {
    DWORD got = 0;
    if (source->Read(block.data(), static_cast<DWORD>(block.size()), &got) < 0 || got == 0) break;
    all.insert(all.end(), block.begin(), block.begin() + got);
  }
  return all;
}

// Fills data with the samples placed on the track. For 24 bits these are 4-byte floats, so the
// buffer is a third larger than the sox output.
CQnMultiTrackDoc* EffectHostTest::NoiseDocument(WORD bits, std::vector<BYTE>* data) {
  CQnMultiTrackDoc* document = MakeDocument(44100, bits);
  if (!document) return nullptr;
  const std::vector<BYTE> made = Sox("whitenoise sine 440", 2, 44100, 0.25, bits);
  data->clear();
  if (bits != 24) {
    *data = made;
  } else {
    for (size_t i = 0; i + 3 <= made.size(); i += 3) {
      // Moves the 24-bit value to the top of 32 bits and shifts it back to extend the sign. Bytes
      // 00 00 80 become -8388608, which the division turns into -1.0.
      const auto v = static_cast<int32_t>(static_cast<uint32_t>(made[i] | made[i + 1] << 8 | made[i + 2] << 16) << 8) >> 8;
      const float f = static_cast<float>(v) / 8388608.0f;
      const auto* p = reinterpret_cast<const BYTE*>(&f);
      data->insert(data->end(), p, p + 4);
    }
  }
  AddClipTrack(document, 2, *data);
  Select(document, {0}, 0, 0);
  return document;
}

// The -1 call comes before the loop, so that only the listed tracks end up selected.
void EffectHostTest::Select(CQnMultiTrackDoc* document, const std::vector<LONG>& tracks, int64_t start, int64_t end) {
  WaveEditTool* tool = document->GetEditTool();
  tool->SelectTrack(-1, 0);
  for (LONG t : tracks) tool->SelectTrack(t, 1);
  tool->SetSelection(start, end, 1);
}

// Lists the type names in the enumerator's order. A history that cannot be enumerated gives the
// same empty list as one without steps.
std::vector<std::string> EffectHostTest::UndoClasses(CQnMultiTrackDoc* document) {
  std::vector<std::string> classes;
  ComPtr<IEnumEditCommand> undo;
  if (document->GetHistory()->EnumUndo(undo.ReleaseAndGetAddressOf()) < 0) return classes;
  for (;;) {
    ComPtr<IEditCommand> command;
    // Compares with S_OK because the end of an enumeration is normally reported as S_FALSE, which
    // a test for negative codes would miss.
    if (undo->Next(command.ReleaseAndGetAddressOf()) != S_OK) break;
    char name[128] = {};
    command->GetTypeName(name, sizeof(name) - 1);
    classes.push_back(name);
  }
  return classes;
}

size_t EffectHostTest::TempFileCount() {
  PathPair pair;
  const char* folder = GetProgramTempFolder(pair);
  size_t count = 0;
  std::error_code error;
  // With an error code passed in, a folder that cannot be opened counts as 0 files and throws
  // nothing. Subfolders are not searched.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    // The engine's instance store appears with the first registered instance; it is no job's file.
    if (entry.is_regular_file() && entry.path().filename() != kStoreFileName) ++count;
  }
  return count;
}

}  // namespace vs::effecthosttest
