/*
 * Decodes a DSS file block by block through entries taken from the decoder library. Open takes the
 * named mutex, starts a decoding run and sets the format and length. NextBlock copies one library
 * block into block_, Read and Skip use it up through blockUsed_, and position_ counts the bytes
 * passed since the run began. The library's decoding calls take no file handle, so a run has to be
 * closed before the mutex is let go.
 */
#include "modules/rd_dss/dss_decoder_file.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "common/results.h"
#include "kernel/modules.h"
#include "kernel/sync.h"
#include "kernel/system_info.h"
#include "kernel/waits.h"
#include "media/dsscore/dss_core.h"

namespace {

struct Library {
  int (*initDecoder)(int, int*) = nullptr;
  int (*activeFolder)(const char*, int) = nullptr;
  int (*activeFile3)(const char*, DssFileInfo*) = nullptr;
  int (*getHeaderInfo)(const char*, void*) = nullptr;
  int (*startDecoding)(int) = nullptr;
  int (*getPcmData)(void**, int*, unsigned*) = nullptr;
  int (*closeDecoder)() = nullptr;
  bool complete = false;
};

template <class F>
void Take(HMODULE module, const char* name, F* entry) {
  *entry = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Loaded once, by its full path in the system folder, and kept for the life of the process.
const Library& TheLibrary() {
  // A function-local static is initialised once even with several threads calling. A failed load
  // is therefore remembered too, and later opens do not try again.
  static const Library library = [] {
    Library found;
    const std::string path = vs::kernel::SystemFolder() + "/" + DssDecoderFile::kLibraryName;
    HMODULE module = LoadLibraryA(path.c_str());
    if (!module) return found;
    Take(module, "DSSInitDecoder", &found.initDecoder);
    Take(module, "DSSActiveFolder", &found.activeFolder);
    Take(module, "DSSActiveFile3", &found.activeFile3);
    Take(module, "DSSGetHeaderInfo", &found.getHeaderInfo);
    Take(module, "DSSStartDecoding", &found.startDecoding);
    Take(module, "DSSGetPCMData", &found.getPcmData);
    Take(module, "DSSCloseDecoder", &found.closeDecoder);
    found.complete = found.initDecoder && found.activeFolder && found.activeFile3 && found.getHeaderInfo &&
                     found.startDecoding && found.getPcmData && found.closeDecoder;
    return found;
  }();
  return library;
}

// Atomic because one thread may change the wait while another is opening a file.
std::atomic<DWORD> g_mutexWait{DssDecoderFile::kDefaultMutexWait};

}  // namespace

void DssDecoderFile::SetMutexWait(DWORD milliseconds) { g_mutexWait = milliseconds; }

bool DssDecoderFile::LibraryPresent() { return TheLibrary().complete; }

// Clearing the handle makes a second call harmless. By the Win32 rule a mutex is released by the
// thread that took it, so Close belongs on the thread that called Open.
void DssDecoderFile::LetGoOfMutex() {
  if (!mutex_) return;
  ::ReleaseMutex(mutex_);
  CloseHandle(mutex_);
  mutex_ = nullptr;
}

uint64_t DssDecoderFile::Open(DWORD mode) {
  // An object that still holds the mutex keeps it and does not wait again.
  if (!mutex_) {
    HANDLE mutex = CreateMutexA(nullptr, FALSE, kMutexName);
    if (!mutex) throw CVsSSException(VLS_E_OPEN_FAILED);
    const DWORD waited = WaitForSingleObject(mutex, g_mutexWait);
    // WAIT_ABANDONED also grants ownership: the previous holder ended without releasing the mutex.
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
      CloseHandle(mutex);
      throw CVsSSException(VLS_E_OPEN_FAILED);
    }
    mutex_ = mutex;
  }
  context_ = -1;
  decoding_ = false;
  position_ = 0;
  block_.clear();
  blockUsed_ = 0;
  // Without bit 0 no run starts and reads give 0 bytes, but the mutex stays held until Close.
  if (!(mode & 1)) return 0;

