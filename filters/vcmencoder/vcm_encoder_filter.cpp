/*
 * Compresses uncompressed 24-bit frames through an installed compressor, reached by the handle
 * that SetCompressor opens. While pins connect, CheckInputType puts the candidate input to the
 * compressor and keeps it, and GetMediaType asks for the matching compressed format and keeps that
 * too. StartStreaming and Transform then work from these two stored types, not from the pins.
 * Transform also keeps a copy of the last source frame for the next call, and StopStreaming drops
 * it. The handle is shared by all of these steps, so it is replaced only while the filter is
 * stopped.
 */
#include "filters/vcmencoder/vcm_encoder_filter.h"

#include <cstring>
#include <new>

#include "dshow/format_blocks.h"
#include "dshow/results.h"
#include "kernel/debug.h"

namespace {

constexpr ULONG kVideoInfoSize = sizeof(VIDEOINFOHEADER);

// The codes are compared exactly, so only the all-upper-case and all-lower-case spellings match.
bool IsDvCompressor(DWORD code) {
  return code == mmioFOURCC('C', 'D', 'V', 'C') || code == mmioFOURCC('c', 'd', 'v', 'c') ||
         code == mmioFOURCC('D', 'V', 'S', 'D') || code == mmioFOURCC('d', 'v', 's', 'd');
}

}  // namespace

VcmEncoderFilter::VcmEncoderFilter(IUnknown* outer) : CTransformFilter("VCM Encoder", outer, CLSID_VcmEncoder) {
  // The handle is still null here, so nothing is closed. The result is not needed: a compressor
  // that does not open leaves a null handle, and another can be chosen later.
  SetCompressor(kDefaultCompressor);
}

VcmEncoderFilter::~VcmEncoderFilter() {
  if (compressor_) ICClose(compressor_);
}

CUnknown* VcmEncoderFilter::CreateInstance(IUnknown* outer, HRESULT* result) {
  auto* filter = new (std::nothrow) VcmEncoderFilter(outer);
  if (!filter && result) *result = E_OUTOFMEMORY;
  return filter;
}

HRESULT VcmEncoderFilter::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IVcmCodecSelect) return GetInterface(static_cast<IVcmCodecSelect*>(this), object);
  if (riid == IID_IAMVfwCompressDialogs) return GetInterface(static_cast<IAMVfwCompressDialogs*>(this), object);
  return CTransformFilter::NonDelegatingQueryInterface(riid, object);
}

// Returns a pointer into the type's own format block, not a copy: it lasts only as long as that
// block, and a write through it changes the type. Null means that there is no block or that it is
// too short for a VIDEOINFOHEADER.
BITMAPINFOHEADER* VcmEncoderFilter::Header(const CMediaType& mt) {
  if (!mt.Format() || mt.FormatLength() < kVideoInfoSize) return nullptr;
  return &reinterpret_cast<VIDEOINFOHEADER*>(mt.Format())->bmiHeader;
}

HRESULT VcmEncoderFilter::SetCompressor(DWORD fourcc) {
  CAutoLock lock(&m_csFilter);
  // The streaming thread uses the handle without a lock: it may change only while stopped.
  if (!IsStopped()) return VFW_E_NOT_STOPPED;
  if (compressor_) {
    const LRESULT closed = ICClose(compressor_);
    // The handle is cleared before the result is looked at, so that after a failed close neither
    // the destructor nor a later call closes it a second time.
    compressor_ = nullptr;
    if (closed < 0) return static_cast<HRESULT>(closed);
  }
  compressor_ = ICOpen(ICTYPE_VIDEO, fourcc, ICMODE_COMPRESS);
  return S_OK;
}

HRESULT VcmEncoderFilter::ShowDialog(int dialog, HWND hwnd) {
  CAutoLock lock(&m_csFilter);
  switch (dialog) {
    case VfwCompressDialog_Config:
    case VfwCompressDialog_About: {
      const UINT message = dialog == VfwCompressDialog_Config ? ICM_CONFIGURE : ICM_ABOUT;
      // The dialogs run under the filter lock, so SetCompressor cannot close the handle while one
      // is open. A negative answer from the compressor becomes S_FALSE, not an error.
      return ICSendMessage(compressor_, message, reinterpret_cast<DWORD_PTR>(hwnd), 0) < 0 ? S_FALSE : S_OK;
    }
    case VfwCompressDialog_QueryConfig:
    case VfwCompressDialog_QueryAbout: {
      const UINT message = dialog == VfwCompressDialog_QueryConfig ? ICM_CONFIGURE : ICM_ABOUT;
      // With -1 in place of a window the compressor only says whether it has the dialog and shows
      // nothing.
      return ICSendMessage(compressor_, message, static_cast<DWORD_PTR>(-1), ICMF_CONFIGURE_QUERY) == ICERR_OK ? S_OK
                                                                                                             : S_FALSE;
    }
    default:
      return S_FALSE;
  }
}

