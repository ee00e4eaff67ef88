#!/usr/bin/python3
"""Quillmere in a real third-party host: Ardour 7 scans it, renders through
it, restores its settings chunk, and compensates its latency.

usage: ardour_render_test.py CASE --cpu quillmere-cpu.so [--cuda quillmere-cuda.so] [--lv2 BUNDLE_PARENT]
CASE: scan | reference_reload | host_parameters | small_blocks | zero_latency | shaped_restore | cuda_passthrough |
      lv2_reference_reload
Exits 0 on success, 1 on a failed check or when Ardour is missing.
"""
import argparse
import os
import re
import shutil

import numpy as np

import ardourhost as host
import reference as ref

INPUT_FRAMES = 24000  # 0.5 s at 48 kHz: nearly six engine blocks
IR_FRAMES = 12000  # three partitions, the last one partial
TAIL_FRAMES = 12000  # the whole tail of the impulse response
LEVEL_RAMP = 64  # samples over which the plug-in moves a level (IRLib::kLevelRampFrames)


class Fixture:
    """Input, impulse response and reference in one work folder."""

    def __init__(self, name, lead=0):
        self.work = host.work_dir(name)
        self.x = ref.noise(INPUT_FRAMES, seed=5, lead=lead)
        self.in_wav = ref.write_wav(os.path.join(self.work, "in.wav"), self.x)
        self.ir_wav = os.path.join(self.work, "ir.wav")
        self.h = ref.noise_ir(self.ir_wav, IR_FRAMES)

    def expected(self, levels):
        return ref.expected(self.x, self.h, levels, len(self.x) + TAIL_FRAMES)


def check_rendered(f, r, what):
    return f.check(r.ok and os.path.exists(r.out_wav), f"{what}: Ardour rendered the session")


def check_reference(f, r, fixture, levels, what):
    y = r.output()
    expected = fixture.expected(levels)
    f.check(y.shape == expected.shape, f"{what}: export is {expected.shape[0]} frames x 2 (got {y.shape})")
    lag = ref.best_lag(expected[:, 0], y[:, 0])
    f.check(lag == 0, f"{what}: export aligned with the reference (best lag {lag}; negative: it leads)")
    error = ref.max_relative_error(y, expected)
    residual = ref.residual_db(y, expected)
    f.check(max(error) <= ref.MAX_RELATIVE_ERROR,
            f"{what}: export == linear convolution within {ref.MAX_RELATIVE_ERROR:g} of its peak "
            f"(L {error[0]:.2g}, R {error[1]:.2g}; RMS residual {residual[0]:.0f} / {residual[1]:.0f} dB, "
            f"{ref.nyquist_share(y, expected):.0%} of it within 50 Hz of Nyquist)")
    return y


def same_export(f, a, b, what):
    error = max(ref.max_relative_error(a, b))
    f.check(error <= ref.MAX_RELATIVE_ERROR, f"{what} (largest difference {error:.2g} of the peak)")


def check_latency(f, r, what, latency=host.LATENCY):
    reported = r.value("LOAD latency_samples")
    f.check(reported == str(latency), f"{what}: Ardour reads latency {latency} (got {reported})")


def check_resaved(f, session, export, expected, what):
    """The chunk Ardour took from the plug-in when EXPORT saved SESSION again."""
    if not f.check("RENDER resaved session" in export.text, f"{what}: Ardour saved the session again"):
        return
    resaved = session.file().chunk()
    f.check(resaved == expected, f"{what}: the chunk Ardour saved again is the {len(expected)} bytes restored "
                                 f"(got {len(resaved)} bytes, latency field {ref.chunk_latency_field(resaved)})")


def check_host_parameters(f, r, levels, stage, what):
    """Ardour's own view of parameters 0-3 (getParameter) after STAGE."""
    names = ["DryVol", "WetVol", "InVol", "OutVol"]
    for index, (name, level) in enumerate(zip(names, levels)):
        line = r.value(f"{stage} param[{index}]") or ""
        m = re.match(r"name='(\w+)' value=(\S+)", line)
        f.check(m is not None and m.group(1) == name and abs(float(m.group(2)) - level) < 1e-5,
                f"{what}: host shows {name} = {level} ({line or 'missing'})")


