/*
 * Records an environment variable's prior state the first time a test sets or clears it, and
 * restores every recorded variable when the guard is destroyed. Copying is disabled so the same
 * names are never restored twice.
 */
#ifndef SFX_TESTS_ENVIRONMENT_GUARD_H
#define SFX_TESTS_ENVIRONMENT_GUARD_H

#include <cstdlib>
#include <map>
#include <string>

// Sets or clears environment variables for one test and puts back what was
// there before.
class environment_guard {
public:
    environment_guard() = default;
    environment_guard(const environment_guard&) = delete;
    environment_guard& operator=(const environment_guard&) = delete;
    // Each recorded name is restored once: it is reset to its old value, or unset if it did not
    // exist before.
    ~environment_guard() {
        for (const auto& [name, value] : saved_) {
            if (value.first)
                setenv(name.c_str(), value.second.c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    void set(const std::string& name, const std::string& value) {
        save(name);
        setenv(name.c_str(), value.c_str(), 1);
    }
    void clear(const std::string& name) {
        save(name);
        unsetenv(name.c_str());
    }

private:
    void save(const std::string& name) {
        // Only the first save of a name is kept, so after several set or clear calls the
        // destructor still restores the value from before the test.
        if (saved_.count(name))
            return;
        const char* value = std::getenv(name.c_str());
        // The flag tells an unset variable apart from one set to the empty string.
        saved_[name] = {value != nullptr, value ? value : ""};
    }
    std::map<std::string, std::pair<bool, std::string>> saved_;
};

#endif
