// The command line of osalsim: a command, its drivers and the options.
#include "options.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace osalsim {
namespace {

// The RAM sizes the stand-in kernel can boot with.
constexpr std::uint32_t minimumRam = 2u << 20;
// Both bounds are in bytes and inclusive: 2u << 20 is 2097152 and 512u << 20 is 536870912, which
// still fits in 32 bits. The --ram entry of the option table tests against them.
constexpr std::uint32_t maximumRam = 512u << 20;

// The text of --help before the options and after them.
const char helpHead[] =
    "usage: osalsim demo [options]\n"
    "       osalsim run [options] DRIVER.so [DRIVER.so ...]\n"
    "                   [--user PROGRAM.so [ARGS...]]\n"
    "\n"
    "Boots the simulated board host (one 32-bit CPU, 250 ticks per second of\n"
    "virtual time), loads the module libosal.so and then the drivers, runs them\n"
    "on virtual time, unloads the drivers in reverse order and then the module,\n"
    "and prints the kernel log dmesg-style followed by a summary.\n"
    "\n"
    "  demo   runs the sample driver with its user program (sample_user.so): a\n"
    "         process that maps a kernel buffer, writes a pattern the driver\n"
    "         checks, asks for the driver's status, reads its status file\n"
    "         /proc/zembla/board0/status and makes one request fail on purpose.\n"
    "  run    runs the given drivers: shared objects with init_module and\n"
    "         cleanup_module, built with osal_add_driver. A driver that imports a\n"
    "         symbol that is neither in the module's export table nor among the\n"
    "         kernel's own exports is refused, naming the symbol.\n"
    "         --user PROGRAM.so plays a user program (built with\n"
    "         osal_add_user_program) after the loads: its user_main runs with ARGS\n"
    "         in a task of a user process of its own; its output and its exit\n"
    "         status are in the summary. Every word after PROGRAM.so is one of\n"
    "         its ARGS.\n"
    "\n"
    "options:\n";

const char helpTail[] =
    "\n"
    "Log lines are stamped with the virtual time since boot: jiffies / 250.\n"
    "\n"
    "exit status: 0 success; 1 a driver refused, failed to load or stuck, a misuse\n"
    "warning (\"osal check:\" lines), or a user program that ended with a status\n"
    "other than 0; 2 a usage error; 3 see --check-raises; 4 a leak: something that\n"
    "the drivers took and did not give back by their unload (pool blocks, pools,\n"
    "page areas, kernel buffers, kmalloc records, /proc entries, each named with\n"
    "the place that took it), or pages or kmalloc records in use after the\n"
    "module's unload that were not before its load; 5 memory misuse caught at the\n"
    "access (the checking build, i386-check).\n";

// Reads text digit by digit as decimal, or as hex after 0x, and succeeds only when the whole text
// is digits and the number is at most limit. Signs, spaces and suffixes fail, so callers strip
// theirs first. On false, value may be untouched or hold a partial number and must not be used.
bool parseUnsigned(const std::string &text, std::uint64_t limit, std::uint64_t &value)
{
    if (text.empty())
        return false;
    std::size_t at = 0;
    int base = 10;
    // More than two characters are required, so a bare "0x" stays decimal and fails at the x
    // instead of passing as 0.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        at = 2;
    }
    value = 0;
    for (; at < text.size(); at++) {
        char c = text[at];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        // The limit is tested after every digit, so value never exceeds it before the next
        // multiplication. The callers' limits fit in 32 bits, hence value * 16 + 15 stays far
        // below the 64-bit range however long the text is.
        value = value * base + digit;
        if (value > limit)
            return false;
    }
    return true;
}

// Reads a byte count above 0 with an optional K or M. "64M" becomes the digits 64 times 1048576,
// which is 67108864. bytes is written only on success, so a refused text leaves the caller's
// default in place.
bool parseSize(std::string text, std::uint32_t &bytes)
{
    std::uint64_t unit = 1;
    if (!text.empty() && (text.back() == 'K' || text.back() == 'k'))
        unit = 1u << 10;
    else if (!text.empty() && (text.back() == 'M' || text.back() == 'm'))
        unit = 1u << 20;
    // Only the suffix goes; a lone "K" leaves an empty text, which parseUnsigned refuses.
    if (unit != 1)
        text.pop_back();
    std::uint64_t value;
    // Dividing the limit by the unit keeps the product within 32 bits: with M the largest number
    // is 4095, so "4096M" is refused here and not wrapped to 0 by the cast below.
    if (!parseUnsigned(text, 0xFFFFFFFFu / unit, value) || value == 0)
        return false;
    bytes = static_cast<std::uint32_t>(value * unit);
    return true;
}

