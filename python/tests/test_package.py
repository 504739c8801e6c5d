"""The package's functions on the samples of every family, held to ztkf's outputs byte for byte."""
from __future__ import annotations

import io
import json
import os
import subprocess
import sys
import threading
import time
from pathlib import Path

import pytest

import ztk08f
from conftest import CONVERT_FORMATS, ROOT, SAMPLE_IDENTITIES, SAMPLES, sample_paths

SAMPLE_IDS = [p.name for p in sample_paths()]


# --- identification


def detect_fields(text: str) -> dict[str, str]:
    """The layout lines of `ztkf detect`, by their label ("margins": "left 10, right 75 ...")."""
    fields = {}
    for line in text.splitlines()[1:]:
        label, _, value = line.strip().partition("  ")
        fields[label] = value.strip()
    return fields


def block_words(block: ztk08f.RunningBlock) -> str:
    if not block.present:
        return "none"
    return " / ".join('"' + line.decode("cp437") + '"' for line in block.lines)


@pytest.mark.parametrize("path", sample_paths(), ids=SAMPLE_IDS)
def test_identify_names_the_product_and_reads_the_header_as_ztkf_detect(path: Path, reference) -> None:
    found = ztk08f.identify(path)
    family, later, product_release, pronom, mime = SAMPLE_IDENTITIES[path.name]
    assert (found.family, found.later_release, found.product_release, found.pronom_id, found.mime_type) == \
        (family, later, product_release, pronom, mime)
    assert found.release == ("later" if later else "first")
    assert found.header_fits and found.misfit == ""

    # Every field the C structure holds, after the blocks too, read as ztkf reads it.
    detected = reference.run("detect", str(path))
    assert detected.returncode == 0
    lines = detect_fields(detected.stdout.decode())
    assert lines["margins"].startswith(f"left {found.left_margin}, right {found.right_margin}")
    assert lines["page"] == (f"{found.page_length} lines: top {found.top_margin}, bottom {found.bottom_margin}, "
                             f"{found.text_lines} lines of text")
    stops = ", ".join(f"{s.column}{' decimal' if s.decimal else ''}" for s in found.tab_stops)
    assert lines["tab stops"] == ("set in the text" if found.ruler_in_text else stops or "none")
    for label, block in (("block A", found.block_a), ("block B", found.block_b)):
        assert lines[label].startswith(block_words(block))
        if found.family == "GERBIL" and block.present:
            assert f'(alignment "{block.alignment}", style "{block.style.decode()}")' in lines[label]
        elif block.present:
            assert f"(placement {block.placement}" in lines[label]
    if found.family == "GERBIL":
        assert lines["signature"] == f'"{found.type_name.decode()}", release number {found.release_number}'
    else:
        assert lines["type"] == f'"{found.type_name.decode()}", version "{found.version_text.decode()}"'
        assert found.has_version_records
        assert lines["PWV"] == f'number {found.pwv_number}, text "{found.pwv_text.decode()}"'
        assert lines["PDV"] == ("none" if not found.pdv_text else f'"{found.pdv_text.decode()}"')


def sources_of(path: Path):
    """The same document in every kind of input the package takes."""
    data = path.read_bytes()
    read_end, write_end = os.pipe()
    os.write(write_end, data)
    os.close(write_end)
    return {
        "str": str(path), "Path": path, "bytes": data, "bytearray": bytearray(data),
        "memoryview": memoryview(data), "file": open(path, "rb"), "BytesIO": io.BytesIO(data),
        "pipe": os.fdopen(read_end, "rb"),
    }


def close(source: object) -> None:
    if hasattr(source, "close"):
        source.close()


def test_identify_takes_every_kind_of_input() -> None:
    path = SAMPLES / "price-list-type4.doc"
    expected = ztk08f.identify(path)
    for kind, source in sources_of(path).items():
        if kind != "pipe":  # identification reads at positions, which a pipe cannot
            assert ztk08f.identify(source) == expected, kind
        close(source)


# --- conversion


@pytest.mark.parametrize("to", CONVERT_FORMATS + ("readable", "json"))
@pytest.mark.parametrize("path", sample_paths(), ids=SAMPLE_IDS)
def test_convert_gives_ztkf_bytes(path: Path, to: str, reference) -> None:
    assert ztk08f.convert(path.read_bytes(), to=to) == reference.convert(path, to)


def test_convert_reads_the_code_page_asked_for(reference, tmp_path: Path) -> None:
    # Two extended characters (pairs whose attribute byte has bit 0x40) that CP437 reads as
    # cent and yen signs, CP850 as o and O with a stroke.
    letter = (SAMPLES / "letter-type3.doc").read_bytes()
    at = letter.index(b"Smith")
    path = tmp_path / "extended.doc"
    path.write_bytes(letter[:at] + b"\x9b\xc0\x9d\xc0 " + letter[at:])
    for to in ("text", "html"):
        in_850 = ztk08f.convert(path, to=to, codepage="cp850")
        assert in_850 == reference.convert(path, to, "cp850")
        assert "øØ".encode() in in_850 and "¢¥".encode() in ztk08f.convert(path, to=to)


