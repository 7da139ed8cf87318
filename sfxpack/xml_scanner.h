#ifndef SFXPACK_XML_SCANNER_H
#define SFXPACK_XML_SCANNER_H

// A small XML reader for application manifests, which come from strangers:
// it walks the text once with an explicit stack of open elements, never
// recursing on the input, and refuses nesting beyond a bound. It checks what
// makes a manifest well-formed (one root, matching tags, quoted and unique
// attributes, known entities, declared namespace prefixes) and has no
// document type declarations, and so no entities of the document's own.

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

// The text is not well-formed XML; what() says where ("line 3: ...").
class xml_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The elements nest deeper than the reader's bound.
class xml_depth_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct xml_name {
    std::string namespace_uri;  // resolved from the declarations in scope
    std::string local;          // without its prefix
};

struct xml_attribute {
    std::string name;   // as written, prefix included
    std::string value;  // with its entities replaced
    std::size_t value_at = 0;      // where the raw value begins, inside the quotation marks
    std::size_t value_length = 0;  // of the raw value
};

// One start tag; path holds the names of its open ancestors, root first, and
// then its own.
struct xml_start_tag {
    const std::vector<xml_name>& path;
    const std::vector<xml_attribute>& attributes;
};

// Calls visit for every start tag in document order; what visit raises
// passes through. Raises xml_error for text that is not well-formed and
// xml_depth_error for elements nested deeper than max_depth.
void scan_xml(const std::string& text, std::size_t max_depth,
              const std::function<void(const xml_start_tag&)>& visit);

#endif
