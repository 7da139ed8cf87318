/*
 * Joins an argument list into one Windows command line and splits such a line back into a list.
 * The program token and the arguments follow different C runtime rules, so each side has its own
 * quoting and its own splitting. Each quoting rule inverts the matching split rule, so a joined
 * list splits back into the same elements.
 */
#include "text/windows_command_line.h"

namespace {

bool is_blank(wchar_t c) { return c == L' ' || c == L'\t'; }

std::wstring quote_program(const std::wstring& program) {
    // An empty program, or one holding a blank or a quotation mark, is quoted, and any quotation
    // mark inside it is doubled; only split_program reads that doubling back.
    if (!program.empty() && program.find_first_of(L" \t\"") == std::wstring::npos)
        return program;
    std::wstring quoted = L"\"";
    for (wchar_t c : program)
        quoted += c == L'"' ? std::wstring(L"\"\"") : std::wstring(1, c);
    return quoted + L"\"";
}

std::wstring quote_argument(const std::wstring& argument) {
    // A newline or vertical tab also forces quotes here, and an empty argument becomes a pair of
    // quotation marks so that it still counts as one argument.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return argument;
    return quoted_argument(argument);
}

// The program token: quotation marks group and are dropped; nothing escapes.
// A doubled one inside quotes is the one extension (see the header).
std::size_t split_program(const std::wstring& line, std::vector<std::wstring>& out) {
    std::wstring token;
    bool in_quotes = false;
    std::size_t i = 0;
    for (; i < line.size(); ++i) {
        const wchar_t c = line[i];
        if (c == L'"' && in_quotes && i + 1 < line.size() && line[i + 1] == L'"') {
            token += c;
            ++i;
            continue;
        }
        if (c == L'"') {
            in_quotes = !in_quotes;
            continue;
        }
        if (!in_quotes && is_blank(c))
            break;
        token += c;
    }
    out.push_back(token);
    // Returns the index of the blank that ended the token, or the line's length. An empty line
    // still yields one empty program token.
    return i;
}

}  // namespace

std::wstring quoted_argument(const std::wstring& argument) {
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes double only in front of a quotation mark.
        quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        quoted += c;
        backslashes = 0;
    }
    // Trailing backslashes are doubled because the closing quotation mark follows them; left
    // single, they would escape it.
    quoted.append(2 * backslashes, L'\\');
    return quoted + L"\"";
}

std::wstring join_command_line(const std::vector<std::wstring>& arguments) {
    std::wstring line;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0)
            line += L' ';
        line += i == 0 ? quote_program(arguments[i]) : quote_argument(arguments[i]);
    }
    return line;
}

std::vector<std::wstring> split_command_line(const std::wstring& line) {
    std::vector<std::wstring> out;
    std::size_t i = split_program(line, out);
    const std::size_t n = line.size();
    for (;;) {
        while (i < n && is_blank(line[i]))
            ++i;
        if (i >= n)
            break;
        std::wstring argument;
        bool in_quotes = false;
        for (;;) {
            std::size_t backslashes = 0;
            while (i < n && line[i] == L'\\')
                ++i, ++backslashes;
            bool copy = true;
            if (i < n && line[i] == L'"') {
                if (backslashes % 2 == 0) {
                    if (in_quotes && i + 1 < n && line[i + 1] == L'"') {
                        ++i;  // "" inside quotes: one literal quotation mark
                    } else {
                        copy = false;
                        in_quotes = !in_quotes;
                    }
                }
                // An even run halves and the mark toggles quoting (or stands for "" inside
                // quotes). An odd run halves, rounding down, and the mark is kept as text.
                // Backslashes before anything else stay as they are.
                backslashes /= 2;
            }
            argument.append(backslashes, L'\\');
            if (i >= n || (!in_quotes && is_blank(line[i])))
                break;
            if (copy)
                argument += line[i];
            ++i;
        }
        out.push_back(argument);
    }
    return out;
}
