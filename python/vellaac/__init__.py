"""AAC files to numpy arrays, through libvellaac.

    >>> import vellaac
    >>> pcm, rate = vellaac.read("song.m4a")            # int16 [frames, channels]
    >>> with vellaac.File("song.m4a", dtype="float32") as f:
    ...     f.info.length, f.info.channels
    ...     f.seek(44100)
    ...     for block in f.blocks(4096):
    ...         ...

Every container the ``vellaac`` program reads is read (ADTS, ADIF,
LOAS/LATM, MP4/M4A, Matroska/WebM, MPEG-TS, FLV, CAF), with its gapless
rules: the samples are the presentation, exactly as ``vellaac decode``
gives them.  Channels come in the order of the WAVE_FORMAT_EXTENSIBLE mask
(``info.channel_mask``).  float32 samples are the decoder's own, full scale
±1.0 and not clipped; int16 ones are those rounded and clipped.
"""

import ctypes
import io
import operator
import os
from dataclasses import dataclass
from typing import Optional

import numpy

from . import _library
from ._errors import (EncryptedError, InvalidArgumentError, InvalidDataError, UnknownFormatError,
                      UnsupportedError, VellaacError, VellaacFileNotFoundError, VellaacIOError,
                      VellaacMemoryError, error, strerror)
from ._library import LibraryNotFoundError

__all__ = [
    "File", "FileInfo", "read", "library_version", "library_path", "VellaacError",
    "InvalidArgumentError", "UnsupportedError", "InvalidDataError", "UnknownFormatError",
    "EncryptedError", "VellaacIOError", "VellaacFileNotFoundError", "VellaacMemoryError",
    "LibraryNotFoundError", "strerror"
]

__version__ = "0.2.0"

#: Samples per channel that iteration gives at a time unless told otherwise.
DEFAULT_BLOCK = 4096

_SAMPLE_TYPES = {
    numpy.dtype(numpy.int16): (_library.vellaac_file_read, ctypes.c_int16),
    numpy.dtype(numpy.float32): (_library.vellaac_file_read_float, ctypes.c_float),
}


def library_version():
    """The loaded libvellaac's version, "MAJOR.MINOR.PATCH"."""
    return _library.vellaac_version().decode()


def library_path():
    """The name or path libvellaac was loaded from."""
    return _library.path


def _sample_type(dtype):
    try:
        key = numpy.dtype(dtype)
    except TypeError:
        key = None
    if key not in _SAMPLE_TYPES:
        raise ValueError(f"dtype {dtype!r}: use 'int16' or 'float32'")
    return key


@dataclass(frozen=True)
class FileInfo:
    """What a file holds and what reading it gives."""

    #: the container: "ADTS", "ADIF", "LOAS", "MP4", "Matroska", "MPEG-TS", "FLV", "CAF"
    format: str
    object_type: int  #: as signalled: 2 AAC-LC, 5 SBR (HE-AAC), 29 PS (HE-AAC v2)
    sample_rate: int  #: of the samples read, Hz
    channels: int
    channel_mask: int  #: the channels' speakers, WAVE_FORMAT_EXTENSIBLE bits
    length: Optional[int]  #: samples per channel reading gives; None for a stream read once
    delay: int  #: encoder delay: samples per channel dropped at the start
    padding: int  #: samples per channel dropped at the end
    track: int  #: the audio track read, from 1; 0 in a format of one stream
    tracks: int  #: audio tracks in the file (any codec); 0 in a format of one stream


