#!/usr/bin/python3
"""Times clicks in a running `roomtint play` session (a measuring script, not a test).

    /usr/bin/python3 tools/time-clicks.py [--roomtint build/roomtint] [--room "Living room"]
        [--clicks 20] [--runs 1] [--no-aslr] [--quiet] [--max-isa avx512|avx2|sse2]

In a fresh root directory (the sample catalogue copied in) it builds the room
from samples/rooms through "crea create" and prints how long that took from
command to reply; then, in one play session, it clicks textures (alternating
two, so that each click changes the layer) onto the room's largest surface
that takes them, then paints, and prints every time from writing the command
to reading its reply, with median and worst, and the session's resident
memory after the clicks, and the processor time a texture click took (all
threads, mean over the clicks). --runs N repeats the clicks in N fresh sessions (one
line each): the spread between sessions shows whether the speed depends on
where the program's buffers land; --no-aslr runs the sessions under
`setarch -R` (address-space randomisation off). --max-isa runs the sessions with
ROOMTINT_MAX_ISA set, to time the narrower processor paths on a wide processor;
with sse2 the JPEG library is kept to SSE2 too (JSIMD_FORCESSE2), as on a
processor without AVX2.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.abspath(os.path.join(HERE, ".."))
SAMPLES = os.path.join(REPO, "samples")
sys.path.insert(0, os.path.join(HERE, "samples"))
import check  # noqa: E402  (surface_info, command, send: the sample checker's helpers)

TEXTURES = ("WPDM01", "WPST02")
PAINTS = ("10332813", "13421772")


def area(outline):
    return abs(sum(x0 * y1 - x1 * y0 for (x0, y0), (x1, y1) in zip(outline, outline[1:] + outline[:1]))) / 2


class Session:
    """One `roomtint play` process fed a command at a time."""

    def __init__(self, roomtint, root, env, no_aslr):
        args = [roomtint, "-C", root, "play"]
        if no_aslr:
            args = ["setarch", os.uname().machine, "-R"] + args
        self.proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, env=env, text=True, bufsize=1)

    def run(self, line, var):
        """Seconds from writing the command to reading the final value of var."""
        start = time.perf_counter()
        self.proc.stdin.write(line)
        self.proc.stdin.flush()
        while True:
            out = self.proc.stdout.readline()
            if not out:
                raise SystemExit("roomtint play ended early")
            value = json.loads(out)
            if value["var"] == var and not value["value"].startswith("<progress"):
                return time.perf_counter() - start, value["value"]

    def cpu_seconds(self):
        """User and system time of the whole process so far (all its threads)."""
        with open("/proc/%d/stat" % self.proc.pid) as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def resident_mb(self):
        with open("/proc/%d/status" % self.proc.pid) as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024.0
        return 0.0

    def close(self):
        self.proc.stdin.write(check.command("quit"))
        self.proc.stdin.close()
        self.proc.wait()


def summary(label, seconds):
    ms = [s * 1000 for s in seconds]
    print("%-14s median %6.1f ms  worst %6.1f ms  (%s)" % (
        label, statistics.median(ms), max(ms), " ".join("%.0f" % m for m in ms)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--roomtint", default=os.path.join(REPO, "build", "roomtint"))
    parser.add_argument("--room", default="Living room")
    parser.add_argument("--clicks", type=int, default=20)
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--no-aslr", action="store_true")
    parser.add_argument("--quiet", action="store_true", help="only the texture clicks' line per run")
    parser.add_argument("--max-isa", choices=("avx512", "avx2", "sse2"),
                        help="cap the processor path of the clicks (ROOMTINT_MAX_ISA)")
    opts = parser.parse_args()
    roomtint = os.path.abspath(opts.roomtint)

    work = tempfile.mkdtemp(prefix="roomtint-timing-")
    try:
        root = os.path.join(work, "root")
        os.makedirs(os.path.join(root, "photos"))
        os.makedirs(os.path.join(work, "tmp"))
        env = dict(os.environ, TMPDIR=os.path.join(work, "tmp"))
        env.pop("ROOMTINT_MAX_ISA", None)
        click_env = dict(env)
        if opts.max_isa:
            click_env["ROOMTINT_MAX_ISA"] = opts.max_isa
            if opts.max_isa == "sse2":
                click_env["JSIMD_FORCESSE2"] = "1"
        shutil.copytree(os.path.join(SAMPLES, "textures"), os.path.join(root, "textures"))
        request_path = os.path.join(SAMPLES, "rooms", opts.room, "request.xml")
        request = ET.parse(request_path).getroot()
        photo = os.path.join(root, "photos", "room.jpg")
        shutil.copyfile(os.path.join(SAMPLES, "rooms", opts.room, "photo.jpg"), photo)
        request.set("image", photo)

        session = Session(roomtint, root, env, opts.no_aslr)
        took, _ = session.run(check.command("crea create", ET.tostring(request, encoding="unicode")),
                              "MFCobjetCrea.msg")
        session.close()
        if not opts.quiet:
            print("create %s: %.0f ms (command to reply)" % (opts.room, took * 1000))

        info = check.surface_info(request_path)
        outlines = check.curves(request, "inclusion-curves")
        textured = [i for i, (paint_only, _) in enumerate(info) if not paint_only]
        wall = max(textured, key=lambda i: area(outlines[i]))
        x, y = info[wall][1]
        if not opts.quiet:
            print("surface %d of %d (%.0f pixels of outline area), clicked at %d,%d" % (
                wall, len(outlines), area(outlines[wall]), x, y))
            print("processor path: %s" % (opts.max_isa or "the widest"))

        for run in range(opts.runs):
            session = Session(roomtint, root, click_env, opts.no_aslr)
            # The first click loads the room; it is timed apart.
            first, reply = session.run(check.send(opts.room, PAINTS[0], x, y, clear=True),
                                       "MFCobjetSimu.msg")
            if not reply.startswith("<render "):
                raise SystemExit("the click was refused: " + reply)
            textures = []
            cpu_before = session.cpu_seconds()
            for k in range(opts.clicks):
                took, reply = session.run(check.send(opts.room, TEXTURES[k % 2], x, y),
                                          "MFCobjetSimu.msg")
                textures.append(took)
            texture_cpu = (session.cpu_seconds() - cpu_before) / opts.clicks
            paints = []
            for k in range(opts.clicks):
                took, _ = session.run(check.send(opts.room, PAINTS[k % 2], x, y), "MFCobjetSimu.msg")
                paints.append(took)
            resident = session.resident_mb()
            session.close()
            if opts.quiet:
                ms = sorted(t * 1000 for t in textures)
                print("run %2d: texture median %5.1f ms, worst %5.1f ms, cpu %5.1f ms a click" % (
                    run + 1, statistics.median(ms), ms[-1], texture_cpu * 1000))
                continue
            print("load + first paint click: %.0f ms" % (first * 1000))
            summary("texture click", textures)
            print("texture click cpu (all threads, mean): %.1f ms" % (texture_cpu * 1000))
            summary("paint click", paints)
            print("resident after %d clicks: %.1f MB" % (1 + 2 * opts.clicks, resident))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
