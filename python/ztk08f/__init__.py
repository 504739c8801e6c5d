"""Identify documents of the PFS word processors and convert them, through libztk08f.

    >>> import ztk08f
    >>> ztk08f.identify("samples/letter.wrd").product_release
    'PFS:Write ver C'
    >>> html = ztk08f.convert("samples/letter.wrd", to="html", codepage="cp850")

Inputs are bytes (or any bytes-like object), a path, or a binary file object. Every call stands
alone: any number may run at once on different threads, and they run in parallel, as the library
is called without the GIL. The library is found through the environment variable ZTK08F_LIBRARY
(the path of libztk08f.so.1), else where `cmake --install` put it, else by the system's loader.
"""
from __future__ import annotations

import ctypes
import enum
import io
import os
import tempfile
import warnings
from dataclasses import dataclass, field
from typing import IO, Any, Callable, Optional, Union, overload

from . import _native

__all__ = [
    "Cancelled", "Conversion", "DamagedDocumentWarning", "Identification", "NotAPfsDocument",
    "RunningBlock", "Status", "TabStop", "ZtkError", "code_page_usable", "code_pages", "convert",
    "convert_detailed", "format_extension", "format_is_binary", "formats", "identify", "status_text",
    "version",
]

Source = Union[bytes, bytearray, memoryview, str, "os.PathLike[str]", IO[bytes]]
Target = Union[str, "os.PathLike[str]", IO[bytes]]
ProgressCallback = Callable[[int], Any]
StopRequest = Union[Callable[[], Any], Any]  # a callable, or anything with is_set() (threading.Event)


class Status(enum.IntEnum):
    """What the library answers (ztk_status)."""
    OK = _native.OK
    NO_MEMORY = _native.NO_MEMORY
    INPUT_NOT_OPENED = _native.INPUT_NOT_OPENED
    READ_FAILED = _native.READ_FAILED
    OUTPUT_NOT_CREATED = _native.OUTPUT_NOT_CREATED
    WRITE_FAILED = _native.WRITE_FAILED
    READ_PAST_END = _native.READ_PAST_END
    NO_WORK_BLOCK = _native.NO_WORK_BLOCK
    NOT_RECOGNISED = _native.NOT_RECOGNISED
    NOTHING_STORED = _native.NOTHING_STORED
    CANCELLED = _native.CANCELLED
    INVALID_ARGUMENT = _native.INVALID_ARGUMENT
    UNKNOWN_CODE_PAGE = _native.UNKNOWN_CODE_PAGE
    EXPORT_FAILED = _native.EXPORT_FAILED


class ZtkError(Exception):
    """A call that failed: status is the library's answer, words its sentence for it, and
    detail what the library adds about this failure (the words when it adds nothing)."""

    def __init__(self, status: int, detail: str = "") -> None:
        self.status = status
        self.words = status_text(status)
        self.detail = detail or self.words
        super().__init__(f"{self.detail} (status {status})")


class NotAPfsDocument(ZtkError):
    """The input is no PFS document, or its header or first line does not fit its family."""


class Cancelled(ZtkError):
    """The conversion stopped because stop asked for it (or progress raised); nothing was delivered."""


class DamagedDocumentWarning(UserWarning):
    """Converted whole, but the text was read past its end again and again: the document may be
    damaged, and the end of the output deserves a look."""


@dataclass(frozen=True)
class TabStop:
    column: int
    decimal: bool


@dataclass(frozen=True)
class RunningBlock:
    """A running header or footer as the layout header holds it; texts are the bytes as stored,
    in the document's code page."""
    present: bool
    lines: tuple[bytes, ...]
    placement: int    # WRD and TYPE3: the placement value as stored
    alignment: str    # GERBIL: the alignment letter as stored, "" otherwise
    style: bytes      # GERBIL: the style text
    attributes: int   # TYPE3: the attribute bits
    left_margin: int
    right_margin: int


