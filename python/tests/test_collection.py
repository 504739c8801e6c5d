"""The collection converter on a local Dask cluster, held to `ztkf convert -r -d --json`."""
from __future__ import annotations

import hashlib
import json
import os
import signal
import subprocess
import sys
import time
from pathlib import Path
from typing import Any

import pytest

import ztk08f
from ztk08f import collection
from conftest import ROOT, SAMPLES, make_tree

distributed = pytest.importorskip("distributed")

# Fields that differ between two runs of the same conversion by nature.
TIMES = {"milliseconds", "started"}


@pytest.fixture(scope="module")
def client():
    cluster = collection.local_cluster(3)
    client = distributed.Client(cluster)
    yield client
    client.close()
    cluster.close()


def ztkf_run(ztkf: str, workdir: Path, *arguments: str) -> tuple[int, list[dict[str, Any]], str]:
    """ztkf's exit code, its records (the summary that ends them left out) and its messages."""
    done = subprocess.run([ztkf, "convert", "-r", "--json", *arguments], cwd=workdir, capture_output=True)
    records = [json.loads(line) for line in done.stdout.splitlines()]
    return (done.returncode, [r for r in records if not r.get("summary")],
            done.stderr.decode(errors="surrogateescape"))


def shown(name: str) -> str:
    return os.fsencode(name).decode("utf-8", "replace")


def files_below(root: Path) -> dict[str, bytes]:
    return {str(p.relative_to(root)): p.read_bytes() for p in sorted(root.rglob("*")) if p.is_file()}


def assert_same_as_ztkf(ours: list[dict[str, Any]], theirs: list[dict[str, Any]]) -> None:
    """Every field of each ztkf record, but the times and the tool's name, holds the same in ours."""
    assert [r["input"] for r in ours] == [r["input"] for r in theirs]
    for mine, its in zip(ours, theirs):
        for key, value in its.items():
            if key in TIMES or key == "tool":
                continue
            assert key in mine and mine[key] == value, (its["input"], key, mine.get(key), value)


def assert_provenance(records: list[dict[str, Any]], workdir: Path) -> None:
    """The fields ztkf may not have yet: checksums of what lies on disk, the identification, the options."""
    for r in records:
        assert (r["tool"], r["version"]) == ("ztk08f.collection", ztk08f.version())
        assert r["options"] == {"to": r["format"], "codepage": "CP437"}
        input_path = workdir / os.fsdecode(bytes.fromhex(r["input_hex"])) if "input_hex" in r else workdir / r["input"]
        if r["inputSha256"] is not None:
            assert r["inputSha256"] == hashlib.sha256(input_path.read_bytes()).hexdigest(), r["input"]
        if r["result"] == "converted":
            output = workdir / (os.fsdecode(bytes.fromhex(r["output_hex"])) if "output_hex" in r else r["output"])
            assert r["outputSha256"] == hashlib.sha256(output.read_bytes()).hexdigest()
            found = ztk08f.identify(input_path)
            assert (r["product"], r["productRelease"], r["pronom"], r["mime"]) == \
                (found.product, found.product_release, found.pronom_id, found.mime_type)
        else:
            assert r["output"] is None and r["outputSha256"] is None
        assert r["started"].endswith("Z") and r["started"][10] == "T"


def no_hidden_files(root: Path) -> bool:
    return not [p for p in root.rglob(".*")]


def make_workdirs(tmp_path: Path, copies: int) -> list[Path]:
    """A tree, and two working directories that see it as tree/: one for ztkf, one for us."""
    tree = tmp_path / "collection"
    tree.mkdir()
    make_tree(tree, copies=copies)
    dirs = []
    for name in ("theirs", "ours"):
        (tmp_path / name).mkdir()
        os.symlink(tree, tmp_path / name / "tree")
        dirs.append(tmp_path / name)
    return dirs


@pytest.fixture
def workdirs(tmp_path: Path):
    return make_workdirs(tmp_path, copies=4)


# A collection of about two thousand documents of every family: nine a copy.
LARGE_COPIES = 222


@pytest.fixture
def large_workdirs(tmp_path: Path):
    return make_workdirs(tmp_path, copies=LARGE_COPIES)


def run_ours(workdir: Path, monkeypatch, client, settings: collection.Settings, source: str = "tree",
             outdir: str = "out", **options) -> tuple[list[dict[str, Any]], collection.Summary]:
    monkeypatch.chdir(workdir)
    entries = collection.plan_tree(source, outdir, ztk08f.format_extension(settings.to))
    records: list[dict[str, Any]] = []
    summary = collection.convert_collection(entries, settings, client, emit=lambda r, advice: records.append(r),
                                            **options)
    return records, summary