def case_scan(f, args):
    """The properties Ardour's own VST2 scanner records for each flavour."""
    for plugin in filter(None, [args.cpu, args.cuda]):
        cache = host.work_dir("scan")
        step = host.scan(plugin, cache)
        name = os.path.basename(plugin)
        info = re.search(r"<VST2Info ([^>]*)>", step.text)
        if not f.check(step.ok and info is not None, f"{name}: scanned without error"):
            print(step.text[-3000:])
            continue
        fields = dict(re.findall(r'(\w+)="([^"]*)"', info.group(1)))
        expected = {"name": "Quillmere", "creator": "Harrowgate", "id": str(host.UNIQUE_ID),
                    "category": "RoomFx", "n_inputs": "2", "n_outputs": "2", "is_instrument": "0",
                    "can_process_replace": "1", "has_editor": "1"}
        for key, value in expected.items():
            f.check(fields.get(key) == value, f"{name}: {key} = {value!r} (got {fields.get(key)!r})")
        shutil.rmtree(cache, ignore_errors=True)


LEVELS = (0.5, 0.7, 0.8, 0.9)  # DryVol, WetVol, InVol, OutVol: each one shows in the result


def case_reference_reload(f, args):
    """An impulse response set through the chunk is heard exactly, aligned,
    and the chunk Ardour saves again brings back the same state on reload."""
    fx = Fixture("reference")
    chunk = ref.settings_chunk(LEVELS, fx.ir_wav)
    r = host.render(args.cpu, fx.in_wav, fx.work, "first", chunk=chunk, tail_frames=TAIL_FRAMES, resave=True)
    if not check_rendered(f, r, "chunk restore"):
        return fx.work
    check_latency(f, r, "chunk restore")
    check_host_parameters(f, r, LEVELS, "LOAD", "chunk restore")
    first = check_reference(f, r, fx, LEVELS, "chunk restore")
    resaved = r.session.file().chunk()
    f.check(resaved == chunk, f"reload: the chunk Ardour saved again equals the one restored "
                              f"({ref.parse_chunk(resaved)})")
    reloaded = r.session.export("reloaded")
    if check_rendered(f, reloaded, "reload"):
        check_host_parameters(f, reloaded, LEVELS, "LOAD", "reload")
        second = check_reference(f, reloaded, fx, LEVELS, "reload")
        same_export(f, second, first, "reload: same export as before")
    return fx.work


def case_host_parameters(f, args):
    """Parameters Ardour sets reach the effect's state, its saved chunk and,
    once an impulse response is loaded, the audio."""
    fx = Fixture("params")
    params = list(enumerate((0.25, 0.6, 0.5, 0.75)))
    r = host.render(args.cpu, fx.in_wav, fx.work, "set", params=params)
    if not check_rendered(f, r, "host parameters"):
        return fx.work
    levels = tuple(v for _, v in params)
    check_host_parameters(f, r, levels, "CREATE", "host parameters")
    saved = r.saved_chunk
    f.check(len(saved) == ref.SETTINGS_SIZE, f"saved chunk is {ref.SETTINGS_SIZE} bytes (got {len(saved)})")
    got_levels, path, device = ref.parse_chunk(saved)
    f.check(got_levels == tuple(ref.float32(v) for v in levels) and path == "" and device == 0,
            f"saved chunk holds the host's values, no path, device 0 (got {got_levels}, {path!r}, {device})")
    with_ir = ref.settings_chunk(got_levels, fx.ir_wav, device)
    heard = host.render(args.cpu, fx.in_wav, fx.work, "heard", chunk=with_ir, tail_frames=TAIL_FRAMES)
    if check_rendered(f, heard, "host parameters with IR"):
        check_reference(f, heard, fx, levels, "host parameters with IR")
        check_automation_step(f, heard, fx, levels)
    return fx.work


