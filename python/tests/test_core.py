"""tavrin: extraction, templates, comparison, quality and segmentation against the command."""

import json
import pickle
import re
import threading

import numpy as np
import pytest

import tavrin

# Images of every single-finger data set, among them an odd size (fvc2002_db1_b: 388 x 374).
IMAGES = [
    ("fvc2002_db1_b", "101_1"),
    ("fvc2002_db2_b", "104_3"),
    ("fvc2000_db1_b", "105_2"),
    ("fvc2002_db3_b", "103_1"),
]


def image_path(data, set_name, name):
    return data / set_name / f"{name}.pgm"


@pytest.mark.parametrize("set_name,name", IMAGES)
def test_extraction_gives_the_command_s_bytes_in_every_format(data, cli, tmp_path, set_name, name):
    path = image_path(data, set_name, name)
    t = tavrin.extract(path, finger=3)
    for fmt, got in (("600", t.to_bytes()), ("iso", t.to_iso()), ("ansi", t.to_ansi())):
        out = tmp_path / f"t.{fmt}"
        cli("extract", path, "--format", fmt, "--finger", 3, "-o", out)
        assert got == out.read_bytes(), fmt
    assert t.quality == int(re.search(r"quality (\d+)", cli("quality", path).stdout).group(1))
    assert t.format == "feature" and t.finger_position == 3


def test_minutiae_are_the_stored_minutiae_in_image_pixels(data, cli, tmp_path):
    path = image_path(data, "fvc2002_db2_b", "104_3")
    t = tavrin.extract(path)
    (tmp_path / "t.tpl").write_bytes(t.to_bytes())
    info = cli("template", "info", tmp_path / "t.tpl").stdout
    half_w, half_h = map(int, re.search(r"half size\s+(\d+) x (\d+)", info).groups())
    listed = [
        (1 if kind == "ending" else 0, int(x) + half_w, int(y) + half_h, int(d))
        for kind, x, y, d in re.findall(r"^\s+\d+\s+(ending|bifurcation)\s+(-?\d+)\s+(-?\d+)\s+(\d+)", info, re.M)
    ]
    m = t.minutiae
    assert m.dtype == tavrin.MINUTIA_DTYPE and len(m) == len(t) == len(listed) > 10
    assert [(int(r["type"]), int(r["x"]), int(r["y"]), int(r["direction"])) for r in m] == listed
    assert (m["x"] >= 0).all() and (m["x"] < 296).all() and (m["y"] >= 0).all() and (m["y"] < 560).all()


def match_json(cli, a, b, level=5):
    return json.loads(cli("match", "--json", "--level", level, a, b).stdout)


def test_compare_gives_the_command_s_score_pairs_and_levels(data, cli, tmp_path):
    db = data / "fvc2002_db1_b"
    pairs = [("101_1", "101_2"), ("102_3", "102_5"), ("101_1", "104_1"), ("106_2", "103_7")]
    for a, b in pairs:
        ta, tb = tavrin.extract(db / f"{a}.pgm"), tavrin.extract(db / f"{b}.pgm")
        (tmp_path / "a.tpl").write_bytes(ta.to_bytes())
        (tmp_path / "b.iso").write_bytes(tb.to_iso())
        for level in (2, 5, 8):
            want = match_json(cli, tmp_path / "a.tpl", tmp_path / "b.iso", level)
            got = tavrin.compare(ta, tb.to_iso(), level=level)
            highest = max([i + 1 for i, m in enumerate(want["levels"]) if m], default=0)
            assert (got.score, got.pairs, got.level) == (want["score"], want["pair_count"], highest), (a, b, level)
    genuine = tavrin.compare(tavrin.extract(db / "101_1.pgm"), tavrin.extract(db / "101_2.pgm"))
    assert genuine.level >= 5 and genuine.score > 0


