// The workspace directory on Windows: an elevated launcher shuts everyone but
// SYSTEM and Administrators out of it.

#include "platform/platform.h"
#include "platform/win32_owners.h"

#include <windows.h>

#include <sddl.h>

namespace platform {

namespace {

bool runs_elevated() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    const unique_handle owned_token(token);
    TOKEN_ELEVATION elevation = {};
    DWORD size = 0;
    const BOOL known = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
    // A token that cannot be asked is taken as unelevated: the protected DACL
    // would lock an unelevated user out of his own workspace.
    return known && elevation.TokenIsElevated;
}

// Protected (P): nothing inherited from the temporary directory, which the
// user may write to. Full access for SYSTEM and Administrators, inherited by
// files (OI) and directories (CI).
constexpr wchar_t elevated_workspace_dacl[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

// A security descriptor made from SDDL, freed with LocalFree.
class security_descriptor {
public:
    explicit security_descriptor(const wchar_t* sddl) {
        ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor_,
                                                             nullptr);
    }
    security_descriptor(const security_descriptor&) = delete;
    security_descriptor& operator=(const security_descriptor&) = delete;
    ~security_descriptor() {
        if (descriptor_)
            LocalFree(descriptor_);
    }
    PSECURITY_DESCRIPTOR get() const { return descriptor_; }

private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
};

}  // namespace

bool create_workspace_directory(const std::wstring& path) {
    static const bool elevated = runs_elevated();
    if (!elevated)
        return create_directory(path);
    const security_descriptor descriptor(elevated_workspace_dacl);
    if (!descriptor.get())
        return false;
    SECURITY_ATTRIBUTES attributes = {};
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = descriptor.get();
    attributes.bInheritHandle = FALSE;
    return CreateDirectoryW(path.c_str(), &attributes) != 0;
}

}  // namespace platform
