// The per-model classes' write speeds and reading.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cd/drives/drive_models.h"

namespace {

uint16_t Rate(int32_t n) { return drivelib::SpeedToKBps(n); }

}  // namespace

int32_t CDriveMMC::ModelSetWriteSpeed(int32_t model, int32_t n) {
  // A CD-RW medium: the disc erasable and the media type 1; failures leave both 0.
  auto rewritable = [&] {
    DiscInfomation disc{};
    ReadDiscInformation(&disc);
    uint8_t type = 0;
    GetMediaType(&type);
    return disc.erasable == 1 && type == 1;
  };
  // The exact rate, sent with the current read speed of a long page; its answer is not consulted.
  auto send = [&](uint16_t rate) -> int32_t {
    SpeedState state{};
    GetSpeedState(&state, 1);
    try {
      SendSpeed(static_cast<uint16_t>(state.currentRead), rate);
    } catch (const CScsiBusException&) {
      return static_cast<int32_t>(Record(drivelib::kTimedOut));
    }
    return 1;
  };
  const int32_t id = drivelib::ModelId(model, product_);
  switch (model) {
    case 10: {
      if (GetDriveTypeA() == 2) {
        Record(33);
        return 0;
      }
      uint16_t rate = n == 0 ? 0xFFFF : Rate(n);
      if (rate == 1058) rate = 1059;
      try {
        SpeedState state{};
        uint32_t r = GetSpeedState(&state, 0);
        if (r != 1) return static_cast<int32_t>(r);
        SendSpeed(static_cast<uint16_t>(state.currentRead), rate);
        r = GetSpeedState(&state, 0);
        if (r != 1) return static_cast<int32_t>(r);
        if (n == 0 || state.currentWrite == rate) return 1;
        Record(33);
        return 0;
      } catch (const CScsiBusException&) {
        return 0;
      }
    }
    case 12:
    case 14:
      if (model == 12 && n == 1) return 0;
      if (!rewritable()) return CDriveMMC::SetWriteSpeed(n);
      if (n != 4 && n != (model == 12 ? 10 : 8)) return 0;
      return send(Rate(n));
    case 18:
    case 21: {
      const bool listed = model == 18 ? id >= 3 : id != 0;
      if (!listed) return n == 6 || n == 10 ? 0 : CDriveMMC::SetWriteSpeed(n);
      if (!rewritable()) return CDriveMMC::SetWriteSpeed(n);
      if (n != 4 && n != 8 && n != 10) return 0;
      return send(model == 18 && id == 17 && n == 8 ? 1412 : Rate(n));
    }
    case 19: {
      DiscInfomation disc{};
      if (ReadDiscInformation(&disc) != 1) return 0;
      return CDriveMMC::SetWriteSpeed(disc.erasable ? 0 : n);
    }
    default:
      return CDriveMMC::SetWriteSpeed(n);
  }
}

int32_t CDriveModel10::SetWriteSpeed(int32_t speed) { return ModelSetWriteSpeed(10, speed); }

int32_t CDriveModel12::SetWriteSpeed(int32_t speed) { return ModelSetWriteSpeed(12, speed); }

int32_t CDriveModel14::SetWriteSpeed(int32_t speed) { return ModelSetWriteSpeed(14, speed); }

int32_t CDriveModel18::SetWriteSpeed(int32_t speed) { return ModelSetWriteSpeed(18, speed); }

int32_t CDriveModel19::SetWriteSpeed(int32_t speed) { return ModelSetWriteSpeed(19, speed); }

int32_t CDriveModel21::SetWriteSpeed(int32_t speed) { return ModelSetWriteSpeed(21, speed); }

uint32_t CDriveModel18::SetBurnProofFlag(int32_t flag) { return WriteBurnProofBit(flag); }

uint32_t CDriveModel21::SetBurnProofFlag(int32_t flag) { return WriteBurnProofBit(flag); }

uint32_t CDriveModel03::ReadCD(uint8_t trackType, uint32_t address, uint8_t* buffer, int32_t count) {
  if (count == 0) return drivelib::kNoTrack;
  if (count > 254) return 10;
  if (trackType != 3) return CDriveMMC::ReadCD(trackType, address, buffer, count);
  std::unique_ptr<uint8_t, decltype(&std::free)> raw(static_cast<uint8_t*>(std::calloc(size_t(count), 2352)), &std::free);
  if (!raw) return drivelib::kOutOfMemory;
  int32_t read = 0;
  try {
    switch (readParameters_[0]) {
      case 0x28:
        read = transport_.Read10(address, raw.get(), static_cast<uint16_t>(count), 2352);
        break;
      case 0xBE:
        read = transport_.ReadCd(0, address, raw.get(), static_cast<uint32_t>(count), 2352, 0xF8, 0);
        break;
      case 0xD8:
        read = transport_.ReadCdda(address, raw.get(), static_cast<uint32_t>(count), 2352);
        break;
      default:
        read = transport_.Read6(address, raw.get(), static_cast<uint8_t>(count), 2352);
        break;
    }
  } catch (const CScsiBusException&) {
    return Record(drivelib::kTimedOut);
  }
  if (read != 1) return 0;
  for (int32_t i = 0; i < count; ++i) std::memcpy(buffer + size_t(i) * 2336, raw.get() + size_t(i) * 2352 + 16, 2336);
  return 1;
}

uint32_t CDriveModel27::CheckReadCDFormat(CueSheet&, ReadParam&) { return 25; }

uint32_t CDriveModel23::CheckReadCDDAFormat(CueSheet&, ReadParam&) { return 11; }