def test_iso_and_ansi_round_trip(data):
    t = tavrin.extract(image_path(data, "fvc2002_db2_b", "104_3"), finger=2, rolled=True)
    iso, ansi = tavrin.Template.from_bytes(t.to_iso()), tavrin.Template.from_bytes(t.to_ansi())
    assert (iso.format, ansi.format, tavrin.Template.from_bytes(t.to_bytes()).format) == ("iso", "ansi", "feature")
    # The minutiae survive both records (reading orders equal x by y, so compare as sets).
    key = ["x", "y", "direction", "type"]
    for r in (iso, ansi):
        assert np.array_equal(np.sort(r.minutiae, order=key), np.sort(t.minutiae, order=key))
    # Header values travel between the records; the ISO record's CC vector reads back.
    assert ansi.to_iso()[12:28] == t.to_iso()[12:28]  # (the length differs: ANSI has no vector)
    assert iso.to_ansi()[:30] == t.to_ansi()[:30]
    assert iso.to_bytes()[13] == t.to_bytes()[13] and iso.to_bytes()[-48:] == t.to_bytes()[-48:]
    assert tavrin.compare(iso, ansi).level == 9
    assert pickle.loads(pickle.dumps(iso)) == iso and pickle.loads(pickle.dumps(iso)).to_ansi() == iso.to_ansi()


def expect_error(code, name, call, *args, **kwargs):
    with pytest.raises(tavrin.Error) as info:
        call(*args, **kwargs)
    assert (info.value.code, info.value.name) == (code, name), str(info.value)
    return info.value


BAD_ARGUMENT = (2, "TAVRIN_ERR_BAD_ARGUMENT")
EXTRACTION = (512, "TAVRIN_ERR_EXTRACTION")


@pytest.mark.parametrize(
    "image,code",
    [
        (np.zeros((300, 300), np.float32), BAD_ARGUMENT),
        (np.zeros((300, 300), np.int16), BAD_ARGUMENT),
        (np.zeros((300, 300), bool), BAD_ARGUMENT),
        (np.zeros(90000, np.uint8), BAD_ARGUMENT),
        (np.zeros((300, 300, 3), np.uint8), BAD_ARGUMENT),
        ([[0, 255], [255, 0]], BAD_ARGUMENT),
        (np.zeros((0, 0), np.uint8), EXTRACTION),
        (np.zeros((0, 300), np.uint8), EXTRACTION),
        (np.full((300, 300), 255, np.uint8), EXTRACTION),
    ],
)
def test_bad_images_raise_the_library_error(image, code):
    expect_error(*code, tavrin.extract, image)


def test_bad_templates_and_arguments_raise_the_library_error(data, tmp_path):
    t = tavrin.extract(image_path(data, "fvc2002_db1_b", "101_1"))
    # A PGM file whose header bytes would pass as a FeatureTemplate of two minutiae.
    pgm = bytearray(b"P5\n#" + b"a" * 30 + b"\n300 300\n255\n" + bytes(90000))
    pgm[13], pgm[19], pgm[20] = 2, 128, 0x20
    for blob in (t.to_bytes()[:-1], t.to_iso()[:-1], t.to_ansi()[:-1], t.to_iso()[:20], b"", b"FMR\0" + bytes(40),
                 bytes(31), b"\xff" * 600, bytes(pgm)):
        expect_error(*BAD_ARGUMENT, tavrin.Template.from_bytes, blob)
        expect_error(*BAD_ARGUMENT, tavrin.compare, t, blob)
    for level in (0, 10, -1, 2**40):
        expect_error(*BAD_ARGUMENT, tavrin.compare, t, t, level=level)
    expect_error(*BAD_ARGUMENT, tavrin.extract, tmp_path / "absent.pgm")
    (tmp_path / "cut.pgm").write_bytes(b"P5\n300 300\n255\n" + bytes(100))
    expect_error(*BAD_ARGUMENT, tavrin.extract, tmp_path / "cut.pgm")
    for finger in (256, -1, 2**70):
        expect_error(*BAD_ARGUMENT, tavrin.extract, np.zeros((300, 300), np.uint8), finger=finger)
    slap = np.full((600, 600), 255, np.uint8)
    for size in (99, (100, 600), -1, 2**33):
        expect_error(*BAD_ARGUMENT, tavrin.segment, slap, size)
    expect_error(514, "TAVRIN_ERR_NO_FINGER", tavrin.segment, slap, 200)
    error = expect_error(*EXTRACTION, tavrin.extract, slap)
    assert pickle.loads(pickle.dumps(error)).name == error.name and "extract" in str(error)


