// Preloaded into the desktop program by its tests: the computer reports at
// most 4 GiB of memory, too little for any model the program downloads at
// start, so no test run reaches the public model hub. Everything else of
// sysinfo(2) is the kernel's answer.
#include <dlfcn.h>
#include <sys/sysinfo.h>

extern "C" int sysinfo(struct sysinfo* info) {
  using Real = int (*)(struct sysinfo*);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "sysinfo"));
  const int result = real(info);
  if (result == 0) {
    const unsigned long unit = info->mem_unit == 0 ? 1 : info->mem_unit;
    const unsigned long cap = (4UL << 30) / unit;
    if (info->totalram > cap) info->totalram = cap;
    if (info->freeram > cap) info->freeram = cap;
  }
  return result;
}
