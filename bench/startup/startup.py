#!/usr/bin/env python3
"""Start-up time and memory of the desktop program, median of several runs under Xvfb.

Runs <build>/tests/desktop/lanfan-steward-probe (the program's shell and page; it prints
"command NAME MONOTONIC_NS" when a page command arrives) on its own virtual display and reports:
  - time from process start to the page's first command;
  - RSS and PSS of the program's own process, of its web content process and of its network
    process, taken once the page has settled.
Usage: bench/startup/startup.py [--build DIR] [--runs N] [--settle SECONDS] [--env NAME=VALUE]
"""
import argparse
import os
import shutil
import select
import signal
import statistics
import subprocess
import sys
import tempfile
import time


def free_display():
    for n in range(120, 220):
        if not os.path.exists(f"/tmp/.X{n}-lock") and not os.path.exists(f"/tmp/.X11-unix/X{n}"):
            return n
    raise SystemExit("no free display number")


def children(pid):
    """All descendants of pid."""
    parent_of = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            parent_of[int(entry)] = int(fields[1])
        except OSError:
            continue
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        for c, pp in parent_of.items():
            if pp == p:
                out.append(c)
                todo.append(c)
    return out


def memory(pid):
    """(name, rss_kib, pss_kib) of one process."""
    with open(f"/proc/{pid}/comm") as f:
        name = f.read().strip()
    rss = pss = 0
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith("Rss:"):
                rss = int(line.split()[1])
            elif line.startswith("Pss:"):
                pss = int(line.split()[1])
    return name, rss, pss


def role(name):
    # /proc/PID/comm holds at most 15 characters ("WebKitWebProces").
    if "WebProces" in name:
        return "web"
    if "NetworkPr" in name:
        return "network"
    return "other:" + name


def one_run(program, env, settle):
    t0 = time.monotonic_ns()
    proc = subprocess.Popen([program], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, text=True)
    first_ms = None
    deadline = time.monotonic() + 60
    try:
        while time.monotonic() < deadline:
            ready, _, _ = select.select([proc.stdout], [], [], max(0.0, deadline - time.monotonic()))
            if not ready:
                break
            line = proc.stdout.readline()
            if not line:
                break
            parts = line.split()
            if len(parts) == 3 and parts[0] == "command":
                first_ms = (int(parts[2]) - t0) / 1e6
                break
        if first_ms is None:
            raise SystemExit("the page's first command never arrived")
        time.sleep(settle)
        mem = {"ui": memory(proc.pid)}
        for c in children(proc.pid):
            try:
                name, rss, pss = memory(c)
            except OSError:
                continue
            r = role(name)
            if r in mem:
                prev = mem[r]
                mem[r] = (name, prev[1] + rss, prev[2] + pss)
            else:
                mem[r] = (name, rss, pss)
        return first_ms, mem
    finally:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def main():
    # Measure inside a session bus, as on a desktop; without one every GLib program would first
    # autolaunch a bus of its own through X11.
    if not os.environ.get("DBUS_SESSION_BUS_ADDRESS") and shutil.which("dbus-run-session"):
        os.execvp("dbus-run-session", ["dbus-run-session", "--", sys.executable] + sys.argv)
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(root, "build-shell"))
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--settle", type=float, default=2.0)
    ap.add_argument("--env", action="append", default=[], help="extra NAME=VALUE for the program")
    args = ap.parse_args()
    program = os.path.join(args.build, "tests/desktop/lanfan-steward-probe")
    if not os.access(program, os.X_OK):
        raise SystemExit(f"{program} not built (cmake --build {args.build} --target lanfan-steward-probe)")

    n = free_display()
    xvfb = subprocess.Popen(["Xvfb", f":{n}", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    home = tempfile.mkdtemp(prefix="lanfan-startup-")
    try:
        for _ in range(100):
            if os.path.exists(f"/tmp/.X11-unix/X{n}"):
                break
            time.sleep(0.05)
        env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY",)}
        env.update(DISPLAY=f":{n}", HOME=home, XDG_DATA_HOME=os.path.join(home, "data"))
        env.update(kv.split("=", 1) for kv in args.env)
        times, mems = [], []
        for i in range(args.runs):
            first_ms, mem = one_run(program, env, args.settle)
            times.append(first_ms)
            mems.append(mem)
            print(f"run {i + 1}: first command after {first_ms:.0f} ms; " +
                  ", ".join(f"{r} {m[1] / 1024:.0f}/{m[2] / 1024:.0f} MiB" for r, m in sorted(mem.items())),
                  file=sys.stderr)

        def med(values):
            return statistics.median(values)

        print(f"first command: median {med(times):.0f} ms (min {min(times):.0f}, max {max(times):.0f}) "
              f"over {len(times)} runs")
        roles = sorted({r for m in mems for r in m})
        for r in roles:
            rss = [m[r][1] / 1024 for m in mems if r in m]
            pss = [m[r][2] / 1024 for m in mems if r in m]
            print(f"{r:8s} RSS median {med(rss):6.1f} MiB   PSS median {med(pss):6.1f} MiB")
        total = [sum(m[r][2] for r in m) / 1024 for m in mems]
        print(f"all processes PSS median {med(total):.1f} MiB")
    finally:
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