@pytest.mark.parametrize("to", ["int", "html"])
def test_records_and_outputs_equal_those_of_ztkf(to, large_workdirs, monkeypatch, client, ztkf) -> None:
    theirs_dir, ours_dir = large_workdirs
    code, theirs, _ = ztkf_run(ztkf, theirs_dir, "--to", to, "-d", "out", "tree")
    assert code == 1  # the damaged document
    ours, summary = run_ours(ours_dir, monkeypatch, client, collection.Settings(to=to))
    assert_same_as_ztkf(ours, theirs)
    assert_provenance(ours, ours_dir)
    assert files_below(ours_dir / "out") == files_below(theirs_dir / "out")
    assert no_hidden_files(ours_dir / "out")
    results = [r["result"] for r in ours]
    assert (summary.files, summary.converted, summary.skipped, summary.failed) == \
        (len(ours), results.count("converted"), results.count("skipped"), results.count("failed"))
    assert summary.converted == LARGE_COPIES * 9 + 3  # the copies, the link, the odd name, the one read past its end
    assert summary.input_bytes == sum(r["inputBytes"] for r in ours if r["result"] == "converted")
    assert not summary.interrupted and summary.cancelled == 0


def test_shipped_bytes_give_the_same_records_and_outputs(workdirs, monkeypatch, client) -> None:
    shared_dir, ship_dir = workdirs
    settings = collection.Settings(to="rtf")
    shared, _ = run_ours(shared_dir, monkeypatch, client, settings)
    shipped, summary = run_ours(ship_dir, monkeypatch, client, settings, ship_bytes=True)
    assert [{k: v for k, v in r.items() if k not in TIMES} for r in shipped] == \
        [{k: v for k, v in r.items() if k not in TIMES} for r in shared]
    assert files_below(ship_dir / "out") == files_below(shared_dir / "out")
    assert summary.failed == 1


@pytest.mark.parametrize("ship_bytes", [False, True], ids=["shared", "shipped"])
def test_a_stopped_run_is_finished_by_skip_existing(ship_bytes, workdirs, monkeypatch, client, ztkf) -> None:
    theirs_dir, ours_dir = workdirs
    ztkf_run(ztkf, theirs_dir, "-d", "out", "tree")
    expected = files_below(theirs_dir / "out")
    documents = len(expected)

    first: list[dict[str, Any]] = []
    monkeypatch.chdir(ours_dir)
    entries = collection.plan_tree("tree", "out", ".int")
    summary = collection.convert_collection(entries, collection.Settings(), client, ship_bytes=ship_bytes,
                                            files_per_task=2, emit=lambda r, a: first.append(r),
                                            stop=lambda: len(first) >= 6)
    assert summary.interrupted and 6 <= len(first) < len(entries)
    assert summary.cancelled == len(entries) - len(first)
    done = {r["output"] for r in first if r["result"] == "converted"}
    # Nothing partial: what is there is whole and has its record, and no temporary file stayed.
    present = files_below(ours_dir / "out")
    # Records show a name that is no UTF-8 with U+FFFD, as ztkf's JSON does; the file system keeps its bytes.
    assert {f"out/{shown(name)}" for name in present} == done
    assert all(expected[name] == data for name, data in present.items())
    assert no_hidden_files(ours_dir / "out")

    second, summary = run_ours(ours_dir, monkeypatch, client, collection.Settings(skip_existing=True),
                               ship_bytes=ship_bytes)
    converted_again = {r["output"] for r in second if r["result"] == "converted"}
    skipped = [r for r in second if r["result"] == "skipped" and r["family"] is not None]
    assert {r["statusText"] for r in skipped} == {f"its output {out} exists" for out in done}
    assert not (converted_again & done) and len(converted_again | done) == documents
    assert files_below(ours_dir / "out") == expected
    assert summary.failed == 1  # the damaged document, again

    # Once more without a flag: every document fails on its existing output, which stays.
    third, summary = run_ours(ours_dir, monkeypatch, client, collection.Settings(), ship_bytes=ship_bytes)
    kept = [r for r in third if r["statusText"].startswith("kept the existing ")]
    assert len(kept) == documents and all(r["result"] == "failed" and r["status"] is None for r in kept)

    # --force replaces them, a spoilt one too.
    spoilt = ours_dir / "out" / "box-0" / "folder-000" / "wrd" / "letter.int"
    spoilt.write_bytes(b"spoilt")
    fourth, summary = run_ours(ours_dir, monkeypatch, client, collection.Settings(force=True), ship_bytes=ship_bytes)
    assert summary.converted == documents
    assert files_below(ours_dir / "out") == expected