@dataclass(frozen=True)
class Identification:
    """What a document's first bytes say: the product that wrote it and its layout header."""
    family: str               # "WRD", "TYPE3", "GERBIL"
    later_release: bool       # TYPE 4, or a GERBIL release number 3
    recognition: int          # the recogniser's result: 0 WRD, 1 TYPE 3, 4 TYPE 4, 2 and 3 GERBIL
    product: str              # "PFS:Write", "Professional Write", "First Choice"
    product_release: str      # "PFS:Professional Write 2.0", ...
    pronom_id: str            # "fmt/1414", ...; "" where none fits
    mime_type: str            # "application/x-pfs-write", ...
    header_fits: bool
    misfit: str               # why the header does not fit; "" when it does
    type_name: bytes
    version_text: bytes
    unlisted_version: bool
    release_number: int
    left_margin: int
    right_margin: int
    page_length: int
    top_margin: int
    bottom_margin: int
    text_lines: int
    long_page: bool
    ruler_in_text: bool
    tab_stops: tuple[TabStop, ...]
    block_a: RunningBlock
    block_b: RunningBlock
    has_version_records: bool
    pwv_number: int
    pwv_text: bytes
    pdv_text: bytes

    @property
    def release(self) -> str:
        """"first" or "later", as ztkf names the release."""
        return "later" if self.later_release else "first"


@dataclass(frozen=True)
class Conversion:
    """A conversion's result: the output (None when it went to a path or a file), its size, the
    status (OK, or READ_PAST_END when the document may be damaged), and what the export could not
    carry, counted by kind ("bold", "tab_stop", ...), with the problems it met in the stream, and
    the document's significant properties ("pages", "words", ...) as ztkf's records give them."""
    data: Optional[bytes]
    status: Status
    output_bytes: int
    losses: dict[str, int] = field(default_factory=dict)
    warnings: tuple[str, ...] = ()
    properties: dict[str, int] = field(default_factory=dict)


def version() -> str:
    """The library's version, "1.1.0" and the like."""
    return _native.library().ztk_version().decode()


def __getattr__(name: str) -> str:
    # The version is the library's, written once in the build; asked for only when wanted, so
    # that importing the package does not yet need the library.
    if name == "__version__":
        return version()
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


def status_text(status: int) -> str:
    """The library's sentence for a status ("the input cannot be opened")."""
    return _native.library().ztk_status_text(int(status)).decode()


def formats() -> tuple[str, ...]:
    """The names convert's to= takes: "stream" (the intermediate stream, also "int"), the exports
    "text", "html", "rtf", "markdown", "odt", "docx", and "readable" and "json", the stream shown
    one record or text run a line, for people and for programs."""
    lib = _native.library()
    names = ["stream"] + [lib.ztk_format_name(k).decode() for k in range(1, lib.ztk_format_count())]
    return tuple(names) + ("readable", "json")


def _format_number(to: str) -> int:
    name = str(to).lower()
    if name == "stream":
        return _native.FORMAT_STREAM
    if name == "readable":
        return _native.FORMAT_READABLE
    if name == "json":
        return _native.FORMAT_READABLE_JSON
    number = _native.library().ztk_format_from_name(os.fsencode(name))
    if number < 0:
        raise ValueError(f"{to!r} is no format; one of {', '.join(formats())}")
    return number


def format_extension(to: str) -> str:
    """The extension of a format's files, with its dot: ".int", ".html", ".md", ..."""
    return _native.library().ztk_format_extension(_format_number(to)).decode()


def format_is_binary(to: str) -> bool:
    """True for the formats that are no text (ODT, DOCX)."""
    return bool(_native.library().ztk_format_is_binary(_format_number(to)))


def code_pages() -> tuple[str, ...]:
    """The common DOS code pages, "CP437" first; code_page_usable says which others work."""
    lib = _native.library()
    pages = []
    while (name := lib.ztk_code_page_at(len(pages))) is not None:
        pages.append(name.decode())
    return tuple(pages)


def code_page_usable(name: str) -> bool:
    """True when convert's codepage= takes the name: a common DOS code page ("cp850", "850"), or
    any single-byte one based on ASCII that the C library's iconv knows ("CP1251")."""
    return bool(_native.library().ztk_code_page_usable(os.fsencode(name)))


# --- inputs


def _is_path(value: object) -> bool:
    return isinstance(value, (str, os.PathLike))


def _descriptor(stream: object) -> Optional[int]:
    """The descriptor behind a file object, or None for one that has none (io.BytesIO)."""
    fileno = getattr(stream, "fileno", None)
    if fileno is None:
        return None
    try:
        return int(fileno())
    except (OSError, ValueError, io.UnsupportedOperation):
        return None