@pytest.mark.parametrize("to", ["stream", "html", "odt"])
def test_convert_takes_every_input_and_output(to: str, reference, tmp_path: Path) -> None:
    path = SAMPLES / "letter-type3.doc"
    expected = reference.convert(path, "int" if to == "stream" else to)
    for kind, source in sources_of(path).items():
        assert ztk08f.convert(source, to=to) == expected, kind
        close(source)
    outputs = {
        "path": lambda: tmp_path / "out.bin",
        "str": lambda: str(tmp_path / "out-str.bin"),
        "file": lambda: open(tmp_path / "out-file.bin", "w+b"),   # the stream goes straight in
        "appended": lambda: open(tmp_path / "out-append.bin", "ab"),
        "BytesIO": io.BytesIO,
    }
    for kind, make in outputs.items():
        for source_kind, source in sources_of(path).items():
            target = make()
            assert ztk08f.convert(source, to=to, output=target) == len(expected), (kind, source_kind)
            close(source)
            if isinstance(target, io.BytesIO):
                assert target.getvalue() == expected, (kind, source_kind)
                continue
            if hasattr(target, "close"):
                name = target.name
                target.close()
            else:
                name = target
            assert Path(name).read_bytes() == expected, (kind, source_kind)
            os.unlink(name)


def test_convert_detailed_gives_the_properties_ztkf_detect_gives() -> None:
    ztkf = os.environ.get("ZTKF") or "ztkf"
    detect = [ztkf, "detect", "--json", str(SAMPLES / "letter.wrd")]
    detected = json.loads(subprocess.run(detect, check=True, capture_output=True).stdout)
    for to in ("stream", "odt"):
        result = ztk08f.convert_detailed(SAMPLES / "letter.wrd", to=to)
        assert result.properties == detected["properties"]
    assert result.properties["pages"] == 2 and result.properties["words"] == 84


def test_convert_detailed_counts_what_the_export_cannot_carry() -> None:
    result = ztk08f.convert_detailed(SAMPLES / "price-list.wrd", to="markdown")
    assert result.status == ztk08f.Status.OK
    assert result.losses == {"underline": 1, "tab_stop": 5, "indent": 1, "running_block": 2}
    assert result.output_bytes == len(result.data)
    assert result.warnings == ()


def test_a_document_read_past_its_end_converts_with_a_warning(reference, tmp_path: Path) -> None:
    # Hard line ends to the end, with no end byte: the reader is asked past the end again and again.
    damaged = tmp_path / "past-end.wrd"
    damaged.write_bytes((SAMPLES / "letter.wrd").read_bytes()[:-1] + b"\x1d" * 40)
    with pytest.warns(ztk08f.DamagedDocumentWarning):
        data = ztk08f.convert(damaged)
    assert data == reference.convert(damaged)
    assert ztk08f.convert_detailed(damaged).status == ztk08f.Status.READ_PAST_END


# --- errors


def error_cases(tmp_path: Path):
    header_only = tmp_path / "header-only.wrd"
    header_only.write_bytes((SAMPLES / "letter.wrd").read_bytes()[:1024])
    letter = SAMPLES / "letter.wrd"
    # name: call, exception, status, words in the detail
    return {
        "no document": (lambda: ztk08f.convert(SAMPLES / "README.md"), ztk08f.NotAPfsDocument, 9, ""),
        "no document, identified": (lambda: ztk08f.identify(SAMPLES / "README.md"), ztk08f.NotAPfsDocument, 9, ""),
        "too short to identify": (lambda: ztk08f.identify(b"GERBILDOC"), ztk08f.NotAPfsDocument, 9, ""),
        "a header and no text": (lambda: ztk08f.convert(header_only), ztk08f.NotAPfsDocument, 9, ""),
        "missing": (lambda: ztk08f.convert(tmp_path / "missing.wrd"), ztk08f.ZtkError, 1, ""),
        "missing, identified": (lambda: ztk08f.identify(tmp_path / "missing.wrd"), ztk08f.ZtkError, 1, ""),
        "a directory": (lambda: ztk08f.convert(tmp_path), ztk08f.ZtkError, 1, "is a directory"),
        "unknown code page": (lambda: ztk08f.convert(letter, to="html", codepage="cp999"), ztk08f.ZtkError, 22,
                              "cp999"),
        "no output directory": (lambda: ztk08f.convert(letter, output=tmp_path / "none" / "out.int"),
                                ztk08f.ZtkError, 3, "No such file or directory"),
    }


