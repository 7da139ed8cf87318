/*
 * Checks that a manifest is well-formed and reports each start tag. scan_xml builds a scanner over
 * the text, and run walks the text once, choosing on what starts at at_. start_tag pushes the
 * element onto open_ and its resolved name onto path_, and it stacks each namespace declaration
 * under its prefix in bindings_. close_element pops all three together, so they stay in step.
 * visit receives references to path_ and the tag's attributes, which hold only for the duration of
 * the call. Every failure raises xml_error with the line of at_, except excess nesting, which
 * raises xml_depth_error.
 */
#include "xml_scanner.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <set>

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool is_name_start(char c) {
    const auto u = static_cast<unsigned char>(c);
    // Every byte of 0x80 or above counts as a name character, so UTF-8 names pass without being
    // decoded.
    return std::isalpha(u) || c == '_' || c == ':' || u >= 0x80;
}

bool is_name_character(char c) {
    return is_name_start(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '.';
}

const char* const xml_namespace = "http://www.w3.org/XML/1998/namespace";

// reference only passes code points from 1 to 0x10FFFF, without surrogates. For example 0xE9
// becomes the bytes C3 A9.
void append_utf8(std::string& out, unsigned long code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | code >> 18);
        out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

class scanner {
public:
    // The scanner keeps references to text and visit, so it must not outlive them. scan_xml uses
    // it only as a temporary.
    scanner(const std::string& text, std::size_t max_depth, const std::function<void(const xml_start_tag&)>& visit)
        : text_(text), max_depth_(max_depth), visit_(visit) {}

    void run() {
        // A UTF-8 byte order mark is skipped before the declaration is looked for.
        if (starts("\xEF\xBB\xBF"))
            at_ += 3;
        // The declaration is accepted only at the very start. A later one fails below.
        if (starts_declaration())
            skip_past("?>", "the XML declaration");
        bool seen_root = false;
        while (at_ < text_.size()) {
            if (text_[at_] != '<') {
                if (open_.empty() && !is_blank(text_[at_]))
                    fail("text outside the root element");
                character_data();
            } else if (starts("<!--")) {
                skip_past("-->", "a comment");
            } else if (starts_declaration()) {
                fail("an XML declaration after the start");
            } else if (starts("<?")) {
                skip_past("?>", "a processing instruction");
            } else if (starts("<![CDATA[")) {
                if (open_.empty())
                    fail("a CDATA section outside the root element");
                skip_past("]]>", "a CDATA section");
            } else if (starts("<!")) {
                fail("a document type declaration, which manifests do not have");
            } else if (starts("</")) {
                end_tag();
            } else {
                // After the root closes, open_ is empty again, so any further start tag is a
                // second root.
                if (seen_root && open_.empty())
                    fail("a second root element");
                start_tag();
                seen_root = true;
            }
        }
        if (!seen_root)
            fail("no root element");
        if (!open_.empty())
            fail("the element " + open_.back().qualified + " is not closed");
    }

private:
    struct open_element {
        std::string qualified;              // to match its end tag
        std::vector<std::string> prefixes;  // the namespace prefixes it declares
    };

    const std::string& text_;
    const std::size_t max_depth_;
    const std::function<void(const xml_start_tag&)>& visit_;
    std::size_t at_ = 0;
    std::vector<open_element> open_;
    std::vector<xml_name> path_;
    std::map<std::string, std::vector<std::string>> bindings_;  // prefix ("" the default) to URIs in scope

    [[noreturn]] void fail(const std::string& why) const {
        // The line is 1 plus the number of newlines before at_, with at_ clamped to the text.
        const std::size_t end = std::min(at_, text_.size());
        const auto line = 1 + std::count(text_.begin(), text_.begin() + static_cast<std::ptrdiff_t>(end), '\n');
        throw xml_error("line " + std::to_string(line) + ": " + why);
    }

    bool starts(const char* what) const { return text_.compare(at_, std::strlen(what), what) == 0; }

    bool starts_declaration() const {
        // "<?xml" counts as the declaration only when a blank or '?' follows it.
        // "<?xml-stylesheet" therefore goes on as a processing instruction.
        return starts("<?xml") && at_ + 5 < text_.size() && (is_blank(text_[at_ + 5]) || text_[at_ + 5] == '?');
    }

    void skip_past(const char* end, const char* what) {
        const std::size_t found = text_.find(end, at_);
        if (found == std::string::npos)
            fail(std::string(what) + " is not closed");
        at_ = found + std::strlen(end);
    }

    // Where what begins in [from, to), searching no further; npos when nowhere.
    std::size_t find_before(const char* what, std::size_t from, std::size_t to) const {
        // A match must also end before to, not just begin before it.
        const auto last = text_.begin() + static_cast<std::ptrdiff_t>(to);
        const auto found = std::search(text_.begin() + static_cast<std::ptrdiff_t>(from), last, what,
                                       what + std::strlen(what));
        return found == last ? std::string::npos : static_cast<std::size_t>(found - text_.begin());
    }

    bool skip_blanks() {
        const std::size_t from = at_;
        while (at_ < text_.size() && is_blank(text_[at_]))
            ++at_;
        return at_ > from;
    }

    // A name that does not start with a name-start character fails at once.
    std::string name() {
        const std::size_t from = at_;
        if (at_ < text_.size() && is_name_start(text_[at_])) {
            while (at_ < text_.size() && is_name_character(text_[at_]))
                ++at_;
        }
        if (at_ == from)
            fail("a name is missing");
        return text_.substr(from, at_ - from);
    }

    // The text from..to with its references replaced; a "<" or an unknown or
    // unterminated reference is refused.
    std::string decoded(std::size_t from, std::size_t to) const {
        // Character data passes through this too, only so that its references are checked. The
        // result is discarded there.
        std::string out;
        for (std::size_t i = from; i < to; ++i) {
            const char c = text_[i];
            if (c == '<')
                fail("a '<' inside an attribute value");
            if (c != '&') {
                out += c;
                continue;
            }
            // The longest reference is "&#x10FFFF;" or "&#1114111;".
            const std::size_t semicolon = find_before(";", i, std::min(to, i + 11));
            // The window of 11 characters limits a reference to at most 8 digits, so code in
            // reference cannot overflow an unsigned long.
            if (semicolon == std::string::npos)
                fail("a '&' that starts no reference");
            // The reference is passed on without its '&' and ';'.
            out += reference(text_.substr(i + 1, semicolon - i - 1));
            i = semicolon;
        }
        return out;
    }

    std::string reference(const std::string& name) const {
        static const std::map<std::string, std::string> predefined = {
            {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}};
        const auto known = predefined.find(name);
        if (known != predefined.end())
            return known->second;
        // Only a lowercase "#x" selects hex. "#X41" is read as decimal and fails on the 'X'.
        // "#x41" gives 0x41.
        const bool hex = name.size() > 2 && name[0] == '#' && name[1] == 'x';
        const std::size_t digits = hex ? 2 : 1;
        unsigned long code = 0;
        bool valid = name.size() > digits && name[0] == '#';
        for (std::size_t i = digits; valid && i < name.size(); ++i) {
            const auto c = static_cast<unsigned char>(name[i]);
            valid = hex ? std::isxdigit(c) != 0 : std::isdigit(c) != 0;
            if (valid)
                code = code * (hex ? 16 : 10) + static_cast<unsigned long>(std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10);
        }
        // A reference to code point zero, to a surrogate, or to anything past U+10FFFF is refused,
        // as is a malformed one.
        if (!valid || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            fail("an unknown reference &" + name + ";");
        std::string out;
        append_utf8(out, code);
        return out;
    }

    void character_data() {
        // Character data runs up to the next '<' or the end of the text.
        const std::size_t end = std::min(text_.find('<', at_), text_.size());
        if (find_before("]]>", at_, end) != std::string::npos)
            fail("\"]]>\" in text");
        decoded(at_, end);
        at_ = end;
    }

    // Prefix and local part of a qualified name.
    std::pair<std::string, std::string> split(const std::string& qualified) const {
        const std::size_t colon = qualified.find(':');
        if (colon == std::string::npos)
            return {"", qualified};
        // A valid name has exactly one colon, with text on both sides. "a:b" splits, while ":b",
        // "a:" and "a:b:c" fail.
        if (colon == 0 || colon + 1 == qualified.size() || qualified.find(':', colon + 1) != std::string::npos)
            fail("the name " + qualified + " is no qualified name");
        return {qualified.substr(0, colon), qualified.substr(colon + 1)};
    }

    std::string namespace_of(const std::string& prefix) const {
        // The prefix "xml" is fixed and needs no declaration.
        if (prefix == "xml")
            return xml_namespace;
        const auto bound = bindings_.find(prefix);
        // The innermost declaration wins. xmlns="" pushes an empty URI, which takes the default
        // namespace away again.
        if (bound != bindings_.end() && !bound->second.empty())
            return bound->second.back();
        // An unbound empty prefix means no namespace. An unbound non-empty prefix fails.
        if (!prefix.empty())
            fail("the namespace prefix " + prefix + " is not declared");
        return {};
    }

    std::vector<xml_attribute> attributes(const std::string& element, bool& empty) {
        std::vector<xml_attribute> found;
        std::set<std::string> names;
        for (;;) {
            // The first attribute also needs a blank after the element's name, because name()
            // stops at the first character that is not a name character.
            const bool blank = skip_blanks();
            if (at_ >= text_.size())
                fail("the tag " + element + " is not closed");
            if (text_[at_] == '>' || starts("/>")) {
                empty = text_[at_] == '/';
                at_ += empty ? 2 : 1;
                return found;
            }
            if (!blank)
                fail("no blank before an attribute of " + element);
            xml_attribute attribute;
            attribute.name = name();
            skip_blanks();
            if (at_ >= text_.size() || text_[at_] != '=')
                fail("the attribute " + attribute.name + " has no value");
            ++at_;
            skip_blanks();
            if (at_ >= text_.size() || (text_[at_] != '"' && text_[at_] != '\''))
                fail("the value of " + attribute.name + " is not quoted");
            // The value ends at the next copy of the same quotation mark, so the other kind may
            // appear inside it.
            const std::size_t close = text_.find(text_[at_], at_ + 1);
            if (close == std::string::npos)
                fail("the value of " + attribute.name + " is not closed");
            // value_at and value_length describe the raw text inside the quotation marks, before
            // references are replaced.
            attribute.value_at = at_ + 1;
            attribute.value_length = close - at_ - 1;
            attribute.value = decoded(attribute.value_at, close);
            at_ = close + 1;
            // Duplicates are found by name as written, prefix included.
            if (!names.insert(attribute.name).second)
                fail("the attribute " + attribute.name + " appears twice in " + element);
            found.push_back(std::move(attribute));
        }
    }

    void declare_namespaces(const std::vector<xml_attribute>& attributes, open_element& element) {
        for (const xml_attribute& attribute : attributes) {
            std::string prefix;
            if (attribute.name == "xmlns") {
                prefix = "";
            } else if (attribute.name.compare(0, 6, "xmlns:") == 0) {
                prefix = attribute.name.substr(6);
                // Only a named prefix is forbidden an empty URI. xmlns="" is allowed.
                if (attribute.value.empty() || prefix == "xml" || prefix == "xmlns")
                    fail("the namespace prefix " + prefix + " cannot be declared so");
            } else {
                continue;
            }
            bindings_[prefix].push_back(attribute.value);
            // The element records every prefix it declares, so close_element can pop exactly those
            // bindings.
            element.prefixes.push_back(prefix);
        }
    }

    void start_tag() {
        ++at_;
        open_element element{name(), {}};
        // The depth is checked after the name is read but before the attributes, and it raises
        // xml_depth_error rather than xml_error.
        if (open_.size() >= max_depth_)
            throw xml_depth_error("elements nest more than " + std::to_string(max_depth_) + " deep");
        bool empty = false;
        const std::vector<xml_attribute> attributes = this->attributes(element.qualified, empty);
        // Declarations take effect before the element's own prefix is resolved, so an element may
        // use a prefix that it declares itself.
        declare_namespaces(attributes, element);
        const auto [prefix, local] = split(element.qualified);
        if (prefix == "xmlns")
            fail("an element named " + element.qualified);
        for (const xml_attribute& attribute : attributes) {
            const auto [attribute_prefix, attribute_local] = split(attribute.name);
            // An attribute prefix is only checked for being declared, and the resolved URI is
            // discarded. xmlns: attributes are not checked.
            if (!attribute_prefix.empty() && attribute_prefix != "xmlns")
                namespace_of(attribute_prefix);
        }
        // path_ gets the element's own name before visit runs, so the path ends with this element.
        path_.push_back({namespace_of(prefix), local});
        open_.push_back(std::move(element));
        visit_(xml_start_tag{path_, attributes});
        // An empty-element tag is closed at once, and its declarations leave scope with it.
        if (empty)
            close_element();
    }

    void end_tag() {
        at_ += 2;
        const std::string qualified = name();
        // Blanks are allowed before '>' in an end tag.
        skip_blanks();
        if (at_ >= text_.size() || text_[at_] != '>')
            fail("the end tag " + qualified + " is not closed");
        // An end tag must match the innermost open element exactly as written, prefix included.
        if (open_.empty() || open_.back().qualified != qualified)
            fail("the end tag " + qualified + " closes no open element of that name");
        ++at_;
        close_element();
    }

    void close_element() {
        // Pops every binding this element pushed, including a prefix it declared twice.
        for (const std::string& prefix : open_.back().prefixes)
            bindings_[prefix].pop_back();
        open_.pop_back();
        path_.pop_back();
    }
};

}  // namespace

void scan_xml(const std::string& text, std::size_t max_depth, const std::function<void(const xml_start_tag&)>& visit) {
    scanner(text, max_depth, visit).run();
}
