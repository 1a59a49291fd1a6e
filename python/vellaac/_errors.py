"""The library's error codes as Python exceptions.

Every failure of a call is raised as a :class:`VellaacError` carrying the
library's code and message; where a Python exception of the same meaning
exists the raised class derives from it as well, so that ``except
FileNotFoundError`` or ``except ValueError`` catch what they would catch
from Python's own calls.
"""

import errno
import os

from . import _library


class VellaacError(Exception):
    """A call of libvellaac failed.

    ``code`` is the library's (negative) error code, ``message`` the text
    that says what is wrong (the file's own reason where the library has
    one, else ``vellaac_strerror(code)``).
    """

    def __init__(self, code, message, filename=None):
        super().__init__(message)
        self.code = code
        self.message = message
        self.filename = filename

    def __reduce__(self):
        # Raised on a worker process (Dask, multiprocessing), the exception
        # is pickled: it is made again from its own three values.
        return type(self), (self.code, self.message, self.filename)

    def __str__(self):
        return f"{self.filename}: {self.message}" if self.filename else self.message


class InvalidArgumentError(VellaacError, ValueError):
    """An argument the library refuses (VELLAAC_ERROR_INVALID_ARGUMENT)."""


class UnsupportedError(VellaacError):
    """A stream or file the library does not decode (VELLAAC_ERROR_UNSUPPORTED)."""


class InvalidDataError(VellaacError):
    """Damaged or unreadable data or configuration."""


class VellaacMemoryError(VellaacError, MemoryError):
    """The library could not allocate (VELLAAC_ERROR_OUT_OF_MEMORY)."""


class UnknownFormatError(VellaacError):
    """Not AAC, or AAC in no format read here (VELLAAC_ERROR_UNKNOWN_FORMAT)."""


class EncryptedError(UnsupportedError):
    """Encrypted audio (VELLAAC_ERROR_ENCRYPTED)."""


class VellaacIOError(VellaacError, OSError):
    """The input cannot be opened or read (VELLAAC_ERROR_IO)."""


class VellaacFileNotFoundError(VellaacIOError, FileNotFoundError):
    """The file to open does not exist."""

    def __init__(self, code, message, filename=None):
        super().__init__(code, message, filename)
        self.errno = errno.ENOENT
        self.strerror = message


# The library's codes (vellaac.h) and the class each is raised as.
_CLASSES = {
    -1: InvalidArgumentError,  # VELLAAC_ERROR_INVALID_ARGUMENT
    -2: VellaacMemoryError,  # VELLAAC_ERROR_OUT_OF_MEMORY
    -3: UnsupportedError,  # VELLAAC_ERROR_UNSUPPORTED
    -4: InvalidDataError,  # VELLAAC_ERROR_INVALID_CONFIG
    -6: InvalidDataError,  # VELLAAC_ERROR_INVALID_DATA
    -9: VellaacIOError,  # VELLAAC_ERROR_IO
    -10: UnknownFormatError,  # VELLAAC_ERROR_UNKNOWN_FORMAT
    -11: EncryptedError,  # VELLAAC_ERROR_ENCRYPTED
}


def strerror(code):
    """The library's short description of an error code."""
    return _library.vellaac_strerror(code).decode("utf-8", "replace")


def error(code, message=None, filename=None):
    """The exception for a failed call's code; an input error on a path
    that names no file is FileNotFoundError."""
    cls = _CLASSES.get(code, VellaacError)
    if cls is VellaacIOError and filename is not None and not os.path.lexists(filename):
        cls = VellaacFileNotFoundError
    return cls(code, message or strerror(code), filename)
