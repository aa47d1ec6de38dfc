// Re-executing the benchmark program with pipes for its output.
#include "children.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/personality.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace bench {

namespace {

// Returns an empty string when the link cannot be read. readlink() does not terminate the text,
// hence the byte held back for the zero.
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

// Stops at end of file or on an error, returning what it has so far. On a pipe the end comes only
// once all write ends are closed, including the caller's own.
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

// The events of a dump, in callgrind's order with --cache-sim=yes
// --branch-sim=yes; a totals line leaves out trailing zeros.
Sim simFrom(const std::string &totals)
{
    std::istringstream words(totals);
    // Starting from zeros covers the events left out at the end: "100 40 20 1 2 3" gives instr
    // 100, l1 1 + 2 + 3 = 6, and ll and branch 0.
    std::vector<double> e(13, 0.0);
    for (double &v : e)
        if (!(words >> v))
            break;
    // Ir Dr Dw I1mr D1mr D1mw ILmr DLmr DLmw Bc Bcm Bi Bim
    Sim sim;
    sim.instr = e[0];
    sim.l1 = e[3] + e[4] + e[5];
    sim.ll = e[6] + e[7] + e[8];
    sim.branch = e[10] + e[12];
    return sim;
}

// The object (a shared library or the program) whose cost a line of a
// dump adds to: the module, the stand-in kernel, the stand-in's checking
// wrappers (with the thread-local lookups they make), or anything else.
enum class Owner { module, kernel, checks, other };

Owner ownerOf(const std::string &object, const std::string &function)
{
    if (function.compare(0, 12, "sim::check::") == 0 || function == "__tls_get_addr" ||
        function == "___tls_get_addr")
        return Owner::checks;
    std::string name = object.substr(object.rfind('/') + 1);
    if (name == "libosal.so")
        return Owner::module;
    if (name == "libkernel.so")
        return Owner::kernel;
    return Owner::other;
}

// A name of a dump line ("ob=(3) /lib/x.so" or "ob=(3)"), through the table
// of compressed names of its kind.
std::string nameOf(const std::string &value, std::map<std::string, std::string> &names)
{
    if (value.empty() || value[0] != '(')
        return value;
    std::size_t close = value.find(')');
    std::string id = value.substr(0, close + 1);
    if (close + 1 < value.size())
        names[id] = value.substr(close + 2);
    return names[id];
}

// The instructions of one dump by owner: each function's own cost lines,
// not the inclusive cost of the calls it makes.
void addOwners(std::istream &file, Sim &sim)
{
    std::map<std::string, std::string> objects, functions;
    std::string line, object, function;
    bool callCost = false;
    double owned[4] = {0, 0, 0, 0};
    while (std::getline(file, line)) {
        if (line.empty())
            continue;
        char c = line[0];
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '*') {
            if (callCost) {
                callCost = false;
                continue;
            }
            std::istringstream words(line);
            std::string position;
            double ir = 0;
            if (words >> position >> ir)
                owned[static_cast<int>(ownerOf(object, function))] += ir;
        } else if (line.compare(0, 3, "ob=") == 0) {
            object = nameOf(line.substr(3), objects);
        } else if (line.compare(0, 4, "cob=") == 0) {
            nameOf(line.substr(4), objects);
        } else if (line.compare(0, 3, "fn=") == 0) {
            function = nameOf(line.substr(3), functions);
        } else if (line.compare(0, 4, "cfn=") == 0) {
            nameOf(line.substr(4), functions);
        } else if (line.compare(0, 6, "calls=") == 0) {
            callCost = true;
        }
    }
    sim.module = owned[static_cast<int>(Owner::module)];
    sim.kernel = owned[static_cast<int>(Owner::kernel)];
    sim.checks = owned[static_cast<int>(Owner::checks)];
}

// The labelled dumps in dir, which is emptied and removed.
void readDumps(const std::string &dir, std::map<std::string, Sim> &counts)
{
    DIR *d = opendir(dir.c_str());
    if (!d)
        return;
    const std::string trigger = "desc: Trigger: Client Request: ";
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        std::string path = dir + "/" + name;
        std::ifstream file(path);
        std::string line, label, totals;
        while (std::getline(file, line)) {
            if (line.compare(0, trigger.size(), trigger) == 0)
                label = line.substr(trigger.size());
            else if (line.compare(0, 8, "totals: ") == 0)
                totals = line.substr(8);
        }
        if (!label.empty()) {
            Sim sim = simFrom(totals);
            std::ifstream again(path);
            addOwners(again, sim);
            counts[label] = sim;
        }
        unlink(path.c_str());
    }
    closedir(d);
    rmdir(dir.c_str());
}

// The environment of every child: a fixed small one (the entries of env
// added), padded so that the strings at the top of the child's stack take
// the same room whatever the program's path, its arguments and the
// caller's environment: its stack, and with address randomisation off
// every address it uses, start at the same place on every machine.
std::vector<std::string> childEnvironment(const std::string &program, const std::vector<std::string> &args,
                                          const std::vector<std::string> &env)
{
    std::vector<std::string> environment = {"PATH=/usr/local/bin:/usr/bin:/bin", "LC_ALL=C"};
    environment.insert(environment.end(), env.begin(), env.end());
    const std::size_t room = 16384;
    // The program's path is also on the stack as the executable's name.
    std::size_t used = 2 * (program.size() + 1);
    for (const std::string &a : args)
        used += a.size() + 1;
    for (const std::string &e : environment)
        used += e.size() + 1;
    const std::string pad = "BENCH_PAD=";
    used += pad.size() + 1;
    environment.push_back(pad + std::string(used < room ? room - used : 0, 'x'));
    return environment;
}

}  // namespace

ChildResult runCounted(const std::vector<std::string> &args, const std::vector<std::string> &env,
                       std::map<std::string, Sim> &counts, bool pinned)
{
    char dir[] = "/tmp/bench-callgrind-XXXXXX";
    if (!mkdtemp(dir))
        return {};
    // On one host CPU and with valgrind's fair scheduling the threads of a
    // hand-over take their turns alike.
    std::vector<std::string> prefix = {"valgrind", "--fair-sched=yes", "--tool=callgrind", "--instr-atstart=no", "--cache-sim=yes",
                                       "--branch-sim=yes", "--I1=32768,8,64", "--D1=32768,8,64",
                                       "--LL=8388608,16,64", std::string("--callgrind-out-file=") + dir + "/out"};
    if (pinned)
        prefix.insert(prefix.begin(), {"taskset", "-c", std::to_string(sched_getcpu())});
    ChildResult child = runSelf(args, env, prefix);
    readDumps(dir, counts);
    return child;
}

// An unset PATH gives false, and empty entries are skipped.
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

    std::vector<std::string> environment = childEnvironment(words[prefix.size() + emulator().size()], args, env);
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
    // Without address randomisation the child's heap, libraries and stack
    // lie at the same addresses in every run (the simulated caches see the
    // same addresses, a footprint the same pages).
    unsigned long persona = static_cast<unsigned long>(personality(0xffffffff));
    personality(persona | ADDR_NO_RANDOMIZE);
    pid_t pid;
    int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    personality(persona);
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