def check_automation_step(f, heard, fx, levels):
    """WetVol automated from its value to 0.1 at STEP: Ardour sets it from its
    audio thread during the export; the export follows the one reference up
    to a single instant and the other from there on (a change takes effect
    at the start of a host call, moving over the plug-in's level ramp),
    shortly after the step (Ardour
    applies automation at the output position, the plug-in's input runs
    8192 samples ahead of it)."""
    step, after = 12000, 0.1
    session = heard.session.file()
    session.automate(1, [(0, levels[1]), (step - 1, levels[1]), (step, after), (INPUT_FRAMES, after)])
    session.save()
    r = heard.session.export("automated")
    if not check_rendered(f, r, "automation"):
        return
    y = r.output()
    before, later = fx.expected(levels), fx.expected((levels[0], after, levels[2], levels[3]))
    n = min(len(y), len(before))
    tolerance = ref.MAX_RELATIVE_ERROR * np.max(np.abs(before))
    off_before = np.flatnonzero(np.max(np.abs(y[:n] - before[:n]), axis=1) > tolerance)
    switch = int(off_before[0]) if len(off_before) else n
    # The level moves over LEVEL_RAMP samples from the switch on; the ramp's
    # samples lie between the two references.
    ramp_end = min(n, switch + LEVEL_RAMP)
    low = np.minimum(before[switch:ramp_end], later[switch:ramp_end]) - tolerance
    high = np.maximum(before[switch:ramp_end], later[switch:ramp_end]) + tolerance
    off_ramp = np.flatnonzero(np.any((y[switch:ramp_end] < low) | (y[switch:ramp_end] > high), axis=1))
    off_later = np.flatnonzero(np.max(np.abs(y[ramp_end:n] - later[ramp_end:n]), axis=1) > tolerance)
    f.check(len(off_later) == 0 and len(off_ramp) == 0,
            f"automation: the export switches from WetVol {levels[1]} to {after} at one instant, "
            f"sample {switch}, over {LEVEL_RAMP} samples ({len(off_ramp)} samples of the ramp outside it, "
            f"{len(off_later)} samples after it match neither)")
    window = (step - 4096, step + host.LATENCY + 2 * 4096)
    f.check(window[0] <= switch <= window[1], f"automation: the switch lies within {window} of the step at {step}")


def case_small_blocks(f, args):
    """Ardour's small periods (8 and 64 samples) give the same export, after
    leading silence that puts the input at another phase of the engine's
    block grid."""
    fx = Fixture("blocks", lead=1500)
    levels = (0.0, 1.0, 1.0, 1.0)  # wet only: every sample comes out of the engine
    chunk = ref.settings_chunk(levels, fx.ir_wav)
    outputs = []
    for period in (8, 64):
        r = host.render(args.cpu, fx.in_wav, fx.work, f"p{period}", chunk=chunk, tail_frames=TAIL_FRAMES,
                        period=period)
        engine = r.value("RENDER engine")  # lost when Ardour crashed; it refuses a size it cannot run
        if check_rendered(f, r, f"{period}-sample periods") and \
                f.check(engine is None or f"buffer={period}" in engine,
                        f"{period}-sample periods: the engine runs them ({engine})"):
            outputs.append(check_reference(f, r, fx, levels, f"{period}-sample periods"))
    if len(outputs) == 2:
        same_export(f, outputs[0], outputs[1], "8- and 64-sample periods give the same export")
    return fx.work


def case_zero_latency(f, args):
    """A zero-latency chunk restored as Ardour loads the session: the plug-in
    reports no latency, so Ardour compensates nothing, and an export at
    64-sample periods is the undelayed linear convolution; a reload brings
    the mode back and Ardour saves it again; the record alone, restored on
    the next load, brings back the 8192 samples Ardour then compensates."""
    fx = Fixture("zero")
    chunk = ref.settings_chunk(LEVELS, fx.ir_wav, zero_latency=True)
    f.check(ref.chunk_latency_field(chunk) == ref.ZERO_LATENCY, "the zero-latency chunk carries the extension")
    period = 64
    r = host.render(args.cpu, fx.in_wav, fx.work, "zero", chunk=chunk, tail_frames=TAIL_FRAMES, period=period)
    engine = r.value("RENDER engine")
    if not (check_rendered(f, r, "zero latency") and
            f.check(engine is None or f"buffer={period}" in engine, f"zero latency: the engine runs {period}-sample "
                                                                    f"periods ({engine})")):
        return fx.work
    check_no_latency(f, r, "zero latency")
    first = check_reference(f, r, fx, LEVELS, f"zero latency, {period}-sample periods, nothing compensated")

    reloaded = r.session.export("reloaded", resave=True)
    if check_rendered(f, reloaded, "zero latency reloaded"):
        check_no_latency(f, reloaded, "zero latency reloaded")
        same_export(f, check_reference(f, reloaded, fx, LEVELS, "zero latency reloaded"), first,
                    "zero latency reloaded: same export as at 64-sample periods")
        check_resaved(f, r.session, reloaded, chunk, "zero latency reloaded")

    record = chunk[:ref.SETTINGS_SIZE]
    session = r.session.file()
    session.set_chunk(record)
    session.save()
    back = r.session.export("record", resave=True)
    if check_rendered(f, back, "record alone"):
        check_latency(f, back, "record alone")
        check_reference(f, back, fx, LEVELS, "record alone, compensated by Ardour")
        check_resaved(f, r.session, back, record, "record alone")
    check_live_switch(f, r.session, fx, chunk, record)
    return fx.work


