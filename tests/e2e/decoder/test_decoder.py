"""End-to-end tests of the decoder program on hand-made header-only streams.

Usage: test_decoder.py DECODER [TestClass ...]
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.dirname(HERE)]
from h26l_e2e import QCIF_FRAME_BYTES, decoder_config_text  # noqa: E402
from h26l_stream import B, I, P, QCIF, slice_bytes, stream  # noqa: E402

DECODER = None
LAST_MB = 98  # a header-only slice from here ends its QCIF picture
DASH = "-" * 74


def config_text(bitstream="test.264", output="test_dec.yuv", reference="ref.yuv", symbol_mode="0,",
                constrained="0,", frame_buffer="1,", nal="0", rate="350,", buffer="16,", delay="21,",
                leaky_bucket="leakybucketparam.cfg", lines=11):
    values = [bitstream, output, reference, symbol_mode, constrained, frame_buffer, nal, rate, buffer, delay,
              leaky_bucket]
    return decoder_config_text(values[:lines])


def qcif_stream():
    """I (tr 0), P (tr 3), B (tr 1), B (tr 2), one slice each."""
    return stream(slice_bytes(0, I, 0, size=QCIF, first_mb=LAST_MB), slice_bytes(3, P, 1, first_mb=LAST_MB),
                  slice_bytes(1, B, 1, first_mb=LAST_MB), slice_bytes(2, B, 1, first_mb=LAST_MB))


class ScratchDir(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="decoder_e2e_")
        self.write("leakybucketparam.cfg", struct.pack(">7I", 2, 300, 10, 10, 400, 20, 30))
        self.write("test.264", qcif_stream())

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, content):
        with open(self.path(name), "wb" if isinstance(content, bytes) else "w") as f:
            f.write(content)

    def read(self, name):
        with open(self.path(name)) as f:
            return f.read()

    def run_decoder(self, *args, config=None):
        if config is not None:
            self.write("decoder.cfg", config)
            args = ("decoder.cfg",)
        return subprocess.run([DECODER, *args], cwd=self.dir, capture_output=True, text=True, timeout=60)


class ExitStatusTests(ScratchDir):
    def test_fatal_exits_show_their_status_to_the_shell(self):
        cases = [
            # (what, arguments or config, prepare, status, message)
            ("no argument", (), None, 44, "Usage: "),
            ("two arguments", ("a.cfg", "b.cfg"), None, 44, "<config.dat> defines decoder parameters"),
            ("missing configuration file", ("none.cfg",), None, 44, "Error: Control file none.cfg not found"),
            ("symbol mode 2", config_text(symbol_mode="2"), None, 1,
             "Unsupported symbol mode=2, use UVLC=0 or CABAC=1"),
            ("constrained intra 2", config_text(constrained="2"), None, 1,
             "Unsupported value=2 on constrained intra pred"),
            ("frame buffer size 0", config_text(frame_buffer="0"), None, 1,
             "Frame Buffer Size is 0. It has to be at least 1"),
            ("frame buffer size missing", config_text(lines=5), None, 1,
             "Frame Buffer Size is 0. It has to be at least 1"),
            ("frame buffer size too large", config_text(frame_buffer="17"), None, 1,
             "Frame Buffer Size is 17. It must not exceed 16"),
            ("NAL mode 2", config_text(nal="2"), None, 144, "NAL mode 2 is not supported"),
            ("missing leaky-bucket file", config_text(leaky_bucket="none.cfg"), None, 1,
             "Error open file none.cfg \n"),
            ("bitstream cannot be opened", config_text(bitstream="none.264"), None, 244,
             "Cannot open bitstream file 'none.264'"),
            ("output cannot be opened", config_text(output="nodir/out.yuv"), None, 244,
             "Error open file nodir/out.yuv "),
            ("trace cannot be created", config_text(), "trace_dec.txt", 244, "Error open file trace_dec.txt!"),
            ("log.dec cannot be appended to", config_text(), "log.dec", 244,
             "Error open file log.dec for appending"),
            ("data.dec cannot be appended to", config_text(), "data.dec", 244,
             "Error open file data.dec for appending"),
        ]
        for what, args, blocked, status, message in cases:
            with self.subTest(what):
                for name in ("trace_dec.txt", "log.dec", "data.dec"):
                    target = self.path(name)
                    if os.path.isdir(target):
                        os.rmdir(target)
                    elif os.path.exists(target):
                        os.remove(target)
                if blocked:
                    os.mkdir(self.path(blocked))
                if isinstance(args, str):
                    result = self.run_decoder(config=args)
                else:
                    result = self.run_decoder(*args)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIn(message, result.stderr)


class RunTests(ScratchDir):
    def test_banner_pictures_in_display_order_and_reports_without_reference(self):
        result = self.run_decoder(config=config_text())
        self.assertEqual(result.returncode, 0, result.stderr)
        out = result.stdout.splitlines()
        self.assertEqual(out[:14], [
            DASH,
            " Decoder config file                    : decoder.cfg ",
            DASH,
            " Input H.26L bitstream                  : test.264 ",
            " Output decoded YUV 4:2:0               : test_dec.yuv ",
            " Output status file                     : log.dec ",
            " Input reference file                   : ref.yuv does not exist ",
            "                                          SNR values are not available",
            DASH,
            " Rate_decoder        :      350 ",
            " B_decoder           :       16 ",
            " F_decoder           :       21 ",
            " LeakyBucketParamFile: leakybucketparam.cfg ",
            " Number Leaky Buckets:        2 ",
        ])
        self.assertIn(" Min.buffer    15.00 Decoder buffer size 16 ", out)
        self.assertIn(" Minimum Delay    20.00 DecoderDelay 21 ", out)
        self.assertIn(" HRD Compliant ", out)
        header = out.index("Frame    TR    QP  SnrY    SnrU    SnrV   Time(ms)")
        pictures = [line[:41] for line in out[header + 1:header + 5]]
        self.assertEqual(pictures, [
            "  0(I)    0    28  0.0000  0.0000  0.0000",
            "  0(P)    3    28  0.0000  0.0000  0.0000",
            "  0(B)    1    28  0.0000  0.0000  0.0000",
            "  0(B)    2    28  0.0000  0.0000  0.0000",
        ])
        self.assertEqual(out[header + 5], "-------------------- Average SNR all frames ------------------------------")
        self.assertEqual(out[-1], " Exit Zelko 1 decoder, ver 1.0 ")
        self.assertEqual(os.path.getsize(self.path("test_dec.yuv")), 4 * QCIF_FRAME_BYTES)
        self.assertTrue(os.path.exists(self.path("trace_dec.txt")))

        # A second run appends one row to log.dec and one line to data.dec.
        self.assertEqual(self.run_decoder(config=config_text()).returncode, 0)
        log = self.read("log.dec").splitlines()
        self.assertEqual(len(log), 7)
        self.assertEqual(log[1], "|  Decoder statistics. This file is made first time, later runs are appended"
                                 "               |")
        for row in log[5:]:
            self.assertRegex(row, r"^\| \d\d/\d\d \| \d\d:\d\d \|            test\.264\|  2 \| 0\.000\|")
        data = self.read("data.dec").splitlines()
        self.assertEqual(len(data), 2)
        self.assertRegex(data[0], r"^  2  0 28 0\.00 0\.00 0\.00     0 0\.00 0\.00 0\.00     0 0\.00 0\.00 0\.00     0 "
                                  r"\d+\.\d{3}$")

    def test_a_missing_picture_of_a_plain_file_is_not_written(self):
        # PHRefPicID jumps from 1 to 3: one picture is missing.
        self.write("test.264", stream(slice_bytes(0, I, 0, size=QCIF, first_mb=LAST_MB),
                                      slice_bytes(1, P, 1, first_mb=LAST_MB), slice_bytes(3, P, 3, first_mb=LAST_MB)))
        result = self.run_decoder(config=config_text())
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(sum(1 for line in result.stdout.splitlines() if "(I)" in line or "(P)" in line), 3)
        self.assertEqual(os.path.getsize(self.path("test_dec.yuv")), 3 * QCIF_FRAME_BYTES)
        self.assertRegex(self.read("data.dec"), r"^  4 ")  # three decoded, one repeated

    def test_a_stream_with_a_sequence_header_reads_as_empty(self):
        self.write("test.264", bytes([0x00, 0x01, 0x01, 0x80]) + qcif_stream())
        result = self.run_decoder(config=config_text())
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("GetOneSliceIntoSourceBitBuffer: no Start Code at the begin of the slice, return -1",
                      result.stdout)
        self.assertEqual(os.path.getsize(self.path("test_dec.yuv")), 0)
        self.assertRegex(self.read("data.dec"), r" 0\.000\n$")

    def test_refused_slices_are_skipped_with_a_message(self):
        self.write("test.264", stream(slice_bytes(0, I, 0, size=QCIF, first_mb=LAST_MB),
                                      slice_bytes(3, P, 1, first_mb=LAST_MB, qp=-5),
                                      slice_bytes(6, P, 2, first_mb=LAST_MB)))
        result = self.run_decoder(config=config_text())
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("Slice refused: SH SliceQuant 36 out of range 0..31", result.stdout)
        self.assertEqual(os.path.getsize(self.path("test_dec.yuv")), 2 * QCIF_FRAME_BYTES)


if __name__ == "__main__":
    DECODER = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0], "-v", *sys.argv[2:]])
