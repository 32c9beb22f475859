/* Built into a test program that runs the process-wide task queue with a
 * given number of workers: the queue sizes itself from
 * std::thread::hardware_concurrency(), which asks glibc's get_nprocs(). A
 * definition in the program comes before the C library's for every caller
 * in the process. ZVL_TEST_CPU_COUNT is set by the program's build. */
#include <sys/sysinfo.h>

__attribute__((visibility("default"))) int get_nprocs(void) { return ZVL_TEST_CPU_COUNT; }