def check_live_switch(f, session, fx, zero, record):
    """The two chunks as user presets, loaded one after the other into the
    running session: Ardour takes each new latency up for the plug-in and
    the track, and after switching back and forth the export is the
    undelayed convolution again."""
    session.write_presets([("zero", zero), ("record", record)])
    switches = [("zero", 0), ("record", host.LATENCY), ("zero", 0)]
    r = session.switch("switched", switches)
    if not check_rendered(f, r, "presets switched live"):
        return
    for line in re.findall(r"^SWITCH .*woken.*$", r.text, re.M):
        print(f"NOTE Ardour lost the track's latency update and the driver woke it: {line}")
    lines = re.findall(r"^SWITCH (\w+): plugin=(\d+) track=(\d+)", r.text, re.M)
    got = [(label, int(plugin), int(track)) for label, plugin, track in lines]
    f.check(got == [(label, latency, latency) for label, latency in switches],
            f"presets switched live: Ardour reports {switches} for plug-in and track (got {got})")
    check_reference(f, r, fx, LEVELS, "presets switched live, back at zero latency")


def check_no_latency(f, r, what):
    check_latency(f, r, what, 0)
    track = r.value("LOAD track_latency_samples")
    f.check(track == "0", f"{what}: the track has no latency to compensate (got {track})")


def case_cuda_passthrough(f, args):
    """Without a CUDA device the CUDA flavour loads, says so on standard
    error, and plays the dry path alone: Out x Dry x In x input, delayed by
    the 8192 samples it reports, so Ardour's compensation puts the export in
    place with the input."""
    if not f.check(args.cuda is not None, "the CUDA flavour is given (--cuda)"):
        return None
    fx = Fixture("cuda")
    chunk = ref.settings_chunk(LEVELS, fx.ir_wav)
    r = host.render(args.cuda, fx.in_wav, fx.work, "cuda", chunk=chunk, tail_frames=TAIL_FRAMES, timeout=90)
    if not check_rendered(f, r, "CUDA flavour (no hang)"):
        return fx.work
    f.check(host.NO_DEVICE_TEXT in r.logs(), "CUDA flavour: the no-device text is on standard error")
    check_latency(f, r, "CUDA flavour")
    y = r.output()
    lag = ref.best_lag(fx.x[:, 0], y[:, 0])
    f.check(lag == 0, f"CUDA flavour: the export is in place with the input (best lag {lag})")
    dry, _, gain_in, gain_out = (np.float32(v) for v in LEVELS)
    leveled = gain_out * (dry * (gain_in * fx.x.astype(np.float32)))
    n = INPUT_FRAMES
    passed = np.max(np.abs(y[:n] - leveled[:n])) if len(y) >= n else np.inf
    f.check(passed <= 1e-7, f"CUDA flavour: export == input x Dry x In x Out, in place (max diff {passed:.3g})")
    rest = np.max(np.abs(y[n:])) if len(y) > n else 0.0
    f.check(rest == 0.0, f"CUDA flavour: silence after the input (peak {rest:.3g})")
    return fx.work


