#pragma once

namespace qv {

// Fixes the C allocator's thresholds for this process (glibc only; elsewhere nothing). By default glibc
// raises its map threshold to the size of each large block freed, up to 32 MiB, and its trim threshold to
// twice that: after one multi-megabyte answer (a captured page, a response body) a worker thread's arena
// keeps tens of MiB it will never hand back, since trimming leaves a thread arena's top alone. With fixed
// thresholds, blocks of kMapThreshold bytes and more are mapped on their own and unmapped when freed, and
// arena tops shrink as soon as they hold more than kTrimThreshold free.
void tune_allocator();

inline constexpr unsigned long kMapThreshold = 1024 * 1024;
inline constexpr unsigned long kTrimThreshold = 2 * 1024 * 1024;

}  // namespace qv
