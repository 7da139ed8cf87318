#ifndef SFX_PLATFORM_WINDOWS_COMMAND_LINE_H
#define SFX_PLATFORM_WINDOWS_COMMAND_LINE_H

// Windows keeps a command line as one string; programs split it with the rules
// of Microsoft's C runtime. The POSIX build joins and splits by the same rules
// so that its installer receives what a Windows installer would.

#include <string>
#include <vector>

// Joins arguments, quoting each only where it needs it, so that
// split_command_line gives them back exactly. The first is the program token.
std::wstring join_command_line(const std::vector<std::wstring>& arguments);

// Splits a command line as the C runtime does: the program token first (quotes
// group, backslashes are plain), then the arguments (backslashes escape
// quotation marks, "" inside quotes is a literal quotation mark).
std::vector<std::wstring> split_command_line(const std::wstring& command_line);

#endif
