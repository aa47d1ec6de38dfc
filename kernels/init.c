/* The init of the real-kernel runs: a static program, pid 1 of an
   initramfs, that mounts /proc, /sys, /dev and debugfs, then follows the
   script /run.txt line by line and finally prints the kernel log and
   restarts the machine (qemu runs with -no-reboot, so it exits).

   Script lines, words separated by blanks:
     load FILE [PARAMS...]  loads a module (finit_module, in a child process)
     unload NAME            unloads a module (delete_module)
     run PROGRAM [ARGS...]  runs a program as a process and waits for it
     cat FILE               prints a file; a directory's entries and files
     write FILE TEXT        writes TEXT to a file
     sleep SECONDS          sleeps
     dmesg                  prints the kernel log gathered since the last dmesg
   Every step prints one line "init: ..." with its result; the last line
   is "init: done, N steps failed". */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <stdarg.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/klog.h>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#define MAX_WORDS 32

static int failures;

static void say(const char *format, ...) __attribute__((format(printf, 1, 2)));
static void say(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    fputs("init: ", stdout);
    vfprintf(stdout, format, args);
    fputc('\n', stdout);
    fflush(stdout);
    va_end(args);
}

static void fail(const char *what, const char *name)
{
    failures++;
    say("%s %s failed: %s", what, name, strerror(errno));
}

static void mountOne(const char *type, const char *where)
{
    mkdir(where, 0755);
    if (mount(type, where, type, 0, NULL) != 0 && errno != EBUSY)
        fail("mount", where);
}

/* The load runs in a child process: a module whose init oopses kills the
   child, not init, and the run goes on to print the kernel log. */
static void load(char **words, int count)
{
    char params[512] = "";
    for (int i = 2; i < count; i++) {
        if (i > 2)
            strncat(params, " ", sizeof params - strlen(params) - 1);
        strncat(params, words[i], sizeof params - strlen(params) - 1);
    }
    pid_t child = fork();
    if (child == 0) {
        int fd = open(words[1], O_RDONLY | O_CLOEXEC);
        if (fd < 0 || syscall(SYS_finit_module, fd, params, 0) != 0)
            _exit(errno);
        _exit(0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) {
        fail("load", words[1]);
    } else if (WIFSIGNALED(status)) {
        failures++;
        say("load %s: the loading process ended by signal %d", words[1], WTERMSIG(status));
    } else if (WEXITSTATUS(status) != 0) {
        errno = WEXITSTATUS(status);
        fail("load", words[1]);
    } else {
        say("loaded %s", words[1]);
    }
}

static void unload(const char *name)
{
    if (syscall(SYS_delete_module, name, O_NONBLOCK) != 0)
        fail("unload", name);
    else
        say("unloaded %s", name);
}

static void run(char **words)
{
    pid_t child = fork();
    if (child == 0) {
        char *environment[] = {"PATH=/bin", NULL};
        execve(words[1], words + 1, environment);
        fprintf(stderr, "init: exec %s failed: %s\n", words[1], strerror(errno));
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) {
        fail("run", words[1]);
        return;
    }
    if (WIFEXITED(status)) {
        say("%s exited with status %d", words[1], WEXITSTATUS(status));
        if (WEXITSTATUS(status) != 0)
            failures++;
    } else {
        say("%s ended by signal %d", words[1], WTERMSIG(status));
        failures++;
    }
}

static void cat(const char *name);

/* A directory: its entries, then each regular file's text. */
static void list(const char *name, DIR *directory)
{
    say("ls %s:", name);
    struct dirent *entry;
    while ((entry = readdir(directory)) != NULL) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
            continue;
        printf("%s%s\n", entry->d_name, entry->d_type == DT_DIR ? "/" : "");
    }
    fflush(stdout);
    rewinddir(directory);
    while ((entry = readdir(directory)) != NULL) {
        if (entry->d_type != DT_REG)
            continue;
        char path[512];
        snprintf(path, sizeof path, "%s/%s", name, entry->d_name);
        cat(path);
    }
}

static void cat(const char *name)
{
    DIR *directory = opendir(name);
    if (directory != NULL) {
        list(name, directory);
        closedir(directory);
        return;
    }
    int fd = open(name, O_RDONLY);
    if (fd < 0) {
        fail("cat", name);
        return;
    }
    say("cat %s:", name);
    char buffer[4096];
    ssize_t length;
    while ((length = read(fd, buffer, sizeof buffer)) > 0)
        fwrite(buffer, 1, (size_t)length, stdout);
    if (length < 0)
        fail("read", name);
    fflush(stdout);
    close(fd);
}

static void writeFile(const char *name, const char *text)
{
    int fd = open(name, O_WRONLY);
    if (fd < 0 || write(fd, text, strlen(text)) != (ssize_t)strlen(text)) {
        fail("write", name);
    } else {
        say("wrote \"%s\" to %s", text, name);
    }
    if (fd >= 0)
        close(fd);
}

/* The kernel log's records since the last call, whole: SYSLOG_ACTION_READ
   consumes what it returns. */
static void dmesg(void)
{
    static char buffer[1 << 20];
    say("kernel log:");
    int length;
    while ((length = klogctl(9 /* SIZE_UNREAD */, NULL, 0)) > 0) {
        length = klogctl(2 /* READ */, buffer, (int)sizeof buffer);
        if (length <= 0)
            break;
        fwrite(buffer, 1, (size_t)length, stdout);
    }
    fflush(stdout);
    say("end of kernel log");
}

static void pause_for(int seconds)
{
    struct timespec left = {seconds, 0};
    int error;
    while ((error = clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left)) != 0) {
        if (error != EINTR) {
            errno = error;
            fail("sleep", "");
            return;
        }
    }
}

static void step(char *line)
{
    char *words[MAX_WORDS + 1];
    int count = 0;
    for (char *word = strtok(line, " \t\n"); word != NULL && count < MAX_WORDS; word = strtok(NULL, " \t\n"))
        words[count++] = word;
    words[count] = NULL;
    if (count == 0 || words[0][0] == '#')
        return;
    if (strcmp(words[0], "load") == 0 && count >= 2)
        load(words, count);
    else if (strcmp(words[0], "unload") == 0 && count == 2)
        unload(words[1]);
    else if (strcmp(words[0], "run") == 0 && count >= 2)
        run(words);
    else if (strcmp(words[0], "cat") == 0 && count == 2)
        cat(words[1]);
    else if (strcmp(words[0], "write") == 0 && count == 3)
        writeFile(words[1], words[2]);
    else if (strcmp(words[0], "sleep") == 0 && count == 2)
        pause_for(atoi(words[1]));
    else if (strcmp(words[0], "dmesg") == 0 && count == 1)
        dmesg();
    else {
        failures++;
        say("bad script line: %s", words[0]);
    }
}

int main(void)
{
    mountOne("proc", "/proc");
    mountOne("sysfs", "/sys");
    mountOne("devtmpfs", "/dev");
    mountOne("debugfs", "/sys/kernel/debug");
    say("started");

    FILE *script = fopen("/run.txt", "r");
    if (script == NULL) {
        fail("open", "/run.txt");
    } else {
        char line[1024];
        while (fgets(line, sizeof line, script) != NULL)
            step(line);
        fclose(script);
    }
    dmesg();
    say("done, %d steps failed", failures);
    sync();
    reboot(RB_AUTOBOOT);
    return 0;
}
