"""python3 -m ztk08f FILE: tells what a document is, or converts it with --to."""
from __future__ import annotations

import argparse
import os
import sys
import warnings
from typing import Optional, Sequence

from . import DamagedDocumentWarning, NotAPfsDocument, ZtkError, convert, formats, format_is_binary, identify


def _describe(path: str) -> list[str]:
    found = identify(path)
    lines = [f"{path}: {found.product_release} ({found.family} family, {found.release} release)",
             f"  PRONOM        {found.pronom_id or 'none'}",
             f"  MIME type     {found.mime_type}",
             f"  margins       left {found.left_margin}, right {found.right_margin}",
             f"  page          {found.page_length} lines: top {found.top_margin}, bottom {found.bottom_margin}, "
             f"{found.text_lines} lines of text"]
    # As ztkf detect says them: TYPE 4 files set their stops in the text, not in the header.
    stops = ", ".join(f"{s.column}{' decimal' if s.decimal else ''}" for s in found.tab_stops)
    lines.append(f"  tab stops     {'set in the text' if found.ruler_in_text else stops or 'none'}")
    if not found.header_fits:
        lines.append(f"  header        does not fit: {found.misfit}")
    return lines


def main(argv: Optional[Sequence[str]] = None) -> int:
    parser = argparse.ArgumentParser(
        prog="python3 -m ztk08f",
        description="Tell what a PFS document is, or convert it with --to.")
    parser.add_argument("file", metavar="FILE", help="a PFS document")
    parser.add_argument("--to", metavar="FORMAT", help="convert into FORMAT: " + ", ".join(formats()))
    parser.add_argument("--codepage", metavar="NAME", default="cp437",
                        help="the DOS code page of the document's characters (default: cp437)")
    parser.add_argument("-o", "--output", metavar="OUTPUT",
                        help="where the conversion goes (default: standard output)")
    args = parser.parse_args(argv)
    if args.output and not args.to:
        parser.error("-o needs --to")
    binary = False
    if args.to:
        try:
            binary = format_is_binary(args.to)
        except ValueError as error:
            parser.error(str(error))
    if binary and not args.output and sys.stdout.isatty():
        parser.error(f"the {args.to} export is a binary file; send standard output to a file or use -o")
    try:
        if not args.to:
            print("\n".join(_describe(args.file)))
            return 0
        with warnings.catch_warnings(record=True) as seen:
            warnings.simplefilter("always", DamagedDocumentWarning)
            if args.output:
                convert(args.file, to=args.to, codepage=args.codepage, output=args.output)
            else:
                data = convert(args.file, to=args.to, codepage=args.codepage)
                sys.stdout.flush()
                sys.stdout.buffer.write(data)
                sys.stdout.buffer.flush()
        for warning in seen:
            print(f"{args.file}: warning: {warning.message}", file=sys.stderr)
        return 0
    except NotAPfsDocument:
        print(f"{args.file}: not a PFS document", file=sys.stderr)
        return 1
    except ZtkError as error:
        print(f"{args.file}: {error.detail} (status {error.status})", file=sys.stderr)
        return 1
    except BrokenPipeError:
        # Nothing more is wanted; no traceback for a closed pipe.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 1


if __name__ == "__main__":
    sys.exit(main())
