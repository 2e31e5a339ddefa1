// Registry reads of a cached value and writes of one value, on hives in a temporary folder.
#include <benchmark/benchmark.h>
#include <sys/statvfs.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "kernel/registry.h"

namespace {

// Times reads and writes of one DWORD through the registry calls. OpenBenchKey creates the key or
// opens an existing one, gives null on failure and leaves closing to its caller. Read stores the
// value once before its loop, so the two read benchmarks differ only in root and path. main names
// a fresh folder in VS_REGISTRY_DIR before the benchmarks run and deletes it afterwards.
HKEY OpenBenchKey(HKEY root, const char* path) {
  HKEY key = nullptr;
  if (RegCreateKeyEx(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS) return nullptr;
  return key;
}

void Read(benchmark::State& state, HKEY root, const char* path) {
  HKEY key = OpenBenchKey(root, path);
  DWORD value = 1234;
  if (!key || RegSetValueEx(key, "Value", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4) != ERROR_SUCCESS) {
    state.SkipWithError("cannot set up the key");
    return;
  }
  for (auto _ : state) {
    // The call takes the buffer size in and writes the data size back, so it is set anew on each
    // pass.
    DWORD size = 4;
    if (RegQueryValueEx(key, "Value", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS) {
      state.SkipWithError("read failed");
      break;
    }
    // Keeps the compiler from treating the value read as unused.
    benchmark::DoNotOptimize(value);
  }
  state.SetItemsProcessed(state.iterations());
  RegCloseKey(key);
}

void BM_ReadCachedValue(benchmark::State& state) { Read(state, HKEY_CURRENT_USER, "Software\\Bench\\Read"); }
BENCHMARK(BM_ReadCachedValue);

// Through HKEY_CLASSES_ROOT: the user's, the machine's and the built-in layers.
void BM_ReadCachedClassValue(benchmark::State& state) { Read(state, HKEY_CLASSES_ROOT, "CLSID\\{Bench}"); }
BENCHMARK(BM_ReadCachedClassValue);

void BM_WriteValue(benchmark::State& state) {
  HKEY key = OpenBenchKey(HKEY_CURRENT_USER, "Software\\Bench\\Write");
  if (!key) {
    state.SkipWithError("cannot create the key");
    return;
  }
  DWORD value = 0;
  for (auto _ : state) {
    // Each write stores a number different from the one before.
    ++value;
    if (RegSetValueEx(key, "Value", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4) != ERROR_SUCCESS) {
      state.SkipWithError("write failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  RegCloseKey(key);
}
BENCHMARK(BM_WriteValue)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp replaces the X characters in place, so the string
  // must be writable.
  std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/vs-registry-bench-XXXXXX";
  if (!mkdtemp(folder.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  struct statvfs fs;
  // f_bavail counts the blocks open to ordinary users, in units of f_frsize.
  if (statvfs(folder.c_str(), &fs) != 0 || fs.f_bavail * fs.f_frsize < (16u << 20)) {
    std::fprintf(stderr, "less than 16 MiB free in %s\n", folder.c_str());
    return 1;
  }
  setenv("VS_REGISTRY_DIR", folder.c_str(), 1);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  // With an error code passed, a failed removal doesn't throw.
  std::filesystem::remove_all(folder, ec);
  return 0;
}
