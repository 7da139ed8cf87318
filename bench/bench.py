#!/usr/bin/python3
"""Extraction benchmark: the POSIX launcher against the physical reference
(cp -r, then rm -rf), tar, makeself and 7-Zip's console SFX, measured side by
side in one run, plus the launcher's start-up on a signed container and the
cost of reading catalogues of growing size.

Run through bench/run.sh, which installs the tools and builds the programs.
"""

import argparse
import datetime
import json
import os
import platform
import shutil
import subprocess
import sys
import time

import report
import wine_bench
from bench_common import (LAUNCHER, POSIX_REFERENCE, WINE_LAUNCHER, MiB, BenchError,
                          census_of_file, census_of_tree, file_system, fmt_mib, paired_ratio,
                          payload_plans, run_quiet, summary, write_tree)

SEVEN_ZIP_SFX = "/usr/lib/p7zip/7zCon.sfx"
TIME = "/usr/bin/time"

# Stands in for an installer: it ends at once. Asked with --census FILE it
# first writes the size of every file around it, so a run can be checked.
CHILD_SCRIPT = """#!/bin/sh
if [ "$1" = "--census" ]; then /usr/bin/find . -type f -printf '%s\\n' > "$2"; fi
exit 0
"""

BASELINE = "sfxmain (baseline)"


def write_child(path):
    with open(path, "w") as out:
        out.write(CHILD_SCRIPT)
    os.chmod(path, 0o755)


# ---------------------------------------------------------------- running


class Runner:
    """Runs the steps of one contender, timing them as a whole, with the peak
    resident set of its largest process (GNU time's "maximum resident set
    size", which covers the waited-for children too) and the CPU time of all."""

    def __init__(self, tmp, log):
        self.tmp = tmp
        self.log = log
        self.rss_file = log + ".rss"
        self.env = dict(os.environ, TMP=tmp, TEMP=tmp, TMPDIR=tmp, LC_ALL="C")

    def run(self, steps, rss_wanted=True):
        rss = 0
        cpu = 0.0
        start = time.perf_counter()
        for step in steps:
            if callable(step):
                step()
                continue
            # GNU time, small itself, reports the peak resident set; taken from
            # this process's own wait4, the figure would include the size of
            # the Python interpreter that the child was forked from.
            wrapper = [TIME, "-f", "%M", "-o", self.rss_file, "--"] if rss_wanted else []
            with open(self.log, "wb") as errors:
                process = subprocess.Popen(wrapper + step,
                                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                           stderr=errors, env=self.env, cwd=self.tmp)
                _, status, usage = os.wait4(process.pid, 0)
            process.returncode = os.waitstatus_to_exitcode(status)
            cpu += usage.ru_utime + usage.ru_stime
            if process.returncode != 0:
                with open(self.log, errors="replace") as f:
                    raise BenchError(f"{' '.join(step)} exited {process.returncode}: "
                                     f"{f.read()[-2000:]}")
            if rss_wanted:
                with open(self.rss_file) as f:
                    rss = max(rss, int(f.read().split()[-1]))
        elapsed = time.perf_counter() - start
        return elapsed, rss * 1024, cpu

    def check_empty(self, who):
        left = os.listdir(self.tmp)
        if left:
            for name in left:
                path = os.path.join(self.tmp, name)
                shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
            raise BenchError(f"{who} left {left} in {self.tmp}")


def sync():
    os.sync()


class Contender:
    """One way of doing the job: extract the tree under the temporary
    directory, (run the child,) remove it. steps(target, census) gives the
    commands; census, when not None, names a file the child writes its census
    into (self-extractors) or asks for the tree to be counted before removal."""

    def __init__(self, name, steps):
        self.name = name
        self.steps = steps


def contenders_for(stem, payload, containers):
    def launcher(path):
        def steps(target, census):
            return [[path] + (["--census", census] if census else [])]
        return steps

    def copy(target, census):
        return [["cp", "-r", payload, target]] + counted(target, census) + [["rm", "-rf", target]]

    def untar(target, census):
        return ([lambda: os.mkdir(target), ["tar", "-xf", stem + ".tar", "-C", target]]
                + counted(target, census) + [["rm", "-rf", target]])

    def makeself(target, census):
        return [[stem + ".run", "--quiet", "--noprogress", "--nodiskspace"]
                + (["--", "--census", census] if census else [])]

    def seven_zip(target, census):
        return ([[stem + ".7z.sfx", "x", "-o" + target, "-y"]] + counted(target, census)
                + [["rm", "-rf", target]])

    result = [Contender(name, launcher(path)) for name, path in containers.items()]
    result += [
        Contender(POSIX_REFERENCE, copy),
        Contender("tar -xf + rm -rf", untar),
        Contender("makeself --nocomp", makeself),
        Contender("7zCon.sfx -mx0", seven_zip),
    ]
    return result


