#!/usr/bin/env python3
"""The deepest kernel stack that each entry of a kernel object needs.

usage: stack.py --tools PREFIX --name NAME --interface interface.txt
                [--module osal.o --module-objects a.o:b.o] [--allowances FILE]...
                [--report FILE] [--families module_export.c] IMAGE OBJECT...

Each OBJECT has the compiler's call graph with its stack use beside it
(-fcallgraph-info=su: OBJECT without .o, plus .ci). The entries are the
functions in IMAGE's export table and every function that nothing in the
object calls (init_module, thread bodies, callbacks). A function needs its
own frame plus the most that any of its callees needs; a kernel function
counts nothing here (its frames come out of the rest of the 8 KiB stack),
a function of the module counts what the module's own graph says.

Two things the call graph cannot tell come from the allowances file, one
line each, '#' starting a comment:
  pointer CALLER[,CALLER...] TARGET[,TARGET...]
      what the CALLERs may reach through function pointers: a number of
      bytes, a function by name, or "driver": any function of a driver that
      nothing in the driver calls (its load, unload and thread functions,
      its callbacks), so that a driver's check counts its callbacks on top
      of the module's frames that call them; the module's own check counts
      nothing for them
  bound FUNCTION LEVELS
      how deep FUNCTION's recursion goes
A call through a function pointer without an allowance, a recursion without
a bound, a frame of dynamic size, or an entry that needs more than the
budget (2 KiB) fails the check (exit 1). The report gives the figure of the
deepest entry and the five deepest chains, and with --families (the
module's export table, one block per header) the deepest chain of each
header's entries."""

import argparse
import re
import sys

import elfobjects as elf

BUDGET = 2048
INDIRECT = "__indirect_call"

NODE = re.compile(r'^node: \{ title: "([^"]*)" label: "([^"]*)"')
EDGE = re.compile(r'^edge: \{ sourcename: "([^"]*)" targetname: "([^"]*)"')
FRAME = re.compile(r"^(\d+) bytes \(([a-z,]+)\)$")


class Graph:
    """Functions by title: name, frame (None for a function defined elsewhere),
    whether the frame is static, whose object defines it, and its callees."""

    def __init__(self):
        self.name, self.frame, self.static, self.owner, self.callees = {}, {}, {}, {}, {}

    def read(self, objects, owner):
        """Adds the call graphs of objects, whose functions belong to owner."""
        for path in objects:
            if path.endswith(".S.o"):
                continue  # the jump routines, in assembly: they keep no frame of their own
            with open(re.sub(r"\.o$", ".ci", path)) as f:
                for line in f:
                    node = NODE.match(line)
                    if node:
                        title, label = node.groups()
                        parts = label.split("\\n")
                        self.name.setdefault(title, title)
                        frame = FRAME.match(parts[-1]) if len(parts) > 2 else None
                        if frame:
                            self.frame[title] = int(frame.group(1))
                            self.static[title] = frame.group(2) == "static"
                            self.owner[title] = owner
                        self.callees.setdefault(title, set())
                        continue
                    edge = EDGE.match(line)
                    if edge:
                        self.callees.setdefault(edge.group(1), set()).add(edge.group(2))
                        self.name.setdefault(edge.group(2), edge.group(2))

    def demangle(self, tools):
        """Names functions as the source does: a title is the symbol, after
        the file's path for a function of internal linkage."""
        titles = sorted(self.name)
        symbols = [t.rsplit(":", 1)[-1] for t in titles]
        names = elf.run(tools, "c++filt", "-p", input="\n".join(symbols) + "\n").splitlines()
        for title, name in zip(titles, names):
            # A copy that the compiler made of a function keeps its name.
            self.name[title] = re.sub(r"( \[clone [^]]*\]|\.(part|isra|constprop|cold)\.\d+)+$", "", name)


def read_allowances(paths):
    pointers, bounds = {}, {}
    for path in paths:
        with open(path) as f:
            for number, line in enumerate(f, 1):
                words = line.split("#", 1)[0].split()
                if not words:
                    continue
                if len(words) != 3 or words[0] not in ("pointer", "bound"):
                    raise SystemExit("%s:%d: expected 'pointer CALLERS TARGETS' or 'bound FUNCTION LEVELS'"
                                     % (path, number))
                for name in words[1].split(","):
                    if words[0] == "bound":
                        bounds[name] = ((path, number), int(words[2]))
                    else:
                        pointers[name] = words[2]
    return pointers, bounds


