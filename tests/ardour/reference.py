"""Signals, settings chunks and the double-precision reference the Ardour
tests compare an export with.

The effect's output per channel c (no cross-feed), delayed by its latency,
which the host compensates:
    out_c = OutVol * (DryVol * InVol * x_c + 0.1 * WetVol * (h_c * (InVol * x_c)))
The engine omits the Nyquist bin of every 8192-point partition product.
The impulse responses made here hold each sample twice (h[2m] == h[2m+1]),
so every partition, which starts at an even offset, has an alternating sum
of zero: its Nyquist bin is zero and leaving it out changes nothing. The
reference is therefore the plain linear convolution, computed in float64.
"""
import struct

import numpy as np

from ardourhost import RATE, wavio

SETTINGS_SIZE = 1044
PATH_FIELD = 1024

# Largest error allowed, relative to the reference's peak (the engine's own
# reference tests use the same bound): single-precision transforms,
# accumulation and the float export against float64. A lost block, a
# one-sample shift, a dropped partition or a level applied twice are all
# above 1e-2.
MAX_RELATIVE_ERROR = 2e-6


def noise(frames, seed, amplitude=0.2):
    """Stereo white noise, independent channels, exactly representable in float32."""
    rng = np.random.default_rng(seed)
    return (amplitude * rng.standard_normal((frames, 2))).astype(np.float32).astype(np.float64)


def decaying_ir(frames, seed, decay_seconds=0.05):
    """Stereo decaying noise with a different response per channel (even length)."""
    assert frames % 2 == 0
    rng = np.random.default_rng(seed)
    pairs = rng.standard_normal((frames // 2, 2)) * np.exp(-np.arange(frames // 2) * 2 / RATE / decay_seconds)[:, None]
    pairs[:, 1] *= -0.5  # the right channel differs in sign and level, so a swap or cross-feed shows
    return np.repeat(pairs, 2, axis=0).astype(np.float32).astype(np.float64)


def write_wav(path, samples):
    wavio().write_float(path, samples, RATE)
    return path


def settings_chunk(levels, ir_path="", device=0):
    """The effect's 1044-byte settings record: DryVol, WetVol, InVol, OutVol
    (float32), the zero-terminated impulse-response path, the device index."""
    path = ir_path.encode()
    assert len(path) < PATH_FIELD
    return struct.pack("<4f", *levels) + path.ljust(PATH_FIELD, b"\0") + struct.pack("<i", device)


def parse_chunk(data):
    levels = struct.unpack_from("<4f", data, 0)
    path = data[16:16 + PATH_FIELD].split(b"\0", 1)[0].decode(errors="replace")
    device, = struct.unpack_from("<i", data, 16 + PATH_FIELD)
    return levels, path, device


def float32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


def convolve(a, b):
    n = len(a) + len(b) - 1
    size = 1 << int(np.ceil(np.log2(n)))
    return np.fft.irfft(np.fft.rfft(a, size) * np.fft.rfft(b, size), size)[:n]


def expected(x, h, levels, frames):
    """Reference export of FRAMES frames for input X, impulse response H."""
    dry, wet, gain_in, gain_out = (float32(v) for v in levels)
    out = np.zeros((frames, 2))
    for c in range(2):
        mixed = gain_out * 0.1 * wet * convolve(gain_in * x[:, c], h[:, c])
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


def best_lag(x, y, max_lag=3 * 8192):
    """Lag (samples) at which Y best matches a scaled copy of X; negative when
    Y leads X."""
    n = len(x) + len(y)
    size = 1 << int(np.ceil(np.log2(n + max_lag)))
    corr = np.fft.irfft(np.fft.rfft(y, size) * np.conj(np.fft.rfft(x, size)), size)
    lags = np.concatenate([np.arange(0, max_lag + 1), np.arange(-max_lag, 0)])
    values = np.concatenate([corr[: max_lag + 1], corr[-max_lag:]])
    return int(lags[np.argmax(np.abs(values))])
