#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets: bitstreams the encoder codes
from small crops of the QCIF fixture, each behind its settings byte (plain
bitstream files for decoder_plain, RTP packet files for decoder_rtp, some of
them with packets dropped), and configuration texts (encoder_config).

    make_seeds.py --encoder build/bin/encoder [--out fuzz/corpus]
"""

import argparse
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import h26l_e2e as e2e  # noqa: E402
import rtp_drop  # noqa: E402

CABAC = 8  # bit 3 of the settings byte: the decoder's symbol mode

# name, settings byte (bit 0 constrained intra, bits 1-2 frame buffer size
# 1/2/5/16, bit 3 CABAC), width, height, assignments over the base settings.
STREAMS = [
    ("intra_qp0", 0, 32, 32, "IntraPeriod=1; FramesToBeEncoded=2; QPFirstFrame=0"),
    ("intra_qp31", 0, 48, 32, "IntraPeriod=1; FramesToBeEncoded=1; QPFirstFrame=31"),
    ("ip_qp28", 0, 48, 48, "FramesToBeEncoded=3"),
    ("ip_qp10", 0, 32, 32, "FramesToBeEncoded=3; QPFirstFrame=10; QPRemainingFrame=10"),
    ("five_refs", 4, 48, 32, "FramesToBeEncoded=7; NumberRefereceFrames=5"),
    ("additional_ref", 4, 32, 32, "FramesToBeEncoded=5; AdditionalReferenceFrame=2"),
    ("sixteen_refs", 6, 32, 32, "FramesToBeEncoded=6; NumberRefereceFrames=16"),
    ("eighth_pel", 2, 48, 32, "FramesToBeEncoded=3; MVResolution=1; NumberRefereceFrames=2"),
    ("constrained_intra", 1, 48, 48, "FramesToBeEncoded=3; UseConstrainedIntraPred=1"),
    ("slices_mbs", 0, 64, 32, "FramesToBeEncoded=3; SliceMode=1; SliceArgument=3"),
    ("slices_bytes", 0, 64, 48, "FramesToBeEncoded=3; SliceMode=2; SliceArgument=60"),
    ("b_pictures", 2, 32, 32, "FramesToBeEncoded=3; FrameSkip=2; NumberBFrames=2"),
    ("intra_period", 0, 32, 32, "FramesToBeEncoded=4; IntraPeriod=2; QPRemainingFrame=20"),
    ("intra_line_update", 0, 32, 48, "FramesToBeEncoded=4; MbLineIntraUpdate=1"),
    ("mini_header", 0, 32, 32, "FramesToBeEncoded=2; SequenceHeaderType=1"),
    ("sad_small_blocks", 0, 32, 32,
     "FramesToBeEncoded=3; UseHadamard=0; InterSearch16x16=0; InterSearch16x8=0; InterSearch8x16=0"),
    ("frame_skip", 0, 32, 32, "FramesToBeEncoded=3; FrameSkip=3; QPRemainingFrame=16"),
    ("qcif_ip", 2, 176, 144, "FramesToBeEncoded=2"),
    ("sp_pictures", 2, 48, 32, "FramesToBeEncoded=4; SPPicturePeriodicity=2; NumberRefereceFrames=2"),
    ("cabac_intra", CABAC, 32, 32, "SymbolMode=1; IntraPeriod=1; FramesToBeEncoded=2; QPFirstFrame=10"),
    ("cabac_ip", CABAC | 2, 48, 32,
     "SymbolMode=1; FramesToBeEncoded=4; NumberRefereceFrames=2; MVResolution=1"),
    ("cabac_slices", CABAC | 1, 64, 32,
     "SymbolMode=1; FramesToBeEncoded=3; SliceMode=1; SliceArgument=3; UseConstrainedIntraPred=1"),
    ("cabac_small_blocks", CABAC, 32, 32,
     "SymbolMode=1; FramesToBeEncoded=3; InterSearch16x16=0; InterSearch16x8=0; InterSearch8x16=0"),
    ("cabac_b_sp", CABAC | 2, 32, 32,
     "SymbolMode=1; FramesToBeEncoded=3; FrameSkip=1; NumberBFrames=1; SPPicturePeriodicity=2"),
    # B pictures with motion: forward, backward, bidirectional and direct.
    ("b_refs_eighth_pel", 4, 48, 32,
     "FramesToBeEncoded=4; FrameSkip=1; NumberBFrames=1; NumberRefereceFrames=5; MVResolution=1; QPBPicture=24"),
    ("b_small_blocks_slices", 0, 64, 32,
     "FramesToBeEncoded=3; FrameSkip=2; NumberBFrames=2; InterSearch16x16=0; InterSearch16x8=0; SliceMode=1; "
     "SliceArgument=5"),
    ("cabac_b_refs", CABAC | 2, 48, 32,
     "SymbolMode=1; FramesToBeEncoded=4; FrameSkip=2; NumberBFrames=2; NumberRefereceFrames=2; QPBPicture=22"),
    # The rate-distortion decision's mixture of modes.
    ("rd_b_refs", 2, 48, 32,
     "RDOptimization=1; FramesToBeEncoded=3; FrameSkip=1; NumberBFrames=1; NumberRefereceFrames=2; QPFirstFrame=20"),
    ("cabac_rd_sp", CABAC, 48, 32, "SymbolMode=1; RDOptimization=1; FramesToBeEncoded=3; SPPicturePeriodicity=2"),
    ("simulated_losses", 0, 48, 32, "FramesToBeEncoded=3; RDOptimization=2; LossRate=20; NumberOfDecoders=3"),
]

# RTP packet files: name, settings byte (overridden by the file's parameter
# set), width, height, assignments, and the packets dropped from the encoder's
# file (rtp_drop.py's selections; none for the file as coded).
RTP_STREAMS = [
    ("one_ip", 0, 48, 32, "FramesToBeEncoded=3; NumberRefereceFrames=2", ()),
    ("one_slices", 0, 64, 32, "FramesToBeEncoded=3; SliceMode=1; SliceArgument=3; QPFirstFrame=20", ()),
    ("one_b_sp", 0, 32, 32, "FramesToBeEncoded=3; FrameSkip=1; NumberBFrames=1; SPPicturePeriodicity=2", ()),
    ("three_ip", 0, 48, 32, "PartitionMode=1; FramesToBeEncoded=3; QPFirstFrame=20; QPRemainingFrame=20", ()),
    ("three_slices", 0, 64, 32,
     "PartitionMode=1; FramesToBeEncoded=3; SliceMode=2; SliceArgument=60; UseConstrainedIntraPred=1", ()),
    ("cabac_one", 0, 48, 32, "SymbolMode=1; FramesToBeEncoded=3; SliceMode=1; SliceArgument=3; MVResolution=1", ()),
    ("cabac_three", 0, 48, 32,
     "SymbolMode=1; PartitionMode=1; FramesToBeEncoded=3; SliceMode=1; SliceArgument=3; SPPicturePeriodicity=2", ()),
    ("three_b", 0, 48, 32,
     "PartitionMode=1; FramesToBeEncoded=3; FrameSkip=2; NumberBFrames=2; NumberRefereceFrames=2; QPBPicture=20", ()),
    ("cabac_three_b", 0, 48, 32,
     "SymbolMode=1; PartitionMode=1; FramesToBeEncoded=3; FrameSkip=1; NumberBFrames=1; MVResolution=1; "
     "QPBPicture=20", ()),
    ("cabac_three_rd", 0, 48, 32,
     "SymbolMode=1; PartitionMode=1; RDOptimization=1; FramesToBeEncoded=3; FrameSkip=1; NumberBFrames=1", ()),
    ("lost_b_slice", 0, 64, 32,
     "FramesToBeEncoded=3; FrameSkip=1; NumberBFrames=1; SliceMode=1; SliceArgument=4", ("slice=2.1",)),
    ("lost_slice", 0, 64, 32, "FramesToBeEncoded=3; SliceMode=1; SliceArgument=3", ("slice=1.1",)),
    ("lost_picture", 0, 48, 32, "FramesToBeEncoded=4", ("picture=2",)),
    ("lost_partitions", 0, 48, 32, "PartitionMode=1; FramesToBeEncoded=3; SliceMode=1; SliceArgument=3",
     ("slice=1.0.B", "slice=2.1.C")),
    ("cabac_lost", 0, 48, 32, "SymbolMode=1; PartitionMode=1; FramesToBeEncoded=3; SliceMode=1; SliceArgument=3",
     ("slice=1.1", "slice=2.0.B")),
]

CONFIGS = {
    "base": None,
    "b_run": "FramesToBeEncoded=4; FrameSkip=2; NumberBFrames=2; LastFrameNumber=8",
    "last_frame": "LastFrameNumber=10; FrameSkip=4",
    "slices": "SliceMode=2; SliceArgument=500; SPPicturePeriodicity=3",
    "rd_b": "RDOptimization=1; NumberBFrames=2; FrameSkip=2; FramesToBeEncoded=4",
    "references": "NumberRefereceFrames=16; AdditionalReferenceFrame=15",
    "limits": "SourceWidth=4096; SourceHeight=4096; FramesToBeEncoded=1048576; FrameSkip=1023; NumberBFrames=1023",
    # Settings the checks refuse: the run ends with its error exit.
    "refused_frame_skip": "FrameSkip=2147483647; FramesToBeEncoded=0",
    "refused_last_frame": "LastFrameNumber=2147483647",
    "refused_references": "AdditionalReferenceFrame=2147483647",
    "refused_size": "SourceWidth=65536; AdditionalReferenceFrame=39",
    "refused_source": 'InputFile="missing.yuv"',
    "refused_decoders": "RDOptimization=2; NumberOfDecoders=129",
}


def crop(source, width, height, frames=10):
    """Frames of the QCIF fixture cut to width x height from the top left."""
    out = bytearray()
    frame = e2e.QCIF_FRAME_BYTES
    for f in range(frames):
        base = f * frame
        planes = [(base, 176, width, height), (base + 176 * 144, 88, width // 2, height // 2),
                  (base + 176 * 144 * 5 // 4, 88, width // 2, height // 2)]
        for start, stride, w, h in planes:
            for row in range(h):
                out += source[start + row * stride:start + row * stride + w]
    return bytes(out)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--encoder", required=True)
    p.add_argument("--data", default=os.path.join(HERE, "..", "tests", "data"))
    p.add_argument("--out", default=os.path.join(HERE, "corpus"))
    a = p.parse_args()
    with open(os.path.join(a.data, "city_qcif_10.yuv"), "rb") as f:
        source = f.read()

    def encode(width, height, assignments):
        with tempfile.TemporaryDirectory() as work:
            with open(os.path.join(work, "in.yuv"), "wb") as f:
                f.write(crop(source, width, height))
            overrides = e2e.parse_assignments(
                f'InputFile="in.yuv"; SourceWidth={width}; SourceHeight={height}; {assignments}')
            e2e.write_file(os.path.join(work, "encoder.cfg"), e2e.encoder_config_text(a.data, overrides))
            subprocess.run([os.path.abspath(a.encoder)], cwd=work, check=True, capture_output=True)
            with open(os.path.join(work, "test.26l"), "rb") as f:
                return f.read()

    def write_seed(target, name, settings, stream):
        os.makedirs(os.path.join(a.out, target), exist_ok=True)
        with open(os.path.join(a.out, target, f"seed_{name}"), "wb") as f:
            f.write(bytes([settings]) + stream)

    for name, settings, width, height, assignments in STREAMS:
        write_seed("decoder_plain", name, settings, encode(width, height, assignments))
    for name, settings, width, height, assignments, drops in RTP_STREAMS:
        stream = encode(width, height, "OutFileMode=1; " + assignments)
        if drops:
            stream, _ = rtp_drop.drop_from(stream, drops)
        write_seed("decoder_rtp", name, settings, stream)

    configs = os.path.join(a.out, "encoder_config")
    os.makedirs(configs, exist_ok=True)
    for name, assignments in CONFIGS.items():
        overrides = e2e.parse_assignments('InputFile="in.yuv"' + (f"; {assignments}" if assignments else ""))
        e2e.write_file(os.path.join(configs, f"seed_{name}"), e2e.encoder_config_text(a.data, overrides))
    # A text that does not parse.
    e2e.write_file(os.path.join(configs, "seed_refused_syntax"), "QPFirstFrame=28 = 28\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