class _Memory:
    """Bytes the library may read for the length of a call: the address and the owner of the bytes."""

    def __init__(self, data: Union[bytes, bytearray, memoryview]) -> None:
        if isinstance(data, bytearray) and len(data) > 0:
            self._keep: Any = (ctypes.c_char * len(data)).from_buffer(data)
            self.address = ctypes.addressof(self._keep)
        else:
            self._keep = bytes(data) if not isinstance(data, bytes) else data
            self.address = ctypes.cast(ctypes.c_char_p(self._keep), ctypes.c_void_p).value or 0
        self.size = len(self._keep)


def _bytes_at(pointer: Any, length: int) -> bytes:
    return ctypes.string_at(pointer, length) if length else b""


def _text(value: Optional[bytes]) -> str:
    return value.decode("utf-8", "replace") if value else ""


def _block(block: _native.Block) -> RunningBlock:
    lines = tuple(_bytes_at(block.lines[k], block.line_lengths[k]) for k in range(block.line_count))
    return RunningBlock(
        present=bool(block.present), lines=lines, placement=block.placement,
        alignment=chr(block.alignment) if block.alignment else "",
        style=_bytes_at(block.style, block.style_length), attributes=block.attributes,
        left_margin=block.left_margin, right_margin=block.right_margin)


def _identification(made: _native.Identification) -> Identification:
    return Identification(
        family=_text(made.family_name), later_release=bool(made.later_release), recognition=made.recognition,
        product=_text(made.product), product_release=_text(made.product_release),
        pronom_id=_text(made.pronom_id), mime_type=_text(made.mime_type), header_fits=bool(made.header_fits),
        misfit=_text(made.misfit), type_name=_bytes_at(made.type_name, made.type_name_length),
        version_text=_bytes_at(made.version_text, made.version_text_length),
        unlisted_version=bool(made.unlisted_version), release_number=made.release_number,
        left_margin=made.left_margin, right_margin=made.right_margin, page_length=made.page_length,
        top_margin=made.top_margin, bottom_margin=made.bottom_margin, text_lines=made.text_lines,
        long_page=bool(made.long_page), ruler_in_text=bool(made.ruler_in_text),
        tab_stops=tuple(TabStop(made.tab_stops[k].column, bool(made.tab_stops[k].decimal))
                        for k in range(made.tab_stop_count)),
        block_a=_block(made.block_a), block_b=_block(made.block_b),
        has_version_records=bool(made.has_version_records), pwv_number=made.pwv_number,
        pwv_text=_bytes_at(made.pwv_text, made.pwv_text_length),
        pdv_text=_bytes_at(made.pdv_text, made.pdv_text_length))


def _error(status: int, detail: str = "") -> ZtkError:
    if status == _native.NOT_RECOGNISED:
        return NotAPfsDocument(status, detail)
    if status == _native.CANCELLED:
        return Cancelled(status, detail)
    return ZtkError(status, detail)


def identify(source: Source) -> Identification:
    """Identifies a document from its first 1024 bytes: bytes, a path or a binary file object (read
    from its start when it is a regular file). Raises NotAPfsDocument for what is no PFS document,
    and ZtkError for an input that cannot be opened (status 1) or read (status 2)."""
    lib = _native.library()
    made = _native.IdentificationPtr()
    if _is_path(source):
        status = lib.ztk_identify_path(os.fsencode(source), ctypes.byref(made))
    elif isinstance(source, (bytes, bytearray, memoryview)):
        memory = _Memory(source)
        status = lib.ztk_identify_memory(memory.address, memory.size, ctypes.byref(made))
    elif (fd := _descriptor(source)) is not None:
        status = lib.ztk_identify_fd(fd, ctypes.byref(made))
    elif hasattr(source, "read"):
        return identify(source.read(1024))  # type: ignore[union-attr]
    else:
        raise TypeError(f"identify takes bytes, a path or a binary file, not {type(source).__name__}")
    try:
        if status != _native.OK:
            raise _error(status)
        return _identification(made.contents)
    finally:
        lib.ztk_identification_free(made)


# --- conversion


