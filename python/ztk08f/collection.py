"""Whole collections converted on the workers of a Dask cluster, with ztkf's output guarantees.

    python3 -m ztk08f.collection convert SOURCE OUTDIR [--scheduler ADDRESS] [--to FORMAT] ...

SOURCE is a directory, walked as `ztkf convert -r` walks it, or a manifest (one path a line).
Every output lands under OUTDIR with ztkf's name for it, written whole or not at all, never over
an existing file unless --force; --skip-existing finishes a stopped run. Each file gets a JSON
Lines provenance record with the fields of `ztkf convert --json`, and a summary object ends the run.
The workers read the inputs and write the outputs themselves (a file system shared under the same
paths), or, with --ship-bytes, get the inputs as bytes and hand the outputs back to this process.
"""
from __future__ import annotations

import argparse
import ctypes
import datetime
import errno
import functools
import hashlib
import json
import os
import signal
import stat
import sys
import tempfile
import time
from dataclasses import dataclass, field
from typing import Any, Callable, Optional, Sequence

from . import (Identification, NotAPfsDocument, ZtkError, _format_number, convert_detailed, format_extension,
               identify, version)
from . import _native

TOOL = "ztk08f.collection"
HEAD_BYTES = 1024  # all that identification looks at

# What ztkf says of each status in its records and messages, so that both tools' records read alike.
# status                        what happened                                         what to do
HOST_WORDS = {
    _native.OK:                 ("converted",                                         ""),
    _native.NO_MEMORY:          ("not enough memory for the stream buffers",          "close other programs and try again"),
    _native.INPUT_NOT_OPENED:   ("the input cannot be opened",                        "check its name and that you may read it"),
    _native.READ_FAILED:        ("reading the input failed",                          "the file or its disk may be damaged; copy it to another disk and try again"),
    _native.OUTPUT_NOT_CREATED: ("the output cannot be created",                      "check that the output's directory exists and that you may write in it"),
    _native.WRITE_FAILED:       ("writing the output failed",                         "check the output's disk and try again"),
    _native.READ_PAST_END:      ("the text was read past its end again and again",    "the file may be cut short; check the end of the output"),
    _native.NO_WORK_BLOCK:      ("a work block or temporary file cannot be obtained", "check free memory and the space in the output's directory"),
    _native.NOT_RECOGNISED:     ("not a PFS document of a recognised family",         ""),
    _native.NOTHING_STORED:     ("a write stored nothing: the disk is full",          "free some space on the output's disk and try again"),
    _native.CANCELLED:          ("cancelled",                                         ""),
    _native.INVALID_ARGUMENT:   ("the library was called wrongly",                    "report this as a bug of ztk08f"),
    _native.UNKNOWN_CODE_PAGE:  ("the code page is not available",                    "install the C library's code page converters (gconv modules)"),
    _native.EXPORT_FAILED:      ("the stream cannot be exported",                     "check the space in the temporary directory"),
}
# The failures whose detail from the library says which file and why.
DETAILED_STATUSES = (_native.WRITE_FAILED, _native.OUTPUT_NOT_CREATED, _native.EXPORT_FAILED,
                     _native.UNKNOWN_CODE_PAGE)

KIND_WORDS = {
    "directory": "a directory, not a regular file",
    "fifo": "a FIFO, not a regular file",
    "device": "a device, not a regular file",
    "socket": "a socket, not a regular file",
    "other": "not a regular file",
}


def _words(status: int) -> tuple[str, str]:
    return HOST_WORDS.get(status, ("an unknown failure", ""))


def _kind(mode: int) -> str:
    if stat.S_ISREG(mode):
        return "regular"
    if stat.S_ISDIR(mode):
        return "directory"
    if stat.S_ISFIFO(mode):
        return "fifo"
    if stat.S_ISCHR(mode) or stat.S_ISBLK(mode):
        return "device"
    if stat.S_ISSOCK(mode):
        return "socket"
    return "other"


def _utc_now() -> str:
    now = datetime.datetime.now(datetime.timezone.utc)
    return now.strftime("%Y-%m-%dT%H:%M:%S.") + f"{now.microsecond // 1000:03d}Z"