class _Stream:
    """A binary Python file object as the library's read/seek/size
    functions.  An exception raised by the object is kept and raised again
    once the library's call has returned (it cannot cross the C frames)."""

    def __init__(self, fileobj):
        self.fileobj = fileobj
        self.exception = None
        seekable = getattr(fileobj, "seekable", None)
        self.seekable = bool(seekable and seekable())
        self.read = _library.READ_FUNCTION(self._read)
        self.seek = _library.SEEK_FUNCTION(self._seek)
        self.size = _library.SIZE_FUNCTION(self._size)
        self.io = _library.Io(self.read, self.seek if self.seekable else _library.SEEK_FUNCTION(),
                              self.size if self.seekable else _library.SIZE_FUNCTION())

    def _guard(self, call):
        if self.exception is not None:
            return -1
        try:
            return call()
        except BaseException as exception:  # noqa: B036 (re-raised after the call)
            self.exception = exception
            return -1

    def _read(self, _opaque, buffer, size):
        def call():
            if size == 0:
                return 0
            target = (ctypes.c_char * size).from_address(ctypes.cast(buffer, ctypes.c_void_p).value)
            readinto = getattr(self.fileobj, "readinto", None)
            if readinto is not None:
                count = readinto(memoryview(target).cast("B"))
            else:
                data = self.fileobj.read(size)
                count = None if data is None else min(len(data), size)
                if count:
                    ctypes.memmove(target, bytes(data[:count]), count)
            if count is None:  # a non-blocking object with nothing yet
                raise BlockingIOError("the input gave no data without blocking")
            return count

        return self._guard(call)

    def _seek(self, _opaque, offset, whence):
        def call():
            position = self.fileobj.seek(offset, whence)
            # Some file objects return nothing from seek().
            return self.fileobj.tell() if position is None else position

        return self._guard(call)

    def _size(self, _opaque):
        def call():
            here = self.fileobj.tell()
            end = self.fileobj.seek(0, io.SEEK_END)
            self.fileobj.seek(here, io.SEEK_SET)
            return end

        return self._guard(call)

    def take_exception(self):
        exception, self.exception = self.exception, None
        return exception