def test_failures_raise_their_status_and_its_words(tmp_path: Path) -> None:
    for name, (call, kind, status, detail) in error_cases(tmp_path).items():
        with pytest.raises(kind) as caught:
            call()
        error = caught.value
        assert isinstance(error, ztk08f.ZtkError), name
        assert (error.status, error.words) == (status, ztk08f.status_text(status)), name
        assert detail in error.detail, (name, error.detail)
        assert f"(status {status})" in str(error), name


def test_a_failed_conversion_leaves_no_output(tmp_path: Path) -> None:
    target = tmp_path / "out.int"
    with pytest.raises(ztk08f.NotAPfsDocument):
        ztk08f.convert(SAMPLES / "README.md", output=target)
    with pytest.raises(ztk08f.Cancelled):
        ztk08f.convert(SAMPLES / "letter.wrd", to="html", output=target, stop=lambda: True)
    assert os.listdir(tmp_path) == []


def test_wrong_arguments_raise_python_errors() -> None:
    with pytest.raises(ValueError, match="no format"):
        ztk08f.convert(SAMPLES / "letter.wrd", to="pdf")
    with pytest.raises(TypeError):
        ztk08f.convert(42)  # type: ignore[arg-type]
    with pytest.raises(TypeError):
        ztk08f.identify(None)  # type: ignore[arg-type]


# --- progress and cancellation


def test_progress_climbs_to_100() -> None:
    for to in ("stream", "html"):
        seen: list[int] = []
        ztk08f.convert(SAMPLES / "price-list.gerbil", to=to, progress=seen.append)
        assert seen[0] == 0 and seen[-1] == 100, to
        assert seen == sorted(seen), to


def test_a_stop_cancels_at_once_or_half_way(big_document: bytes) -> None:
    stop = threading.Event()
    seen: list[int] = []

    def progress(percent: int) -> None:
        seen.append(percent)
        if len(seen) == 10:
            stop.set()

    for to in ("stream", "text"):
        seen.clear()
        stop.clear()
        with pytest.raises(ztk08f.Cancelled) as caught:
            ztk08f.convert(big_document, to=to, progress=progress, stop=stop)
        assert caught.value.status == ztk08f.Status.CANCELLED
        assert len(seen) == 10 and seen[-1] < 100, to
    with pytest.raises(ztk08f.Cancelled):
        ztk08f.convert(SAMPLES / "letter.wrd", stop=lambda: True)


def test_an_exception_in_a_callback_comes_out_of_the_call() -> None:
    def progress(percent: int) -> None:
        if percent >= 50:
            raise RuntimeError("enough")

    with pytest.raises(RuntimeError, match="enough"):
        ztk08f.convert(SAMPLES / "letter.wrd", to="html", progress=progress)

    class FullDisk(io.BytesIO):
        def write(self, data) -> int:  # type: ignore[override]
            raise OSError(28, "No space left on device")

    with pytest.raises(OSError, match="No space"):
        ztk08f.convert(SAMPLES / "letter.wrd", to="html", output=FullDisk())


# --- threads


def test_eight_threads_convert_at_once(big_document: bytes, capsys) -> None:
    expected = ztk08f.convert(big_document, to="text")
    results: list[bytes] = [b""] * 8

    def work(k: int) -> None:
        results[k] = ztk08f.convert(big_document, to="text")

    def sequential() -> float:
        start = time.perf_counter()
        for k in range(8):
            work(k)
        return time.perf_counter() - start

    def threaded() -> float:
        threads = [threading.Thread(target=work, args=(k,)) for k in range(8)]
        start = time.perf_counter()
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        return time.perf_counter() - start

    # The best of three, as the machine may be busy with other work.
    one = min(sequential() for _ in range(3))
    eight = min(threaded() for _ in range(3))
    assert all(r == expected for r in results)
    speed_up = one / eight
    with capsys.disabled():  # the figures show in every run, not only in a failing one
        print(f"\n8 conversions of {len(big_document) / 1e6:.1f} MB to text: {one * 1000:.0f} ms one after "
              f"another, {eight * 1000:.0f} ms on 8 threads, a speed-up of {speed_up:.2f} on {os.cpu_count()} cores")
    if (os.cpu_count() or 1) >= 4:
        assert speed_up > 1.5


# --- the rest of the interface


