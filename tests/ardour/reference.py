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


def settings_chunk(levels, ir_path="", device=0, zero_latency=False):
    """The effect's 1044-byte settings record: DryVol, WetVol, InVol, OutVol
    (float32), the zero-terminated impulse-response path, the device index;
    with ZERO_LATENCY followed by the extension that selects it."""
    path = ir_path.encode()
    assert len(path) < PATH_FIELD
    record = struct.pack("<4f", *levels) + path.ljust(PATH_FIELD, b"\0") + struct.pack("<i", device)
    return record + latency_extension() if zero_latency else record


def latency_extension(latency=ZERO_LATENCY):
    """The block after the record: magic, version, field bytes, the latency
    field, and the CRC-32 (zlib's) of all before it."""
    fields = struct.pack("<I", latency)
    block = EXTENSION_MAGIC + struct.pack("<II", EXTENSION_VERSION, len(fields)) + fields
    return block + struct.pack("<I", zlib.crc32(block))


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