def _display(path: str) -> tuple[str, Optional[str]]:
    """A path as JSON text: each byte that belongs to no UTF-8 character shown as U+FFFD, and
    then the exact bytes in hexadecimal beside it, as ztkf writes them."""
    raw = os.fsencode(path)
    try:
        return raw.decode("utf-8"), None
    except UnicodeDecodeError:
        text = raw.decode("utf-8", "surrogateescape")
        return "".join("\ufffd" if "\udc80" <= c <= "\udcff" else c for c in text), raw.hex()


# --- the plan


@dataclass(frozen=True)
class Entry:
    """One input: as the records name it and as the workers open it, and its output likewise."""
    index: int
    input: str
    input_path: str
    output: str
    output_path: str
    refusal: str = ""  # why it is not even looked at, when it is not

    @property
    def shown_input(self) -> str:
        return _display(self.input)[0]

    @property
    def shown_output(self) -> str:
        return _display(self.output)[0]


@dataclass(frozen=True)
class Settings:
    """What changes the outputs, and how existing outputs are treated; sent to every worker."""
    to: str = "stream"
    codepage: str = "cp437"
    force: bool = False
    skip_existing: bool = False
    keep_extension: bool = False

    @property
    def format_name(self) -> str:
        return _native.library().ztk_format_name(_format_number(self.to)).decode()

    @property
    def code_page_name(self) -> str:
        page = self.codepage.upper()
        return "CP" + page if page.isdigit() else page

    def options(self) -> dict[str, str]:
        return {"to": self.format_name, "codepage": self.code_page_name}


def _output_name(outdir: str, relative: str, extension: str, keep_extension: bool = False) -> str:
    stem = relative if keep_extension else os.path.splitext(relative)[0]
    return os.path.join(outdir, stem + extension)


def _component_key(relative: str) -> tuple[bytes, ...]:
    # ztkf sorts paths element by element, not as plain strings: "a/b" comes before "a-c".
    return tuple(os.fsencode(part) for part in relative.split(os.sep))


def walk(source: str, outdir: str) -> list[str]:
    """The files below source, relative to it, in ztkf's order: regular files and the FIFOs,
    sockets and devices among them (which the run names as skipped), not what begins with a dot
    (a killed run's temporary outputs among them), not the output directory when it lies inside,
    and not what a link to a directory holds."""
    found: list[str] = []
    try:
        out_stat: Optional[os.stat_result] = os.stat(outdir)
    except OSError:
        out_stat = None

    def visit(directory: str, relative: str) -> None:
        try:
            entries = list(os.scandir(directory))
        except OSError:
            return
        for entry in entries:
            if entry.name.startswith("."):
                continue
            inner = os.path.join(relative, entry.name) if relative else entry.name
            try:
                info = entry.stat()
            except OSError:
                continue  # a link that leads nowhere
            if stat.S_ISDIR(info.st_mode):
                if entry.is_symlink():
                    continue
                if out_stat is not None and (info.st_dev, info.st_ino) == (out_stat.st_dev, out_stat.st_ino):
                    continue
                visit(entry.path, inner)
            else:
                found.append(inner)

    visit(source, "")
    found.sort(key=_component_key)
    return found


def plan_tree(source: str, outdir: str, extension: str, keep_extension: bool = False) -> list[Entry]:
    """Entries for the files below source; with keep_extension an output keeps the input's
    extension before its own (letter.wrd.int), as ztkf's --keep-extension does."""
    entries = []
    for k, relative in enumerate(walk(source, outdir)):
        output = _output_name(outdir, relative, extension, keep_extension)
        entries.append(Entry(k, os.path.join(source, relative), os.path.abspath(os.path.join(source, relative)),
                             output, os.path.abspath(output)))
    return entries


def read_manifest(manifest: str) -> list[str]:
    """The paths of a manifest, one a line; empty lines are left out."""
    with open(manifest, "rb") as f:
        lines = f.read().split(b"\n")
    return [os.fsdecode(line.rstrip(b"\r")) for line in lines if line.strip()]


