#!/usr/bin/env python3
"""Runs osalsim with --trace-out and --timeline and checks both files.

  check_picture.py --tool osalsim [--emulator a|b] [--task NAME]... [--wait TEXT]...
                   [--events TASK:KIND=N,...] -- ARGS...

The trace must be a Trace Event Format object: named threads (every --task
among them; insmod and rmmod named with their module), per thread running, idle and waiting slices that do not
overlap and lie inside the run, instant events of the kinds the picture
knows (exactly the --events counts on their tasks), and the three counters,
with the pages and kmalloc records back at their first value. The timeline
must be well-formed, self-contained SVG whose rows, slices and markers are
the trace's."""
import argparse
import collections
import json
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

SVG = "{http://www.w3.org/2000/svg}"
COUNTERS = {"pages in use", "kmalloc records", "default-pool bytes in use"}
EVENT_KINDS = {"signal", "raise", "fatal"}
SLICE_KINDS = {"running", "wait", "idle"}

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def check_trace(trace, tasks, waits, events):
    check(isinstance(trace.get("traceEvents"), list), "no traceEvents array")
    entries = trace.get("traceEvents", [])
    names = {}
    for entry in entries:
        if not check(all(key in entry for key in ("ph", "name", "pid", "tid")), f"incomplete event {entry}"):
            continue
        if entry["ph"] == "M" and entry["name"] == "thread_name":
            names[entry["tid"]] = entry["args"]["name"]
        check(entry["ph"] in "MXiC", f"unknown phase {entry['ph']}")
        check(entry["ph"] == "M" or entry.get("ts", -1) >= 0, f"no time stamp: {entry}")
    for task in tasks:
        check(task in names.values(), f"no thread named {task}")
    for name in names.values():
        check(name not in ("insmod", "rmmod"), f"a thread {name} that does not say which module")

    slices = [entry for entry in entries if entry["ph"] == "X"]
    end = max((entry["ts"] + entry["dur"] for entry in slices), default=0)
    by_thread = collections.defaultdict(list)
    for entry in slices:
        check(entry["cat"] in SLICE_KINDS, f"slice of unknown kind {entry['cat']}")
        check(entry["dur"] >= 0, f"negative duration: {entry}")
        check(entry["tid"] in names, f"slice on an unnamed thread {entry['tid']}")
        by_thread[entry["tid"]].append(entry)
    for tid, own in by_thread.items():
        own.sort(key=lambda entry: entry["ts"])
        for before, after in zip(own, own[1:]):
            check(after["ts"] >= before["ts"] + before["dur"] - 1e-3,
                  f"slices overlap on {names.get(tid)}: {before['name']} and {after['name']} at {after['ts']}")
    wait_names = {entry["name"] for entry in slices if entry["cat"] == "wait"}
    check("" not in wait_names, "a wait without a name")
    for wait in waits:
        check(any(wait in name for name in wait_names), f"no wait named like {wait!r}; waits: {sorted(wait_names)}")

    counted = collections.Counter()
    for entry in entries:
        if entry["ph"] == "i":
            check(entry["name"] in EVENT_KINDS and entry.get("s") == "t", f"unknown instant event {entry}")
            check(entry["ts"] <= end + 1e-3, f"event after the run's end: {entry}")
            counted[(names.get(entry["tid"]), entry["name"])] += 1
    check(counted == events, f"instant events {dict(counted)}, expected {dict(events)}")

    samples = collections.defaultdict(list)
    for entry in entries:
        if entry["ph"] == "C":
            value = entry["args"].get("value")
            check(isinstance(value, int) and value >= 0, f"counter without a count: {entry}")
            samples[entry["name"]].append((entry["ts"], value))
    check(set(samples) == COUNTERS, f"counters {sorted(samples)}, expected {sorted(COUNTERS)}")
    for name, series in samples.items():
        check(series == sorted(series, key=lambda sample: sample[0]), f"counter {name} goes back in time")
    for name in ("pages in use", "kmalloc records"):
        if samples.get(name):
            check(samples[name][-1][1] == samples[name][0][1], f"{name} ends at {samples[name][-1][1]}, "
                  f"began at {samples[name][0][1]}")
    return names, slices, counted


def check_timeline(root, names, slices, counted):
    check(root.tag == SVG + "svg", f"root element {root.tag}")
    for attribute in ("width", "height", "viewBox"):
        check(attribute in root.attrib, f"the picture has no {attribute}")
    for element in root.iter():
        for key, value in element.attrib.items():
            check("href" not in key and "url(" not in value, f"an outside reference: {key}={value}")
    groups = {element.get("id"): element for element in root.iter(SVG + "g") if element.get("id")}
    for needed in ("axis", "tasks", "events", "counters", "legend"):
        check(needed in groups, f"no group {needed}")
    if failures:
        return
    labels = [element.text for element in groups["tasks"].iter(SVG + "text") if element.get("class") == "label"]
    expected = [f"{name} ({tid})" for tid, name in sorted(names.items())]
    check(labels == expected, f"rows {labels}, expected {expected}")
    drawn = collections.Counter(element.get("class") for element in groups["tasks"].iter(SVG + "rect"))
    for kind in SLICE_KINDS:
        check(drawn[kind] == sum(1 for entry in slices if entry["cat"] == kind),
              f"{drawn[kind]} {kind} slices drawn")
    markers = collections.Counter(element.get("class") for element in groups["events"].iter(SVG + "path"))
    for kind in EVENT_KINDS:
        check(markers[kind] == sum(n for (_, name), n in counted.items() if name == kind),
              f"{markers[kind]} {kind} markers drawn")
    counters = [element.get("data-name") for element in groups["counters"] if element.tag == SVG + "g"]
    check(set(counters) == COUNTERS, f"counter rows {counters}")
    legend = " ".join(element.text or "" for element in groups["legend"].iter(SVG + "text"))
    for word in ("running", "waiting", "idle", "signal", "raise", "fatal", "counter"):
        check(word in legend, f"the legend says nothing of {word}")


def parse_events(text):
    events = collections.Counter()
    for item in filter(None, (text or "").split(",")):
        task, _, rest = item.partition(":")
        kind, _, count = rest.partition("=")
        events[(task, kind)] = int(count)
    return events


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--emulator", default="")
    parser.add_argument("--task", action="append", default=[])
    parser.add_argument("--wait", action="append", default=[])
    parser.add_argument("--events", default="")
    parser.add_argument("arguments", nargs="+")
    options = parser.parse_args()
    with tempfile.TemporaryDirectory() as directory:
        trace_path = os.path.join(directory, "run.json")
        timeline_path = os.path.join(directory, "run.svg")
        # The files' options go before the drivers: words after --user are the program's.
        command = [word for word in options.emulator.split("|") if word] + [options.tool, options.arguments[0],
                   "--trace-out", trace_path, "--timeline", timeline_path] + options.arguments[1:]
        result = subprocess.run(command, capture_output=True, text=True)
        if result.returncode != 0:
            print(result.stdout + result.stderr)
            sys.exit(f"osalsim ended with status {result.returncode}")
        with open(trace_path) as file:
            trace = json.load(file)
        root = ElementTree.parse(timeline_path).getroot()
    names, slices, counted = check_trace(trace, options.task, options.wait, parse_events(options.events))
    if not failures:
        check_timeline(root, names, slices, counted)
    if failures:
        sys.exit("\n".join(failures))


main()