def counted(target, census):
    if not census:
        return []

    def count():
        with open(census, "w") as out:
            for directory, _, names in os.walk(target):
                for n in names:
                    out.write(f"{os.lstat(os.path.join(directory, n)).st_size}\n")
    return [count]


def pack(stem, payload, stubs, containers, build):
    """Packs the tree in every contender's form beside stem."""
    sfxpack = os.path.join(build, "bin", "sfxpack")
    for name, path in containers.items():
        run_quiet([sfxpack, "pack", "--stub", stubs[name], "-o", path, payload])
    run_quiet(["tar", "-cf", stem + ".tar", "-C", payload, "."])
    for suffix in (".run", ".7z", ".7z.sfx"):
        if os.path.exists(stem + suffix):
            os.remove(stem + suffix)
    run_quiet(["makeself", "--nocomp", "--nomd5", "--nocrc", "--nox11", "--quiet",
               payload, stem + ".run", "benchmark payload", "./setup.exe"])
    run_quiet(["7z", "a", "-mx0", "-bd", stem + ".7z", "."], cwd=payload)
    with open(stem + ".7z.sfx", "wb") as out:
        for part in (SEVEN_ZIP_SFX, stem + ".7z"):
            with open(part, "rb") as f:
                shutil.copyfileobj(f, out, 16 * MiB)
    os.chmod(stem + ".7z.sfx", 0o755)
    os.remove(stem + ".7z")


def measure_payload(plan, stubs, work, tmp, build, runner, progress):
    """stubs: the launcher builds to measure, by name."""
    name, title, files, runs = plan
    directory = os.path.join(work, name)
    os.makedirs(directory, exist_ok=True)
    payload = os.path.join(directory, "payload")
    progress(f"{title}: writing the tree")
    write_tree(payload, files, os.path.join(directory, "payload.stamp"), write_child)
    expected = census_of_tree(payload)
    stem = os.path.join(directory, name)
    containers = {n: f"{stem}.{i}.sfx" for i, n in enumerate(stubs)}
    progress(f"{title}: packing")
    pack(stem, payload, stubs, containers, build)
    sync()

    contenders = contenders_for(stem, payload, containers)
    # One untimed run of each: reads every input into the page cache and
    # checks that every contender really delivers the whole tree.
    census = os.path.join(work, "census.txt")
    for contender in contenders:
        if os.path.exists(census):
            os.remove(census)
        runner.run(contender.steps(os.path.join(tmp, "check"), census))
        runner.check_empty(contender.name)
        got = census_of_file(census)
        if got != expected:
            raise BenchError(f"{contender.name} on {title}: {got[0]} files, {got[1]} bytes; "
                             f"expected {expected[0]} files, {expected[1]} bytes")

    samples = {c.name: [] for c in contenders}
    for r in range(runs):
        progress(f"{title}: run {r + 1} of {runs}")
        # Rotating the order puts every contender after every other in turn.
        shift = r % len(contenders)
        for contender in contenders[shift:] + contenders[:shift]:
            sync()
            samples[contender.name].append(
                runner.run(contender.steps(os.path.join(tmp, f"out{r}"), None)))
            runner.check_empty(contender.name)
    # The packed forms are made afresh every run; only the tree is kept.
    for path in containers.values():
        os.remove(path)
    for suffix in (".tar", ".run", ".7z.sfx"):
        os.remove(stem + suffix)
    return {"name": name, "title": title, "files": expected[0], "bytes": expected[1],
            "runs": runs, "samples": samples}


def measure_startup(work, tmp, build, runner, quick, progress):
    """The launcher with a payload of one tiny program, unsigned and with a
    64 KiB tail behind its trailer as a code signature leaves it."""
    directory = os.path.join(work, "d")
    payload = os.path.join(directory, "payload")
    shutil.rmtree(directory, ignore_errors=True)
    os.makedirs(payload)
    write_child(os.path.join(payload, "setup.exe"))
    unsigned = os.path.join(directory, "unsigned.sfx")
    signed = os.path.join(directory, "signed.sfx")
    run_quiet([os.path.join(build, "bin", "sfxpack"), "pack", "--stub",
               os.path.join(build, "bin", "sfxmain"), "-o", unsigned, payload])
    shutil.copyfile(unsigned, signed)
    with open(signed, "ab") as out:
        padding = -os.path.getsize(unsigned) % 8
        out.write(bytes(padding) + os.urandom(65536 - padding))
    os.chmod(signed, 0o755)
    sync()

    # Runs alternate one by one; the time is taken without the GNU time
    # wrapper, whose own start would dilute a difference of microseconds, and
    # the peak resident set from one more run of each.
    pairs = 10 if quick else 201
    names = {"unsigned": unsigned, "signed (64 KiB tail)": signed}
    results = {name: [] for name in names}
    rss = {}
    for name, path in names.items():
        rss[name] = runner.run([[path]])[1]
    progress(f"(d) start-up: {pairs} runs of each")
    for i in range(pairs):
        order = list(names) if i % 2 == 0 else list(reversed(names))
        for name in order:
            elapsed, _, cpu = runner.run([[names[name]]], rss_wanted=False)
            results[name].append((elapsed, rss[name], cpu))
        runner.check_empty("the launcher")
    return {"runs": pairs, "samples": results}


