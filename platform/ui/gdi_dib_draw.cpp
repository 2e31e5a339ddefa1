// SetDIBitsToDevice: device-independent pixels copied straight into a context's surface.
#include <algorithm>
#include <cstring>

#include "kernel/errors.h"
#include "ui/dc.h"
#include "ui/gdi.h"

using vs::ui::DcOf;
using vs::ui::DeviceContext;

// Checks the context and bitmap header, then converts 24- or 32-bit rows one by one into 32-bit
// pixels written through DirectPixels. The origin goes through the context's mapping but the size
// does not, so pixels are copied one to one without scaling. Rows and columns outside the supplied
// scan lines, the bitmap or the surface bounds are skipped.
VS_API int SetDIBitsToDevice(HDC hdc, int x, int y, DWORD width, DWORD height, int sourceX, int sourceY, UINT startScan,
                             UINT lines, const void* bits, const BITMAPINFO* info, UINT usage) {
  auto dc = DcOf(hdc);
  if (!dc) return 0;
  if (!bits || !info || usage != DIB_RGB_COLORS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const BITMAPINFOHEADER& header = info->bmiHeader;
  const int depth = header.biBitCount;
  const LONG dibWidth = header.biWidth;
  const LONG dibHeight = header.biHeight < 0 ? -header.biHeight : header.biHeight;
  const bool bottomUp = header.biHeight > 0;
  if (header.biSize < sizeof(BITMAPINFOHEADER) || header.biCompression != BI_RGB || (depth != 24 && depth != 32) ||
      dibWidth <= 0 || dibHeight <= 0 || startScan >= static_cast<UINT>(dibHeight)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Rows are padded to four bytes: 3 pixels at 24 bits are 72 bits, giving a stride of 12.
  const size_t stride = ((static_cast<size_t>(dibWidth) * depth + 31) / 32) * 4;
  // The earlier startScan check keeps this subtraction from wrapping.
  const UINT given = std::min<UINT>(lines, static_cast<UINT>(dibHeight) - startScan);
  DeviceContext::DirectPixels pixels(*dc);
  if (!pixels) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const QPoint origin = dc->ToDevice(QPoint(x, y));
  const QRect& bounds = pixels.Bounds();
  // Rows of the destination, top first; the source row of each in the DIB's own numbering from
  // the bottom (bottom-up) or top.
  for (DWORD row = 0; row < height; ++row) {
    // For bottom-up bits with height 10 and sourceY 0, row 0 reads DIB row 9.
    const LONG dibRow = bottomUp ? sourceY + static_cast<LONG>(height - 1 - row) : sourceY + static_cast<LONG>(row);
    if (dibRow < static_cast<LONG>(startScan) || dibRow >= static_cast<LONG>(startScan + given)) continue;
    // `bits` begins at startScan: with startScan 4, DIB row 6 is memory row 2.
    const LONG memoryRow = dibRow - static_cast<LONG>(startScan);
    const uint8_t* line = static_cast<const uint8_t*>(bits) + static_cast<size_t>(memoryRow) * stride;
    const int deviceY = origin.y() + static_cast<int>(row);
    if (deviceY < bounds.top() || deviceY > bounds.bottom()) continue;
    const int first = std::max<int>(0, std::max(bounds.left() - origin.x(), -sourceX));
    // QRect's right edge is inclusive, so adding 1 makes `last` exclusive.
    const int last = std::min<int>(static_cast<int>(width), std::min(bounds.right() + 1 - origin.x(), static_cast<int>(dibWidth) - sourceX));
    if (first >= last) continue;
    uint32_t* out = pixels.At(QPoint(origin.x() + first, deviceY));
    const uint8_t* in = line + static_cast<size_t>(sourceX + first) * (depth / 8);
    if (depth == 32) {
      // The source's fourth byte is ignored; alpha is forced opaque.
      for (int i = first; i < last; ++i, in += 4) *out++ = 0xFF000000u | (uint32_t(in[2]) << 16) | (uint32_t(in[1]) << 8) | in[0];
    } else {
      for (int i = first; i < last; ++i, in += 3) *out++ = 0xFF000000u | (uint32_t(in[2]) << 16) | (uint32_t(in[1]) << 8) | in[0];
    }
  }
  // Counts accepted scan lines, even those clipped away.
  return static_cast<int>(given);
}