// The bound of the quarantine, which only the checking build has.
const char *parseQuarantine(const std::string &text, Options &options)
{
#ifdef OSAL_CHECKING
    // parseSize refuses 0, so a quarantineBytes of 0 can only be the default, meaning that nothing
    // was asked for.
    return parseSize(text, options.quarantineBytes) ? nullptr : "not a size in bytes (K and M allowed) above 0";
#else
    (void)text;
    (void)options;
    return "only the checking build (preset i386-check) holds freed blocks back";
#endif
}

// Seconds with up to six decimals, rounded up to whole ticks.
bool parseSeconds(const std::string &text, std::uint32_t &ticks)
{
    // Without a point, find gives npos and whole is the entire text. Either side of the point may
    // be empty, but not both: "5." and ".5" pass, "." does not.
    std::size_t point = text.find('.');
    std::string whole = text.substr(0, point);
    std::string fraction = point == std::string::npos ? std::string() : text.substr(point + 1);
    if (fraction.size() > 6 || (whole.empty() && fraction.empty()))
        return false;
    std::uint64_t seconds = 0;
    // The bound, 17179869 whole seconds, is the largest whose ticks fit in 32 bits.
    if (!whole.empty() && !parseUnsigned(whole, 0xFFFFFFFFu / ticksPerSecond, seconds))
        return false;
    std::uint64_t micro = 0;
    if (!fraction.empty()) {
        // std::stoul would accept a leading sign or space and throws when it finds no number, so
        // only plain digits may reach it. This also refuses a second point, as in "1.2.3".
        if (fraction.find_first_not_of("0123456789") != std::string::npos)
            return false;
        // Zeros on the right turn the fraction into microseconds: "5" becomes 500000 and "004"
        // becomes 4000. Six digits at most cannot overflow the conversion.
        micro = std::stoul(fraction + std::string(6 - fraction.size(), '0'));
    }
    // Adding 999999 before the division rounds a begun tick up. "2.5" gives 500 + 125 = 625 ticks,
    // "0.004" exactly 1, and "0.000001" also 1, so a time above zero never becomes tick 0.
    std::uint64_t total = seconds * ticksPerSecond + (micro * ticksPerSecond + 999999) / 1000000;
    // The fraction can still pass the limit that the whole seconds kept: "17179869.5" comes to
    // 4294967375 ticks, 80 too many.
    if (total > 0xFFFFFFFFu)
        return false;
    ticks = static_cast<std::uint32_t>(total);
    return true;
}

// Accepts -N as the counter value N ticks before the wrap. A lone "-" leaves nothing to parse and
// fails.
bool parseJiffies(const std::string &text, std::uint32_t &jiffies)
{
    bool back = !text.empty() && text[0] == '-';
    std::uint64_t value;
    if (!parseUnsigned(back ? text.substr(1) : text, 0xFFFFFFFFu, value))
        return false;
    // The subtraction wraps in 64 bits and the cast keeps the low 32: "-250" becomes 4294967046,
    // which reaches 0 after 250 ticks.
    jiffies = static_cast<std::uint32_t>(back ? 0 - value : value);
    return true;
}

// One option of the command line: its names, the word of its value (null
// for a flag), its lines of help, and what it does to the options: null
// when it applies, otherwise what is wrong with the value. The words after
// an option that ends the command line are not read.
struct Option {
    std::vector<const char *> names;
    const char *value;
    std::vector<const char *> help;
    const char *(*apply)(Options &options, const std::string &value);
    // Table entries that leave this out get false; only the help entry sets it.
    bool endsTheLine = false;
};