HRESULT VcmEncoderFilter::CheckInputType(const CMediaType* mt) {
  if (!mt || mt->majortype != MEDIATYPE_Video) return VFW_E_TYPE_NOT_ACCEPTED;
  BITMAPINFOHEADER* in = Header(*mt);
  if (!in || in->biCompression != 0 || in->biBitCount != 24) return VFW_E_TYPE_NOT_ACCEPTED;
  // A DV compressor takes only full-size frames, 720 by 480 or 720 by 576. The height is compared
  // with its sign, so a top-down frame of height -480 does not count as DV size.
  const bool dvSize = in->biWidth == 720 && (in->biHeight == 480 || in->biHeight == 576);
  if (!dvSize) {
    ICINFO info;
    // Zeroed first, so that if ICGetInfo fills nothing in, the handler code is 0 and matches no DV
    // code.
    std::memset(&info, 0, sizeof info);
    ICGetInfo(compressor_, &info, sizeof info);
    if (IsDvCompressor(info.fccHandler)) return VFW_E_TYPE_NOT_ACCEPTED;
  }
  // Without an output buffer this message only asks for the size of the compressed format; a
  // negative answer means that the compressor cannot take this input.
  if (ICSendMessage(compressor_, ICM_COMPRESS_GET_FORMAT, reinterpret_cast<DWORD_PTR>(in), 0) < 0) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  // Transform and StartStreaming read the input format from this copy, so it must be set on
  // acceptance only.
  input_ = *mt;
  return S_OK;
}