class _Callbacks:
    """The C callbacks of one call, and the first exception one of them met, raised after the call
    (an exception cannot cross the library)."""

    def __init__(self, progress: Optional[ProgressCallback], stop: Optional[StopRequest]) -> None:
        self.failure: Optional[BaseException] = None
        if stop is not None and not callable(stop):
            stop = getattr(stop, "is_set")
        self._progress_fn, self._stop = progress, stop
        asked = progress is not None or stop is not None
        self.progress = _native.PROGRESS_FN(self._on_progress) if asked else _native.PROGRESS_FN()

    def _on_progress(self, _data: Any, percent: int) -> int:
        try:
            if self._progress_fn is not None:
                self._progress_fn(percent)
            return 1 if self._stop is not None and self._stop() else 0
        except BaseException as error:  # noqa: B036 -- KeyboardInterrupt too: it stops the call
            self.failure = error
            return 1

    def writer(self, target: IO[bytes]) -> Any:
        def write(_data: Any, address: int, size: int) -> int:
            try:
                target.write(ctypes.string_at(address, size))
                return 0
            except BaseException as error:  # noqa: B036
                self.failure = error
                return 1
        return _native.WRITE_FN(write)


def _properties(lib: ctypes.CDLL, report: Any) -> dict[str, int]:
    if not report or not lib.ztk_report_has_properties(report):
        return {}
    return {lib.ztk_property_name(k).decode(): int(lib.ztk_report_property(report, k))
            for k in range(_native.PROPERTY_KINDS)}


def _report(lib: ctypes.CDLL, report: Any) -> tuple[str, dict[str, int], tuple[str, ...], int]:
    if not report:
        return "", {}, (), 0
    failure = _text(lib.ztk_report_failure(report))
    losses = {}
    for kind in range(_native.LOSS_KINDS):
        count = lib.ztk_report_losses(report, kind)
        if count:
            losses[lib.ztk_loss_name(kind).decode()] = int(count)
    found = tuple(_text(lib.ztk_report_warning(report, k)) for k in range(lib.ztk_report_warning_count(report)))
    return failure, losses, found, int(lib.ztk_report_output_bytes(report))


def convert_detailed(source: Source, to: str = "stream", codepage: Optional[str] = "cp437",
                     progress: Optional[ProgressCallback] = None, stop: Optional[StopRequest] = None,
                     output: Optional[Target] = None, temp_dir: Optional[str] = None) -> Conversion:
    """convert(), with what the export could not carry and the status beside the output.
    A document that may be damaged gives status READ_PAST_END here, and no warning."""
    lib = _native.library()
    options = _native.Options()
    options.struct_size = ctypes.sizeof(options)
    options.format = _format_number(to)
    options.code_page = os.fsencode(codepage) if codepage else None
    options.temp_dir = os.fsencode(temp_dir) if temp_dir else None
    options.source = _native.SOURCE_DOCUMENT
    callbacks = _Callbacks(progress, stop)
    options.progress = callbacks.progress
    report = _native.ReportPtr()

    source_input = _native.Input()
    source_input.struct_size = ctypes.sizeof(source_input)
    memory: Optional[_Memory] = None
    if _is_path(source):
        source_input.kind = _native.INPUT_PATH
        source_input.path = os.fsencode(source)  # type: ignore[arg-type]
    elif isinstance(source, (bytes, bytearray, memoryview)):
        memory = _Memory(source)
    elif (fd := _descriptor(source)) is not None:
        source_input.kind = _native.INPUT_FD
        source_input.fd = fd
    elif hasattr(source, "read"):
        memory = _Memory(source.read())  # type: ignore[union-attr]
    else:
        raise TypeError(f"convert takes bytes, a path or a binary file, not {type(source).__name__}")
    if memory is not None:
        source_input.kind = _native.INPUT_MEMORY
        source_input.data = memory.address
        source_input.size = memory.size

    data: Optional[bytes] = None
    try:
        if output is None and memory is not None:
            out_data, out_size = ctypes.c_void_p(), ctypes.c_size_t()
            status = lib.ztk_convert_memory_with_properties(memory.address, memory.size, ctypes.byref(options),
                                            ctypes.byref(out_data), ctypes.byref(out_size), ctypes.byref(report))
            if out_data:
                data = ctypes.string_at(out_data, out_size.value)
                lib.ztk_free(out_data)
        elif output is None:
            # A file or a path into an unnamed file, which takes the stream as it is made, then
            # read back: the call needs the GIL for no piece of the output.
            with tempfile.TemporaryFile(dir=temp_dir) as spool:
                status = _convert_into(lib, source_input, _fd_output(spool.fileno()), options, report)
                if status in (_native.OK, _native.READ_PAST_END):
                    spool.seek(0)
                    data = spool.read()
        elif _is_path(output):
            target = _native.Output()
            target.struct_size = ctypes.sizeof(target)
            target.kind = _native.OUTPUT_PATH
            target.path = os.fsencode(output)  # type: ignore[arg-type]
            status = _convert_into(lib, source_input, target, options, report)
        elif (out_fd := _descriptor(output)) is not None:
            flush = getattr(output, "flush", None)
            if flush is not None:
                flush()
            status = _convert_into(lib, source_input, _fd_output(out_fd), options, report)
        elif hasattr(output, "write"):
            target = _native.Output()
            target.struct_size = ctypes.sizeof(target)
            target.kind = _native.OUTPUT_CALLBACK
            target.write = callbacks.writer(output)  # type: ignore[arg-type]
            status = _convert_into(lib, source_input, target, options, report)
        else:
            raise TypeError(f"output takes a path or a binary file, not {type(output).__name__}")
        failure, losses, found, written = _report(lib, report)
        properties = _properties(lib, report)
    finally:
        lib.ztk_report_free(report)

    if callbacks.failure is not None:
        raise callbacks.failure
    if status not in (_native.OK, _native.READ_PAST_END):
        raise _error(status, failure)
    return Conversion(data=data, status=Status(status), output_bytes=written, losses=losses, warnings=found,
                      properties=properties)


