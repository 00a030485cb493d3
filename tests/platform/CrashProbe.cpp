// A program that writes through a null pointer: what a crashing test looks like to the
// test run. The address is read from a volatile so the compiler cannot see the fault
// and turn it into a trap instruction of its own.

#include <cstdint>
#include <cstdio>

int main() {
  std::puts("writing through a null pointer");
  std::fflush(stdout);
  volatile std::uintptr_t address = 0;
  *reinterpret_cast<volatile int*>(address) = 1;
  return 0;
}