def case_lv2_reference_reload(f, args):
    """The LV2 build in Ardour: found by its LV2 discovery, its levels set as
    control ports, an impulse response named by the state Ardour keeps for
    it; the export equals the linear convolution, compensated by the latency
    the latency port reports, and Ardour saves the state with the response's
    path again, so the reloaded session exports the same."""
    if not f.check(args.lv2 is not None, "the LV2 bundle's folder is given (--lv2)"):
        return None
    fx = Fixture("lv2")
    session = host.Lv2ArdourSession(args.lv2, os.path.join(fx.work, "lv2"))
    r = host.Render(session)
    # Ardour numbers the LV2 controls in port order: the latency output first.
    levels = [(1 + index, level) for index, level in enumerate(LEVELS)]
    if not (r.add(session.scan()) and r.add(session.create(levels))):
        f.check(False, "Ardour created a session with the LV2 build")
        return fx.work
    f.check(r.value("CREATE name") == "Quillmere", f"LV2: Ardour shows Quillmere ({r.value('CREATE name')})")
    state = session.state_file()
    if not f.check(state is not None, "LV2: Ardour saved a state for the plug-in"):
        return fx.work
    text = open(state).read()
    named = text.replace("state:state [", f"state:state [\n\t\t<{host.LV2_URI}#impulseResponse> <file://{fx.ir_wav}> ;", 1)
    if not f.check(named != text, "LV2: the state holds a state:state block to name the response in"):
        return fx.work
    open(state, "w").write(named)
    file = session.file()
    file.place_audio(fx.in_wav, TAIL_FRAMES)
    file.save()
    export = session.export("first", resave=True)
    if r.add(export):
        r.export = export
    if not check_rendered(f, r, "LV2"):
        return fx.work
    check_latency(f, r, "LV2")
    first = check_reference(f, r, fx, LEVELS, "LV2")
    resaved = session.state_file()
    f.check(resaved is not None and os.path.basename(fx.ir_wav) in open(resaved).read(),
            f"LV2: the state Ardour saved again names {os.path.basename(fx.ir_wav)} ({resaved})")
    reloaded = session.export("reloaded")
    if f.check(reloaded.ok, "LV2: Ardour exported the reloaded session"):
        r.export = reloaded
        same_export(f, check_reference(f, r, fx, LEVELS, "LV2 reload"), first, "LV2 reload: same export as before")
    return fx.work


# Every response control away from its default but Stretch (its reference is
# another resampler, checked elsewhere), and every wet control: Start 10 ms,
# Length 160 ms, Fade in 22.5 ms, Fade out 40 ms, reversed, Pre-delay 20 ms,
# Low cut 120 Hz, High cut 8.5 kHz, Width 60 %.
SHAPED = {"PreDelay": 0.2, "Start": 0.2, "Length": 0.8, "FadeIn": 0.3, "FadeOut": 0.4, "Reverse": 1.0,
          "LowCut": 0.47, "HighCut": 0.7, "Width": 0.3}
END = INPUT_FRAMES + TAIL_FRAMES


def width_lane(fx, pieces):
    """The width each call sets, ramped frame by frame."""
    initial = ref.width_ratio(SHAPED["Width"])
    curve = ref.ramped_curve([(a, b, ref.width_ratio(v)) for a, b, v in pieces], initial, END)
    return ref.expected_shaped(fx.x, fx.h, LEVELS, SHAPED, END, width=curve)


def pre_delay_lane(fx, pieces):
    """The delays the calls set, each crossfaded from the one before."""
    def frames(value):
        return ref.frames_of(ref.seconds_of("PreDelay", value, IR_FRAMES / host.RATE))
    delays = ref.crossfaded_delays([(a, b, frames(v)) for a, b, v in pieces], frames(SHAPED["PreDelay"]), END)
    return ref.expected_shaped(fx.x, fx.h, LEVELS, SHAPED, END, delays=delays)


# One run-time control moved by an automation lane [(frame, value)]: a glide
# (Ardour sets a new value at every call), a step whose call is shorter than
# the plug-in's 5 ms ramp (the crossfade runs on into the next call).
GLIDE = [(0, 0.3), (8000, 0.3), (20000, 0.8), (END, 0.8)]
# (control, lane, what it is, its reference, Ardour's period, zero latency)
AUTOMATION_CASES = [
    ("Width", GLIDE, "a glide from 60 % to 160 %", width_lane, 1024, False),
    ("PreDelay", [(0, 0.2), (15159, 0.2), (15160, 0.3), (END, 0.3)], "a step from 20 ms to 45 ms", pre_delay_lane,
     1024, False),
    ("Width", GLIDE, "a glide from 60 % to 160 %, zero latency", width_lane, 64, True),
]


def shaped_parameters(f, r, shaping, what):
    for offset, name in enumerate(ref.SHAPING_DEFAULTS):
        index = ref.SHAPING_FIRST_PARAMETER + offset
        value = ref.float32(dict(ref.SHAPING_DEFAULTS, **shaping)[name])
        line = r.value(f"LOAD param[{index}]") or ""
        m = re.match(r"name='(\w+)' value=(\S+)", line)
        f.check(m is not None and m.group(1) == name and abs(float(m.group(2)) - value) < 1e-5,
                f"{what}: host shows {name} = {value:.6g} ({line or 'missing'})")


