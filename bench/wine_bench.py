"""The Windows launcher under Wine, against the same job done by an NSIS
package and by a program that only copies the tree with CopyFileW.

Every contender runs from Linux as `wine PROGRAM`, one process after the other,
in a Wine prefix of the benchmark's own: its directory for temporary files is
the run's, no other program runs in it, and its persistent wineserver spares
every run the start of Wine's services.
"""

import mmap
import os
import shutil
import statistics
import subprocess
import time

from bench_common import (MiB, BenchError, census_of_file, census_of_tree, fmt_time,
                          human_size, installer_like_files, run_quiet, verdict, write_tree)

LAUNCHER = "sfxmain.exe"
NSIS = "NSIS"
COPY = "CopyFileW"
BARE = "bare program"

# How long Wine's desktop process may outlive the program that started it
# before a run gives up waiting for it.
DESKTOP_WAIT = 60

# The NSIS package: the tree into a fresh directory under TEMP, the program
# run with the package's own arguments, the directory removed. No compression
# and no CRC check of the package, so that it does the launcher's job.
NSIS_SCRIPT = r"""Unicode true
SetCompress off
CRCCheck off
SilentInstall silent
RequestExecutionLevel user
Name "benchmark payload"
OutFile "{out}"
!include FileFunc.nsh
Section
  GetTempFileName $0
  Delete $0
  CreateDirectory $0
  SetOutPath $0
  File /r "{payload}/*"
  ${{GetParameters}} $1
  ExecWait '"$0\setup.exe" $1'
  SetOutPath $TEMP
  RMDir /r $0
SectionEnd
"""


def plans(quick):
    """Name, title, files as (relative path, size), timed rounds."""
    one_file = 16 * MiB if quick else 256 * MiB
    a = [("data.bin", one_file)]
    directories, per_directory = (4, 50) if quick else (50, 100)
    b = [(f"d{d:02}/f{f:03}.dat", 4096) for d in range(directories) for f in range(per_directory)]
    c = installer_like_files()
    rounds = (1, 1, 1) if quick else (9, 9, 15)
    return [
        ("a", f"(a) one file of {human_size(one_file)}", a, rounds[0]),
        ("b", f"(b) {len(b):,} files of 4 KiB in {directories} directories", b, rounds[1]),
        ("c", f"(c) installer-like: {len(c) + 1} files, "
              f"{human_size(sum(s for _, s in c))}, two directories", c, rounds[2]),
    ]


def startup_rounds(quick):
    return 3 if quick else 25


# ---------------------------------------------------------------- Wine


