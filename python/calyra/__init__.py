"""Calyra: Digital Calibration Certificates (DCC) checked, converted,
verified and rendered, and D-SI units computed with.

    >>> import calyra
    >>> report = calyra.check("certificate.xml")
    >>> report.valid, [f.reason for f in report.findings]

A certificate is given as a path (``str`` or ``os.PathLike``) or as its
``bytes``. The work is done in C++ without holding the GIL, so Python
threads check documents in parallel; a :class:`Checker` keeps its compiled
schemas between calls.
"""

import json as _json
import os as _os

from calyra._errors import (DccSchemaError, Error, NotFoundError, NotImplementedError, RuntimeError, TypeError,
                            ValueError)
from calyra import _calyra
from calyra._calyra import Checker, DsiUnit, Finding, Report, SignatureResult, __version__

__all__ = ["check", "Checker", "Report", "Finding", "to_dict", "to_json", "to_xml", "DsiUnit", "verify",
           "SignatureResult", "render", "releases", "Error", "ValueError", "DccSchemaError", "NotFoundError",
           "RuntimeError", "TypeError", "NotImplementedError", "__version__"]

_default_checker = None


def _checker():
    global _default_checker
    if _default_checker is None:
        _default_checker = Checker()
    return _default_checker


def check(source, mode="all", release=None, trust=None, allow_weak=False):
    """Checks one certificate and returns its :class:`Report`.

    mode: "schema", "content", "full", "practice", "all" (the default), or
    checks joined by "+" ("schema+signature"). With ``trust`` (a PEM file or
    a folder of them) the signatures are verified too. ``release`` checks
    against that release instead of the one the certificate names.
    """
    return _checker().check(source, mode=mode, release=release, trust=trust, allow_weak=allow_weak)


def to_json(source):
    """The certificate as the JSON text dcc2json writes."""
    return _calyra.to_json(source)


def to_dict(source):
    """The certificate as a dict: elements as keys, attributes as "@name",
    simple content typed by the schema, text under "$"."""
    return _json.loads(_calyra.to_json(source))


def to_xml(tree):
    """The XML text of the certificate a dict (as to_dict gives) or a JSON
    text describes; its release is the tree's "@schemaVersion"."""
    text = tree if isinstance(tree, (str, bytes)) else _json.dumps(tree, ensure_ascii=False)
    if isinstance(text, bytes):
        text = text.decode("utf-8")
    return _calyra.to_xml(text)


def verify(source, trust=None, allow_weak=False):
    """Verifies every XML signature of the certificate: a list of
    :class:`SignatureResult`, empty when it has none."""
    return _calyra.verify(source, trust, allow_weak)


def render(source, lang=None, mode=None, trust=None):
    """The certificate as one self-contained HTML page (a str)."""
    return _calyra.render(source, lang or "", mode or "none", trust)


def releases():
    """The releases at hand: a list of (version, cached, bundled)."""
    return _calyra.releases()
