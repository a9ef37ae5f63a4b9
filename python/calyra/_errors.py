"""The exceptions of calyra: every one is a calyra.Error, and also the
built-in exception of the same kind, so that ``except ValueError`` works."""

import builtins


class Error(Exception):
    """Any failure Calyra reports; its text is the system's message."""


class ValueError(Error, builtins.ValueError):
    """A certificate, option or text that cannot be used as given."""


class DccSchemaError(ValueError):
    """A schema-level failure of a certificate."""


class NotFoundError(Error, builtins.LookupError):
    """A release or file that cannot be had."""


class RuntimeError(Error, builtins.RuntimeError):
    """A failure while working: a file that cannot be read, a computation."""


class TypeError(Error, builtins.TypeError):
    """A value of the wrong kind."""


class NotImplementedError(Error, builtins.NotImplementedError):
    """Something Calyra does not do."""
