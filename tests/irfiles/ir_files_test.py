"""Impulse-response files of every accepted kind, written by sox and by
libsndfile, loaded by the plug-in inside quillmere-render, and compared with
an independent double-precision reference of what the engine must compute.

The effect's output with DryVol 0, WetVol 1, InVol 1, OutVol 1 and the
latency compensated by the host:
    out_L = 0.1 * (x_L * h_LL + x_R * h_RL),  out_R = 0.1 * (x_L * h_LR + x_R * h_RR)
with h_LR = h_RL = 0 for a stereo file and h_LL = h_RR for a mono one.
The responses to be converted are band-limited well below the lower Nyquist
frequency, where any two good resamplers agree; the plain convolution of the
resampled response is the reference.
"""
import argparse
import ctypes
import ctypes.util
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

import numpy as np
from scipy import signal

PEAK_TOLERANCE = 2e-6        # of the reference's peak, no conversion
CONVERTED_TOLERANCE = 1e-3   # relative RMS error of the wet signal, converted
INPUT_SECONDS = 0.5
IR_SECONDS = 0.2             # several 4096-sample partitions at every rate

# ---- impulse responses ---------------------------------------------------


def ir_codes(frames, channels, bits, seed):
    """Integer sample codes (signed), each sample twice, decaying noise."""
    rng = np.random.default_rng(seed)
    top = 2 ** (bits - 1) - 1
    pairs = rng.standard_normal((frames // 2, channels)) * np.exp(-np.arange(frames // 2) / (frames / 6))[:, None]
    pairs[0, :] = 1.0  # the direct sound at time zero
    pairs = np.clip(np.round(pairs * 0.45 * top), -top, top)
    return np.repeat(pairs, 2, axis=0).astype(np.int64)


def code_values(codes, bits):
    """What the readers make of integer codes (16 bits: /32767, else /2^(bits-1))."""
    scale = 32767.0 if bits == 16 else float(2 ** (bits - 1))
    return codes.astype(np.float64) / scale


def float_ir(frames, channels, seed, band_limit=None):
    """Decaying noise exactly representable in float32; band-limited to
    `band_limit` of the Nyquist frequency when given, else each sample twice."""
    rng = np.random.default_rng(seed)
    if band_limit is None:
        pairs = rng.standard_normal((frames // 2, channels)) * np.exp(-np.arange(frames // 2) / (frames / 6))[:, None]
        pairs[0, :] = 1.0
        values = np.repeat(pairs, 2, axis=0) * 0.3
    else:
        # The envelope first, the filter last: no edge of the response
        # carries content above the band, where resamplers may differ.
        taps = signal.firwin(511, band_limit, window=("kaiser", 12.0))
        noise = rng.standard_normal((frames - 510, channels)) * np.exp(-np.arange(frames - 510) / (frames / 10))[:, None]
        values = np.stack([np.convolve(noise[:, c], taps, mode="full") for c in range(channels)], axis=1)
        values *= 0.3 / np.abs(values).max()
    return values.astype(np.float32).astype(np.float64)


# ---- writers ---------------------------------------------------------------


def write_with_sox(sox, path, values, codes, bits, encoding, rate, file_type):
    """Raw samples to `file_type` through sox (no dither, no conversion)."""
    channels = values.shape[1]
    raw = path + ".raw"
    if encoding == "signed-integer":
        if bits == 24:
            words = np.frombuffer(codes.astype("<i4").tobytes(), dtype=np.uint8).reshape(-1, 4)[:, :3]
            data = words.tobytes()
        else:
            data = codes.astype({8: "i1", 16: "<i2", 32: "<i4"}[bits]).tobytes()
    else:
        data = values.astype("<f4" if bits == 32 else "<f8").tobytes()
    with open(raw, "wb") as out:
        out.write(data)
    command = [sox, "-D", "-t", "raw", "-e", encoding, "-b", str(bits), "-c", str(channels), "-r", str(rate), raw,
               "-t", file_type, path]
    subprocess.run(command, check=True)
    os.remove(raw)


class SfInfo(ctypes.Structure):
    _fields_ = [("frames", ctypes.c_int64), ("samplerate", ctypes.c_int), ("channels", ctypes.c_int),
                ("format", ctypes.c_int), ("sections", ctypes.c_int), ("seekable", ctypes.c_int)]


SF = {"WAV": 0x010000, "AIFF": 0x020000, "W64": 0x0B0000, "WAVEX": 0x130000, "FLAC": 0x170000, "RF64": 0x220000,
      "PCM_16": 0x0002, "PCM_24": 0x0003, "PCM_32": 0x0004, "FLOAT": 0x0006, "DOUBLE": 0x0007}
SFM_WRITE = 0x20


def libsndfile():
    library = ctypes.CDLL(ctypes.util.find_library("sndfile") or "libsndfile.so.1")
    library.sf_open.restype = ctypes.c_void_p
    library.sf_open.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.POINTER(SfInfo)]
    library.sf_writef_int.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int64]
    library.sf_writef_double.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int64]
    library.sf_close.argtypes = [ctypes.c_void_p]
    return library


def write_with_libsndfile(path, values, codes, bits, container, subtype, rate):
    library = libsndfile()
    info = SfInfo(0, rate, values.shape[1], SF[container] | SF[subtype], 0, 0)
    handle = library.sf_open(path.encode(), SFM_WRITE, ctypes.byref(info))
    if not handle:
        raise RuntimeError("libsndfile cannot write %s %s" % (container, subtype))
    frames = values.shape[0]
    if subtype.startswith("PCM"):
        # Left-justified 32-bit words: libsndfile keeps the top bits exactly.
        words = np.ascontiguousarray((codes << (32 - bits)).astype(np.int32))
        library.sf_writef_int(handle, words.ctypes.data, frames)
    else:
        doubles = np.ascontiguousarray(values.astype(np.float64))
        library.sf_writef_double(handle, doubles.ctypes.data, frames)
    library.sf_close(handle)


# ---- reference -------------------------------------------------------------


def resample_reference(ir, from_rate, to_rate):
    """scipy's polyphase resampler with a long Kaiser-windowed sinc."""
    if from_rate == to_rate:
        return ir
    g = math.gcd(from_rate, to_rate)
    up, down = to_rate // g, from_rate // g
    half_length = 64 * max(up, down)
    taps = signal.firwin(2 * half_length + 1, 0.95 / max(up, down), window=("kaiser", 14.0))  # resample_poly scales by `up` itself
    out = np.stack([signal.resample_poly(ir[:, c], up, down, window=taps) for c in range(ir.shape[1])], axis=1)
    return out


def expected_output(x, ir):
    """The mix for DryVol 0, WetVol 1 by the layout of the response's channels."""
    frames = x.shape[0]

    def conv(a, b):
        return signal.fftconvolve(a, b)[:frames]

    if ir.shape[1] == 1:
        paths = [[ir[:, 0], None], [None, ir[:, 0]]]
    elif ir.shape[1] == 2:
        paths = [[ir[:, 0], None], [None, ir[:, 1]]]
    else:  # LL, LR, RL, RR
        paths = [[ir[:, 0], ir[:, 2]], [ir[:, 1], ir[:, 3]]]
    out = np.zeros((frames, 2))
    for side in range(2):
        for source in range(2):
            h = paths[side][source]
            if h is not None:
                out[:, side] += conv(x[:, source], h)
    return 0.1 * out


# ---- the plug-in -------------------------------------------------------------


def write_float_wav(path, samples, rate):
    frames, channels = samples.shape
    data = samples.astype("<f4").tobytes()
    header = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE"
    header += b"fmt " + struct.pack("<IHHIIHH", 16, 3, channels, rate, rate * channels * 4, channels * 4, 32)
    header += b"data" + struct.pack("<I", len(data))
    with open(path, "wb") as out:
        out.write(header + data)


def read_float_wav(path):
    with open(path, "rb") as source:
        data = source.read()
    position = 12
    channels = 0
    while position + 8 <= len(data):
        identifier, size = data[position:position + 4], struct.unpack_from("<I", data, position + 4)[0]
        body = position + 8
        if identifier == b"fmt ":
            channels = struct.unpack_from("<H", data, body + 2)[0]
        if identifier == b"data":
            return np.frombuffer(data[body:body + size], dtype="<f4").astype(np.float64).reshape(-1, channels)
        position = body + size + (size & 1)
    raise RuntimeError("no data chunk in " + path)


EXIT_REFUSED = 3  # quillmere-render: input unreadable or impulse response refused


def render(args, folder, ir_path, host_rate, x, name, chunk_option=(), refusal_expected=False):
    source = os.path.join(folder, name + "-in.wav")
    target = os.path.join(folder, name + "-out.wav")
    write_float_wav(source, x, host_rate)
    environment = dict(os.environ, XDG_CACHE_HOME=os.path.join(folder, "cache"))
    settings = ["--ir", ir_path, "--dry", "0", "--wet", "1", "--in", "1", "--out", "1"] if ir_path else []
    # --verbose: the plug-in's own lines, where the conversion is reported.
    command = [args.render, "--verbose", "--compensate"] + settings + list(chunk_option) + [args.plugin, source, target]
    done = subprocess.run(command, capture_output=True, text=True, env=environment)
    if refusal_expected:
        if done.returncode != EXIT_REFUSED:
            raise RuntimeError("quillmere-render ended with %d, not the refusal's %d" % (done.returncode, EXIT_REFUSED))
        return None, done.stderr
    if done.returncode != 0:
        raise RuntimeError("quillmere-render failed: " + done.stderr[-2000:])
    return read_float_wav(target), done.stderr


# ---- the cases ---------------------------------------------------------------

# name, writer, type or container, encoding or subtype, bits, channels, file rate, host rate
CASES = [
    ("sox_wav_plain_16", "sox", "wavpcm", "signed-integer", 16, 2, 48000, 48000),
    ("sox_wav_plain_24", "sox", "wavpcm", "signed-integer", 24, 2, 48000, 48000),
    ("sox_wav_plain_32", "sox", "wavpcm", "signed-integer", 32, 2, 48000, 48000),
    ("sox_wav_plain_float32", "sox", "wavpcm", "floating-point", 32, 2, 48000, 48000),
    ("sox_wav_plain_float64", "sox", "wavpcm", "floating-point", 64, 2, 48000, 48000),
    ("sox_wav_extensible_24", "sox", "wav", "signed-integer", 24, 2, 48000, 48000),
    ("sox_wav_extensible_32", "sox", "wav", "signed-integer", 32, 2, 44100, 44100),
    ("sox_flac_16", "sox", "flac", "signed-integer", 16, 2, 48000, 48000),
    ("sox_flac_24", "sox", "flac", "signed-integer", 24, 2, 96000, 96000),
    ("sox_aiff_24", "sox", "aiff", "signed-integer", 24, 2, 48000, 48000),
    ("sox_w64_float32", "sox", "w64", "floating-point", 32, 2, 48000, 48000),
    ("sox_wav_mono_24", "sox", "wav", "signed-integer", 24, 1, 48000, 48000),
    ("sndfile_wavex_16", "sndfile", "WAVEX", "PCM_16", 16, 2, 48000, 48000),
    ("sndfile_wavex_float", "sndfile", "WAVEX", "FLOAT", 32, 2, 48000, 48000),
    ("sndfile_wavex_double", "sndfile", "WAVEX", "DOUBLE", 64, 2, 48000, 48000),
    ("sndfile_flac_24", "sndfile", "FLAC", "PCM_24", 24, 2, 44100, 44100),
    ("sndfile_aiff_16_mono", "sndfile", "AIFF", "PCM_16", 16, 1, 48000, 48000),
    ("sndfile_w64_32", "sndfile", "W64", "PCM_32", 32, 2, 96000, 96000),
    ("sndfile_rf64_float", "sndfile", "RF64", "FLOAT", 32, 2, 48000, 48000),
    ("convert_44100_to_48000", "sox", "wav", "floating-point", 32, 2, 44100, 48000),
    ("convert_48000_to_44100", "sndfile", "WAVEX", "PCM_24", 24, 2, 48000, 44100),
    ("convert_96000_to_48000", "sox", "flac", "signed-integer", 24, 2, 96000, 48000),
    ("convert_44100_to_96000_mono", "sndfile", "WAV", "FLOAT", 32, 1, 44100, 96000),
    ("sox_wav_true_stereo_24", "sox", "wav", "signed-integer", 24, 4, 48000, 48000),
    ("sndfile_flac_true_stereo_16", "sndfile", "FLAC", "PCM_16", 16, 4, 44100, 44100),
    ("convert_true_stereo_44100_to_48000", "sndfile", "WAVEX", "FLOAT", 32, 4, 44100, 48000),
]

REFUSED = [
    ("sox_three_channels", "sox", "wav", "signed-integer", 16, 3, 48000, "refused: 3 channels"),
    ("sox_wav_12_bit", "sox", "wavpcm", "signed-integer", 12, 2, 48000, "refused: 12-bit samples"),
    ("missing_file", None, "wav", "signed-integer", 16, 2, 48000, "refused: file not found"),
]


def make_ir(case, folder):
    name, writer, kind, encoding, bits, channels, file_rate = case[:7]
    host_rate = case[7] if len(case) > 7 and isinstance(case[7], int) else file_rate
    frames = int(IR_SECONDS * file_rate) // 2 * 2
    floating = encoding in ("floating-point", "FLOAT", "DOUBLE")
    converted = file_rate != host_rate
    if floating:
        values = float_ir(frames, channels, len(name), 0.8 * min(file_rate, host_rate) / file_rate if converted else None)
        codes = None
    else:
        store_bits = 16 if bits == 12 else bits
        codes = ir_codes(frames, channels, store_bits, len(name))
        if converted:
            smooth = float_ir(frames, channels, len(name), 0.8 * min(file_rate, host_rate) / file_rate)
            codes = np.round(smooth / np.abs(smooth).max() * 0.45 * (2 ** (store_bits - 1) - 1)).astype(np.int64)
        values = code_values(codes, store_bits)
    path = os.path.join(folder, name + "." + {"wavpcm": "wav", "WAVEX": "wav", "WAV": "wav", "RF64": "rf64"}.get(kind, kind.lower()))
    if writer == "sox" and bits == 12:
        # sox writes no 12-bit WAV: its 16-bit file with the header saying 12.
        write_with_sox(args.sox, path, values, codes, 16, encoding, file_rate, kind)
        with open(path, "r+b") as patched:
            patched.seek(34)
            patched.write(struct.pack("<H", 12))
    elif writer == "sox":
        write_with_sox(args.sox, path, values, codes, bits, encoding, file_rate, kind)
    else:
        write_with_libsndfile(path, values, codes, bits, kind, encoding, file_rate)
    return path, values, host_rate


def check_case(case, folder, silent_side=None):
    path, ir, host_rate = make_ir(case, folder)
    file_rate = case[6]
    x = np.random.default_rng(7).standard_normal((int(INPUT_SECONDS * host_rate), 2)).astype(np.float32)
    x = (0.2 * x).astype(np.float64)
    if silent_side is not None:
        x[:, silent_side] = 0.0
    out, trace = render(args, folder, path, host_rate, x, case[0])
    reference = expected_output(x, resample_reference(ir, file_rate, host_rate))
    if out.shape != reference.shape:
        return "output of shape %s, expected %s" % (out.shape, reference.shape)
    if file_rate == host_rate:
        error = np.abs(out - reference).max() / np.abs(reference).max()
        print("    largest error %.3g of the peak" % error)
        if error >= PEAK_TOLERANCE:
            return "largest error %.3g of the peak (bound %.1g)" % (error, PEAK_TOLERANCE)
        return None
    note = "converted from %d Hz to %d Hz" % (file_rate, host_rate)
    if note not in trace:
        return "no trace line '%s'" % note
    error = math.sqrt(np.mean((out - reference) ** 2) / np.mean(reference ** 2))
    print("    relative RMS error %.3g" % error)
    if error >= CONVERTED_TOLERANCE:
        return "relative RMS error %.3g (bound %.1g)" % (error, CONVERTED_TOLERANCE)
    return None


def check_refused(case, folder):
    if case[1] is None:
        path, rate = os.path.join(folder, "no-such-file.wav"), case[6]
    else:
        path, _, rate = make_ir(case, folder)
    x = (0.2 * np.random.default_rng(3).standard_normal((rate // 10, 2))).astype(np.float32).astype(np.float64)
    _, trace = render(args, folder, path, rate, x, case[0], refusal_expected=True)
    if case[7] not in trace:
        return "no trace line with '%s' in:\n%s" % (case[7], trace[-1500:])
    return None


# A true-stereo response with distinct cross terms, fed one side at a time:
# left only gives LL on the left and LR on the right, right only RL and RR.
TRUE_STEREO = "sox_wav_true_stereo_24"


def check_true_stereo(case, folder):
    for silent in (1, 0):
        problem = check_case(case, folder, silent_side=silent)
        if problem:
            return ("left" if silent == 1 else "right") + " input only: " + problem
    return None


# A project saved with these reloads to the same audio from its chunk, which
# holds just the path.
RELOADED = ["sox_wav_mono_24", "convert_44100_to_48000", "sox_wav_true_stereo_24"]


def check_reload(case, folder):
    path, _, host_rate = make_ir(case, folder)
    x = (0.2 * np.random.default_rng(11).standard_normal((host_rate // 4, 2))).astype(np.float32).astype(np.float64)
    chunk = os.path.join(folder, case[0] + ".chunk")
    first, _ = render(args, folder, path, host_rate, x, case[0] + "-saved", ("--chunk-out", chunk))
    with open(chunk, "rb") as saved:
        record = saved.read()
    if len(record) != 1044 or record[16:16 + len(path)] != path.encode() or record[16 + len(path)] != 0:
        return "the chunk does not hold just the path"
    again, _ = render(args, folder, None, host_rate, x, case[0] + "-reloaded", ("--chunk-in", chunk))
    if not np.array_equal(first, again):
        return "reloaded audio differs by up to %.3g" % np.abs(first - again).max()
    if np.abs(first).max() == 0.0:
        return "no wet signal at all"
    return None


def main():
    failures = []
    folder = tempfile.mkdtemp(prefix="quillmere-irfiles-")
    try:
        for case in CASES:
            problem = check_case(case, folder)
            print("%-32s %s" % (case[0], problem or "ok"))
            if problem:
                failures.append(case[0])
        for case in REFUSED:
            problem = check_refused(case, folder)
            print("%-32s %s" % (case[0], problem or "refused as expected"))
            if problem:
                failures.append(case[0])
        for case in (case for case in CASES if case[0] == TRUE_STEREO):
            problem = check_true_stereo(case, folder)
            print("%-32s %s" % (case[0] + " one side", problem or "each path where it belongs"))
            if problem:
                failures.append(case[0] + " one side")
        for case in (case for case in CASES if case[0] in RELOADED):
            problem = check_reload(case, folder)
            print("%-32s %s" % (case[0] + " reload", problem or "same audio"))
            if problem:
                failures.append(case[0] + " reload")
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    if failures:
        print("FAILED: " + ", ".join(failures))
        return 1
    return 0


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--render", required=True)
    parser.add_argument("--plugin", required=True)
    parser.add_argument("--sox", default="sox")
    args = parser.parse_args()
    sys.exit(main())
