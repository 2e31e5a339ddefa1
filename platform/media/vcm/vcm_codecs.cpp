// The built-in compressors: libavcodec encoders, each fed with 24-bit RGB through libswscale.
#include <cstring>
#include <string>
#include <vector>

#include "media/rgb_video_encoder.h"
#include "media/vcm/vcm_compressor.h"
#include "user/ui_forwarders.h"

namespace vs::media {
namespace {

// How the manager's quality, 0 to 10000, reaches the encoder.
enum class QualityScale { kNone, kQuantiser, kRateFactor };

// One row per built-in compressor. A null pixelFormat leaves the choice to OpenEncoder, which
// makes it by the frame's height; the two multiples are what Accepts demands of the frame's sides.
struct CodecEntry {
  FOURCC code;
  const char* encoder;
  const char16_t* name;
  const char* description;
  const char* pixelFormat;
  int widthMultiple;
  int heightMultiple;
  QualityScale quality;
  int keyFrameRate;  // the default distance of key frames; 0: every frame is one
  bool dv;           // only the two DV frame sizes
};

constexpr int kDefaultQuality = 7500;

const CodecEntry kCodecs[] = {
    {mmioFOURCC('M', 'J', 'P', 'G'), "mjpeg", u"MJPEG", "Motion JPEG: every frame a JPEG image", "yuvj420p", 2,
     2, QualityScale::kQuantiser, 0, false},
    {mmioFOURCC('d', 'v', 's', 'd'), "dvvideo", u"DV", "DV video at 25 Mbit/s (720 x 480 or 720 x 576)", nullptr,
     1, 1, QualityScale::kNone, 0, true},
    {mmioFOURCC('F', 'M', 'P', '4'), "mpeg4", u"MPEG-4", "MPEG-4 part 2 video", "yuv420p", 2, 2,
     QualityScale::kQuantiser, 15, false},
    {mmioFOURCC('H', '2', '6', '4'), "libx264", u"H.264", "H.264 (MPEG-4 AVC) video", "yuv420p", 2, 2,
     QualityScale::kRateFactor, 15, false},
    {mmioFOURCC('H', 'F', 'Y', 'U'), "huffyuv", u"HuffYUV", "HuffYUV lossless video", "yuv422p", 2, 1,
     QualityScale::kNone, 0, false},
    {mmioFOURCC('F', 'F', 'V', '1'), "ffv1", u"FFV1", "FFV1 lossless video", "yuv420p", 2, 2, QualityScale::kNone,
     0, false},
    {mmioFOURCC('C', 'V', 'I', 'D'), "cinepak", u"Cinepak", "Cinepak video", "rgb24", 4, 4, QualityScale::kNone, 15,
     false},
};

// At 24 bits a pixel, 8192 x 8192 takes 201,326,592 bytes, so the frame sizes computed below fit a
// 32-bit DWORD.
constexpr int kMaxSide = 8192;

// Copies at most capacity - 1 units and ends the text with a zero: a 16-unit field takes 15
// characters and cuts the rest. The capacity must be at least 1.
void CopyWide(WCHAR* to, size_t capacity, const char16_t* from) {
  size_t n = 0;
  while (from[n] && n + 1 < capacity) {
    to[n] = from[n];
    ++n;
  }
  to[n] = 0;
}

// Answers the manager's messages for one codec row. ICM_COMPRESS_BEGIN stores the input format but
// opens no encoder, since the quality arrives with each ICM_COMPRESS; the first of those opens it.
// ICM_COMPRESS_END drops the encoder, and frames are then refused until the next begin.
class LibavCompressor final : public VcmCompressor {
 public:
  explicit LibavCompressor(const CodecEntry& entry) : entry_(entry) {}

