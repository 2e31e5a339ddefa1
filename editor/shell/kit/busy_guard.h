// The program-wide busy flag: set while a long operation runs, so that no other starts.
#pragma once

// Sets the flag while it lives.
class BusyGuard {
 public:
  BusyGuard();
  ~BusyGuard();
  static bool Busy();
  static void Set(bool busy);
};
