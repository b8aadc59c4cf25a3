#!/usr/bin/env python3
"""Times two commands in turn, A B A B ..., as whole processes.

Each run is one posix_spawn and its wait, timed with the monotonic clock;
the ratio A/B is taken pair by pair, so that a change in the machine's
speed while it runs falls on both commands of a pair alike. Prints one
line: the median wall time of A and of B in ms, the median of the ratios,
its lowest and highest.

  pairs.py [-n 21] [--warmup 2] [--fresh PATH] -- A ... --vs B ...

--fresh removes PATH before every run, outside the timing: a command
that writes it then makes a new file each time instead of rewriting one.
Output of both commands goes to /dev/null.
"""

import argparse
import os
import statistics
import sys
import time


def run_once(argv, fresh):
    if fresh:
        try:
            os.unlink(fresh)
        except FileNotFoundError:
            pass
    null = os.open(os.devnull, os.O_WRONLY)
    try:
        actions = [(os.POSIX_SPAWN_DUP2, null, 1), (os.POSIX_SPAWN_DUP2, null, 2)]
        start = time.perf_counter_ns()
        pid = os.posix_spawnp(argv[0], argv, os.environ, file_actions=actions)
        _, status = os.waitpid(pid, 0)
        wall = time.perf_counter_ns() - start
    finally:
        os.close(null)
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        sys.exit("%s ended with %d" % (" ".join(argv), code))
    return wall / 1e6


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("-n", type=int, default=21)
    parser.add_argument("--warmup", type=int, default=2)
    parser.add_argument("--fresh")
    parser.add_argument("commands", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    words = args.commands[1:] if args.commands[:1] == ["--"] else args.commands
    if "--vs" not in words:
        sys.exit("usage: pairs.py [-n N] [--fresh PATH] -- A ... --vs B ...")
    split = words.index("--vs")
    a, b = words[:split], words[split + 1:]
    for _ in range(args.warmup):
        run_once(a, args.fresh)
        run_once(b, args.fresh)
    walls_a, walls_b, ratios = [], [], []
    for _ in range(args.n):
        walls_a.append(run_once(a, args.fresh))
        walls_b.append(run_once(b, args.fresh))
        ratios.append(walls_a[-1] / walls_b[-1])
    print("%.3f %.3f %.3f %.3f %.3f" % (statistics.median(walls_a), statistics.median(walls_b),
                                        statistics.median(ratios), min(ratios), max(ratios)))


if __name__ == "__main__":
    main()