def plan_manifest(paths: Sequence[str], outdir: str, extension: str, base: Optional[str] = None,
                  keep_extension: bool = False) -> list[Entry]:
    """Entries for the paths of a manifest, each output named by its path below base: by default
    the deepest directory that holds them all, so that a manifest of a tree gives the names that
    walking the tree gives."""
    absolute = [os.path.abspath(p) for p in paths]
    if base is None:
        base = os.path.commonpath([os.path.dirname(a) for a in absolute]) if absolute else os.getcwd()
    base = os.path.abspath(base)
    entries = []
    for k, (path, full) in enumerate(zip(paths, absolute)):
        relative = os.path.relpath(full, base)
        if relative == os.curdir or relative.startswith(os.pardir + os.sep) or relative == os.pardir:
            entries.append(Entry(k, path, full, "", "", f"it lies outside {base}; name a --base that holds it"))
            continue
        output = _output_name(outdir, relative, extension, keep_extension)
        entries.append(Entry(k, path, full, output, os.path.abspath(output)))
    return entries


def units_of(entries: Sequence[Entry]) -> list[list[Entry]]:
    """The entries grouped by output, in input order: those that share an output are one unit,
    done in order on one worker, so that the first document among them keeps the name as in ztkf."""
    by_output: dict[str, list[Entry]] = {}
    units: list[list[Entry]] = []
    for entry in entries:
        if not entry.output_path:
            units.append([entry])
            continue
        unit = by_output.get(entry.output_path)
        if unit is None:
            unit = by_output[entry.output_path] = []
            units.append(unit)
        unit.append(entry)
    return units


def batches_of(units: Sequence[list[Entry]], files_per_task: int) -> list[list[list[Entry]]]:
    """Units packed into tasks of about files_per_task files: a task costs some milliseconds of
    scheduling, ten times what a small document takes to convert, so small files travel together."""
    tasks: list[list[list[Entry]]] = []
    current: list[list[Entry]] = []
    count = 0
    for unit in units:
        if current and count + len(unit) > files_per_task:
            tasks.append(current)
            current, count = [], 0
        current.append(unit)
        count += len(unit)
    if current:
        tasks.append(current)
    return tasks


# --- one file


@dataclass
class Loaded:
    """An input as read for its conversion, where the input is seen: by the worker, or with
    --ship-bytes by this process, which sends it along."""
    kind: str = "regular"              # or "directory", "fifo", "device", "socket", "other"
    data: bytes = b""                  # the whole file, or only its first bytes when not complete
    complete: bool = False
    size: int = 0
    error: Optional[OSError] = None    # opening or reading failed
    read_failed: bool = False          # the error came after the file was opened
    output_taken: bool = False         # the output's name was taken, and may not be replaced


def load(entry: Entry, settings: Settings) -> Loaded:
    """Reads an input once. What is no regular file is never opened (opening a FIFO would wait
    for a writer); when the output's name is taken only the first bytes are read, which say
    whether the file is a document, and so whether that output is in its way."""
    loaded = Loaded()
    if entry.refusal:
        return loaded
    loaded.output_taken = not settings.force and os.path.lexists(entry.output_path)
    try:
        info = os.stat(entry.input_path)
    except OSError as error:
        loaded.error = error
        return loaded
    if not stat.S_ISREG(info.st_mode):
        loaded.kind = _kind(info.st_mode)
        return loaded
    try:
        with open(entry.input_path, "rb", buffering=0) as f:
            loaded.size = os.fstat(f.fileno()).st_size
            try:
                loaded.data = f.read(HEAD_BYTES) if loaded.output_taken else f.readall()
            except OSError as error:
                loaded.error, loaded.read_failed = error, True
                return loaded
    except OSError as error:
        loaded.error = error
        return loaded
    loaded.complete = not loaded.output_taken or len(loaded.data) == loaded.size
    return loaded


@dataclass
class Outcome:
    """One file's record and what to tell people beside it; with --ship-bytes also the output,
    which this process puts in place."""
    index: int
    record: dict[str, Any]
    advice: str = ""
    output_data: Optional[bytes] = None

    def fail(self, what: str, advice: str = "") -> "Outcome":
        self.record["result"] = "failed"
        self.record["statusText"] = what
        self.advice = advice
        return self

    def skip(self, what: str) -> "Outcome":
        self.record["result"] = "skipped"
        self.record["statusText"] = what
        return self


