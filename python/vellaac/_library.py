"""Finding and loading libvellaac, and the prototypes of the calls used.

The library is looked for, in this order:

1. the path in the environment variable ``VELLAAC_LIBRARY`` (an error when
   it cannot be loaded: a path given on purpose is never passed over);
2. a copy installed beside this package (``pip install`` with
   ``VELLAAC_BUNDLE_LIBRARY`` set bundles one);
3. the system's: ``ctypes.util.find_library("vellaac")``, on Windows
   ``libvellaac.dll`` in a folder of ``PATH``, then the library's own file
   name, which the dynamic loader searches for on its path
   (``LD_LIBRARY_PATH``).
"""

import ctypes
import ctypes.util
import os
import sys

if sys.platform == "win32":
    _FILE_NAMES = ("libvellaac.dll",)
elif sys.platform == "darwin":
    _FILE_NAMES = ("libvellaac.0.dylib", "libvellaac.dylib")
else:
    _FILE_NAMES = ("libvellaac.so.0", "libvellaac.so")


class LibraryNotFoundError(ImportError):
    """libvellaac could not be found or loaded."""


def _candidates():
    here = os.path.dirname(os.path.abspath(__file__))
    for name in _FILE_NAMES:
        path = os.path.join(here, name)
        if os.path.exists(path):
            yield path
    found = ctypes.util.find_library("vellaac")
    if found:
        yield found
    if sys.platform == "win32":
        # Python no longer loads DLLs from PATH by their bare name.
        for folder in os.environ.get("PATH", "").split(os.pathsep):
            path = os.path.join(folder, _FILE_NAMES[0])
            if folder and os.path.isfile(path):
                yield path
    yield from _FILE_NAMES


def _load():
    explicit = os.environ.get("VELLAAC_LIBRARY")
    if explicit:
        try:
            return ctypes.CDLL(explicit), explicit
        except OSError as error:
            raise LibraryNotFoundError(
                f"VELLAAC_LIBRARY={explicit}: cannot load it: {error}") from None
    tried = []
    for candidate in _candidates():
        try:
            return ctypes.CDLL(candidate), candidate
        except OSError as error:
            tried.append(f"{candidate}: {error}")
    raise LibraryNotFoundError(
        "libvellaac not found (install it, or set VELLAAC_LIBRARY to its path); tried "
        + "; ".join(tried))


lib, path = _load()


def _version():
    version = lib.vellaac_version
    version.restype = ctypes.c_char_p
    return version().decode()

_c_int = ctypes.c_int
_c_char_p = ctypes.c_char_p


def _prototype(name, restype, *argtypes):
    try:
        function = getattr(lib, name)
    except AttributeError:
        raise LibraryNotFoundError(
            f"{path}: this libvellaac has no {name}() (its version is "
            f"{_version()}; the file interface came in a later one)"
        ) from None
    function.restype = restype
    function.argtypes = argtypes
    return function


vellaac_version = _prototype("vellaac_version", _c_char_p)
vellaac_strerror = _prototype("vellaac_strerror", _c_char_p, _c_int)

_c_size = ctypes.c_size_t
_c_uint32 = ctypes.c_uint32
_c_uint64 = ctypes.c_uint64
_c_int64 = ctypes.c_int64
_p_uint8 = ctypes.POINTER(ctypes.c_uint8)
_file_p = ctypes.c_void_p


class FileInfo(ctypes.Structure):
    """struct vellaac_file_info; `size` is set to this struct's size, so
    that a newer library with more fields fills only these."""

    _fields_ = [
        ("size", _c_uint32),
        ("format", ctypes.c_int32),
        ("object_type", _c_uint32),
        ("sample_rate", _c_uint32),
        ("channels", _c_uint32),
        ("channel_mask", _c_uint32),
        ("length", _c_uint64),
        ("flags", _c_uint32),
        ("encoder_delay", _c_uint32),
        ("padding", _c_uint32),
        ("track", _c_uint32),
        ("track_count", _c_uint32),
    ]


FILE_LENGTH_UNKNOWN = 0x1

READ_FUNCTION = ctypes.CFUNCTYPE(_c_int64, ctypes.c_void_p, _p_uint8, _c_size)
SEEK_FUNCTION = ctypes.CFUNCTYPE(_c_int64, ctypes.c_void_p, _c_int64, _c_int)
SIZE_FUNCTION = ctypes.CFUNCTYPE(_c_int64, ctypes.c_void_p)


class Io(ctypes.Structure):
    """struct vellaac_io."""

    _fields_ = [("read", READ_FUNCTION), ("seek", SEEK_FUNCTION), ("size", SIZE_FUNCTION)]


_file_pp = ctypes.POINTER(_file_p)

vellaac_file_open = _prototype("vellaac_file_open", _c_int, _c_char_p, _file_pp)
vellaac_file_open_memory = _prototype("vellaac_file_open_memory", _c_int, _c_char_p, _c_size,
                                      _file_pp)
vellaac_file_open_callbacks = _prototype("vellaac_file_open_callbacks", _c_int,
                                         ctypes.POINTER(Io), ctypes.c_void_p, _file_pp)
vellaac_file_close = _prototype("vellaac_file_close", None, _file_p)
vellaac_file_error_message = _prototype("vellaac_file_error_message", _c_char_p, _file_p)
vellaac_file_select_track = _prototype("vellaac_file_select_track", _c_int, _file_p, _c_uint32)
vellaac_file_get_info = _prototype("vellaac_file_get_info", _c_int, _file_p,
                                   ctypes.POINTER(FileInfo))
vellaac_format_name = _prototype("vellaac_format_name", _c_char_p, _c_int)
vellaac_file_read = _prototype("vellaac_file_read", _c_int, _file_p,
                               ctypes.POINTER(ctypes.c_int16), _c_size, ctypes.POINTER(_c_size))
vellaac_file_read_float = _prototype("vellaac_file_read_float", _c_int, _file_p,
                                     ctypes.POINTER(ctypes.c_float), _c_size,
                                     ctypes.POINTER(_c_size))
vellaac_file_seek = _prototype("vellaac_file_seek", _c_int, _file_p, _c_uint64)
vellaac_file_tell = _prototype("vellaac_file_tell", _c_uint64, _file_p)
