// Holds a drive lock for the lock tests: `lock_child LETTER NAME READY_FILE`. Takes the lock, writes
// READY_FILE ("taken" or "refused:<holder>") and, when it holds the lock, keeps it until
// READY_FILE.release appears; then gives it back. Exit 0 when it held the lock.
#include <unistd.h>

#include <fstream>
#include <string>

#include "cd/discwriter/writer_object.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  IDiscWriter* writer = nullptr;
  if (discwriter::CreateDiscWriter(&IID_IDiscWriter4, reinterpret_cast<void**>(&writer)) != S_OK) return 2;
  uint32_t version = 0;
  if (writer->Initialize(&version) != disc_writer::kReady) return 2;
  char name[disc_writer::kNameBytes] = {};
  std::snprintf(name, sizeof name, "%s", argv[2]);
  const std::string drive = argv[1];
  const int32_t result = writer->LockDrive(0, drive.c_str(), 4, name);
  {
    std::ofstream ready(std::string(argv[3]) + ".part");
    ready << (result == 0 ? std::string("taken") : "refused:" + std::string(name));
  }
  std::rename((std::string(argv[3]) + ".part").c_str(), argv[3]);
  if (result != 0) return 1;
  const std::string release = std::string(argv[3]) + ".release";
  while (access(release.c_str(), F_OK) != 0) usleep(10000);
  std::snprintf(name, sizeof name, "%s", argv[2]);
  writer->LockDrive(0, drive.c_str(), 8, name);
  writer->Terminate();
  writer->Release();
  return 0;
}
