#!/usr/bin/env python3
"""The collection converter on a local Dask cluster against ztkf convert -j, at 1, 2, 4 and 8 workers.

Usage: bench/collection_bench.py [BUILD_DIR]   (default: build-compare next to this folder's parent)

It configures and builds a Release build of its own there (the library, ztkf and the document
writer), writes 10,000 small documents of mixed families and 20 documents of 6 MB, and times,
for each number of workers N:
  ztkf -j N          ztkf convert -q -r -d OUT -j N, the whole process
  dask N             python3 -m ztk08f.collection convert with --workers N, the whole process
  of which start     the same over an empty tree: starting the cluster and stopping it
  batched            the conversions alone on a running cluster, in tasks of up to 64 files as the
                     command sends them
  per task           the wall time a task of one file adds: one file a task on the first 1,000
                     small files, less the batched time for as many, divided by their number ("-"
                     where the command sends one file a task already, as for the 20 large ones)
Environment: RUNS (runs of each, the best counts; default 3), BATCH (small documents, default
10000), JOBS (build jobs, default 2), WORKERS (default "1 2 4 8").
"""
from __future__ import annotations

import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]


def build(build_dir: Path) -> None:
    print(f"== building {build_dir} (Release)", flush=True)
    subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build_dir), "-DCMAKE_BUILD_TYPE=Release",
                    "-DZTK_BUILD_BENCH=ON"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", str(build_dir), "-j", os.environ.get("JOBS", "2"), "--target", "ztkf",
                    "ztk08f", "ztk_bench_write_documents"], check=True, stdout=subprocess.DEVNULL)


def best_of(runs: int, prepare, command) -> float:
    times = []
    for _ in range(runs):
        prepare()
        start = time.perf_counter()
        command()
        times.append(time.perf_counter() - start)
    return min(times)


def main() -> int:
    build_dir = Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT / "build-compare"
    runs = int(os.environ.get("RUNS", "3"))
    count = int(os.environ.get("BATCH", "10000"))
    worker_counts = [int(n) for n in os.environ.get("WORKERS", "1 2 4 8").split()]
    build(build_dir)
    os.environ["ZTK08F_LIBRARY"] = str(build_dir / "libztk08f.so.1")
    sys.path.insert(0, str(ROOT / "python"))
    os.environ["PYTHONPATH"] = str(ROOT / "python") + os.pathsep + os.environ.get("PYTHONPATH", "")
    from distributed import Client
    from ztk08f import collection

    ztkf = str(build_dir / "ztkf")
    work = Path(tempfile.mkdtemp())
    try:
        writer = str(build_dir / "bench" / "ztk_bench_write_documents")
        subprocess.run([writer, "batch", str(work / "small"), str(count)], check=True, stdout=subprocess.DEVNULL)
        subprocess.run([writer, "typical", str(work / "typical")], check=True, stdout=subprocess.DEVNULL)
        (work / "large").mkdir()
        large = sorted((work / "typical").glob("typical-*-6M.*"))
        for k in range(20):
            source = large[k % len(large)]
            os.link(source, work / "large" / f"{k:02d}-{source.name}")
        (work / "empty").mkdir()
        out = work / "out"

        def fresh() -> None:
            shutil.rmtree(out, ignore_errors=True)

        def command(*arguments: str) -> None:
            subprocess.run(arguments, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        python = sys.executable
        print(f"== {count} small documents ({sum(p.stat().st_size for p in (work / 'small').iterdir()) // 1024} KB)"
              f" and 20 of 6 MB; best of {runs} runs, in ms; {os.cpu_count()} cores")
        header = f"{'':8} {'workers':>7} {'ztkf -j N':>10} {'dask N':>10} {'of which start':>15} " \
                 f"{'batched':>9} {'per task':>9}"
        print(header)
        for name in ("small", "large"):
            source = work / name
            for n in worker_counts:
                t_ztkf = best_of(runs, fresh, lambda: command(ztkf, "convert", "-q", "-r", "-d", str(out),
                                                                "-j", str(n), str(source)))
                t_dask = best_of(runs, fresh, lambda: command(python, "-m", "ztk08f.collection", "convert",
                                                                str(source), str(out), "--workers", str(n), "-q"))
                t_start = best_of(runs, fresh, lambda: command(python, "-m", "ztk08f.collection", "convert",
                                                                 str(work / "empty"), str(out), "--workers",
                                                                 str(n), "-q"))
                cluster = collection.local_cluster(n)
                client = Client(cluster)
                try:
                    entries = collection.plan_tree(str(source), str(out), ".int")
                    settings = collection.Settings()
                    t_batched = best_of(runs, fresh, lambda: collection.convert_collection(entries, settings, client))
                    some = entries[:1000]
                    t_some = best_of(runs, fresh, lambda: collection.convert_collection(some, settings, client))
                    t_single = best_of(runs, fresh, lambda: collection.convert_collection(
                        some, settings, client, files_per_task=1))
                finally:
                    client.close()
                    cluster.close()
                # Where the command sends one file a task anyway, the two runs measure the same.
                batched_alone = collection.files_per_task_for(len(some), n) == 1
                per_task = "-" if batched_alone else f"{(t_single - t_some) / len(some) * 1000:.2f}"
                print(f"{name:8} {n:>7} {t_ztkf * 1000:>10.0f} {t_dask * 1000:>10.0f} {t_start * 1000:>15.0f} "
                      f"{t_batched * 1000:>9.0f} {per_task:>9}", flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
