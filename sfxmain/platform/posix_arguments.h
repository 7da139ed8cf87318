#ifndef SFX_PLATFORM_POSIX_ARGUMENTS_H
#define SFX_PLATFORM_POSIX_ARGUMENTS_H

// POSIX keeps no command line of its own: the entry point hands its arguments
// to the platform, which joins them the way Windows would report them.
namespace platform {
void record_arguments(int argc, char** argv);
}

#endif
