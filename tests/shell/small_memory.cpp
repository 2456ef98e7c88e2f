// Preloaded into the desktop program by its tests: the computer reports at
// most 4 GiB of memory, too little for any model the program downloads at
// start, so no test run reaches the public model hub; or, with
// QUILLORY_TEST_MEMORY_GIB set to a whole number, exactly that much, for a
// test of what a start does on a computer big enough for the models.
// Everything else of sysinfo(2) is the kernel's answer.
#include <dlfcn.h>
#include <sys/sysinfo.h>

#include <cstdlib>

extern "C" int sysinfo(struct sysinfo* info) {
  using Real = int (*)(struct sysinfo*);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "sysinfo"));
  const int result = real(info);
  if (result == 0) {
    const unsigned long unit = info->mem_unit == 0 ? 1 : info->mem_unit;
    const char* wanted = std::getenv("QUILLORY_TEST_MEMORY_GIB");
    const unsigned long gib = wanted != nullptr ? std::strtoul(wanted, nullptr, 10) : 0;
    if (gib > 0) {
      info->totalram = (gib << 30) / unit;
      info->freeram = info->totalram / 2;
      return result;
    }
    const unsigned long cap = (4UL << 30) / unit;
    if (info->totalram > cap) info->totalram = cap;
    if (info->freeram > cap) info->freeram = cap;
  }
  return result;
}
