// Choosing a folder.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "kernel/types.h"

namespace vs::shell {

struct FolderBrowse {
  std::string title;           // the browse window's title
  std::string initial;         // folder selected at the start; empty for the documents folder
  std::string invalidMessage;  // shown when the choice is not an existing folder; the browse stays
};

// Lets the user choose an existing folder, over `owner`. The chosen path, or nothing on cancel.
VS_PLATFORM_API std::optional<std::string> BrowseForFolder(HWND owner, const FolderBrowse& request);

// Tests stand in for the user: the hook gives each choice (nothing for cancel) and is asked again
// after an invalid one. Returns the previous hook; an empty hook restores the real window.
using FolderBrowseHook = std::function<std::optional<std::string>(const FolderBrowse& request)>;
VS_PLATFORM_API FolderBrowseHook SetFolderBrowseHook(FolderBrowseHook hook);

}  // namespace vs::shell
