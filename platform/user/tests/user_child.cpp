// The other process of the message tests.
//   register <file> <name>...  registers the window messages and writes their numbers to the file
//   set-event <name>           opens the named event and sets it
#include <string>

#include "kernel/sync.h"
#include "testing/test_support.h"
#include "user/messages.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string mode = argv[1];
  if (mode == "register") {
    std::string text;
    for (int i = 3; i < argc; ++i) {
      if (i > 3) text += " ";
      text += std::to_string(RegisterWindowMessage(argv[i]));
    }
    vs::testing::WriteFile(argv[2], text);
    return 0;
  }
  if (mode == "set-event") {
    HANDLE event = OpenEvent(EVENT_MODIFY_STATE, FALSE, argv[2]);
    if (!event) return 3;
    BOOL set = SetEvent(event);
    CloseHandle(event);
    return set ? 0 : 4;
  }
  return 2;
}
