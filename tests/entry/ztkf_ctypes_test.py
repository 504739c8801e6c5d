#!/usr/bin/env python3
"""Loads the shared library from Python's ctypes, a host that shares no code with ours: converts a
document through ZTKF with a progress callback, identifies and converts it through the interface of
ztk.h with bytes in and bytes out, and checks that the library exports exactly what its headers
declare, under their version nodes."""
import ctypes
import os
import re
import subprocess
import sys
import tempfile

PROGRESS = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_int)


class Identification(ctypes.Structure):
    # The leading fields of ztk_identification; the library allocates the whole of it.
    _fields_ = [("family", ctypes.c_int), ("later_release", ctypes.c_int), ("recognition", ctypes.c_int),
                ("family_name", ctypes.c_char_p), ("product", ctypes.c_char_p),
                ("product_release", ctypes.c_char_p), ("pronom_id", ctypes.c_char_p),
                ("mime_type", ctypes.c_char_p)]


class Options(ctypes.Structure):
    _fields_ = [("struct_size", ctypes.c_size_t), ("format", ctypes.c_int), ("code_page", ctypes.c_char_p),
                ("progress", PROGRESS), ("progress_data", ctypes.c_void_p), ("temp_dir", ctypes.c_char_p),
                ("source", ctypes.c_int), ("version_text", ctypes.c_char_p)]


def check_ztkf(lib, document):
    """ZTKF's stream of the document, written to a file with its progress steps."""
    callback_type = ctypes.CFUNCTYPE(ctypes.c_int16, ctypes.c_int16)
    lib.ZTKF.restype = ctypes.c_int16
    lib.ZTKF.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p,
                         ctypes.c_uint16, ctypes.c_uint16, callback_type]
    seen = []

    def progress(percent):
        seen.append(percent)
        return 0

    keep = callback_type(progress)
    with tempfile.TemporaryDirectory() as out_dir:
        target = os.path.join(out_dir, "out.int")
        status = lib.ZTKF(document.encode(), target.encode(), b"4", 0, 0, keep)
        assert status == 0, f"status {status}"
        with open(target, "rb") as f:
            stream = f.read()
        assert stream.startswith(b"\x1b\x1dDID8\x1f\x1e"), stream[:16]
        assert seen == list(range(0, 101, 2)), seen

        # A missing input: status 1 and no output file.
        missing = os.path.join(out_dir, "missing.wrd")
        target2 = os.path.join(out_dir, "none.int")
        assert lib.ZTKF(missing.encode(), target2.encode(), b"", 0, 0, keep) == 1
        assert not os.path.exists(target2)
    return stream


def declare_interface(lib):
    lib.ztk_identify_memory.restype = ctypes.c_int
    lib.ztk_identify_memory.argtypes = [ctypes.c_char_p, ctypes.c_size_t,
                                        ctypes.POINTER(ctypes.POINTER(Identification))]
    lib.ztk_identification_free.restype = None
    lib.ztk_identification_free.argtypes = [ctypes.POINTER(Identification)]
    lib.ztk_options_init.restype = None
    lib.ztk_options_init.argtypes = [ctypes.POINTER(Options)]
    lib.ztk_format_from_name.restype = ctypes.c_int
    lib.ztk_format_from_name.argtypes = [ctypes.c_char_p]
    lib.ztk_convert_memory.restype = ctypes.c_int
    lib.ztk_convert_memory.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.POINTER(Options),
                                       ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(ctypes.c_size_t),
                                       ctypes.c_void_p]
    lib.ztk_free.restype = None
    lib.ztk_free.argtypes = [ctypes.c_void_p]
    lib.ztk_status_text.restype = ctypes.c_char_p
    lib.ztk_status_text.argtypes = [ctypes.c_int]


def convert_memory(lib, data, options):
    """The status and the bytes of ztk_convert_memory, the library's block released."""
    out = ctypes.c_void_p()
    size = ctypes.c_size_t(12345)
    status = lib.ztk_convert_memory(data, len(data), ctypes.byref(options), ctypes.byref(out), ctypes.byref(size), None)
    if not out.value:
        assert size.value == 0, size.value
        return status, None
    result = ctypes.string_at(out.value, size.value)
    lib.ztk_free(out)
    return status, result