def _record(entry: Entry, settings: Settings) -> dict[str, Any]:
    # The fields of ztkf's records (input, output, result, status, statusText, family, release,
    # inputBytes, outputBytes, milliseconds, losses) among those of the provenance.
    shown, hexed = _display(entry.input)
    record: dict[str, Any] = {"tool": TOOL, "version": version(), "input": shown}
    if hexed:
        record["input_hex"] = hexed
    record.update({
        "inputBytes": None, "inputSha256": None,
        "family": None, "release": None, "product": None, "productRelease": None, "pronom": None, "mime": None,
        "output": None, "format": settings.format_name, "codePage": settings.code_page_name,
        "versionText": "", "outputBytes": None, "outputSha256": None,
        "result": "failed", "status": None, "statusText": "", "limit": None,
        "started": _utc_now(), "milliseconds": 0, "losses": [], "warnings": [], "properties": None,
        "options": settings.options(),
    })
    return record


def _identified(record: dict[str, Any], found: Identification) -> None:
    record.update({"family": found.family, "release": found.release, "product": found.product,
                   "productRelease": found.product_release, "pronom": found.pronom_id or None,
                   "mime": found.mime_type})


def _converted(record: dict[str, Any], entry: Entry) -> None:
    # The output's name goes in its place among the fields, with its bytes beside it when they
    # are no UTF-8.
    shown, hexed = _display(entry.output)
    fields = list(record.items())
    record.clear()
    for key, value in fields:
        record[key] = shown if key == "output" else value
        if key == "output" and hexed:
            record["output_hex"] = hexed
    record["result"] = "converted"


def convert_loaded(entry: Entry, settings: Settings, loaded: Loaded, claimed: dict[str, str],
                   publish: bool = True) -> Outcome:
    """Converts one loaded input and says so in its record. claimed maps the outputs taken by
    earlier documents of the same unit to their inputs. With publish the output is put in place
    here, else it travels back in the outcome."""
    outcome = Outcome(entry.index, _record(entry, settings))
    record = outcome.record
    if entry.refusal:
        return outcome.fail(entry.refusal)
    if loaded.kind != "regular":
        return outcome.skip(KIND_WORDS[loaded.kind])
    if loaded.error is not None:
        status = _native.READ_FAILED if loaded.read_failed else _native.INPUT_NOT_OPENED
        what, advice = _words(status)
        record["status"] = status
        if loaded.read_failed:
            record["inputBytes"] = loaded.size
        return outcome.fail(f"{what}: {loaded.error.strerror or loaded.error}", advice)

    try:
        found: Optional[Identification] = identify(loaded.data[:HEAD_BYTES])
    except NotAPfsDocument:
        found = None
    if found is not None:
        if entry.output_path in claimed:
            return outcome.fail(f"its output {entry.shown_output} is also the output of {claimed[entry.output_path]}; "
                                + ("convert one of them on its own" if settings.keep_extension
                                   else "use --keep-extension, or convert one of them on its own"))
        claimed[entry.output_path] = entry.shown_input
        if os.path.abspath(entry.input_path) == entry.output_path:
            return outcome.fail(f"its output {entry.shown_output} would be the input itself; "
                                "name another output directory")
        _identified(record, found)
    record["inputBytes"] = loaded.size
    if found is None:
        # Identification reads the header as the filter's own recognition does, so the filter
        # would answer the same.
        record["status"] = _native.NOT_RECOGNISED
        return outcome.skip("not a PFS document")
    if loaded.output_taken:
        if settings.skip_existing:
            return outcome.skip(f"its output {entry.shown_output} exists")
        return outcome.fail(f"kept the existing {entry.shown_output}", "use --force to replace it")

    # As ztkf does, the digest is of a document that is converted.
    if loaded.complete:
        record["inputSha256"] = hashlib.sha256(loaded.data).hexdigest()
    started = time.monotonic()
    try:
        result = convert_detailed(loaded.data, to=settings.to, codepage=settings.codepage)
    except ZtkError as error:
        record["milliseconds"] = int((time.monotonic() - started) * 1000)
        record["status"] = error.status
        if error.status == _native.NOT_RECOGNISED:
            return outcome.fail(f"a {found.family} document whose header or first line does not fit its family",
                                "the file may be damaged; ztkf detect shows what its header holds")
        what, advice = _words(error.status)
        if error.status in DETAILED_STATUSES and error.detail != error.words:
            what += ": " + error.detail
        return outcome.fail(what, advice)
    record["milliseconds"] = int((time.monotonic() - started) * 1000)
    record["status"] = int(result.status)
    record["losses"] = [{"kind": kind, "count": count} for kind, count in result.losses.items()]
    record["warnings"] = list(result.warnings)
    record["properties"] = dict(result.properties) or None
    output = result.data or b""
    record["outputBytes"] = len(output)
    record["outputSha256"] = hashlib.sha256(output).hexdigest()
    record["statusText"], outcome.advice = _words(int(result.status))
    if publish:
        put_in_place(outcome, entry, settings, output)
    else:
        outcome.output_data = output
    return outcome


