#include "main/process.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

std::wstring compose_command_line(const boost::filesystem::path& directory) {
    return platform::command_line() + L" /I " + platform::quoted_directory(directory.wstring());
}

SFXProcess::SFXProcess(const platform::directory_handle& workspace, const std::wstring& directory,
                       const std::wstring& program, const wchar_t* environment,
                       const wchar_t* command_line) {
    // The system may write into the command line it is given, so it gets a
    // copy; one that does not fit is refused rather than cut or overrun.
    const std::wstring text(command_line);
    if (text.size() >= command_line_capacity)
        throw std::runtime_error("Create process fail");
    std::unique_ptr<wchar_t[]> buffer(new wchar_t[command_line_capacity]());
    std::copy(text.begin(), text.end(), buffer.get());

    child_ = platform::create_process(workspace, directory, program, buffer.get(), environment);
    if (!child_.started())
        throw std::runtime_error("Create process fail");
}

std::uint32_t SFXProcess::wait() {
    if (!child_.wait())
        throw std::runtime_error("Wait for process fail");
    std::uint32_t code = 0;
    if (!child_.exit_code(code))
        throw std::runtime_error("Get exit code fail");
    return code;
}
