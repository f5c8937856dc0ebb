"""Runs our pane driver and Double Commander on a big and an empty folder (inside an X display) and
prints CPU time, peak memory and their ratios. Used by bench/panes/panes.sh."""
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import time

driver, big, empty, runs, work = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5]
TICK = os.sysconf("SC_CLK_TCK")


def ours(folder):
    """CPU seconds, peak RSS in KiB and the printed line of one driver run."""
    env = dict(os.environ, QT_QPA_PLATFORM="xcb")
    process = subprocess.Popen([driver, folder], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    line = process.stdout.read().decode().strip()
    if status != 0:
        sys.exit("pane_list_driver failed: %s" % line)
    return usage.ru_utime + usage.ru_stime, usage.ru_maxrss, line


def cpu_ticks(pid):
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def window_shown(pid):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], capture_output=True)
    return found.returncode == 0 and found.stdout.strip() != b""


def peer(folder):
    """CPU seconds and peak RSS in KiB of Double Commander from start until it has shown folder and gone
    idle (CPU time grew by at most 2 ticks in a second), then killed."""
    config = os.path.join(work, "doublecmd-config")
    shutil.rmtree(config, ignore_errors=True)
    os.makedirs(config)
    process = subprocess.Popen(["doublecmd", "--no-console", "--config-dir=" + config, "-L", folder, "-R", empty],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 120
    while not window_shown(process.pid):
        if time.monotonic() > deadline:
            process.kill()
            sys.exit("doublecmd showed no window")
        time.sleep(0.1)
    history = [cpu_ticks(process.pid)]
    while time.monotonic() < deadline:
        time.sleep(0.25)
        history.append(cpu_ticks(process.pid))
        if len(history) > 4 and history[-1] - history[-5] <= 2:
            break
    os.kill(process.pid, signal.SIGKILL)
    _, _, usage = os.wait4(process.pid, 0)
    return usage.ru_utime + usage.ru_stime, usage.ru_maxrss


results = {"ours big": [], "ours empty": [], "peer big": [], "peer empty": []}
stalls = []
for run in range(runs):
    # Alternate which program goes first: other work on the machine drifts over minutes.
    order = ["ours", "peer"] if run % 2 == 0 else ["peer", "ours"]
    for who in order:
        for name, folder in (("big", big), ("empty", empty)):
            if who == "ours":
                cpu, rss, line = ours(folder)
                if name == "big":
                    stalls.append(int(re.search(r"longest stall (\d+) ms", line).group(1)))
                    print("  ours: %s" % line)
            else:
                cpu, rss = peer(folder)
            results["%s %s" % (who, name)].append((cpu, rss))

def med(key, index):
    return statistics.median(value[index] for value in results[key])

for who, label in (("ours", "pane_list_driver"), ("peer", "doublecmd")):
    print("%-17s 100,000 files: CPU %.2f s, peak RSS %.1f MiB; empty folder: CPU %.2f s, peak RSS %.1f MiB"
          % (label, med(who + " big", 0), med(who + " big", 1) / 1024, med(who + " empty", 0),
             med(who + " empty", 1) / 1024))
cpu_ratio = med("ours big", 0) / med("peer big", 0)
extra_cpu_ratio = (med("ours big", 0) - med("ours empty", 0)) / (med("peer big", 0) - med("peer empty", 0))
extra_ours = med("ours big", 1) - med("ours empty", 1)
extra_peer = med("peer big", 1) - med("peer empty", 1)
print("medians of %d runs each" % runs)
print("CPU ratio %.2f (listing only: %.2f), goal <= 0.50 %s" % (cpu_ratio, extra_cpu_ratio,
      "ok" if cpu_ratio <= 0.5 else "OVER"))
print("extra memory: ours %.1f MiB, doublecmd %.1f MiB, ratio %.2f, goal <= 0.50 %s"
      % (extra_ours / 1024, extra_peer / 1024, extra_ours / extra_peer, "ok" if extra_ours <= 0.5 * extra_peer else "OVER"))
print("our longest event-loop stall while listing: median %d ms, worst %d ms, goal about 50 ms %s"
      % (statistics.median(stalls), max(stalls), "ok" if max(stalls) <= 50 else "OVER"))
