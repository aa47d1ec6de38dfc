// Opening and playing a user program. The program's lines go to the one
// program that osalsim plays; a program that spawns tasks of its own still
// says into the same output.
#include "user_program.h"

#include <dlfcn.h>

#include "osalsim/user.h"

namespace osalsim {
namespace {

std::vector<std::string> *output = nullptr;
std::uint32_t bootJiffies = 0;

// A path under /proc from /proc on, as the harness names it.
std::string underProc(const std::string &path)
{
    const std::string root = "/proc/";
    return path.compare(0, root.size(), root) == 0 ? path.substr(root.size()) : path;
}

}  // namespace

void say(const std::string &line)
{
    if (output != nullptr)
        output->push_back(line);
}

std::uint32_t ticksSinceBoot(std::uint32_t jiffies) { return jiffies - bootJiffies; }

int readProc(const std::string &path, std::string &text) { return sim::procRead(underProc(path), text); }

int writeProc(const std::string &path, const std::string &text) { return sim::procWrite(underProc(path), text); }

bool openUserProgram(const std::string &path, const std::vector<std::string> &arguments, UserProgram &program,
                     std::string &error)
{
    // A name without a directory would be looked for on the library path.
    std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    void *handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        error = dlerror();
        return false;
    }
    auto entry = reinterpret_cast<int (*)(int, char **)>(dlsym(handle, "user_main"));
    if (entry == nullptr) {
        dlclose(handle);
        error = "no user_main";
        return false;
    }
    program.path = path;
    program.arguments = arguments;
    program.entry = entry;
    return true;
}

int playUserProgram(UserProgram &program, std::uint32_t startJiffies)
{
    bootJiffies = startJiffies;
    std::vector<std::string> words{program.path};
    words.insert(words.end(), program.arguments.begin(), program.arguments.end());
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    output = &program.output;
    int status = program.entry(static_cast<int>(words.size()), argv.data());
    program.ran = true;
    program.status = status;
    return status;
}

}  // namespace osalsim
