"""Ardour 7 (Debian's package) as a headless host for the tests, on its
Dummy audio backend: no display, no sound card, no JACK. One render is

  scan    Ardour's own VST2 scanner writes the plug-in's cache entry, which
          is all headless Ardour reads of a plug-in file;
  create  lua/create_session.lua: a session with a stereo track FX that
          carries the plug-in, parameters set, saved;
  place   the input audio onto FX and, if given, the chunk Ardour hands to
          effSetChunk, written into the saved session (session_file);
  export  lua/export_session.lua: the session loaded at a chosen period size
          and its master bus exported, latency-compensated by Ardour.

Every session, configuration, scan cache, log and export goes to a work
folder of the test; nothing outside it and this folder is read.
"""
import base64
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

import session_file
import wavfile

HERE = os.path.dirname(os.path.abspath(__file__))
LUA = os.path.join(HERE, "lua")
EXPORT_PRESET = os.path.join(HERE, "export")
RATE = 48000
LATENCY = 8192  # what the effect reports and what the engine delays
UNIQUE_ID = int.from_bytes(b"Tbzk", "big")  # first character most significant
NO_DEVICE_TEXT = "You need a device that is NVidia CUDA capable to use this effect."
ARDOUR_LIBS = "/usr/lib/ardour7"
SCANNER = os.path.join(ARDOUR_LIBS, "ardour-vst-scanner")
DUMMY_BACKEND = os.path.join(ARDOUR_LIBS, "backends", "libdummy_audiobackend.so")
LUA_SESSION = "ardour7-lua"
SESSION_NAME = "fx"
# A hang (a plug-in waiting for a device, say) fails the test instead of
# blocking CI; a healthy step takes seconds even on a loaded machine.
STEP_TIMEOUT = 180


def require_ardour():
    """Stop the test with a failure when Ardour 7 is missing: these tests
    exist to run in it, so its absence is never a pass or a skip."""
    lua_session = shutil.which(LUA_SESSION) or LUA_SESSION
    missing = [p for p in (SCANNER, DUMMY_BACKEND, lua_session) if not os.path.exists(p)]
    if missing:
        print(f"FAIL: this test runs Ardour 7, which is not installed here ({', '.join(missing)} missing). "
              "Install Debian's package 'ardour' (listed in scripts/packages/ardour.txt): "
              "bash scripts/install-deps.sh as root, or apt-get install -y ardour")
        sys.exit(1)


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


class Step:
    """One program run: its exit status and everything it printed."""

    def __init__(self, name, returncode, text):
        self.name, self.returncode, self.text = name, returncode, text

    @property
    def ok(self):
        return self.returncode == 0

    def value(self, key):
        """Last 'KEY: value' line (e.g. 'LOAD latency_samples')."""
        found = re.findall(rf"^{re.escape(key)}: (.*)$", self.text, re.M)
        return found[-1] if found else None

    def crashed(self):
        """Ardour 7.3 with periods below 1024 samples now and then aborts on a
        heap fault of its own (glibc: "corrupted size vs. prev_size", "free():
        invalid pointer"), mostly while it closes the session after the
        export, whatever plug-in it hosts."""
        return self.returncode in (-signal.SIGABRT, -signal.SIGSEGV) or \
            re.search(r"corrupted|invalid pointer|double free", self.text) is not None


