#!/usr/bin/env python3
"""Decodes every AAC file of a folder on a Dask cluster, one task a file.

    decode_folder.py FOLDER OUTDIR [--workers N] [--scheduler ADDRESS]

Without --scheduler it starts a LocalCluster of N worker processes on this
machine; with one (e.g. --scheduler scheduler:8786) the same tasks go to
that cluster's workers, which need the vellaac package and libvellaac
installed and FOLDER and OUTDIR at the same paths (a shared file system).
Each input FILE becomes OUTDIR/FILE.s16: raw interleaved 16-bit samples,
as `vellaac decode FILE -o FILE.s16` writes them.  A file that fails is
reported and does not stop the others; the exit status is then 1.
"""

import argparse
import logging
import os
import sys

from dask.distributed import Client, LocalCluster, as_completed

EXTENSIONS = {".aac", ".adts", ".adif", ".loas", ".latm", ".m4a", ".m4b", ".mp4", ".3gp", ".mov",
              ".mka", ".mkv", ".webm", ".ts", ".m2ts", ".flv", ".caf"}


def decode_one(path, outdir):
    """Runs on a worker: decodes path, writes its samples, returns a summary."""
    import vellaac

    pcm, rate = vellaac.read(path, dtype="int16")
    out = os.path.join(outdir, os.path.basename(path) + ".s16")
    pcm.astype("<i2").tofile(out)
    return {"file": path, "output": out, "rate": rate, "channels": pcm.shape[1],
            "samples": pcm.shape[0]}


def decode_folder(client, folder, outdir):
    """Decodes every file of folder whose extension says AAC on client's
    cluster; returns ({path: summary}, {path: error})."""
    # Absolute paths: a worker's working folder need not be the client's.
    folder = os.path.abspath(folder)
    paths = sorted(os.path.join(folder, name) for name in os.listdir(folder)
                   if os.path.splitext(name)[1].lower() in EXTENSIONS)
    os.makedirs(outdir, exist_ok=True)
    futures = client.map(decode_one, paths, outdir=os.path.abspath(outdir), pure=False)
    path_of = {future.key: path for future, path in zip(futures, paths)}
    done, failed = {}, {}
    for future in as_completed(futures):
        path = path_of[future.key]
        try:
            done[path] = future.result()
        except Exception as error:  # the task's own exception, raised again here
            failed[path] = error
    return done, failed


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder")
    parser.add_argument("outdir")
    parser.add_argument("--workers", type=int, default=os.cpu_count(),
                        help="worker processes of the local cluster (default: one a core)")
    parser.add_argument("--scheduler", help="address of a running cluster's scheduler")
    args = parser.parse_args()

    if args.scheduler:
        client = Client(args.scheduler)
    else:
        # The workers' own warning for each failed task is left out: the
        # failures are reported below, once each.
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                               dashboard_address=None, silence_logs=logging.ERROR)
        client = Client(cluster)
    with client:
        done, failed = decode_folder(client, args.folder, args.outdir)
    for summary in sorted(done.values(), key=lambda s: s["file"]):
        print(f"{summary['file']}: {summary['rate']} Hz, {summary['channels']} ch, "
              f"{summary['samples']} samples -> {summary['output']}")
    for path, error in sorted(failed.items()):
        text = str(error)  # the package's errors name the file already
        print(text if text.startswith(path) else f"{path}: {text}", file=sys.stderr)
    print(f"{len(done)} decoded, {len(failed)} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