  LRESULT Message(UINT message, DWORD_PTR p1, DWORD_PTR p2) override {
    auto* in = reinterpret_cast<const BITMAPINFOHEADER*>(p1);
    auto* out = reinterpret_cast<BITMAPINFOHEADER*>(p2);
    switch (message) {
      case ICM_GETINFO:
        return GetInfo(reinterpret_cast<ICINFO*>(p1), static_cast<DWORD>(p2));
      case ICM_COMPRESS_QUERY:
        return Accepts(in) ? ICERR_OK : ICERR_BADFORMAT;
      case ICM_COMPRESS_GET_FORMAT:
        if (!Accepts(in)) return ICERR_BADFORMAT;
        // A call without an output pointer asks how large the format is.
        if (!out) return sizeof(BITMAPINFOHEADER);
        *out = OutputFormat(*in);
        return ICERR_OK;
      case ICM_COMPRESS_GET_SIZE:
        return Accepts(in) ? static_cast<LRESULT>(OutputFormat(*in).biSizeImage) : ICERR_BADFORMAT;
      case ICM_COMPRESS_BEGIN:
        if (!Accepts(in)) return ICERR_BADFORMAT;
        input_ = *in;
        begun_ = true;
        // An encoder left from an earlier begin was opened for the old format, so the next frame
        // must open a new one.
        encoder_.reset();
        return ICERR_OK;
      case ICM_COMPRESS:
        return Compress(reinterpret_cast<ICCOMPRESS*>(p1));
      case ICM_COMPRESS_END:
        begun_ = false;
        encoder_.reset();
        return ICERR_OK;
      case ICM_GETDEFAULTQUALITY:
        if (entry_.quality == QualityScale::kNone || !p1) return ICERR_UNSUPPORTED;
        *reinterpret_cast<DWORD*>(p1) = kDefaultQuality;
        return ICERR_OK;
      case ICM_GETDEFAULTKEYFRAMERATE:
        if (entry_.keyFrameRate == 0 || !p1) return ICERR_UNSUPPORTED;
        *reinterpret_cast<DWORD*>(p1) = static_cast<DWORD>(entry_.keyFrameRate);
        return ICERR_OK;
      case ICM_CONFIGURE:
        return ICERR_UNSUPPORTED;  // nothing to configure
      case ICM_ABOUT:
        // A window handle of -1 asks whether there is an about box; the answer is yes, and no box
        // is shown.
        if (p1 == static_cast<DWORD_PTR>(-1)) return ICERR_OK;
        MessageBoxA(reinterpret_cast<HWND>(p1), entry_.description, "About", MB_OK | MB_ICONINFORMATION);
        return ICERR_OK;
      default:
        return ICERR_UNSUPPORTED;
    }
  }

 private:
  LRESULT GetInfo(ICINFO* info, DWORD size) const {
    // A smaller buffer gets nothing rather than part of the structure.
    if (!info || size < sizeof(ICINFO)) return 0;
    std::memset(info, 0, sizeof(ICINFO));
    info->dwSize = sizeof(ICINFO);
    info->fccType = ICTYPE_VIDEO;
    info->fccHandler = entry_.code;
    // MJPG thus reports quality alone, CVID temporal compression alone, and H264 both.
    info->dwFlags = (entry_.quality != QualityScale::kNone ? VIDCF_QUALITY : 0) |
                    (entry_.keyFrameRate != 0 ? VIDCF_TEMPORAL : 0);
    info->dwVersion = 1;
    info->dwVersionICM = 0x104;
    CopyWide(info->szName, 16, entry_.name);
    std::u16string description;
    // Widening byte by byte is enough because the descriptions in the table are plain ASCII.
    for (const char* c = entry_.description; *c; ++c) description += static_cast<char16_t>(*c);
    CopyWide(info->szDescription, 128, description.c_str());
    return sizeof(ICINFO);
  }

  // Takes uncompressed 24-bit frames, bottom-up or top-down (negative height). The sides must be
  // multiples of the row's values: Cinepak refuses a width of 322, since 322 % 4 is 2. DV goes by
  // its two frame sizes instead.
  bool Accepts(const BITMAPINFOHEADER* in) const {
    if (!in || in->biSize < sizeof(BITMAPINFOHEADER) || in->biCompression != 0 || in->biBitCount != 24) return false;
    const LONG w = in->biWidth;
    const LONG h = in->biHeight < 0 ? -in->biHeight : in->biHeight;
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return false;
    if (entry_.dv) return w == 720 && (h == 480 || h == 576);
    return w % entry_.widthMultiple == 0 && h % entry_.heightMultiple == 0;
  }

  // The largest frame this compressor writes for `in`: what the caller's buffer must hold.
  static DWORD Capacity(const BITMAPINFOHEADER& in) {
    const LONG h = in.biHeight < 0 ? -in.biHeight : in.biHeight;
    return static_cast<DWORD>(RgbVideoEncoder::RowBytes(in.biWidth) * size_t(h));
  }

  BITMAPINFOHEADER OutputFormat(const BITMAPINFOHEADER& in) const {
    BITMAPINFOHEADER out{};
    out.biSize = sizeof(BITMAPINFOHEADER);
    out.biWidth = in.biWidth;
    out.biHeight = in.biHeight < 0 ? -in.biHeight : in.biHeight;
    out.biPlanes = 1;
    out.biBitCount = 24;
    out.biCompression = entry_.code;
    // A DV frame has a fixed size given by its lines; for the other codecs the uncompressed size
    // is the bound.
    out.biSizeImage = entry_.dv ? (out.biHeight == 480 ? 120000u : 144000u) : Capacity(in);
    return out;
  }

  static DWORD Quality(DWORD quality) {
    // Tested before the clamp: as a DWORD the default, -1, is 0xFFFFFFFF and would otherwise end
    // up as 10000 instead of 7500.
    if (quality == static_cast<DWORD>(ICQUALITY_DEFAULT)) return kDefaultQuality;
    return quality > ICQUALITY_HIGH ? ICQUALITY_HIGH : quality;
  }