def check_interface(lib, document, ztkf_stream):
    declare_interface(lib)
    with open(document, "rb") as f:
        data = f.read()

    found = ctypes.POINTER(Identification)()
    assert lib.ztk_identify_memory(data, len(data), ctypes.byref(found)) == 0
    assert found.contents.product == b"PFS:Write", found.contents.product
    assert found.contents.pronom_id == b"fmt/1414", found.contents.pronom_id
    lib.ztk_identification_free(found)
    assert lib.ztk_identify_memory(b"no document" * 100, 1100, ctypes.byref(found)) == 9
    assert not found

    # Each conversion's callback gets the tag it was given as its user data.
    seen = {}

    def progress(user_data, percent):
        tag = ctypes.cast(user_data, ctypes.POINTER(ctypes.c_int)).contents.value
        seen.setdefault(tag, []).append(percent)
        return 0

    keep = PROGRESS(progress)
    tags = {}

    def options_for(fmt, tag):
        options = Options()
        lib.ztk_options_init(ctypes.byref(options))
        assert options.struct_size == ctypes.sizeof(Options), (options.struct_size, ctypes.sizeof(Options))
        options.format = fmt
        options.progress = keep
        tags[tag] = ctypes.c_int(tag)
        options.progress_data = ctypes.cast(ctypes.pointer(tags[tag]), ctypes.c_void_p)
        return options

    status, stream = convert_memory(lib, data, options_for(0, 1))
    assert status == 0, lib.ztk_status_text(status)
    assert stream == ztkf_stream, "the stream differs from ZTKF's file"
    assert seen[1] == list(range(0, 101, 2)), seen[1]

    html = lib.ztk_format_from_name(b"html")
    assert html == 2, html
    status, page = convert_memory(lib, data, options_for(html, 2))
    assert status == 0, lib.ztk_status_text(status)
    assert b"<html" in page.lower(), page[:200]
    assert seen[2][0] == 0 and seen[2][-1] == 100 and seen[2] == sorted(seen[2]), seen[2]
    # The same page from ZTKF's stream given as the input.
    from_stream = options_for(html, 3)
    from_stream.source = 1
    assert convert_memory(lib, ztkf_stream, from_stream) == (0, page)

    status, nothing = convert_memory(lib, b"x" * 2048, options_for(0, 4))
    assert status == 9 and nothing is None, status


def exported_versions(library):
    """name -> version node of each function the library exports."""
    lines = subprocess.run(["nm", "-D", "--defined-only", library], capture_output=True,
                           text=True, check=True).stdout.split("\n")
    exported = {}
    for line in lines:
        # "0000000000012345 T ZTKF@@ZTK08F_1"; the version nodes themselves are absolute symbols.
        fields = line.split()
        if len(fields) != 3 or fields[1] == "A":
            continue
        name, _, version = fields[2].partition("@@")
        assert version, f"{fields[2]} has no default version"
        exported[name] = version
    return exported


def header_functions(header):
    """The functions declared in the header: the name at the start of each declaration."""
    with open(header) as f:
        text = f.read()
    return set(re.findall(r"^\w[\w\s\*]*\b(ztk_\w+)\(", text, re.M))


def check_exports(library, header):
    declared = header_functions(header)
    assert len(declared) > 20, sorted(declared)
    expected = {"ZTKF": "ZTK08F_1"}
    expected.update({name: "ZTK08F_1.1" for name in declared})
    # The significant properties and the check of an export came with 1.2.
    expected.update({name: "ZTK08F_1.2" for name in declared
                     if name.startswith(("ztk_property_", "ztk_report_has_properties", "ztk_report_property",
                                         "ztk_verify_", "ztk_verification_")) or name.endswith("_with_properties")})
    exported = exported_versions(library)
    missing = sorted(set(expected) - set(exported))
    extra = sorted(set(exported) - set(expected))
    assert not missing, f"declared but not exported: {missing}"
    assert not extra, f"exported but not declared: {extra}"
    wrong = {name: version for name, version in exported.items() if expected[name] != version}
    assert not wrong, f"under another version node: {wrong}"


def main(library, document, header):
    lib = ctypes.CDLL(library)
    stream = check_ztkf(lib, document)
    check_interface(lib, document, stream)
    check_exports(library, header)
    print("ok")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], sys.argv[3])
