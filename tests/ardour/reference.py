"""Signals, settings chunks and the double-precision reference the Ardour
tests compare an export with.

The effect's output per channel c (no cross-feed), delayed by its latency,
which the host compensates:
    out_c = OutVol * (DryVol * InVol * x_c + 0.1 * WetVol * (h_c * (InVol * x_c)))
where h_c * y is the linear convolution, whatever the phase of the engine's
block grid against the host's first sample. The impulse responses are white
noise, so every partition carries energy up to the Nyquist frequency and a
bin the engine left out of its spectra would show.
"""
import shutil
import struct
import subprocess
import zlib

import numpy as np

import wavfile
from ardourhost import RATE

SETTINGS_SIZE = 1044
PATH_FIELD = 1024
EXTENSION_MAGIC = b"QMXT"
EXTENSION_VERSION = 1
ZERO_LATENCY = 1  # the extension's latency field: 0 is 8192 samples, the default
SHAPING_VERSION = 2  # the extension version that carries the shaping controls
# The shaping controls, parameters 4 to 13 in this order, and the parameter
# values at which each leaves the sound as it is.
SHAPING_DEFAULTS = {"PreDelay": 0.0, "Start": 0.0, "Length": 1.0, "FadeIn": 0.0, "FadeOut": 0.0, "Stretch": 0.5,
                    "Reverse": 0.0, "LowCut": 0.0, "HighCut": 1.0, "Width": 0.5}
SHAPING_FIRST_PARAMETER = 4

# Largest error allowed, relative to the reference's peak (the engine's own
# reference tests use the same bound): single-precision transforms,
# accumulation and the float export against float64. A lost block, a
# one-sample shift, a dropped partition, a level applied twice or a spectral
# bin left out are all above 1e-3.
MAX_RELATIVE_ERROR = 2e-6


def noise(frames, seed, amplitude=0.2, lead=0):
    """Stereo white noise, independent channels, exactly representable in
    float32, after LEAD frames of silence."""
    rng = np.random.default_rng(seed)
    x = (amplitude * rng.standard_normal((frames, 2))).astype(np.float32).astype(np.float64)
    return np.concatenate([np.zeros((lead, 2)), x])


def noise_ir(path, frames):
    """A stereo white-noise impulse response written by sox as 24-bit PCM
    (repeatable, independent channels), and its samples as read back."""
    if shutil.which("sox") is None:
        raise SystemExit("FAIL: sox is needed to write the impulse response (Debian package 'sox', "
                         "listed in scripts/packages/ardour.txt)")
    # wavpcm: the plain PCM header, which the effect's reader takes (it
    # refuses WAVE_FORMAT_EXTENSIBLE, sox's default for 24 bits)
    subprocess.run(["sox", "-R", "-D", "-n", "-r", str(RATE), "-b", "24", "-c", "2", "-t", "wavpcm", path,
                    "synth", f"{frames}s", "whitenoise", "whitenoise", "vol", "0.5"], check=True)
    h, rate = wavfile.read(path)
    assert h.shape == (frames, 2) and rate == RATE, f"sox wrote {h.shape} at {rate} Hz"
    return h


def write_wav(path, samples):
    return wavfile.write_float(path, samples, RATE)


def settings_chunk(levels, ir_path="", device=0, zero_latency=False, shaping=None):
    """The effect's 1044-byte settings record: DryVol, WetVol, InVol, OutVol
    (float32), the zero-terminated impulse-response path, the device index;
    with ZERO_LATENCY followed by the extension that selects it, with
    SHAPING ({control name: parameter value}, the rest at their defaults) by
    the extension that carries the shaping controls too."""
    path = ir_path.encode()
    assert len(path) < PATH_FIELD
    record = struct.pack("<4f", *levels) + path.ljust(PATH_FIELD, b"\0") + struct.pack("<i", device)
    latency = ZERO_LATENCY if zero_latency else 0
    if shaping is not None:
        return record + latency_extension(latency, shaping_values(shaping))
    return record + latency_extension() if zero_latency else record


def latency_extension(latency=ZERO_LATENCY, shaping=None):
    """The block after the record: magic, version, field bytes, the latency
    field (and in version 2 the shaping controls' float32 values, parameters
    4 to 13), and the CRC-32 (zlib's) of all before it."""
    fields = struct.pack("<I", latency)
    version = EXTENSION_VERSION
    if shaping is not None:
        fields += struct.pack(f"<{len(shaping)}f", *shaping)
        version = SHAPING_VERSION
    block = EXTENSION_MAGIC + struct.pack("<II", version, len(fields)) + fields
    return block + struct.pack("<I", zlib.crc32(block))


