"""The ctypes declarations of libztk08f's C interface (ztk.h), and where the library is found."""
from __future__ import annotations

import ctypes
import ctypes.util
import functools
import os
from typing import Optional

# The structures and prototypes below follow include/ztk08f/ztk.h field for field; keep them in
# step with it. The structures this side fills in carry their own size first, which the library
# checks against the size it knows.

SONAME = "libztk08f.so.1"
ENVIRONMENT_VARIABLE = "ZTK08F_LIBRARY"
# The first release whose library counts the significant properties: 1.2.0.
MINIMUM_VERSION_NUMBER = 10200

# Statuses (ztk_status)
OK = 0
NO_MEMORY = -1
INPUT_NOT_OPENED = 1
READ_FAILED = 2
OUTPUT_NOT_CREATED = 3
WRITE_FAILED = 4
READ_PAST_END = 5
NO_WORK_BLOCK = 8
NOT_RECOGNISED = 9
NOTHING_STORED = 10
CANCELLED = 20
INVALID_ARGUMENT = 21
UNKNOWN_CODE_PAGE = 22
EXPORT_FAILED = 23

# Formats (ztk_format)
FORMAT_STREAM = 0
FORMAT_READABLE = 100
FORMAT_READABLE_JSON = 101

# Kinds of inputs and outputs, and of the source
INPUT_PATH, INPUT_FD, INPUT_MEMORY, INPUT_CALLBACK = 0, 1, 2, 3
OUTPUT_PATH, OUTPUT_FD, OUTPUT_CALLBACK = 0, 1, 2
SOURCE_DOCUMENT, SOURCE_STREAM = 0, 1

LOSS_KINDS = 16
PROPERTY_KINDS = 24

c_size_t = ctypes.c_size_t
c_int = ctypes.c_int
c_char_p = ctypes.c_char_p
c_void_p = ctypes.c_void_p
# Texts that carry their own length may hold a NUL, so they are read as bytes at an address.
c_bytes_p = ctypes.POINTER(ctypes.c_char)

READ_FN = ctypes.CFUNCTYPE(ctypes.c_long, c_void_p, c_void_p, c_size_t)
WRITE_FN = ctypes.CFUNCTYPE(c_int, c_void_p, c_void_p, c_size_t)
PROGRESS_FN = ctypes.CFUNCTYPE(c_int, c_void_p, c_int)


class TabStop(ctypes.Structure):
    _fields_ = [("column", c_int), ("decimal", c_int)]


class Block(ctypes.Structure):
    _fields_ = [
        ("present", c_int),
        ("line_count", c_size_t),
        ("lines", ctypes.POINTER(c_bytes_p)),
        ("line_lengths", ctypes.POINTER(c_size_t)),
        ("placement", c_int),
        ("alignment", c_int),
        ("style", c_bytes_p),
        ("style_length", c_size_t),
        ("attributes", ctypes.c_uint),
        ("left_margin", ctypes.c_uint),
        ("right_margin", ctypes.c_uint),
    ]


class Identification(ctypes.Structure):
    _fields_ = [
        ("family", c_int),
        ("later_release", c_int),
        ("recognition", c_int),
        ("family_name", c_char_p),
        ("product", c_char_p),
        ("product_release", c_char_p),
        ("pronom_id", c_char_p),
        ("mime_type", c_char_p),
        ("header_fits", c_int),
        ("misfit", c_char_p),
        ("type_name", c_bytes_p),
        ("type_name_length", c_size_t),
        ("version_text", c_bytes_p),
        ("version_text_length", c_size_t),
        ("unlisted_version", c_int),
        ("release_number", c_int),
        ("left_margin", c_int),
        ("right_margin", c_int),
        ("page_length", ctypes.c_long),
        ("top_margin", c_int),
        ("bottom_margin", c_int),
        ("text_lines", c_int),
        ("long_page", c_int),
        ("ruler_in_text", c_int),
        ("tab_stop_count", c_size_t),
        ("tab_stops", ctypes.POINTER(TabStop)),
        ("block_a", Block),
        ("block_b", Block),
        ("has_version_records", c_int),
        ("pwv_number", c_int),
        ("pwv_text", c_bytes_p),
        ("pdv_text", c_bytes_p),
        ("pwv_text_length", c_size_t),
        ("pdv_text_length", c_size_t),
    ]


class Input(ctypes.Structure):
    _fields_ = [
        ("struct_size", c_size_t),
        ("kind", c_int),
        ("path", c_char_p),
        ("fd", c_int),
        ("data", c_void_p),
        ("size", c_size_t),
        ("read", READ_FN),
        ("user_data", c_void_p),
    ]


class Output(ctypes.Structure):
    _fields_ = [
        ("struct_size", c_size_t),
        ("kind", c_int),
        ("path", c_char_p),
        ("fd", c_int),
        ("write", WRITE_FN),
        ("user_data", c_void_p),
    ]


class Options(ctypes.Structure):
    _fields_ = [
        ("struct_size", c_size_t),
        ("format", c_int),
        ("code_page", c_char_p),
        ("progress", PROGRESS_FN),
        ("progress_data", c_void_p),
        ("temp_dir", c_char_p),
        ("source", c_int),
        ("version_text", c_char_p),
    ]


IdentificationPtr = ctypes.POINTER(Identification)
ReportPtr = c_void_p  # ztk_report is opaque

