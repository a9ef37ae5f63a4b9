"""An archive checked on a Dask cluster of two worker processes on loopback."""

import pytest

from conftest import CERTIFICATES, as_tuples, dcc_check_jsonl

distributed = pytest.importorskip("dask.distributed")


def test_a_local_cluster_gives_dcc_check_findings(build_dir):
    from calyra.distributed import check_paths

    paths = [str(p) for p in CERTIFICATES] * 2
    expected = dcc_check_jsonl(build_dir, CERTIFICATES)
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                                  dashboard_address=None) as cluster, distributed.Client(cluster) as client:
        reports = list(check_paths(client, paths))
        # Each worker made its Checker once and kept it.
        kept = client.run(lambda: __import__("calyra.distributed").distributed._checker is not None)
    assert [r["file"] for r in reports] == paths
    for report in reports:
        assert as_tuples(report["findings"]) == expected[report["file"]]
    assert all(kept.values())