class WinePrefix:
    """The benchmark's prefix, its wineserver, and the runs of its programs."""

    def __init__(self, path, tmp, log):
        self.path = os.path.abspath(path)
        self.tmp = tmp
        self.log = log
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": os.environ.get("HOME", "/root"),
            "WINEPREFIX": self.path,
            "WINEARCH": "win32",
            "WINEDEBUG": "-all",
            # Nothing here needs .NET or a browser engine: no install prompts.
            "WINEDLLOVERRIDES": "mscoree,mshtml=",
            "LC_ALL": "C.UTF-8",
        }
        self.server = None

    def native(self, path):
        """The name Wine's drive Z: (the Unix root) gives a Unix path."""
        return "Z:" + os.path.abspath(path).replace("/", "\\")

    def _quiet(self, argv):
        """Runs a Wine tool. Its output goes to the log file, never to a pipe:
        the services a first run starts inherit the descriptors and hold a
        pipe open long after the tool itself has ended."""
        with open(self.log, "wb") as log:
            status = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                    env=self.env).returncode
        if status != 0:
            with open(self.log, errors="replace") as f:
                raise BenchError(f"{' '.join(argv)} failed ({status}): {f.read()[-2000:]}")

    def start(self, progress):
        if not os.path.exists(os.path.join(self.path, "system.reg")):
            progress(f"creating the Wine prefix {self.path}")
            shutil.rmtree(self.path, ignore_errors=True)
            os.makedirs(self.path)
            self._quiet(["wineboot", "-i"])
            self._quiet(["wineserver", "-w"])
        self.server = subprocess.Popen(["wineserver", "-f", "-p"], stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                       env=self.env)
        # The first program starts the prefix's services; the registry then
        # names the run's own directory for temporary files (Wine ignores the
        # TMP and TEMP of the Unix side).
        self._quiet(["wine", "cmd", "/c", "exit 0"])
        for name in ("TMP", "TEMP"):
            self._quiet(["wine", "reg", "add", r"HKCU\Environment", "/v", name, "/t", "REG_SZ",
                         "/d", self.native(self.tmp), "/f"])

    def stop(self):
        """Ends every process of this prefix, its server last: the prefix is
        the benchmark's own, so they are all the benchmark's."""
        if self.server is None:
            return
        subprocess.run(["wineserver", "-k"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            self.server.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.server.kill()
            self.server.wait()
        self.server = None

    def run(self, argv):
        """Runs wine PROGRAM ARGS to its end; the wall-clock seconds it took."""
        start = time.perf_counter()
        with open(self.log, "wb") as log:
            process = subprocess.Popen(["wine"] + argv, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=log, env=self.env,
                                       cwd=self.tmp)
            _, status, _ = os.wait4(process.pid, 0)
        elapsed = time.perf_counter() - start
        process.returncode = os.waitstatus_to_exitcode(status)
        if process.returncode != 0:
            with open(self.log, errors="replace") as f:
                raise BenchError(f"wine {' '.join(argv)} exited {process.returncode}: "
                                 f"{f.read()[-2000:]}")
        return elapsed

    def desktop_running(self):
        """True while Wine's desktop process (explorer.exe /desktop, started
        by the first program that makes a window) lives in this prefix."""
        wanted = b"WINEPREFIX=" + self.path.encode()
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    if b"explorer.exe" not in f.read().lower():
                        continue
                with open(f"/proc/{pid}/environ", "rb") as f:
                    if wanted in f.read().split(b"\0"):
                        return True
            except OSError:
                continue
        return False

    def settle(self, payload_bytes):
        """What a noisy VM needs before a timed run: no dirty pages of the last
        run left to write, no desktop process of the last run still busy, and
        as much memory as the payload taken back from the host, which this VM
        hands freed memory to and has to ask for it again."""
        os.sync()
        deadline = time.monotonic() + DESKTOP_WAIT
        while self.desktop_running():
            if time.monotonic() > deadline:
                raise BenchError(f"Wine's desktop process still runs after {DESKTOP_WAIT} s")
            time.sleep(0.05)
        touch_memory(payload_bytes)

    def check_empty(self, who):
        left = os.listdir(self.tmp)
        if left:
            for name in left:
                path = os.path.join(self.tmp, name)
                shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
            raise BenchError(f"{who} left {left} in {self.tmp}")


def touch_memory(size):
    block = b"\1" * MiB
    with mmap.mmap(-1, max(size, MiB)) as memory:
        for offset in range(0, len(memory), MiB):
            n = min(MiB, len(memory) - offset)
            memory[offset:offset + n] = block[:n]


# ---------------------------------------------------------------- contenders


class Contender:
    """argv(census) gives the wine arguments of one run; census, when not
    None, names the file (Windows path) the run writes its census into."""

    def __init__(self, name, argv):
        self.name = name
        self.argv = argv


def make_contenders(prefix, stem, payload, launchers, programs, sfxpack):
    """Packs the tree for every contender; launchers: name -> sfxmain.exe."""
    contenders = []
    for index, (name, stub) in enumerate(launchers.items()):
        container = f"{stem}.{index}.exe"
        run_quiet([sfxpack, "pack", "--stub", stub, "-o", container, payload])
        contenders.append(Contender(name, with_census([container])))
    package = stem + ".nsis.exe"
    script = stem + ".nsi"
    with open(script, "w") as out:
        out.write(NSIS_SCRIPT.format(out=package, payload=payload))
    run_quiet(["makensis", "-V2", script])
    contenders.append(Contender(NSIS, with_census([package])))
    copy = [os.path.join(programs, "copy_tree.exe"), prefix.native(payload)]
    contenders.append(Contender(COPY, with_census(copy)))
    return contenders


def with_census(argv):
    return lambda census: argv + (["--census", census] if census else [])


def check_contenders(prefix, contenders, payload, work):
    """One untimed run of each: reads every input into the page cache and
    checks that every contender really delivers the whole tree."""
    expected = census_of_tree(payload)
    census = os.path.join(work, "census.txt")
    for contender in contenders:
        if os.path.exists(census):
            os.remove(census)
        prefix.run(contender.argv(prefix.native(census)))
        prefix.check_empty(contender.name)
        got = census_of_file(census) if os.path.exists(census) else (0, 0)
        if got != expected:
            raise BenchError(f"{contender.name} under Wine: {got[0]} files, {got[1]} bytes; "
                             f"expected {expected[0]} files, {expected[1]} bytes")
    return expected


def timed_rounds(prefix, contenders, rounds, settle_bytes, progress, title):
    samples = {c.name: [] for c in contenders}
    for r in range(rounds):
        progress(f"Wine {title}: round {r + 1} of {rounds}")
        # Rotating the order puts every contender after every other in turn.
        shift = r % len(contenders)
        for contender in contenders[shift:] + contenders[:shift]:
            prefix.settle(settle_bytes)
            samples[contender.name].append(prefix.run(contender.argv(None)))
            prefix.check_empty(contender.name)
    return samples


def measure(quick, work, windows_build, launchers, sfxpack, prefix_path, progress):
    """launchers: name -> sfxmain.exe to measure, ours first."""
    work = os.path.join(work, "wine")
    tmp = os.path.join(work, "tmp")
    os.makedirs(tmp, exist_ok=True)
    programs = os.path.join(windows_build, "bin")
    stand_in = os.path.join(programs, "installer_stand_in.exe")

    def write_stand_in(path):
        shutil.copyfile(stand_in, path)

    prefix = WinePrefix(prefix_path, tmp, os.path.join(work, "wine.log"))
    prefix.check_empty("an earlier run")
    results = {"payloads": [], "quick": quick, "launchers": list(launchers)}
    try:
        prefix.start(progress)
        for name, title, files, rounds in plans(quick):
            directory = os.path.join(work, name)
            payload = os.path.join(directory, "payload")
            os.makedirs(directory, exist_ok=True)
            progress(f"Wine {title}: writing the tree and packing")
            write_tree(payload, files, os.path.join(directory, "payload.stamp"), write_stand_in)
            contenders = make_contenders(prefix, os.path.join(directory, name), payload,
                                         launchers, programs, sfxpack)
            expected = check_contenders(prefix, contenders, payload, work)
            samples = timed_rounds(prefix, contenders, rounds, expected[1], progress, title)
            results["payloads"].append({"name": name, "title": title, "files": expected[0],
                                        "bytes": expected[1], "rounds": rounds,
                                        "samples": samples})
        results["startup"] = measure_startup(prefix, work, launchers, programs, sfxpack,
                                             stand_in, write_stand_in, quick, progress)
        results["versions"] = versions(prefix)
    finally:
        prefix.stop()
    results["targets"] = judge(results)
    return results


def measure_startup(prefix, work, launchers, programs, sfxpack, stand_in, write_stand_in, quick,
                    progress):
    """Every contender with a tree of the program alone, and the program
    started by itself: the unit a start of Wine costs."""
    directory = os.path.join(work, "d")
    payload = os.path.join(directory, "payload")
    shutil.rmtree(directory, ignore_errors=True)
    os.makedirs(payload)
    write_stand_in(os.path.join(payload, "setup.exe"))
    contenders = make_contenders(prefix, os.path.join(directory, "d"), payload, launchers,
                                 programs, sfxpack)
    check_contenders(prefix, contenders, payload, work)
    contenders.append(Contender(BARE, lambda census: [stand_in]))
    rounds = startup_rounds(quick)
    samples = timed_rounds(prefix, contenders, rounds, MiB, progress, "(d) start-up")
    return {"name": "d", "title": "(d) start-up: a tree of the program alone",
            "rounds": rounds, "samples": samples}


def versions(prefix):
    def first_line(argv, env=None):
        try:
            out = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, env=env, timeout=20).stdout.decode()
            return out.strip().splitlines()[0] if out.strip() else "?"
        except (OSError, subprocess.TimeoutExpired, IndexError):
            return "?"
    return {"wine": first_line(["wine", "--version"], prefix.env),
            "makensis": first_line(["makensis", "-VERSION"]),
            "MinGW-w64": first_line(["i686-w64-mingw32-g++", "--version"])}


# ---------------------------------------------------------------- report


def medians(samples):
    return {name: statistics.median(times) for name, times in samples.items()}


def judge(results):
    """The targets, each as (text, measured, met)."""
    targets = []
    limits = {"a": 1.3, "b": 1.0, "c": 1.3}
    for p in results["payloads"]:
        m = medians(p["samples"])
        ratio = m[LAUNCHER] / m[COPY]
        targets.append((f"Wine {p['name']}: {LAUNCHER} at most {limits[p['name']]} × {COPY}",
                        f"{ratio:.2f} ×", ratio <= limits[p["name"]]))
        targets.append((f"Wine {p['name']}: {LAUNCHER} faster than {NSIS}",
                        f"{fmt_time(m[LAUNCHER])} against {fmt_time(m[NSIS])} "
                        f"({m[LAUNCHER] / m[NSIS]:.2f} ×)", m[LAUNCHER] < m[NSIS]))
    if results.get("startup"):
        m = medians(results["startup"]["samples"])
        two = 2 * m[BARE]
        targets.append((f"Wine d: {LAUNCHER} at most 2 × two bare program starts",
                        f"{fmt_time(m[LAUNCHER])} against 2 × {fmt_time(two)} "
                        f"({m[LAUNCHER] / two:.2f} × two starts)", m[LAUNCHER] <= 2 * two))
        targets.append((f"Wine d: {LAUNCHER} faster than {NSIS}",
                        f"{fmt_time(m[LAUNCHER])} against {fmt_time(m[NSIS])} "
                        f"({m[LAUNCHER] / m[NSIS]:.2f} ×)", m[LAUNCHER] < m[NSIS]))
    return targets


def report_lines(results):
    v = results["versions"]
    lines = [
        "# The Windows launcher under Wine",
        "",
        f"- Tools: {v['wine']}; makensis {v['makensis']}; {v['MinGW-w64']}",
        "- Contenders, each run from Linux as `wine PROGRAM` in a prefix of the benchmark's "
        "own, with a persistent wineserver, headless, and the prefix's directory for temporary "
        "files on the same disk as the POSIX runs:",
        f"  - **{LAUNCHER}** runs the packed container: catalogue, workspace `sfxNNNN.tmp` "
        "under TEMP, every item, the packed `setup.exe`, removal.",
        f"  - **{NSIS}** (Debian's `makensis`, `SetCompress off`, `CRCCheck off`, "
        "`SilentInstall silent`): the same tree into a fresh directory under TEMP, the same "
        "`setup.exe` run with `ExecWait`, the directory removed with `RMDir /r`.",
        f"  - **{COPY}** (`copy_tree.exe`, built with the benchmark): the physical reference, "
        "the same tree copied into a fresh directory under TEMP with `CopyFileW` (creating "
        "each file as new), then deleted; it runs no program.",
        "  - The packed `setup.exe` is a GUI program that ends at once; started by itself "
        f"it is the **{BARE}**, the cost of one start of a Wine process.",
        "- Before every timed run: `sync`; a wait until Wine's desktop process "
        "(`explorer.exe`, which the NSIS package starts) has gone; as much memory as the "
        "payload touched and freed, since this VM returns freed memory to its host. Every "
        "contender first runs once untimed, which also checks that it delivered every file "
        "with its size. The timed rounds rotate the order of the contenders; figures are "
        "wall-clock medians with min–max.",
        "",
    ]
    launchers = results["launchers"]
    for p in results["payloads"] + ([results["startup"]] if results.get("startup") else []):
        m = medians(p["samples"])
        heading = f"## Wine {p['title']}"
        described = (f"{p['files']:,} files, {p['bytes']:,} bytes (the program included); "
                     if "files" in p else "")
        lines += [heading, "", f"{described}{p['rounds']} timed rounds.", "",
                  f"| contender | median | min – max | × {COPY} | × {NSIS} |",
                  "|---|---:|---:|---:|---:|"]
        for name, times in p["samples"].items():
            lines.append(f"| {name} | {fmt_time(m[name])} | {fmt_time(min(times))} – "
                         f"{fmt_time(max(times))} | {m[name] / m[COPY]:.2f} | "
                         f"{m[name] / m[NSIS]:.2f} |")
        lines.append("")
    lines += ["## Wine: summary", "",
              "| payload | " + " | ".join(launchers) + f" | {NSIS} | {COPY} | "
              + " | ".join(f"{n} / {COPY}" for n in launchers) + " | "
              + " | ".join(f"{n} / {NSIS}" for n in launchers) + " |",
              "|---|" + "---:|" * (3 * len(launchers) + 2)]
    for p in results["payloads"] + ([results["startup"]] if results.get("startup") else []):
        m = medians(p["samples"])
        cells = [fmt_time(m[n]) for n in launchers + [NSIS, COPY]]
        cells += [f"{m[n] / m[COPY]:.2f}" for n in launchers]
        cells += [f"{m[n] / m[NSIS]:.2f}" for n in launchers]
        lines.append(f"| {p['title']} | " + " | ".join(cells) + " |")
    if results.get("startup"):
        bare = medians(results["startup"]["samples"])[BARE]
        lines += ["", f"A {BARE} starts in {fmt_time(bare)} (median); the launcher and its "
                  f"installer are two processes, so two bare starts are {fmt_time(2 * bare)}."]
    lines += ["", "## Wine: targets", ""]
    if results["quick"]:
        lines += ["A quick run: payloads too small and rounds too few to judge.", ""]
    lines += ["| target | measured | |", "|---|---|---|"]
    for text, measured, ok in results["targets"]:
        lines.append(f"| {text} | {measured} | {verdict(ok)} |")
    lines += ["", *SMALL_FILES_NOTE]
    return lines


# Where (b) and (c) stand: measured once, by hand, and kept with every report.
SMALL_FILES_NOTE = ["## Wine: where (b) and (c) stand", "", "Removal costs the launcher more per file than `DeleteFileW` costs the copy: it opens each entry itself (`FILE_FLAG_OPEN_REPARSE_POINT`), asks the handle for the path the system reached it by (Wine shows a Unix symbolic link as its target and would delete the target; see SECURITY.md), marks it for deletion and closes it, four calls to Wine's server against two. Measured by hand under Wine 8 on 3,000 files of 4 KiB in one directory (3 runs): `DeleteFileW` 143–157 µs a file; open, mark and close 216–284 µs; with the path question 316–345 µs; asking `GetFileInformationByHandle` as well would add about 500 µs, which is why removal asks it only for what the listing shows as a directory or a link. Creating each file as new (the change that halved (a)) saves most where the file system flushes a replaced file on close, which depends on the machine. (c) copies 43 MB in 60 files, where the copy is on a par; the launcher also starts the installer, a second Wine process (the bare program's start above), which `copy_tree.exe` does not.", ""]


def plot_row(axes, results):
    """One bar chart per measurement, medians with min–max, as × CopyFileW."""
    measured = results["payloads"] + ([results["startup"]] if results.get("startup") else [])
    for ax, p in zip(axes, measured):
        samples = p["samples"]
        names = list(samples)
        m = medians(samples)
        colours = ["#1f77b4" if n.startswith("sfxmain") else
                   "#7f7f7f" if n == COPY else "#2ca02c" if n == BARE else "#ff7f0e"
                   for n in names]
        values = [m[n] for n in names]
        low = [m[n] - min(samples[n]) for n in names]
        high = [max(samples[n]) - m[n] for n in names]
        bars = ax.bar(range(len(names)), values, yerr=[low, high], capsize=4, color=colours)
        for bar, value in zip(bars, values):
            ax.annotate(f"{value / m[COPY]:.2f}×", (bar.get_x() + bar.get_width() / 2, value),
                        xytext=(0, 3), textcoords="offset points", ha="center", fontsize=8)
        ax.set_title("Wine " + p["title"], fontsize=10)
        ax.set_ylabel("seconds (median, min–max)")
        ax.set_xticks(range(len(names)))
        ax.set_xticklabels(names, rotation=30, ha="right", fontsize=8)
    for ax in axes[len(measured):]:
        ax.set_visible(False)
    return len(measured)
