#!/usr/bin/env python3
"""Runs one row of encoder_errors.tsv: the encoder must end with the row's
status and print the row's text on standard error."""

import os
import shlex
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import h26l_e2e as e2e  # noqa: E402


def main():
    a = e2e.runner_argument_parser("--encoder").parse_args()

    _, cfg, args, status, message = e2e.load_table_row(a.table, a.case)
    work = e2e.scratch_dir(a.work)
    if cfg.startswith("raw:"):
        text = cfg[len("raw:"):] + "\n" + e2e.encoder_config_text(a.data)
    elif cfg != "none":
        text = e2e.encoder_config_text(a.data, e2e.parse_assignments(cfg))
    if cfg != "none":
        e2e.write_file(os.path.join(work, "encoder.cfg"), text)
    result = e2e.run(a.encoder, work, shlex.split(args))
    ok = result.status == int(status) and message in result.stderr
    if not ok:
        print(f"expected status {status} and stderr containing {message!r}")
        print(f"got status {result.status}\n--- stderr ---\n{result.stderr}\n--- stdout ---\n{result.stdout}")
        return 1
    return e2e.report_passed()


if __name__ == "__main__":
    sys.exit(main())
