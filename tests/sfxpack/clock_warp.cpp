// Preloaded into a program, makes every reading of the monotonic clock 100 ms
// later than it really is, on top of the readings before it: the program sees
// seconds pass while it works for milliseconds.

#include <dlfcn.h>
#include <time.h>

extern "C" int clock_gettime(clockid_t clock, struct timespec* time) {
    using real_clock_gettime = int (*)(clockid_t, struct timespec*);
    static const auto real =
        reinterpret_cast<real_clock_gettime>(dlsym(RTLD_NEXT, "clock_gettime"));
    static long long readings = 0;
    const int result = real(clock, time);
    if (result == 0 && clock == CLOCK_MONOTONIC) {
        const long long extra_ns = ++readings * 100'000'000LL;
        const long long ns = time->tv_nsec + extra_ns % 1'000'000'000LL;
        time->tv_sec += extra_ns / 1'000'000'000LL + ns / 1'000'000'000LL;
        time->tv_nsec = ns % 1'000'000'000LL;
    }
    return result;
}
