#!/usr/bin/env python3
"""bench/ratios.py CORPUS RESULTS: prints the benchmark's tables from what
bench/run left in RESULTS: per archive NAME, hyperfine's NAME.json with a
command per program, and per program NAME.PROGRAM.strace (strace -c -f) and
NAME.PROGRAM.time (/usr/bin/time -v), PROGRAM as in FILE_NAMES. CORPUS holds
the archives and their manifest."""
import json
import os
import re
import statistics
import sys

PROGRAMS = ["floor", "floor+sec", "atrexpand", "PARTCONV"]
FLOOR, SECTORS, ATREXPAND, PARTCONV = PROGRAMS
READS = {"read", "pread64", "readv"}
WRITES = {"write", "pwrite64", "writev", "pwritev", "pwritev2"}
# Beyond the floor's calls each program may make those its work needs and at
# most this many more: the console, the terminal tests, the signal
# handlers, the file checks the floor does not make.
FEW = 12


# The programs' names in bench/run's commands and file names.
FILE_NAMES = {FLOOR: "floor", SECTORS: "floor-sec", ATREXPAND: "atrexpand", PARTCONV: "partconv"}


def syscalls(path):
    """strace -c's table: % time, seconds, usecs/call, calls, [errors,]
    syscall. The loader's reads of the C library count as reads."""
    c = {"total": 0.0, "reads": 0.0, "writes": 0.0, "seeks": 0.0, "handlers": 0.0}
    with open(path) as f:
        for line in f:
            t = line.split()
            if len(t) < 5 or not re.fullmatch(r"[0-9.]+", t[0]):
                continue
            n, name = float(t[3]), t[-1]
            if name == "total":
                c["total"] = n
            elif name in READS:
                c["reads"] += n
            elif name in WRITES:
                c["writes"] += n
            elif name == "lseek":
                c["seeks"] += n
            elif name == "rt_sigaction":
                c["handlers"] += n
    return c


def peak_kib(path):
    with open(path) as f:
        m = re.search(r"Maximum resident set size \(kbytes\): (\d+)", f.read())
    if not m:
        sys.exit(f"bench/ratios.py: no peak memory in {path}")
    return float(m.group(1))


def load(corpus, results):
    archives = []
    with open(os.path.join(corpus, "manifest")) as f:
        for line in f:
            set_name, name, image_size, blocks = line.split()
            base = os.path.join(results, name.removesuffix(".dcm"))
            with open(base + ".json") as j:
                runs = {r["command"]: r for r in json.load(j)["results"]}
            missing = [n for n in FILE_NAMES.values() if n not in runs]
            if missing:
                sys.exit(f"bench/ratios.py: {base}.json has no command {', '.join(missing)}")
            archives.append({
                "set": set_name,
                # the corpus's disk, both pass counts together
                "group": name.rsplit("-", 1)[0] if set_name == "corpus" else "",
                "bytes": os.path.getsize(os.path.join(corpus, name)),
                "image": int(image_size),
                "blocks": int(blocks),
                "runs": min(len(r["times"]) for r in runs.values()),
                "time": {p: runs[FILE_NAMES[p]]["median"] for p in PROGRAMS},
                "calls": {p: syscalls(f"{base}.{FILE_NAMES[p]}.strace") for p in PROGRAMS},
                "peak": {p: peak_kib(f"{base}.{FILE_NAMES[p]}.time") for p in PROGRAMS},
            })
    if not archives:
        sys.exit("bench/ratios.py: empty manifest")
    return archives


def mean(values):
    return statistics.fmean(values)


def kib(n):
    return f"{n / 1024:.1f} KiB"