def run_step(name, cmd, env, log_path, timeout=STEP_TIMEOUT):
    """Run CMD in a process group of its own (killed whole on a hang), its
    output kept in LOG_PATH."""
    with open(log_path, "w") as log:
        proc = subprocess.Popen(cmd, env=env, stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
        try:
            returncode = proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
            log.write(f"\nERROR: {name} did not finish within {timeout} s and was killed\n")
            returncode = "timeout"
    return Step(name, returncode, open(log_path, errors="replace").read())


def scan(plugin, cache_dir):
    """Ardour's scanner on PLUGIN, its cache entry in CACHE_DIR; the step's
    text holds the <VST2Info .../> record it wrote."""
    os.makedirs(cache_dir, exist_ok=True)
    env = dict(os.environ, XDG_CACHE_HOME=cache_dir, LD_LIBRARY_PATH=ARDOUR_LIBS)
    env.pop("DISPLAY", None)
    step = run_step("scan", [SCANNER, "-f", "-v", plugin], env, os.path.join(cache_dir, "scan.log"))
    if "Found Plugin" not in step.text and step.ok:
        step.returncode = "no plug-in found"
    # Ardour trusts a cache entry only when it is newer, in whole seconds,
    # than the file it describes: one written in the second of the build
    # would be taken as stale and the plug-in left out
    newer = int(os.stat(plugin).st_mtime) + 1
    for folder, _, names in os.walk(cache_dir):
        for name in names:
            if name.endswith(".v2i"):
                os.utime(os.path.join(folder, name), (newer, newer))
    return step


class ArdourSession:
    """A plug-in in a session of its own under WORK: WORK/fx/fx.ardour, the
    configuration and scan cache beside it, one log per step."""

    def __init__(self, plugin, work, timeout=STEP_TIMEOUT):
        self.plugin = os.path.realpath(plugin)
        self.work = os.path.abspath(work)
        self.folder = os.path.join(self.work, SESSION_NAME)
        self.timeout = timeout
        self.config = os.path.join(self.work, "config")
        self.cache = os.path.join(self.work, "cache")
        presets = os.path.join(self.config, "ardour7", "export")
        os.makedirs(presets, exist_ok=True)
        for name in os.listdir(EXPORT_PRESET):
            shutil.copy(os.path.join(EXPORT_PRESET, name), presets)

    def environment(self):
        # A private configuration: Ardour honours LXVST_PATH only while its
        # setting is still "@default@"
        env = dict(os.environ, XDG_CONFIG_HOME=self.config, XDG_CACHE_HOME=self.cache,
                   LXVST_PATH=os.path.dirname(self.plugin), PYTHONDONTWRITEBYTECODE="1")
        for name in ("DISPLAY", "WAYLAND_DISPLAY"):
            env.pop(name, None)
        return env

    def lua(self, name, script, *args):
        cmd = [LUA_SESSION, os.path.join(LUA, script), *map(str, args)]
        return run_step(name, cmd, self.environment(), os.path.join(self.work, name + ".log"), self.timeout)

    def scan(self):
        return scan(self.plugin, self.cache)

    def create(self, params=()):
        settings = [f"{index}={value!r}" for index, value in params]
        return self.lua("create", "create_session.lua", self.folder, SESSION_NAME, self.plugin, RATE, *settings)

    def file(self):
        return session_file.SessionFile(self.folder, SESSION_NAME)

    def export(self, name, period=1024, resave=False):
        """Export the saved session as WORK/NAME.wav. Below 1024-sample
        periods Ardour's own heap fault (Step.crashed) is ridden out: a
        complete export made before it is kept, otherwise the export runs
        again."""
        return self.export_steps(name, period, lambda: self.export_once(name, period, resave))

    def switch(self, name, presets, period=1024):
        """Load the saved session, then the plug-in's user presets PRESETS
        [(label, latency)] one by one, each awaited until Ardour reports its
        latency, and export as WORK/NAME.wav."""
        settings = [f"{label}={latency}" for label, latency in presets]
        return self.export_steps(name, period, lambda: self.run_export(name, "switch_presets.lua", period, settings))

    def write_presets(self, presets):
        """PRESETS [(label, chunk)] as the plug-in's user presets, in the file
        and form Ardour saves a chunk preset of a VST2 plug-in in."""
        folder = os.path.join(self.config, "ardour7", "presets")
        os.makedirs(folder, exist_ok=True)
        root = ET.Element("VSTPresets")
        for number, (label, chunk) in enumerate(presets):
            node = ET.SubElement(root, "ChunkPreset", {"uri": f"VST:{UNIQUE_ID}:{number}", "label": label})
            node.text = base64.b64encode(chunk).decode("ascii")
        ET.ElementTree(root).write(os.path.join(folder, f"vst-{UNIQUE_ID}"), encoding="UTF-8", xml_declaration=True)

    def export_steps(self, name, period, once):
        if period >= 1024:
            return once()
        attempts = 3
        for attempt in range(1, attempts + 1):
            step = once()
            if step.ok or not step.crashed():
                return step
            if step.complete():
                print(f"NOTE: Ardour crashed on its own heap fault after a complete export ({period}-sample periods)")
                step.returncode = 0
                return step
            if attempt < attempts:
                print(f"NOTE: Ardour crashed on its own heap fault before the export was complete; attempt {attempt + 1}")
        return step

    def export_once(self, name, period, resave):
        return self.run_export(name, "export_session.lua", period, ["resave"] if resave else [])

    def run_export(self, name, script, period, extra):
        out_wav = os.path.join(self.work, name + ".wav")
        if os.path.exists(out_wav):
            os.remove(out_wav)
        step = self.lua(name, script, self.folder, SESSION_NAME, self.work, name, period, *extra)
        return Export(step, out_wav)


LV2_URI = "https://quillmere.example/plugins/quillmere"


class Lv2ArdourSession(ArdourSession):
    """The LV2 bundle quillmere.lv2 in BUNDLE_PARENT in a session of its own:
    Ardour finds it by its LV2 discovery (LV2_PATH), not the VST scan, and
    keeps its state in the session's plugins/ folder as a state.ttl."""

    def __init__(self, bundle_parent, work, timeout=STEP_TIMEOUT):
        super().__init__(os.path.join(bundle_parent, "quillmere.lv2", "quillmere.so"), work, timeout)
        self.bundles = os.path.abspath(bundle_parent)

    def environment(self):
        env = super().environment()
        env["LV2_PATH"] = self.bundles
        env.pop("LXVST_PATH", None)
        return env

    def scan(self):
        return Step("scan", 0, "LV2: found by Ardour's LV2 discovery, no scan cache\n")

    def create(self, params=()):
        settings = [f"{index}={value!r}" for index, value in params]
        return self.lua("create", "create_session.lua", self.folder, SESSION_NAME, "lv2:" + LV2_URI, RATE, *settings)

    def state_file(self):
        """The state.ttl Ardour saved last for the plug-in, or None."""
        found = []
        for folder, _, names in os.walk(os.path.join(self.folder, "plugins")):
            found += [os.path.join(folder, n) for n in names if n == "state.ttl"]
        return max(found, key=os.path.getmtime) if found else None


class Export(Step):
    """An export step and the file it wrote (stereo float, input length plus
    tail, aligned with the input by Ardour's latency compensation)."""

    def __init__(self, step, out_wav):
        super().__init__(step.name, step.returncode, step.text)
        self.out_wav = out_wav

    def complete(self):
        # libsndfile writes the sizes into the header when it closes the file
        try:
            return len(wavfile.read(self.out_wav)[0]) > 0
        except (OSError, ValueError):
            return False

    def output(self):
        return wavfile.read(self.out_wav)[0]


class Render:
    """A whole render: the session, the chunk Ardour saved from the plug-in
    when the session was created, each step and the export."""

    def __init__(self, session):
        self.session, self.steps, self.saved_chunk, self.export = session, [], None, None

    @property
    def ok(self):
        return self.export is not None and all(s.ok for s in self.steps)

    def value(self, key):
        found = [v for v in (s.value(key) for s in self.steps) if v is not None]
        return found[-1] if found else None

    def logs(self):
        return "".join(s.text for s in self.steps)

    @property
    def out_wav(self):
        return self.export.out_wav if self.export else None

    def output(self):
        return self.export.output()

    def add(self, step):
        self.steps.append(step)
        report(step)
        return step.ok


def report(step):
    print(f"--- {step.name}: exit {step.returncode}")
    shown = [line for line in step.text.splitlines()
             if line.startswith(("CREATE", "LOAD", "RENDER", "SWITCH", "ERROR", "NOTE", "[ERROR]"))
             and " param[" not in line]
    print("\n".join(shown))
    if not step.ok:
        print("\n".join(step.text.splitlines()[-30:]))


def render(plugin, in_wav, work, name, params=(), chunk=None, tail_frames=0, period=1024, resave=False,
           timeout=STEP_TIMEOUT):
    """Render IN_WAV through PLUGIN in a fresh session under WORK/NAME: the
    plug-in gets PARAMS [(index, value)] when the session is created and, if
    given, CHUNK (bytes) through effSetChunk when it loads for the export.
    RESAVE saves the session after the export, with the chunk the plug-in
    then hands out."""
    r = Render(ArdourSession(plugin, os.path.join(work, name), timeout))
    if not (r.add(r.session.scan()) and r.add(r.session.create(params))):
        return r
    session = r.session.file()
    r.saved_chunk = session.chunk()
    session.place_audio(in_wav, tail_frames)
    if chunk is not None:
        session.set_chunk(chunk)
    session.save()
    export = r.session.export(name, period, resave)
    if r.add(export):
        r.export = export
    return r
