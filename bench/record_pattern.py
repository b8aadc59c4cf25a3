#!/usr/bin/env python3
"""Writes the file calls of one conversion as a pattern for the floor program.

Runs the program once under strace on a copy of the source in a scratch
directory and keeps, in order, its reads of the source, the cut of the
target, its writes (a gathered write as one line of its pieces) and the
sync, in the form floor.cc replays:

  r 16384          read 16,384 bytes of the source
  t                create the target and cut it to length 0
  v 512 32263      one gathered write of two pieces
  w 512            one plain write
  s                sync the target

  record_pattern.py PROGRAM SOURCE PATTERN
"""

import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

OPEN = re.compile(r'^openat\([^,]+, "([^"]*)", .*\)\s+= (\d+)$')
READ = re.compile(r"^read\((\d+), .*, (\d+)\)\s+= -?\d+")
WRITE = re.compile(r"^write\((\d+), .*, (\d+)\)\s+= -?\d+")
WRITEV = re.compile(r"^writev\((\d+), \[(.*)\], \d+\)\s+= -?\d+")
PIECE = re.compile(r"iov_len=(\d+)\}")
FD_CALL = re.compile(r"^(ftruncate|fsync|close)\((\d+)")


def main() -> None:
    if len(sys.argv) != 4:
        sys.exit("usage: record_pattern.py PROGRAM SOURCE PATTERN")
    program, source, pattern = (pathlib.Path(a).resolve() for a in sys.argv[1:])
    with tempfile.TemporaryDirectory() as scratch:
        work = pathlib.Path(scratch)
        shutil.copyfile(source, work / "SOURCE.DEF")
        trace = work / "trace.txt"
        # Strings of up to 1,024 bytes, since strace shows as many pieces of
        # a gathered write as it shows bytes of a string.
        subprocess.run(["strace", "-qq", "-s", "1024", "-o", str(trace),
                        "-e", "trace=openat,read,write,writev,ftruncate,fsync,close",
                        str(program), "SOURCE.DEF"],
                       cwd=work, stdout=subprocess.DEVNULL, check=True)
        lines = []
        source_fd = target_fd = None
        for call in trace.read_text(errors="replace").splitlines():
            if m := OPEN.match(call):
                name, fd = m.group(1), m.group(2)
                if name.upper().endswith("SOURCE.DEF"):
                    source_fd = fd
                elif name.upper().endswith("XOLT-PC.NEW"):
                    target_fd = fd
            elif (m := READ.match(call)) and m.group(1) == source_fd:
                lines.append("r %s" % m.group(2))
            elif (m := WRITE.match(call)) and m.group(1) == target_fd:
                lines.append("w %s" % m.group(2))
            elif (m := WRITEV.match(call)) and m.group(1) == target_fd:
                lines.append("v " + " ".join(PIECE.findall(m.group(2))))
            elif (m := FD_CALL.match(call)) and m.group(2) in (source_fd, target_fd):
                if m.group(1) == "ftruncate":
                    lines.append("t")
                elif m.group(1) == "fsync":
                    lines.append("s")
                elif m.group(2) == source_fd:
                    source_fd = None
                else:
                    target_fd = None
        if "t" not in lines:
            sys.exit("the conversion of %s made no target" % source)
        pattern.write_text("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
