// The CD-TEXT of the loaded disc as CR LF line lists.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "cd/discwriter/cdtext.h"
#include "cd/discwriter/mutex_guard.h"
#include "cd/discwriter/writer_object.h"
#include "cd/pz_kit.h"

namespace discwriter {

using namespace disc_writer;

namespace {


// Copies a list into a caller's buffer of `bytes`, cut and terminated.
void Give(char* buffer, int32_t bytes, const std::string& list) {
  if (!buffer || bytes <= 0) return;
  // One byte is kept back for the NUL: a 25-byte list in a buffer of 10 gives 9 bytes and the
  // terminator.
  const size_t n = std::min(list.size(), static_cast<size_t>(bytes - 1));
  std::memcpy(buffer, list.data(), n);
  buffer[n] = 0;
}

}  // namespace

// The three null Japanese buffers make GetDiscTextEx skip the second block. The mutex is taken
// there, not here.
int32_t DiscWriterObject::GetDiscText(int32_t context, const void* required, char* titles, char* performers,
                                      char* composers, int32_t textBytes) {
  return GetDiscTextEx(context, required, titles, performers, composers, nullptr, nullptr, nullptr, textBytes);
}

int32_t DiscWriterObject::GetDiscTextEx(int32_t context, const void* required, char* titles, char* performers,
                                        char* composers, char* jpTitles, char* jpPerformers, char* jpComposers,
                                        int32_t textBytes) {
  ApiMutexGuard guard;
  if (!guard.Owned()) return disc_writer::kFailed;
  if (!required) return disc_writer::kNullPointer;
  char* buffers[6] = {titles, performers, composers, jpTitles, jpPerformers, jpComposers};
  // Empties the buffers before anything can fail, so an error leaves empty strings behind. Give
  // ignores null buffers.
  for (char* buffer : buffers) Give(buffer, textBytes, "");
  DriveId drive = kCurrentDrive;
  uint32_t handle = 0;
  if (const int32_t r = ResolveDrive(context, &drive, &handle)) return r;
  // One Japanese buffer is enough to have the second block parsed; lists for null buffers are
  // dropped at the end.
  const bool six = jpTitles || jpPerformers || jpComposers;
  std::vector<char> text(kPzCdTextBytes, 0);
  int32_t tracks = 0;
  if (PzGetDiscAdvancedInfo(handle, nullptr, &tracks, nullptr, nullptr, nullptr, text.data(), nullptr, nullptr,
                            kPzCdTextBytes, nullptr, nullptr, nullptr, nullptr) != PZ_OK) {
    return kDiscInfoFailed;
  }
  std::string lists[6];
  // The view covers the whole buffer, because blocks are parted by NULs and a plain C string would
  // end after the first. The disc's texts are parsed before the loop, so they come ahead of the
  // tracks' in each list.
  ParseCdTextString(std::string_view(text.data(), text.size()), lists, six);
  for (int32_t i = 0; i < tracks; ++i) {
    // The buffer is reused, and a shorter text must not leave the previous track's bytes behind
    // its NUL, where they could be parsed as a second block.
    std::fill(text.begin(), text.end(), 0);
    if (PzGetDiscTrackInfo(handle, i, nullptr, nullptr, nullptr, text.data(), nullptr, kPzCdTextBytes) != PZ_OK) {
      continue;
    }
    ParseCdTextString(std::string_view(text.data(), text.size()), lists, six);
  }
  for (int i = 0; i < 6; ++i) Give(buffers[i], textBytes, lists[i]);
  return disc_writer::kOk;
}

}  // namespace discwriter
