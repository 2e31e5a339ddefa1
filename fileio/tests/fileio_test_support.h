// The file helper's tests: the stream manager with the program folder's modules, a helper, a
// message-only owner window that records the job messages, fixtures made by sox.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "common/fileio/file_helper_interface.h"
#include "fileio/file_helper.h"
#include "fileio/file_markers.h"
#include "common/format/temp_files.h"
#include "modules/testing/chain_support.h"
#include "user/messages.h"
#include "user/windows.h"

namespace fileio_test {

using wave_test::ReadBytes;
using wave_test::Shell;

// Makes a test tone with sox from no input file, so the arguments describe only the output and the
// extension in the name picks the container. Dither is off, which keeps the samples repeatable.
// The path goes into the command unquoted and so must not contain spaces. An empty string means
// sox failed, and callers check for it.
inline std::string Fixture(const std::string& name, const std::string& soxArguments, const char* seconds = "0.5") {
  const std::string path = vs::testing::TestPath(name);
  if (Shell("sox -D -n " + soxArguments + " " + path + " synth " + seconds + " sine 440 sine 1000 vol 0.6")) return {};
  return path;
}

// Records message 1034's actions and answers Cancel at the update `cancelAt` (0 never).
class Owner {
 public:
  Owner() {
    WNDCLASS wc{};
    wc.lpfnWndProc = &Proc;
    wc.lpszClassName = "VsFileIoTestOwner";
    // Each Owner registers the class again. A repeat fails because the name is taken, but the
    // window can still be created from the first registration, so the result is not looked at.
    RegisterClass(&wc);
    hwnd = CreateWindowEx(0, "VsFileIoTestOwner", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    // The pointer is stored only after creation, so messages sent while the window is being made
    // find none and go to the default handling.
    SetWindowLongPtr(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~Owner() {
    // A test may already have destroyed the window, for example to see how a job copes with losing
    // its owner.
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
  }
  // Pumps until the job's close arrives.
  bool WaitForClose(fileio::FileHelper& helper) {
    // Bounds the wait: 600,000 turns of at most 5 ms each come to about 50 minutes, so a job that
    // never closes can't hang the run for good.
    for (int turns = 0; turns < 600000; ++turns) {
      MSG msg;
      while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
      if (closed) break;
      // Without its window no close can arrive, so the loop gives up and the function returns
      // false.
      if (!IsWindow(hwnd)) break;
      // Sleeps until a message comes or 5 ms pass, which keeps the loop from spinning while the
      // job works.
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
    // Runs on each way out of the loop, so the job has been waited for before the caller looks at
    // its results.
    helper.WaitForJob();
    return closed;
  }

  HWND hwnd = nullptr;
  std::vector<WPARAM> actions;
  int cancelAt = 0;
  int updates = 0;
  bool closed = false;
  int32_t closeResult = 0;

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<Owner*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
    // 0x0400 is WM_USER, so this is message 1034.
    if (self && message == 0x0400 + 10) {
      auto* record = reinterpret_cast<fileio::JobProgressRecord*>(lParam);
      self->actions.push_back(wParam);
      // Updates are counted before the comparison, so the first is number 1 and a cancelAt of 0
      // never matches. With 3, the third update sets the flag.
      if (wParam == 2 && ++self->updates == self->cancelAt) record->cancelled = 1;
      // Actions from 4 up end the job. The result is copied out now because the record is the
      // sender's and may not outlive the message.
      if (wParam >= 4) {
        self->closed = true;
        self->closeResult = record->result;
      }
      return 1;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
  }
};

// The streams member is destroyed only after TearDown, so the helper is released while the stream
// manager still exists.
struct Helper : ::testing::Test {
  wave_test::Streams streams;
  IFileHelper* helper = nullptr;
  fileio::FileHelper* impl = nullptr;
  void SetUp() override {
    ASSERT_NE(streams.manager, nullptr);
    // Both pointers name one object: tests call the interface through helper and the class's own
    // methods through impl. Only helper is released.
    impl = new fileio::FileHelper;
    helper = impl;
  }
  void TearDown() override {
    // Still null when the check in SetUp failed, since TearDown runs even then.
    if (helper) helper->Release();
  }
  // A hint of -1 leaves the kind to be found from the file. The buffer starts zeroed and is read
  // back even after a failure, so check the result before trusting the fields.
  FileInfoRecord Examine(const std::string& path, LONG hint = -1, HRESULT* result = nullptr) {
    BYTE bytes[kFileInfoRecordSize] = {};
    const HRESULT got = helper->GetFileFormat(nullptr, path.c_str(), hint, 0, bytes);
    if (result) *result = got;
    return FileInfoRecord::Read(bytes);
  }
};

// A conversion's start, result, files and outputs.
struct Converted {
  HRESULT started = E_FAIL;
  HRESULT result = E_FAIL;
  std::vector<std::string> names;
  IFileObject* object = nullptr;
  WORD markerCount = 0;
  BYTE* markers = nullptr;
  void* loop = nullptr;
  // Frees what StartConvert handed over. A copy of this struct would release the same pointers
  // twice, so pass it by reference.
  ~Converted() {
    if (object) object->Release();
    fileio::FreeLocked(markers);
    fileio::FreeLocked(loop);
  }
};

struct ConvertTest : Helper {
  void Convert(const std::string& path, bool split, Owner& owner, Converted& out, LONG outputs = 2) {
    BYTE record[kFileInfoRecordSize] = {};
    ASSERT_EQ(helper->GetFileFormat(nullptr, path.c_str(), -1, 0, record), S_OK);
    char** names = nullptr;
    WORD extraWord = 0;
    void* extra1 = nullptr;
    out.started = helper->StartConvert(owner.hwnd, path.c_str(), record, &out.object, &names, 0, &out.markerCount,
                                       &out.markers, &extraWord, &extra1, &out.loop, split, outputs);
    // A job that never started sends no close, and waiting would run to the full limit. The caller
    // finds the reason in started.
    if (FAILED(out.started)) return;
    ASSERT_TRUE(owner.WaitForClose(*impl));
    out.result = helper->GetJobResult();
    EXPECT_EQ(owner.closeResult, out.result);
    if (names) {
      // A split conversion gives two names per channel, so 4 for stereo and 12 for six channels;
      // otherwise there are 2.
      const size_t count = split ? FileInfoRecord::Read(record).Channels() * 2u : 2u;
      for (size_t i = 0; i < count; ++i) out.names.push_back(names[i]);
      fileio::FreeLocked(names);
    }
  }
};

// The file's sound as ffmpeg decodes it, as 16-bit (or, with `bits` 32, float) samples.
inline std::vector<BYTE> FfmpegSound(const std::string& path, int bits = 16) {
  // The depth is part of the name, so 16-bit and float references of one file can exist side by
  // side.
  const std::string raw = path + ".ref" + std::to_string(bits) + ".raw";
  const std::string form = bits == 16 ? "-f s16le -c:a pcm_s16le" : "-f f32le -c:a pcm_f32le";
  if (Shell("ffmpeg -nostdin -y -v error -i '" + path + "' -vn " + form + " '" + raw + "'") != 0) return {};
  return ReadBytes(raw);
}

// ffprobe's values of `entries` (one a line), of the streams `select` names ("" all).
inline std::string Ffprobe(const std::string& path, const std::string& entries, const std::string& select = "") {
  const std::string out = path + ".probe";
  // Grouped, so that its own output goes to the file and only the rest is dropped.
  if (Shell("{ ffprobe -v error " + select + " -show_entries " + entries + " -of default=noprint_wrappers=1:nokey=1 '" +
            path + "' > '" + out + "'; }") != 0) {
    return {};
  }
  const std::vector<BYTE> bytes = ReadBytes(out);
  std::string text(bytes.begin(), bytes.end());
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

inline std::vector<int16_t> Samples(const std::vector<BYTE>& bytes) {
  // Rounds down, so an odd last byte is dropped: 5 bytes give 2 samples.
  std::vector<int16_t> out(bytes.size() / 2);
  std::memcpy(out.data(), bytes.data(), out.size() * 2);
  return out;
}

// The signal-to-noise ratio of `coded` against `reference` in dB, at the best lag of `coded` up
// to `maxLag` frames.
inline double Snr(const std::vector<int16_t>& reference, const std::vector<int16_t>& coded, int channels, int maxLag) {
  double best = -1e9;
  for (int lag = 0; lag <= maxLag; ++lag) {
    double signal = 0, noise = 0;
    // Samples are interleaved, so the shift moves by whole frames to keep channels lined up: a lag
    // of 3 in stereo skips 6 samples.
    const size_t shift = static_cast<size_t>(lag) * channels;
    for (size_t i = 0; i + shift < coded.size() && i < reference.size(); ++i) {
      const double d = static_cast<double>(coded[i + shift]) - reference[i];
      signal += static_cast<double>(reference[i]) * reference[i];
      noise += d * d;
    }
    // A ratio of 1000 to 1 is 30 dB. Keeping the best lag allows for the delay a codec adds at the
    // start.
    if (noise > 0) best = std::max(best, 10 * std::log10(signal / noise));
  }
  return best;
}

inline std::vector<float> Floats(const std::vector<BYTE>& bytes) {
  // Four bytes a sample, with an incomplete last one dropped.
  std::vector<float> out(bytes.size() / 4);
  std::memcpy(out.data(), bytes.data(), out.size() * 4);
  return out;
}

}  // namespace fileio_test
