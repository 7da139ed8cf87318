/* A stand-in Windows installer for the release checks: it writes
   installed.txt, with the arguments it received, into the directory the
   launcher names after /I (the launcher's own). Exit status 3 when there is
   no /I. */
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (strcmp(argv[i], "/I") != 0)
            continue;
        char path[4096];
        snprintf(path, sizeof path, "%s\\installed.txt", argv[i + 1]);
        FILE* out = fopen(path, "w");
        if (!out)
            return 2;
        for (int j = 1; j < argc; ++j)
            fprintf(out, "%s\n", argv[j]);
        return fclose(out) == 0 ? 0 : 2;
    }
    return 3;
}