def shaping_values(shaping):
    unknown = set(shaping) - set(SHAPING_DEFAULTS)
    assert not unknown, f"no shaping controls {unknown}"
    return [shaping.get(name, default) for name, default in SHAPING_DEFAULTS.items()]


def parse_chunk(data):
    levels = struct.unpack_from("<4f", data, 0)
    path = data[16:16 + PATH_FIELD].split(b"\0", 1)[0].decode(errors="replace")
    device, = struct.unpack_from("<i", data, 16 + PATH_FIELD)
    return levels, path, device


def chunk_latency_field(data):
    """The latency field of the extension after the record: None for a
    record alone, "invalid" for bytes that are no whole extension."""
    block = data[SETTINGS_SIZE:]
    if not block:
        return None
    if len(block) < 20 or block[:4] != EXTENSION_MAGIC:
        return "invalid"
    version, size = struct.unpack_from("<II", block, 4)
    checksum, = struct.unpack_from("<I", block, len(block) - 4)
    if version < 1 or size != len(block) - 16 or size < 4 or checksum != zlib.crc32(block[:-4]):
        return "invalid"
    return struct.unpack_from("<I", block, 12)[0]


def float32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


def linear_convolution(a, b):
    """In float64 through a transform long enough that nothing wraps: equal
    to numpy.convolve within 1e-12 of the peak, and quicker."""
    n = len(a) + len(b) - 1
    size = 1 << int(np.ceil(np.log2(n)))
    return np.fft.irfft(np.fft.rfft(a, size) * np.fft.rfft(b, size), size)[:n]


def expected(x, h, levels, frames):
    """Reference export of FRAMES frames for input X, impulse response H."""
    dry, wet, gain_in, gain_out = (float32(v) for v in levels)
    out = np.zeros((frames, 2))
    for c in range(2):
        mixed = gain_out * 0.1 * wet * linear_convolution(gain_in * x[:, c], h[:, c])
        mixed[: len(x)] += gain_out * dry * gain_in * x[:, c]
        n = min(frames, len(mixed))
        out[:n, c] = mixed[:n]
    return out


def max_relative_error(y, ref):
    """Per channel: the largest |y - ref| relative to the peak of ref."""
    n = min(len(y), len(ref))
    err = np.max(np.abs(y[:n] - ref[:n]), axis=0)
    return [e / max(p, 1e-30) for e, p in zip(err, np.max(np.abs(ref), axis=0))]


def residual_db(y, ref):
    """Per channel: RMS of (y - ref) relative to the RMS of ref, in dB."""
    n = min(len(y), len(ref))
    err = np.sqrt(np.mean((y[:n] - ref[:n]) ** 2, axis=0))
    return [20 * np.log10(max(e, 1e-30) / max(r, 1e-30)) for e, r in zip(err, np.sqrt(np.mean(ref ** 2, axis=0)))]


def nyquist_share(y, ref):
    """Share of the residual's energy within 50 Hz of the Nyquist frequency:
    near 1 when a bin at Nyquist is missing from the engine's spectra."""
    n = min(len(y), len(ref))
    spectrum = np.abs(np.fft.rfft(y[:n] - ref[:n], axis=0)) ** 2
    near = np.fft.rfftfreq(n, 1 / RATE) > RATE / 2 - 50
    total = np.sum(spectrum)
    return float(np.sum(spectrum[near]) / total) if total > 0 else 0.0


def best_lag(x, y, max_lag=3 * 8192):
    """Lag (samples) at which Y best matches a scaled copy of X; negative when
    Y leads X."""
    n = len(x) + len(y)
    size = 1 << int(np.ceil(np.log2(n + max_lag)))
    corr = np.fft.irfft(np.fft.rfft(y, size) * np.conj(np.fft.rfft(x, size)), size)
    lags = np.concatenate([np.arange(0, max_lag + 1), np.arange(-max_lag, 0)])
    values = np.concatenate([corr[: max_lag + 1], corr[-max_lag:]])
    return int(lags[np.argmax(np.abs(values))])


# ---- shaping ----------------------------------------------------------------
# The controls as a musician reads them (docs/shaping.md), from their 0..1
# parameter values: times grow with the square of the value, the cuts are
# logarithmic with "off" in the outer 2 % of the travel, width is linear with
# 100 % in the middle.

