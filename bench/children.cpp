// Re-executing the benchmark program with pipes for its output.
#include "children.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

extern char **environ;

namespace bench {

namespace {

std::string selfPath()
{
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return {};
    path[n] = 0;
    return path;
}

// The build's emulator of a cross build, as a list separated by '|'.
std::vector<std::string> emulator()
{
    std::vector<std::string> words;
#ifdef BENCH_EMULATOR
    std::stringstream list(BENCH_EMULATOR);
    std::string word;
    while (std::getline(list, word, '|'))
        if (!word.empty())
            words.push_back(word);
#endif
    return words;
}

std::string readAll(int fd)
{
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

}  // namespace

bool onPath(const std::string &program)
{
    const char *path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0)
            return true;
    return false;
}

ChildResult runSelf(const std::vector<std::string> &args, const std::vector<std::string> &env,
                    const std::vector<std::string> &prefix)
{
    ChildResult result;
    std::vector<std::string> words = prefix;
    for (const std::string &w : emulator())
        words.push_back(w);
    words.push_back(selfPath());
    words.insert(words.end(), args.begin(), args.end());

    std::vector<std::string> environment;
    for (char **e = environ; *e; e++) {
        std::string entry = *e;
        bool replaced = false;
        for (const std::string &extra : env)
            if (entry.compare(0, extra.find('=') + 1, extra, 0, extra.find('=') + 1) == 0)
                replaced = true;
        if (!replaced)
            environment.push_back(entry);
    }
    environment.insert(environment.end(), env.begin(), env.end());

    std::vector<char *> argv, envp;
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    for (std::string &e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int out[2];
    char errorsName[] = "/tmp/bench-stderr-XXXXXX";
    int errorsFd = mkstemp(errorsName);
    if (pipe(out) != 0 || errorsFd < 0)
        return result;
    unlink(errorsName);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errorsFd, 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid;
    int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (failed == 0) {
        result.output = readAll(out[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    close(out[0]);
    lseek(errorsFd, 0, SEEK_SET);
    result.errors = readAll(errorsFd);
    close(errorsFd);
    return result;
}

}  // namespace bench