  bool OpenEncoder(DWORD quality) {
    RgbVideoEncoderSettings s;
    s.codec = entry_.encoder;
    s.width = input_.biWidth;
    s.height = input_.biHeight;
    const LONG rows = input_.biHeight < 0 ? -input_.biHeight : input_.biHeight;
    if (entry_.pixelFormat) {
      s.pixelFormat = entry_.pixelFormat;
    } else {  // DV: 4:1:1 for 525 lines, 4:2:0 for 625
      s.pixelFormat = rows == 480 ? "yuv411p" : "yuv420p";
    }
    // The manager tells no frame rate; DV's own follows from its lines.
    s.timeBaseNum = entry_.dv && rows == 480 ? 1001 : 1;
    // 480-line DV runs at 30000/1001 frames a second; everything else is given 25.
    s.timeBaseDen = entry_.dv && rows == 480 ? 30000 : 25;
    s.threads = 0;
    s.gopSize = entry_.keyFrameRate > 0 ? entry_.keyFrameRate : 0;
    if (entry_.quality == QualityScale::kQuantiser) {
      // Maps quality 0 to quantiser 31 (coarsest) and 10000 to 2 (finest). The default 7500 gives
      // 7500 * 29 / 10000 = 21 in whole numbers, so 10.
      s.qscale = 31 - static_cast<int>(quality * 29 / ICQUALITY_HIGH);
    } else if (entry_.quality == QualityScale::kRateFactor) {
      // The rate factor also falls as quality rises: 0 gives 51, 7500 gives 51 - 30 = 21, and
      // 10000 gives 10.
      s.options.push_back({"crf", std::to_string(51 - static_cast<int>(quality * 41 / ICQUALITY_HIGH))});
      s.options.push_back({"preset", "veryfast"});
      // Without this tuning x264 holds frames back for lookahead and B-frames, while each
      // ICM_COMPRESS must hand back its own frame.
      s.options.push_back({"tune", "zerolatency"});
    }
    encoder_ = RgbVideoEncoder::Open(s);
    // Kept so that Compress can tell when a frame asks for another quality and the encoder has to
    // be reopened.
    quality_ = quality;
    return encoder_ != nullptr;
  }

  LRESULT Compress(ICCOMPRESS* c) {
    if (!c || !begun_ || !c->lpbiOutput || !c->lpOutput || !c->lpbiInput || !c->lpInput) return ICERR_BADPARAM;
    // The encoder is set up from the format given at begin, so a frame of another size or row
    // order cannot go through it.
    if (c->lpbiInput->biWidth != input_.biWidth || c->lpbiInput->biHeight != input_.biHeight) return ICERR_BADFORMAT;
    const DWORD quality = Quality(c->dwQuality);
    if ((!encoder_ || quality != quality_) && !OpenEncoder(quality)) return ICERR_INTERNAL;
    DWORD limit = Capacity(input_);
    // The caller's limit can lower the bound but not raise it.
    if (c->dwFrameSize != 0 && c->dwFrameSize < limit) limit = c->dwFrameSize;
    size_t written = 0;
    bool key = false;
    bool fits = true;
    const bool ok = encoder_->Encode(
        static_cast<const BYTE*>(c->lpInput), c->lFrameNum, (c->dwFlags & ICCOMPRESS_KEYFRAME) != 0,
        [&](const EncodedPacket& p) {
          // Checked before the copy, so the output never grows past the limit even when a frame
          // comes as several packets.
          if (written + p.size > limit) {
            fits = false;
            return false;
          }
          std::memcpy(static_cast<BYTE*>(c->lpOutput) + written, p.data, p.size);
          written += p.size;
          key = key || p.key;
          return true;
        });
    // Looked at before ok, so that a packet refused for its size is reported as such and not as an
    // encoder failure.
    if (!fits) return ICERR_BADSIZE;
    if (!ok) return ICERR_INTERNAL;
    // The caller learns the compressed length from here; it is 0 when the encoder gave no packet
    // for this frame.
    c->lpbiOutput->biSizeImage = static_cast<DWORD>(written);
    if (c->lpdwFlags) *c->lpdwFlags = key ? AVIIF_KEYFRAME : 0;
    return ICERR_OK;
  }

  // Refers to a row of kCodecs, which lives as long as the program.
  const CodecEntry& entry_;
  BITMAPINFOHEADER input_{};
  bool begun_ = false;
  std::unique_ptr<RgbVideoEncoder> encoder_;
  DWORD quality_ = 0;
};

}  // namespace

std::unique_ptr<VcmCompressor> OpenBuiltInCompressor(FOURCC fccHandler) {
  for (const CodecEntry& entry : kCodecs) {
    // Both sides are lowered, so DVSD finds the row written as dvsd.
    if (LowerFourCc(entry.code) == LowerFourCc(fccHandler)) return std::make_unique<LibavCompressor>(entry);
  }
  return nullptr;
}

}  // namespace vs::media
