// The registry from several threads of one process.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "kernel/registry.h"

namespace {

// Three writer threads each fill a subkey of their own and keep raising a counter value on one
// shared key, while a fourth thread polls those counters. The threads make no test assertions
// themselves. They count problems in a shared vector, which the main thread checks after joining
// them. Only then are the subkeys and their values counted, so the totals describe a finished
// state.
TEST(RegistryThreads, WritersAndReadersOfOneHive) {
  constexpr int kWriters = 3;
  constexpr int kValues = 25;
  HKEY shared = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Threads", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &shared,
                           nullptr),
            ERROR_SUCCESS);
  std::vector<std::thread> threads;
  // One slot per writer plus a last one for the reader, so no two threads touch the same int and
  // no lock is needed.
  std::vector<int> failures(kWriters + 1, 0);
  for (int t = 0; t < kWriters; ++t) {
    // The index t is copied because the loop variable changes while the thread runs; everything
    // else is captured by reference and outlives the joins.
    threads.emplace_back([&, t] {
      HKEY own = nullptr;
      const std::string sub = "W" + std::to_string(t);
      if (RegCreateKeyEx(shared, sub.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &own, nullptr)) {
        ++failures[t];
        return;
      }
      for (DWORD i = 0; i < kValues; ++i) {
        const std::string name = "v" + std::to_string(i);
        if (RegSetValueEx(own, name.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&i), 4)) ++failures[t];
        // The counter has the same name as the subkey, so this also relies on values and subkeys
        // having separate names. It rises from 0 to 24, which is what lets the reader check the
        // order.
        if (RegSetValueEx(shared, sub.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&i), 4)) ++failures[t];
      }
      RegCloseKey(own);
    });
  }
  threads.emplace_back([&] {
    // Reads while the others write: every value seen is whole and never goes back.
    std::vector<DWORD> last(kWriters, 0);
    for (int round = 0; round < 300; ++round) {
      for (int t = 0; t < kWriters; ++t) {
        DWORD value = 0;
        // Reset for each query, since the call writes the size of the data back into it.
        DWORD size = 4;
        const LSTATUS error = RegQueryValueEx(shared, ("W" + std::to_string(t)).c_str(), nullptr, nullptr,
                                              reinterpret_cast<BYTE*>(&value), &size);
        // The writer has not stored its first counter yet, which is not a failure.
        if (error == ERROR_FILE_NOT_FOUND) continue;
        // After a 7, another 7 or a 9 is fine, but a 5 or anything from 25 up is counted.
        if (error || size != 4 || value < last[t] || value >= kValues) ++failures[kWriters];
        last[t] = value;
      }
    }
  });
  // Joining comes before any ASSERT below, because an early return with joinable threads would end
  // the process.
  for (auto& thread : threads) thread.join();
  for (int f : failures) EXPECT_EQ(f, 0);
  DWORD subkeys = 0;
  ASSERT_EQ(RegQueryInfoKey(shared, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subkeys, static_cast<DWORD>(kWriters));
  for (int t = 0; t < kWriters; ++t) {
    HKEY own = nullptr;
    // The key was created with a capital W, so opening it with a small one checks that lookup
    // ignores case.
    ASSERT_EQ(RegOpenKeyEx(shared, ("w" + std::to_string(t)).c_str(), 0, KEY_READ, &own), ERROR_SUCCESS);
    DWORD values = 0;
    RegQueryInfoKey(own, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                    nullptr);
    EXPECT_EQ(values, static_cast<DWORD>(kValues));
    RegCloseKey(own);
  }
  RegCloseKey(shared);
}

}  // namespace