# renameat2 with RENAME_NOREPLACE: the output appears under its name in one step, and only if
# nothing has that name, as the file system itself decides.
_AT_FDCWD = -100
_RENAME_NOREPLACE = 1


@functools.lru_cache(maxsize=None)
def _renameat2() -> Any:
    """The C library's renameat2, or None where it has none; looked up once a process."""
    return getattr(ctypes.CDLL(None, use_errno=True), "renameat2", None)


def _rename_without_replacing(source: str, target: str) -> bool:
    """True when moved, False when the target exists; OSError for any other failure."""
    renameat2 = _renameat2()
    if renameat2 is not None:
        if renameat2(_AT_FDCWD, os.fsencode(source), _AT_FDCWD, os.fsencode(target), _RENAME_NOREPLACE) == 0:
            return True
        cause = ctypes.get_errno()
        if cause == errno.EEXIST:
            return False
        if cause not in (errno.EINVAL, errno.ENOSYS, errno.ENOTSUP):
            raise OSError(cause, os.strerror(cause), target)
    # A file system without that rename: a hard link fails on an existing name too.
    try:
        os.link(source, target)
    except FileExistsError:
        return False
    except OSError as error:
        if error.errno not in (errno.EPERM, errno.ENOTSUP, errno.EOPNOTSUPP, errno.ENOSYS):
            raise
        # Neither (some removable media): look once more, as late as possible.
        if os.path.lexists(target):
            return False
        os.rename(source, target)
        return True
    os.unlink(source)
    return True


@functools.lru_cache(maxsize=None)
def _read_umask() -> int:
    # From /proc, once a process: os.umask would change the mask of every thread for a moment.
    try:
        with open("/proc/self/status") as f:
            for line in f:
                if line.startswith("Umask:"):
                    return int(line.split()[1], 8)
    except (OSError, ValueError, IndexError):
        pass
    mask = os.umask(0o022)
    os.umask(mask)
    return mask


def put_in_place(outcome: Outcome, entry: Entry, settings: Settings, output: bytes) -> None:
    """Writes the output into a hidden temporary file beside its name, then moves it there: the
    name shows the whole output or nothing, and replaces a file only with --force."""
    directory = os.path.dirname(entry.output_path)
    shown_directory = os.path.dirname(entry.shown_output) or os.curdir
    try:
        os.makedirs(directory, exist_ok=True)
    except OSError as error:
        outcome.fail(f"cannot create the directory {shown_directory}: {error.strerror or error}")
        return
    name = os.path.basename(entry.output_path)
    try:
        # A dot first, so that walking the tree again passes over what a killed run left.
        fd, temporary = tempfile.mkstemp(prefix="." + name[:200] + ".ztkf-", dir=directory)
    except OSError as error:
        outcome.fail(f"cannot make a temporary file in {shown_directory}: {error.strerror or error}")
        return
    try:
        try:
            # mkstemp makes the file private; outputs get the permissions of any new file.
            os.fchmod(fd, 0o666 & ~_read_umask())
            view = memoryview(output)
            while view:
                view = view[os.write(fd, view):]
        finally:
            os.close(fd)
        if settings.force:
            os.replace(temporary, entry.output_path)
        elif not _rename_without_replacing(temporary, entry.output_path):
            outcome.fail(f"kept {entry.shown_output}, which appeared during the conversion", "use --force to replace it")
            return
        temporary = ""
        _converted(outcome.record, entry)
    except OSError as error:
        what, advice = _words(_native.WRITE_FAILED)
        outcome.fail(f"{what}: {error.strerror or error}", advice)
    finally:
        if temporary:
            try:
                os.unlink(temporary)
            except OSError:
                pass


def convert_task(task: list[list[Entry]], settings: Settings,
                 shipped: Optional[dict[int, Loaded]] = None) -> list[Outcome]:
    """What a worker runs: the units of one task, each in input order. With --ship-bytes, shipped
    holds each entry as this process loaded it, and the outputs travel back."""
    outcomes = []
    for unit in task:
        claimed: dict[str, str] = {}
        for entry in unit:
            if shipped is None:
                outcomes.append(convert_loaded(entry, settings, load(entry, settings), claimed))
            else:
                outcomes.append(convert_loaded(entry, settings, shipped[entry.index], claimed, publish=False))
    return outcomes