def test_documents_that_share_an_output_keep_the_first(tmp_path: Path, monkeypatch, client, ztkf) -> None:
    for name in ("letter.gerbil", "letter.wrd", "price-list.gerbil", "README.md"):
        (tmp_path / "tree").mkdir(exist_ok=True)
        (tmp_path / "tree" / name).write_bytes((SAMPLES / name).read_bytes())
    # The output's name of what is no document is no obstacle: it writes nothing.
    (tmp_path / "out").mkdir()
    (tmp_path / "out" / "README.int").write_bytes(b"in the way of no document")
    records, summary = run_ours(tmp_path, monkeypatch, client, collection.Settings())
    words = {r["input"]: (r["result"], r["statusText"]) for r in records}
    assert words == {
        "tree/README.md": ("skipped", "not a PFS document"),
        "tree/letter.gerbil": ("converted", "converted"),
        "tree/letter.wrd": ("failed", "its output out/letter.int is also the output of tree/letter.gerbil; "
                                      "use --keep-extension, or convert one of them on its own"),
        "tree/price-list.gerbil": ("converted", "converted"),
    }
    assert sorted(os.listdir(tmp_path / "out")) == ["README.int", "letter.int", "price-list.int"]
    code, theirs, _ = ztkf_run(ztkf, tmp_path, "-d", "theirs", "tree")
    assert (tmp_path / "out" / "letter.int").read_bytes() == (tmp_path / "theirs" / "letter.int").read_bytes()


def test_a_manifest_names_outputs_below_its_common_folder(tmp_path: Path, monkeypatch, client) -> None:
    tree = tmp_path / "archive"
    make_tree(tree, copies=1, extras=False)
    monkeypatch.chdir(tmp_path)
    listed = ["archive/box-0/folder-000/wrd/letter.wrd", str(tree / "box-0/folder-000/gerbil/letter.gerbil"),
              "archive/box-0/folder-000/doc/missing.doc"]
    manifest = tmp_path / "manifest.txt"
    manifest.write_text("\n".join(listed) + "\n\n")
    paths = collection.read_manifest(str(manifest))
    assert paths == listed

    entries = collection.plan_manifest(paths, "out", ".txt")
    assert [e.output for e in entries] == ["out/wrd/letter.txt", "out/gerbil/letter.txt", "out/doc/missing.txt"]
    records: list[dict[str, Any]] = []
    collection.convert_collection(entries, collection.Settings(to="text"), client,
                                  emit=lambda r, a: records.append(r))
    assert [(r["result"], r["status"]) for r in records] == [("converted", 0), ("converted", 0), ("failed", 1)]
    assert records[2]["statusText"] == "the input cannot be opened: No such file or directory"
    assert (tmp_path / "out/wrd/letter.txt").read_bytes() == ztk08f.convert(tree / "box-0/folder-000/wrd/letter.wrd",
                                                                           to="text")

    outside = collection.plan_manifest(paths[:2], "out", ".txt", base=str(tree / "box-0/folder-000/wrd"))
    assert outside[0].output == "out/letter.txt"
    assert outside[1].refusal.startswith("it lies outside ")


# --- the command


def run_command(*arguments: str, cwd: Path, **options) -> subprocess.Popen:
    environment = dict(os.environ, PYTHONPATH=str(ROOT / "python"))
    return subprocess.Popen([sys.executable, "-m", "ztk08f.collection", "convert", *arguments], cwd=cwd,
                            env=environment, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **options)


def json_lines(data: bytes) -> list[dict[str, Any]]:
    return [json.loads(line) for line in data.splitlines()]


def test_the_command_writes_records_a_summary_and_ztkf_messages(workdirs, ztkf, tmp_path: Path) -> None:
    theirs_dir, ours_dir = workdirs
    _, theirs, _ = ztkf_run(ztkf, theirs_dir, "--to", "markdown", "-d", "out", "tree")
    log = tmp_path / "log.jsonl"
    log.write_text('{"earlier": true}\n')
    done = run_command("tree", "out", "--workers", "2", "--to", "markdown", "--json", "--log", str(log),
                       cwd=ours_dir)
    out, err = done.communicate(timeout=300)
    assert done.returncode == 1, err
    records = json_lines(out)
    assert json_lines(log.read_bytes()) == [{"earlier": True}] + records
    summary = records.pop()
    assert_same_as_ztkf(records, theirs)
    results = [r["result"] for r in records]
    assert {k: summary[k] for k in ("summary", "files", "converted", "skipped", "failed", "cancelled",
                                    "interrupted")} == \
        {"summary": True, "files": len(records), "converted": results.count("converted"),
         "skipped": results.count("skipped"), "failed": results.count("failed"), "cancelled": 0,
         "interrupted": False}
    assert summary["outputBytes"] == sum(r["outputBytes"] for r in records if r["result"] == "converted")

    # Without --json: ztkf's lines on standard error, but for the last, and the tool's name.
    subprocess.run(["rm", "-rf", str(theirs_dir / "out")], check=True)
    their_lines = subprocess.run([ztkf, "convert", "-r", "--to", "markdown", "-d", "out", "tree"], cwd=theirs_dir,
                                 capture_output=True).stderr.decode(errors="surrogateescape").splitlines()
    done = run_command("tree", "out2", "--workers", "2", "--to", "markdown", cwd=ours_dir)
    _, err = done.communicate(timeout=300)
    our_lines = err.decode(errors="surrogateescape").replace("out2/", "out/").splitlines()
    assert our_lines[:-1] == their_lines[:-1]
    assert our_lines[-1] == their_lines[-1].replace("ztkf:", "ztk08f.collection:")


