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

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

// Builds a command line and an environment, spawns this same executable and collects what it
// writes. runSelf() does the spawning; runCounted() wraps it with a callgrind prefix and
// afterwards turns the dump files into Sim figures by label. Standard output comes back through a
// pipe and standard error through an unnamed temporary file, so one can be read to its end before
// the other. Failures show as ok being false, not as exceptions or messages.
extern char **environ;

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
        // A dump without a trigger label is not counted, but its file is still removed, as rmdir()
        // below needs an empty directory. A label that is already in counts is overwritten.
        if (!label.empty())
            counts[label] = simFrom(totals);
        unlink(path.c_str());
    }
    closedir(d);
    rmdir(dir.c_str());
}

}  // namespace

ChildResult runCounted(const std::vector<std::string> &args, const std::vector<std::string> &env,
                       std::map<std::string, Sim> &counts)
{
    char dir[] = "/tmp/bench-callgrind-XXXXXX";
    if (!mkdtemp(dir))
        return {};
    // Without address randomisation the simulated caches see the same
    // addresses in every run; on one host CPU and with valgrind's fair
    // scheduling the threads of a hand-over take their turns alike.
    personality(static_cast<unsigned long>(personality(0xffffffff)) | ADDR_NO_RANDOMIZE);
    // The child is pinned to the CPU this process is on at the moment. The personality set above
    // is inherited by the child and also stays in force for this process.
    std::vector<std::string> prefix = {"taskset", "-c", std::to_string(sched_getcpu()), "valgrind",
                                       "--fair-sched=yes", "--tool=callgrind", "--instr-atstart=no", "--cache-sim=yes",
                                       "--branch-sim=yes", "--I1=32768,8,64", "--D1=32768,8,64",
                                       "--LL=8388608,16,64", std::string("--callgrind-out-file=") + dir + "/out"};
    ChildResult child = runSelf(args, env, prefix);
    // runSelf() has waited for the child by now, so the dumps are complete; reading them even
    // after a failure also clears the directory.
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

    std::vector<std::string> environment;
    for (char **e = environ; *e; e++) {
        std::string entry = *e;
        bool replaced = false;
        // The comparison includes the '=', so an extra PATH=x replaces PATH=y but not PATHS=y.
        // Extras must contain a '=': without one the compared length is 0 and every inherited
        // entry matches.
        for (const std::string &extra : env)
            if (entry.compare(0, extra.find('=') + 1, extra, 0, extra.find('=') + 1) == 0)
                replaced = true;
        if (!replaced)
            environment.push_back(entry);
    }
    environment.insert(environment.end(), env.begin(), env.end());

    // These arrays point into the strings of words and environment, which must not change until
    // the spawn is done.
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
    // The open descriptor keeps the file usable without its name, and nothing is left behind in
    // /tmp.
    unlink(errorsName);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errorsFd, 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid;
    // The first word is looked up on the PATH, so a prefix can start with a bare name such as
    // taskset. Failure is reported by the return value.
    int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // Unless the parent gives up its write end here, readAll() would never see the end of the
    // pipe.
    close(out[1]);
    if (failed == 0) {
        // Reading comes before waiting: a child with more output than the pipe holds would block,
        // and waitpid() would never return.
        result.output = readAll(out[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    close(out[0]);
    // The child wrote through a duplicate of this descriptor, which shares its file offset, so the
    // position is now at the end of the text.
    lseek(errorsFd, 0, SEEK_SET);
    result.errors = readAll(errorsFd);
    close(errorsFd);
    return result;
}

}  // namespace bench
