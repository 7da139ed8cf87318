// Preloaded into a program, makes every opening of a file named
// "unreadable.bin" fail with EIO, as a failing disk would: the program meets
// the failure in the middle of its work, after it has listed the file.

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <string.h>

namespace {

bool is_unreadable(const char* path) {
    const char* name = strrchr(path, '/');
    return strcmp(name ? name + 1 : path, "unreadable.bin") == 0;
}

template <typename Real>
Real next(const char* symbol) {
    return reinterpret_cast<Real>(dlsym(RTLD_NEXT, symbol));
}

mode_t mode_of(int flags, va_list arguments) {
    return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

}  // namespace

// open and openat alike: the mode is read only where the flags say one was
// given, and an unreadable name fails before the real call is made.
#define SFX_FAILING_OPEN_CALL(name, Signature, ...)                          \
    va_list arguments;                                                      \
    va_start(arguments, flags);                                             \
    const mode_t mode = mode_of(flags, arguments);                          \
    va_end(arguments);                                                      \
    if (is_unreadable(path)) {                                              \
        errno = EIO;                                                        \
        return -1;                                                          \
    }                                                                       \
    return next<Signature>(#name)(__VA_ARGS__, mode);

#define SFX_FAILING_OPEN(name)                                              \
    extern "C" int name(const char* path, int flags, ...) {                 \
        SFX_FAILING_OPEN_CALL(name, int (*)(const char*, int, ...), path, flags) \
    }
#define SFX_FAILING_OPENAT(name)                                            \
    extern "C" int name(int directory, const char* path, int flags, ...) {  \
        SFX_FAILING_OPEN_CALL(name, int (*)(int, const char*, int, ...), directory, path, flags) \
    }

SFX_FAILING_OPEN(open)
SFX_FAILING_OPEN(open64)
SFX_FAILING_OPENAT(openat)
SFX_FAILING_OPENAT(openat64)