# --- the run


@dataclass
class Summary:
    """The counts of a run by outcome, its bytes and its duration; record() is its JSON object."""
    files: int = 0
    converted: int = 0
    skipped: int = 0
    failed: int = 0
    input_bytes: int = 0
    output_bytes: int = 0
    interrupted: bool = False
    started: str = field(default_factory=_utc_now)
    clock: float = field(default_factory=time.monotonic)

    @property
    def cancelled(self) -> int:
        """The files left undone by a stop."""
        return self.files - self.converted - self.skipped - self.failed

    def count(self, record: dict[str, Any]) -> None:
        if record["result"] == "converted":
            self.converted += 1
            self.input_bytes += record["inputBytes"] or 0
            self.output_bytes += record["outputBytes"] or 0
        elif record["result"] == "skipped":
            self.skipped += 1
        else:
            self.failed += 1

    def record(self) -> dict[str, Any]:
        return {"summary": True, "tool": TOOL, "version": version(), "files": self.files,
                "converted": self.converted, "skipped": self.skipped, "failed": self.failed,
                "cancelled": self.cancelled, "timedOut": 0, "tooLarge": 0, "interrupted": self.interrupted,
                "inputBytes": self.input_bytes, "outputBytes": self.output_bytes,
                "started": self.started, "milliseconds": int((time.monotonic() - self.clock) * 1000)}

    def words(self) -> str:
        return f"{self.converted} converted, {self.skipped} skipped, {self.failed} failed"


