#include "main/winmain.h"
#include "platform/posix_arguments.h"

int main(int argc, char** argv) {
    platform::record_arguments(argc, argv);
    return launcher_entry();
}