def seconds_of(name, value, response_seconds):
    v = float32(value)
    if name == "PreDelay":
        return 0.5 * v * v
    if name == "Length" and v >= 1.0:
        return np.inf
    seconds = response_seconds * v * v
    return max(seconds, 0.001) if name == "Length" else seconds


def low_cut_hertz(value):
    v = float32(value)
    return 0.0 if v < 0.02 else 20.0 * 50.0 ** ((v - 0.02) / 0.98)


def high_cut_hertz(value):
    v = float32(value)
    return 0.0 if v > 0.98 else 1000.0 * 20.0 ** (v / 0.98)


def width_ratio(value):
    return 2.0 * float32(value)


def frames_of(seconds):
    """Whole frames, rounded half away from zero."""
    return int(np.floor(seconds * RATE + 0.5))


def shaped_response(h, shaping):
    """H cut to [Start, Start + Length), faded in and out with raised-cosine
    gains (0 at the outer frame, 1 from the fade's length on), reversed when
    Reverse is on. Stretch is not modelled: it must be at its default."""
    values = dict(SHAPING_DEFAULTS, **shaping)
    assert float32(values["Stretch"]) == float32(0.5), "the reference does not stretch"
    frames = len(h)
    duration = frames / RATE
    start = min(frames_of(seconds_of("Start", values["Start"], duration)), frames - 1)
    rest = frames - start
    length_seconds = seconds_of("Length", values["Length"], duration)
    length = rest if np.isinf(length_seconds) else max(1, min(frames_of(length_seconds), rest))
    piece = h[start:start + length].astype(np.float64).copy()
    gain = np.ones(length)
    fade_in = min(frames_of(seconds_of("FadeIn", values["FadeIn"], duration)), length)
    fade_out = min(frames_of(seconds_of("FadeOut", values["FadeOut"], duration)), length)
    if fade_in:
        gain[:fade_in] *= 0.5 - 0.5 * np.cos(np.pi * np.arange(fade_in) / fade_in)
    if fade_out:
        gain[length - fade_out:] *= (0.5 - 0.5 * np.cos(np.pi * np.arange(fade_out) / fade_out))[::-1]
    piece *= gain[:, None]
    return piece[::-1] if float32(values["Reverse"]) >= 0.5 else piece


def butterworth_biquad(hertz, high_pass):
    """Second-order Butterworth (12 dB/octave) as the bilinear transform of
    s^2 / (s^2 + sqrt2 w s + w^2) (or w^2 / ...), w prewarped so that the
    -3 dB point stays at HERTZ: (b0, b1, b2), (1, a1, a2)."""
    k = 1.0 / np.tan(np.pi * hertz / RATE)  # s = k (1 - z^-1) / (1 + z^-1), w = 1
    norm = k * k + np.sqrt(2.0) * k + 1.0
    a = (1.0, 2.0 * (1.0 - k * k) / norm, (k * k - np.sqrt(2.0) * k + 1.0) / norm)
    b = (k * k / norm, -2.0 * k * k / norm, k * k / norm) if high_pass else (1 / norm, 2 / norm, 1 / norm)
    return b, a


def biquad_impulse(b, a, frames):
    y = np.zeros(frames)
    x1 = x2 = y1 = y2 = 0.0
    for n in range(frames):
        x0 = 1.0 if n == 0 else 0.0
        y0 = b[0] * x0 + b[1] * x1 + b[2] * x2 - a[1] * y1 - a[2] * y2
        x2, x1, y2, y1 = x1, x0, y1, y0
        y[n] = y0
    return y


