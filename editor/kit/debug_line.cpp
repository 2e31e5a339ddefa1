/*
 * Formats one message into a fixed stack buffer and passes it to the debug output; a formatting
 * error prints nothing.
 */
#include "editor/kit/debug_line.h"

#include <cstdarg>
#include <cstdio>

#include "kernel/debug.h"

void ShellDebug(const char* format, ...) {
  char line[1024];
  va_list arguments;
  va_start(arguments, format);
  int length = std::vsnprintf(line, sizeof(line) - 2, format, arguments);
  va_end(arguments);
  if (length < 0) return;
  if (length > static_cast<int>(sizeof(line)) - 2) length = sizeof(line) - 2;
  line[length] = '\n';
  line[length + 1] = '\0';
  OutputDebugStringA(line);
}
