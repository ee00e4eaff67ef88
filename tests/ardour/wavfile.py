"""WAV reading and writing for the Ardour tests, with numpy. Reads integer
PCM of 16, 24 and 32 bits and IEEE float of 32 and 64 bits, plain or
WAVE_FORMAT_EXTENSIBLE, and never clips: a float sample beyond full scale in
an export is a finding, and sox would clip it on the way in. Writes 32-bit
float."""
import struct

import numpy as np

FORMAT_PCM = 1
FORMAT_FLOAT = 3
FORMAT_EXTENSIBLE = 0xFFFE


def chunks(data):
    """The RIFF chunks of a WAVE file as {id: body} (the first of each id)."""
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError("not a RIFF/WAVE file")
    found, pos = {}, 12
    while pos + 8 <= len(data):
        chunk_id, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
        found.setdefault(chunk_id, data[pos + 8:pos + 8 + size])
        pos += 8 + size + (size & 1)
    return found


def decode(tag, bits, payload):
    if tag == FORMAT_FLOAT and bits == 32:
        return np.frombuffer(payload, "<f4").astype(np.float64)
    if tag == FORMAT_FLOAT and bits == 64:
        return np.frombuffer(payload, "<f8").copy()
    if tag == FORMAT_PCM and bits == 16:
        return np.frombuffer(payload, "<i2") / 32768.0
    if tag == FORMAT_PCM and bits == 24:
        b = np.frombuffer(payload, np.uint8).reshape(-1, 3).astype(np.int32)
        word = b[:, 0] | (b[:, 1] << 8) | (b[:, 2] << 16)
        return np.where(word >= 1 << 23, word - (1 << 24), word) / 8388608.0
    if tag == FORMAT_PCM and bits == 32:
        return np.frombuffer(payload, "<i4") / 2147483648.0
    raise ValueError(f"unsupported WAV format tag {tag} with {bits} bits")


def read(path):
    """(float64 array [frames, channels], sample rate)."""
    with open(path, "rb") as f:
        found = chunks(f.read())
    fmt, payload = found.get(b"fmt "), found.get(b"data")
    if fmt is None or payload is None:
        raise ValueError(f"{path}: no fmt or data chunk")
    tag, channels, rate = struct.unpack_from("<HHI", fmt, 0)
    bits, = struct.unpack_from("<H", fmt, 14)
    if tag == FORMAT_EXTENSIBLE and len(fmt) >= 26:
        tag, = struct.unpack_from("<H", fmt, 24)
    frame_bytes = channels * bits // 8
    payload = payload[: len(payload) // frame_bytes * frame_bytes]
    return decode(tag, bits, payload).reshape(-1, channels), rate


def write_float(path, samples, rate):
    """[frames, channels] (or one channel as a 1-D array) as 32-bit float."""
    x = np.asarray(samples, dtype="<f4")
    if x.ndim == 1:
        x = x[:, None]
    channels = x.shape[1]
    raw = x.tobytes()
    fmt = struct.pack("<HHIIHH", FORMAT_FLOAT, channels, rate, rate * channels * 4, channels * 4, 32)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 12 + 8 + len(raw)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        f.write(b"fact" + struct.pack("<II", 4, x.shape[0]))
        f.write(b"data" + struct.pack("<I", len(raw)) + raw)
    return path
