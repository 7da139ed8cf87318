/*
 * Clears, for one test, each listed launcher variable and PATH, in whatever letter case it is set;
 * environment_guard puts them back when the test ends.
 */
#ifndef SFX_TESTS_CLEAN_ENVIRONMENT_H
#define SFX_TESTS_CLEAN_ENVIRONMENT_H

#include <cstring>
#include <string>
#include <vector>

#include "support/environment_guard.h"

extern char** environ;

// Clears, for one test, every variable the launcher could pass on (in any
// letter case) and PATH.
class clean_environment : public environment_guard {
public:
    clean_environment() {
        static const char* const names[] = {
            "COMPUTERNAME", "HOMEDRIVE", "HOMEPATH", "LOCALAPPDATA", "OS",
            "PROCESSOR_ARCHITECTURE", "PROCESSOR_IDENTIFIER", "PROCESSOR_LEVEL",
            "PROCESSOR_REVISION", "SystemDrive", "SystemRoot", "TEMP", "TMP", "USERDOMAIN",
            "USERNAME", "USERPROFILE", "windir", "PATH"};
        std::vector<std::string> present;
        // Only the names, up to the first '=', are gathered first, because clearing a variable
        // while walking environ would change the array under the loop.
        for (char** entry = environ; *entry; ++entry)
            present.emplace_back(*entry, std::strcspn(*entry, "="));
        for (const std::string& name : present) {
            for (const char* listed : names) {
                // strcasecmp lets "Path" or "tmp" match too. Each name is cleared under its own
                // spelling, so the guard restores exactly what was there.
                if (strcasecmp(name.c_str(), listed) == 0)
                    clear(name);
            }
        }
    }
};

#endif
