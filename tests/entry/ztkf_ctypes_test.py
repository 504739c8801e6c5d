#!/usr/bin/env python3
"""Loads the shared library from Python's ctypes, a host that shares no code with ours,
and converts a document through ZTKF with a progress callback."""
import ctypes
import os
import subprocess
import sys
import tempfile


def main(library, document):
    lib = ctypes.CDLL(library)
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

    # Exactly one exported function.
    symbols = subprocess.run(["nm", "-D", "--defined-only", library], capture_output=True,
                             text=True, check=True).stdout.split("\n")
    # Versioned names read "ZTKF@@ZTK08F_1"; the version node itself is an absolute symbol.
    names = sorted(line.split()[-1].split("@")[0] for line in symbols if line.strip() and " A " not in line)
    assert names == ["ZTKF"], names
    print("ok")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
