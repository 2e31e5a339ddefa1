// The standard compression component: its settings, and its dialog, which offers what the layer
// writes.
#include <cstring>
#include <mutex>
#include <new>

#include "quicktime/qt_compression_dialog.h"
#include "quicktime/qt_internal.h"

// One instance serves either images or sound: `image` is fixed from the subtype when the component
// is opened, and it decides which dialog runs. Both halves of `choice` exist in either case, so
// the info calls accept sound selectors on an image instance and the reverse.
struct QtComponentObject {
  bool image = true;
  vs::quicktime::DialogChoice choice{};
};

namespace vs::quicktime {
namespace {
// Guards `dialogHook`. It is held only while the hook is copied or swapped, not while the hook
// runs.
std::mutex hookLock;
CompressionDialogHook dialogHook;
}  // namespace

CompressionDialogHook SetCompressionDialogHook(CompressionDialogHook hook) {
  std::lock_guard<std::mutex> lock(hookLock);
  // The old hook is handed back so that a caller can put it back later.
  CompressionDialogHook previous = std::move(dialogHook);
  dialogHook = std::move(hook);
  return previous;
}

}  // namespace vs::quicktime

VS_QT_API ComponentInstance OpenDefaultComponent(OSType type, OSType subType) {
  if (type != StandardCompressionType) return nullptr;
  if (subType != StandardCompressionSubType && subType != StandardCompressionSubTypeSound) return nullptr;
  auto* ci = new (std::nothrow) QtComponentObject;
  if (!ci) return nullptr;
  ci->image = subType == StandardCompressionSubType;
  ci->choice.spatial = {QtFourCc('r', 'p', 'z', 'a'), 0, 16, codecNormalQuality};
  ci->choice.soundFormat = kSoundNotCompressed;
  // The rate is 16.16 fixed point. 44100 << 16 is 2890137600, which is above the signed 32-bit
  // limit, so the literal has to be unsigned.
  ci->choice.soundRate = 44100u << 16;
  ci->choice.soundSize = 16;
  ci->choice.soundChannels = 2;
  return ci;
}

// The selector alone decides how many bytes are read from `info`, so the caller must pass a
// pointer to a value of exactly the matching field's type. An unknown selector returns -2000 and
// changes nothing.
VS_QT_API ComponentResult SCSetInfo(ComponentInstance ci, OSType selector, void* info) {
  if (!ci || !info) return paramErr;
  auto& c = ci->choice;
  switch (selector) {
    case scSpatialSettingsType: std::memcpy(&c.spatial, info, sizeof(c.spatial)); return noErr;
    case scSoundSampleRateType: std::memcpy(&c.soundRate, info, sizeof(c.soundRate)); return noErr;
    case scSoundSampleSizeType: std::memcpy(&c.soundSize, info, sizeof(c.soundSize)); return noErr;
    case scSoundChannelCountType: std::memcpy(&c.soundChannels, info, sizeof(c.soundChannels)); return noErr;
    case scSoundCompressionType: std::memcpy(&c.soundFormat, info, sizeof(c.soundFormat)); return noErr;
    default: return -2000;
  }
}

VS_QT_API ComponentResult SCGetInfo(ComponentInstance ci, OSType selector, void* info) {
  if (!ci || !info) return paramErr;
  const auto& c = ci->choice;
  switch (selector) {
    case scSpatialSettingsType: std::memcpy(info, &c.spatial, sizeof(c.spatial)); return noErr;
    case scSoundSampleRateType: std::memcpy(info, &c.soundRate, sizeof(c.soundRate)); return noErr;
    case scSoundSampleSizeType: std::memcpy(info, &c.soundSize, sizeof(c.soundSize)); return noErr;
    case scSoundChannelCountType: std::memcpy(info, &c.soundChannels, sizeof(c.soundChannels)); return noErr;
    case scSoundCompressionType: std::memcpy(info, &c.soundFormat, sizeof(c.soundFormat)); return noErr;
    default: return -2000;
  }
}

VS_QT_API ComponentResult SCRequestImageSettings(ComponentInstance ci) {
  if (!ci) return paramErr;
  // The hook is copied under the lock and called after the lock is released, so a hook that itself
  // calls SetCompressionDialogHook does not deadlock.
  vs::quicktime::CompressionDialogHook hook;
  {
    std::lock_guard<std::mutex> lock(vs::quicktime::hookLock);
    hook = vs::quicktime::dialogHook;
  }
  // The dialog or hook edits a copy, so a cancel leaves the instance's settings as they were.
  vs::quicktime::DialogChoice choice = ci->choice;
  const bool chosen = hook ? hook(ci->image, choice) : vs::quicktime::RunCompressionDialog(ci->image, choice);
  if (!chosen) return scUserCancelled;
  ci->choice = choice;
  // The codec component is derived again from the chosen type, so that the two fields agree
  // whatever the hook left in `codec`.
  if (ci->image) ci->choice.spatial.codec = vs::quicktime::CompressorComponent(choice.spatial.codecType);
  return noErr;
}

// Component ids are not stored anywhere. The lookup recomputes the id of each compressor and
// compares, so an id of 0 matches no entry and ends in -2000.
VS_QT_API OSErr GetComponentInfo(Component component, ComponentDescription* description, Handle name, Handle, Handle) {
  int count = 0;
  const vs::quicktime::CodecEntry* entries = vs::quicktime::ImageCompressors(&count);
  for (int i = 0; i < count; ++i) {
    if (vs::quicktime::CompressorComponent(entries[i].type) != component) continue;
    if (description) *description = {QtFourCc('i', 'm', 'c', 'o'), entries[i].type, 0, 0, 0};
    if (name) {
      // The name is written as a Pascal string, a length byte followed by the characters without a
      // terminator. "Video" resizes the handle to 6 bytes and stores 5 in the first. `*name` must
      // be read after the resize, since the data may have moved.
      const size_t n = std::min<size_t>(std::strlen(entries[i].name), 255);
      if (!vs::quicktime::ResizeHandle(name, static_cast<int32_t>(n + 1))) return memFullErr;
      (*name)[0] = static_cast<char>(n);
      std::memcpy(*name + 1, entries[i].name, n);
    }
    return noErr;
  }
  return -2000;
}

VS_QT_API OSErr CloseComponent(ComponentInstance ci) {
  delete ci;
  return noErr;
}