def measure_catalogue(build, work, quick, progress):
    progress("(e) catalogue loading")
    program = os.path.join(build, "bin", "sfx_catalogue_bench")
    out = os.path.join(work, "catalogue.json")
    argv = [program, "--benchmark_format=console", "--benchmark_out_format=json",
            "--benchmark_out=" + out]
    argv += (["--benchmark_min_time=0.01", "--benchmark_repetitions=1"] if quick else
             ["--benchmark_min_time=0.5", "--benchmark_repetitions=5",
              "--benchmark_report_aggregates_only=true"])
    run_quiet(argv, env=dict(os.environ, TMPDIR=work))
    with open(out) as f:
        data = json.load(f)
    rows = {}
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        if "/" not in b["name"] or "BigO" in b["name"] or "RMS" in b["name"]:
            continue
        count = int(b["name"].split("/")[1].split("_")[0])
        rows[count] = {"real_ms": b["real_time"], "cpu_ms": b["cpu_time"]}
    return {"rows": rows, "context": data.get("context", {})}


# ---------------------------------------------------------------- report


def machine():
    def first(path, key):
        try:
            with open(path) as f:
                for line in f:
                    if line.startswith(key):
                        return line.split(":", 1)[1].strip()
        except OSError:
            pass
        return "unknown"
    return {
        "nproc": len(os.sched_getaffinity(0)),
        "memory": first("/proc/meminfo", "MemTotal"),
        "cpu": first("/proc/cpuinfo", "model name"),
        "kernel": platform.release(),
    }


def tool_versions():
    def line(argv, pick=0):
        try:
            out = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                 stdin=subprocess.DEVNULL, timeout=10).stdout.decode()
            lines = [l for l in out.splitlines() if l.strip()]
            return lines[pick].strip() if lines else "?"
        except (OSError, subprocess.TimeoutExpired):
            return "?"
    return {
        "cp": line(["cp", "--version"]),
        "tar": line(["tar", "--version"]),
        "makeself": line(["makeself", "--version"]),
        "7zCon.sfx": line([SEVEN_ZIP_SFX, "-h"]),
    }


RATIO_LIMIT = 1.05
RSS_LIMIT = 4 * MiB
PEERS = ("tar", "makeself", "7z")


def judge(payloads, startup, catalogue):
    """The targets, each as (text, measured, met)."""
    targets = []
    for p in payloads:
        samples = p["samples"]
        ours = samples[LAUNCHER]
        ratio = paired_ratio(ours, samples[POSIX_REFERENCE])
        targets.append((f"{p['name']}: at most {RATIO_LIMIT} × {POSIX_REFERENCE}",
                        f"{ratio:.2f} ×", ratio <= RATIO_LIMIT))
        # Against the peer that comes closest.
        peer = max((n for n in samples if n.startswith(PEERS)),
                   key=lambda n: paired_ratio(ours, samples[n]))
        ratio = paired_ratio(ours, samples[peer])
        targets.append((f"{p['name']}: faster than tar, makeself and 7zCon.sfx",
                        f"{ratio:.2f} × {peer}", ratio < 1))
        rss = summary(ours)["rss"]
        targets.append((f"{p['name']}: peak RSS below {RSS_LIMIT // MiB} MiB", fmt_mib(rss),
                        rss < RSS_LIMIT))
    if len(payloads) > 1:
        rss = [summary(p["samples"][LAUNCHER])["rss"] for p in payloads]
        names = ", ".join(f"({p['name']})" for p in payloads)
        targets.append((f"peak RSS flat: the same for {names} (within 256 KiB)",
                        " ".join(fmt_mib(r) for r in rss), max(rss) - min(rss) <= 256 * 1024))
    if startup:
        ratio = paired_ratio(startup["samples"]["signed (64 KiB tail)"],
                             startup["samples"]["unsigned"])
        targets.append(("d: signed within 1.05 × unsigned", f"{ratio:.3f} ×", ratio <= 1.05))
    if catalogue and {10000, 100000} <= set(catalogue["rows"]):
        r = catalogue["rows"]
        ratio = r[100000]["cpu_ms"] / r[10000]["cpu_ms"]
        targets.append(("e: 100,000 elements at most 12 × 10,000 (CPU time)", f"{ratio:.1f} ×",
                        ratio <= 12))
    return targets


