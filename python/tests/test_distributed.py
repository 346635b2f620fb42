"""tavrin.distributed on a LocalCluster: the single gallery's lists, worker-local shards, a
worker lost in the middle of a run."""

import os
import pathlib

import pytest

import tavrin

pytestmark = pytest.mark.skipif(not hasattr(tavrin, "Gallery"), reason="the gallery library is not built")

distributed = pytest.importorskip("distributed")
import tavrin.distributed as td  # noqa: E402


def subjects_and_probes(data):
    """Subjects of two data sets with one or two impressions, two subjects enrolled with the
    very same template (a tie the lists must order by enrolment), and probes."""
    subjects, probes = [], []
    for set_name in ("fvc2002_db1_b", "fvc2000_db1_b"):
        for finger in range(101, 111):
            impressions = [1] if finger % 3 == 0 else [1, 2]
            subjects.append((f"{set_name}-{finger}",
                             [tavrin.extract(data / set_name / f"{finger}_{i}.pgm") for i in impressions]))
            probes += [tavrin.extract(data / set_name / f"{finger}_{i}.pgm", rate=False) for i in (4, 7)]
    twin = subjects[3][1][:1]
    subjects.insert(6, ("twin-a", twin))
    subjects.append(("twin-b", twin))
    return subjects, probes


@pytest.fixture(scope="module")
def setup(data, tmp_path_factory):
    root = tmp_path_factory.mktemp("dist")
    subjects, probes = subjects_and_probes(data)
    whole = root / "whole.db"
    with tavrin.Gallery(whole) as g:
        for subject, templates in subjects:
            for t in templates:
                g.enroll(subject, t, finger=1)
        # A removal leaves a subject whose only impression is number 2 (a shard numbers it 1).
        g.remove("fvc2002_db1_b-101", 1, 1)
    return root, whole, subjects, probes


@pytest.fixture(scope="module")
def client():
    from distributed import Client, LocalCluster

    with LocalCluster(n_workers=3, threads_per_worker=2, processes=True, dashboard_address=":0") as cluster, \
            Client(cluster) as c:
        yield c


def single_lists(path, probes, top):
    with tavrin.Gallery(path, read_only=True) as g:
        return [g.identify(p, top) for p in probes]


def test_shards_give_the_single_gallery_s_lists_and_stay_on_their_workers(setup, client):
    root, whole, subjects, probes = setup
    shards = td.shard(whole, 4, root / "shards")
    counts = []
    for s in shards:
        with tavrin.Gallery(s, read_only=True) as g:
            counts.append(g.counts())
    assert sum(c[0] for c in counts) == len(subjects) and sum(c[2] for c in counts) == sum(len(t) for _, t in subjects) - 1
    for top in (1, 5, len(subjects)):
        want = single_lists(whole, probes, top)
        got = td.identify(client, shards, probes, top=top, batch=16)
        assert got == want, top
    assert any(c.subject == "twin-a" and c.score > 0 for c in want[6])  # the twins tie and are listed
    assert want[0][0][:1] == ("fvc2002_db1_b-101",) and want[0][0].impression == 2
    # Every shard is held by a worker, and no worker opened one twice: after the first run
    # each kept its shards open for the later ones. (A shard normally keeps to one worker;
    # a busy worker's task may be taken over by another, which then holds that shard too.)
    held = client.run(lambda: (sorted(td._cache.paths()), td._cache.opened))
    assert set().union(*(paths for paths, _ in held.values())) == set(shards)
    assert all(n == len(paths) for paths, n in held.values())


def test_shards_enrolled_directly_rank_as_one_gallery_enrolled_shard_after_shard(setup, client):
    root, _, subjects, probes = setup
    parts = [subjects[k::3] for k in range(3)]
    paths = [root / f"direct-{k}.db" for k in range(3)]
    with tavrin.Gallery(root / "in-shard-order.db") as g:
        for part, path in zip(parts, paths):
            with tavrin.Gallery(path) as shard:
                for subject, templates in part:
                    for t in templates:
                        shard.enroll(subject, t, finger=1)
                        g.enroll(subject, t, finger=1)
    got = td.identify(client, paths, probes, top=len(subjects), finger=1)
    assert got == single_lists(root / "in-shard-order.db", probes, len(subjects))


class KillOnce(distributed.WorkerPlugin):
    """Ends its worker process abruptly when it starts an identification task, the first
    time on any worker (a marker file tells the workers apart)."""

    def __init__(self, marker):
        self.marker = str(marker)

    def setup(self, worker):
        self.worker = worker

    def transition(self, key, start, finish, **kwargs):
        if finish == "executing" and str(key).startswith("tavrin-identify"):
            try:
                fd = os.open(self.marker, os.O_CREAT | os.O_EXCL | os.O_WRONLY)
            except FileExistsError:
                return
            os.write(fd, str(key).encode())
            os.close(fd)
            os._exit(1)


def test_a_worker_lost_in_the_middle_of_a_run_is_survived(setup, tmp_path):
    from distributed import Client, LocalCluster

    root, whole, _, probes = setup
    shards = td.shard(whole, 3, tmp_path / "shards")
    want = single_lists(whole, probes, 5)
    marker = tmp_path / "killed"
    with LocalCluster(n_workers=3, threads_per_worker=1, processes=True, dashboard_address=":0") as cluster, \
            Client(cluster) as c:
        c.register_worker_plugin(KillOnce(marker), name="kill-once")
        got = td.identify(c, shards, probes, top=5, batch=8)
    assert marker.exists() and marker.read_text().startswith("tavrin-identify")
    assert got == want


def test_the_distributed_example_runs(data, tmp_path):
    import subprocess
    import sys

    example = pathlib.Path(__file__).resolve().parents[2] / "examples" / "python" / "distributed_identify.py"
    out = subprocess.run([sys.executable, str(example), str(data / "fvc2002_db1_b"), "--shards", "3", "--workers", "2",
                          "--out", str(tmp_path)], capture_output=True, text=True, check=True).stdout
    assert "the cluster's lists are the whole gallery's" in out and "rank-1 identification rate" in out
