"""Drive Ardour 7 (Debian's package) headless through the shared render
harness, and build what the Ardour tests feed it: deterministic signals,
impulse responses, settings chunks, and a double-precision reference.

The harness is found at $QUILLMERE_ARDOUR_HARNESS, else at
../shared/tools/ardour-render beside the repository. It is only read: every
session, scan cache and export goes to a temporary folder of the test.
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

import numpy as np

sys.dont_write_bytecode = True

SKIP = 77  # CTest SKIP_RETURN_CODE of the Ardour tests
RATE = 48000
LATENCY = 8192  # what the effect reports and what the engine delays
UNIQUE_ID = int.from_bytes(b"Tbzk", "big")  # first character most significant
NO_DEVICE_TEXT = "You need a device that is NVidia CUDA capable to use this effect."
SCANNER = "/usr/lib/ardour7/ardour-vst-scanner"
ARDOUR_LIBS = "/usr/lib/ardour7"

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def harness_dir():
    path = os.environ.get("QUILLMERE_ARDOUR_HARNESS") or os.path.join(REPO, "..", "shared", "tools", "ardour-render")
    path = os.path.abspath(path)
    if not os.path.isfile(os.path.join(path, "render.sh")):
        sys.exit(f"FAIL: Ardour render harness not found at {path} (set QUILLMERE_ARDOUR_HARNESS)")
    return path


def require_ardour():
    """Exit with the skip code when Ardour is not installed: the one case in
    which these tests do not run."""
    missing = [p for p in (SCANNER, shutil.which("ardour7-lua") or "ardour7-lua") if not os.path.exists(p)]
    if missing:
        print(f"SKIP: Ardour 7 is not installed ({', '.join(missing)} missing); "
              "install it with: apt-get install -y ardour sox python3-numpy bc")
        sys.exit(SKIP)


def wavio():
    """The harness's WAV I/O, which keeps float samples beyond full scale."""
    if os.path.join(harness_dir(), "lib") not in sys.path:
        sys.path.insert(0, os.path.join(harness_dir(), "lib"))
    import wavio as module
    return module


class Failures:
    """Collects failed checks so one render reports every fault it shows."""

    def __init__(self):
        self.messages = []

    def check(self, ok, message):
        print(("PASS " if ok else "FAIL ") + message)
        if not ok:
            self.messages.append(message)
        return ok

    def finish(self, keep_dir=None):
        if self.messages:
            if keep_dir:
                print(f"work files kept in {keep_dir}")
            sys.exit(1)
        if keep_dir:
            shutil.rmtree(keep_dir, ignore_errors=True)


def work_dir(name):
    return tempfile.mkdtemp(prefix=f"qm-ardour-{name}-", dir=os.environ.get("TMPDIR", "/tmp"))


def harness_env(extra=None):
    env = dict(os.environ)
    env["PYTHONDONTWRITEBYTECODE"] = "1"
    env.setdefault("HARNESS_TIMEOUT", "120")  # a hang fails the test instead of blocking CI
    env.pop("DISPLAY", None)
    env.update(extra or {})
    return env


class Render:
    """One run of render.sh: its printed lines, its logs and the export."""

    def __init__(self, plugin, work, out_wav, stdout, returncode):
        self.plugin, self.work, self.out_wav = plugin, work, out_wav
        self.stdout, self.returncode = stdout, returncode

    def value(self, key):
        """Last 'KEY: value' line of the harness output (e.g. 'LOAD latency_samples')."""
        found = re.findall(rf"^{re.escape(key)}: (.*)$", self.stdout, re.M)
        return found[-1] if found else None

    def logs(self):
        text = ""
        for name in ("scan.log", "create.log", "render.log"):
            path = os.path.join(self.work, name)
            if os.path.exists(path):
                text += open(path, errors="replace").read()
        return text

    def output(self):
        return wavio().read(self.out_wav)[0]

    def saved_chunk(self):
        return open(os.path.join(self.work, "saved-by-host.chunk"), "rb").read()


def render(plugin, in_wav, work, name, params=(), chunk=None, tail=0.25, block=None, env=None):
    """Render IN through PLUGIN in a fresh session under WORK/NAME."""
    sub = os.path.join(work, name)
    out_wav = os.path.join(work, name + ".wav")
    cmd = ["bash", os.path.join(harness_dir(), "render.sh"), "-s", "0", "-t", str(tail), "-w", sub]
    for index, value in params:
        cmd += ["-p", f"{index}={value!r}"]
    if chunk:
        cmd += ["-c", chunk]
    if block:
        cmd += ["-b", str(block)]
    cmd += [plugin, in_wav, out_wav]
    proc = subprocess.run(cmd, env=harness_env(env), stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    print(f"--- render {name}: exit {proc.returncode}")
    print("\n".join(l for l in proc.stdout.splitlines() if not l.startswith(("CREATE param", "LOAD param"))))
    r = Render(plugin, sub, out_wav, proc.stdout, proc.returncode)
    if proc.returncode != 0 and block and block < 1024 and exported_then_aborted(r):
        # Ardour 7.3 with periods of 64 samples or fewer often aborts in its
        # own teardown (free(): invalid pointer after "Butler drops pool
        # trash"), after the export has been written and closed; the
        # harness's probe plug-in shows the same. Only the finished export
        # counts for these renders.
        print("NOTE: Ardour aborted while closing the session after a complete export (its small-period teardown fault)")
        r.stdout += open(os.path.join(sub, "render.log"), errors="replace").read()
        r.returncode = 0
    return r


def exported_then_aborted(r):
    log_path = os.path.join(r.work, "render.log")
    if not os.path.exists(r.out_wav) or not os.path.exists(log_path):
        return False
    log = open(log_path, errors="replace").read()
    wrote = log.find("RENDER wrote: ")
    return wrote >= 0 and re.search(r"invalid pointer|Aborted|Segmentation", log[wrote:]) is not None


def reload_and_export(first, out_name):
    """Load the session FIRST saved again (after its export) and export it
    once more: the state Ardour restores comes from the chunk it stored."""
    h = harness_dir()
    out_wav = os.path.join(os.path.dirname(first.work), out_name + ".wav")
    env = harness_env({"HARNESS_DIR": h, "XDG_CONFIG_HOME": os.path.join(first.work, "config"),
                       "XDG_CACHE_HOME": os.path.join(first.work, "cache"),
                       "LXVST_PATH": os.path.dirname(os.path.realpath(first.plugin)),
                       "HARNESS_SETTLE": "0"})
    cmd = ["timeout", "--kill-after=10", env["HARNESS_TIMEOUT"], "ardour7-lua", os.path.join(h, "lua", "render.lua"),
           os.path.join(first.work, "fx"), "fx", os.path.dirname(out_wav), out_name, "1024"]
    proc = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    lines = [l for l in proc.stdout.splitlines() if l.startswith(("LOAD", "RENDER", "HARNESS"))]
    print(f"--- reload: exit {proc.returncode}")
    print("\n".join(l for l in lines if not l.startswith("LOAD param")))
    return Render(first.plugin, first.work, out_wav, proc.stdout, proc.returncode)


def session_chunk(session_file):
    """The chunk bytes Ardour stored for track FX (the harness's chunk.py)."""
    out = session_file + ".chunk"
    subprocess.run([sys.executable, os.path.join(harness_dir(), "lib", "chunk.py"), "get", session_file, out],
                   check=True, stdout=subprocess.DEVNULL, env=harness_env())
    return open(out, "rb").read()
