"""What the POSIX and the Wine measurements share: the payload trees, their
census, running a tool, and the figures of a report."""

import json
import os
import random
import shutil
import statistics
import subprocess

MiB = 1 << 20


# The contenders whose names the measurements, the targets and the report share.
LAUNCHER = "sfxmain"
POSIX_REFERENCE = "cp -r + rm -rf"
WINE_LAUNCHER = "sfxmain.exe"
WINE_REFERENCE = "CopyFileW + run"
NSIS = "NSIS"
BARE = "bare program"


class BenchError(Exception):
    pass


# ---------------------------------------------------------------- payloads


# What every measurement extracts: (a) one large file, (b) many small files
# in many directories, (c) an installer-like tree. Under Wine a file costs
# more, so the trees are smaller there. Per setting: the size of (a), the
# directories of (b) and their files, and the timed rounds of (a), (b), (c).
PAYLOAD_SIZES = {
    "posix": (1 << 30, 200, 100, (11, 11, 21)),
    "posix quick": (64 * MiB, 10, 100, (1, 1, 2)),
    "wine": (256 * MiB, 50, 100, (9, 9, 15)),
    "wine quick": (16 * MiB, 4, 50, (1, 1, 1)),
}


def payload_plans(setting):
    """Name, title, files as (relative path, size) without the program, and
    timed rounds, for a setting of PAYLOAD_SIZES."""
    one_file, directories, per_directory, rounds = PAYLOAD_SIZES[setting]
    a = [("data.bin", one_file)]
    b = [(f"d{d:03}/f{f:03}.dat", 4096) for d in range(directories) for f in range(per_directory)]
    c = installer_like_files()
    return [
        ("a", f"(a) one file of {human_size(one_file)}", a, rounds[0]),
        ("b", f"(b) {len(b):,} files of 4 KiB in {directories} directories", b, rounds[1]),
        ("c", f"(c) installer-like: {len(c) + 1} files, "
              f"{human_size(sum(s for _, s in c))}, two directories", c, rounds[2]),
    ]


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


def seconds(sample):
    """A sample is the seconds of a run, or (seconds, peak RSS, CPU seconds)."""
    return sample[0] if isinstance(sample, (tuple, list)) else sample


def summary(samples):
    times = [seconds(s) for s in samples]
    result = {"median": statistics.median(times), "min": min(times), "max": max(times)}
    if isinstance(samples[0], (tuple, list)):
        rss = [s[1] for s in samples]
        result.update(rss=max(rss), rss_min=min(rss), cpu=statistics.median(s[2] for s in samples))
    return result


def paired_ratio(samples, reference, factor=1):
    """How many times the reference's time a contender takes: the median of
    each round's own ratio (a round runs every contender once), so that a
    drift of the host over the run cancels out."""
    return statistics.median(seconds(s) / (factor * seconds(r))
                             for s, r in zip(samples, reference))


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