def test_formats_code_pages_and_version(reference) -> None:
    assert ztk08f.formats() == ("stream", "text", "html", "rtf", "markdown", "odt", "docx", "readable", "json")
    extensions = {to: ztk08f.format_extension(to) for to in ztk08f.formats()}
    assert extensions == {"stream": ".int", "text": ".txt", "html": ".html", "rtf": ".rtf", "markdown": ".md",
                          "odt": ".odt", "docx": ".docx", "readable": ".txt", "json": ".jsonl"}
    assert ztk08f.format_extension("md") == ".md" and ztk08f.format_extension("INT") == ".int"
    assert [to for to in ztk08f.formats() if ztk08f.format_is_binary(to)] == ["odt", "docx"]
    assert ztk08f.code_pages()[0] == "CP437" and "CP850" in ztk08f.code_pages()
    usable = {name: ztk08f.code_page_usable(name) for name in ("cp850", "850", "CP1251", "UTF-8", "cp999")}
    assert usable == {"cp850": True, "850": True, "CP1251": True, "UTF-8": False, "cp999": False}
    assert reference.run("--version").stdout.decode().split() == ["ztkf", ztk08f.version()]
    assert ztk08f.__version__ == ztk08f.version()


def run_python(*arguments: str, env: dict[str, str] | None = None, **options) -> subprocess.CompletedProcess:
    environment = dict(os.environ, PYTHONPATH=str(ROOT / "python"))
    environment.update(env or {})
    return subprocess.run([sys.executable, *arguments], capture_output=True, env=environment, **options)


@pytest.mark.parametrize("path", sample_paths(), ids=SAMPLE_IDS)
def test_the_command_says_the_layout_as_ztkf_detect_does(path: Path, reference) -> None:
    ours = detect_fields(run_python("-m", "ztk08f", str(path)).stdout.decode())
    theirs = detect_fields(reference.run("detect", str(path)).stdout.decode())
    for label in ("PRONOM", "MIME type", "page", "tab stops"):
        assert ours[label] == theirs[label], label
    assert theirs["margins"].startswith(ours["margins"])


def test_the_command_identifies_and_converts(reference, tmp_path: Path) -> None:
    letter = SAMPLES / "letter-type4.doc"
    shown = run_python("-m", "ztk08f", str(letter))
    assert shown.returncode == 0
    assert shown.stdout.decode().startswith(f"{letter}: PFS:Professional Write 2.0 (TYPE3 family, later release)")
    assert "x-fmt/353" in shown.stdout.decode()

    for to in ("html", "odt"):
        printed = run_python("-m", "ztk08f", "--to", to, str(letter))
        assert (printed.returncode, printed.stdout) == (0, reference.convert(letter, to))
    out = tmp_path / "letter.rtf"
    written = run_python("-m", "ztk08f", "--to", "rtf", "--codepage", "cp850", "-o", str(out), str(letter))
    assert written.returncode == 0
    assert out.read_bytes() == reference.convert(letter, "rtf", "cp850")

    damaged = tmp_path / "past-end.wrd"
    damaged.write_bytes((SAMPLES / "letter.wrd").read_bytes()[:-1] + b"\x1d" * 40)
    warned = run_python("-m", "ztk08f", "--to", "text", str(damaged))
    assert (warned.returncode, warned.stdout) == (0, reference.convert(damaged, "text"))
    assert warned.stderr.decode() == f"{damaged}: warning: {ztk08f.status_text(5)}\n"

    refused = run_python("-m", "ztk08f", str(SAMPLES / "README.md"))
    assert (refused.returncode, refused.stderr.decode()) == (1, f"{SAMPLES / 'README.md'}: not a PFS document\n")
    assert run_python("-m", "ztk08f", "--to", "pdf", str(letter)).returncode == 2


def test_the_library_is_found_by_the_variable_or_the_loader() -> None:
    check = "import ztk08f, ztk08f._native as n; print(n.library()._name)"
    missing = run_python("-c", check, env={"ZTK08F_LIBRARY": "/nonexistent/libztk08f.so.1"})
    assert missing.returncode == 1
    assert b"LibraryNotFound" in missing.stderr and b"ZTK08F_LIBRARY" in missing.stderr
    # Without the variable: the library of this checkout's build/ when there is one (the README's
    # commands build there), else the loader's search, here through LD_LIBRARY_PATH.
    library = os.environ["ZTK08F_LIBRARY"]
    found = run_python("-c", check, env={"ZTK08F_LIBRARY": "",
                                         "LD_LIBRARY_PATH": os.path.dirname(os.path.abspath(library))})
    assert found.returncode == 0, found.stderr
    checkout_build = ROOT / "build" / "libztk08f.so.1"
    expected = str(checkout_build) if checkout_build.exists() else "libztk08f.so.1"
    assert found.stdout.decode().strip() == expected


def test_a_python_interpreter_loads_the_package_without_the_library() -> None:
    # Importing needs no library: the first call loads it.
    quiet = run_python("-c", "import ztk08f, ztk08f.collection", env={"ZTK08F_LIBRARY": "/nonexistent"})
    assert quiet.returncode == 0, quiet.stderr
