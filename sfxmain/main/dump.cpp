/*
 * Writes the diagnostic text for the catalogue, the composed environment and extraction traces.
 * Each inserter returns the stream, so calls can be chained.
 */
#include "main/dump.h"

#include "main/container.h"
#include "main/environment.h"

std::wostream& operator<<(std::wostream& stream, const SFXElement& element) {
    // The path is written as a C string: it ends at its first NUL, if any.
    return stream << L"SFXElement(" << element.offset << L", " << element.size << L", "
                  << element.path.c_str() << L")";
}

std::wostream& operator<<(std::wostream& stream, const SFXContainer& container) {
    stream << L"SFXContainer {\n";
    for (const SFXElement& element : container.elements())
        stream << L"    " << element << L",\n";
    return stream << L"}\n";
}

std::wostream& operator<<(std::wostream& stream, const SFXEnvironment& environment) {
    stream << L"SFXEnvironment {\n";
    for (const auto& variable : environment.variables()) {
        // Each variable's values are joined with semicolons. The closing "*" line names the
        // executable, and is empty when no program was packed.
        stream << L"    " << variable.first << L" = " << SFXEnvironment::join_values(variable.second)
               << L",\n";
    }
    return stream << L"    * " << environment.executable() << L"\n}";
}

void write_extraction_trace(std::wostream& stream, const std::wstring& destination) {
    // std::endl flushes, so each trace line is written out as soon as it is produced.
    stream << L"x " << destination << std::endl;
}
