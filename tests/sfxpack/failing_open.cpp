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

#define SFX_FAILING_OPEN(name)                                                        \
    extern "C" int name(const char* path, int flags, ...) {                            \
        va_list arguments;                                                              \
        va_start(arguments, flags);                                                     \
        const mode_t mode = mode_of(flags, arguments);                                  \
        va_end(arguments);                                                              \
        if (is_unreadable(path)) {                                                      \
            errno = EIO;                                                                \
            return -1;                                                                  \
        }                                                                               \
        return next<int (*)(const char*, int, ...)>(#name)(path, flags, mode);         \
    }
#define SFX_FAILING_OPENAT(name)                                                      \
    extern "C" int name(int directory, const char* path, int flags, ...) {             \
        va_list arguments;                                                              \
        va_start(arguments, flags);                                                     \
        const mode_t mode = mode_of(flags, arguments);                                  \
        va_end(arguments);                                                              \
        if (is_unreadable(path)) {                                                      \
            errno = EIO;                                                                \
            return -1;                                                                  \
        }                                                                               \
        return next<int (*)(int, const char*, int, ...)>(#name)(directory, path, flags, mode); \
    }

SFX_FAILING_OPEN(open)
SFX_FAILING_OPEN(open64)
SFX_FAILING_OPENAT(openat)
SFX_FAILING_OPENAT(openat64)