// Both findOption and optionsHelp read this table, so an entry here is enough to make an option
// known to the parser and to --help. --user is not in it: parseOptions handles that word itself,
// and its help stands in helpHead.
const std::vector<Option> &optionTable()
{
    // Built on the first call and kept until the program ends, so the pointers that findOption
    // returns into it stay valid.
    static const std::vector<Option> table = {
        {{"--ram"}, "SIZE",
         {"simulated RAM, bytes or with suffix K or M, from 2M to", "512M in whole pages (default 64M)"},
         [](Options &o, const std::string &text) -> const char * {
             // The size is parsed first, and the tests after it see the new value. "6K" is 6144
             // bytes and fails the page test; "1M" is whole pages but below the minimum.
             if (!parseSize(text, o.ramBytes) || o.ramBytes % 4096 != 0 || o.ramBytes < minimumRam ||
                 o.ramBytes > maximumRam)
                 return "not a size in whole pages from 2M to 512M";
             return nullptr;
         }},
        {{"--until"}, "SECONDS",
         {"run until this virtual time after boot (for example 2.5);",
          "default: until every task has ended or waits without",
          "a timeout (for the unload), at most 60 seconds"},
         [](Options &o, const std::string &text) -> const char * {
             if (!parseSeconds(text, o.untilTicks))
                 return "not a number of seconds";
             // Set apart from the ticks because "--until 0" is a valid request that untilTicks
             // alone could not tell from the default.
             o.untilGiven = true;
             return nullptr;
         }},
        {{"--start-jiffies"}, "N",
         {"tick counter at boot, decimal or 0x hex; -N counts back",
          "from the wrap-around (for example -250: wraps after 1 s);",
          "default -75000, as the board's kernel: wraps after 300 s"},
         [](Options &o, const std::string &text) -> const char * {
             return parseJiffies(text, o.startJiffies) ? nullptr : "not a 32-bit tick count";
         }},
        {{"--echo"}, nullptr,
         {"print each log line as it is written, not at the end",
          "(the log so far, when the stand-in kernel stops the", "run with a BUG or a deadlock report)"},
         [](Options &o, const std::string &) -> const char * { o.echo = true; return nullptr; }},
        {{"--quiet"}, nullptr, {"print no log, only the summary"},
         [](Options &o, const std::string &) -> const char * { o.quiet = true; return nullptr; }},
        {{"--trace"}, nullptr,
         {"interleave a scheduler trace: which task gets the CPU,",
          "when, and why the previous one gave it up (the OSAL", "call and object it sleeps in, or the kernel call)"},
         [](Options &o, const std::string &) -> const char * { o.trace = true; return nullptr; }},
        {{"--trace-out"}, "FILE.json",
         {"write the run in the Trace Event Format (Perfetto,",
          "chrome://tracing): a track per task with its running",
          "slices and its waits, instant events for signals,",
          "raises and fatal messages, counters of pages, kmalloc",
          "records and default-pool bytes in use"},
         [](Options &o, const std::string &path) -> const char * { o.traceOut = path; return nullptr; }},
        {{"--timeline"}, "FILE.svg", {"draw the same as a picture that a browser opens"},
         [](Options &o, const std::string &path) -> const char * { o.timeline = path; return nullptr; }},
        {{"--proc"}, "PATH",
         {"at the end of the run, before the unload, read the /proc",
          "file PATH (/proc/a/b or a/b) as cat does and print its",
          "text after the log; may be given more than once"},
         [](Options &o, const std::string &path) -> const char * {
             o.procFiles.push_back(path);
             return nullptr;
         }},
        {{"--check-raises"}, nullptr,
         {"exit with status 3 when a guarded call (the module's or", "a driver's osalDriverCall) ended with -33 or -512"},
         [](Options &o, const std::string &) -> const char * { o.checkRaises = true; return nullptr; }},
        {{"--check-locks"}, nullptr,
         {"report two mutexes taken in both orders (a deadlock in",
          "another schedule) even when this run does not deadlock"},
         [](Options &o, const std::string &) -> const char * { o.checkLocks = true; return nullptr; }},
        {{"--quarantine"}, "BYTES",
         {"checking build: hold the blocks that drivers free back",
          "from reuse, poisoned, until more than BYTES (for example",
          "64K) are held, so that a pointer kept after its block's",
          "free is caught even after the pool would have handed the",
          "block out again; default OSAL_QUARANTINE, else off"},
         [](Options &o, const std::string &text) -> const char * { return parseQuarantine(text, o); }},
        {{"--module"}, "PATH", {"the module to load (default: the one built with osalsim)"},
         [](Options &o, const std::string &path) -> const char * { o.module = path; return nullptr; }},
        {{"-h", "--help"}, nullptr, {"this text"},
         [](Options &o, const std::string &) -> const char * {
             // Replaces a command read earlier, so "run --help" shows the help and is not refused
             // for its lack of drivers.
             o.command = Options::Command::Help;
             return nullptr;
         },
         true},
    };
    return table;
}

// Matches whole words only: "--ram=64M" is not found, and parseOptions then reports it as an
// unknown option.
const Option *findOption(const std::string &word)
{
    for (const Option &option : optionTable())
        for (const char *name : option.names)
            if (word == name)
                return &option;
    return nullptr;
}

