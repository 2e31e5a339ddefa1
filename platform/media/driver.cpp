/*
 * Matches formats against the fields a caller fixed, and answers size and tag questions from the
 * list the concrete driver returns from Tags(). From copies the wanted fields and keeps only the
 * type bits of the flags; Accepts then tests just the fields whose bit is set.
 */
#include "media/driver.h"

namespace vs::media {

FormatRestriction FormatRestriction::From(const WAVEFORMATEX& wanted, DWORD flags) {
  FormatRestriction r;
  r.flags = flags & ACM_FORMATSUGGESTF_TYPEMASK;
  r.tag = wanted.wFormatTag;
  r.channels = wanted.nChannels;
  r.rate = wanted.nSamplesPerSec;
  r.bits = wanted.wBitsPerSample;
  return r;
}

// With no bits set, every format passes.
bool FormatRestriction::Accepts(const WAVEFORMATEX& f) const {
  if ((flags & ACM_FORMATSUGGESTF_WFORMATTAG) && f.wFormatTag != tag) return false;
  if ((flags & ACM_FORMATSUGGESTF_NCHANNELS) && f.nChannels != channels) return false;
  if ((flags & ACM_FORMATSUGGESTF_NSAMPLESPERSEC) && f.nSamplesPerSec != rate) return false;
  if ((flags & ACM_FORMATSUGGESTF_WBITSPERSAMPLE) && f.wBitsPerSample != bits) return false;
  return true;
}

// Gives 0 when the driver lists no tags.
DWORD Driver::MaxFormatSize() const {
  DWORD size = 0;
  for (const TagInfo& t : Tags()) size = std::max(size, t.maxFormatSize);
  return size;
}

bool Driver::HasTag(WORD tag) const {
  for (const TagInfo& t : Tags()) {
    if (t.tag == tag) return true;
  }
  return false;
}

std::string ChannelWord(WORD channels) {
  if (channels == 1) return "Mono";
  if (channels == 2) return "Stereo";
  return std::to_string(channels) + " Channels";
}

}  // namespace vs::media
