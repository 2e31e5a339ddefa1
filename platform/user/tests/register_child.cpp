// Registers the window messages named on the command line and writes their numbers to a file.
#include <string>

#include "testing/test_support.h"
#include "user/messages.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::string text;
  for (int i = 2; i < argc; ++i) {
    if (i > 2) text += " ";
    text += std::to_string(RegisterWindowMessage(argv[i]));
  }
  vs::testing::WriteFile(argv[1], text);
  return 0;
}
