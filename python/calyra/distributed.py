"""Checking an archive of certificates on a Dask cluster.

Each worker process keeps one :class:`calyra.Checker` for its whole life,
so a release's schema is compiled once per worker, not once per task. The
reports come back as plain dicts (they travel between processes)::

    from dask.distributed import Client
    from calyra.distributed import check_paths

    client = Client("tcp://scheduler:8786")   # or Client(LocalCluster(...))
    for report in check_paths(client, paths):
        print(report["file"], report["valid"], len(report["findings"]))

The files must be readable by the workers at the paths given (a shared
file system); send bytes instead where they are not.
"""

import calyra

_checker = None


def report_dict(report):
    """A Report as plain data: file, release, valid, checked, findings."""
    return {
        "file": report.file,
        "release": report.release,
        "valid": report.valid,
        "checked": report.checked,
        "findings": [
            {"kind": f.kind, "severity": f.severity, "rule": f.rule, "line": f.line, "column": f.column,
             "path": f.path, "reason": f.reason, "value": f.value}
            for f in report.findings
        ],
    }


def check_on_worker(source, mode="all", release=None):
    """Checks one certificate with this worker's Checker (made on first use)."""
    global _checker
    if _checker is None:
        _checker = calyra.Checker()
    return report_dict(_checker.check(source, mode=mode, release=release))


def check_paths(client, paths, mode="all", release=None):
    """Checks every path on the cluster of `client`; the reports in the
    paths' order, as they are needed (a list of futures is held, not of
    reports)."""
    futures = client.map(check_on_worker, list(paths), mode=mode, release=release, pure=False)
    for future in futures:
        yield future.result()
