// Names every script may use without including anything: window, dialog and control styles,
// virtual keys, version-information constants, languages and standard command ids, with the
// platform's numeric values.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

namespace vs::rc {

// (name, replacement text) pairs, predefined as object-like macros.
const std::vector<std::pair<std::string_view, std::string_view>>& BuiltinSymbols();

}  // namespace vs::rc
