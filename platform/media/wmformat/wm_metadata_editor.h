// Writing a Windows Media file's tags: the header is rewritten in a copy that replaces the file
// only when the whole write succeeded, so a failure leaves the file as it was.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kernel/errors.h"
#include "kernel/types.h"

namespace vs::media {

struct WmMetadataEdit {
  // "Title", "Author", "Description" and extended attributes such as "WM/AlbumTitle", as text
  // (empty values are written too).
  std::vector<std::pair<std::string, std::string>> strings;
  std::vector<std::pair<std::string, uint32_t>> dwords;  // DWORD values such as "WM/Track"
  std::vector<std::string> deleted;                     // names removed before the values are set
};

// S_OK, or E_FAIL when the file can't be read as ASF or written.
VS_PLATFORM_API HRESULT WriteWmMetadata(const std::string& path, const WmMetadataEdit& edit);

}  // namespace vs::media
