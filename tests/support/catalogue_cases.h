#ifndef SFX_TESTS_CATALOGUE_CASES_H
#define SFX_TESTS_CATALOGUE_CASES_H

// Damaged payloads and what the launcher makes of them, shared by the reader's
// unit tests and the end-to-end tests of the real launcher.

#include <string>
#include <vector>

struct damaged_payload {
    const char* name;
    std::string payload;       // appended to the image as it stands
    const char* reader_error;  // what() of the reader's exception
    bool launcher_error;       // true: SFXError, shown as it is
};

// Catalogue text of one element "a" (offset 100, 'f', size 1) whose tokens can
// be replaced one by one.
std::string one_element_catalogue(const std::string& library_version = "8",
                                  const std::string& size = "1");

// Every row ends its run with the message of reader_error when launcher_error
// is set, else with "An internal error has occurred.".
std::vector<damaged_payload> damaged_payloads(std::size_t image_size);

#endif