  const Library& library = TheLibrary();
  // The completeness test comes first, so no null entry is called.
  bool refused = !library.complete || library.initDecoder(0, &context_) != 0;
  if (!refused) {
    DssFileInfo info{};
    if (library.activeFolder(path_.c_str(), 0) != 0 || library.activeFile3(path_.c_str(), &info) != 0) {
      library.closeDecoder();
      refused = true;
    } else {
      dssMode_ = info.mode;
      // Mode 1 is fixed at 12000 Hz whatever rate the library reports. Other modes take the
      // reported rate, with a negative one becoming 0.
      sampleRate_ = info.mode == 1 ? 12000 : static_cast<DWORD>(std::max(info.sampleRate, 0));
      lengthMs_ = static_cast<DWORD>(std::max(info.lengthMs, 0));
      waveFormat_.SetPcm(sampleRate_, 16, static_cast<WORD>(std::clamp(info.channels, 1, 2)));
      BYTE header[28] = {};
      context_ = kDssHeaderContext;
      // The job number is the header's first four bytes. A failed header call does not refuse the
      // file and leaves the number as it was, 1 in a new object.
      if (library.getHeaderInfo(path_.c_str(), header) == 0) std::memcpy(&jobNumber_, header, 4);
      if (library.startDecoding(0) != 0) {
        library.closeDecoder();
        refused = true;
      }
    }
  }
  if (refused) {
    LetGoOfMutex();
    throw CVsSSException(VLS_E_UNSUPPORTED_FORMAT);
  }
  decoding_ = true;
  return GetSize();
}

LONG DssDecoderFile::Close() {
  if (decoding_) {
    // The decoder is closed before the mutex is released, so that the next holder does not start
    // while this run is open.
    TheLibrary().closeDecoder();
    decoding_ = false;
  }
  LetGoOfMutex();
  return 0;
}

bool DssDecoderFile::NextBlock() {
  void* data = nullptr;
  int aux = 0;
  unsigned bytes = 0;
  // An empty block counts as the end, as does a failing call; otherwise the loops in Read and Skip
  // could go round without progress.
  if (TheLibrary().getPcmData(&data, &aux, &bytes) != 0 || !data || bytes == 0) return false;
  const auto* first = static_cast<const BYTE*>(data);
  block_.assign(first, first + bytes);
  blockUsed_ = 0;
  return true;
}

// With a block of 500 bytes, a read of 300 takes its first 300, and the next read takes the other
// 200 before fetching more. The result falls short of `count` once the blocks run out.
LONG DssDecoderFile::Read(void* buffer, DWORD count) {
  if (!decoding_ || !buffer) return 0;
  auto* out = static_cast<BYTE*>(buffer);
  DWORD done = 0;
  while (done < count) {
    if (blockUsed_ == block_.size() && !NextBlock()) break;
    const size_t taken = std::min<size_t>(count - done, block_.size() - blockUsed_);
    std::memcpy(out + done, block_.data() + blockUsed_, taken);
    blockUsed_ += taken;
    done += static_cast<DWORD>(taken);
  }
  position_ += done;
  return static_cast<LONG>(done);
}

uint64_t DssDecoderFile::Skip(uint64_t bytes) {
  uint64_t skipped = 0;
  while (skipped < bytes) {
    if (blockUsed_ == block_.size() && !NextBlock()) break;
    const size_t taken = static_cast<size_t>(std::min<uint64_t>(bytes - skipped, block_.size() - blockUsed_));
    blockUsed_ += taken;
    skipped += taken;
  }
  position_ += skipped;
  return skipped;
}

// Origin 1 counts from the current position, 2 from the end, and other values from the start. A
// target before the start becomes 0. One past the end stops where the sound ends, and the position
// really reached is returned.
uint64_t DssDecoderFile::Seek(int64_t distance, DWORD origin) {
  if (!decoding_) return 0;
  int64_t target = distance;
  if (origin == 1) target += static_cast<int64_t>(position_);
  if (origin == 2) target += static_cast<int64_t>(GetSize());
  const uint64_t wanted = static_cast<uint64_t>(std::max<int64_t>(target, 0));
  if (wanted == position_) return position_;
  // Going from byte 32000 back to 16000 restarts the run and drops 16000 bytes. The old block must
  // be emptied, or its leftover would be served as the file's beginning.
  if (wanted < position_) {
    if (TheLibrary().startDecoding(0) != 0) throw CVsSSException(E_FAIL);
    position_ = 0;
    block_.clear();
    blockUsed_ = 0;
  }
  Skip(wanted - position_);
  return position_;
}

uint64_t DssDecoderFile::GetSize() {
  // 3000 ms at 8000 Hz mono is 24000 frames, or 48000 bytes. The product needs 64 bits: ten
  // minutes at 12000 Hz is already 7,200,000,000 before the division. Dividing before multiplying
  // by the block size keeps the result at whole frames.
  return static_cast<uint64_t>(lengthMs_) * sampleRate_ / 1000 * waveFormat_.BlockAlign();
}

// A long path is cut to `length` - 1 bytes. The zero fill beforehand supplies the terminator.
char* DssDecoderFile::GetFileName(char* destination, LONG length) {
  if (!destination || length <= 0) return destination;
  std::memset(destination, 0, static_cast<size_t>(length));
  std::memcpy(destination, path_.data(), std::min<size_t>(path_.size(), static_cast<size_t>(length) - 1));
  return destination;
}
