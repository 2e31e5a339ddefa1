// Child program of the shell tests.
//   send PATH   hands PATH to the running instance: exits 0 when it was taken, 1 otherwise
// With VS_SHELL_RECORD=FILE set it stands in for the desktop's opener instead: it writes each of its
// arguments, one per line, to FILE.tmp and then renames that to FILE.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "shell/instance_channel.h"

int main(int argc, char** argv) {
  if (const char* record = std::getenv("VS_SHELL_RECORD")) {
    std::string file = record;
    {
      std::ofstream out(file + ".tmp");
      for (int i = 1; i < argc; ++i) out << argv[i] << '\n';
    }
    return std::rename((file + ".tmp").c_str(), file.c_str()) == 0 ? 0 : 1;
  }
  if (argc >= 3 && std::strcmp(argv[1], "send") == 0) return SendFileToRunningInstance(argv[2]) == 1 ? 0 : 1;
  return 2;
}
