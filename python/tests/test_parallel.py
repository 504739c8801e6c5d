"""The README's recipe for GNU parallel, run on this machine alone, against ztkf convert -r -d."""
from __future__ import annotations

import json
import os
import shutil
import subprocess
from pathlib import Path

import pytest

from conftest import SAMPLES, make_tree

# The README's command, but for the hosts: 4 jobs here, once as -j 4 and once as the login ":"
# (this machine) that --sshlogin takes beside the remote ones.
RECIPE = """cd "$COLLECTION" && find . -name '.*' ! -name . -prune -o -type f -printf '%P\\0' |
  parallel -0 {hosts} --workdir "$PWD" --joblog "$OUT/jobs.log" {resume} \\
    "mkdir -p $OUT/{{//}} && ztkf convert -q --json -o $OUT/{{.}}.int {{}}" > "$OUT/records.jsonl"
"""


def run_recipe(collection: Path, out: Path, ztkf: str, hosts: str, resume: str = "") -> int:
    environment = dict(os.environ, COLLECTION=str(collection), OUT=str(out),
                       PATH=os.path.dirname(os.path.abspath(ztkf)) + os.pathsep + os.environ["PATH"])
    return subprocess.run(["bash", "-c", RECIPE.format(hosts=hosts, resume=resume)], env=environment,
                          stdin=subprocess.DEVNULL, capture_output=True).returncode


@pytest.mark.skipif(shutil.which("parallel") is None, reason="GNU parallel is not installed")
@pytest.mark.parametrize("hosts", ["-j 4", "--sshlogin 4/:"])
def test_the_parallel_recipe_converts_as_ztkf_does(hosts: str, tmp_path: Path, ztkf: str) -> None:
    collection = tmp_path / "collection"
    make_tree(collection, copies=6, extras=False)
    (collection / "notes.txt").write_bytes(b"no document\n")
    (collection / "with space.wrd").write_bytes((SAMPLES / "letter.wrd").read_bytes())
    (collection / ".hidden").mkdir()
    (collection / ".hidden" / "letter.wrd").write_bytes((SAMPLES / "letter.wrd").read_bytes())
    subprocess.run([ztkf, "convert", "-q", "-r", "-d", str(tmp_path / "expected"), str(collection)], check=True)
    out = tmp_path / "out"
    out.mkdir()

    # One job fails: the file that is no document, which ztkf refuses when it is the only input.
    assert run_recipe(collection, out, ztkf, hosts) == 1
    # Each run of ztkf ends its records with a summary of its own.
    records = [json.loads(line) for line in (out / "records.jsonl").read_text().splitlines()]
    records = [r for r in records if not r.get("summary")]
    converted = sorted(r["input"] for r in records if r["result"] == "converted")
    assert len(converted) == 6 * 9 + 1 and "with space.wrd" in converted
    assert [(r["input"], r["status"]) for r in records if r["result"] != "converted"] == [("notes.txt", 9)]
    produced = {str(p.relative_to(out)): p.read_bytes() for p in out.rglob("*.int")}
    expected = {str(p.relative_to(tmp_path / "expected")): p.read_bytes()
                for p in (tmp_path / "expected").rglob("*.int")}
    assert produced == expected

    # Run again with --resume: the job log says every file was done, so nothing runs.
    assert run_recipe(collection, out, ztkf, hosts, "--resume") == 0
    assert (out / "records.jsonl").read_text() == ""
