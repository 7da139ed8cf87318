"""What the POSIX and the Wine measurements share: the payload trees, their
census, running a tool, and the figures of a report."""

import json
import os
import random
import shutil
import statistics
import subprocess

MiB = 1 << 20


class BenchError(Exception):
    pass


# ---------------------------------------------------------------- payloads


def installer_like_files():
    """An installer: a program, its libraries and data, a few large archives
    and many small files, 59 besides the program, in two directories."""
    rng = random.Random(6)
    files = []
    sizes = [int(rng.lognormvariate(11.5, 1.6)) for _ in range(59)]
    scale = 45_000_000 / sum(sizes)
    for i, size in enumerate(sizes):
        size = max(64, int(size * scale))
        if i < 8:
            files.append((f"component{i}.dll", size))
        elif i < 34:
            files.append((f"bin/module{i}.dll", size))
        else:
            files.append((f"data/resource{i}.pak", size))
    return files


def human_size(n):
    for unit, factor in (("GiB", 1 << 30), ("MiB", MiB), ("KiB", 1 << 10)):
        if n >= factor:
            value = n / factor
            return f"{value:.0f} {unit}" if value == int(value) else f"{value:.1f} {unit}"
    return f"{n} B"


def write_tree(root, files, stamp, write_program):
    """Writes the payload tree unless an identical one is already there; the
    program, written by write_program(path), is setup.exe at its root and is
    written every time, so that a rebuilt program is always the one packed."""
    description = json.dumps(files)
    if not (os.path.isdir(root) and os.path.exists(stamp) and open(stamp).read() == description):
        shutil.rmtree(root, ignore_errors=True)
        os.makedirs(root)
        pool = os.urandom(16 * MiB)
        position = 0
        for relative, size in files:
            path = os.path.join(root, relative)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as out:
                left = size
                while left:
                    n = min(left, len(pool) - position, 4 * MiB)
                    out.write(pool[position:position + n])
                    position = (position + n + 4099) % (len(pool) - 8192)
                    left -= n
        with open(stamp, "w") as out:
            out.write(description)
    write_program(os.path.join(root, "setup.exe"))


def census_of_tree(root):
    sizes = []
    for directory, _, names in os.walk(root):
        sizes.extend(os.lstat(os.path.join(directory, n)).st_size for n in names)
    return len(sizes), sum(sizes)


def census_of_file(path):
    with open(path) as f:
        sizes = [int(line) for line in f if line.strip()]
    return len(sizes), sum(sizes)


# ---------------------------------------------------------------- tools


def run_quiet(argv, **kwargs):
    result = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, **kwargs)
    if result.returncode != 0:
        raise BenchError(f"{' '.join(argv)} failed ({result.returncode}):\n"
                         f"{result.stdout.decode(errors='replace')[-2000:]}")
    return result.stdout.decode(errors="replace")


def file_system(path):
    out = run_quiet(["df", "--output=fstype,source,target", path]).splitlines()
    return " ".join(out[-1].split()) if out else "unknown"


# ---------------------------------------------------------------- figures


def summary(samples):
    """Samples are (seconds, peak RSS, CPU seconds)."""
    times = [s[0] for s in samples]
    rss = [s[1] for s in samples]
    cpu = [s[2] for s in samples]
    return {"median": statistics.median(times), "min": min(times), "max": max(times),
            "rss": max(rss), "rss_min": min(rss), "cpu": statistics.median(cpu)}


def fmt_time(seconds):
    if seconds >= 1:
        return f"{seconds:.2f} s"
    if seconds >= 0.001:
        return f"{seconds * 1000:.1f} ms"
    return f"{seconds * 1e6:.0f} µs"


def fmt_mib(n):
    return f"{n / MiB:.1f} MiB"


def verdict(ok):
    return "met" if ok else "**not met**"
