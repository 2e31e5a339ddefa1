// The program-wide flags: busy while a long operation runs, so that no other starts, and ASIO
// output in use.
#pragma once

// Sets the flag while it lives.
class BusyGuard {
 public:
  BusyGuard();
  ~BusyGuard();
  static bool Busy();
  static void Set(bool busy);
};

bool IsAsioEnabled();
void SetAsioEnabled(bool on);
