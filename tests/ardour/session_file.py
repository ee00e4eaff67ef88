"""Edits of a saved Ardour 7 session file (NAME.ardour, XML) that its Lua
API cannot make headless: the input audio on track FX, the plug-in's stored
chunk, an automation lane. Each edit reads the file, changes it and writes
it back while no Ardour process has the session open.
"""
import base64
import os
import time
import xml.etree.ElementTree as ET

import wavfile

TRACK = "FX"
SUPERCLOCK = 282240000  # Ardour 7's superclock ticks per second: audio-time positions are in these


def ticks_per_frame(rate):
    if SUPERCLOCK % rate:
        raise ValueError(f"rate {rate} does not divide Ardour's superclock")
    return SUPERCLOCK // rate


class SessionFile:
    def __init__(self, folder, name="fx"):
        self.folder = os.path.abspath(folder)
        self.path = os.path.join(self.folder, name + ".ardour")
        self.tree = ET.parse(self.path)
        self.root = self.tree.getroot()

    def save(self):
        self.tree.write(self.path, encoding="UTF-8", xml_declaration=True)

    def track(self):
        route = next((r for r in self.root.iter("Route") if r.get("name") == TRACK), None)
        if route is None:
            raise ValueError(f"{self.path}: no track {TRACK}")
        return route

    def new_id(self):
        counter = int(self.root.get("id-counter")) + 1
        self.root.set("id-counter", str(counter))
        return str(counter)

    def chunk_node(self):
        """Ardour keeps what effGetChunk returned base64 in the plug-in's
        <chunk> element and hands it to effSetChunk when the session loads."""
        nodes = [c for p in self.track().iter("Processor") for c in p.iter("chunk")]
        if len(nodes) != 1:
            raise ValueError(f"{self.path}: {len(nodes)} stored chunks on {TRACK}, expected one")
        return nodes[0]

    def chunk(self):
        return base64.b64decode("".join((self.chunk_node().text or "").split()))

    def set_chunk(self, data):
        self.chunk_node().text = base64.b64encode(data).decode("ascii")

    def place_audio(self, wav_path, tail_frames):
        """Put the stereo file on track FX at position 0 and make the session
        range, which the export renders, its length plus TAIL_FRAMES."""
        audio, rate = wavfile.read(wav_path)
        session_rate = int(self.root.get("sample-rate"))
        if rate != session_rate or audio.shape[1] != 2:
            raise ValueError(f"{wav_path}: {audio.shape[1]} channels at {rate} Hz, the session wants 2 at {session_rate}")
        ticks = ticks_per_frame(rate)
        sources = self.add_sources(audio, rate)
        length = f"a{len(audio) * ticks}@a0"
        ET.SubElement(self.root.find("Regions"), "Region", self.region("input", sources, length, whole_file=True))
        playlist_id = self.track().get("audio-playlist")
        playlist = next((p for p in self.root.find("Playlists") if p.get("id") == playlist_id), None)
        if playlist is None:
            raise ValueError(f"{self.path}: playlist {playlist_id} of {TRACK} not found")
        region = ET.SubElement(playlist, "Region", self.region("input.1", sources, length, whole_file=False))
        ET.SubElement(region, "Envelope", {"default": "yes"})
        self.set_session_range((len(audio) + tail_frames) * ticks)

    def add_sources(self, audio, rate):
        """One mono float file per channel in the session's audio folder, as
        an import would leave them."""
        folder = os.path.join(self.folder, "interchange", os.path.basename(self.folder), "audiofiles")
        os.makedirs(folder, exist_ok=True)
        ids = []
        for side, channel in (("L", 0), ("R", 1)):
            name = f"input%{side}.wav"
            wavfile.write_float(os.path.join(folder, name), audio[:, channel], rate)
            ids.append(self.new_id())
            ET.SubElement(self.root.find("Sources"), "Source", {
                "name": name, "type": "audio", "flags": "", "id": ids[-1], "timestamp": str(int(time.time())),
                "natural-position": "a0", "channel": "0", "origin": "", "gain": "1"})
        return ids

    def region(self, name, sources, length, whole_file):
        # fades off: Ardour's default 64-sample region fades would shape the
        # first and last samples of the input
        attributes = {
            "name": name, "muted": "0", "opaque": "1", "locked": "0", "video-locked": "0",
            "automatic": "1" if whole_file else "0", "whole-file": "1" if whole_file else "0", "import": "1",
            "external": "0", "sync-marked": "0", "left-of-split": "0", "right-of-split": "0", "hidden": "0",
            "position-locked": "0", "valid-transients": "0", "start": "a0", "length": length,
            "sync-position": "a0", "ancestral-start": "a0", "ancestral-length": "a0@a0", "stretch": "1",
            "shift": "1", "layering-index": "0", "tags": "", "contents": "0", "envelope-active": "0",
            "default-fade-in": "0", "default-fade-out": "0", "fade-in-active": "0", "fade-out-active": "0",
            "scale-amplitude": "1", "id": self.new_id(), "type": "audio", "first-edit": "nothing",
            "channels": str(len(sources))}
        for index, source in enumerate(sources):
            attributes[f"source-{index}"] = source
            attributes[f"master-source-{index}"] = source
        return attributes

    def set_session_range(self, end_ticks):
        locations = self.root.find("Locations")
        for location in list(locations):
            if "IsSessionRange" in location.get("flags", ""):
                locations.remove(location)
        ET.SubElement(locations, "Location", {
            "id": self.new_id(), "name": "session", "start": "a0", "end": f"a{end_ticks}",
            "flags": "IsSessionRange", "locked": "0", "timestamp": str(int(time.time())), "cue": "0"})

    def automate(self, index, points):
        """Parameter INDEX of the plug-in on FX follows POINTS [(frame, value)]
        (linear between them) in Play mode, as if the user had drawn the lane:
        Ardour then sets the parameter from its audio thread while it plays or
        exports."""
        ticks = ticks_per_frame(int(self.root.get("sample-rate")))
        lane = next((a for p in self.track().iter("Processor") if p.get("type") == "lxvst"
                     for a in p.iter("AutomationList") if a.get("automation-id") == f"parameter-{index}"), None)
        if lane is None:
            raise ValueError(f"{self.path}: no automation list for parameter {index}")
        lane.set("state", "Play")
        lane.set("time-domain", "AudioTime")
        for old in lane.findall("events"):
            lane.remove(old)
        ET.SubElement(lane, "events").text = "".join(f"a{frame * ticks} {value!r}\n" for frame, value in points)
