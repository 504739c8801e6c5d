"""Fixtures of the package's tests: the samples, ztkf as the reference, documents made from them."""
from __future__ import annotations

import os
import shutil
import subprocess
from pathlib import Path

import pytest


def pytest_configure(config: pytest.Config) -> None:
    # Debian's Dask starts its loop in a way this Tornado calls old; nothing of ours.
    config.addinivalue_line("filterwarnings", "ignore:make_current is deprecated:DeprecationWarning")

ROOT = Path(__file__).resolve().parents[2]
SAMPLES = ROOT / "samples"

# sample: family, later release, product release, PRONOM identifier, MIME type
SAMPLE_IDENTITIES = {
    "letter.wrd":           ("WRD", False, "PFS:Write ver C", "fmt/1414", "application/x-pfs-write"),
    "price-list.wrd":       ("WRD", False, "PFS:Write ver C", "fmt/1414", "application/x-pfs-write"),
    "letter-type2.wrd":     ("WRD", False, "PFS:Write ver C", "fmt/1414", "application/x-pfs-write"),
    "letter-type3.doc":     ("TYPE3", False, "PFS:Professional Write 1.0", "x-fmt/353", "application/x-professional-write"),
    "price-list-type3.doc": ("TYPE3", False, "PFS:Professional Write 1.0", "x-fmt/353", "application/x-professional-write"),
    "letter-type4.doc":     ("TYPE3", True, "PFS:Professional Write 2.0", "x-fmt/353", "application/x-professional-write"),
    "price-list-type4.doc": ("TYPE3", True, "PFS:Professional Write 2.0", "x-fmt/353", "application/x-professional-write"),
    "letter.gerbil":        ("GERBIL", False, "PFS:First Choice 1.03", "fmt/1282", "application/x-first-choice"),
    "price-list.gerbil":    ("GERBIL", True, "PFS:First Choice 2.00", "fmt/1283", "application/x-first-choice"),
}
# The formats of ztkf convert --to; the readable forms come from ztkf show.
CONVERT_FORMATS = ("int", "text", "html", "rtf", "markdown", "odt", "docx")


def sample_paths() -> list[Path]:
    return [SAMPLES / name for name in SAMPLE_IDENTITIES]


@pytest.fixture(scope="session")
def ztkf() -> str:
    path = os.environ.get("ZTKF") or shutil.which("ztkf")
    if not path:
        pytest.skip("ztkf not found: set ZTKF to the built host")
    return path


class Reference:
    """What ztkf makes of a document, the reference for every output of the package."""

    def __init__(self, ztkf: str, directory: Path) -> None:
        self.ztkf = ztkf
        self.directory = directory
        self._made: dict[tuple[str, str, str], bytes] = {}

    def convert(self, document: Path, to: str = "int", codepage: str = "cp437") -> bytes:
        key = (str(document), to, codepage)
        if key not in self._made:
            if to in ("readable", "json"):
                command = [self.ztkf, "show", *(["--json"] if to == "json" else []), str(document)]
                self._made[key] = subprocess.run(command, check=True, capture_output=True).stdout
            else:
                out = self.directory / f"{len(self._made)}.out"
                subprocess.run([self.ztkf, "convert", "-q", "--to", to, "--codepage", codepage, "-o", str(out),
                                str(document)], check=True, capture_output=True)
                self._made[key] = out.read_bytes()
        return self._made[key]

    def run(self, *arguments: str, cwd: Path | None = None) -> subprocess.CompletedProcess:
        return subprocess.run([self.ztkf, *arguments], capture_output=True, cwd=cwd)


@pytest.fixture(scope="session")
def reference(ztkf: str, tmp_path_factory: pytest.TempPathFactory) -> Reference:
    return Reference(ztkf, tmp_path_factory.mktemp("reference"))


def text_span(document: bytes) -> tuple[int, int]:
    """Where a sample's text begins (after its layout header) and where its end byte stands."""
    start = 512 if b"GERBILDOC" in document[:32] else 1024
    return start, document.index(b"\x0e", start)


def grown(document: bytes, times: int) -> bytes:
    """The document with its text repeated: another valid document of the same family, as long as wanted."""
    start, end = text_span(document)
    return document[:start] + document[start:end] * times + document[end:]


@pytest.fixture(scope="session")
def big_document() -> bytes:
    """A document of about 9 MB, long enough that a conversion takes tens of milliseconds."""
    return grown((SAMPLES / "price-list.wrd").read_bytes(), 20000)


def make_tree(root: Path, copies: int, extras: bool = True) -> None:
    """Documents of every family in nested folders, each copy a little longer than the one
    before; with extras, also what a real collection holds besides: a file that is no document,
    an empty one, a damaged one, one read past its end, a FIFO, a name that is no UTF-8, links,
    and a hidden file and folder."""
    for k in range(copies):
        for sample in sample_paths():
            folder = root / f"box-{k % 3}" / f"folder-{k:03d}" / sample.suffix[1:]
            folder.mkdir(parents=True, exist_ok=True)
            (folder / sample.name).write_bytes(grown(sample.read_bytes(), 1 + k % 5))
    if not extras:
        return
    letter = (SAMPLES / "letter.wrd").read_bytes()
    (root / "notes.txt").write_bytes(b"no document\n")
    (root / "empty.wrd").write_bytes(b"")
    (root / "damaged.wrd").write_bytes(letter[:1024])
    (root / "past-end.wrd").write_bytes(letter[:-1] + b"\x1d" * 40)
    (root / ".hidden.wrd").write_bytes(letter)
    (root / ".cache").mkdir()
    (root / ".cache" / "letter.wrd").write_bytes(letter)
    os.mkfifo(root / "pipe")
    with open(os.path.join(os.fsencode(root), b"caf\xe9.wrd"), "wb") as f:
        f.write(letter)
    os.symlink(SAMPLES / "letter-type3.doc", root / "link.doc")
    os.symlink(root / "box-0", root / "box-link")