class File:
    """One AAC stream of a file, read as numpy arrays of [frames, channels].

    ``source`` is a path (``str`` or ``os.PathLike``), the file's bytes
    (``bytes``, ``bytearray``, ``memoryview``: copied once) or a binary file
    object (``read``, and ``seek``/``tell`` when it is seekable; one that is
    not is read once, in order).  ``dtype`` is ``"int16"`` or ``"float32"``;
    ``track`` chooses an audio track of an MP4, Matroska or MPEG-TS file
    (from 1, as ``vellaac info`` numbers them).

    Iterating gives blocks of :data:`DEFAULT_BLOCK` samples per channel
    (:meth:`blocks` for another size), the last one shorter.  One File is
    for one thread at a time; different Files share nothing (the library
    runs without the GIL, so threads decoding files of their own run in
    parallel).
    """

    def __init__(self, source, dtype="int16", track=None):
        self._handle = None
        self._stream = None
        self._data = None
        self._dtype = _sample_type(dtype)
        self.name = None
        self.info = None
        handle = ctypes.c_void_p()
        if isinstance(source, (str, os.PathLike)):
            self.name = os.fsdecode(os.fspath(source))
            code = _library.vellaac_file_open(os.fsencode(self.name), ctypes.byref(handle))
        elif isinstance(source, (bytes, bytearray, memoryview)):
            # The library reads the bytes in place until the file is closed:
            # an immutable copy keeps them as they were.
            self._data = bytes(source)
            code = _library.vellaac_file_open_memory(self._data, len(self._data),
                                                     ctypes.byref(handle))
        elif hasattr(source, "read"):
            self.name = getattr(source, "name", None)
            if not isinstance(self.name, str):
                self.name = None
            self._stream = _Stream(source)
            code = _library.vellaac_file_open_callbacks(ctypes.byref(self._stream.io), None,
                                                        ctypes.byref(handle))
        else:
            raise TypeError(f"File() takes a path, bytes or a binary file object, "
                            f"not {type(source).__name__}")
        # A file that failed to open still holds its error's text.
        self._handle = handle.value
        self._check(code)
        if track is not None:
            self._check(_library.vellaac_file_select_track(self._handle, track))
        self.info = self._read_info()

    def _check(self, code):
        """Returns code, or raises the error it is (or the file object's own
        exception, which the library saw as a failed read)."""
        exception = self._stream.take_exception() if self._stream is not None else None
        if exception is None:
            if code >= 0:
                return code
            message = None
            if self._handle:
                message = _library.vellaac_file_error_message(self._handle).decode(
                    "utf-8", "replace")
            exception = error(code, message, self.name)
        if self.info is None:  # a file that failed to open is closed at once
            self.close()
        raise exception

    def _read_info(self):
        info = _library.FileInfo()
        info.size = ctypes.sizeof(info)
        self._check(_library.vellaac_file_get_info(self._handle, ctypes.byref(info)))
        unknown = info.flags & _library.FILE_LENGTH_UNKNOWN
        return FileInfo(
            format=_library.vellaac_format_name(info.format).decode(),
            object_type=info.object_type,
            sample_rate=info.sample_rate,
            channels=info.channels,
            channel_mask=info.channel_mask,
            length=None if unknown else info.length,
            delay=info.encoder_delay,
            padding=info.padding,
            track=info.track,
            tracks=info.track_count,
        )

    @property
    def dtype(self):
        """The samples' type, numpy.int16 or numpy.float32."""
        return self._dtype

    @property
    def sample_rate(self):
        return self.info.sample_rate

    @property
    def channels(self):
        return self.info.channels

    def _open_handle(self):
        if not self._handle:
            raise ValueError("I/O operation on a closed vellaac.File")
        return self._handle

    def tell(self):
        """The sample (per channel) that the next read gives first."""
        return _library.vellaac_file_tell(self._open_handle())

    def seek(self, sample):
        """Moves to ``sample`` (per channel, from 0): the next read gives it
        first, exactly as reading from the start would.  Past the end it
        positions at the end.  Returns the new position."""
        sample = operator.index(sample)
        if sample < 0:
            raise ValueError(f"seek to sample {sample}: samples count from 0")
        self._check(_library.vellaac_file_seek(self._open_handle(), sample))
        return self.tell()

    def _read_into(self, out, dtype):
        """Fills out ([frames, channels] of dtype) as far as the file goes;
        returns the frames read."""
        function, c_type = _SAMPLE_TYPES[dtype]
        handle = self._open_handle()
        channels = self.info.channels
        filled = 0
        got = ctypes.c_size_t()
        pointer = out.ctypes.data
        step = ctypes.sizeof(c_type) * channels
        while filled < len(out):
            target = ctypes.cast(pointer + filled * step, ctypes.POINTER(c_type))
            self._check(function(handle, target, len(out) - filled, ctypes.byref(got)))
            if got.value == 0:
                break
            filled += got.value
        return filled

    def read(self, frames=-1, dtype=None):
        """Reads up to ``frames`` samples per channel (all that is left when
        negative) as an array of [frames, channels]; fewer only at the end,
        an empty array there.  ``dtype`` overrides the file's for this
        read."""
        dtype = self._dtype if dtype is None else _sample_type(dtype)
        channels = self.info.channels
        if frames is None or frames < 0:
            if self.info.length is not None:
                frames = max(self.info.length - self.tell(), 0)
            else:
                blocks = list(self.blocks(1 << 16, dtype))
                if not blocks:
                    return numpy.empty((0, channels), dtype)
                return numpy.concatenate(blocks)
        out = numpy.empty((frames, channels), dtype)
        filled = self._read_into(out, dtype)
        return out[:filled] if filled < frames else out

    def blocks(self, frames=DEFAULT_BLOCK, dtype=None):
        """Yields arrays of ``frames`` samples per channel each from the
        current position to the end, the last one shorter (none empty)."""
        if frames <= 0:
            raise ValueError(f"block of {frames} samples: must be at least 1")
        while True:
            block = self.read(frames, dtype)
            if len(block) == 0:
                return
            yield block
            if len(block) < frames:
                return

    def __iter__(self):
        return self.blocks()

    def close(self):
        """Frees the library's file; later reads raise ValueError."""
        handle, self._handle = self._handle, None
        if handle:
            _library.vellaac_file_close(handle)

    @property
    def closed(self):
        return not self._handle

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        try:
            self.close()
        except Exception:  # at interpreter exit the library may be gone first
            pass

    def __repr__(self):
        what = self.name if self.name is not None else "<data>"
        if self.closed or self.info is None:
            return f"<vellaac.File {what!r}: closed>"
        info = self.info
        return f"<vellaac.File {what!r}: {info.format}, {info.sample_rate} Hz, {info.channels} ch>"


def read(source, dtype="int16", track=None):
    """Decodes a whole file: returns (array of [frames, channels], sample_rate)."""
    with File(source, dtype, track) as f:
        return f.read(), f.info.sample_rate