def test_the_command_uses_a_running_scheduler(workdirs, client, ztkf) -> None:
    theirs_dir, ours_dir = workdirs
    their_words = subprocess.run([ztkf, "convert", "-r", "-q", "--to", "docx", "-d", "out", "tree"], cwd=theirs_dir,
                                 capture_output=True).stderr.decode(errors="surrogateescape")
    done = run_command("tree", "out", "--scheduler", client.scheduler.address, "--workers", "2", "--to", "docx",
                       "--ship-bytes", "-q", cwd=ours_dir)
    _, err = done.communicate(timeout=300)
    assert done.returncode == 1
    # Quiet: only the warnings and the failures, ztkf's.
    assert err.decode(errors="surrogateescape") == their_words and "damaged.wrd" in their_words
    assert files_below(ours_dir / "out") == files_below(theirs_dir / "out")


def test_an_interrupted_command_leaves_whole_outputs_and_a_rerun_finishes(tmp_path: Path, ztkf) -> None:
    tree = tmp_path / "tree"
    make_tree(tree, copies=220, extras=False)  # 1,980 documents, one task each: a few seconds of work
    subprocess.run([ztkf, "convert", "-q", "-r", "-d", "expected", "tree"], cwd=tmp_path, check=True)
    expected = files_below(tmp_path / "expected")

    running = run_command("tree", "out", "--workers", "2", "--batch", "1", "--json", cwd=tmp_path)
    deadline = time.monotonic() + 120
    while running.poll() is None and time.monotonic() < deadline:
        if (tmp_path / "out").exists() and sum(1 for _ in (tmp_path / "out").rglob("*.int")) >= 20:
            break
        time.sleep(0.02)
    running.send_signal(signal.SIGINT)
    out, err = running.communicate(timeout=120)
    assert running.returncode == 130, err
    assert b"interrupted" in err and b"no partial output was left behind" in err
    records = json_lines(out)
    summary = records.pop()
    assert summary["interrupted"] and summary["cancelled"] > 0
    done = {r["output"] for r in records if r["result"] == "converted"}
    present = files_below(tmp_path / "out")
    # Records show a name that is no UTF-8 with U+FFFD, as ztkf's JSON does; the file system keeps its bytes.
    assert {f"out/{shown(name)}" for name in present} == done
    assert all(expected[name] == data for name, data in present.items())
    assert no_hidden_files(tmp_path / "out")

    rerun = run_command("tree", "out", "--workers", "2", "--skip-existing", "--json", cwd=tmp_path)
    out, err = rerun.communicate(timeout=300)
    assert rerun.returncode == 0, err
    records = json_lines(out)
    summary = records.pop()
    converted = {r["output"] for r in records if r["result"] == "converted"}
    assert not (converted & done) and len(converted | done) == len(expected)
    assert (summary["converted"], summary["skipped"], summary["failed"]) == (len(converted), len(done), 0)
    assert files_below(tmp_path / "out") == expected



def test_keep_extension_gives_each_document_its_own_output_as_ztkf_does(tmp_path, monkeypatch, client, ztkf) -> None:
    # Without it letter.gerbil and letter.wrd would both become letter.int.
    tree = tmp_path / "tree"
    tree.mkdir()
    for name in ("letter.gerbil", "letter.wrd", "price-list.wrd"):
        (tree / name).write_bytes((SAMPLES / name).read_bytes())
    theirs_dir, ours_dir = tmp_path / "theirs", tmp_path / "ours"
    for workdir in (theirs_dir, ours_dir):
        workdir.mkdir()
        os.symlink(tree, workdir / "tree")
    code, theirs, _ = ztkf_run(ztkf, theirs_dir, "--keep-extension", "-d", "out", "tree")
    assert code == 0

    monkeypatch.chdir(ours_dir)
    entries = collection.plan_tree("tree", "out", ".int", keep_extension=True)
    ours: list[dict[str, Any]] = []
    collection.convert_collection(entries, collection.Settings(keep_extension=True), client,
                                  emit=lambda r, advice: ours.append(r))
    assert [r["output"] for r in ours] == ["out/letter.gerbil.int", "out/letter.wrd.int", "out/price-list.wrd.int"]
    assert_same_as_ztkf(ours, theirs)
    assert files_below(ours_dir / "out") == files_below(theirs_dir / "out")
