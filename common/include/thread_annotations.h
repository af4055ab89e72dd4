#ifndef COMMON_INCLUDE_THREAD_ANNOTATIONS_H_
#define COMMON_INCLUDE_THREAD_ANNOTATIONS_H_

// Locking rules that Clang's thread-safety analysis (-Wthread-safety) checks
// at compile time; under other compilers every macro expands to nothing.
//
//   base::Mutex mutex_;                                // common/include/mutex.h
//   std::deque<Task> tasks_ HB_GUARDED_BY(mutex_);
//   void PopLocked() HB_REQUIRES(mutex_);
//   void Post(Task task) HB_EXCLUDES(mutex_);
//
// A capability is a lockable type (base::Mutex, base::RecursiveMutex); the
// scoped holders (base::MutexLock) acquire in their constructor and release
// in their destructor. libstdc++'s std::mutex carries no annotations, so
// members guarded by one cannot be checked: guard them with base::Mutex.
//
// The macros change no code; they only tell the compiler the rules the
// comments state. Any thread may include this header.

#if defined(__clang__)
#define HB_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define HB_THREAD_ANNOTATION(x)
#endif

// On a type: it is a capability (a mutex); `name` appears in warnings.
#define HB_CAPABILITY(name) HB_THREAD_ANNOTATION(capability(name))

// On a type: an RAII holder of a capability.
#define HB_SCOPED_CAPABILITY HB_THREAD_ANNOTATION(scoped_lockable)

// On a member: it is read and written only while `x` is held.
#define HB_GUARDED_BY(x) HB_THREAD_ANNOTATION(guarded_by(x))

// On a pointer member: what it points to is guarded by `x`.
#define HB_PT_GUARDED_BY(x) HB_THREAD_ANNOTATION(pt_guarded_by(x))

// On a capability member: the order in which capabilities are taken.
#define HB_ACQUIRED_BEFORE(...) HB_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define HB_ACQUIRED_AFTER(...) HB_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))

// On a function: callers must hold (exclusively, or at least shared) the
// named capabilities.
#define HB_REQUIRES(...) HB_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define HB_REQUIRES_SHARED(...) HB_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))

// On a function: it takes, or gives up, the named capabilities (without
// arguments: the object's own).
#define HB_ACQUIRE(...) HB_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define HB_RELEASE(...) HB_THREAD_ANNOTATION(release_capability(__VA_ARGS__))

// On a function: it takes the capability when it returns `result`.
#define HB_TRY_ACQUIRE(...) HB_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))

// On a function: callers must not hold the named capabilities (it takes
// them itself, and they are not recursive).
#define HB_EXCLUDES(...) HB_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))

// On a function: when it returns, the capability is known to be held.
#define HB_ASSERT_CAPABILITY(x) HB_THREAD_ANNOTATION(assert_capability(x))

// On a function: it returns a reference to the capability `x`.
#define HB_RETURN_CAPABILITY(x) HB_THREAD_ANNOTATION(lock_returned(x))

// On a function: the analysis skips its body. Use only where the rule
// holds for a reason the analysis cannot follow, and say the reason.
#define HB_NO_THREAD_SAFETY_ANALYSIS HB_THREAD_ANNOTATION(no_thread_safety_analysis)

#endif  // COMMON_INCLUDE_THREAD_ANNOTATIONS_H_
