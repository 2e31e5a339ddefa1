// Dotted version texts compared as numbers, field by field.
#pragma once

#include <string>

// 2.10 is above 2.2; a field that is not a number counts as 0. Negative, 0 or positive.
int CompareVersions(const std::string& a, const std::string& b);