def files_per_task_for(count: int, threads: int) -> int:
    """Enough tasks to keep every thread busy to the end, few enough to cost the scheduler little."""
    return max(1, min(64, count // (threads * 8)))


def convert_collection(entries: Sequence[Entry], settings: Settings, client: Any, *,
                       ship_bytes: bool = False, files_per_task: int = 0,
                       emit: Callable[[dict[str, Any], str], None] = lambda record, advice: None,
                       stop: Callable[[], bool] = lambda: False, summary: Optional[Summary] = None) -> Summary:
    """Converts the entries on the workers of a distributed.Client and hands each record, with its
    advice, to emit in input order. Once stop() is true no further task starts, and those under
    way are waited for, so that every output that appears has its record. The counts go into
    summary (a new one by default), which holds them also when an exception ends the run."""
    from distributed import as_completed

    if summary is None:
        summary = Summary(files=len(entries))
    threads = max(1, sum(client.nthreads().values()))
    tasks = iter(batches_of(units_of(entries), files_per_task or files_per_task_for(len(entries), threads)))
    # A bound on what is under way: with --ship-bytes it is the inputs held in memory here.
    in_flight = 2 * threads
    done: dict[int, Outcome] = {}
    next_index = 0
    entries_of: dict[Any, dict[int, Entry]] = {}

    def deliver(outcome: Outcome) -> None:
        nonlocal next_index
        done[outcome.index] = outcome
        while next_index in done:
            told = done.pop(next_index)
            summary.count(told.record)
            emit(told.record, told.advice)
            next_index += 1

    def submit(pending: Any) -> bool:
        task = next(tasks, None)
        if task is None:
            return False
        if ship_bytes:
            shipped = {entry.index: load(entry, settings) for unit in task for entry in unit}
            future = client.submit(convert_task, task, settings, shipped, pure=False)
            entries_of[future.key] = {entry.index: entry for unit in task for entry in unit}
        else:
            future = client.submit(convert_task, task, settings, pure=False)
        pending.add(future)
        return True

    pending = as_completed()
    try:
        while pending.count() < in_flight and not stop() and submit(pending):
            pass
        for future in pending:
            for outcome in future.result():
                if outcome.output_data is not None:
                    put_in_place(outcome, entries_of[future.key][outcome.index], settings, outcome.output_data)
                    outcome.output_data = None
                deliver(outcome)
            entries_of.pop(future.key, None)
            while not stop() and pending.count() < in_flight and submit(pending):
                pass
    except BaseException:
        client.cancel(list(pending.futures))
        summary.interrupted = True
        raise
    finally:
        # What a stop left behind an undone entry is told as well, in order.
        for index in sorted(done):
            summary.count(done[index].record)
            emit(done[index].record, done[index].advice)
        done.clear()
    if next(tasks, None) is not None:
        summary.interrupted = True
    return summary


# --- the command


def _raw(record: dict[str, Any], key: str) -> str:
    # A name as its bytes are (with surrogates for those that are no UTF-8), as ztkf prints it.
    hexed = record.get(key + "_hex")
    return os.fsdecode(bytes.fromhex(hexed)) if hexed else record[key]


def message_line(record: dict[str, Any], advice: str, quiet: bool) -> str:
    """What ztkf convert says of a file on standard error ("" for nothing)."""
    name, result, what = _raw(record, "input"), record["result"], record["statusText"]
    if result == "converted":
        lines = [f"{name}: warning: {w}" for w in record["warnings"]]
        if record["losses"]:
            lost = ", ".join(f"{loss['kind'].replace('_', ' ')} {loss['count']}" for loss in record["losses"])
            lines.append(f"{name}: warning: the {record['format']} export cannot carry {lost}")
        output = _raw(record, "output")
        if record["status"] == 0:
            head = [] if quiet else [f"{name}: converted to {output}"]
        else:
            head = [f"{name}: converted to {output}, but {what} (status {record['status']}); {advice}"]
        return "\n".join(head + lines)
    if result == "skipped":
        return "" if quiet else f"{name}: skipped, {what}"
    line = f"{name}: {what}"
    if record["status"]:
        line += f" (status {record['status']})"
    return line + (f"; {advice}" if advice else "")


class _Interrupted(Exception):
    pass


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="python3 -m ztk08f.collection",
        description="Convert a whole collection of PFS documents on the workers of a Dask cluster.")
    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND")
    c = commands.add_parser(
        "convert", help="convert a directory tree or the files of a manifest",
        description="Convert the files below SOURCE (a directory), or those a manifest names (one path "
                    "a line), into OUTDIR under ztkf's names: the same relative path, with the format's "
                    "extension. Outputs appear whole or not at all and replace nothing without --force.")
    c.add_argument("source", metavar="SOURCE", help="a directory, or a manifest of paths")
    c.add_argument("outdir", metavar="OUTDIR", help="the directory that receives the outputs")
    c.add_argument("--scheduler", metavar="ADDRESS",
                   help="the Dask scheduler to use (tcp://host:8786); default: a local cluster of processes")
    c.add_argument("--workers", metavar="N", type=int, default=0,
                   help="worker processes of the local cluster (default: one per core); with --scheduler, "
                        "the number of workers to wait for")
    c.add_argument("--to", metavar="FORMAT", default="stream",
                   help="int (the stream, the default), text, html, rtf, markdown, odt, docx")
    c.add_argument("--codepage", metavar="NAME", default="cp437",
                   help="the DOS code page of the documents' characters, for the exports (default: cp437)")
    existing = c.add_mutually_exclusive_group()
    existing.add_argument("--force", action="store_true", help="replace outputs that exist already")
    existing.add_argument("--skip-existing", action="store_true",
                          help="count a document whose output exists as skipped: finishes a stopped run")
    c.add_argument("--keep-extension", action="store_true",
                   help="keep the input's extension in the output's name (letter.wrd.int), so that "
                        "letter.wrd and letter.gerbil do not share one")
    c.add_argument("--ship-bytes", action="store_true",
                   help="read the inputs and write the outputs here, sending the bytes to the workers "
                        "(for workers that do not see the files)")
    c.add_argument("--base", metavar="DIR",
                   help="with a manifest: the directory below which the outputs' names are taken "
                        "(default: the deepest one that holds every path)")
    c.add_argument("--batch", metavar="N", type=int, default=0,
                   help="files per task (default: up to 64, fewer for a short run)")
    c.add_argument("--json", action="store_true",
                   help="one JSON object per file on standard output, and a summary object at the end")
    c.add_argument("--log", metavar="FILE", help="append the JSON objects to FILE as well")
    c.add_argument("-q", "--quiet", action="store_true", help="report only failures")
    return parser


def local_cluster(workers: int) -> Any:
    """A distributed.LocalCluster of worker processes, one thread each, with no dashboard; its
    status pages listen on a free port rather than on 8787, which another cluster may hold.
    The workers ignore SIGINT: a Ctrl-C at the terminal reaches the whole process group, and this
    process decides what it stops."""
    import logging
    import threading
    from distributed import LocalCluster

    def start() -> Any:
        return LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, dashboard_address=None,
                            scheduler_kwargs={"dashboard_address": ":0"}, silence_logs=logging.ERROR)

    if threading.current_thread() is not threading.main_thread():
        return start()
    # Ignored while the workers are spawned, which keep it so (a handler would not pass exec).
    previous = signal.signal(signal.SIGINT, signal.SIG_IGN)
    try:
        return start()
    finally:
        signal.signal(signal.SIGINT, previous)