// Only the presence of both format blocks is tested here; the input has already been judged in
// CheckInputType.
HRESULT VcmEncoderFilter::CheckTransform(const CMediaType* in, const CMediaType* out) {
  return in && out && in->Format() && out->Format() ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT VcmEncoderFilter::GetMediaType(int position, CMediaType* mt) {
  // The output format is derived from the connected input, so there is none to offer before that.
  // Position 0 is the only one.
  if (!m_pInput || !m_pInput->IsConnected()) return E_FAIL;
  if (position != 0) return E_INVALIDARG;
  if (compressor_) {
    const CMediaType& connected = m_pInput->CurrentMediaType();
    BITMAPINFOHEADER* in = Header(connected);
    if (!in) return E_FAIL;
    VIDEOINFOHEADER info;
    // Starts from the input's header, so the rectangles, bit rate and frame time carry over; only
    // the bitmap header is replaced below.
    std::memcpy(&info, connected.Format(), kVideoInfoSize);
    const LRESULT size = ICSendMessage(compressor_, ICM_COMPRESS_GET_FORMAT, reinterpret_cast<DWORD_PTR>(in), 0);
    // The first call returns the size of the format. Less than a BITMAPINFOHEADER would make the
    // copy below read past the answer.
    if (size < static_cast<LRESULT>(sizeof(BITMAPINFOHEADER))) return E_FAIL;
    std::vector<BYTE> answer;
    try {
      // The compressor writes its whole format, which may be longer than the fixed header, so the
      // buffer takes the announced size.
      answer.assign(static_cast<size_t>(size), 0);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    if (ICSendMessage(compressor_, ICM_COMPRESS_GET_FORMAT, reinterpret_cast<DWORD_PTR>(in),
                      reinterpret_cast<DWORD_PTR>(answer.data())) != ICERR_OK) {
      return E_FAIL;
    }
    std::memcpy(&info.bmiHeader, answer.data(), sizeof(BITMAPINFOHEADER));
    // Kept apart from the header because ICCompress overwrites biSizeImage in output_ with the
    // size of each frame it makes.
    outputCapacity_ = info.bmiHeader.biSizeImage;
    const GUID subtype = VS_FOURCC_GUID(info.bmiHeader.biCompression);
    mt->SetType(&MEDIATYPE_Video);
    mt->SetSubtype(&subtype);
    mt->SetFormatType(&FORMAT_VideoInfo);
    if (!mt->SetFormat(reinterpret_cast<const BYTE*>(&info), kVideoInfoSize)) return E_OUTOFMEMORY;
    mt->SetVariableSize();
  }
  output_ = *mt;
  return S_OK;
}

HRESULT VcmEncoderFilter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  CAutoLock lock(&m_csFilter);
  if (!m_pInput || !compressor_) return E_FAIL;
  IMemAllocator* inputAllocator = nullptr;
  HRESULT hr = m_pInput->GetAllocator(&inputAllocator);
  if (FAILED(hr)) return hr;
  ALLOCATOR_PROPERTIES inputProps{};
  hr = inputAllocator->GetProperties(&inputProps);
  // GetAllocator handed over a reference; it is released before the result is tested so that the
  // failure path gives it back too.
  inputAllocator->Release();
  if (FAILED(hr)) return hr;
  request->cBuffers = 1;
  request->cbBuffer = inputProps.cbBuffer;
  ALLOCATOR_PROPERTIES actual{};
  return allocator->SetProperties(request, &actual);
}

HRESULT VcmEncoderFilter::StartStreaming() {
  DWORD quality = 0;
  if (ICSendMessage(compressor_, ICM_GETDEFAULTQUALITY, reinterpret_cast<DWORD_PTR>(&quality), 0) != ICERR_OK ||
      quality > ICQUALITY_HIGH) {
    quality = 0;
  }
  quality_ = quality;
  DWORD keyFrames = 0;
  if (ICSendMessage(compressor_, ICM_GETDEFAULTKEYFRAMERATE, reinterpret_cast<DWORD_PTR>(&keyFrames), 0) != ICERR_OK ||
      keyFrames == static_cast<DWORD>(-1)) {
    keyFrames = 0;
  }
  keyFrameRate_ = keyFrames;
  ICSendMessage(compressor_, ICM_COMPRESS_BEGIN, reinterpret_cast<DWORD_PTR>(Header(input_)),
                reinterpret_cast<DWORD_PTR>(Header(output_)));
  return S_OK;
}

HRESULT VcmEncoderFilter::StopStreaming() {
  ICSendMessage(compressor_, ICM_COMPRESS_END, 0, 0);
  // An empty buffer is how Transform knows that there is no previous frame, so the next run does
  // not start from a picture of this one. The shrink gives the memory back while stopped.
  previousFrame_.clear();
  previousFrame_.shrink_to_fit();
  return S_OK;
}

HRESULT VcmEncoderFilter::Transform(IMediaSample* in, IMediaSample* out) {
  BYTE* source = nullptr;
  BYTE* target = nullptr;
  if (FAILED(in->GetPointer(&source)) || FAILED(out->GetPointer(&target))) return E_FAIL;
  const long length = in->GetActualDataLength();
  BITMAPINFOHEADER* inHeader = Header(input_);
  BITMAPINFOHEADER* outHeader = Header(output_);
  if (!inHeader || !outHeader) return E_FAIL;
  // The compressor reads a whole frame and may write as much as it announced.
  const LONG rows = inHeader->biHeight < 0 ? -inHeader->biHeight : inHeader->biHeight;
  // Rows are padded to a multiple of 4 bytes. A width of 718 gives 2154 bytes, rounded up to 2156;
  // 720 gives 2160, which stays, so 480 rows need 1036800 bytes.
  const size_t frameBytes = ((size_t(inHeader->biWidth) * 3 + 3) & ~size_t(3)) * size_t(rows);
  if (length < 0 || size_t(length) < frameBytes || out->GetSize() < static_cast<long>(outputCapacity_)) {
    OutputDebugStringA("VCM Encoder: a frame shorter than its format, or an output buffer too small");
    return E_FAIL;
  }
  DWORD flags = AVIIF_KEYFRAME;
  const bool hasPrevious = !previousFrame_.empty();
  const DWORD result =
      ICCompress(compressor_, ICCOMPRESS_KEYFRAME, outHeader, target, inHeader, source, nullptr, &flags, frameNumber_,
                 0, quality_, hasPrevious ? Header(previous_) : nullptr, hasPrevious ? previousFrame_.data() : nullptr);
  if (result != ICERR_OK) {
    OutputDebugStringA("VCM Encoder: the compressor failed on a frame");
    return E_FAIL;
  }
  // Reached only after a successful call, so the stored frame is the last one that compressed. It
  // must be copied, since the sample's buffer goes back to its allocator.
  previous_ = input_;
  // The buffer only grows, which saves an allocation for each frame.
  if (previousFrame_.size() < size_t(length)) previousFrame_.resize(size_t(length));
  std::memcpy(previousFrame_.data(), source, size_t(length));
  out->SetMediaType(&output_);
  // ICCompress has left the size of this compressed frame in the header, which is the length
  // passed downstream.
  if (FAILED(out->SetActualDataLength(static_cast<long>(outHeader->biSizeImage)))) return E_FAIL;
  ++frameNumber_;
  return S_OK;
}
