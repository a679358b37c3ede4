"""Prints the median wall time of every command over the rounds of one comparison with its median
CPU time (user and system, of the process and its children) and the share of the cores that
kept busy (CPU / (wall x cores)), the ratio of the first command (peldora-cli) to each of the
others, and whether each ratio is within its goal.

    summarize.py TITLE GOALS ROUND.json...    GOALS: one ceiling per reference command, in
                                              order, "-" where there is none ("0.75 0.90")
With --cores N (default 2), the share is of N cores. With --report FILE, each ratio with a goal is also appended to FILE as "TITLE|COMMAND|RATIO|GOAL",
for the summary at the end of the run."""
import json
import statistics
import sys

args = sys.argv[1:]
report = None
cores = 2
while args[0] in ("--report", "--cores"):
    if args[0] == "--report":
        report = args[1]
    else:
        cores = int(args[1])
    args = args[2:]
name, goals, files = args[0], args[1].split(), args[2:]
times = {}
cpu = {}
for path in files:
    with open(path) as f:
        for result in json.load(f)["results"]:
            times.setdefault(result["command"], []).extend(result["times"])
            # One run a round: the means are that run's figures.
            cpu.setdefault(result["command"], []).append(result["user"] + result["system"])

commands = list(times)
medians = {command: statistics.median(times[command]) for command in commands}
print(f"== {name} ({len(files)} rounds)")
ours = medians[commands[0]]
for index, command in enumerate(commands):
    cpu_median = statistics.median(cpu[command])
    share = cpu_median / (medians[command] * cores)
    line = f"  {medians[command]:7.3f} s  (CPU {cpu_median:7.3f} s, {share:4.0%} of {cores} cores)  {command}"
    if index > 0:
        ratio = ours / medians[command]
        goal = goals[index - 1] if index - 1 < len(goals) and goals[index - 1] != "-" else None
        line += f"  peldora / this = {ratio:.3f}"
        if goal is not None:
            within = ratio <= float(goal)
            line += f" (goal: at most {goal}, {'within' if within else 'OVER'})"
            if report:
                with open(report, "a") as out:
                    out.write(f"{name}|{command}|{ratio:.3f}|{goal}\n")
    print(line)
