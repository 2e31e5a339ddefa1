// An MMC drive object on a simulated drive, with helpers to read what it sent.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>

#include "cd/drives/cd_text_info.h"
#include "cd/drives/drive_mmc.h"
#include "cd/drives/tests/drive_fixture.h"

namespace drivelib::testing {

// A track record of session 1 as a caller of the writing side fills it.
inline CueSheet Sheet(uint8_t track, uint32_t start, uint32_t length, uint8_t type = 1, uint32_t preGap = 0,
                      const char* isrc = "") {
  CueSheet s{};
  s.session = 1;
  s.track = track;
  s.index = 1;
  s.trackType = type;
  s.startAddress = start;
  s.length = length;
  s.preGap = preGap;
  std::memcpy(s.isrc, isrc, std::min<size_t>(std::strlen(isrc), 12));
  return s;
}

// The write parameters a caller of the writing side asks for.
inline WriteParameter Parameters(uint8_t writeType, uint8_t dataType, uint8_t multiSession = 0) {
  WriteParameter p{};
  p.writeType = writeType;
  p.dataType = dataType;
  p.multiSession = multiSession;
  return p;
}

// One English block of CD-TEXT: the disc "Album" with its tracks "One" and "Two". 0, or the failure
// of CreateCdTextInfo.
inline int32_t AlbumText(CCdTextInfo& text) {
  int32_t language[1] = {0x09};
  if (const int32_t made = text.CreateCdTextInfo(1, 2, language); made != 0) return made;
  text.SetTitle(0, 0, "Album");
  text.SetTitle(0, 1, "One");
  text.SetTitle(0, 2, "Two");
  return 0;
}

class MmcTest : public SimulatedDriveTest {
 protected:
  // A drive of the given description lines; `writer` gives it a product the library knows as a writer.
  std::unique_ptr<CDriveMMC> Drive(const std::string& lines, bool writer = false) {
    id_ = Add((writer ? std::string("product = ") + kProductRowB + "\nwrites = cdrw\n" : std::string()) + lines);
    return std::make_unique<CDriveMMC>(vs::cd::sim::AdapterOf(id_), vs::cd::sim::TargetOf(id_));
  }
  std::vector<vs::cd::sim::LoggedCommand> Log() { return vs::cd::sim::CommandLog(id_); }
  std::vector<uint8_t> Opcodes() {
    std::vector<uint8_t> ops;
    for (const auto& c : Log()) ops.push_back(c.cdb[0]);
    return ops;
  }
  void ClearLog() { vs::cd::sim::ClearCommandLog(id_); }
  static SENSE Error(CDrive& drive) {
    SENSE sense{};
    drive.GetErrorData(&sense);
    return sense;
  }

  // The next `discAnswers` READ DISC INFORMATION report an erasable, appendable disc, and the next
  // READ TRACK INFORMATION its next writable address at `used`.
  void ScriptUsedBlocks(uint32_t used, int discAnswers) {
    std::vector<uint8_t> disc(34, 0);
    disc[1] = 32;
    disc[2] = 0x10 | (1 << 2) | 1;
    disc[6] = 2;
    std::vector<uint8_t> track(28, 0);
    track[1] = 26;
    track[7] = 1;
    for (int i = 0; i < 4; ++i) track[12 + i] = static_cast<uint8_t>(used >> (24 - 8 * i));
    vs::cd::sim::ScriptAnswer(id_, 0x51, disc, discAnswers);
    vs::cd::sim::ScriptAnswer(id_, 0x52, track, 1);
  }

  // The next READ DISC INFORMATION reports the last lead-in starting at m:s:f, all else zero.
  void ScriptLeadInStart(uint8_t m, uint8_t s, uint8_t f) {
    std::vector<uint8_t> disc(34, 0);
    disc[1] = 32;
    disc[17] = m;
    disc[18] = s;
    disc[19] = f;
    vs::cd::sim::ScriptAnswer(id_, 0x51, disc, 1);
  }

  int id_ = -1;
};

}  // namespace drivelib::testing
