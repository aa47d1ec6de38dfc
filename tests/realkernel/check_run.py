#!/usr/bin/env python3
"""Checks the console log of a real-kernel run (scripts/real_kernel_run.sh).

  check_run.py clean CONSOLE                 the run ended, every step of init
                                             passed, the kernel reported nothing
  check_run.py lines CONSOLE EXPECTED        and the run's kernel log has the
                                             expected lines in that order
  check_run.py demo CONSOLE EXPECTED         and the driver's lines are the desk
                                             demo's (addresses and times aside)
  check_run.py selftest CONSOLE...           and every self-test line is ok, the
                                             same lines on every run given
  check_run.py reports CONSOLE               prints what the kernel reported
                                             (checkers, oopses); status 0 if any

The kernel log of a run is the last section that init printed between
"init: kernel log:" and "init: end of kernel log": the records since the
boot log, which the run's script consumes first with a dmesg step."""
import re
import sys

# What the kernel says when something is wrong: oopses, warnings, the
# checkers' reports (KASAN and lockdep print BUG: or WARNING: lines too).
REPORT = re.compile(r"BUG:|Oops|WARNING:|Call Trace|unreferenced object|"
                    r"kmemleak: \d+ new suspected memory leaks|Kernel panic|"
                    r"general protection fault|Unable to handle kernel")
LEVEL = re.compile(r"^<\d+>")
BOARD_BAR = re.compile(r"pci [0-9a-f:.]+: BAR 2 \[mem (0x[0-9a-f]+)-0x[0-9a-f]+ 64bit pref\]")
HEX = re.compile(r"\b(0x)?([0-9a-f]{8})\b")
# The desk's board window, where the demo's expected lines place it.
DESK_BOARD_BUS = 0x80000000
BOARD_WINDOW_BYTES = 1 << 20


def read(path):
    with open(path, errors="replace") as console:
        return console.read().splitlines()


def kernel_log(lines):
    sections, current = [], None
    for line in lines:
        if line == "init: kernel log:":
            current = []
        elif line == "init: end of kernel log":
            if current is not None:
                sections.append(current)
            current = None
        elif current is not None:
            current.append(LEVEL.sub("", line))
    return sections[-1] if sections else []


def problems(lines):
    """The reasons why a run is not clean, each one line."""
    found = []
    if not any(re.fullmatch(r"init: done, 0 steps failed", line) for line in lines):
        ended = [line for line in lines if line.startswith("init: done")]
        found.append(ended[0] if ended else "the run did not end (no \"init: done\")")
    found += ["init: " + line[6:] for line in lines
              if line.startswith("init: ") and "failed" in line and not line.startswith("init: done")]
    found += ["kernel: " + line for line in lines if REPORT.search(line)]
    return found


def matches(line, pattern):
    regex = ".*".join(re.escape(part) for part in pattern.split("{*}"))
    return re.fullmatch(regex, line) is not None


def expected_lines(path):
    """The expected file's lines up to a summary, times and comments aside."""
    lines = []
    for line in read(path):
        if line.startswith("--- "):
            break
        if line.startswith("#") or not line.strip():
            continue
        lines.append(re.sub(r"^\[ *[0-9.]+\] ", "", line))
    return lines


def board_base(lines):
    for line in lines:
        found = BOARD_BAR.search(line)
        if found:
            return int(found.group(1), 16)
    return None


def rebase(line, base):
    """Board bus addresses moved to where the desk puts the window."""
    def move(found):
        value = int(found.group(2), 16)
        if base is not None and base <= value < base + BOARD_WINDOW_BYTES:
            return (found.group(1) or "") + "%08x" % (value - base + DESK_BOARD_BUS)
        return found.group(0)
    return HEX.sub(move, line)


def in_order(log, expected):
    """The expected lines that the log lacks, in order; other lines may
    stand between the expected ones."""
    missing, at = [], 0
    for pattern in expected:
        for index in range(at, len(log)):
            if matches(log[index], pattern):
                at = index + 1
                break
        else:
            missing.append(pattern)
    return missing


def longest_rising(positions):
    """Indexes of a longest rising run (not necessarily adjacent) of positions."""
    best = [[]]
    for index, position in enumerate(positions):
        chains = [chain for chain in best if not chain or positions[chain[-1]] < position]
        best.append(max(chains, key=len) + [index])
    return set(max(best, key=len))


def check_demo(console, expected_path):
    """The driver's lines against the demo's: every expected line once, and
    the ones that the real kernel's timing put elsewhere than the desk's
    order (those outside a longest run in the desk's order)."""
    base = board_base(console)
    log = [rebase(line, base) for line in kernel_log(console)]
    expected = expected_lines(expected_path)
    taken, absent, positions = set(), [], []
    for pattern in expected:
        hit = next((index for index, line in enumerate(log) if index not in taken and matches(line, pattern)), None)
        if hit is None:
            absent.append(pattern)
        else:
            taken.add(hit)
            positions.append((hit, pattern))
    kept = longest_rising([hit for hit, _ in positions])
    moved = [pattern for index, (_, pattern) in enumerate(positions) if index not in kept]
    return absent, moved


def selftest_lines(console):
    return [line for line in kernel_log(console) if line.startswith("osal selftest: ")]


def main():
    command, paths = sys.argv[1], sys.argv[2:]
    consoles = [read(path) for path in (paths if command == "selftest" else paths[:1])]
    if command == "reports":
        reports = [line for line in consoles[0] if REPORT.search(line)]
        print("\n".join(reports))
        return 0 if reports else 1
    failures = []
    for path, console in zip(paths, consoles):
        failures += [path + ": " + reason for reason in problems(console)]
    if command == "lines":
        failures += ["missing line: " + line for line in in_order(kernel_log(consoles[0]), expected_lines(paths[1]))]
    elif command == "demo":
        absent, out_of_order = check_demo(consoles[0], paths[1])
        failures += ["missing line: " + line for line in absent]
        if out_of_order and not absent:
            print("demo: every expected line is there; these came elsewhere than in the desk's order:")
            print("\n".join("  " + line for line in out_of_order))
    elif command == "selftest":
        runs = [selftest_lines(console) for console in consoles]
        for path, lines in zip(paths, runs):
            if "osal selftest: done" not in lines:
                failures.append(path + ": no \"osal selftest: done\"")
            failures += [path + ": " + line for line in lines
                         if line != "osal selftest: done" and not line.endswith(": ok")
                         and not re.fullmatch(r"osal selftest: \d+ passed, 0 failed", line)]
        for path, lines in zip(paths[1:], runs[1:]):
            if lines != runs[0]:
                failures.append("%s: self-test lines differ from %s's" % (path, paths[0]))
        print("\n".join(runs[0]))
    elif command != "clean":
        print("check_run.py: unknown command " + command, file=sys.stderr)
        return 2
    for failure in failures:
        print("FAILED: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
