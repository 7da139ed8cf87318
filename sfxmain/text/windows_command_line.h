#ifndef SFX_TEXT_WINDOWS_COMMAND_LINE_H
#define SFX_TEXT_WINDOWS_COMMAND_LINE_H

// Windows keeps a command line as one string; programs split it with the rules
// of Microsoft's C runtime. The POSIX build joins and splits by the same rules
// so that its installer receives what a Windows installer would.

#include <string>
#include <vector>

// Joins arguments, quoting each only where it needs it, so that
// split_command_line gives them back exactly. The first is the program token.
std::wstring join_command_line(const std::vector<std::wstring>& arguments);

// One argument between quotation marks, escaped so that the split gives it back
// exactly: backslashes doubled where they stand before a quotation mark or the
// closing one, and each quotation mark escaped.
std::wstring quoted_argument(const std::wstring& argument);

// Splits a command line as the C runtime does: the program token first (quotes
// group, backslashes are plain), then the arguments (backslashes escape
// quotation marks, "" inside quotes is a literal quotation mark).
//
// A program token cannot hold a quotation mark by those rules, yet a POSIX
// program's path can. Joined, such a mark is written "" inside quotes: the C
// runtime reads the token without it (one token still, never a split or an
// added argument), and this split reads it as the one quotation mark it was.
std::vector<std::wstring> split_command_line(const std::wstring& command_line);

#endif
