import os
import random
import threading

import pytest

import calyra
from conftest import CERTIFICATES, as_tuples, dcc_check_jsonl

TYPICAL = next(p for p in CERTIFICATES if "typical" in p.name)


def broken(text, old, new):
    assert old in text
    return text.replace(old, new, 1)


def test_a_sound_certificate_checks_valid_from_path_pathlike_and_bytes():
    by_path = calyra.check(str(TYPICAL))
    by_pathlike = calyra.check(TYPICAL)
    by_bytes = calyra.check(TYPICAL.read_bytes())
    for report in (by_path, by_pathlike, by_bytes):
        assert report.checked
        assert report.release == by_path.release
        assert as_tuples(report.findings) == as_tuples(by_path.findings)
    assert by_path.file == str(TYPICAL)


def test_findings_carry_place_kind_and_reason():
    text = TYPICAL.read_text(encoding="utf-8")
    bad = broken(text, "<dcc:countryCodeISO3166_1>", "<dcc:countryCodeISO3166_1>xx")
    report = calyra.check(bad.encode(), mode="full")
    assert not report.valid
    schema = [f for f in report.findings if f.kind == "schema"]
    assert schema and schema[0].line > 0 and schema[0].column > 0
    assert schema[0].path.startswith("/dcc:digitalCalibrationCertificate/")
    assert schema[0].severity == "error" and schema[0].rule == "schema"


@pytest.mark.parametrize("mode", ["schema", "content", "full", "practice", "all"])
def test_findings_are_those_of_dcc_check(build_dir, mode):
    expected = dcc_check_jsonl(build_dir, CERTIFICATES, mode)
    checker = calyra.Checker(workers=2)
    for path, report in zip(CERTIFICATES, checker.check_many(CERTIFICATES, mode=mode)):
        assert report.file == str(path)
        assert as_tuples(report.findings) == expected[str(path)], path


def test_check_many_gives_reports_in_input_order_and_can_be_left_early():
    paths = [str(p) for p in CERTIFICATES] * 3
    checker = calyra.Checker(workers=2)
    assert [r.file for r in checker.check_many(paths, mode="schema")] == paths
    stream = checker.check_many(paths, mode="schema")
    next(stream)
    del stream  # the run ends; the checker serves the next call
    assert checker.check(paths[0], mode="schema").checked


def test_threads_share_one_checker():
    checker = calyra.Checker(workers=2)
    expected = as_tuples(checker.check(TYPICAL).findings)
    results = []

    def work():
        for _ in range(3):
            results.append(as_tuples(checker.check(TYPICAL).findings))

    threads = [threading.Thread(target=work) for _ in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert results == [expected] * 12


def test_an_unreadable_file_is_a_finding_and_a_bad_mode_an_error(tmp_path):
    report = calyra.check(str(tmp_path / "missing.xml"))
    assert not report.checked and report.findings[0].kind == "error"
    with pytest.raises(calyra.ValueError):
        calyra.check(TYPICAL, mode="everything")
    with pytest.raises(ValueError):  # also the built-in kind
        calyra.check(TYPICAL, mode="everything")
    with pytest.raises(TypeError):
        calyra.check(42)


def test_conversion_round_trip():
    tree = calyra.to_dict(TYPICAL)
    assert tree["@schemaVersion"]
    xml = calyra.to_xml(tree)
    assert xml.startswith('<?xml version="1.0" encoding="UTF-8"?>')
    assert calyra.to_dict(xml.encode()) == tree
    with pytest.raises(calyra.ValueError):
        calyra.to_xml({"no": "release"})


@pytest.mark.parametrize("text, utf8, sirp", [
    ("\\kilo\\metre\\per\\second", "km/s", "km.s-1"),
    ("\\metre\\tothe{2}", "m²", "m2"),
])
def test_units_render(text, utf8, sirp):
    unit = calyra.DsiUnit(text)
    assert unit.valid and str(unit) == text
    assert unit.to_utf8() == utf8
    assert unit.to_sirp() == sirp


def test_unit_algebra_and_factors():
    km = calyra.DsiUnit("\\kilo\\metre")
    m = calyra.DsiUnit("\\metre")
    s = calyra.DsiUnit("\\second")
    assert km.factor_to(m) == 1000.0
    assert km.is_scalable(m) and not km.is_scalable(s)
    assert km.factor_to(s) is None
    assert (m / s).is_scalable(calyra.DsiUnit("\\kilo\\metre\\per\\hour"))
    assert (m ** 2).is_scalable(calyra.DsiUnit("\\metre\\tothe{2}"))
    assert (m * m) == (m ** 2)
    bad = calyra.DsiUnit("\\kilo\\nonsense")
    assert not bad.valid and bad.warnings


def test_verify_and_render_an_unsigned_certificate():
    assert calyra.verify(TYPICAL) == []
    page = calyra.render(TYPICAL, lang="en", mode="schema")
    assert page.startswith("<!DOCTYPE html>") and "<script" not in page


def test_hostile_bytes_raise_calyra_errors_or_give_reports():
    seed_text = TYPICAL.read_bytes()
    rng = random.Random(1)
    samples = [b"", b"\xff\xfe\x00<", b"<" * 1000, b"<a>" * 200, os.urandom(300), b'<?xml version="1.0"?><!DOCTYPE a [<!ENTITY e "x">]><a>&e;</a>']
    for _ in range(40):
        data = bytearray(seed_text)
        for _ in range(rng.randint(1, 20)):
            data[rng.randrange(len(data))] = rng.randrange(256)
        samples.append(bytes(data[: rng.randrange(len(data))]))
    for data in samples:
        report = calyra.check(data)
        assert isinstance(report.findings, list)
        for call in (calyra.to_dict, calyra.verify, calyra.render):
            try:
                call(data)
            except calyra.Error:
                pass
    for text in ["\\" * 5000, "\\tothe{" * 100, "|" + "x" * 10000, "\x00\\metre"]:
        calyra.DsiUnit(text).to_utf8()