def read_families(path):
    """[(header, names)] from the export table: a comment naming a header,
    then EXPORT_SYMBOL(name) for each name that the header declares."""
    families = []
    with open(path) as f:
        for line in f:
            header = re.match(r"^/\* (\w+\.h) \*/$", line.strip())
            if header:
                families.append((header.group(1), set()))
            symbol = re.match(r"^EXPORT_SYMBOL\((\w+)\);$", line.strip())
            if symbol and families:
                families[-1][1].add(symbol.group(1))
    return families


def components(graph, titles):
    """Strongly connected components (Tarjan), callees before callers."""
    index, low, stack, on, order = {}, {}, [], set(), []
    counter = [0]

    def visit(root):
        work = [(root, iter(sorted(graph.callees[root])))]
        index[root] = low[root] = counter[0]
        counter[0] += 1
        stack.append(root)
        on.add(root)
        while work:
            v, children = work[-1]
            advanced = False
            for w in children:
                if w not in graph.frame:
                    continue
                if w not in index:
                    index[w] = low[w] = counter[0]
                    counter[0] += 1
                    stack.append(w)
                    on.add(w)
                    work.append((w, iter(sorted(graph.callees[w]))))
                    advanced = True
                    break
                if w in on:
                    low[v] = min(low[v], index[w])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[v])
            if low[v] == index[v]:
                group = []
                while True:
                    w = stack.pop()
                    on.discard(w)
                    group.append(w)
                    if w == v:
                        break
                order.append(group)

    for title in titles:
        if title not in index:
            visit(title)
    return order


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tools", required=True)
    parser.add_argument("--name", required=True)
    parser.add_argument("--interface", required=True)
    parser.add_argument("--module")
    parser.add_argument("--module-objects", default="")
    parser.add_argument("--allowances", action="append", default=[])
    parser.add_argument("--report")
    parser.add_argument("--families")
    parser.add_argument("image")
    parser.add_argument("objects", nargs="+")
    args = parser.parse_args()
    elf.require_built(args.image, args.objects + [args.module])

    graph = Graph()
    graph.read(args.objects, "self")
    if args.module_objects:
        graph.read(args.module_objects.split(":"), "module")
    graph.demangle(args.tools)
    kernel = elf.interface_names(args.interface)
    pointers, bounds = read_allowances(args.allowances)
    faults = []

    own = sorted(t for t in graph.frame if graph.owner[t] == "self")
    groups = components(graph, sorted(graph.frame))
    group_of = {t: group for group in groups for t in group}
    # Called from outside its own recursion, by a function of the object.
    called = {c for t in own for c in graph.callees[t] if c in group_of and group_of[c] is not group_of[t]}
    exported = elf.ElfObject(args.image).exports()
    entries = [t for t in own if t not in called or graph.name[t] in exported or t in exported]
    callbacks = [t for t in own if t not in called and graph.name[t] not in ("init_module", "cleanup_module")] \
        if args.module else []

    for t in own:
        if not graph.static[t]:
            faults.append("%s: a frame of dynamic size (%d bytes and more)" % (graph.name[t], graph.frame[t]))

    by_name = {}
    for t in graph.frame:
        by_name.setdefault(graph.name[t], []).append(t)
    for name in sorted(set(pointers) | set(bounds)):
        if name not in by_name:
            faults.append("the allowances name %s, which is no function here" % name)
    shared = sorted(set(bounds.values()), key=lambda line: line[0])
    full = tuple(levels for _, levels in shared)

    def tag_of(group):
        lines = [shared.index(bounds[graph.name[t]]) for t in group if graph.name[t] in bounds]
        return lines[0] if lines else None

    def recursive(group):
        return len(group) > 1 or group[0] in graph.callees[group[0]]

    def report(group, text):
        if any(graph.owner[t] == "self" for t in group):
            faults.append(text)

    for group in groups:
        if recursive(group) and tag_of(group) is None:
            report(group, "recursion without a bound: %s" % ", ".join(sorted(graph.name[t] for t in group)))

    # solve(group, left): (bytes, levels, how) that the group needs with the
    # levels that each shared bound has left; how is (callee, text, left)
    # for the deepest call on, or None.
    memo = {}
    pointer_points = []

    def solve(group, left):
        key = (group[0], left)
        if key in memo:
            return memo[key]
        memo[key] = (0, 1, None)  # a call back into a group being solved adds nothing more
        members = set(group)
        tag = tag_of(group) if recursive(group) else None
        rounds = range(1, max(left[tag], 1) + 1) if tag is not None else [1]
        frames = sum(graph.frame[t] for t in group)
        best = None
        for levels in rounds:
            # The call that leaves the recursion works at the level of its last round.
            sub = left if tag is None else left[:tag] + (max(left[tag] - levels + 1, 0),) + left[tag + 1:]
            below, how = 0, None
            for t in group:
                for callee in sorted(graph.callees[t]):
                    if callee in members:
                        continue
                    for value, target, text in calls(t, callee, sub):
                        if how is None or value > below:
                            below, how = value, (target, text, sub)
            total = frames * levels + below
            if best is None or total > best[0]:
                best = (total, levels, how)
        memo[key] = best
        return best

    def calls(caller, callee, left):
        """(bytes, title or None, text or None) for each function that the call may reach."""
        if callee == INDIRECT:
            options = pointer_options(graph, pointers, by_name, caller)
            if options is None:
                report(group_of[caller], "%s calls through a function pointer, and no allowance says what that needs"
                       % graph.name[caller])
                return []
            found = []
            for value, target in options:
                if target == "driver":
                    pointer_points.append(caller)
                elif target is None:
                    found.append((value, None, "through a pointer: %d bytes" % value))
                else:
                    found.append((solve(group_of[target], left)[0], target, "through a pointer:"))
            return found
        if callee in graph.frame:
            return [(solve(group_of[callee], left)[0], callee, None)]
        name = graph.name.get(callee, callee)
        return [(0, None, name + (" (kernel)" if name in kernel else ""))]

    need = {t: solve(group_of[t], full)[0] for t in entries}

    # A driver's function that the module calls back through a pointer runs
    # on top of the module's frames down to that call: as deep as the
    # deepest such call of the module.
    base, under = 0, None
    if args.module:
        above = {}
        for group in reversed(groups):
            frames = sum(graph.frame[t] for t in group) * (full[tag_of(group)] if tag_of(group) is not None else 1)
            here = above.get(group[0], 0) + frames
            for t in group:
                for callee in graph.callees[t]:
                    if callee in graph.frame and group_of[callee] is not group:
                        first = group_of[callee][0]
                        above[first] = max(above.get(first, 0), here)
            for t in group:
                if t in pointer_points and here > base:
                    base, under = here, t
        for t in callbacks:
            need[t] += base

    chains = sorted(((need[t], t) for t in entries), key=lambda item: (-item[0], graph.name[item[1]]))
    lines = []
    for total, t in chains:
        if total > BUDGET:
            faults.append("%s needs %d bytes of stack, more than the budget of %d" % (graph.name[t], total, BUDGET))
    if chains:
        deepest, first = chains[0]
        lines.append("%s: deepest stack %d bytes of the %d-byte budget, from %s" % (
            args.name, deepest, BUDGET, graph.name[first]))
    def chain_of(total, t):
        chain = describe(graph, solve, group_of, full, t)
        if t in callbacks and under is not None:
            chain = "(%d bytes down to %s's call through a pointer) > %s" % (base, graph.name[under], chain)
        return "  %5d  %s" % (total, chain)

    for total, t in chains[:5]:
        lines.append(chain_of(total, t))
    if args.families:
        lines.append("%s: the deepest entry of each family" % args.name)
        for family, names in read_families(args.families):
            deepest = [(total, t) for total, t in chains if graph.name[t] in names]
            if deepest:
                lines.append("%s:" % family)
                lines.append(chain_of(*deepest[0]))
    lines += faults
    text = "\n".join(lines) + "\n"
    sys.stdout.write(text)
    if args.report:
        with open(args.report, "w") as f:
            f.write(text)
    return 1 if faults else 0


