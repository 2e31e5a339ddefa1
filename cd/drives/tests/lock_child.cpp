// Takes the drive lock under the name given, says so on stdout, then waits: killed, or told to end
// (a file appearing) without releasing it, so that unloading the library releases it.
#include <cstdio>
#include <string>
#include <unistd.h>

#include "cd/drives/drive_list.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  CDrives drives;
  HANDLE lock = drives.LockVsDriveLib(argv[1]);
  std::printf(lock ? "locked\n" : "refused\n");
  std::fflush(stdout);
  if (!lock) return 1;
  const std::string done = argv[2];
  for (int i = 0; i < 3000; ++i) {
    if (access(done.c_str(), F_OK) == 0) return 0;
    usleep(10000);
  }
  return 3;
}
