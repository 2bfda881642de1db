#!/usr/bin/env python3
"""Runs one row of encoder_errors.tsv: the encoder must end with the row's
status and print the row's text on standard error."""

import argparse
import os
import shlex
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import h26l_e2e as e2e  # noqa: E402


def load_row(table, name):
    with open(table, encoding="utf-8") as f:
        for line in f:
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            cells = [c.strip() for c in line.rstrip("\n").split("|")]
            if cells[0] == name:
                return cells
    raise SystemExit(f"no row {name} in {table}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--table", required=True)
    ap.add_argument("--case", required=True)
    ap.add_argument("--encoder", required=True)
    ap.add_argument("--data", required=True)
    ap.add_argument("--work", required=True)
    a = ap.parse_args()

    _, cfg, args, status, message = load_row(a.table, a.case)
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
    print("1 passed, 0 failed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
