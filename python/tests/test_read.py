"""The package against the vellaac program: every container, both sample
types, blocks, seeks, the three kinds of source, and the errors."""

import errno
import io
import os
import pathlib
import shutil
import subprocess
from concurrent.futures import ThreadPoolExecutor

import numpy
import pytest

import vellaac
import writers
from conftest import CONTAINERS, data

# Files of tests/data, one or more of each container and kind of stream
# there: ADTS (LC, multichannel, HE-AAC, parametric stereo), MP4 with and
# without priming and padding, 3GP, multichannel MP4 with a program config.
FILES = [
    ("sample.aac", "ADTS"),
    ("dense48s.aac", "ADTS"),
    ("multichannel/c6_32k.aac", "ADTS"),
    ("he/he_bear_stereo.aac", "ADTS"),
    ("he/ps_shaka_mono.aac", "ADTS"),
    ("enc_sweep16m.m4a", "MP4"),
    ("enc_tones11s.m4a", "MP4"),
    ("buzz16m_remux.3gp", "MP4"),
    ("multichannel/c7_32k.m4a", "MP4"),
    ("multichannel/pce51side_32k.m4a", "MP4"),
]


def check_against_program(reference, path, expected_format, track=None):
    pcm_bytes, facts = reference(path, track)
    pcm, rate = vellaac.read(path, track=track)
    assert pcm.dtype == numpy.int16
    assert pcm.shape == (len(pcm_bytes) // (2 * facts["channels"]), facts["channels"])
    assert rate == facts["sample_rate"]
    assert pcm.astype("<i2").tobytes() == pcm_bytes
    with vellaac.File(path, track=track) as f:
        info = f.info
    assert info.format == expected_format
    assert (info.sample_rate, info.channels) == (facts["sample_rate"], facts["channels"])
    assert info.length == facts["samples"] == len(pcm)
    # The file interface reports the object type decoded (5 SBR, 29 SBR and
    # PS); `info --json` the one signalled, with its sbr and ps facts.
    decoded_type = 29 if facts["ps"] else 5 if facts["sbr"] else facts["object_type"]
    assert info.object_type == decoded_type
    if facts["gapless"]:
        assert (info.delay, info.padding) == (facts["gapless"]["priming"],
                                              facts["gapless"]["padding"])
    return info


@pytest.mark.parametrize("name, expected_format", FILES)
def test_test_streams_read_as_the_program_decodes_them(reference, name, expected_format):
    check_against_program(reference, data(name), expected_format)


@pytest.mark.parametrize("container", CONTAINERS, indirect=True)
def test_other_containers_read_as_the_program_decodes_them(reference, container, request):
    check_against_program(reference, container, request.node.callspec.params["container"])


def test_a_track_chosen_reads_as_the_program_decodes_it(reference, tmp_path):
    ffmpeg = shutil.which("ffmpeg")
    if not ffmpeg:
        pytest.skip("ffmpeg is not there to write a file of two tracks")
    path = str(tmp_path / "two.mka")
    subprocess.run([ffmpeg, "-v", "error", "-i", data("enc_tones11s.m4a"), "-i",
                    data("enc_sweep16m.m4a"), "-map", "0:a", "-map", "1:a", "-c", "copy", path],
                   check=True)
    first = check_against_program(reference, path, "Matroska")
    second = check_against_program(reference, path, "Matroska", track=2)
    assert (first.track, second.track, second.tracks) == (1, 2, 2)
    assert (first.channels, second.channels) == (2, 1)


@pytest.mark.parametrize("name", ["sample.aac", "enc_sweep16m.m4a", "multichannel/c6_32k.m4a"])
def test_float32_rounds_to_the_int16_samples(name):
    whole, _ = vellaac.read(data(name))
    floats, _ = vellaac.read(data(name), dtype="float32")
    assert floats.dtype == numpy.float32 and floats.shape == whole.shape
    rounded = numpy.clip(numpy.rint(floats.astype(numpy.float64) * 32768), -32768, 32767)
    # Ties may round either way; nothing else may differ.
    assert numpy.abs(rounded - whole).max() <= 1
    assert numpy.count_nonzero(rounded != whole) <= whole.size // 1000


@pytest.mark.parametrize("block", [1, 1000, 1024, 4096, 100000])
@pytest.mark.parametrize("dtype", ["int16", "float32"])
def test_blocks_join_to_the_whole_read(block, dtype):
    path = data("enc_sweep16m.m4a")
    whole, _ = vellaac.read(path, dtype)
    with vellaac.File(path, dtype) as f:
        blocks = list(f.blocks(block)) if block != 4096 else list(f)
    assert all(len(b) == block for b in blocks[:-1]) and 0 < len(blocks[-1]) <= block
    assert numpy.array_equal(numpy.concatenate(blocks), whole)


SEEK_FILES = ["sample.aac", "enc_sweep16m.m4a", "multichannel/c6_32k.m4a"]


@pytest.mark.parametrize("name", SEEK_FILES)
def test_seeks_give_the_samples_a_read_from_the_start_gives(name):
    path = data(name)
    whole, _ = vellaac.read(path)
    length = len(whole)
    positions = [0, 1, 511, 1023, 1024, 1025, 2047, 3000, length - 1025, length - 1, length,
                 length + 100, 1500, 0]
    with vellaac.File(path) as f:
        for position in positions:
            assert f.seek(position) == min(position, length)
            got = f.read(700)
            assert numpy.array_equal(got, whole[position:position + 700]), position
            assert f.tell() == min(position + 700, length)


def test_seek_in_other_containers(containers):
    for path in containers.values():
        whole, _ = vellaac.read(path)
        with vellaac.File(path, "float32") as f:
            floats = f.read()
            for position in [1500, 1, len(whole) - 10]:
                f.seek(position)
                assert numpy.array_equal(f.read(10), floats[position:position + 10]), path


class OnlyReads(io.RawIOBase):
    """A pipe's view of bytes: read, no seek."""

    def __init__(self, data):
        self._source = io.BytesIO(data)

    def readable(self):
        return True

    def readinto(self, buffer):
        return self._source.readinto(buffer)


@pytest.mark.parametrize("name", ["sample.aac", "enc_sweep16m.m4a"])
def test_bytes_and_file_objects_read_as_the_path_does(name):
    path = data(name)
    whole, rate = vellaac.read(path)
    with open(path, "rb") as f:
        contents = f.read()
    sources = [contents, bytearray(contents), memoryview(contents), io.BytesIO(contents),
               OnlyReads(contents)]
    with open(path, "rb") as f:
        sources.append(f)
        for source in sources:
            pcm, source_rate = vellaac.read(source)
            assert source_rate == rate and numpy.array_equal(pcm, whole), type(source)


def test_a_stream_read_once_has_no_length_and_seeks_only_forward():
    path = data("sample.aac")
    whole, _ = vellaac.read(path)
    with open(path, "rb") as f, vellaac.File(OnlyReads(f.read())) as stream:
        assert stream.info.length is None
        assert numpy.array_equal(stream.read(100), whole[:100])
        stream.seek(5000)
        assert numpy.array_equal(stream.read(3000), whole[5000:8000])
        with pytest.raises(vellaac.UnsupportedError):
            stream.seek(10)
        assert numpy.array_equal(stream.read(), whole[8000:])


class Failing(io.RawIOBase):
    def readable(self):
        return True

    def readinto(self, buffer):
        raise ConnectionResetError("the peer went away")


def test_an_error_of_the_file_object_is_raised_as_it_was():
    with pytest.raises(ConnectionResetError, match="the peer went away"):
        vellaac.File(Failing())


# What fails to open: the source, the exception, the library's code.
OPEN_ERRORS = [
    ("missing.m4a", vellaac.VellaacFileNotFoundError, -9),  # VELLAAC_ERROR_IO
    (b"\0" * 4096, vellaac.UnknownFormatError, -10),  # VELLAAC_ERROR_UNKNOWN_FORMAT
    (b"", vellaac.UnknownFormatError, -10),
    (data("bad_alac.m4a"), vellaac.UnsupportedError, -3),  # VELLAAC_ERROR_UNSUPPORTED
    (data("bad_mp3.mp4"), vellaac.UnsupportedError, -3),
    (writers.flv(pathlib.Path(data("sample.aac")).read_bytes(), encrypted=True),
     vellaac.EncryptedError, -11),  # VELLAAC_ERROR_ENCRYPTED
]


@pytest.mark.parametrize("source, exception, code", OPEN_ERRORS,
                         ids=["missing", "zeros", "empty", "ALAC", "MP3", "encrypted"])
def test_what_does_not_open_raises_the_library_error(tmp_path, source, exception, code):
    if isinstance(source, str) and not os.path.isabs(source):
        source = str(tmp_path / source)
    with pytest.raises(exception) as caught:
        vellaac.read(source)
    assert isinstance(caught.value, vellaac.VellaacError)
    assert caught.value.code == code and caught.value.message
    if isinstance(source, str):
        assert caught.value.filename == source and str(caught.value).startswith(source + ": ")


def test_missing_file_is_file_not_found():
    with pytest.raises(FileNotFoundError) as caught:
        vellaac.File("/nonexistent/dir/song.m4a")
    assert caught.value.errno == errno.ENOENT


def test_bad_arguments():
    with pytest.raises(vellaac.InvalidArgumentError) as caught:
        vellaac.File(data("enc_sweep16m.m4a"), track=5)
    assert isinstance(caught.value, ValueError) and caught.value.code == -1
    with pytest.raises(ValueError, match="int16"):
        vellaac.File(data("sample.aac"), dtype="int32")
    with pytest.raises(TypeError):
        vellaac.File(42)
    with vellaac.File(data("sample.aac")) as f:
        with pytest.raises(ValueError):
            f.seek(-1)
        with pytest.raises(ValueError):
            list(f.blocks(0))
    f.close()
    with pytest.raises(ValueError, match="closed"):
        f.read(10)
    with pytest.raises(ValueError, match="closed"):
        f.seek(0)


def test_library_facts():
    assert vellaac.library_version().count(".") == 2
    if os.environ.get("VELLAAC_LIBRARY"):
        assert vellaac.library_path() == os.environ["VELLAAC_LIBRARY"]


def test_every_error_code_has_a_description_of_its_own():
    # The exceptions fall back on these where a file has no message.
    codes = range(-1, -12, -1)  # VELLAAC_ERROR_INVALID_ARGUMENT .. VELLAAC_ERROR_ENCRYPTED
    descriptions = {code: vellaac.strerror(code) for code in codes}
    assert "unknown error" not in descriptions.values(), descriptions
    assert len(set(descriptions.values())) == len(descriptions)


def test_files_read_on_threads_of_their_own_as_one_by_one():
    names = [name for name, _ in FILES] * 2
    alone = [vellaac.read(data(name))[0] for name in names]
    with ThreadPoolExecutor(4) as pool:
        together = list(pool.map(lambda name: vellaac.read(data(name))[0], names))
    assert all(numpy.array_equal(a, b) for a, b in zip(alone, together))
