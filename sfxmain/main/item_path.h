#ifndef SFX_MAIN_ITEM_PATH_H
#define SFX_MAIN_ITEM_PATH_H

#include <string>

// The one rule for item paths, shared by the launcher and the container tool.
// Both "\" and "/" count as separators.
enum class item_path_verdict {
    inside,    // composed under an extraction root, it stays there
    rooted,    // a leading separator or a drive ("C:")
    parent,    // a component Windows reads as "..": only dots and spaces, two dots or more
    device,    // a component Windows opens as a device ("NUL", "com1 .txt", "CONOUT$")
    colon_or_nul,  // a ':' (a data stream, a device suffix) or a NUL, where Windows cuts the name
};

item_path_verdict judge_item_path(const std::wstring& item_path);

// True when the verdict is inside.
bool stays_inside_root(const std::wstring& item_path);

// True when Windows would open a device, not a file in the directory, for this
// one path component, whatever directory is in front of it.
bool names_a_device(const std::wstring& component);

// Raises std::invalid_argument "Invalid item path" unless the path stays
// inside the extraction root.
void check_item_path(const std::wstring& item_path);

#endif
