"""Runs one command and prints its cost in one row of bench/scale.sh's table.

Samples every 20 ms the open descriptors of the command and of its children, and the hidden
temporary files (".NAME.part") in the output folder; the peak resident memory is the kernel's
own count of the largest process (wait4's rusage).
"""
import os
import subprocess
import sys
import time


def tree(root):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                parent = int(stat.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(parent, []).append(int(entry))
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo.extend(children.get(pid, []))
    return found


def descriptors(pids):
    total = 0
    for pid in pids:
        try:
            total += len(os.listdir(f"/proc/{pid}/fd"))
        except OSError:
            pass
    return total


def temporaries(folder):
    count = 0
    for _, _, names in os.walk(folder):
        count += sum(name.startswith(".") and name.endswith(".part") for name in names)
    return count


def main():
    label, files, folder, command = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4:]
    start = time.monotonic()
    # The log goes nowhere: printing 50,000 lines would be measured too.
    pid = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).pid
    peak_fds = peak_parts = 0
    while True:
        done, status, usage = os.wait4(pid, os.WNOHANG)
        if done:
            break
        peak_fds = max(peak_fds, descriptors(tree(pid)))
        peak_parts = max(peak_parts, temporaries(folder))
        time.sleep(0.02)
    seconds = time.monotonic() - start
    megabytes = usage.ru_maxrss / 1024
    code = os.waitstatus_to_exitcode(status)
    note = "" if code == 0 else f"  (exit {code})"
    print(f"  {label:28} {files:8} {1000 * seconds / files:12.3f} {peak_fds:10} {peak_parts:10} "
          f"{megabytes:12.1f} {1024 * megabytes / files:12.2f}{note}", flush=True)


main()