def wet_filter_impulse(shaping, frames=RATE // 5):
    """The low and high cut in series as one impulse response (200 ms: the
    Butterworth sections above 20 Hz have decayed far below float rounding)."""
    values = dict(SHAPING_DEFAULTS, **shaping)
    g = np.zeros(frames)
    g[0] = 1.0
    for hertz, high_pass in ((low_cut_hertz(values["LowCut"]), True), (high_cut_hertz(values["HighCut"]), False)):
        if hertz > 0:
            g = linear_convolution(g, biquad_impulse(*butterworth_biquad(hertz, high_pass), frames))[:frames]
    return g


def widened(left, right, width):
    """Mid/side: mid (L + R) / 2, side (L - R) / 2 x WIDTH (a number or one per frame)."""
    mid, side = 0.5 * (left + right), 0.5 * (left - right) * width
    return mid + side, mid - side


def delayed(signal, frames, out_frames):
    out = np.zeros(out_frames)
    n = max(0, min(out_frames - frames, len(signal)))
    out[frames:frames + n] = signal[:n]
    return out


def expected_shaped(x, h, levels, shaping, frames, width=None, delays=None):
    """Reference export with the shaping controls: the response shaped, the
    wet delayed by Pre-delay (whole frames), through the cuts, widened, then
    mixed with the dry as without shaping. WIDTH (a ratio, one per frame)
    replaces the Width control's, DELAYS [(frames, weight per frame)] the
    Pre-delay control's single delay."""
    dry, wet, gain_in, gain_out = (float32(v) for v in levels)
    values = dict(SHAPING_DEFAULTS, **shaping)
    shaped = shaped_response(h, shaping)
    filt = wet_filter_impulse(shaping)
    if delays is None:
        delays = [(frames_of(seconds_of("PreDelay", values["PreDelay"], len(h) / RATE)), 1.0)]
    wets = []
    for c in range(2):
        convolved = 0.1 * wet * linear_convolution(gain_in * x[:, c], shaped[:, c])
        mixed = sum(weight * delayed(convolved, d, frames) for d, weight in delays)
        wets.append(linear_convolution(mixed, filt)[:frames])
    left, right = widened(wets[0], wets[1], width_ratio(values["Width"]) if width is None else width)
    out = np.stack([left, right], axis=1)
    n = min(frames, len(x))
    out[:n] += dry * gain_in * x[:n]
    return gain_out * out


# ---- automation as a host plays it -------------------------------------------

def host_pieces(points, frames, period):
    """The plug-in calls of an export of FRAMES frames that follows an
    automation lane POINTS [(frame, value)], linear between them, as Ardour 7
    makes them (read off its exports): one call per period from frame 0, split
    at every point within it; each call's parameter value is the lane at the
    call's first frame, set before the call. [(first, end, value as float32)]."""
    where, values = [p for p, _ in points], [v for _, v in points]
    cuts = sorted(set(range(0, frames, period)) | {p for p in where if 0 < p < frames}) + [frames]
    return [(a, b, float32(np.interp(a, where, values))) for a, b in zip(cuts[:-1], cuts[1:])]


def ramp_frames(piece_frames):
    """A run-time control's change moves across the call it arrives with, or
    across 5 ms when the call is shorter."""
    return max(piece_frames, int(np.ceil(0.005 * RATE)))


def ramped_curve(pieces, initial, frames):
    """Per frame, a control that moves linearly to each call's new value of
    PIECES [(first, end, value)] across its ramp (frame i of it at
    (i + 1) / ramp, landing on the value); a new value during a ramp starts
    the next ramp where the control stands."""
    curve = np.empty(frames)
    now = start = target = initial
    done = total = 0
    for first, end, value in pieces:
        if value != (target if done < total else now):
            start, target, done, total = now, value, 0, ramp_frames(end - first)
        moving = min(end - first, total - done)
        if moving > 0:
            fraction = (done + np.arange(1, moving + 1)) / total
            curve[first:first + moving] = np.where(fraction >= 1.0, target, start + (target - start) * fraction)
            now, done = curve[first + moving - 1], done + moving
        curve[first + max(moving, 0):end] = now
    return curve


def crossfaded_delays(pieces, initial, frames):
    """Per delay (whole frames) of PIECES [(first, end, delay)], its weight
    per frame: a new delay crossfades linearly from the old delayed signal
    over its ramp (frame i of it at (i + 1) / ramp); a change that arrives
    during a crossfade waits for its end. [(delay, weights)]."""
    weights = {}

    def add(delay, span, weight):
        weights.setdefault(delay, np.zeros(frames))[span] += weight

    now = following = initial
    done = total = 0
    for first, end, delay in pieces:
        if done >= total and delay != now:
            following, done, total = delay, 0, ramp_frames(end - first)
        moving = min(end - first, total - done)
        if moving > 0:
            fraction = (done + np.arange(1, moving + 1)) / total
            span = slice(first, first + moving)
            add(now, span, 1.0 - fraction)
            add(following, span, fraction)
            done += moving
            if done >= total:
                now = following
        add(now, slice(first + max(moving, 0), end), 1.0)
    return list(weights.items())
