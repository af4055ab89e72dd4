// ThreadSanitizer builds only. The packaged libuv closes its descriptors
// with syscall(SYS_close, fd), which ThreadSanitizer does not intercept: it
// never learns that the loop's epoll and eventfd descriptors were closed,
// and reports a race when another thread's open() gets the same number.
// Passing that call through the sanitizer's close hooks, as an instrumented
// libuv does itself, lets it see those closes.
#if defined(__SANITIZE_THREAD__)

#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdarg>

extern "C" void __sanitizer_syscall_pre_impl_close(long fd);
extern "C" void __sanitizer_syscall_post_impl_close(long result, long fd);

extern "C" long syscall(long number, ...) noexcept {
  va_list args;
  va_start(args, number);
  long arg[6];
  for (long& a : arg) a = va_arg(args, long);
  va_end(args);
  using Syscall = long (*)(long, ...);
  static const Syscall real = reinterpret_cast<Syscall>(dlsym(RTLD_NEXT, "syscall"));
  if (number != SYS_close) return real(number, arg[0], arg[1], arg[2], arg[3], arg[4], arg[5]);
  __sanitizer_syscall_pre_impl_close(arg[0]);
  const long result = real(number, arg[0]);
  __sanitizer_syscall_post_impl_close(result, arg[0]);
  return result;
}

#endif  // defined(__SANITIZE_THREAD__)