// The options' part of --help: names and value in a column of 22, then
// the help lines, each further line indented to that column.
std::string optionsHelp()
{
    constexpr std::size_t column = 22;
    std::string text;
    for (const Option &option : optionTable()) {
        std::string label;
        for (const char *name : option.names)
            label += (label.empty() ? "" : ", ") + std::string(name);
        if (option.value)
            label += std::string(" ") + option.value;
        // Pads to the column but keeps at least one space after a label that fills it.
        // "--trace-out FILE.json" has 21 characters and gets one; a label of 22 or more would push
        // its first help line to the right.
        label.resize(std::max(column, label.size() + 1), ' ');
        for (std::size_t line = 0; line < option.help.size(); line++)
            text += "  " + (line == 0 ? label : std::string(column, ' ')) + option.help[line] + "\n";
    }
    return text;
}

}  // namespace

const char *helpText()
{
    // The static string keeps the returned pointer valid after the call, and the text is put
    // together only once.
    static const std::string text = helpHead + optionsHelp() + helpTail;
    return text.c_str();
}

// Goes through the words once from left to right, then checks what depends on the whole line. The
// first error ends it, with options partly filled, so the caller must not use them after false.
bool parseOptions(int argc, char **argv, Options &options, std::string &error)
{
    // Leaves out argv[0], the program's name, so argc must be at least 1.
    std::vector<std::string> words(argv + 1, argv + argc);
    bool commandSeen = false;
#ifdef OSAL_CHECKING
    // Read before the words, so that a --quarantine on the command line overrides it. A value that
    // cannot be parsed ends the call even when the line would have replaced it or asks for help.
    if (const char *quarantine = std::getenv("OSAL_QUARANTINE")) {
        if (const char *complaint = parseQuarantine(quarantine, options)) {
            error = std::string("OSAL_QUARANTINE=") + quarantine + ": " + complaint;
            return false;
        }
    }
#endif
    for (std::size_t i = 0; i < words.size(); i++) {
        const std::string &word = words[i];
        if (word == "--user") {
            // The command is still the default Help until run has been read, so this refuses
            // --user before run as well as after demo.
            if (options.command != Options::Command::Run) {
                error = "--user comes after run and its drivers";
                return false;
            }
            if (i + 1 >= words.size()) {
                error = word + " needs a value";
                return false;
            }
            options.user = words[++i];
            // Everything after the program goes to it unread: in "run a.so --user p.so --trace"
            // the program gets --trace and the trace stays off. The break leads to the final
            // checks, which still demand a driver.
            options.userArguments.assign(words.begin() + static_cast<std::ptrdiff_t>(i) + 1, words.end());
            break;
        }
        if (const Option *option = findOption(word)) {
            if (option->value && i + 1 >= words.size()) {
                error = word + " needs a value";
                return false;
            }
            // The next word is taken as the value whatever it looks like, which lets
            // "--start-jiffies -250" through although -250 begins like an option.
            const std::string text = option->value ? words[++i] : std::string();
            if (const char *complaint = option->apply(options, text)) {
                error = word + " " + text + ": " + complaint;
                return false;
            }
            if (option->endsTheLine)
                return true;
        } else if (word.size() > 1 && word[0] == '-') {
            // A single "-" does not come here; it counts as a command or a driver.
            error = "unknown option " + word;
            return false;
        } else if (!commandSeen) {
            // Only the first plain word is a command. In "run demo" the second word is a driver
            // named demo.
            commandSeen = true;
            if (word == "demo") {
                options.command = Options::Command::Demo;
            } else if (word == "run") {
                options.command = Options::Command::Run;
            } else {
                error = "unknown command " + word;
                return false;
            }
        } else if (options.command == Options::Command::Run) {
            // Keeps the order of the command line, which is the load order.
            options.drivers.push_back(word);
        } else {
            error = "demo takes no drivers: " + word;
            return false;
        }
    }
    if (!commandSeen) {
        error = "no command";
        return false;
    }
    if (options.command == Options::Command::Run && options.drivers.empty()) {
        error = "run needs at least one driver";
        return false;
    }
    // Tested after the loop because the two flags may come in either order.
    if (options.echo && options.quiet) {
        error = "--echo and --quiet exclude each other";
        return false;
    }
    // From here on the demo is described like a run with one driver and a user program. Its
    // userArguments stay empty, since --user is refused with demo.
    if (options.command == Options::Command::Demo) {
        options.drivers.push_back(OSALSIM_SAMPLE_DRIVER);
        options.user = OSALSIM_SAMPLE_USER;
    }
    return true;
}

}  // namespace osalsim