def _client(args: argparse.Namespace) -> tuple[Any, Any]:
    from distributed import Client

    if args.scheduler:
        client = Client(args.scheduler)
        if args.workers > 0:
            client.wait_for_workers(args.workers)
        return client, None
    cluster = local_cluster(args.workers or len(os.sched_getaffinity(0)))
    return Client(cluster), cluster


def main(argv: Optional[Sequence[str]] = None) -> int:
    parser = _parser()
    args = parser.parse_args(argv)
    settings = Settings(to=args.to, codepage=args.codepage, force=args.force, skip_existing=args.skip_existing,
                        keep_extension=args.keep_extension)
    try:
        extension = format_extension(args.to)
    except ValueError as error:
        parser.error(str(error))
    if os.path.isdir(args.source):
        if args.base:
            parser.error("--base goes with a manifest, not with a directory")
        entries = plan_tree(args.source, args.outdir, extension, args.keep_extension)
    else:
        try:
            entries = plan_manifest(read_manifest(args.source), args.outdir, extension, args.base, args.keep_extension)
        except OSError as error:
            print(f"ztk08f.collection: cannot read the manifest {args.source}: {error.strerror or error}",
                  file=sys.stderr)
            return 2

    log = open(args.log, "a", encoding="utf-8") if args.log else None

    def write_json(record: dict[str, Any]) -> None:
        line = json.dumps(record, ensure_ascii=False) + "\n"
        if args.json:
            sys.stdout.buffer.write(line.encode())
            sys.stdout.buffer.flush()
        if log is not None:
            log.write(line)
            log.flush()

    def emit(record: dict[str, Any], advice: str) -> None:
        write_json(record)
        if not args.json:
            line = message_line(record, advice, args.quiet)
            if line:
                sys.stderr.buffer.write((line + "\n").encode(errors="surrogateescape"))
                sys.stderr.buffer.flush()

    # The first Ctrl-C (or SIGTERM) lets the conversions under way finish, the second ends at once.
    stop_signal: list[int] = []

    def on_signal(number: int, _frame: Any) -> None:
        if stop_signal:
            raise _Interrupted()
        stop_signal.append(number)

    previous = {number: signal.getsignal(number) for number in (signal.SIGINT, signal.SIGTERM)}
    client = cluster = None
    summary = Summary(files=len(entries))
    try:
        try:
            client, cluster = _client(args)
            for number in previous:
                signal.signal(number, on_signal)
            convert_collection(entries, settings, client, ship_bytes=args.ship_bytes, files_per_task=args.batch,
                               emit=emit, stop=lambda: bool(stop_signal), summary=summary)
        except (_Interrupted, KeyboardInterrupt):
            # KeyboardInterrupt: a Ctrl-C while the cluster was still starting.
            summary.interrupted = True
        finally:
            if client is not None:
                client.close()
            if cluster is not None:
                cluster.close()
    finally:
        for number, handler in previous.items():
            signal.signal(number, handler)
    write_json(summary.record())
    if log is not None:
        log.close()
    if summary.interrupted or stop_signal:
        print(f"ztk08f.collection: interrupted ({summary.words()}); no partial output was left behind",
              file=sys.stderr)
        return 143 if stop_signal and stop_signal[0] == signal.SIGTERM else 130
    if not args.json and not args.quiet:
        print(f"ztk08f.collection: {summary.words()}", file=sys.stderr)
    return 1 if summary.failed else 0


if __name__ == "__main__":
    # Run from the module under its own name, not as __main__: the functions sent to the workers
    # then go by reference to ztk08f.collection, which every worker imports, and not by value.
    from ztk08f.collection import main as collection_main
    sys.exit(collection_main())
