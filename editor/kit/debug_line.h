// One formatted line of the shell's debug output (seen with VS_DEBUG set).
#pragma once

void ShellDebug(const char* format, ...) __attribute__((format(printf, 1, 2)));
