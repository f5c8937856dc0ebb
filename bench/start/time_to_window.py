#!/usr/bin/env python3
"""Times programs from their start to their main window being mapped, through the system's libX11 (no extra
packages), and reads their resident memory once started. Runs under an X server without a window manager,
where a program's top-level windows are children of the root window.

  time_to_window.py RUNS NAME PATTERN -- COMMAND... [--- NAME PATTERN -- COMMAND...]

PATTERN is the start of the main window's title. Each round starts every program once, in alternating order;
each start is timed from just before the process is created to the MapNotify of a window with that title.
After the timed runs, each program is started three more times and its VmRSS is read one second after its
window was mapped. Prints one JSON document: {name: {"times": [...], "rss_kib": [...]}}.
"""
import ctypes
import ctypes.util
import json
import os
import select
import subprocess
import sys
import time

x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XPending.argtypes = [ctypes.c_void_p]
x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
x11.XConnectionNumber.argtypes = [ctypes.c_void_p]
x11.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
x11.XFree.argtypes = [ctypes.c_void_p]

SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
MAP_NOTIFY = 19


class MapEvent(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("event", ctypes.c_ulong),
        ("window", ctypes.c_ulong),
        ("override_redirect", ctypes.c_int),
    ]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xmap", MapEvent), ("pad", ctypes.c_long * 24)]


display = x11.XOpenDisplay(None)
if not display:
    sys.exit("time_to_window: no X display")
root = x11.XDefaultRootWindow(display)
x11.XSelectInput(display, root, SUBSTRUCTURE_NOTIFY_MASK)
x11.XSync(display, 0)


def title_of(window):
    name = ctypes.c_char_p()
    if not x11.XFetchName(display, window, ctypes.byref(name)) or not name.value:
        return ""
    text = name.value.decode("utf-8", "replace")
    x11.XFree(name)
    return text


def drain():
    event = XEvent()
    while x11.XPending(display):
        x11.XNextEvent(display, ctypes.byref(event))


def start(command, pattern, timeout=60.0):
    """Starts the command; returns (process, seconds until its window was mapped)."""
    drain()
    began = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    event = XEvent()
    fd = x11.XConnectionNumber(display)
    while True:
        while x11.XPending(display):
            x11.XNextEvent(display, ctypes.byref(event))
            if event.type == MAP_NOTIFY and title_of(event.xmap.window).startswith(pattern):
                return process, time.monotonic() - began
        left = began + timeout - time.monotonic()
        if left <= 0 or process.poll() is not None:
            stop(process)
            sys.exit(f"time_to_window: no window titled {pattern!r} from {command[0]}")
        select.select([fd], [], [], min(left, 0.5))


def stop(process):
    process.terminate()
    try:
        process.wait(timeout=5)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def parse(args):
    runs = int(args[0])
    programs, part = [], []
    for arg in args[1:] + ["---"]:
        if arg != "---":
            part.append(arg)
            continue
        separator = part.index("--")
        programs.append((part[0], part[1], part[separator + 1:]))
        part = []
    return runs, programs


def main():
    runs, programs = parse(sys.argv[1:])
    results = {name: {"times": [], "rss_kib": []} for name, _, _ in programs}
    for name, pattern, command in programs:  # one untimed start each: caches warm for both
        stop(start(command, pattern)[0])
    for round_ in range(runs):
        order = programs if round_ % 2 == 0 else list(reversed(programs))
        for name, pattern, command in order:
            process, seconds = start(command, pattern)
            stop(process)
            results[name]["times"].append(seconds)
    for _ in range(3):
        for name, pattern, command in programs:
            process, _ = start(command, pattern)
            time.sleep(1)  # start-up work done: the figure is the program at rest with its folders shown
            results[name]["rss_kib"].append(rss_kib(process.pid))
            stop(process)
    json.dump(results, sys.stdout)


main()
