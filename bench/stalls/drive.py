#!/usr/bin/env python3
"""Drives the real brindle through each row of the stall bench and prints the longest stall of each.

Called by stalls.sh inside an X server: drive.py BRINDLE WORK [ROW ...]. Each row starts brindle afresh with
BRINDLE_STALL_MS=1 on the row's two folders, waits until the window is idle, sends the row's clicks and
keys with xdotool, and waits until the window is idle again (no stall line for QUIET seconds and the
window thread asleep in its event loop's poll) or for LIMIT seconds. The longest stall line in between is
the row's figure.
"""
import os
import re
import shutil
import subprocess
import sys
import threading
import time

brindle, work = sys.argv[1], sys.argv[2]
wanted = sys.argv[3:]
QUIET = 2.0
LIMIT = float(os.environ.get("BRINDLE_STALL_LIMIT", "120"))
GOAL_MS = 100
SETTLE_MS = 20
LINE = re.compile(r"^brindle: window thread stalled (\d+) ms in (.*)$")

# Where the lists are in the window as brindle lays it out at its own size (811 x 683).
LEFT_LIST = (110, 420)
RIGHT_LIST = (500, 420)


class Brindle:
    def __init__(self, row, home):
        env = dict(os.environ, BRINDLE_STALL_MS="1", BRINDLE_HOME=home, HOME=home,
                   XDG_DATA_HOME=os.path.join(home, ".local", "share"), QT_QPA_PLATFORM="xcb")
        self.lines = []
        self.lock = threading.Lock()
        self.process = subprocess.Popen(
            [brindle, "--left", os.path.join(row, "left"), "--right", os.path.join(row, "right")],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        threading.Thread(target=self._read, daemon=True).start()
        found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(self.process.pid),
                                "--name", "^Brindle$"], capture_output=True, text=True, timeout=60)
        self.window = found.stdout.split()[0]

    def _read(self):
        for line in self.process.stderr:
            match = LINE.match(line.rstrip("\n"))
            if match:
                with self.lock:
                    self.lines.append((time.monotonic(), int(match.group(1)), match.group(2)))

    def count(self):
        with self.lock:
            return len(self.lines)

    def since(self, mark):
        with self.lock:
            return self.lines[mark:]

    def loop_asleep(self):
        """Whether the window thread sleeps in poll(), as its event loop does when it has nothing to do."""
        pid = self.process.pid
        try:
            with open(f"/proc/{pid}/task/{pid}/wchan") as f:
                wchan = f.read()
            with open(f"/proc/{pid}/task/{pid}/stat") as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
        except OSError:
            return True
        return state == "S" and "poll" in wchan

    def settle(self, limit, finished=None):
        """Waits until the window has been idle for QUIET seconds; False when limit passed first. Idle: no
        stall of SETTLE_MS or more, and the window thread not kept from its poll for three samples running
        (short stalls go on all the time: painting)."""
        start = time.monotonic()
        quiet_since = start
        seen = self.count()
        busy_samples = 0
        self.busy_since = None
        while time.monotonic() - start < limit:
            if self.process.poll() is not None:
                return True
            time.sleep(0.05)
            now = time.monotonic()
            busy_samples = 0 if self.loop_asleep() else busy_samples + 1
            self.busy_since = None if busy_samples == 0 else (self.busy_since or now)
            fresh = self.since(seen)
            seen += len(fresh)
            if busy_samples >= 3 or any(ms >= SETTLE_MS for _, ms, _ in fresh):
                quiet_since = now
            elif now - quiet_since >= QUIET and (finished is None or finished()):
                return True
        return False

    def click(self, at, double=False):
        x, y = at
        subprocess.run(["xdotool", "mousemove", "--window", self.window, str(x), str(y), "click",
                        "--repeat", "2" if double else "1", "--delay", "80", "1"], check=True)

    def key(self, *keys):
        subprocess.run(["xdotool", "key", "--delay", "60", *keys], check=True)

    def close(self):
        self.process.kill()
        self.process.wait()


def prepare(name, row):
    """Puts a row's folders back as the bench made them; the rows that change them run again alike."""
    right = os.path.join(row, "right")
    if name == "paste":
        shutil.rmtree(right, ignore_errors=True)
        os.makedirs(right)
    elif name == "update":
        tree = os.path.join(right, "tree")
        for entry in os.listdir(tree):
            number = int(entry[4:10])
            if number >= 5000:
                os.unlink(os.path.join(tree, entry))
            else:
                os.utime(os.path.join(tree, entry), (1_000_000_000, 1_000_000_000))


