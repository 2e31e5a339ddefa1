// A library whose code must never run when it is only read for its resources: loading it runs the
// constructor, which leaves a marker file in the test's temporary folder.
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct LoadMarker {
  LoadMarker() {
    const char* folder = std::getenv("TMPDIR");
    std::string path = std::string(folder ? folder : "/tmp") + "/resource_test_library_ran";
    if (FILE* f = std::fopen(path.c_str(), "w")) std::fclose(f);
  }
} marker;

}  // namespace

extern "C" __attribute__((visibility("default"))) int ResourceTestLibraryEntry() { return 42; }