def check_shaped(f, y, expected, what):
    f.check(y.shape == expected.shape, f"{what}: export is {expected.shape[0]} frames x 2 (got {y.shape})")
    error = ref.max_relative_error(y, expected)
    worst = int(np.argmax(np.max(np.abs(y[:len(expected)] - expected[:len(y)]), axis=1)))
    f.check(max(error) <= ref.MAX_RELATIVE_ERROR,
            f"{what}: export == reference within {ref.MAX_RELATIVE_ERROR:g} of its peak "
            f"(L {error[0]:.2g}, R {error[1]:.2g}; largest at frame {worst})")


def case_shaped_restore(f, args):
    """A session whose chunk carries the shaping controls: Ardour restores
    them (it shows each one's value), the export is the double-precision
    reference of that shaping, and Ardour saves the same chunk again. Then
    an automation lane moves one run-time control while Ardour exports; the
    export is the reference with the lane's values applied where Ardour
    applies them, frame by frame."""
    fx = Fixture("shaped")
    chunk = ref.settings_chunk(LEVELS, fx.ir_wav, shaping=SHAPED)
    r = host.render(args.cpu, fx.in_wav, fx.work, "shaped", chunk=chunk, tail_frames=TAIL_FRAMES, resave=True)
    if not check_rendered(f, r, "shaped chunk"):
        return fx.work
    check_latency(f, r, "shaped chunk")
    check_host_parameters(f, r, LEVELS, "LOAD", "shaped chunk")
    shaped_parameters(f, r, SHAPED, "shaped chunk")
    still = ref.expected_shaped(fx.x, fx.h, LEVELS, SHAPED, END)
    check_shaped(f, r.output(), still, "shaped chunk: cut, faded, reversed, delayed, filtered, narrowed")
    f.check(ref.best_lag(still[:, 0], r.output()[:, 0]) == 0, "shaped chunk: export aligned with the reference")
    resaved = r.session.file().chunk()
    f.check(resaved == chunk, f"shaped chunk: Ardour saves the {len(chunk)} bytes restored again "
                              f"(got {len(resaved)} bytes)")
    path = r.session.file().path
    with open(path, "rb") as saved:
        pristine = saved.read()
    for name, points, what, lane_reference, period, zero_latency in AUTOMATION_CASES:
        with open(path, "wb") as unautomated:  # each lane alone
            unautomated.write(pristine)
        file = r.session.file()
        if zero_latency:
            file.set_chunk(ref.settings_chunk(LEVELS, fx.ir_wav, zero_latency=True, shaping=SHAPED))
        check_automated(f, r.session, file, fx, still, (name, points, lane_reference, period, zero_latency),
                        f"{name} automated, {what}")
    return fx.work


def check_automated(f, session, file, fx, still, case, what):
    """Ardour calls the plug-in once per period, split at each point of the
    lane, and sets the lane's value at each call's first frame; the plug-in
    ramps a change across that call (at least 5 ms)."""
    name, points, lane_reference, period, zero_latency = case
    index = ref.SHAPING_FIRST_PARAMETER + list(ref.SHAPING_DEFAULTS).index(name)
    file.automate(index, points)
    file.save()
    r = session.export(f"{name}-{period}", period)
    engine = r.value("RENDER engine")
    if not (check_rendered(f, r, what) and
            f.check(engine is None or f"buffer={period}" in engine, f"{what}: the engine runs {period}-sample "
                                                                    f"periods ({engine})")):
        return
    check_latency(f, r, what, 0 if zero_latency else host.LATENCY)
    expected = lane_reference(fx, ref.host_pieces(points, END, period))
    moved = max(ref.max_relative_error(still, expected))
    f.check(moved > 100 * ref.MAX_RELATIVE_ERROR,
            f"{what}: the lane changes the sound (the references differ by {moved:.2g} of the peak)")
    check_shaped(f, r.output(), expected, f"{what}, applied at each call of {period} frames and each point")


CASES = {name[5:]: fn for name, fn in globals().items() if name.startswith("case_")}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("case", choices=sorted(CASES))
    ap.add_argument("--cpu", required=True)
    ap.add_argument("--cuda")
    ap.add_argument("--lv2", help="the folder holding the LV2 bundle quillmere.lv2")
    args = ap.parse_args()
    host.require_ardour()
    f = host.Failures()
    work = CASES[args.case](f, args)
    f.finish(work)


if __name__ == "__main__":
    main()
