"""Helpers for the end-to-end tests: write a configuration, run a program in
a scratch directory and read back what it wrote. Python standard library only.
"""

import os
import shutil
import subprocess
from dataclasses import dataclass

# Every encoder key with a value that suits the QCIF fixture; tests override
# what they check. The order is that of the configuration table.
ENCODER_BASE = [
    ("IntraPeriod", "0"),
    ("FramesToBeEncoded", "2"),
    ("QPFirstFrame", "28"),
    ("QPRemainingFrame", "28"),
    ("FrameSkip", "0"),
    ("MVResolution", "0"),
    ("UseHadamard", "1"),
    ("SearchRange", "16"),
    ("NumberRefereceFrames", "1"),
    ("SourceWidth", "176"),
    ("SourceHeight", "144"),
    ("MbLineIntraUpdate", "0"),
    ("SliceMode", "0"),
    ("SliceArgument", "11"),
    ("UseConstrainedIntraPred", "0"),
    ("InputFile", '"{data}/city_qcif_10.yuv"'),
    ("InputHeaderLength", "0"),
    ("OutputFile", '"test.26l"'),
    ("ReconFile", '"test_rec.yuv"'),
    ("TraceFile", '""'),
    ("NumberBFrames", "0"),
    ("QPBPicture", "30"),
    ("SPPicturePeriodicity", "0"),
    ("QPSPPicture", "28"),
    ("QPSP2Picture", "27"),
    ("SymbolMode", "0"),
    ("OutFileMode", "0"),
    ("PartitionMode", "0"),
    ("SequenceHeaderType", "0"),
    ("TRModulus", "256"),
    ("PicIdModulus", "256"),
    ("PictureTypeSequence", '""'),
    ("InterSearch16x16", "1"),
    ("InterSearch16x8", "1"),
    ("InterSearch8x16", "1"),
    ("InterSearch8x8", "1"),
    ("InterSearch8x4", "1"),
    ("InterSearch4x8", "1"),
    ("InterSearch4x4", "1"),
    ("RestrictSearchRange", "2"),
    ("LastFrameNumber", "0"),
    ("ChangeQPP", "28"),
    ("ChangeQPB", "30"),
    ("ChangeQPStart", "0"),
    ("RDOptimization", "0"),
    ("AdditionalReferenceFrame", "0"),
    ("NumberofLeakyBuckets", "2"),
    ("LeakyBucketRateFile", '""'),
    ("LeakyBucketParamFile", '"leaky.cfg"'),
    ("LossRate", "0"),
    ("NumberOfDecoders", "1"),
]

QCIF_FRAME_BYTES = 176 * 144 * 3 // 2


@dataclass
class Result:
    status: int  # as the shell sees it: the exit code modulo 256
    stdout: str
    stderr: str


def scratch_dir(path):
    """A fresh, empty directory."""
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def parse_assignments(text):
    """'Key=Value; Key=Value' -> [(key, value)]."""
    pairs = []
    for part in text.split(";"):
        part = part.strip()
        if part:
            key, _, value = part.partition("=")
            pairs.append((key.strip(), value.strip()))
    return pairs


def encoder_config_text(data_dir, overrides=()):
    """The base settings with overrides applied (new keys are appended)."""
    values = dict(ENCODER_BASE)
    order = [k for k, _ in ENCODER_BASE]
    for key, value in overrides:
        if key not in values:
            order.append(key)
        values[key] = value
    lines = ["# written by the end-to-end tests"]
    for key in order:
        lines.append(f"{key} = {values[key].format(data=data_dir)}")
    return "\n".join(lines) + "\n"


def write_file(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def run(program, work_dir, args=(), timeout=600):
    proc = subprocess.run([program, *args], cwd=work_dir, capture_output=True, timeout=timeout)
    return Result(proc.returncode & 0xFF, proc.stdout.decode("latin-1"), proc.stderr.decode("latin-1"))


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def frames(data, frame_bytes=QCIF_FRAME_BYTES):
    return [data[i:i + frame_bytes] for i in range(0, len(data) - frame_bytes + 1, frame_bytes)]


def sse(a, b, step=7):
    """Squared error over every step-th sample (enough to tell pictures apart)."""
    return sum((x - y) * (x - y) for x, y in zip(a[::step], b[::step]))


def closest_frame(picture, candidates):
    """Index of the candidate picture nearest to picture (least squared error)."""
    return min(range(len(candidates)), key=lambda i: sse(picture, candidates[i]))
