#ifndef SFX_MAIN_DUMP_H
#define SFX_MAIN_DUMP_H

// The diagnostic text: the catalogue, the composed environment and one trace
// line per extracted item. The inserters write exactly their text; the caller
// ends each dump with std::endl.

#include <ostream>
#include <string>

struct SFXElement;
class SFXContainer;
class SFXEnvironment;

std::wostream& operator<<(std::wostream& stream, const SFXElement& element);
std::wostream& operator<<(std::wostream& stream, const SFXContainer& container);
std::wostream& operator<<(std::wostream& stream, const SFXEnvironment& environment);

// "x <destination>", a line feed and a flush.
void write_extraction_trace(std::wostream& stream, const std::wstring& destination);

#endif
