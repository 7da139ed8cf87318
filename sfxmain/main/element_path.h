#ifndef SFX_MAIN_ELEMENT_PATH_H
#define SFX_MAIN_ELEMENT_PATH_H

#include <string>

// True when an item path, composed under an extraction root, stays inside it:
// not rooted (no leading separator, no drive such as "C:") and no component
// that Windows would read as ".." (made only of dots and spaces, with two dots
// or more, since Windows trims trailing dots and spaces), and no component
// that names a Windows device ("NUL", "com1.txt"), which would be opened in
// place of a file in the workspace. Both "\" and "/" count as separators.
bool stays_inside_root(const std::wstring& item_path);

// Raises std::invalid_argument "Invalid element path" unless the path stays
// inside the extraction root.
void check_item_path(const std::wstring& item_path);

#endif
