#ifndef SFX_MAIN_ABSOLUTE_FORM_H
#define SFX_MAIN_ABSOLUTE_FORM_H

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

// A path made absolute against the current directory as it is at that moment.
// An absolute path is its own absolute form and costs no query of the current
// directory, which matters in loops over thousands of items.
inline boost::filesystem::path absolute_form(const boost::filesystem::path& p) {
    return p.is_absolute() ? p : boost::filesystem::absolute(p, boost::filesystem::current_path());
}

#endif