def test_strided_arrays_and_other_image_sources_give_the_same_template(data, tmp_path):
    from PIL import Image

    path = image_path(data, "fvc2002_db1_b", "103_2")
    want = tavrin.extract(path)
    pixels = tavrin.load_image(path)
    Image.fromarray(pixels).save(tmp_path / "i.png")
    wide = np.zeros((pixels.shape[0], pixels.shape[1] * 2), np.uint8)
    wide[:, ::2] = pixels
    for source in (pixels, wide[:, ::2], np.asfortranarray(pixels), tmp_path / "i.png", Image.open(tmp_path / "i.png"),
                   str(path)):
        assert tavrin.extract(source) == want


def test_eight_threads_comparing_at_once_give_the_serial_results(data):
    db = data / "fvc2002_db1_b"
    templates = [tavrin.extract(db / f"{f}_{i}.pgm", rate=False) for f in (101, 102, 103) for i in (1, 2, 3)]
    jobs = [(a, b) for a in templates for b in templates] * 3
    serial = [tavrin.compare(a, b) for a, b in jobs]
    results = [None] * len(jobs)
    barrier = threading.Barrier(8)

    def work(k):
        barrier.wait()
        for j in range(k, len(jobs), 8):
            results[j] = tavrin.compare(*jobs[j])

    threads = [threading.Thread(target=work, args=(k,)) for k in range(8)]
    for th in threads:
        th.start()
    for th in threads:
        th.join()
    assert results == serial
    assert len({m.score for m in serial}) > 5  # genuine and impostor scores alike


def test_quality_and_segmentation_give_the_command_s_results(data, cli, tmp_path):
    slaps = data / "two_finger_slaps"
    for name in ("thumbs_1", "thumbs_2"):
        fingers = tavrin.segment(slaps / f"{name}.pgm", (400, 500), placements=True)
        cli("segment", slaps / f"{name}.pgm", "--size", "400x500", "-o", tmp_path / name)
        written = sorted(tmp_path.glob(f"{name}*.pgm"))
        assert len(fingers) == len(written) == 2
        for (pixels, corners), file in zip(fingers, written):
            assert pixels.shape == (500, 400) and corners.shape == (4, 2)
            assert np.array_equal(pixels, tavrin.load_image(file))
        ratings = tavrin.quality(slaps / f"{name}.pgm", two_finger=True)
        assert ratings == [tavrin.quality(f) for f in tavrin.segment(slaps / f"{name}.pgm")]
    expect_error(515, "TAVRIN_ERR_TOO_MANY_FINGERS", tavrin.segment, slaps / "four_right_1.pgm")


def test_the_evaluation_example_reports_error_rates_and_draws_the_curve(data, tmp_path):
    import pathlib
    import subprocess
    import sys

    example = pathlib.Path(__file__).resolve().parents[2] / "examples" / "python" / "evaluate_folder.py"
    out = subprocess.run([sys.executable, str(example), str(data / "fvc2002_db1_b"), "-o", str(tmp_path / "det.png"),
                          "--jobs", "2"], capture_output=True, text=True, check=True).stdout
    assert "80 of 80 images extracted" in out and "280 genuine and 2880 impostor" in out
    eer = float(re.search(r"EER\s+([\d.]+) %", out).group(1))
    assert 0 < eer < 10
    assert (tmp_path / "det.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
