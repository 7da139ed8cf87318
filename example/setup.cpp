// The bundled example's installer: it installs nothing and shows what the
// launcher gave it, which is what a real installer would start from.

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

// The process environment, an array of "NAME=value" strings ended by a null pointer.
extern char** environ;

namespace {

// Appends each entry under directory to out, named by prefix plus its name: directories end in "/"
// and are descended into, files carry their size. lstat does not follow symbolic links, so a link
// to a directory is listed as a file and never walked. Directories that cannot be opened and
// entries that lstat rejects are skipped silently.
void list_tree(const std::string& directory, const std::string& prefix, std::vector<std::string>& out) {
    DIR* dir = opendir(directory.c_str());
    if (!dir)
        return;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat info;
        if (lstat((directory + "/" + name).c_str(), &info) != 0)
            continue;
        if (S_ISDIR(info.st_mode)) {
            out.push_back(prefix + name + "/");
            list_tree(directory + "/" + name, prefix + name + "/", out);
        } else {
            out.push_back(prefix + name + "  (" + std::to_string(info.st_size) + " bytes)");
        }
    }
    closedir(dir);
}

}  // namespace

int main(int argc, char** argv) {
    std::cout << "Example installer started.\n\nArguments:\n";
    for (int i = 0; i < argc; ++i)
        std::cout << "  [" << i << "] " << argv[i] << '\n';

    std::cout << "\nEnvironment:\n";
    // The lambda counts entries up to the null terminator, giving the end of the range to copy.
    std::vector<std::string> variables(environ, environ + [] { int n = 0; while (environ[n]) ++n; return n; }());
    std::sort(variables.begin(), variables.end());
    for (const std::string& variable : variables)
        std::cout << "  " << variable << '\n';

    // When getcwd fails, for instance on a path longer than the buffer, "?" is printed instead.
    char cwd[4096] = "";
    std::cout << "\nWorking directory (the launcher's workspace):\n  "
              << (getcwd(cwd, sizeof cwd) ? cwd : "?") << "\n\nFiles:\n";
    std::vector<std::string> files;
    list_tree(".", "", files);
    // readdir gives no set order; sorting puts "bin/" before "bin/a.dll", since a prefix sorts
    // first.
    std::sort(files.begin(), files.end());
    for (const std::string& file : files)
        std::cout << "  " << file << '\n';
    std::cout << "\nThe launcher removes the workspace once this program has ended.\n";
    return 0;
}
