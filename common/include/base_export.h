#ifndef COMMON_INCLUDE_BASE_EXPORT_H_
#define COMMON_INCLUDE_BASE_EXPORT_H_

// Marks the classes and functions that the shared library exports. The
// library is built with hidden visibility, so anything without this mark
// stays internal.
#define HB_EXPORT __attribute__((visibility("default")))

#endif  // COMMON_INCLUDE_BASE_EXPORT_H_
