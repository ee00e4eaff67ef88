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
import subprocess
import sys
import tempfile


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
    small_periods = block is not None and block < 1024
    for attempt in range(3 if small_periods else 1):
        r = render_once(plugin, in_wav, work, name, params, chunk, tail, block, env)
        if r.returncode == 0 or not small_periods or not ardour_aborted(r):
            return r
        # Ardour 7.3 with periods below 64 samples often aborts on a corrupted
        # heap of its own (glibc: "corrupted size vs. prev_size", "free():
        # invalid pointer"), mostly while closing the session after the
        # export; the harness's probe plug-in shows the same. Its buffered
        # log lines are then lost, but a complete export (libsndfile writes
        # the sizes when it closes the file) is what these renders are for.
        if export_complete(r):
            print("NOTE: Ardour aborted on its own heap fault (small periods); the export is complete and is checked")
            r.stdout += open(os.path.join(r.work, "render.log"), errors="replace").read()
            r.returncode = 0
            return r
        print(f"NOTE: Ardour aborted on its own heap fault before the export was complete; attempt {attempt + 2}")
    return r


def render_once(plugin, in_wav, work, name, params, chunk, tail, block, env):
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
    return Render(plugin, sub, out_wav, proc.stdout, proc.returncode)


def ardour_aborted(r):
    log_path = os.path.join(r.work, "render.log")
    log = open(log_path, errors="replace").read() if os.path.exists(log_path) else ""
    return re.search(r"corrupted|invalid pointer|double free|Aborted|Segmentation fault", log) is not None


def export_complete(r):
    try:
        return len(wavio().read(r.out_wav)[0]) > 0
    except (OSError, ValueError):
        return False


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


SUPERCLOCK = 282240000  # Ardour 7's superclock ticks per second (audio-time positions)


def automate(session_file, index, points):
    """Give parameter INDEX of the plug-in on track FX an automation lane in
    Play mode through POINTS [(frame, value)] (linear between points), as if
    the user had drawn it; Ardour then sets the parameter from its audio
    thread while it plays or exports."""
    import xml.etree.ElementTree as ET
    tree = ET.parse(session_file)
    route = next(r for r in tree.getroot().iter("Route") if r.get("name") == "FX")
    lane = next(a for p in route.iter("Processor") if p.get("type") == "lxvst"
                for a in p.iter("AutomationList") if a.get("automation-id") == f"parameter-{index}")
    lane.set("state", "Play")
    lane.set("time-domain", "AudioTime")
    for old in lane.findall("events"):
        lane.remove(old)
    events = ET.SubElement(lane, "events")
    events.text = "".join(f"a{frame * (SUPERCLOCK // RATE)} {value!r}\n" for frame, value in points)
    tree.write(session_file, encoding="UTF-8", xml_declaration=True)


def session_chunk(session_file):
    """The chunk bytes Ardour stored for track FX (the harness's chunk.py)."""
    out = session_file + ".chunk"
    subprocess.run([sys.executable, os.path.join(harness_dir(), "lib", "chunk.py"), "get", session_file, out],
                   check=True, stdout=subprocess.DEVNULL, env=harness_env())
    return open(out, "rb").read()
