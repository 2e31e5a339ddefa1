// The compressor handles, the installed driver functions and the built-in compressors.
#include "media/vcm/vcm.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "media/vcm/vcm_compressor.h"

// The object behind a handle: it owns the compressor, and its address doubles as the HDRVR given
// to an installed driver function.
struct HIC__ {
  std::unique_ptr<vs::media::VcmCompressor> compressor;
};

using vs::media::LowerFourCc;

namespace {

// A compressor that the program installed as a driver function.
class FunctionCompressor final : public vs::media::VcmCompressor {
 public:
  FunctionCompressor(DRIVERPROC proc, HDRVR driver) : proc_(proc), driver_(driver) {}
  ~FunctionCompressor() override {
    // A zero id_ means that DRV_OPEN was refused, so the driver has nothing to close.
    if (id_) proc_(id_, driver_, DRV_CLOSE, 0, 0);
  }
  bool Open(ICOPEN* open) {
    // The driver answers DRV_OPEN with its own instance id, which goes back to it with each later
    // message; 0 is a refusal.
    id_ = static_cast<DWORD_PTR>(proc_(0, driver_, DRV_OPEN, 0, reinterpret_cast<LPARAM>(open)));
    return id_ != 0;
  }
  LRESULT Message(UINT message, DWORD_PTR p1, DWORD_PTR p2) override {
    return proc_(id_, driver_, message, static_cast<LPARAM>(p1), static_cast<LPARAM>(p2));
  }

 private:
  DRIVERPROC proc_;
  HDRVR driver_;
  DWORD_PTR id_ = 0;
};

// One lock guards both containers. The keys of installed are lower-case codes, and a handle counts
// as valid while it is in open.
struct Registry {
  std::mutex lock;
  std::map<std::pair<FOURCC, FOURCC>, DRIVERPROC> installed;
  std::set<HIC> open;
};

Registry& Compressors() {
  static Registry registry;
  return registry;
}

vs::media::VcmCompressor* Find(HIC hic) {
  Registry& r = Compressors();
  std::lock_guard guard(r.lock);
  // The handle is dereferenced after it is found in the set, so a null or closed one yields
  // nullptr.
  return r.open.count(hic) ? hic->compressor.get() : nullptr;
}

}  // namespace

VS_API HIC ICOpen(DWORD fccType, DWORD fccHandler, UINT mode) {
  if (LowerFourCc(fccType) != ICTYPE_VIDEO || (mode != ICMODE_COMPRESS && mode != ICMODE_QUERY)) return nullptr;
  Registry& r = Compressors();
  DRIVERPROC proc = nullptr;
  {
    // The lock ends with the lookup, because DRV_OPEN below runs the driver's code, which would
    // deadlock on this non-recursive mutex if it called the manager.
    std::lock_guard guard(r.lock);
    auto it = r.installed.find({ICTYPE_VIDEO, LowerFourCc(fccHandler)});
    if (it != r.installed.end()) proc = it->second;
  }
  auto hic = std::make_unique<HIC__>();
  if (proc) {
    auto compressor = std::make_unique<FunctionCompressor>(proc, reinterpret_cast<HDRVR>(hic.get()));
    ICOPEN open{sizeof(ICOPEN), ICTYPE_VIDEO, fccHandler, 0x104, mode, 0, nullptr, nullptr, 0};
    if (!compressor->Open(&open)) return nullptr;
    hic->compressor = std::move(compressor);
  } else {
    hic->compressor = vs::media::OpenBuiltInCompressor(fccHandler);
    if (!hic->compressor) return nullptr;
  }
  std::lock_guard guard(r.lock);
  // Entered last, so that a failed open leaves no handle behind.
  r.open.insert(hic.get());
  return hic.release();
}

VS_API LRESULT ICClose(HIC hic) {
  Registry& r = Compressors();
  {
    std::lock_guard guard(r.lock);
    // The erase decides who deletes: a second close of the same handle finds nothing and gets
    // ICERR_BADHANDLE.
    if (!r.open.erase(hic)) return ICERR_BADHANDLE;
  }
  // Done outside the lock, as the destructor may send DRV_CLOSE into the driver's code.
  delete hic;
  return ICERR_OK;
}

VS_API LRESULT ICSendMessage(HIC hic, UINT message, DWORD_PTR param1, DWORD_PTR param2) {
  vs::media::VcmCompressor* compressor = Find(hic);
  return compressor ? compressor->Message(message, param1, param2) : ICERR_BADHANDLE;
}

VS_API LRESULT ICGetInfo(HIC hic, ICINFO* info, DWORD size) {
  if (!info || size == 0) return 0;
  const LRESULT r = ICSendMessage(hic, ICM_GETINFO, reinterpret_cast<DWORD_PTR>(info), size);
  // Errors are negative, so an unknown handle's -8 becomes 0 bytes filled.
  return r < 0 ? 0 : r;
}

VS_API DWORD ICCompress(HIC hic, DWORD flags, BITMAPINFOHEADER* outputFormat, void* output,
                        BITMAPINFOHEADER* inputFormat, void* input, DWORD* chunkId, DWORD* returnedFlags,
                        LONG frameNumber, DWORD frameSize, DWORD quality, BITMAPINFOHEADER* previousFormat,
                        void* previous) {
  ICCOMPRESS c{flags, outputFormat, output, inputFormat, input, chunkId, returnedFlags, frameNumber,
               frameSize, quality, previousFormat, previous};
  // A negative result wraps in the cast: ICERR_BADHANDLE, -8, comes back as 0xFFFFFFF8.
  return static_cast<DWORD>(ICSendMessage(hic, ICM_COMPRESS, reinterpret_cast<DWORD_PTR>(&c), sizeof(c)));
}

VS_API BOOL ICInstall(DWORD fccType, DWORD fccHandler, LPARAM param, LPSTR, UINT flags) {
  if (flags != ICINSTALL_FUNCTION || param == 0 || LowerFourCc(fccType) != ICTYPE_VIDEO) return FALSE;
  Registry& r = Compressors();
  std::lock_guard guard(r.lock);
  // A second install of a code replaces the first; open handles keep the function they started
  // with.
  r.installed[{ICTYPE_VIDEO, LowerFourCc(fccHandler)}] = reinterpret_cast<DRIVERPROC>(param);
  return TRUE;
}

VS_API BOOL ICRemove(DWORD fccType, DWORD fccHandler, UINT) {
  Registry& r = Compressors();
  std::lock_guard guard(r.lock);
  return r.installed.erase({LowerFourCc(fccType), LowerFourCc(fccHandler)}) ? TRUE : FALSE;
}
