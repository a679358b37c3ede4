"""Prints the median time of every command over the rounds of one comparison, and the ratio of
the first command (peldora-cli) to each of the others."""
import json
import statistics
import sys

name, files = sys.argv[1], sys.argv[2:]
times = {}
for path in files:
    with open(path) as f:
        for result in json.load(f)["results"]:
            times.setdefault(result["command"], []).extend(result["times"])

commands = list(times)
medians = {command: statistics.median(times[command]) for command in commands}
print(f"== {name} ({len(files)} rounds)")
ours = medians[commands[0]]
for command in commands:
    ratio = "" if command == commands[0] else f"  peldora / this = {ours / medians[command]:.3f}"
    print(f"  {medians[command]:7.3f} s  {command}{ratio}")