def in_order(values):
    return list(dict.fromkeys(values))


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: bench/ratios.py CORPUS RESULTS")
    archives = load(sys.argv[1], sys.argv[2])

    def members(key):
        return [a for a in archives if key in (a["set"], a["group"])]

    def time_of(key, p):
        return mean([a["time"][p] for a in members(key)])

    def calls_of(key, p):
        return {k: mean([a["calls"][p][k] for a in members(key)]) for k in ("total", "reads", "writes", "seeks", "handlers")}

    def peak_of(key, p):
        return max(a["peak"][p] for a in members(key))

    print("\nfloor+sec: the floor, then one positioned write of a sector's length per sector block")
    all_met = True
    for s in in_order(a["set"] for a in archives):
        m = members(s)
        n = len(m)
        print(f"\n{s}: {n} archive{'' if n == 1 else 's'}; per archive {kib(mean([a['bytes'] for a in m]))} of archive, "
              f"{kib(mean([a['image'] for a in m]))} of image, {mean([a['blocks'] for a in m]):.1f} sector blocks; "
              f"median of {min(a['runs'] for a in m)} runs")
        print(f"  {'program':<10} {'time/archive':>12} {'x floor':>9} {'syscalls':>10} {'reads':>8} {'writes':>8} "
              f"{'lseeks':>8} {'peak RSS':>11}")
        floor = time_of(s, FLOOR)
        for p in PROGRAMS:
            c = calls_of(s, p)
            print(f"  {p:<10} {time_of(s, p) * 1e3:9.3f} ms {time_of(s, p) / floor:8.2f}x {c['total']:10.1f} "
                  f"{c['reads']:8.1f} {c['writes']:8.1f} {c['seeks']:8.1f} {peak_of(s, p):7.0f} KiB")
        if s != "corpus":
            continue

        print("\n  per disk (one and three passes together): time per archive, and x floor")
        print(f"  {'disk':<18} {'archive':>11} {'blocks':>7} {'floor':>10} {'atrexpand':>18} {'PARTCONV':>18} {'x flr+sec':>9}")
        for g in in_order(a["group"] for a in m):
            f = time_of(g, FLOOR)
            ax, pc = time_of(g, ATREXPAND), time_of(g, PARTCONV)
            print(f"  {g:<18} {kib(mean([a['bytes'] for a in members(g)])):>11} "
                  f"{mean([a['blocks'] for a in members(g)]):7.0f} {f * 1e3:7.3f} ms {ax * 1e3:8.3f} ms {ax / f:5.2f}x "
                  f"{pc * 1e3:8.3f} ms {pc / f:5.2f}x {pc / time_of(g, SECTORS):8.2f}x")

        # The work's own calls: for atrexpand a seek per explicit sector
        # number, which also ends a run of buffered sectors with a write; for
        # PARTCONV one write per placed sector.
        fl, ax, pc = calls_of(s, FLOOR), calls_of(s, ATREXPAND), calls_of(s, PARTCONV)
        blocks = mean([a["blocks"] for a in m])
        ax_ratio, pc_ratio = time_of(s, ATREXPAND) / floor, time_of(s, PARTCONV) / floor
        # atrexpand sets a handler for each signal that ends a process (so
        # that none leaves its image behind): one call each, counted apart.
        ax_rest = ax["total"] - fl["total"] - 2 * ax["seeks"] - ax["handlers"]
        pc_rest = pc["total"] - fl["total"] - blocks
        max_peak = max(peak_of(s, ATREXPAND), peak_of(s, PARTCONV))
        targets = [
            ("atrexpand time", ax_ratio <= 1.3, f"{ax_ratio:.2f}x the floor, target 1.3x"),
            ("PARTCONV time", pc_ratio <= 2.0,
             f"{pc_ratio:.2f}x the floor, target 2x ({time_of(s, PARTCONV) / time_of(s, SECTORS):.2f}x floor+sec)"),
            ("atrexpand system calls", ax_rest <= FEW,
             f"{ax['total']:.1f} = floor {fl['total']:.1f} + 2 x {ax['seeks']:.1f} seeks + "
             f"{ax['handlers']:.1f} signal handlers + {ax_rest:.1f} others (a few: at most {FEW})"),
            ("PARTCONV system calls", pc_rest <= FEW,
             f"{pc['total']:.1f} = floor {fl['total']:.1f} + {blocks:.1f} placed sectors + {pc_rest:.1f} others "
             f"(a few: at most {FEW})"),
            ("peak memory", max_peak < 4096, f"{max_peak:.0f} KiB at most, target under 4096 KiB"),
        ]
        print("\n  targets, on the corpus:")
        for what, met, detail in targets:
            print(f"    {what:<24} {'met' if met else 'NOT MET':<8} {detail}")
            all_met = all_met and met

    # Scaling: the cost of each extra pass, from 1 to 10 and from 10 to 100.
    passes = sorted((int(s.removeprefix("passes-")), s) for s in in_order(a["set"] for a in archives)
                    if s.startswith("passes-"))
    if len(passes) >= 2:
        print("\nscaling: time per extra pass of the same disk")
        for (n0, s0), (n1, s1) in zip(passes, passes[1:]):
            per_pass = "  ".join(f"{p} {(time_of(s1, p) - time_of(s0, p)) * 1e3 / (n1 - n0):.3f} ms" for p in PROGRAMS)
            print(f"  {n0:3d} to {n1:3d} passes:  {per_pass}")
    print("\nAll targets met." if all_met else "\nSome targets are not met.")


if __name__ == "__main__":
    main()
