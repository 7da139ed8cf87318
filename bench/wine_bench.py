"""The Windows launcher under Wine, against the same job done by an NSIS
package and by a program that copies the tree with CopyFileW, runs the same
program in it and deletes it.

Every contender runs from Linux as `wine PROGRAM`, one process after the other,
in a Wine prefix of the benchmark's own: its directory for temporary files is
the run's, no other program runs in it, and its persistent wineserver spares
every run the start of Wine's services.
"""

import mmap
import os
import shutil
import subprocess
import time

from bench_common import (BARE, NSIS, WINE_LAUNCHER, WINE_REFERENCE, MiB, BenchError,
                          census_of_file, census_of_tree, paired_ratio, payload_plans,
                          run_quiet, write_tree)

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
    contenders.append(Contender(WINE_REFERENCE, with_census(copy)))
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
        for name, title, files, rounds in payload_plans("wine quick" if quick else "wine"):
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


def judge(results):
    """The targets, each as (text, measured, met)."""
    targets = []
    limits = {"a": 1.3, "b": 1.0, "c": 1.3}
    for p in results["payloads"]:
        samples = p["samples"]
        ratio = paired_ratio(samples[WINE_LAUNCHER], samples[WINE_REFERENCE])
        limit = limits[p["name"]]
        targets.append((f"Wine {p['name']}: {WINE_LAUNCHER} at most {limit} × {WINE_REFERENCE}",
                        f"{ratio:.2f} ×", ratio <= limit))
        ratio = paired_ratio(samples[WINE_LAUNCHER], samples[NSIS])
        targets.append((f"Wine {p['name']}: {WINE_LAUNCHER} faster than {NSIS}",
                        f"{ratio:.2f} ×", ratio < 1))
    if results.get("startup"):
        samples = results["startup"]["samples"]
        ratio = paired_ratio(samples[WINE_LAUNCHER], samples[BARE], factor=2)
        targets.append((f"Wine d: {WINE_LAUNCHER} at most 2 × two bare program starts",
                        f"{ratio:.2f} × two starts", ratio <= 2))
        ratio = paired_ratio(samples[WINE_LAUNCHER], samples[NSIS])
        targets.append((f"Wine d: {WINE_LAUNCHER} faster than {NSIS}", f"{ratio:.2f} ×",
                        ratio < 1))
    return targets
