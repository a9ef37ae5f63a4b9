import os
import pathlib
import subprocess

import pytest

SOURCE = pathlib.Path(__file__).resolve().parents[2]
CERTIFICATES = sorted((SOURCE / "tests" / "data" / "certificates").glob("*.xml"))


@pytest.fixture(scope="session")
def build_dir():
    return pathlib.Path(os.environ.get("CALYRA_BUILD_DIR", SOURCE / "build"))


@pytest.fixture(autouse=True, scope="session")
def cache_home(tmp_path_factory):
    """The schema cache in a folder of the run's own; releases come from the bundled schemas."""
    os.environ["XDG_CACHE_HOME"] = str(tmp_path_factory.mktemp("cache"))


def dcc_check_jsonl(build_dir, paths, mode="all"):
    """The findings dcc-check gives, by file: (kind, severity, rule, line, column, path, reason)."""
    import json
    run = subprocess.run([str(build_dir / "dcc-check"), "-j", "1", "-m", mode, "-f", "jsonl", *map(str, paths)],
                         capture_output=True, text=True, env=os.environ)
    found = {str(p): [] for p in paths}
    for line in run.stdout.splitlines():
        record = json.loads(line)
        if "reason" in record:
            found[record["file"]].append(tuple(record[k] for k in
                                               ("kind", "severity", "rule", "line", "column", "path", "reason")))
    return found


def as_tuples(findings):
    return [(f["kind"], f["severity"], f["rule"], f["line"], f["column"], f["path"], f["reason"])
            if isinstance(f, dict) else (f.kind, f.severity, f.rule, f.line, f.column, f.path, f.reason)
            for f in findings]
