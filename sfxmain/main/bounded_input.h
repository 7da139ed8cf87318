#ifndef SFX_MAIN_BOUNDED_INPUT_H
#define SFX_MAIN_BOUNDED_INPUT_H

// A read-only window onto part of another stream buffer: the bytes from begin
// up to end, and then the end of input, as if the file stopped there. The
// catalogue is read through one, so that it can never draw on bytes the
// container does not vouch for.

#include <cstdint>
#include <streambuf>
#include <vector>

class bounded_input : public std::streambuf {
public:
    // An empty window when begin is negative, past end, or cannot be reached.
    bounded_input(std::streambuf& source, std::int64_t begin, std::int64_t end);

protected:
    int_type underflow() override;

private:
    std::streambuf& source_;
    std::int64_t remaining_;
    std::vector<char> buffer_;
};

#endif
