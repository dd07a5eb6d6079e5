// A guard that puts a global back as it found it on every exit, unwinding
// included: driver code that calls into LPC keeps command_giver and its
// other registers this way.
#pragma once

template <typename T>
struct saved {
  T &ref;
  T old;
  explicit saved(T &r) : ref(r), old(r) {}
  ~saved() { ref = old; }
  saved(const saved &) = delete;
  saved &operator=(const saved &) = delete;
};