def _fd_output(fd: int) -> _native.Output:
    target = _native.Output()
    target.struct_size = ctypes.sizeof(target)
    target.kind = _native.OUTPUT_FD
    target.fd = fd
    return target


def _convert_into(lib: ctypes.CDLL, source: _native.Input, target: _native.Output, options: _native.Options,
                  report: Any) -> int:
    return lib.ztk_convert_with_properties(ctypes.byref(source), ctypes.byref(target), ctypes.byref(options), ctypes.byref(report))


@overload
def convert(source: Source, to: str = ..., codepage: Optional[str] = ..., progress: Optional[ProgressCallback] = ...,
            stop: Optional[StopRequest] = ..., output: None = ..., temp_dir: Optional[str] = ...) -> bytes: ...


@overload
def convert(source: Source, to: str = ..., codepage: Optional[str] = ..., progress: Optional[ProgressCallback] = ...,
            stop: Optional[StopRequest] = ..., *, output: Target, temp_dir: Optional[str] = ...) -> int: ...


def convert(source: Source, to: str = "stream", codepage: Optional[str] = "cp437",
            progress: Optional[ProgressCallback] = None, stop: Optional[StopRequest] = None,
            output: Optional[Target] = None, temp_dir: Optional[str] = None) -> Union[bytes, int]:
    """Converts a PFS document (bytes, a path or a binary file object) into the intermediate stream
    or an export of it (to= one of formats()), with its bytes 0x80 to 0xFF read in the DOS code page
    codepage. Returns the output's bytes; with output= (a path, which appears only when the
    conversion succeeded, or a binary file object) writes there and returns the number of bytes.

    progress(percent) is called with the percentage done, 0 to 100; stop (a callable, or a
    threading.Event) is asked at the same moments, and when it is true the conversion ends with
    Cancelled. An exception raised by either ends the conversion and comes out of this call.
    Failures raise ZtkError (NotAPfsDocument for what is no PFS document), whose status and words
    say what failed; a document that may be damaged gives DamagedDocumentWarning. Temporary files
    go to temp_dir, else $TMPDIR, else /tmp."""
    result = convert_detailed(source, to, codepage, progress, stop, output, temp_dir)
    if result.status == Status.READ_PAST_END:
        warnings.warn(status_text(result.status), DamagedDocumentWarning, stacklevel=2)
    if output is None:
        return result.data or b""
    return result.output_bytes
