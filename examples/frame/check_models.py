#!/usr/bin/env python3
"""The frame example's tests with model files (Linux, where the build has the asset importer).

usage: check_models.py FRAME OUT_DIR MODELS_DIR characters|refusals|sweep

  characters  five rigged, animated characters of the test-model package play, three
              instances each: the summary names the model, its vertices, bones and instances,
              every character seen shows front faces, the frames take nothing from the general
              heap, and the trace and the stage chart read back: one frame event a frame, the
              stages inside their frame one after another, adding up to it.
  refusals    what a model file can get wrong (missing, unreadable, not a model, no triangle
              mesh, no extent, too large to place, numbers that overflow) is refused with one
              line and exit status 1.
  sweep       every file of the package either plays or is refused with one line: no crash, no
              sanitizer report, no hang.
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree
from concurrent.futures import ThreadPoolExecutor

FRAMES = 3
INSTANCES = 3
SMALL_SCENE = ["--objects", "64", "--width", "96", "--height", "64"]
CHARACTERS = [  # file, vertices, bones
    ("X/Testwuson.X", 3205, 37),
    ("X/BCN_Epileptic.X", 3014, 54),
    ("FBX/animation_with_skeleton.fbx", 2464, 14),
    ("MDL/MDL (HL1)/man.mdl", 239, 6),
    ("glTF2/simple_skin/simple_skin.gltf", 10, 2),
]
LEAK_SUPPRESSIONS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "importer_leaks.supp")
SWEEP_SECONDS = 120  # per file: the largest files take the importer seconds under the sanitizers

failures = []


def fail(what):
    failures.append(what)
    print(f"check_models: {what}", file=sys.stderr)


def run(frame, arguments, timeout=SWEEP_SECONDS):
    environment = dict(os.environ)
    # A sanitizer's report must not pass for a refusal's exit status 1; the importer's own
    # leaks are its business.
    environment["ASAN_OPTIONS"] = environment.get("ASAN_OPTIONS", "") + ":exitcode=86"
    environment["LSAN_OPTIONS"] = (environment.get("LSAN_OPTIONS", "") + ":print_suppressions=0:suppressions="
                                 + LEAK_SUPPRESSIONS)
    try:
        done = subprocess.run([frame, *arguments], capture_output=True, text=True, errors="replace", timeout=timeout,
                              env=environment)
        return done.returncode, done.stdout, done.stderr
    except subprocess.TimeoutExpired:
        return None, "", ""


def refused_with_one_line(status, stdout, stderr):
    lines = stderr.splitlines()
    return status == 1 and stdout == "" and len(lines) == 1 and lines[0].startswith("frame: ")


def check_trace(path, name):
    try:
        events = json.load(open(path))["traceEvents"]
    except (OSError, ValueError, KeyError) as error:
        return fail(f"{name}: the trace does not read back as trace-event JSON: {error}")
    rows = {e["tid"]: e["args"]["name"] for e in events if e.get("ph") == "M" and e.get("name") == "thread_name"}
    complete = [e for e in events if e.get("ph") == "X"]
    frames = {e["args"]["frame"]: e for e in complete if e["name"] == "frame"}
    stages = [e for e in complete if e["name"] != "frame"]
    if sorted(frames) != list(range(FRAMES)):
        return fail(f"{name}: the trace has frame events {sorted(frames)}, not one for each of {FRAMES} frames")
    if any(e["tid"] not in rows for e in complete) or len({e["tid"] for e in stages}) < 2:
        fail(f"{name}: trace events on rows without names, or the stages on fewer than two rows")
    for number, frame in frames.items():
        inside = sorted((e for e in stages if e["args"]["frame"] == number), key=lambda e: e["ts"])
        begin, end = frame["ts"], frame["ts"] + frame["dur"]
        slack = 0.002  # microseconds: the events' three decimals
        if len(inside) < 9 or any(e["ts"] < begin - slack or e["ts"] + e["dur"] > end + slack for e in inside):
            return fail(f"{name}: frame {number}'s stages do not all lie inside it")
        if any(b["ts"] < a["ts"] + a["dur"] - slack for a, b in zip(inside, inside[1:])):
            return fail(f"{name}: frame {number}'s stages overlap")
        total = sum(e["dur"] for e in inside)
        if not 0.9 * frame["dur"] <= total <= frame["dur"] + 9 * slack:
            return fail(f"{name}: frame {number}'s stages add up to {total:.3f} us of its {frame['dur']:.3f}")


def check_chart(path, name):
    try:
        chart = ElementTree.parse(path).getroot()
    except (OSError, ElementTree.ParseError) as error:
        return fail(f"{name}: the stage chart is not an SVG document: {error}")
    bars = chart.findall("{http://www.w3.org/2000/svg}rect")
    if len(bars) < 9 * FRAMES:
        fail(f"{name}: the stage chart has {len(bars)} rectangles, fewer than a bar per stage and frame")


def characters(frame, out, models):
    for file, vertices, bones in CHARACTERS:
        name = os.path.basename(file)
        folder = os.path.join(out, re.sub(r"\W", "_", name))
        trace = folder + ".json"
        status, stdout, stderr = run(frame, ["--model", os.path.join(models, file), "--instances", str(INSTANCES),
                                             "--frames", str(FRAMES), "--out", folder, "--trace", trace,
                                             *SMALL_SCENE])
        print(stdout, end="")
        if status != 0:
            fail(f"{name}: exit status {status}: {stderr.strip()}")
            continue
        summary = f"model: {name}, {vertices} vertices, {bones} bones ("
        if summary not in stdout or f"), {INSTANCES} instances;" not in stdout:
            fail(f"{name}: no summary line naming the model, {vertices} vertices, {bones} bones, {INSTANCES} instances")
        seen = re.search(r"characters +(\d+) of (\d+) visible, (\d+) of their (\d+) faces front-facing", stdout)
        if not seen or int(seen.group(2)) != INSTANCES or int(seen.group(1)) == 0 or int(seen.group(3)) == 0:
            fail(f"{name}: no character seen with front faces")
        if f"general heap during the {FRAMES} frames: 0 allocations" not in stdout:
            fail(f"{name}: the frames took memory from the general heap")
        check_trace(trace, name)
        check_chart(os.path.join(folder, "frame-stages.svg"), name)


def refusals(frame, out, models):
    def model_file(name, text):
        path = os.path.join(out, name)
        with open(path, "w") as file:
            file.write(text)
        return path

    unreadable = model_file("unreadable.obj", "v 0 0 0\n")
    os.chmod(unreadable, 0)
    cases = [  # the file, words the line must hold
        (os.path.join(out, "missing.obj"), "cannot read"),
        (out, "the importer refuses"),  # a folder
        (model_file("empty.obj", ""), "the importer refuses"),
        (model_file("words.obj", "this is not a model\n"), "the importer refuses"),
        (model_file("lines.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nl 1 2 3\n"), "no triangle mesh"),
        (model_file("point.obj", "v 1 2 3\nv 1 2 3\nv 1 2 3\nvn 0 0 1\nf 1//1 2//1 3//1\n"), "no extent"),
        (model_file("huge.obj", "v -3e38 0 0\nv 3e38 0 0\nv 0 3e38 0\nvn 0 0 1\nf 1//1 2//1 3//1\n"),
         "too large to place"),
        (model_file("overflow.obj", "v -3e38 0 0\nv 3e38 0 0\nv 0 3e38 0\nf 1 2 3\n"), "not a finite number"),
    ]
    if os.geteuid() != 0:  # the superuser reads any file
        cases.append((unreadable, "cannot read"))
    for path, words in cases:
        status, stdout, stderr = run(frame, ["--model", path, "--frames", "1", "--out", out, *SMALL_SCENE])
        if not refused_with_one_line(status, stdout, stderr) or words not in stderr:
            fail(f"{path}: not refused with one line saying \"{words}\" (status {status}): {stderr.strip()[:300]}")
    # A build without the importer's error, and an option without its value.
    status, _, stderr = run(frame, ["--model"])
    if status != 2 or "--model needs a file" not in stderr:
        fail(f"--model without a file: status {status}: {stderr.strip()[:200]}")


def sweep(frame, out, models):
    files = sorted(os.path.join(root, name) for root, _, names in os.walk(models) for name in names)
    if len(files) < 100:
        return fail(f"{models} holds {len(files)} files: not the test-model package")

    def one(index_path):
        index, path = index_path
        folder = os.path.join(out, str(index))
        status, stdout, stderr = run(frame, ["--model", path, "--frames", "2", "--out", folder, *SMALL_SCENE])
        if status == 0 and stdout.startswith("scene: ") and "\nmodel: " in stdout:
            return "played", None
        if refused_with_one_line(status, stdout, stderr):
            return "refused", None
        what = "no answer in time" if status is None else f"exit status {status}"
        return "failed", f"{path}: {what}: {stderr.strip()[-600:]}"

    with ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        results = list(pool.map(one, enumerate(files)))
    for outcome, what in results:
        if outcome == "failed":
            fail(what)
    played = sum(outcome == "played" for outcome, _ in results)
    refused = sum(outcome == "refused" for outcome, _ in results)
    print(f"check_models: {len(files)} files: {played} played, {refused} refused with a reason")


def main():
    if len(sys.argv) != 5 or sys.argv[4] not in ("characters", "refusals", "sweep"):
        print(__doc__, file=sys.stderr)
        return 2
    frame, out, models, part = sys.argv[1:]
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory(dir=out) as work:
        {"characters": characters, "refusals": refusals, "sweep": sweep}[part](frame, work, models)
    if not failures:
        print(f"check_models: {part}: all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
