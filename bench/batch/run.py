#!/usr/bin/python3
"""Times `roomtint batch` against one process per picture (a measuring script, not a test).

    /usr/bin/python3 bench/batch/run.py [--roomtint build/roomtint] [--materials 60] [--jobs 2]

In a fresh root seeded with the sample rooms and catalogue it makes a
manifest of every sample room times MATERIALS materials (half paints, half
textures where the catalogue has them), one click each on a surface that
takes textures, JPEG pictures, and prints, all in one run:
- the sum of the clicks' times inside one `roomtint play` session per room
  (command written to reply read);
- `xargs -P JOBS` of `roomtint render`, one process per picture;
- `roomtint batch --jobs JOBS` and `--jobs 1` on the same lines;
- two shards (`--shard 0/2` and `1/2`, `--jobs JOBS/2` each) side by side;
and checks that batch's pictures are byte for byte render's.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.abspath(os.path.join(HERE, "..", ".."))

# Candidate clicks on a surface that takes textures, per sample room.
CANDIDATES = {
    "Kitchen": [(600, 540), (400, 560), (400, 300)],
    "Bedroom": [(700, 550), (400, 560), (400, 150)],
    "Living room": [(400, 560), (600, 550), (200, 300), (400, 150)],
}


def run(args, **kw):
    return subprocess.run(args, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)


def timed(args, **kw):
    start = time.monotonic()
    done = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)
    return time.monotonic() - start, done


def session_click_seconds(roomtint, root, env, room, point, materials):
    """Each click's time in one play session: "simu send" written to its reply read."""
    play = subprocess.Popen([roomtint, "-C", root, "play", "-"], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env,
                            text=True, bufsize=1)

    def command(name, arg):
        play.stdin.write(json.dumps({"name": name, "arg": arg}) + "\n")
        play.stdin.write(json.dumps({"name": "getTmpDir"}) + "\n")
        play.stdin.flush()
        while True:
            line = play.stdout.readline()
            if not line or json.loads(line)["var"] == "tmpDir":
                return

    times = []
    for reference in materials:
        packet = '<render-packet room="%s" material="%s" x="%d" y="%d" />' % (
            room, reference, point[0], point[1])
        start = time.monotonic()
        command("simu send", packet)
        times.append(time.monotonic() - start)
    play.stdin.write(json.dumps({"name": "quit"}) + "\n")
    play.stdin.close()
    play.wait()
    return times[1:], times[0]  # the first click also loads the room


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--roomtint", default=os.path.join(REPO, "build", "roomtint"))
    parser.add_argument("--materials", type=int, default=60)
    parser.add_argument("--jobs", type=int, default=2)
    opts = parser.parse_args()
    roomtint = os.path.abspath(opts.roomtint)

    scratch = tempfile.mkdtemp(prefix="roomtint-batch-bench-")
    env = dict(os.environ, TMPDIR=os.path.join(scratch, "tmp"))
    os.makedirs(env["TMPDIR"])
    root = os.path.join(scratch, "root")
    try:
        run([roomtint, "-C", root, "--seed", "rooms"], env=env)
        listed = json.loads(run([roomtint, "-C", root, "materials", "--json"], env=env).stdout)
        textures = [m["reference"] for m in listed if m["kind"] != "paint"]
        paints = [m["reference"] for m in listed if m["kind"] == "paint"]
        half = min(len(textures), opts.materials // 2)
        materials = textures[:half] + paints[:opts.materials - half]

        points = {}
        for room, candidates in CANDIDATES.items():
            for point in candidates:
                probe = subprocess.run([roomtint, "-C", root, "render", room,
                                        "%s@%d,%d" % (textures[0], point[0], point[1]),
                                        "-o", os.path.join(scratch, "probe.jpg")],
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
                if probe.returncode == 0:
                    points[room] = point
                    break
            else:
                sys.exit("no point of %s takes textures" % room)

        lines, commands = [], []
        for room, point in points.items():
            for reference in materials:
                out = "%s/%s.jpg" % (room, reference)
                click = "%s@%d,%d" % (reference, point[0], point[1])
                lines.append(json.dumps({"room": room, "clicks": [click], "out": out}))
                path = os.path.join(scratch, "render", out)
                commands.append('"%s" %s -o "%s"' % (room, click, path))
        manifest = os.path.join(scratch, "catalogue.jsonl")
        with open(manifest, "w") as f:
            f.write("\n".join(lines) + "\n")
        jobs_file = os.path.join(scratch, "jobs.txt")
        with open(jobs_file, "w") as f:
            f.write("\n".join(commands) + "\n")
        for room in points:
            os.makedirs(os.path.join(scratch, "render", room), exist_ok=True)
        pictures = len(lines)

        clicks, loads = [], []
        for room, point in points.items():
            times, first = session_click_seconds(roomtint, root, env, room, point, materials)
            clicks += times
            loads.append(first)
        # The first click of each room also loads it: counted as the mean click.
        click_sum = sum(clicks) * pictures / len(clicks)

        with open(jobs_file) as f:
            per_process, done = timed(["xargs", "-P", str(opts.jobs), "-L", "1", roomtint,
                                       "-C", root, "render"], stdin=f, env=env)
        if done.returncode != 0:
            sys.exit("xargs of render failed: " + done.stderr.decode()[-500:])

        def batch(out, *extra):
            return [roomtint, "-C", root, "batch", manifest, "--out",
                    os.path.join(scratch, out)] + list(extra)

        whole, done = timed(batch("batch", "--jobs", str(opts.jobs)), env=env)
        if done.returncode != 0:
            sys.exit("batch failed: " + done.stderr.decode()[-500:])
        one, _ = timed(batch("batch1", "--jobs", "1"), env=env)
        half_jobs = str(max(1, opts.jobs // 2))
        start = time.monotonic()
        shards = [subprocess.Popen(batch("shards", "--shard", "%d/2" % i, "--jobs", half_jobs),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
                  for i in range(2)]
        statuses = [s.wait() for s in shards]
        side_by_side = time.monotonic() - start

        same = 0
        for line in lines:
            out = json.loads(line)["out"]
            with open(os.path.join(scratch, "render", out), "rb") as a, \
                    open(os.path.join(scratch, "batch", out), "rb") as b:
                same += a.read() == b.read()

        load = os.getloadavg()
        print("%d pictures (%d rooms x %d materials: %d textures, %d paints), %s; "
              "load average %.1f %.1f %.1f at the end"
              % (pictures, len(points), len(materials), half, len(materials) - half,
                 os.path.basename(roomtint), *load))
        print("in-session clicks: mean %.1f ms, sum over the pictures %.2f s "
              "(first click with the room load: %s ms)"
              % (1000 * sum(clicks) / len(clicks), click_sum,
                 ", ".join("%.0f" % (1000 * t) for t in loads)))
        print("xargs -P %d render:      %.2f s, %.1f pictures/s" % (opts.jobs, per_process,
                                                                     pictures / per_process))
        print("batch --jobs %d:         %.2f s, %.1f pictures/s: %.1f x xargs; %.2f x the click sum / %d"
              % (opts.jobs, whole, pictures / whole, per_process / whole,
                 whole / (click_sum / opts.jobs), opts.jobs))
        print("batch --jobs 1:         %.2f s: %.2f x the click sum" % (one, one / click_sum))
        print("two shards side by side (--jobs %s each): %.2f s (statuses %s): %.2f x the whole run"
              % (half_jobs, side_by_side, statuses, side_by_side / whole))
        print("pictures byte for byte render's: %d of %d" % (same, pictures))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
