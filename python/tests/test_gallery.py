"""tavrin.Gallery over the gallery library: the command's lists, refusals and threads."""

import json
import threading

import numpy as np
import pytest

import tavrin

pytestmark = pytest.mark.skipif(not hasattr(tavrin, "Gallery"), reason="the gallery library is not built")


@pytest.fixture(scope="module")
def enrolled(data, tmp_path_factory):
    """A gallery of the first two impressions of every finger of two data sets, enrolled from
    images and from templates, and the other impressions as probes."""
    path = tmp_path_factory.mktemp("gallery") / "g.db"
    probes = []
    with tavrin.Gallery(path) as g:
        for set_name in ("fvc2002_db1_b", "fvc2000_db1_b"):
            for finger in range(101, 111):
                subject = f"{set_name}-{finger}"
                g.enroll(subject, data / set_name / f"{finger}_1.pgm", finger=2, source=f"{finger}_1.pgm")
                g.enroll(subject, tavrin.extract(data / set_name / f"{finger}_2.pgm"), finger=2)
                probes += [data / set_name / f"{finger}_{i}.pgm" for i in (3, 6)]
    return path, probes


def test_identification_gives_the_command_s_lists(enrolled, cli):
    path, probes = enrolled
    want = json.loads(cli("identify", path, *probes, "--top", 7, "--json").stdout)["probes"]
    best = []
    with tavrin.Gallery(path, read_only=True) as g:
        assert len(g) == 20 and g.counts() == (20, 20, 40)
        for probe, expected in zip(probes, want):
            got = g.identify(probe, top=7)
            assert [(c.subject, c.score, c.pairs, c.level, c.finger, c.impression) for c in got] == [
                (e["subject"], e["score"], e["pairs"], e["level"], e["finger"], e["impression"])
                for e in expected["candidates"]], probe
            assert g.identify(tavrin.extract(probe), top=7) == got  # the same from the template
            best.append(got[0].subject)
    # Most probes find their own finger first.
    assert sum(b.endswith(p.stem.split("_")[0]) for b, p in zip(best, probes)) >= len(probes) * 3 // 4


def expect_gallery_error(name, call, *args, **kwargs):
    with pytest.raises(tavrin.Error) as info:
        call(*args, **kwargs)
    assert (info.value.name, info.value.domain) == (name, "gallery"), str(info.value)
    return info.value


def test_enrolment_verification_removal_and_refusals(data, tmp_path):
    db = tmp_path / "g.db"
    image = data / "fvc2002_db1_b" / "104_1.pgm"
    with tavrin.Gallery(db) as g:
        first = g.enroll("p", image, finger=3, check=True)
        assert first.impression == 1 and first.quality == tavrin.quality(image) and first.minutiae > 8
        again = g.enroll("p", data / "fvc2002_db1_b" / "104_2.pgm", finger=3, check=True)
        assert again.impression == 2 and again.check_score > 0
        error = expect_gallery_error("TAVRIN_GALLERY_ERR_OTHER_FINGER", g.enroll, "p",
                                     data / "fvc2002_db1_b" / "107_1.pgm", finger=3, check=True)
        assert error.code == 8
        expect_gallery_error("TAVRIN_GALLERY_ERR_NO_FINGER", g.enroll, "q", np.full((300, 300), 255, np.uint8))
        expect_gallery_error("TAVRIN_GALLERY_ERR_ARGUMENT", g.enroll, "", image)
        for top in (0, 100001, 2**40):
            expect_gallery_error("TAVRIN_GALLERY_ERR_ARGUMENT", g.identify, image, top=top)
        expect_gallery_error("TAVRIN_GALLERY_ERR_ARGUMENT", g.enroll, "q", image, finger=11)
        with pytest.raises(tavrin.Error) as bad:  # refused before the gallery: the library's own code
            g.enroll("q", np.zeros((300, 300), np.float64))
        assert bad.value.name == "TAVRIN_ERR_BAD_ARGUMENT"

        v = g.verify("p", data / "fvc2002_db1_b" / "104_3.pgm", finger=3)
        assert v.matched and v.compared == 2 and v.finger == 3
        assert not g.verify("p", data / "fvc2002_db1_b" / "105_3.pgm").matched
        expect_gallery_error("TAVRIN_GALLERY_ERR_NOT_FOUND", g.verify, "nobody", image)

        stored = g.template("p", 3, 1)
        assert tavrin.compare(stored, tavrin.extract(image)).level == 9
        assert [(m.subject, m.finger, m.impression, m.source) for m in g.impressions()] == [("p", 3, 1, ""), ("p", 3, 2, "")]
        assert g.remove("p", 3, 2) == 1 and g.counts() == (1, 1, 1)
        expect_gallery_error("TAVRIN_GALLERY_ERR_NOT_FOUND", g.remove, "p", 3, 2)
    assert g.closed
    expect_gallery_error("TAVRIN_GALLERY_ERR_ARGUMENT", g.identify, image)
    with tavrin.Gallery(db, read_only=True) as ro:
        expect_gallery_error("TAVRIN_GALLERY_ERR_READ_ONLY", ro.enroll, "r", image)
    expect_gallery_error("TAVRIN_GALLERY_ERR_IO", tavrin.Gallery, tmp_path / "absent.db", create=False)
    (tmp_path / "text.db").write_text("not a database\n" * 100)
    expect_gallery_error("TAVRIN_GALLERY_ERR_NOT_GALLERY", tavrin.Gallery, tmp_path / "text.db")


def test_eight_threads_identifying_at_once_give_the_serial_lists(enrolled):
    path, probes = enrolled
    templates = [tavrin.extract(p, rate=False) for p in probes[:16]]
    with tavrin.Gallery(path, read_only=True) as g:
        serial = [g.identify(t, 5, threads=2) for t in templates]
        results = [None] * len(templates)
        barrier = threading.Barrier(8)

        def work(k):
            barrier.wait()
            for j in range(k, len(templates), 8):
                results[j] = g.identify(templates[j], 5, threads=2)

        threads = [threading.Thread(target=work, args=(k,)) for k in range(8)]
        for th in threads:
            th.start()
        for th in threads:
            th.join()
    assert results == serial