# Each row: its folder under WORK and what the user does, as steps on a Brindle. A step may return where
# its row's stalls begin, when it first has to bring the window to the state the row starts from.
def open_first_folder(b):
    b.click(LEFT_LIST)
    b.key("Home", "Return")


def preview_first_file(b):
    # Choosing a file with an arrow key shows it in the preview dock.
    b.click(LEFT_LIST)
    b.key("End", "Up")


def paste_all(b):
    b.click(LEFT_LIST)
    b.key("ctrl+a", "ctrl+c")
    b.click(RIGHT_LIST)
    b.key("ctrl+v")


def update_right(b):
    b.click(LEFT_LIST)
    b.key("ctrl+a", "alt+e", "y")


def open_zip_entry(b):
    preview_first_file(b)
    b.settle(LIMIT)
    mark = b.count()  # the row is the double click alone, not the preview before it
    # The zip viewer in the preview dock lists the archive's entries; the first opens with a double click.
    b.click(ZIP_ENTRY, double=True)
    return mark


def delete_all(b):
    b.click(LEFT_LIST)
    b.key("ctrl+a", "Delete")
    b.settle(10)
    b.key("space")  # "是" has the focus in the question whether to delete


ZIP_ENTRY = (200, 624)

def count(*parts):
    path = os.path.join(*parts)
    return len(os.listdir(path)) if os.path.isdir(path) else 0


# The rows whose work goes on in the background end when their files say so.
ROWS = [
    ("100,000-file folder", "folder", open_first_folder, None),
    ("big paste (5,000 files and 256 MiB)", "paste", paste_all,
     lambda row: count(row, "right", "pasted") == 5001 and os.path.getsize(
         os.path.join(row, "right", "pasted", "big.bin")) == 256 << 20),
    ("update (5,000 new, 5,000 newer)", "update", update_right, lambda row: count(row, "right", "tree") == 10_000),
    ("10,000-entry zip", "zip", preview_first_file, None),
    ("4 MB RTF of 800,000 \\par", "rtf", preview_first_file, None),
    ("8 MB text file", "text", preview_first_file, None),
    ("text file of one 2 MB line", "line", preview_first_file, None),
    ("2 GB sparse .txt", "sparse", preview_first_file, None),
    ("GIF of four 10000x10000 frames", "gif", preview_first_file, None),
    ("named pipe called a.jpg", "fifo", preview_first_file, None),
    ("double-click of one zip entry", "zip", open_zip_entry, None),
    ("delete of 5,000 files to trash", "trash", delete_all, lambda row: count(row, "left") == 0),
]

OPTIONS = b"[File]\r\nCopyAnswer=0\r\nDefaultCompare=1\r\nCompareType=1\r\n"

print(f"{'row':40} {'longest stall':>14}  {'stalls over 100 ms':>18}  in")
for title, folder, drive, finished in ROWS:
    if wanted and folder not in wanted:
        continue
    row = os.path.join(work, folder)
    prepare(folder, row)
    home = os.path.join(work, "home")
    shutil.rmtree(home, ignore_errors=True)
    os.makedirs(home)
    with open(os.path.join(home, "BROPTION.INI"), "wb") as f:
        f.write(OPTIONS)
    b = Brindle(row, home)
    try:
        b.settle(LIMIT)
        mark = b.count()
        mark = drive(b) or mark
        settled = b.settle(LIMIT, finished and (lambda: finished(row)))
        stalls = b.since(mark)
        # A stall still going on has no line yet: its length so far is how long the thread has been busy
        # since it last got back to its loop (the last line, which the loop's answer ended).
        ongoing = 0
        if not settled and b.busy_since is not None:
            since = max([b.busy_since] + [t for t, _, _ in b.since(0)[-1:]])
            ongoing = int((time.monotonic() - since) * 1000)
    finally:
        b.close()
    if folder == "trash":
        subprocess.run([sys.executable, os.path.join(os.path.dirname(__file__), "make_rows.py"), work], check=True)
    longest = max(stalls, key=lambda s: s[1], default=None)
    over = sum(1 for s in stalls if s[1] > GOAL_MS) + (1 if ongoing > GOAL_MS else 0)
    if ongoing and (not longest or ongoing > longest[1]):
        figure, where = f">= {ongoing} ms", f"still not answering after {int(LIMIT)} s"
    else:
        figure = f"{longest[1]} ms" if longest else "none"
        where = longest[2] if longest else ""
        if not settled:
            figure = ">= " + figure
            where += f" (still busy after {int(LIMIT)} s)"
    print(f"{title:40} {figure:>14}  {over:>18}  {where}", flush=True)
    if os.environ.get("BRINDLE_STALL_VERBOSE"):
        for _, ms, what in stalls:
            print(f"    {ms:6} ms  {what}")
