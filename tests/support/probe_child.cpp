// The installer the end-to-end tests pack: it writes down what it received
// (arguments, environment, working directory, the files around it) to
// probe-report.txt in the directory its TMP names, then acts as its arguments
// ask:
//   exit=N             exit with status N
//   signal=N           end by signal N
//   symlink=LINK>TARGET  make a symbolic link in the working directory
//   readonly=NAME      make a read-only file in the working directory
//   report=NAME        write the report to NAME in TMP's directory instead, so
//                      that launchers sharing one TMP keep their reports apart;
//                      an absolute NAME is taken as it is (for runs whose TMP
//                      is no directory)
//   hold=PATH          before ending, wait until PATH exists (at most 60 s), so
//                      that a test can keep several installers running at once
//   deep=N             make N nested directories named d in the working
//                      directory, a file in each: a tree far deeper than any
//                      path the system takes in one piece

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace {

void list_files(const std::string& directory, const std::string& prefix, std::vector<std::string>& out) {
    DIR* dir = opendir(directory.c_str());
    if (!dir)
        return;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string full = directory + "/" + name;
        struct stat info;
        if (lstat(full.c_str(), &info) != 0)
            continue;
        if (S_ISDIR(info.st_mode)) {
            out.push_back("dir=" + prefix + name);
            list_files(full, prefix + name + "/", out);
        } else {
            out.push_back("file=" + prefix + name + " " + std::to_string(info.st_size));
        }
    }
    closedir(dir);
}

std::string value_of(const std::string& argument, const std::string& key) {
    return argument.compare(0, key.size(), key) == 0 ? argument.substr(key.size()) : std::string();
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> lines;
    for (int i = 0; i < argc; ++i)
        lines.push_back("arg=" + std::string(argv[i]));
    for (char** entry = environ; *entry; ++entry)
        lines.push_back("env=" + std::string(*entry));
    char cwd[4096] = "";
    if (getcwd(cwd, sizeof cwd))
        lines.push_back("cwd=" + std::string(cwd));
    std::vector<std::string> files;
    list_files(".", "", files);
    std::sort(files.begin(), files.end());
    lines.insert(lines.end(), files.begin(), files.end());

    std::string report_name = "probe-report.txt";
    for (int i = 1; i < argc; ++i) {
        if (!value_of(argv[i], "report=").empty())
            report_name = value_of(argv[i], "report=");
    }
    const char* tmp = std::getenv("TMP");
    std::ofstream report(report_name[0] == '/' ? report_name
                                               : std::string(tmp ? tmp : ".") + "/" + report_name);
    for (const std::string& line : lines)
        report << line << '\n';
    report.close();

    int status = 0, signal_number = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (!value_of(argument, "exit=").empty()) {
            status = std::atoi(value_of(argument, "exit=").c_str());
        } else if (!value_of(argument, "signal=").empty()) {
            signal_number = std::atoi(value_of(argument, "signal=").c_str());
        } else if (!value_of(argument, "symlink=").empty()) {
            const std::string request = value_of(argument, "symlink=");
            const std::size_t arrow = request.find('>');
            if (symlink(request.substr(arrow + 1).c_str(), request.substr(0, arrow).c_str()) != 0)
                return 99;
        } else if (!value_of(argument, "readonly=").empty()) {
            const std::string name = value_of(argument, "readonly=");
            std::ofstream(name) << "keep";
            chmod(name.c_str(), 0444);
        } else if (!value_of(argument, "deep=").empty()) {
            int level = open(".", O_RDONLY | O_DIRECTORY);
            for (int i = std::atoi(value_of(argument, "deep=").c_str()); i > 0 && level >= 0; --i) {
                close(openat(level, "f", O_WRONLY | O_CREAT, 0600));
                mkdirat(level, "d", 0700);
                const int next = openat(level, "d", O_RDONLY | O_DIRECTORY);
                close(level);
                level = next;
            }
            if (level < 0)
                return 98;
            close(level);
        } else if (!value_of(argument, "hold=").empty()) {
            const std::string release = value_of(argument, "hold=");
            struct stat info;
            for (int waited = 0; waited < 6000 && stat(release.c_str(), &info) != 0; ++waited)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (signal_number) {
        // A sanitizer's own handler would report a crash instead of ending by it.
        std::signal(signal_number, SIG_DFL);
        std::raise(signal_number);
    }
    return status;
}