# ---------------------------------------------------------------- main


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", required=True, help="build directory with bin/sfxmain")
    parser.add_argument("--work", required=True, help="scratch directory (payloads, tmp)")
    parser.add_argument("--quick", action="store_true", help="small payloads, one or two runs")
    parser.add_argument("--report", help="where RESULTS.md goes")
    parser.add_argument("--plot", help="where the PNG goes (beside the report)")
    parser.add_argument("--baseline", help="another launcher build to measure beside ours")
    parser.add_argument("--baseline-name", default=BASELINE, help="its name in the report")
    parser.add_argument("--only", help="payloads to measure, e.g. 'bc' or 'de'; w: every "
                        "measurement under Wine", default="abcdew")
    parser.add_argument("--windows-build", help="cross build with bin/sfxmain.exe and the "
                        "benchmark's Windows programs (needed for w)")
    parser.add_argument("--baseline-exe", help="another sfxmain.exe to measure under Wine")
    parser.add_argument("--wine-prefix", help="the benchmark's own Wine prefix, made when "
                        "missing (needed for w)")
    parser.add_argument("--command", default="bash bench/run.sh")
    args = parser.parse_args()

    build, work = os.path.abspath(args.build), os.path.abspath(args.work)
    tmp = os.path.join(work, "tmp")
    os.makedirs(tmp, exist_ok=True)
    stubs = {LAUNCHER: os.path.join(build, "bin", "sfxmain")}
    if args.baseline:
        stubs[args.baseline_name] = os.path.abspath(args.baseline)
    runner = Runner(tmp, os.path.join(work, "stderr.txt"))
    runner.check_empty("an earlier run")
    started = time.time()

    def progress(text):
        print(f"[{time.time() - started:6.1f} s] {text}", flush=True)

    results = {
        "date": datetime.datetime.now().strftime("%Y-%m-%d %H:%M"),
        "machine": machine(),
        "tmp": tmp,
        "fs": file_system(tmp),
        "tools": tool_versions(),
        "load_before": " ".join(open("/proc/loadavg").read().split()[:3]),
        "payloads": [],
        "quick": args.quick,
    }
    for plan in payload_plans("posix quick" if args.quick else "posix"):
        if plan[0] in args.only:
            results["payloads"].append(
                measure_payload(plan, stubs, work, tmp, build, runner, progress))
    if "d" in args.only:
        results["startup"] = measure_startup(work, tmp, build, runner, args.quick, progress)
    if "e" in args.only:
        results["catalogue"] = measure_catalogue(build, work, args.quick, progress)
    if "w" in args.only:
        launchers = {WINE_LAUNCHER: os.path.join(args.windows_build, "bin", "sfxmain.exe")}
        if args.baseline_exe:
            name = args.baseline_name.replace(LAUNCHER, WINE_LAUNCHER, 1)
            launchers[name] = os.path.abspath(args.baseline_exe)
        results["wine"] = wine_bench.measure(
            args.quick, work, os.path.abspath(args.windows_build), launchers,
            os.path.join(build, "bin", "sfxpack"), args.wine_prefix, progress)
    results["load_after"] = " ".join(open("/proc/loadavg").read().split()[:3])
    results["targets"] = judge(results["payloads"], results.get("startup"),
                               results.get("catalogue"))

    report_path = args.report or os.path.join(work, "RESULTS.md")
    plot_path = args.plot or os.path.join(os.path.dirname(report_path), "results.png")
    with open(os.path.join(work, "results.json"), "w") as out:
        json.dump(results, out, indent=1)
    plotted = report.plot(plot_path, results["payloads"], results.get("wine"))
    report.write_report(report_path, os.path.basename(plot_path) if plotted else "(no plot)",
                        results, args.command)
    print(f"[{time.time() - started:6.1f} s] report: {report_path}")
    if args.quick:
        print("quick run: the suite works; its figures are too small to judge")
        return
    wine_targets = results["wine"]["targets"] if results.get("wine") else []
    for text, measured, ok in results["targets"] + wine_targets:
        print(f"  {'ok  ' if ok else 'MISS'} {text}: {measured}")


if __name__ == "__main__":
    try:
        main()
    except BenchError as error:
        print(f"bench: {error}", file=sys.stderr)
        sys.exit(1)