def pointer_options(graph, pointers, by_name, caller):
    """What caller's calls through pointers may reach, by its allowance: a
    number of bytes (bytes, None), a function (0, title) or a driver's
    callback (0, "driver"); None without one."""
    allowance = pointers.get(graph.name[caller])
    if allowance is None:
        return None
    options = []
    for item in allowance.split(","):
        if item.isdigit():
            options.append((int(item), None))
        elif item == "driver":
            options.append((0, "driver"))
        elif item in by_name:
            options += [(0, t) for t in by_name[item]]
        else:
            raise SystemExit("the allowance of %s names %s, which is no function here" % (graph.name[caller], item))
    return options


def describe(graph, solve, group_of, full, t):
    """t's deepest chain: each function with its frame, a recursion with its levels."""
    parts, left = [], full
    while t is not None:
        group = group_of[t]
        _, levels, how = solve(group, left)
        if len(group) > 1 or t in graph.callees[t]:
            names = "+".join(sorted(graph.name[g] for g in group))
            parts.append("%s %d x %d levels" % (names, sum(graph.frame[g] for g in group), levels))
        else:
            parts.append("%s %d" % (graph.name[t], graph.frame[t]))
        if how is None:
            break
        t, text, left = how
        if text is not None:
            parts.append(text)
    return " > ".join(parts)


if __name__ == "__main__":
    sys.setrecursionlimit(100000)
    sys.exit(main())