# name: (result, argument types)
PROTOTYPES = {
    "ztk_status_text": (c_char_p, [c_int]),
    "ztk_version": (c_char_p, []),
    "ztk_version_number": (c_int, []),
    "ztk_identify_memory": (c_int, [c_void_p, c_size_t, ctypes.POINTER(IdentificationPtr)]),
    "ztk_identify_path": (c_int, [c_char_p, ctypes.POINTER(IdentificationPtr)]),
    "ztk_identify_fd": (c_int, [c_int, ctypes.POINTER(IdentificationPtr)]),
    "ztk_identification_free": (None, [IdentificationPtr]),
    "ztk_format_count": (c_int, []),
    "ztk_format_name": (c_char_p, [c_int]),
    "ztk_format_extension": (c_char_p, [c_int]),
    "ztk_format_is_binary": (c_int, [c_int]),
    "ztk_format_from_name": (c_int, [c_char_p]),
    "ztk_code_page_usable": (c_int, [c_char_p]),
    "ztk_code_page_at": (c_char_p, [c_int]),
    "ztk_convert": (c_int, [ctypes.POINTER(Input), ctypes.POINTER(Output), ctypes.POINTER(Options),
                            ctypes.POINTER(ReportPtr)]),
    "ztk_convert_memory": (c_int, [c_void_p, c_size_t, ctypes.POINTER(Options), ctypes.POINTER(c_void_p),
                                   ctypes.POINTER(c_size_t), ctypes.POINTER(ReportPtr)]),
    "ztk_convert_with_properties": (c_int, [ctypes.POINTER(Input), ctypes.POINTER(Output),
                                            ctypes.POINTER(Options), ctypes.POINTER(ReportPtr)]),
    "ztk_convert_memory_with_properties": (c_int, [c_void_p, c_size_t, ctypes.POINTER(Options),
                                                   ctypes.POINTER(c_void_p), ctypes.POINTER(c_size_t),
                                                   ctypes.POINTER(ReportPtr)]),
    "ztk_free": (None, [c_void_p]),
    "ztk_loss_name": (c_char_p, [c_int]),
    "ztk_report_status": (c_int, [ReportPtr]),
    "ztk_report_failure": (c_char_p, [ReportPtr]),
    "ztk_report_losses": (ctypes.c_uint64, [ReportPtr, c_int]),
    "ztk_report_warning_count": (c_size_t, [ReportPtr]),
    "ztk_report_warning": (c_char_p, [ReportPtr, c_size_t]),
    "ztk_report_output_bytes": (ctypes.c_uint64, [ReportPtr]),
    "ztk_report_free": (None, [ReportPtr]),
    "ztk_property_name": (c_char_p, [c_int]),
    "ztk_report_has_properties": (c_int, [ReportPtr]),
    "ztk_report_property": (ctypes.c_uint64, [ReportPtr, c_int]),
}


class LibraryNotFound(OSError):
    """libztk08f.so.1 could not be loaded from any of the places looked at."""


def _configured_path() -> Optional[str]:
    # Written by `cmake --install` beside this module: the library's place relative to the package.
    try:
        from . import _config  # type: ignore[attr-defined]
    except ImportError:
        return None
    relative = getattr(_config, "LIBRARY", "")
    if not relative:
        return None
    return os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), relative))


def _source_tree_build() -> Optional[str]:
    # The package run from a checkout (python/ztk08f) that was built into build/, as the README's
    # commands build it: the library of that build.
    package = os.path.dirname(os.path.abspath(__file__))
    checkout = os.path.dirname(os.path.dirname(package))
    if os.path.basename(os.path.dirname(package)) != "python":
        return None
    built = os.path.join(checkout, "build", SONAME)
    return built if os.path.exists(built) else None


def _candidates() -> list[str]:
    from_environment = os.environ.get(ENVIRONMENT_VARIABLE, "")
    if from_environment:
        # Named explicitly: nothing else is tried, so that a wrong path is not hidden by another library.
        return [from_environment]
    places = []
    configured = _configured_path()
    if configured and os.path.exists(configured):
        places.append(configured)
    built = _source_tree_build()
    if built:
        places.append(built)
    places.append(SONAME)
    found = ctypes.util.find_library("ztk08f")
    if found and found not in places:
        places.append(found)
    return places


def _load() -> ctypes.CDLL:
    failures = []
    for place in _candidates():
        try:
            # CDLL, not PyDLL: every call releases the GIL, so that threads convert at once.
            library = ctypes.CDLL(place)
        except OSError as error:
            failures.append(f"{place}: {error}")
            continue
        for name, (result, arguments) in PROTOTYPES.items():
            function = getattr(library, name)
            function.restype = result
            function.argtypes = arguments
        number = library.ztk_version_number()
        if number < MINIMUM_VERSION_NUMBER or number // 10000 != MINIMUM_VERSION_NUMBER // 10000:
            failures.append(f"{place}: version {library.ztk_version().decode()} is not one of 1.1 and later 1.x")
            continue
        return library
    raise LibraryNotFound(
        "libztk08f cannot be loaded (set " + ENVIRONMENT_VARIABLE + " to the path of " + SONAME + "): "
        + "; ".join(failures))


@functools.lru_cache(maxsize=None)
def library() -> ctypes.CDLL:
    """The loaded library, loaded on first use."""
    return _load()
